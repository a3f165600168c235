/*
 * Runs the preferences window in a thread of its own, lets it edit a private copy of the
 * preferences, and writes that copy back on OK. PreferencesThread::handle_event starts the thread;
 * run builds the window, publishes its pointer under window_lock for end_window and
 * update_framerate, and withdraws it before the window is destroyed. Inside the window the
 * category buttons swap pages through set_current_dialog, OK calls apply and then ends the loop,
 * and Cancel only ends it. The number of the last page is kept in the defaults.
 */
#include "gui/preferenceswindow.h"
#include "core/assets.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "gui/levelwindow.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/preferencepages.h"
#include "gui/question.h"
#include "gxkit/defaults.h"
#include "gxkit/keys.h"
#include "gxkit/title.h"
#include "render/console.h"
#include "render/playbackengine.h"

#include <memory>

namespace {

constexpr int total_pages = 6;

struct Category
{
	const char *label;
	int y;
};

// The buttons in page order.
const Category categories[total_pages] = {
	{ "Audio Out", 40 },  { "Audio In", 70 }, { "Performance", 100 },
	{ "Interface", 130 }, { "Plugins", 160 }, { "Video", 190 },
};

// These numbers are also the order of categories and the value saved as DEFAULTPREF, and
// PreferencesWindow::update_framerate expects Video to be 5. Renumbering has to change them all
// together.
PreferencesDialog *new_page(int number, PreferencesWindow *pwindow)
{
	switch(number)
	{
		case 0: return new PlaybackPrefs(pwindow);
		case 1: return new RecordPrefs(pwindow);
		case 2: return new IndexPrefs(pwindow);
		case 3: return new ViewPrefs(pwindow);
		case 4: return new PluginPrefs(pwindow);
		case 5: return new VideoPrefs(pwindow);
	}
	// A saved number outside 0 to 5 ends here, and the window then opens without a page.
	return nullptr;
}

class CategoryWindow : public GX_SubWindow
{
public:
	explicit CategoryWindow(PreferencesWindow *pwindow)
		: GX_SubWindow(10, 10, 130, 350, 0xAFAFAF), pwindow(pwindow)
	{
	}
	int create_objects() override
	{
		const GX_Resources &r = gx_resources();
		add_border(r.shadow1, r.bg_color, r.light1);
		add_subwindow(new GX_Title(5, 5, "Categories", LARGEFONT));
		for(int page = 0; page < total_pages; page++)
			add_subwindow(new PreferencesCategoryButton(pwindow, categories[page].y,
														categories[page].label, page));
		return 0;
	}

private:
	PreferencesWindow *pwindow;
};

class PreferencesOkButton : public GX_BigButton
{
public:
	explicit PreferencesOkButton(PreferencesWindow *pwindow)
		: GX_BigButton(10, 10, "OK"), pwindow(pwindow)
	{
	}
	int handle_event() override
	{
		pwindow->apply();
		pwindow->set_done(0);
		return 0;
	}
	int keypress_event() override
	{
		if(get_keypress() != GX_RETURN) return 0;
		handle_event();
		return 1;
	}

private:
	PreferencesWindow *pwindow;
};

class PrefCancelButton : public GX_BigButton
{
public:
	explicit PrefCancelButton(PreferencesWindow *pwindow)
		: GX_BigButton(300, 10, "Cancel"), pwindow(pwindow)
	{
	}
	int handle_event() override
	{
		pwindow->set_done(1);
		return 0;
	}
	int keypress_event() override
	{
		if(get_keypress() != GX_ESCAPE) return 0;
		handle_event();
		return 1;
	}

private:
	PreferencesWindow *pwindow;
};

class CommandWindow : public GX_SubWindow
{
public:
	explicit CommandWindow(PreferencesWindow *pwindow)
		: GX_SubWindow(10, 370, 580, 50, 0xAFAFAF), pwindow(pwindow)
	{
	}
	int create_objects() override
	{
		const GX_Resources &r = gx_resources();
		add_border(r.shadow1, r.bg_color, r.light1);
		add_subwindow(new PreferencesOkButton(pwindow));
		add_subwindow(new PrefCancelButton(pwindow));
		return 0;
	}

private:
	PreferencesWindow *pwindow;
};

} // namespace

// ----------------------------------------------------------------------------

PreferencesThread::PreferencesThread(MainWindow *mwindow) : Thread(1, 0), mwindow(mwindow) {}

// Waits for the window's thread, because run uses this object until its last line.
PreferencesThread::~PreferencesThread() { end_window(); }

int PreferencesThread::handle_event()
{
	// Tests and sets in one step, so two quick calls cannot both start a window. The flag returns
	// to 0 at the end of run or when start fails.
	if(thread_running.exchange(1)) return 1;
	if(start())
	{
		thread_running = 0;
		printf("PreferencesThread::handle_event: the window's thread did not start\n");
	}
	return 1;
}

void PreferencesThread::end_window()
{
	// The window may not exist yet when asked: ask until the thread ends.
	while(running())
	{
		{
			std::lock_guard<std::mutex> guard(window_lock);
			if(window) window->set_done(1);
		}
		// Sleeps with window_lock released, since run needs that lock to withdraw the window and
		// finish.
		Thread::sleep_current(20);
	}
	join();
}

