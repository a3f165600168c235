#ifndef OSTREL_PROJECTSETTINGS_H
#define OSTREL_PROJECTSETTINGS_H

#include "gxkit/canvas.h"
#include "gxkit/thread.h"

#include <mutex>

class GX_Window;
class MainWindow;

// The dialogs that change the project's sample rate, frame rate and output
// channels.  Each runs in a thread of its own, one window at a time, and
// changes the project under the main window's lock with playback stopped.
class ProjectSettingDialog : public Thread
{
public:
	explicit ProjectSettingDialog(MainWindow *mwindow);
	// Ends an open window as Cancel and waits for the thread.
	~ProjectSettingDialog() override;

	// Opens the dialog unless it is open already.
	int handle_event();
	void end_window();

	MainWindow *mwindow;

protected:
	// Runs the window to its end: 0 for OK.
	int run_dialog(GX_Window &window);
	// Before the thread starts, in the main window's thread.
	virtual void prepare() {}

private:
	std::mutex window_lock;
	GX_Window *window = nullptr;
	int ending = 0;
};

// Audio > Sample rate...
class SetSampleRate : public ProjectSettingDialog
{
public:
	using ProjectSettingDialog::ProjectSettingDialog;
	// A rate the project takes: 4000 to 200000.
	static bool acceptable(long rate) { return rate >= 4000 && rate <= 200000; }

protected:
	void run() override;
};

// Video > Frame rate...: the video tracks are rescaled to the new rate as
// one undo step.
class SetFrameRate : public ProjectSettingDialog
{
public:
	using ProjectSettingDialog::ProjectSettingDialog;
	// The change itself, under the main window's lock: 1 for a rate that is
	// no positive number, which changes nothing.
	static int apply(MainWindow *mwindow, float frame_rate);

	float frame_rate = 0;

protected:
	void run() override;
};

// Audio > Output channels...: the number of channels and their places on a
// circle.
class SetChannels : public ProjectSettingDialog
{
public:
	using ProjectSettingDialog::ProjectSettingDialog;
	// The change itself, under the main window's lock.
	static int apply(MainWindow *mwindow, int old_channels, int new_channels, const int *positions);

	int old_channels = 0;
	int new_channels = 0;
	int channel_positions[10] = {};

protected:
	void prepare() override;
	void run() override;
};

// The circle of the channel dialog: each channel a numbered box at its
// angle, dragged around with the mouse.
class SetChannelsCanvas : public GX_Canvas
{
public:
	SetChannelsCanvas(SetChannels *channels, int x, int y, int w, int h);

	// angle 0 or more is shown as text.
	int draw(int angle = -1);
	int button_press() override;
	int button_release() override;
	int cursor_motion() override;

	// The box of a channel at angle on a canvas of w x h.
	static void get_dimensions(int angle, int canvas_w, int canvas_h, int &x, int &y, int &w,
							   int &h);
	// The point at angle (degrees clockwise from straight up) on a circle of
	// radius r about the origin, y down.
	static void poltoxy(int &x, int &y, int r, int angle);
	// The angle of the point (dx, dy) seen from the centre, 0 to 359; the
	// centre itself is 0.
	static int xytopol(int dx, int dy);
	// A dragged channel's angle: the cursor's less the offset taken at the
	// press, brought into 0 to 359.
	static int drag_angle(int cursor_angle, int degree_offset);

	static constexpr int box_r = 10;
	int active = -1;
	int degree_offset = 0;
	SetChannels *channels;
};

#endif
