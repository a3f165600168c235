/*
 * Runs a video capture thread that serves a take when start_recording() gets a file and the
 * monitor pass when it gets none. A take is paced against the engine's record clock: frames go
 * into the file's write buffers, a full buffer is written at once, and cleanup_recording() flushes
 * the rest. The monitor loop reuses one frame and writes nothing. Both loops poll stop, which
 * other threads may set, and a looping take with sound rewinds when wrap_pending is set.
 */
#include "devices/recordvideo.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordaudio.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"
#include "media/file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

RecordVideo::RecordVideo(RecordEngine *engine, VideoDevice *device)
	: Thread(1, 0), engine(engine), device(device)
{
}

RecordVideo::~RecordVideo()
{
	// This only signals the thread; the join keeps the members alive until run() has left them.
	stop_recording();
	join();
}

int RecordVideo::start_recording(File *file, int single_frame)
{
	this->file = file;
	this->single_frame = single_frame;
	stop = 0;
	write_failed = 0;
	frames_captured = 0;
	return start();
}

int RecordVideo::stop_recording()
{
	stop = 1;
	if(device)
	{
		// stop is set before the interrupt, so a read that returns early finds it set and the loop
		// ends instead of reading again.
		device->interrupt_crash();
		if(device->get_failed()) cancel();
	}
	return 0;
}

int RecordVideo::cleanup_recording()
{
	// run() clears the flag and it starts at 1, so a second call, or one before the first run,
	// does nothing.
	if(cleaned_up) return 0;
	cleaned_up = 1;
	if(!file) return 0;
	// A take that ends with 3 frames in a larger buffer writes just those 3. buffers is null when
	// the writer failed to start, and then nothing is written.
	if(buffers && fill && file->write_video_buffer(fill, 0, use_float, compressed))
		write_failed = 1;
	fill = 0;
	buffers = nullptr;
	if(file->stop_video_thread()) write_failed = 1;
	return 0;
}

void RecordVideo::monitor()
{
	Record *record = engine->record;
	Asset *asset = engine->asset;
	float frame_rate = asset->frame_rate > 0 ? asset->frame_rate : 1;
	long rate = asset->sample_rate > 0 ? asset->sample_rate : 1;
	VFrame frame(nullptr, std::max(asset->width, 1), std::max(asset->height, 1), VFRAME_VPIXEL);
	for(long n = 0; !stop; n++)
	{
		if(!record->monitor_video)
		{
			Thread::sleep_current(250);
			continue;
		}
		long due = static_cast<long>(n / frame_rate * rate);
		long clock = engine->absolute_monitor_position();
		if(clock > 0 && clock < due)
		{
			long delay = (due - clock) * 1000 / rate;
			if(delay >= 1 && delay <= 9999) Thread::sleep_current(delay);
		}
		if(stop) break;
		device->set_field_order(record->reverse_interlace);
		if(!device->read_buffer(&frame))
			engine->monitor_frame(&frame);
		else if(!stop)
			// A source that fails is not asked again at once.
			Thread::sleep_current(250);
	}
	stop = 1;
}

