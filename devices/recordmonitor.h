#ifndef OSTREL_RECORDMONITOR_H
#define OSTREL_RECORDMONITOR_H

#include "devices/recordvideothread.h"
#include "gxkit/canvas.h"
#include "gxkit/thread.h"
#include "gxkit/toggle.h"
#include "gxkit/window.h"

#include <memory>

class ChannelPicker;
class GX_Bitmap;
class GX_SubWindow;
class Record;
class RecordEngine;
class RecordGUI;
class RecordGUITransport;
class RecordVideoWindow;
class RecordVideoWindowGUI;
class VFrame;

namespace record_monitor {

// Nearest-neighbour scaling of RGB rows into rows of another size.
void scale_rows(unsigned char **in, int in_w, int in_h, unsigned char **out, int out_w, int out_h);

} // namespace record_monitor

// The canvas that shows the frames; the middle button steers the capture.
class RecordVideoCanvas : public GX_Canvas
{
public:
	RecordVideoCanvas(RecordVideoWindowGUI *gui, int x, int y, int w, int h);
	int button_press() override;
	int cursor_motion() override;
	int button_release() override;

	RecordVideoWindowGUI *gui;
};

// Ticked keeps the board's field order.
class ReverseInterlace : public GX_CheckBox
{
public:
	ReverseInterlace(Record *record, int x, int y);
	int handle_event() override;

	Record *record;
};

class RecordVideoWindowGUI : public GX_Window
{
public:
	RecordVideoWindowGUI(RecordVideoWindow *thread, int w, int h);
	~RecordVideoWindowGUI() override;
	int create_objects() override;
	int resize_event(int w, int h) override;
	int keypress_event() override;
	int close_event() override;

	// The steering of the capture, in canvas coordinates.
	int start_drag(int x, int y, int shift);
	int drag(int x, int y, int shift);
	int end_drag();
	// Sets the recorder's translation and zoom, the zoom held to a range
	// that keeps the device window at least 4 x 4.
	int set_translation(int x, int y, float zoom);
	// A bitmap of the canvas's size.
	GX_Bitmap *create_bitmap();
	int update_title();
	// Shows an RGB image scaled to the canvas.
	int show_image(unsigned char **rows, int w, int h);

	RecordVideoWindow *thread;
	Record *record;
	GX_SubWindow *buttonbar = nullptr;
	RecordVideoCanvas *canvas = nullptr;
	std::unique_ptr<GX_Bitmap> bitmap;
	std::unique_ptr<RecordGUITransport> transport;
	std::unique_ptr<ChannelPicker> channel_picker;
	ReverseInterlace *reverse_interlace = nullptr;
	int translating = 0, zooming = 0;
	int offset_x = 0, offset_y = 0;

private:
	RGBImage scaled;
};

// The video-in monitor: shows what the video device captures.  Compressed
// frames (motion-JPEG fields, DV) are decoded by its display thread, so
// capture never waits on decoding; a frame handed over while that thread is
// busy is dropped.
class RecordVideoWindow : public Thread
{
public:
	RecordVideoWindow(RecordEngine *engine, Record *record, RecordGUI *record_gui = nullptr);
	~RecordVideoWindow() override;

	int create_objects();
	int update(VFrame *frame, int driver);
	float get_scale(int w);
	// The width the capture shows at the aspect ratio.
	int shown_width();
	int get_channel_x() { return 5; }
	int get_channel_y() { return 2; }
	int get_buttonbar_height() { return 30; }
	int get_canvas_height();
	// Frames the display thread has drawn.
	long frames_shown() const { return display_thread ? display_thread->frames_shown() : 0; }
	// The recording window, which steers the capture.
	RecordGUI *get_record_gui();

	RecordEngine *engine;
	Record *record;
	RecordGUI *record_gui;
	RecordVideoWindowGUI *gui = nullptr;
	int capture_w, capture_h;
	float aspect;
	int driver;
	int use_display_thread;
	// Only for the LML 33 board and IEEE 1394.
	std::unique_ptr<RecordVideoThread> display_thread;

protected:
	void run() override;
};

#endif
