/*
 * Shows incoming video in a window with a button bar and lets the mouse and keys move and zoom the
 * captured picture. The window object registers with the engine as video monitor; frames then
 * enter through update, which hands compressed ones to the display thread or locks the window and
 * draws the others through a bitmap of the canvas's size. Drags and keys end in set_translation,
 * which limits the zoom and goes through the recording window if there is one. Window, display
 * thread and registration are set up in that order and taken down in reverse.
 */
#include "devices/recordmonitor.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/channelpicker.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "devices/videodevice.h"
#include "gxkit/bitmap.h"
#include "gxkit/keys.h"
#include "gxkit/subwindow.h"
#include "gxkit/vframe.h"
#include "gxkit/windowlock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// RecordVideoWindow::get_buttonbar_height returns the same 30 as a literal, so the two have to
// change together.
constexpr int BUTTONBAR_H = 30;
constexpr float MAX_ZOOM = 4.0f;

} // namespace

namespace record_monitor {

void scale_rows(unsigned char **in, int in_w, int in_h, unsigned char **out, int out_w, int out_h)
{
	if(in_w <= 0 || in_h <= 0) return;
	// Holds the byte offset of the source pixel for each output column, worked out once for all
	// rows. Scaling 4 pixels to 8, column 5 takes pixel 5 * 4 / 8 = 2, at byte 6. As x stays below
	// out_w, the pixel index stays below in_w.
	std::vector<int> columns(out_w);
	for(int x = 0; x < out_w; x++)
		columns[x] = static_cast<int>(static_cast<long>(x) * in_w / out_w) * 3;
	for(int y = 0; y < out_h; y++)
	{
		const unsigned char *src = in[static_cast<long>(y) * in_h / out_h];
		unsigned char *dst = out[y];
		for(int x = 0; x < out_w; x++, dst += 3) memcpy(dst, src + columns[x], 3);
	}
}

} // namespace record_monitor

RecordVideoCanvas::RecordVideoCanvas(RecordVideoWindowGUI *gui, int x, int y, int w, int h)
	: GX_Canvas(x, y, w, h, 0), gui(gui)
{
}

int RecordVideoCanvas::button_press()
{
	if(get_buttonpress() != 2 || !cursor_inside()) return 0;
	return gui->start_drag(get_cursor_x(), get_cursor_y(), shift_down());
}

int RecordVideoCanvas::cursor_motion()
{
	// Motion counts only during a drag begun in button_press. Shift is passed on with each move
	// because it may change in the middle of a drag.
	if(!gui->translating && !gui->zooming) return 0;
	return gui->drag(get_cursor_x(), get_cursor_y(), shift_down());
}

int RecordVideoCanvas::button_release()
{
	if(!gui->translating && !gui->zooming) return 0;
	return gui->end_drag();
}

ReverseInterlace::ReverseInterlace(Record *record, int x, int y)
	: GX_CheckBox(x, y, record->reverse_interlace, "Swap fields"), record(record)
{
}

int ReverseInterlace::handle_event()
{
	record->reverse_interlace = get_value();
	return 1;
}

RecordVideoWindowGUI::RecordVideoWindowGUI(RecordVideoWindow *thread, int w, int h)
	: GX_Window(nullptr, 0, "Ostrel: Video in", w, h + BUTTONBAR_H, 10, 10, 0,
				!thread->record->video_window_open),
	  thread(thread),
	  record(thread->record)
{
}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header only declares those types.
RecordVideoWindowGUI::~RecordVideoWindowGUI() = default;

