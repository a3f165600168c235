/*
 * Decodes compressed capture frames and draws them without holding up the capture. write_frame()
 * copies a frame in only while ready is 1 and releases input_lock; run() then decodes, draws and
 * sets ready again. Motion-JPEG fields go to two decoder threads whose rows are interleaved, while
 * DV is decoded in the display thread itself. The mutexes act as signals: they are taken before a
 * thread starts, so it blocks until another thread unlocks them. Each stop sets done before it
 * unlocks, so the woken thread sees it and leaves.
 */
#include "devices/recordvideothread.h"
#include "devices/record.h"
#include "devices/recordmonitor.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"
#include "gxkit/windowlock.h"
#include "media/colormodels/colormodels.h"
#include "media/dv/dv.h"

#include <algorithm>
#include <cstring>

RGBImage::RGBImage(int w, int h) { resize(w, h); }

void RGBImage::resize(int w, int h)
{
	this->w = std::max(w, 0);
	this->h = std::max(h, 0);
	// assign() may move the memory, so the row pointers are rebuilt after it and those fetched
	// before a resize are stale. At a width of 720, row 2 starts at byte 4320.
	pixels.assign(static_cast<size_t>(this->w) * this->h * 3, 0);
	row_pointers.resize(this->h + 1);
	for(int y = 0; y < this->h; y++)
		row_pointers[y] = pixels.data() + static_cast<size_t>(y) * this->w * 3;
	row_pointers[this->h] = nullptr;
}

namespace {

// The field's bytes in memory: when they run out an end-of-image marker
// follows, and a skip never goes past their end.
void source_nothing(j_decompress_ptr) {}

// TRUE tells libjpeg that data was supplied, so a truncated field is finished instead of
// suspended. The marker is static because libjpeg reads it after this returns.
boolean source_end_of_image(j_decompress_ptr info)
{
	static const JOCTET end_of_image[2] = { 0xff, JPEG_EOI };
	info->src->next_input_byte = end_of_image;
	info->src->bytes_in_buffer = 2;
	return TRUE;
}

void source_skip(j_decompress_ptr info, long bytes)
{
	// A negative count would become huge in the cast below. A skip of 500 with 200 bytes left
	// moves 200, and the next read then gets the end marker.
	if(bytes <= 0) return;
	jpeg_source_mgr *source = info->src;
	size_t skipped = std::min(static_cast<size_t>(bytes), source->bytes_in_buffer);
	source->next_input_byte += skipped;
	source->bytes_in_buffer -= skipped;
}

} // namespace

RecVideoMJPGThread::RecVideoMJPGThread(RecordVideoWindowGUI *window, RecordVideoThread *thread,
									   Record *record)
	: Thread(1, 0), window(window), thread(thread), record(record)
{
	source.init_source = source_nothing;
	source.fill_input_buffer = source_end_of_image;
	source.skip_input_data = source_skip;
	source.resync_to_restart = jpeg_resync_to_restart;
	source.term_source = source_nothing;
	source.next_input_byte = nullptr;
	source.bytes_in_buffer = 0;
	new_decompressor();
}

RecVideoMJPGThread::~RecVideoMJPGThread()
{
	if(running()) stop_rendering();
	jpeg_destroy_decompress(&decompressor);
}

