#ifndef OSTREL_RENDERWINDOW_H
#define OSTREL_RENDERWINDOW_H

#include "gxkit/window.h"

class GX_CheckBox;
class GX_PopupMenu;
class GX_TextBox;
class Render;

// The render dialog: the output path, its format, whether each labelled
// stretch goes to a file of its own, and whether the output replaces the
// range in the project.  run_window() gives 0 for OK and 1 for Cancel;
// apply() then hands the choices to the render.
class RenderWindow : public GX_Window
{
public:
	RenderWindow(const char *display, Render *render);
	~RenderWindow() override;

	using GX_Window::create_objects;
	int create_objects() override;
	int apply();
	const char *gx_class() const override { return "RenderWindow"; }

	Render *render;
	GX_TextBox *path = nullptr;
	GX_PopupMenu *format = nullptr;
	GX_CheckBox *list = nullptr;
	GX_CheckBox *to_tracks = nullptr;
};

#endif
