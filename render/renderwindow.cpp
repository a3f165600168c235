#include "render/renderwindow.h"

#include "core/mainwindow.h"
#include "gui/formattools.h"
#include "gui/question.h"
#include "gxkit/button.h"
#include "gxkit/keys.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "media/file.h"
#include "render/render.h"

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
	path = tools->path_textbox;
	format = tools->format_popup;
	list = add_subwindow(
		new GX_CheckBox(5, 245, render->list_mode, "One file for each stretch between labels"));
	to_tracks = add_subwindow(
		new GX_CheckBox(5, 280, render->render_to_tracks, "Overwrite project with output"));
	add_subwindow(new AnswerKeyButton(this, 80, 305, "Make it so!", 0, GX_RETURN));
	add_subwindow(new CancelButton(this, 280, 305));
	return 0;
}

int RenderWindow::apply()
{
	render->settings.update_path(path->get_text());
	const int code = File::strtoformat(render->mwindow_of()->plugindb, format->get_text());
	if(code) render->settings.format = code;
	render->list_mode = list->get_value();
	render->render_to_tracks = to_tracks->get_value();
	return 0;
}

int RenderWindow::check_format()
{
	render->settings.audio_data = render->render_audio;
	render->settings.video_data = render->render_video;
	FormatCheck check(&render->settings);
	return check.check_format();
}
