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
#include "media/colormodels/colormodels.h"
#include "media/dv/dv.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace {

constexpr int BUTTONBAR_H = 30;
constexpr float MAX_ZOOM = 4.0f;

} // namespace

RGBImage::RGBImage(int w, int h) { resize(w, h); }

void RGBImage::resize(int w, int h)
{
	this->w = std::max(w, 0);
	this->h = std::max(h, 0);
	pixels.assign(static_cast<size_t>(this->w) * this->h * 3, 0);
	row_pointers.resize(this->h + 1);
	for(int y = 0; y < this->h; y++)
		row_pointers[y] = pixels.data() + static_cast<size_t>(y) * this->w * 3;
	row_pointers[this->h] = nullptr;
}

namespace record_monitor {

unsigned char expand_luma(int value)
{
	int expanded = static_cast<int>(value * 1.1644 - 15.9885 + 0.5);
	return static_cast<unsigned char>(std::clamp(expanded, 0, 255));
}

void scale_rows(unsigned char **in, int in_w, int in_h, unsigned char **out, int out_w, int out_h)
{
	if(in_w <= 0 || in_h <= 0) return;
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

int decode_dv(const unsigned char *data, long bytes, RGBImage &image)
{
	if(dv_frame_check(data, bytes)) return 1;
	// The stream's own size, whatever the project's.
	image.resize(DV_WIDTH, bytes == DV_PAL_SIZE ? 576 : 480);
	dv_decoder *decoder = dv_new();
	int result = dv_read_video(decoder, image.rows(), data, bytes, CMODEL_RGB888);
	dv_delete(decoder);
	return result;
}

namespace {

struct FieldError
{
	jpeg_error_mgr manager;
	jmp_buf jump;
};

void field_error_exit(j_common_ptr info)
{
	char message[JMSG_LENGTH_MAX];
	info->err->format_message(info, message);
	fprintf(stderr, "RecVideoMJPGThread::run: %s\n", message);
	longjmp(reinterpret_cast<FieldError *>(info->err)->jump, 1);
}

// One field into its own rows; an error leaves the rows as they were.
int decode_field(const unsigned char *data, long bytes, RGBImage &field)
{
	jpeg_decompress_struct info;
	FieldError error;
	info.err = jpeg_std_error(&error.manager);
	error.manager.error_exit = field_error_exit;
	// Warnings (a field cut short gets its end marker supplied) stay quiet.
	error.manager.emit_message = [](j_common_ptr, int) {};
	jpeg_create_decompress(&info);
	if(setjmp(error.jump))
	{
		jpeg_destroy_decompress(&info);
		return 1;
	}
	jpeg_mem_src(&info, data, static_cast<unsigned long>(bytes));
	jpeg_read_header(&info, TRUE);
	info.out_color_space = JCS_RGB;
	jpeg_start_decompress(&info);
	field.resize(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
	while(info.output_scanline < info.output_height)
	{
		JSAMPROW row = field.rows()[info.output_scanline];
		jpeg_read_scanlines(&info, &row, 1);
	}
	jpeg_finish_decompress(&info);
	jpeg_destroy_decompress(&info);
	return 0;
}

} // namespace

int decode_fields(const unsigned char *data, long bytes, RGBImage &image)
{
	// The second field starts at the second start-of-image marker.
	long second = bytes;
	for(long i = 2; i + 1 < bytes; i++)
		if(data[i] == 0xff && data[i + 1] == 0xd8)
		{
			second = i;
			break;
		}
	const long offsets[2] = { 0, second };
	const long sizes[2] = { second, bytes - second };
	RGBImage fields[2];
	int decoded[2] = { 0, 0 };
	auto decode = [&](int f) {
		decoded[f] = sizes[f] > 0 && !decode_field(data + offsets[f], sizes[f], fields[f]);
	};
	// The fields decode side by side when there is a second processor.
	if(std::thread::hardware_concurrency() > 1)
	{
		std::thread second(decode, 1);
		decode(0);
		second.join();
	}
	else
	{
		decode(0);
		decode(1);
	}
	if(!decoded[0] && !decoded[1]) return 1;
	int w = std::max(fields[0].w, fields[1].w);
	int h = 2 * std::max(fields[0].h, fields[1].h);
	image.resize(w, h);
	static const auto table = [] {
		std::array<unsigned char, 256> t{};
		for(int i = 0; i < 256; i++) t[i] = expand_luma(i);
		return t;
	}();
	for(int f = 0; f < 2; f++)
	{
		if(!decoded[f]) continue;
		for(int k = 0; k < fields[f].h && f + 2 * k < h; k++)
		{
			const unsigned char *src = fields[f].rows()[k];
			unsigned char *dst = image.rows()[f + 2 * k];
			for(int i = 0; i < fields[f].w * 3; i++) dst[i] = table[src[i]];
		}
	}
	return 0;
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
	int percent = static_cast<int>(static_cast<float>(record->video_window_w) /
									   std::max(thread->shown_width(), 1) * 100 +
								   0.5);
	char title[64];
	snprintf(title, sizeof(title), "Ostrel: Video in %d%%", percent);
	return set_title(title);
}

int RecordVideoWindowGUI::resize_event(int w, int h)
{
	int full_w = thread->capture_w;
	int full_h = static_cast<int>(thread->capture_w / thread->aspect + 0.5);
	if(thread->capture_h > 0 &&
	   thread->aspect > static_cast<float>(thread->capture_w) / thread->capture_h)
	{
		full_w = static_cast<int>(thread->aspect * thread->capture_h + 0.5);
		full_h = thread->capture_h;
	}
	int new_w = full_w, new_h = full_h;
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
	float min_zoom = std::min(4.0f / smallest, MAX_ZOOM);
	zoom = std::clamp(zoom, min_zoom, MAX_ZOOM);
	// The recording window passes it on to the capture.
	if(RecordGUI *window = thread->engine->get_gui())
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
	record->monitor_video = 0;
	record->video_window_open = 0;
	hide_window();
	// The recording window takes its own lock: this one is let go meanwhile,
	// since that window's handlers take this one.
	RecordGUI *window = thread->engine->get_gui();
	if(window && window->monitor_video)
	{
		unlock_window();
		window->lock_window();
		window->monitor_video->update(0);
		window->unlock_window();
		lock_window();
	}
	return 1;
}

GX_Bitmap *RecordVideoWindowGUI::create_bitmap()
{
	int w = canvas->get_w(), h = canvas->get_h();
	if(bitmap && (bitmap->get_w() != w || bitmap->get_h() != h)) bitmap.reset();
	if(!bitmap) bitmap.reset(canvas->new_bitmap(w, h, -1));
	return bitmap.get();
}

int RecordVideoWindowGUI::show_image(unsigned char **rows, int w, int h)
{
	GX_Bitmap *target = create_bitmap();
	if(!target) return 1;
	if(scaled.w != target->get_w() || scaled.h != target->get_h())
		scaled.resize(target->get_w(), target->get_h());
	record_monitor::scale_rows(rows, w, h, scaled.rows(), scaled.w, scaled.h);
	target->read_frame(scaled.rows(), scaled.w, scaled.h);
	canvas->draw_bitmap(target, 1);
	return 0;
}

RecordVideoWindow::RecordVideoWindow(RecordEngine *engine, Record *record)
	: Thread(1, 0), engine(engine), record(record)
{
	capture_w = engine->asset ? engine->asset->width : 0;
	capture_h = engine->asset ? engine->asset->height : 0;
	aspect = engine->mwindow ? engine->mwindow->get_aspect_ratio() : 1;
	if(!(aspect > 0)) aspect = 1;
	driver = record->get_video_driver();
	use_display_thread = driver == CAPTURE_LML || driver == CAPTURE_FIREWIRE;
}

RecordVideoWindow::~RecordVideoWindow()
{
	engine->set_video_monitor(nullptr);
	if(display_thread.joinable())
	{
		{
			std::lock_guard<std::mutex> guard(input_lock);
			done = 1;
		}
		input_ready.notify_all();
		display_thread.join();
	}
	if(gui) gui->set_done(0);
	join();
	delete gui;
}

int RecordVideoWindow::shown_width()
{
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
		gui = nullptr;
		return 1;
	}
	gui->create_objects();
	if(use_display_thread) display_thread = std::thread([this] { display_loop(); });
	engine->set_video_monitor(this);
	return start();
}

void RecordVideoWindow::run()
{
	gui->run_window();
	if(gui->channel_picker) gui->channel_picker->close_threads();
}

int RecordVideoWindow::update(VFrame *frame, int driver)
{
	if(!gui) return 1;
	int compressed = frame->get_compressed_size() > 0;
	if(use_display_thread && compressed && (driver == CAPTURE_LML || driver == CAPTURE_FIREWIRE))
	{
		std::lock_guard<std::mutex> guard(input_lock);
		// The display thread is still busy with the last one.
		if(!ready) return 0;
		ready = 0;
		input.assign(frame->get_data(), frame->get_data() + frame->get_compressed_size());
		input_waiting = 1;
		input_ready.notify_one();
		return 0;
	}
	if(driver == CAPTURE_LML || compressed) return 0;
	gui->lock_window();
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
	gui->unlock_window();
	return 0;
}

void RecordVideoWindow::display_loop()
{
	RGBImage decoded;
	std::vector<unsigned char> data;
	while(true)
	{
		{
			std::unique_lock<std::mutex> lock(input_lock);
			input_ready.wait(lock, [this] { return done || input_waiting; });
			if(done) return;
			input_waiting = 0;
			data.swap(input);
		}
		long bytes = static_cast<long>(data.size());
		int failed = driver == CAPTURE_FIREWIRE
						 ? record_monitor::decode_dv(data.data(), bytes, decoded)
						 : record_monitor::decode_fields(data.data(), bytes, decoded);
		if(!failed)
		{
			gui->lock_window();
			gui->show_image(decoded.rows(), decoded.w, decoded.h);
			gui->unlock_window();
		}
		std::lock_guard<std::mutex> guard(input_lock);
		ready = 1;
		// Counted once the next frame is taken.
		if(!failed) shown++;
	}
}
