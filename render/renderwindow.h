#ifndef OSTREL_RENDERWINDOW_H
#define OSTREL_RENDERWINDOW_H

#include "gui/question.h"
#include "gxkit/toggle.h"
#include "gxkit/window.h"

#include <memory>

class FormatTools;
class GX_PopupMenu;
class GX_TextBox;
class Render;

// "Overwrite project with output": whether the output replaces the range
// in the project, set on the render at once.
class RenderToTracks : public GX_CheckBox
{
public:
	RenderToTracks(Render *render, int x, int y);
	int handle_event() override;

	Render *render;
};

// "Make it so!", also the Return key: ends the dialog with 0.
class RenderOK : public AnswerKeyButton
{
public:
	RenderOK(GX_Window *window, int x, int y);
};

// "Cancel", also the Escape key: ends the dialog with 1.
class RenderCancel : public AnswerKeyButton
{
public:
	RenderCancel(GX_Window *window, int x, int y);
};

// The render dialog: the output path, its format and options and whether
// audio and video are rendered (the format tools, which edit the render's
// output asset and switches in place), and whether the output replaces
// the range in the project.  run_window() gives 0 for OK and 1 for Cancel.
class RenderWindow : public GX_Window
{
public:
	RenderWindow(const char *display, Render *render);
	~RenderWindow() override;

	using GX_Window::create_objects;
	int create_objects() override;
	const char *gx_class() const override { return "RenderWindow"; }

	Render *render;
	std::unique_ptr<FormatTools> tools;
	// The path and format widgets of the format tools.
	GX_TextBox *path = nullptr;
	GX_PopupMenu *format = nullptr;
	RenderToTracks *to_tracks = nullptr;
	RenderOK *ok = nullptr;
	RenderCancel *cancel = nullptr;
};

#endif
