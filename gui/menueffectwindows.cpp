/*
 * Shows the windows of an effect run from the menu: the choice of effect and output file, the
 * overwrite question, the prompt that goes with the effect's panel, progress and errors.
 * MenuEffects hands these dialogs to its thread and puts a chosen title into the menu's recent
 * list. Each dialog blocks in run_window while a ShownDialog publishes it under window_lock, which
 * lets end_dialog close it from another thread. Answers follow one convention, 0 to go on and 1
 * for Cancel.
 */
#include "gui/menueffectwindows.h"
#include "gui/neworappend.h"

#include "core/asset.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "gui/formattools.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/question.h"
#include "gxkit/errorbox.h"
#include "gxkit/keys.h"
#include "gxkit/listbox.h"
#include "gxkit/progressbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"

namespace {

class MenuEffectWindow;

class MenuEffectWindowList : public GX_ListBox
{
public:
	MenuEffectWindowList(MenuEffectWindow *window, ArrayList<GX_ListBoxItem *> *items);
	int handle_event() override;
	MenuEffectWindow *window;
};

// Writes each change straight into the thread's to_tracks, so the choice stays even when the
// dialog is cancelled afterwards.
class MenuEffectWindowToTracks : public GX_CheckBox
{
public:
	MenuEffectWindowToTracks(int x, int y, MenuEffectThread *thread)
		: GX_CheckBox(x, y, thread->to_tracks, ""), thread(thread)
	{
	}
	int handle_event() override
	{
		thread->to_tracks = get_value();
		return 1;
	}
	MenuEffectThread *thread;
};

// Takes over the selected row before the base button handles the click. Return works as well as
// the mouse.
class MenuEffectWindowOK : public AnswerKeyButton
{
public:
	MenuEffectWindowOK(MenuEffectWindow *window, int x, int y);
	int handle_event() override;
	MenuEffectWindow *window;
};

// The effect and output-file dialog.
class MenuEffectWindow : public GX_Window
{
public:
	MenuEffectWindow(MainWindow *mwindow, MenuEffectThread *thread,
					 const std::vector<std::string> &effects, Asset &asset)
		: GX_Window(mwindow->display, 0xafafaf, "Ostrel: Effect", effects.empty() ? 420 : 580, 350,
					effects.empty() ? 420 : 580, 350),
		  mwindow(mwindow),
		  thread(thread),
		  asset(asset)
	{
		// One row per title in the same order, so a row number is also an index into effects.
		for(const std::string &title : effects) items.append(new GX_ListBoxItem(title.c_str()));
	}
	~MenuEffectWindow() override
	{
		// The option windows and the file box end before the widgets go.
		tools.reset();
		// The window made the rows, and the array holds bare pointers, so they are deleted one by
		// one here.
		for(int i = 0; i < items.total; i++) delete items.values[i];
	}
	using GX_Window::create_objects;
	int create_objects() override
	{
		// The list needs 160 pixels more: the other widgets start at 170 instead of 10, and the
		// window is 580 wide instead of 420.
		const int x = items.total ? 170 : 10;
		if(items.total)
		{
			add_subwindow(new GX_Title(10, 5, "Select an effect"));
			list = add_subwindow(new MenuEffectWindowList(this, &items));
		}
		add_subwindow(new GX_Title(x, 5, "Select a file to render to:"));
		// The asset's own data flags: only the part of its data type shows,
		// without the switches.
		tools = std::make_unique<FormatTools>(this, mwindow->plugindb, &asset, &asset.audio_data,
											  &asset.video_data, &thread->dither);
		tools->create_objects(x, 25, asset.audio_data, asset.video_data, 0, 0, 0, 1, 0);
		add_subwindow(new GX_Title(x + 20, 250, "Overwrite project with output"));
		add_subwindow(new MenuEffectWindowToTracks(x, 250, thread));
		add_subwindow(new MenuEffectWindowOK(this, 10, 320));
		add_subwindow(new CancelButton(this, 200, 320));
		return 0;
	}
	const char *gx_class() const override { return "MenuEffectWindow"; }

