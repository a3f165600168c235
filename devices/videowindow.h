#ifndef OSTREL_VIDEOWINDOW_H
#define OSTREL_VIDEOWINDOW_H

#include "gxkit/thread.h"
#include "gxkit/window.h"

class Defaults;
class MainWindow;
class VideoWindow;

// The window playback shows video in.
class VideoWindowGUI : public GX_Window
{
public:
	VideoWindowGUI(VideoWindow *thread, const char *display, int w, int h, int hidden);
	int create_objects() override;
	// Closing the window hides it.
	int close_event() override;

	VideoWindow *thread;
};

// The thread that owns the video output window.  Without the main window
// it has no window and its thread ends at once.
class VideoWindow : public Thread
{
public:
	explicit VideoWindow(MainWindow *mwindow);
	// Ends the window's event loop, joins the thread and deletes the window.
	~VideoWindow() override;

	int load_defaults(Defaults *defaults);
	int update_defaults(Defaults *defaults);
	int create_objects();
	int show_window();
	int hide_window();
	// Sizes the window from its width and the project's aspect ratio.
	int resize_window();
	int get_w();
	int get_h();

	int visible = 0;
	int cropping = 0;
	int width = 320;
	VideoWindowGUI *gui = nullptr;
	MainWindow *mwindow;

protected:
	void run() override;

private:
	int fix_height();
	int update_title();
};

#endif
