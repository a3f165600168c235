#ifndef OSTREL_LEVELWINDOW_H
#define OSTREL_LEVELWINDOW_H

#include "gxkit/windowthread.h"

class Defaults;
class LevelWindow;
class MainWindow;

// The window of the output level meters.
class LevelWindowGUI : public GX_ThreadWindow
{
public:
	LevelWindowGUI(LevelWindow *thread, const char *display, int w, int h);
	int create_objects() override;
	int reset_over();

	LevelWindow *thread;
};

// The thread that owns the level window.  Without the main window it has no
// window and its thread ends at once.
class LevelWindow : public GX_WindowThread<LevelWindowGUI>
{
public:
	explicit LevelWindow(MainWindow *mwindow);
	~LevelWindow() override { end_window(); }

	int load_defaults(Defaults *defaults);
	int update_defaults(Defaults *defaults);
	int create_objects();
	// The meters follow a new output channel count.
	int change_channels(int new_count);

	int channels = 0;
	int horizontal = 0;
	int w = 0;
	int h = 0;
	MainWindow *mwindow;
};

#endif