void RecordVideo::run()
{
	cleaned_up = 0;
	if(!file)
	{
		monitor();
		cleanup_recording();
		return;
	}
	Record *record = engine->record;
	Asset *asset = engine->asset;
	float frame_rate = asset->frame_rate > 0 ? asset->frame_rate : 1;
	long rate = asset->sample_rate > 0 ? asset->sample_rate : 1;
	long write_length = std::max(record->get_video_buffersize(), 1);
	// The board and the DV grabber hand out compressed frames, which go to
	// the file as they are.
	int driver = device->in_config->video_in_driver;
	compressed = driver == CAPTURE_LML || driver == CAPTURE_FIREWIRE;
	use_float = record->use_floatingpoint();
	long first = file->get_video_position(frame_rate);
	wrap_pending = 0;
	// A failure here leaves buffers null, so the loop is not entered but the cleanup still runs.
	if(file->start_video_thread(write_length, VFRAME_VPIXEL, 2, compressed)) write_failed = 1;
	buffers = write_failed ? nullptr : file->get_video_buffer();
	fill = 0;
	RecordGUI *gui = engine->get_gui();
	if(gui) gui->update_dropped_frames(0);
	for(long n = 0; !stop && !write_failed && buffers; n++)
	{
		// Times are in samples: at 25 frames and 48000 samples a second, frame 50 is due at 96000.
		// A clock at 91200 gives a sleep of 100 ms; one at 100800 shows a lag of 2 frames (2.5 cut
		// down).
		long due = static_cast<long>(n / frame_rate * rate);
		long clock = engine->absolute_record_position();
		if(clock >= 0 && clock < due)
		{
			long delay = (due - clock) * 1000 / rate;
			if(delay >= 1 && delay <= 9999) Thread::sleep_current(delay);
			if(gui) gui->update_dropped_frames(0);
		}
		// Frames are never skipped: the lag is only shown.
		else if(clock > 0 && gui)
			gui->update_dropped_frames(static_cast<long>((clock - due) * frame_rate / rate));
		if(stop) break;
		VFrame *frame = buffers[0][fill];
		int failed;
		{
			std::lock_guard<std::mutex> guard(record->capture_lock);
			device->set_field_order(record->reverse_interlace);
			failed = device->read_buffer(frame);
		}
		// A frame read while the stop came in is dropped, since fill has not moved.
		if(stop) break;
		// A failed capture leaves the slot for the next frame.
		if(!failed)
		{
			engine->monitor_frame(frame);
			fill++;
			frames_captured++;
		}
		// Without sound, or once it has ended, the pictures carry the
		// position.
		int pictures_lead = !engine->record_audio || engine->record_audio->stop;
		// n counts failed captures too, so the position follows time, not the number of frames
		// written.
		if(pictures_lead)
			engine->update_position(static_cast<long>((n + first) / frame_rate * rate));
		if(fill >= write_length)
		{
			write_failed = file->write_video_buffer(fill, 0, use_float, compressed);
			fill = 0;
			buffers = file->get_video_buffer();
		}
		if(write_failed) break;
		// With sound the sound's wrap says when, since it sets the position
		// back as soon as it passes the duration.
		int wrap = record->record_mode == RECORD_LOOP &&
				   (engine->record_audio && !engine->record_audio->stop
						? wrap_pending.exchange(0)
						: engine->current_position > record->duration);
		if(wrap)
		{
			// The old pass's frames are handed over and the writer stopped before the file
			// position moves back to 0.
			if(fill) write_failed = file->write_video_buffer(fill, 0, use_float, compressed);
			if(file->stop_video_thread()) write_failed = 1;
			file->set_video_position(0, frame_rate);
			if(file->start_video_thread(write_length, VFRAME_VPIXEL, 2, compressed))
				write_failed = 1;
			fill = 0;
			buffers = write_failed ? nullptr : file->get_video_buffer();
			// The next frame is the file's first.
			first = -(n + 1);
			// A wrap at n = 99 sets first to -100, so the next round computes 100 - 100 = 0, in
			// line with the position set here.
			if(pictures_lead) engine->update_position(0);
		}
		else if((single_frame && !failed) || (record->record_mode == RECORD_TIMED &&
											  engine->current_position > record->duration))
		{
			// A single-frame run gets here only after a successful capture; a failed one tries
			// again. Stopping the sound as well ends both halves of the take.
			stop = 1;
			if(engine->record_audio) engine->record_audio->stop = 1;
		}
	}
	cleanup_recording();
	// With sound the sound's own failure says so.
	if(write_failed && !record->record_audio) engine->show_disk_full("RecordVideo::run");
	stop = 1;
	engine->take_ended();
}