int RecordVideoWindowGUI::create_objects()
{
	canvas =
		add_subwindow(new RecordVideoCanvas(this, 0, BUTTONBAR_H, get_w(), get_h() - BUTTONBAR_H));
	buttonbar = add_subwindow(new GX_SubWindow(0, 0, get_w(), BUTTONBAR_H));
	buttonbar->add_border();
	int x = thread->get_channel_x();
	if(thread->driver == VIDEO4LINUX || thread->driver == VIDEO4LINUX2)
	{
		MainWindow *mwindow = thread->engine->mwindow;
		// Static, so that the pointer given to the picker stays valid after this method returns.
		static ArrayList<Channel *> no_channels;
		channel_picker = std::make_unique<ChannelPicker>(
			thread->engine, mwindow ? &mwindow->channeldb : &no_channels, buttonbar);
		channel_picker->create_objects(x, thread->get_channel_y());
		x = 135;
	}
	transport = std::make_unique<RecordGUITransport>(record, thread->engine, buttonbar);
	transport->create_objects(x, 2, 26);
	x = transport->x_end;
	if(thread->driver == CAPTURE_LML)
		reverse_interlace = buttonbar->add_subwindow(new ReverseInterlace(record, x, 7));
	update_title();
	return 0;
}

int RecordVideoWindowGUI::update_title()
{
	// A canvas 360 wide for a capture shown at 720 gives 50%. The divisor is at least 1, which
	// covers a capture of unknown size.
	int percent = static_cast<int>(static_cast<float>(record->video_window_w) /
									   std::max(thread->shown_width(), 1) * 100 +
								   0.5);
	char title[64];
	snprintf(title, sizeof(title), "Ostrel: Video in %d%%", percent);
	return set_title(title);
}

int RecordVideoWindowGUI::resize_event(int w, int h)
{
	// The full size keeps one side of the capture and stretches the other to the aspect ratio. A
	// 720 x 480 capture at aspect 2 becomes 960 x 480, since 2 is above 720 / 480 = 1.5.
	int full_w = thread->capture_w;
	int full_h = static_cast<int>(thread->capture_w / thread->aspect + 0.5);
	if(thread->capture_h > 0 &&
	   thread->aspect > static_cast<float>(thread->capture_w) / thread->capture_h)
	{
		full_w = static_cast<int>(thread->aspect * thread->capture_h + 0.5);
		full_h = thread->capture_h;
	}
	int new_w = full_w, new_h = full_h;
	// A width within 50 of full size snaps to it: 930 becomes 960 x 480 in that example, while 600
	// is kept and gives 600 x 300. The height asked for is ignored, so the picture keeps its
	// proportions.
	if(std::abs(w - full_w) >= 50)
	{
		new_w = w;
		new_h = static_cast<int>(w / thread->aspect);
	}
	(void)h;
	new_w = std::max(new_w, 10);
	new_h = std::max(new_h, 10);
	record->video_window_w = new_w;
	resize_window(new_w, new_h + BUTTONBAR_H);
	buttonbar->reposition_window(0, 0, new_w, BUTTONBAR_H);
	canvas->reposition_window(0, BUTTONBAR_H, new_w, new_h);
	update_title();
	return 1;
}

int RecordVideoWindowGUI::start_drag(int x, int y, int shift)
{
	if(shift)
	{
		zooming = 1;
		// Zoom is measured as a height in pixels, so the offset lets drag continue from the
		// present zoom. With a capture 480 high at zoom 1 and a press at y 100, the offset is
		// -380; moving to y 148 gives 528 / 480 = 1.1.
		offset_y = y - static_cast<int>(record->video_zoom * thread->capture_h);
	}
	else
	{
		translating = 1;
		offset_x = x - record->video_x;
		offset_y = y - record->video_y;
	}
	return 1;
}

int RecordVideoWindowGUI::drag(int x, int y, int shift)
{
	// Taking the offsets again on a switch keeps the picture from jumping.
	if(translating && shift)
	{
		translating = 0;
		zooming = 1;
		offset_y = y - static_cast<int>(record->video_zoom * thread->capture_h);
	}
	else if(zooming && !shift)
	{
		zooming = 0;
		translating = 1;
		offset_x = x - record->video_x;
		offset_y = y - record->video_y;
	}
	if(translating) return set_translation(x - offset_x, y - offset_y, record->video_zoom);
	if(zooming && thread->capture_h > 0)
		return set_translation(record->video_x, record->video_y,
							   static_cast<float>(y - offset_y) / thread->capture_h);
	return 0;
}

int RecordVideoWindowGUI::end_drag()
{
	translating = zooming = 0;
	return 1;
}

