#ifndef OSTREL_LEVELWINDOW_H
#define OSTREL_LEVELWINDOW_H

#include "gxkit/thread.h"
#include "gxkit/window.h"

class Defaults;
class LevelWindow;
class MainWindow;

// The window of the output level meters.
class LevelWindowGUI : public GX_Window
{
public:
	LevelWindowGUI(LevelWindow *thread, const char *display, int w, int h, int hidden);
	int create_objects() override;
	int reset_over();
	// Closing the window hides it.
	int close_event() override;

	LevelWindow *thread;
};

// The thread that owns the level window.  Without the main window it has no
// window and its thread ends at once.
class LevelWindow : public Thread
{
public:
	explicit LevelWindow(MainWindow *mwindow);
	// Ends the window's event loop, joins the thread and deletes the window.
	~LevelWindow() override;

	int load_defaults(Defaults *defaults);
	int update_defaults(Defaults *defaults);
	int create_objects();
	int show_window();
	int hide_window();
	// The meters follow a new output channel count.
	int change_channels(int new_count);

	int channels = 0;
	int horizontal = 0;
	int visible = 1;
	int w = 0;
	int h = 0;
	LevelWindowGUI *gui = nullptr;
	MainWindow *mwindow;

protected:
	void run() override;
};

#endif
