#ifndef OSTREL_CONSOLE_H
#define OSTREL_CONSOLE_H

#include "gxkit/thread.h"

#include <atomic>

class Defaults;
class GX_Window;
class MainWindow;
class Modules;

// The console: the strips of the tracks.  Its window comes with the console
// window; without one the strips are data only.
class Console : public Thread
{
public:
	Console(MainWindow *mwindow);
	// Ends the window's event loop and joins the thread.
	~Console() override;

	Console(const Console &) = delete;
	Console &operator=(const Console &) = delete;

	// With a main window, also makes the console window.
	int create_objects(int w, int h, int hide, int vertical);
	// The console window on the program's display, also without a main
	// window.
	int create_window();
	int delete_project();
	int delete_track();
	int change_channels(int old_count, int channels);
	int add_audio_track();
	int add_video_track();
	// With a window: every strip placed anew from position 0 and the scroll
	// bar updated.
	int redo_pixels();
	// With a window: every strip laid out anew for the orientation.
	int flip_vertical();
	// With a window: the strip row scrolled by distance.
	int pixelmovement(int distance);
	int select_all_toggles(int on, int show, int mute);
	int deselect_all_toggles(int on, int show, int mute);
	int toggles_selected(int on, int show, int mute);
	// Around a console change that a running playback takes up: while the
	// engine is armed or playing, start_reconfigure stops it at its place
	// (letting go of the console window's lock first when unlock is set)
	// and stop_reconfigure starts it again (taking the lock again when lock
	// is set).
	int start_reconfigure(int unlock);
	int stop_reconfigure(int lock);
	// The strips' meters take the preferences' meter format and range.
	int change_format();
	// The strips' meters show their modules' levels, or drop their overload
	// marks; the caller holds the console window's lock.
	void show_meters();
	void reset_over();
	// CONSOLEW, CONSOLEH and CONSOLEVERTICAL.
	int update_defaults(Defaults *defaults);

	MainWindow *mwindow;
	Modules *modules = nullptr;
	// Scroll position along the console.
	int pixel = 0;
	int vertical = 0;
	int w = 400;
	int h = 181;
	// HIDECONSOLE as read at start; other threads read it while the
	// console's window thread runs.
	std::atomic<int> hide{ 0 };
	// The console's window; null while it has none.
	GX_Window *gui = nullptr;
	// A drag over the strips' toggles: the value it paints, and whether an
	// effect's On toggle changed, which a running playback has to take up.
	int button_down = 0;
	int new_status = 0;
	int reconfigure_trigger = 0;
	// Set by other threads when modules came or went; the window's strips
	// follow.
	std::atomic<int> strips_changed{ 0 };

protected:
	// The window's event loop, when there is a window.
	void run() override;
};

#endif
