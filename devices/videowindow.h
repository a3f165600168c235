#ifndef OSTREL_VIDEOWINDOW_H
#define OSTREL_VIDEOWINDOW_H

#include "gxkit/windowthread.h"

class Defaults;
class MainWindow;
class VideoWindow;

// The window playback shows video in.
class VideoWindowGUI : public GX_ThreadWindow
{
public:
	VideoWindowGUI(VideoWindow *thread, const char *display, int w, int h);
	int create_objects() override;

	VideoWindow *thread;
};

// The thread that owns the video output window.  Without the main window
// it has no window and its thread ends at once.
class VideoWindow : public GX_WindowThread<VideoWindowGUI>
{
public:
	explicit VideoWindow(MainWindow *mwindow);
	~VideoWindow() override { end_window(); }

	int load_defaults(Defaults *defaults);
	int update_defaults(Defaults *defaults);
	int create_objects();
	// Sizes the window from its width and the project's aspect ratio.
	int resize_window();
	int get_w();
	int get_h();

	int cropping = 0;
	int width = 320;
	MainWindow *mwindow;

private:
	int fix_height();
	int update_title();
};

#endif
