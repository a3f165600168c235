#ifndef OSTREL_PREFERENCESWINDOW_H
#define OSTREL_PREFERENCESWINDOW_H

#include "gxkit/button.h"
#include "gxkit/subwindow.h"
#include "gxkit/thread.h"
#include "gxkit/window.h"

#include <atomic>
#include <memory>
#include <mutex>

class MainWindow;
class Preferences;
class PreferencesDialog;
class PreferencesWindow;

// Settings > Preferences...: one window at a time, in a thread of its own,
// editing a copy of the preferences that OK puts into effect.
class PreferencesThread : public Thread
{
public:
	explicit PreferencesThread(MainWindow *mwindow);
	// Ends an open window and waits for the thread.
	~PreferencesThread() override;

	// Opens the window unless it is open already.
	int handle_event();
	// The rendering engine measured a new frame rate; shown on the Video page.
	int update_framerate();
	// Closes an open window as Cancel would and waits for the thread.
	void end_window();

	MainWindow *mwindow;
	// The page to show, 0 to 5; DEFAULTPREF in the rc file.
	int current_dialog = 0;
	std::atomic<int> thread_running{ 0 };
	PreferencesWindow *window = nullptr;

protected:
	void run() override;

private:
	// Guards window against its deletion while update_framerate uses it.
	std::mutex window_lock;
};

// The window: the category column, the page shown and OK and Cancel.
class PreferencesWindow : public GX_Window
{
public:
	PreferencesWindow(MainWindow *mwindow, PreferencesThread *thread);
	~PreferencesWindow() override;

	// Fills the copy from the main record and builds the parts.
	int initialize_objects();
	// Shows page number, or none when it lies outside 0 to 5.
	int set_current_dialog(int number);
	int update_framerate();
	// OK: the copy becomes the preferences, then what it changed is redrawn.
	int apply();

	MainWindow *mwindow;
	PreferencesThread *thread;
	// The copy every page edits.
	std::unique_ptr<Preferences> preferences;
	std::atomic<int> redraw_indexes{ 0 };
	int redraw_meters = 0;
	int redraw_times = 0;
	PreferencesDialog *dialog = nullptr;
};

// The base of every page: a subwindow of the window at (150, 10).
class PreferencesDialog : public GX_SubWindow
{
public:
	explicit PreferencesDialog(PreferencesWindow *pwindow);
	// The Video page shows the measured frame rate.
	virtual int draw_framerate() { return 0; }

	PreferencesWindow *pwindow;

protected:
	// The border and the page's heading.
	void add_heading(const char *text);
	// A label in the page's label font.
	void add_label(int x, int y, const char *text);
};

// A category button: shows its page.
class PreferencesCategoryButton : public GX_BigButton
{
public:
	PreferencesCategoryButton(PreferencesWindow *pwindow, int y, const char *text, int page);
	int handle_event() override;

private:
	PreferencesWindow *pwindow;
	int page;
};

#endif
