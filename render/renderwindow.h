#ifndef OSTREL_RENDERWINDOW_H
#define OSTREL_RENDERWINDOW_H

#include "gxkit/window.h"

#include <memory>

class FormatTools;
class GX_CheckBox;
class GX_PopupMenu;
class GX_TextBox;
class Render;

// The render dialog: the output path, its format and options and whether
// audio and video are rendered (the format tools), whether each labelled
// stretch goes to a file of its own, and whether the output replaces the
// range in the project.  run_window() gives 0 for OK and 1 for Cancel;
// apply() then hands the choices to the render, and check_format() tells
// whether the format holds them.
class RenderWindow : public GX_Window
{
public:
	RenderWindow(const char *display, Render *render);
	~RenderWindow() override;

	using GX_Window::create_objects;
	int create_objects() override;
	int apply();
	// 0 when the format holds what is to be rendered; 1 after an error box.
	int check_format();
	const char *gx_class() const override { return "RenderWindow"; }

	Render *render;
	std::unique_ptr<FormatTools> tools;
	// The path and format widgets of the format tools.
	GX_TextBox *path = nullptr;
	GX_PopupMenu *format = nullptr;
	GX_CheckBox *list = nullptr;
	GX_CheckBox *to_tracks = nullptr;
};

#endif