	MainWindow *mwindow;
	MenuEffectThread *thread;
	// The caller's asset, not a copy, so it must outlive the window. The format tools get pointers
	// to it and to its data flags.
	Asset &asset;
	ArrayList<GX_ListBoxItem *> items;
	MenuEffectWindowList *list = nullptr;
	std::unique_ptr<FormatTools> tools;
	// The row of the chosen effect. It stays -1 when there is no list, and when the dialog ends by
	// anything but OK or a double click.
	int result = -1;
};

MenuEffectWindowList::MenuEffectWindowList(MenuEffectWindow *window,
										   ArrayList<GX_ListBoxItem *> *items)
	: GX_ListBox(10, 30, 130, 270, items), window(window)
{
}

int MenuEffectWindowList::handle_event()
{
	// A double click on a row chooses it and ends the dialog.
	window->result = get_selection_number();
	// The same answer as the OK button gives.
	window->set_done(0);
	return 1;
}

MenuEffectWindowOK::MenuEffectWindowOK(MenuEffectWindow *window, int x, int y)
	: AnswerKeyButton(window, x, y, "OK", 0, GX_RETURN), window(window)
{
}

int MenuEffectWindowOK::handle_event()
{
	if(window->list) window->result = window->list->get_selection_number();
	return AnswerKeyButton::handle_event();
}

class MenuEffectPrompt : public GX_Window
{
public:
	explicit MenuEffectPrompt(const char *display)
		: GX_Window(display, 0xafafaf, "Ostrel: Effect Prompt", 256, 60, 256, 60)
	{
	}
	using GX_Window::create_objects;
	int create_objects() override
	{
		add_subwindow(new GX_Title(5, 5, "Set up effect panel and hit \"Do it\""));
		add_subwindow(new AnswerKeyButton(this, 5, 25, "Do it", 0, GX_RETURN));
		add_subwindow(new AnswerKeyButton(this, 150, 25, "Cancel", 1, GX_ESCAPE));
		return 0;
	}
	const char *gx_class() const override { return "MenuEffectPrompt"; }
};

} // namespace

// Publishes a dialog while it runs.
class ShownDialog
{
public:
	ShownDialog(MenuEffectWindows *owner, GX_Window *dialog) : owner(owner)
	{
		// Setting the window and testing the flag under one lock leaves no gap: either end_dialog
		// finds the window and ends it, or it came earlier and its flag is seen here.
		std::lock_guard<std::mutex> hold(owner->window_lock);
		owner->window = dialog;
		// A dialog that the run asks after end_dialog (the format check's
		// dialog again, say) ends at once, as Cancel.
		if(owner->ending) dialog->set_done(1);
	}
	~ShownDialog()
	{
		std::lock_guard<std::mutex> hold(owner->window_lock);
		// From here on end_dialog cannot reach the dialog, so it may be destroyed. A guard must
		// therefore be declared after its dialog, to go before it. Guards must not nest, because
		// this stores null and not the dialog published before.
		owner->window = nullptr;
	}
	ShownDialog(const ShownDialog &) = delete;
	ShownDialog &operator=(const ShownDialog &) = delete;

private:
	MenuEffectWindows *owner;
};

// Returns true when the work should stop. The first call makes the box, and the title and length
// of later calls are ignored until progress_end has removed it.
bool MenuEffectWindows::progress(const char *title, long done, long length)
{
	if(ending) return true;
	if(!progress_box)
	{
		progress_box = std::make_unique<ProgressBox>(mwindow->display, title, length, 1);
		progress_box->start();
	}
	return progress_box->update(done) != 0;
}

void MenuEffectWindows::progress_end()
{
	if(progress_box) progress_box->stop_progress();
	// The next call of progress then makes a new box with its own title and length. Without a box
	// this does nothing.
	progress_box.reset();
}

