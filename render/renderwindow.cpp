#include "render/renderwindow.h"

#include "core/mainwindow.h"
#include "gxkit/button.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "media/file.h"
#include "render/render.h"

namespace {

// The formats a render writes.
constexpr int render_formats[] = { FILE_WAV, FILE_PCM, FILE_MOV, FILE_JPEG_LIST };

class FormatPopup : public GX_PopupMenu
{
public:
	FormatPopup(int x, int y, const char *text) : GX_PopupMenu(x, y, 200, text) {}
	int add_items() override
	{
		for(int code : render_formats) add_item(new GX_PopupItem(File::formattostr(nullptr, code)));
		return 0;
	}
};

class AnswerButton : public GX_BigButton
{
public:
	AnswerButton(int x, int y, const char *text, GX_Window *window, int answer)
		: GX_BigButton(x, y, text), window(window), answer(answer)
	{
	}
	int handle_event() override
	{
		window->set_done(answer);
		return 1;
	}
	GX_Window *window;
	int answer;
};

} // namespace

RenderWindow::RenderWindow(const char *display, Render *render)
	: GX_Window(display, 0, "Ostrel: Render", 410, 350, 410, 340), render(render)
{
}

RenderWindow::~RenderWindow() = default;

int RenderWindow::create_objects()
{
	add_subwindow(new GX_Title(5, 5,
							   render->list_mode ? "Select the first file to render to:"
												 : "Select a file to render to:"));
	path = add_subwindow(new GX_TextBox(5, 30, 400, render->settings.path));
	add_subwindow(new GX_Title(5, 70, "File format:"));
	format = add_subwindow(new FormatPopup(
		120, 65, File::formattostr(render->mwindow_of()->plugindb, render->settings.format)));
	list = add_subwindow(
		new GX_CheckBox(5, 110, render->list_mode, "One file for each stretch between labels"));
	to_tracks = add_subwindow(
		new GX_CheckBox(5, 280, render->render_to_tracks, "Overwrite project with output"));
	add_subwindow(new AnswerButton(80, 305, "Make it so!", this, 0));
	add_subwindow(new AnswerButton(280, 305, "Cancel", this, 1));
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