// libjpeg does not allow this handler to return, so it jumps back to the setjmp in decode_field().
// The cast holds because manager is the first member of ErrorManager.
void RecVideoMJPGThread::error_exit(j_common_ptr info)
{
	char message[JMSG_LENGTH_MAX];
	info->err->format_message(info, message);
	fprintf(stderr, "RecVideoMJPGThread::run: %s\n", message);
	longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void RecVideoMJPGThread::new_decompressor()
{
	// The error manager must be in place before the create call, which may already report through
	// it. The source is attached afterwards because creating clears the rest of the struct.
	decompressor.err = jpeg_std_error(&error.manager);
	error.manager.error_exit = error_exit;
	// A field cut short has its end supplied; the warning stays quiet.
	error.manager.emit_message = [](j_common_ptr, int) {};
	jpeg_create_decompress(&decompressor);
	decompressor.src = &source;
}

int RecVideoMJPGThread::start_rendering()
{
	// Both locks are held before the thread starts, so its first lock in run() waits for
	// render_field() or stop_rendering().
	done = 0;
	start_lock.reset();
	start_lock.lock();
	done_lock.reset();
	done_lock.lock();
	return start();
}

int RecVideoMJPGThread::stop_rendering()
{
	done = 1;
	start_lock.unlock();
	return join();
}

int RecVideoMJPGThread::render_field(VFrame *frame, long offset, long bytes, int field)
{
	// The job is stored before the unlock that wakes the decoder. The frame is only borrowed and
	// must stay unchanged until wait_render() returns; each call needs one matching wait.
	this->frame = frame;
	this->offset = offset;
	this->bytes = bytes;
	this->field = field;
	return start_lock.unlock();
}

int RecVideoMJPGThread::wait_render()
{
	// Taking the lock also leaves it held again, ready for the next field.
	done_lock.lock();
	return skipped;
}

void RecVideoMJPGThread::run()
{
	while(true)
	{
		start_lock.lock();
		if(done) break;
		skipped = decode_field();
		done_lock.unlock();
	}
}

int RecVideoMJPGThread::decode_field()
{
	// Nothing between here and the jump back owns anything: the rows are a
	// member, so an error leaves nothing behind.
	if(setjmp(error.jump))
	{
		// Errors raised by the libjpeg calls below land here, and the field is reported as
		// skipped.
		jpeg_destroy_decompress(&decompressor);
		new_decompressor();
		return 1;
	}
	source.next_input_byte = frame->get_data() + offset;
	source.bytes_in_buffer = static_cast<size_t>(bytes);
	jpeg_read_header(&decompressor, TRUE);
	// Grey fields come out as RGB too; what cannot become RGB is refused.
	decompressor.out_color_space = JCS_RGB;
	jpeg_start_decompress(&decompressor);
	// The output size is known only after jpeg_start_decompress(), so the rows are sized here.
	decoded.resize(static_cast<int>(decompressor.output_width),
				   static_cast<int>(decompressor.output_height));
	// The table is applied to each red, green and blue byte alike, so it is indexed by values from
	// 0 to 255.
	const unsigned char *table = record->luma_table;
	const int row_bytes = decoded.w * 3;
	while(decompressor.output_scanline < decompressor.output_height)
	{
		JSAMPROW row = decoded.rows()[decompressor.output_scanline];
		jpeg_read_scanlines(&decompressor, &row, 1);
		for(int i = 0; i < row_bytes; i++) row[i] = table[row[i]];
	}
	jpeg_finish_decompress(&decompressor);
	return 0;
}

RecVideoDVEngine::RecVideoDVEngine(RecordVideoWindowGUI *window, RecordVideoThread *thread,
								   Record *record)
	: window(window), thread(thread), record(record)
{
}

RecVideoDVEngine::~RecVideoDVEngine() { stop_rendering(); }

int RecVideoDVEngine::start_rendering()
{
	if(!decoder) decoder = dv_new();
	return decoder ? 0 : 1;
}

int RecVideoDVEngine::stop_rendering()
{
	if(decoder) dv_delete(decoder);
	decoder = nullptr;
	return 0;
}

int RecVideoDVEngine::render_frame(VFrame *frame, long bytes)
{
	const unsigned char *data = frame->get_data();
	// The check comes before get_display_frame(), so a rejected frame cannot resize or blank the
	// picture on display.
	if(!decoder || !data || dv_frame_check(data, bytes)) return 1;
	// The stream's own size, whatever the capture's.
	VFrame *out = thread->get_display_frame(DV_WIDTH, bytes == DV_PAL_SIZE ? 576 : 480);
	return dv_read_video(decoder, out->get_rows(), data, bytes, CMODEL_RGB888) ? 1 : 0;
}

RecordVideoThread::RecordVideoThread(RecordVideoWindow *window, Record *record, int driver)
	: Thread(1, 0),
	  input_frame(std::make_unique<VFrame>()),
	  window_thread(window),
	  window(window->gui),
	  record(record),
	  driver(driver)
{
}

RecordVideoThread::~RecordVideoThread() { stop_playback(); }

int RecordVideoThread::start_playback()
{
	if(running_playback) return 0;
	ready = 1;
	done = 0;
	if(driver == CAPTURE_LML)
		for(int i = 0; i < 2; i++)
		{
			jpeg_thread[i] = std::make_unique<RecVideoMJPGThread>(window, this, record);
			jpeg_thread[i]->start_rendering();
		}
	else if(driver == CAPTURE_FIREWIRE)
	{
		dv_engine = std::make_unique<RecVideoDVEngine>(window, this, record);
		dv_engine->start_rendering();
	}
	// The lock is taken before the thread starts, so run() waits for the first frame or for a
	// stop.
	input_lock.reset();
	input_lock.lock();
	running_playback = 1;
	return start();
}

int RecordVideoThread::write_frame(VFrame *frame)
{
	// Taken only from a thread that is done with the last frame.
	int was_ready = 1;
	// Going from 1 to 0 atomically claims input_frame for the caller; the display thread does not
	// touch it until input_lock is released.
	if(!ready.compare_exchange_strong(was_ready, 0)) return 1;
	long bytes = frame->get_compressed_size();
	if(input_frame->allocate_compressed_data(bytes))
	{
		// The display thread is not woken on this path, so the claim has to be given back here or
		// later frames would all be dropped.
		ready = 1;
		return 1;
	}
	memcpy(input_frame->get_data(), frame->get_data(), static_cast<size_t>(bytes));
	input_frame->set_compressed_size(bytes);
	input_lock.unlock();
	return 0;
}

int RecordVideoThread::stop_playback()
{
	if(!running_playback) return 0;
	done = 1;
	input_lock.unlock();
	// The display thread is joined before the decoders go, since it may still be waiting for one
	// of them in render_jpeg().
	join();
	for(auto &decoder : jpeg_thread)
		if(decoder)
		{
			decoder->stop_rendering();
			decoder.reset();
		}
	if(dv_engine)
	{
		dv_engine->stop_rendering();
		dv_engine.reset();
	}
	running_playback = 0;
	return 0;
}

VFrame *RecordVideoThread::get_display_frame(int w, int h)
{
	if(!display_frame || display_frame->get_w() != w || display_frame->get_h() != h)
	{
		// The old frame is freed here, so a pointer returned earlier is valid only until the size
		// changes.
		display_frame = std::make_unique<VFrame>(nullptr, w, h, VFRAME_RAW);
		display_frame->clear_frame();
	}
	return display_frame.get();
}

void RecordVideoThread::run()
{
	while(true)
	{
		input_lock.lock();
		if(done) break;
		// This stays 1 for a driver without a decoder here, so nothing is drawn for it.
		int failed = 1;
		if(driver == CAPTURE_FIREWIRE && dv_engine)
			failed = dv_engine->render_frame(input_frame.get(), input_frame->get_compressed_size());
		else if(driver == CAPTURE_LML)
			failed = render_jpeg();
		if(!failed && window)
		{
			GX_WindowLock lock(window);
			window->show_image(display_frame->get_rows(), display_frame->get_w(),
							   display_frame->get_h());
		}
		// This is set after a failed decode too, so one bad frame does not block those that
		// follow.
		ready = 1;
		// Counted once the next frame can be taken.
		if(!failed) shown++;
	}
}

int RecordVideoThread::render_jpeg()
{
	const unsigned char *data = input_frame->get_data();
	long bytes = input_frame->get_compressed_size();
	if(!data || bytes <= 0) return 1;
	// The second field starts at the second start-of-image marker.
	long second = bytes;
	for(const unsigned char *at = data + 2; at + 1 < data + bytes;)
	{
		// The search starts past the first field's own marker and leaves out the last byte, so
		// at[1] stays inside the data. With 1000 bytes and a marker at 600, the fields are 600 and
		// 400 bytes; without one, the second has size 0 and is not decoded.
		at = static_cast<const unsigned char *>(memchr(at, 0xff, data + bytes - 1 - at));
		if(!at) break;
		if(at[1] == 0xd8)
		{
			second = at - data;
			break;
		}
		at++;
	}
	const long offsets[2] = { 0, second };
	const long sizes[2] = { second, bytes - second };
	// As many fields at once as there are processors.
	const int batch = std::clamp(record->processors, 1, 2);
	int decoded[2] = { 0, 0 };
	// With a batch of 1, field 0 is finished before field 1 starts; with 2, both are started and
	// then awaited.
	for(int first = 0; first < 2; first += batch)
	{
		int started[2] = { 0, 0 };
		for(int f = first; f < first + batch && f < 2; f++)
			if(sizes[f] > 0)
			{
				jpeg_thread[f]->render_field(input_frame.get(), offsets[f], sizes[f], f);
				started[f] = 1;
			}
		// Only a started field is awaited, because nothing would release done_lock for the other.
		for(int f = first; f < first + batch && f < 2; f++)
			if(started[f]) decoded[f] = !jpeg_thread[f]->wait_render();
	}
	if(!decoded[0] && !decoded[1]) return 1;
	// The display frame takes the fields' size: two field heights, the
	// wider field's width.
	int w = 0, field_h = 0;
	for(int f = 0; f < 2; f++)
		if(decoded[f])
		{
			w = std::max(w, jpeg_thread[f]->get_rows().w);
			field_h = std::max(field_h, jpeg_thread[f]->get_rows().h);
		}
	// Two fields of 720 x 240 give a display frame of 720 x 480.
	VFrame *out = get_display_frame(w, 2 * field_h);
	// Scanline k of field f is display row f + 2 k; a skipped field leaves
	// its rows as they were.
	for(int f = 0; f < 2; f++)
	{
		if(!decoded[f]) continue;
		RGBImage &rows = jpeg_thread[f]->get_rows();
		// Scanline 3 of field 1 lands on display row 7. A field narrower than the frame leaves the
		// columns to its right unchanged.
		for(int k = 0; k < rows.h && f + 2 * k < out->get_h(); k++)
			memcpy(out->get_rows()[f + 2 * k], rows.rows()[k], static_cast<size_t>(rows.w) * 3);
	}
	return 0;
}