int RecordVideoWindowGUI::set_translation(int x, int y, float zoom)
{
	// The smallest zoom that still gives the device a window of 4 x 4.
	int smallest = std::max(std::min(thread->capture_w, thread->capture_h), 1);
	// The divisor of at least 1 keeps this minimum from exceeding MAX_ZOOM, as std::clamp
	// requires. A capture 480 high and wider than that gets a minimum of about 0.0083; one of
	// unknown size is held at exactly 4.
	float min_zoom = std::min(4.0f / smallest, MAX_ZOOM);
	zoom = std::clamp(zoom, min_zoom, MAX_ZOOM);
	// The recording window passes it on to the capture.
	if(RecordGUI *window = thread->get_record_gui())
		window->set_translation(x, y, zoom);
	else
	{
		record->video_x = x;
		record->video_y = y;
		record->video_zoom = zoom;
	}
	return 1;
}

int RecordVideoWindowGUI::keypress_event()
{
	int key = get_keypress();
	// A step of 0 also serves as the sign that Ctrl is up: the keys then move the picture by one,
	// and with Ctrl they change the zoom by 0.1.
	float step = ctrl_down() ? 0.1f : 0;
	switch(key)
	{
		case 'w': return close_event();
		case GX_LEFT:
			return step ? set_translation(record->video_x, record->video_y,
										  record->video_zoom - step)
						: set_translation(record->video_x - 1, record->video_y, record->video_zoom);
		case GX_RIGHT:
			return step ? set_translation(record->video_x, record->video_y,
										  record->video_zoom + step)
						: set_translation(record->video_x + 1, record->video_y, record->video_zoom);
		case GX_PAGEUP:
			return step ? set_translation(record->video_x, record->video_y,
										  record->video_zoom - step)
						: set_translation(record->video_x, record->video_y - 1, record->video_zoom);
		case GX_PAGEDOWN:
			return step ? set_translation(record->video_x, record->video_y,
										  record->video_zoom + step)
						: set_translation(record->video_x, record->video_y + 1, record->video_zoom);
		default: return transport ? transport->keypress_event() : 0;
	}
}

int RecordVideoWindowGUI::close_event()
{
	// Closing only hides the window. Its event loop is ended by the destructor of
	// RecordVideoWindow, through set_done.
	record->monitor_video = 0;
	record->video_window_open = 0;
	hide_window();
	// The recording window takes its own lock: this one is let go meanwhile,
	// since that window's handlers take this one.
	RecordGUI *window = thread->get_record_gui();
	if(window && window->monitor_video)
	{
		unlock_window();
		{
			GX_WindowLock hold(window);
			window->monitor_video->update(0);
		}
		lock_window();
	}
	return 1;
}

GX_Bitmap *RecordVideoWindowGUI::create_bitmap()
{
	int w = canvas->get_w(), h = canvas->get_h();
	// The bitmap is reused from frame to frame and made anew only after the canvas has changed
	// size. The pointer returned stays owned by this window and lasts until the next such change.
	if(bitmap && (bitmap->get_w() != w || bitmap->get_h() != h)) bitmap.reset();
	if(!bitmap) bitmap.reset(canvas->new_bitmap(w, h, -1));
	return bitmap.get();
}

int RecordVideoWindowGUI::show_image(unsigned char **rows, int w, int h)
{
	GX_Bitmap *target = create_bitmap();
	if(!target) return 1;
	// The rows are scaled to the bitmap's exact size first, so read_frame gets an image as large
	// as its target. The intermediate image is kept between calls to spare an allocation for each
	// frame.
	if(scaled.w != target->get_w() || scaled.h != target->get_h())
		scaled.resize(target->get_w(), target->get_h());
	record_monitor::scale_rows(rows, w, h, scaled.rows(), scaled.w, scaled.h);
	target->read_frame(scaled.rows(), scaled.w, scaled.h);
	canvas->draw_bitmap(target, 1);
	return 0;
}

