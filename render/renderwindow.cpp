/*
 * Builds the render dialog around a Render that is edited in place. The format tools receive
 * pointers to the render's settings and switches, and the check box writes its own flag, so
 * nothing is gathered here when the dialog closes. The Render must therefore outlive the window.
 */
#include "render/renderwindow.h"

#include "core/mainwindow.h"
#include "gui/formattools.h"
#include "gxkit/keys.h"
#include "gxkit/title.h"
#include "render/render.h"

RenderToTracks::RenderToTracks(Render *render, int x, int y)
	: GX_CheckBox(x, y, render->render_to_tracks, "Overwrite project with output"), render(render)
{
	box_w = box_h = 17;
}

int RenderToTracks::handle_event()
{
	// Takes effect at each toggle, before either button is pressed.
	render->render_to_tracks = get_value();
	return 1;
}

RenderOK::RenderOK(GX_Window *window, int x, int y)
	: AnswerKeyButton(window, x, y, "Make it so!", 0, GX_RETURN)
{
}

RenderCancel::RenderCancel(GX_Window *window, int x, int y)
	: AnswerKeyButton(window, x, y, "Cancel", 1, GX_ESCAPE)
{
}

RenderWindow::RenderWindow(const char *display, Render *render)
	: GX_Window(display, 0, "Ostrel: Render", 410, 350, 410, 340), render(render)
{
}

// The option windows of the tools end before the widgets go.
RenderWindow::~RenderWindow() { tools.reset(); }

int RenderWindow::create_objects()
{
	add_subwindow(new GX_Title(5, 5,
							   render->list_mode ? "Select the first file to render to:"
												 : "Select a file to render to:"));
	tools = std::make_unique<FormatTools>(this, render->mwindow_of()->plugindb, &render->settings,
										  &render->render_audio, &render->render_video,
										  &render->dither);
	tools->create_objects(5, 30, 1, 1, 1, 1, 0, 1, 0);
	// Both pointers are borrowed from the tools: they are read after the tools' create_objects and
	// must not be used once tools is reset.
	path = tools->path_textbox;
	format = tools->format_popup;
	to_tracks = add_subwindow(new RenderToTracks(render, 5, 280));
	ok = add_subwindow(new RenderOK(this, 80, 305));
	cancel = add_subwindow(new RenderCancel(this, 280, 305));
	return 0;
}