int PreferencesThread::update_framerate()
{
	// Held during the whole update, so run cannot withdraw and destroy the window in the middle of
	// it.
	std::lock_guard<std::mutex> guard(window_lock);
	if(thread_running && window) window->update_framerate();
	return 0;
}

void PreferencesThread::run()
{
	current_dialog = mwindow->defaults ? mwindow->defaults->get("DEFAULTPREF", 0) : 0;
	auto created = std::make_unique<PreferencesWindow>(mwindow, this);
	created->initialize_objects();
	{
		// Published only after initialize_objects, so no other thread reaches a half-built window.
		std::lock_guard<std::mutex> guard(window_lock);
		window = created.get();
	}
	created->run_window();
	int rebuild;
	{
		std::lock_guard<std::mutex> guard(window_lock);
		window = nullptr;
		// Read now because the window that holds the flag is destroyed next.
		rebuild = created->redraw_indexes;
	}
	created.reset();
	MainWindowLock lock(mwindow);
	if(mwindow->defaults) mwindow->defaults->update("DEFAULTPREF", current_dialog);
	if(rebuild)
	{
		if(mwindow->assets) mwindow->assets->build_indexes();
		mwindow->draw();
	}
	// Cleared last, so a new window cannot start before the page number is saved and the indexes
	// are dealt with.
	thread_running = 0;
}

// ----------------------------------------------------------------------------

PreferencesWindow::PreferencesWindow(MainWindow *mwindow, PreferencesThread *thread)
	: GX_Window(mwindow->display, 0xAFAFAF, "Ostrel: Preferences", 600, 430),
	  mwindow(mwindow),
	  thread(thread),
	  preferences(std::make_unique<Preferences>())
{
}

PreferencesWindow::~PreferencesWindow()
{
	// The page goes while the preferences member still exists, as its widgets hold references into
	// it.
	delete dialog;
	dialog = nullptr;
}

int PreferencesWindow::initialize_objects()
{
	{
		MainWindowLock lock(mwindow);
		*preferences = *mwindow->preferences;
	}
	add_subwindow(new CategoryWindow(this));
	add_subwindow(new CommandWindow(this));
	// Comes after the copy is filled, since the page's widgets take their first values from it.
	set_current_dialog(thread->current_dialog);
	return 0;
}

// Changing pages loses no edits, because the old widgets have already written them to the window's
// copy. An unknown number leaves dialog null.
int PreferencesWindow::set_current_dialog(int number)
{
	thread->current_dialog = number;
	delete dialog;
	dialog = new_page(number, this);
	if(dialog) add_subwindow(dialog);
	return 0;
}

int PreferencesWindow::update_framerate()
{
	GX_WindowLock hold(this);
	if(thread->current_dialog == 5 && dialog)
	{
		// Only this field is refreshed, because draw_framerate reads the window's copy; the user's
		// other edits there stay as they are.
		preferences->actual_frame_rate = mwindow->preferences->actual_frame_rate;
		dialog->draw_framerate();
		flash();
	}
	return 0;
}

int PreferencesWindow::apply()
{
	{
		// No other thread sees the record half assigned, and no pass runs
		// with devices and buffers opened from the old settings.
		// Playback is stopped before the lock is taken: its cursor thread
		// takes the main window's lock while it ends.
		ProjectLock lock(mwindow);
		*mwindow->preferences = *preferences;
		// The Interface page raises these two flags as its settings are edited, so an OK without
		// such edits skips the redraws.
		if(redraw_times) mwindow->redraw_time_dependancies();
		// The meters take the new format and range now, not at the next
		// start.  Their windows' locks come after the main window's.
		if(redraw_meters)
		{
			if(mwindow->level_window) mwindow->level_window->change_format();
			if(mwindow->console) mwindow->console->change_format();
		}
	}
	return 0;
}

// ----------------------------------------------------------------------------

PreferencesDialog::PreferencesDialog(PreferencesWindow *pwindow)
	: GX_SubWindow(150, 10, 440, 350, -1), pwindow(pwindow)
{
}

// Draws the page's border as well as the title, so each page calls it before adding its other
// widgets.
void PreferencesDialog::add_heading(const char *text)
{
	const GX_Resources &r = gx_resources();
	add_border(r.shadow1, r.bg_color, r.light1);
	add_subwindow(new GX_Title(10, 10, text, LARGEFONT));
}

void PreferencesDialog::add_label(int x, int y, const char *text)
{
	add_subwindow(new GX_Title(x, y, text, MEDIUMFONT));
}

PreferencesCategoryButton::PreferencesCategoryButton(PreferencesWindow *pwindow, int y,
													 const char *text, int page)
	: GX_BigButton(5, y, text), pwindow(pwindow), page(page)
{
}

// Deletes the current page but not this button, which sits in the category window.
int PreferencesCategoryButton::handle_event()
{
	pwindow->set_current_dialog(page);
	return 1;
}