RecordVideoWindow::RecordVideoWindow(RecordEngine *engine, Record *record, RecordGUI *record_gui)
	: Thread(1, 0), engine(engine), record(record), record_gui(record_gui)
{
	capture_w = engine->asset ? engine->asset->width : 0;
	capture_h = engine->asset ? engine->asset->height : 0;
	aspect = engine->mwindow ? engine->mwindow->get_aspect_ratio() : 1;
	// Written as a negation so that a NaN is replaced as well as zero and negative values; the
	// ratio is used as a divisor later.
	if(!(aspect > 0)) aspect = 1;
	driver = record->get_video_driver();
	use_display_thread = driver == CAPTURE_LML || driver == CAPTURE_FIREWIRE;
}

RecordVideoWindow::~RecordVideoWindow()
{
	// Unregistering comes first, so that the engine no longer has this monitor to send frames to
	// while its parts go. The display thread, which was given this object, goes next, and the
	// window is deleted only once its event loop has been joined.
	engine->set_video_monitor(nullptr);
	if(display_thread) display_thread->stop_playback();
	display_thread.reset();
	if(gui) gui->set_done(0);
	join();
	delete gui;
}

RecordGUI *RecordVideoWindow::get_record_gui()
{
	return record_gui ? record_gui : engine->get_gui();
}

int RecordVideoWindow::shown_width()
{
	// At aspect 2 a 720 x 480 capture shows 960 wide; at 4:3 it stays 720 wide and the height is
	// stretched instead. With no capture height the plain width is returned, which avoids the
	// division.
	if(capture_h > 0 && aspect > static_cast<float>(capture_w) / capture_h)
		return static_cast<int>(aspect * capture_h);
	return capture_w;
}

float RecordVideoWindow::get_scale(int w)
{
	return static_cast<float>(w) / std::max(shown_width(), 1);
}

int RecordVideoWindow::get_canvas_height() { return gui ? gui->get_h() - BUTTONBAR_H : 0; }

int RecordVideoWindow::create_objects()
{
	int w = std::max(record->video_window_w.load(), 10);
	// The height is truncated from the single-precision aspect ratio.
	int h = std::max(static_cast<int>(w / aspect), 10);
	gui = new RecordVideoWindowGUI(this, w, h);
	if(gui->create_failed())
	{
		delete gui;
		// Left null so that update turns frames away and the destructor has no window to end.
		gui = nullptr;
		return 1;
	}
	gui->create_objects();
	if(use_display_thread)
	{
		display_thread = std::make_unique<RecordVideoThread>(this, record, driver);
		display_thread->start_playback();
	}
	// Registered only now because update uses the canvas and the display thread, both of which
	// have to exist before the first frame comes.
	engine->set_video_monitor(this);
	return start();
}

void RecordVideoWindow::run()
{
	gui->run_window();
	// Done after the event loop and before this thread ends, so the destructor's join also waits
	// for it before deleting the window that owns the picker.
	if(gui->channel_picker) gui->channel_picker->close_threads();
}

int RecordVideoWindow::update(VFrame *frame, int driver)
{
	if(!gui) return 1;
	int compressed = frame->get_compressed_size() > 0;
	if(display_thread && compressed && (driver == CAPTURE_LML || driver == CAPTURE_FIREWIRE))
	{
		// Dropped while the display thread is still busy with the last one.
		display_thread->write_frame(frame);
		return 0;
	}
	// What is left here and cannot be drawn directly is dropped: compressed frames without a
	// display thread for them, and uncompressed ones from the LML driver. This is settled before
	// the window lock is taken, so such frames never wait for the window.
	if(driver == CAPTURE_LML || compressed) return 0;
	GX_WindowLock lock(gui);
	if(frame->get_color_model() == VFRAME_VPIXEL)
	{
		GX_Bitmap *target = gui->create_bitmap();
		if(target)
		{
			target->read_frame(frame, 0, 0, frame->get_w(), frame->get_h(), 0);
			gui->canvas->draw_bitmap(target, 1);
		}
	}
	else if(frame->get_color_model() == VFRAME_RAW)
		gui->show_image(frame->get_rows(), frame->get_w(), frame->get_h());
	return 0;
}
