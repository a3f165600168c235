#ifndef OSTREL_VIDEOWINDOW_H
#define OSTREL_VIDEOWINDOW_H

#include "gxkit/canvas.h"

#include <atomic>
#include "gxkit/windowthread.h"

class Defaults;
class GX_Bitmap;
class MainWindow;
class VideoWindow;
class VideoWindowGUI;

// The window's size rules, apart from any window.
namespace video_window_size {

// The height of a window `width` wide at the aspect ratio, which is held
// in single precision as the project keeps it.
int fix_size(int width, float aspect);
// The size that shows every output pixel at the aspect ratio.
void get_full_sizes(int output_w, int output_h, float aspect, int &w, int &h);
// The zoom percent of a window `width` wide.
int zoom_percent(int width, int output_w, int output_h, float aspect);
// Where a resize by the user to w lands: snapped to the full size within
// 50 pixels of its width, else w at the aspect ratio; at least 10 x 10.
void snap_size(int w, int full_w, int full_h, float aspect, int &new_w, int &new_h);

} // namespace video_window_size

// The canvas over the whole window: shows the frames and, in crop mode,
// the crop box with a handle in each corner.
class VideoWindowCanvas : public GX_Canvas
{
public:
	VideoWindowCanvas(VideoWindowGUI *gui, int w, int h);

	int button_press() override;
	int cursor_motion() override;
	int button_release() override;
	// The drag in canvas pixels; the event handlers pass the cursor.
	int press(int x, int y);
	int drag(int x, int y);
	int release();
	// XOR drawing: a second call erases the box.
	int draw_crop_box();

	int dragging = 0;
	// 0 none, 1 top-left, 2 bottom-left, 3 bottom-right, 4 top-right.
	int current_operation = 0;
	VideoWindowGUI *gui;
};

// The window playback shows video in.
class VideoWindowGUI : public GX_ThreadWindow
{
public:
	VideoWindowGUI(VideoWindow *thread, const char *display, int w, int h);
	int create_objects() override;
	int resize_event(int w, int h) override;
	// "w" hides the window; "l" toggles a label; every other key goes to
	// the main window's transport keys.
	int keypress_event() override;
	// Hides the window; "Show Video" follows.
	int close_event() override;
	// Puts the crop box in order: x1 <= x2, y1 <= y2, at least one pixel
	// across, inside the canvas.
	void normalize_crop_box();

	// Window pixels while cropping; output-frame pixels after.
	int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
	// Cursor minus the dragged corner at the press.
	int x_offset = 0, y_offset = 0;
	VideoWindow *thread;
	VideoWindowCanvas *canvas = nullptr;
};

// The thread that owns the video output window.  Without the main window's
// GUI it has no window, its operations do nothing and its thread ends at
// once.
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
	// Shows every output pixel.
	int original_size();
	int get_w();
	int get_h();
	// A new bitmap of the window's size; the caller owns it.
	GX_Bitmap *get_bitmap();
	// Shows a bitmap that get_bitmap made.
	int update(GX_Bitmap *bitmap);
	// The start and end of a playback pass.
	int init_video();
	int stop_video();

	int start_cropping();
	// The crop box's aspect ratio as a small whole-number ratio.
	int get_aspect_ratio(float &w, float &h);
	// Ends crop mode: the window takes the box's width and the box turns
	// into output-frame pixels.
	int stop_cropping();
	// The box in output-frame pixels, crop mode going on.
	int get_crop_box(int &x1, int &y1, int &x2, int &y2);

	int cropping = 0;
	// Written by the window's thread on a resize, read by update_defaults
	// in the main thread.
	std::atomic<int> width{ 320 };
	MainWindow *mwindow;

	int update_title();
	float aspect();

private:
	// Window pixels of the box to output-frame pixels.
	void output_box(int &x1, int &y1, int &x2, int &y2);
};

#endif