void MenuEffectWindows::end_dialog()
{
	// Set before the lock is taken, for a dialog published later and for progress, which looks at
	// the flag without the lock.
	ending = 1;
	std::lock_guard<std::mutex> hold(window_lock);
	if(window) window->set_done(1);
}

MenuEffectWindows::MenuEffectWindows(MainWindow *mwindow) : mwindow(mwindow) {}

MenuEffectWindows::~MenuEffectWindows() = default;

int MenuEffectWindows::choose(MenuEffectThread *thread, const std::vector<std::string> &effects,
							  Asset &asset, int &row)
{
	MenuEffectWindow dialog(mwindow, thread, effects, asset);
	dialog.create_objects();
	int result;
	{
		// The inner block withdraws the dialog before its row is read and it is destroyed.
		ShownDialog shown(this, &dialog);
		result = dialog.run_window();
	}
	// Filled in on Cancel too, where it is -1, so the returned answer has to be looked at first.
	row = dialog.result;
	return result;
}

int MenuEffectWindows::confirm_overwrite(const char *path)
{
	Asset asset(path);
	// The question is run through a callback so that it is published like the other dialogs and
	// end_dialog can end it.
	return NewOrAppend::test_file(mwindow->display, &asset, nullptr, [this](GX_Window *question) {
		ShownDialog shown(this, question);
		return question->run_window();
	});
}

int MenuEffectWindows::open_effect(PluginServer *server, const char *window_title)
{
	prompt_window = std::make_unique<MenuEffectPrompt>(mwindow->display);
	prompt_window->create_objects();
	// Zero from open_plugin means that the effect is open; the prompt is then kept for prompt() to
	// run. On failure it is dropped and 1 is returned.
	if(!server->open_plugin(this, window_title)) return 0;
	prompt_window.reset();
	return 1;
}

int MenuEffectWindows::prompt(PluginServer *)
{
	// Without a prompt from open_effect the answer is 1, the same as Cancel.
	if(!prompt_window) return 1;
	int result;
	{
		ShownDialog shown(this, prompt_window.get());
		result = prompt_window->run_window();
	}
	// The effect's window thread reaches the prompt only through
	// end_dialog, so it can go now.
	prompt_window.reset();
	return result;
}

void MenuEffectWindows::gui_closed()
{
	// Ends the prompt while it runs, and nothing after.
	end_dialog();
}

void MenuEffectWindows::error(const char *text)
{
	ErrorBox box(mwindow->display);
	box.create_objects(text);
	ShownDialog shown(this, &box);
	box.run_window();
}

int MenuEffectWindows::check_format(Asset &asset)
{
	const FormatCheck::Failure failure = FormatCheck::find_failure(&asset);
	// An empty text means that no failure was found, so no window appears. Otherwise the user is
	// told the reason and the result is 1.
	if(failure.text.empty()) return 0;
	ErrorBox box(mwindow->display);
	box.create_objects(failure.text.c_str(),
					   failure.text2.empty() ? nullptr : failure.text2.c_str());
	ShownDialog shown(this, &box);
	box.run_window();
	return 1;
}

MenuEffects::MenuEffects(MainWindow *mwindow, MainMenu *menu, int data_type)
	: dialogs(mwindow), thread(mwindow, data_type)
{
	// The callback keeps plain pointers, so the main window and the menu must outlive the thread.
	// It takes the main window's lock because the menu's own commands run with that lock held.
	thread.fix_menu = [mwindow, menu, data_type](const char *title) {
		MainWindowLock hold(mwindow);
		if(data_type == TRACK_AUDIO)
			menu->add_aeffect(title);
		else
			menu->add_veffect(title);
	};
}

// Joining in the body matters: the running thread uses the dialogs, and both members are destroyed
// right after it.
MenuEffects::~MenuEffects() { join(); }

int MenuEffects::start(const char *title) { return thread.start(&dialogs, title); }

void MenuEffects::join()
{
	// An open dialog ends as Cancel so that the thread can end.
	dialogs.end_dialog();
	thread.join();
}
