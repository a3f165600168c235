/*
 * Plays a recorded file back from a given position, with audio and video each on a thread of their
 * own and a third thread that waits for both and then tells the engine. Audio reads the file a
 * buffer ahead of the device and notes the peak of each slice, so that a position thread can show
 * the meters what is being heard. Video compares each frame's time with the engine's preview clock
 * and sleeps, shows at once or skips ahead. Both share one File, so each sets its position and
 * reads under the file's read lock. initialize has to come before start_preview.
 */
#include "devices/recordpreview.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "gxkit/windowlock.h"
#include "core/preferences.h"
#include "devices/audiodevice.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "gxkit/meter.h"
#include "gxkit/units.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cmath>

RecordPreview::RecordPreview(Record *record, RecordEngine *engine)
	: Thread(1, 0), record(record), engine(engine)
{
}

RecordPreview::~RecordPreview() { stop_preview(); }

int RecordPreview::initialize()
{
	// Only the halves that are being recorded are made; the other pointer stays null, and the
	// methods below check for that.
	if(record->record_audio) preview_audio = std::make_unique<PreviewAudio>(record, engine, this);
	if(record->record_video) preview_video = std::make_unique<PreviewVideo>(record, engine, this);
	return 0;
}

int RecordPreview::start_preview(long position, File *file)
{
	{
		std::lock_guard<std::mutex> guard(lock);
		// Set before any thread starts, because run clears it: set afterwards, it could hide the
		// end of a very short preview and leave wait_for_preview waiting for good.
		running_preview = 1;
	}
	{
		std::lock_guard<std::mutex> stopping(stop_lock);
		device_closed = 0;
	}
	if(preview_audio) preview_audio->start_preview(position, file);
	if(preview_video) preview_video->start_preview(position, file);
	if(start())
	{
		// Nothing would end the previews that started.
		stop_preview();
		engine->preview_ended();
		std::lock_guard<std::mutex> guard(lock);
		running_preview = 0;
		changed.notify_all();
		return 1;
	}
	return 0;
}

int RecordPreview::stop_preview()
{
	{
		// Interrupting a device that the preview's end has closed would
		// free its buffers' locks, and the next preview would play buffers
		// that nothing armed.
		std::lock_guard<std::mutex> stopping(stop_lock);
		if(!device_closed)
		{
			if(preview_audio) preview_audio->stop_preview();
			if(preview_video) preview_video->stop_preview();
		}
	}
	// Joined after stop_lock is released: run takes the same lock on its way out, so joining with
	// it held would deadlock.
	join();
	return 0;
}

int RecordPreview::wait_for_preview()
{
	std::unique_lock<std::mutex> guard(lock);
	// Only waits and does not stop anything. It returns at once when no preview is running, and
	// the condition is tested again after each wakeup.
	changed.wait(guard, [this] { return !running_preview; });
	return 0;
}

long RecordPreview::absolute_position()
{
	return preview_audio ? preview_audio->absolute_position() : -1;
}

void RecordPreview::run()
{
	// The preview lasts until the longer of the two halves has ended.
	if(preview_audio) preview_audio->join();
	if(preview_video) preview_video->join();
	{
		// The previews may end while a stop is still interrupting the
		// device: it is closed once the stop is done with it.
		std::lock_guard<std::mutex> stopping(stop_lock);
		engine->preview_ended();
		device_closed = 1;
	}
	std::lock_guard<std::mutex> guard(lock);
	// Cleared after preview_ended has returned, so whoever leaves wait_for_preview finds the
	// engine already told.
	running_preview = 0;
	changed.notify_all();
}

PreviewAudio::PreviewAudio(Record *record, RecordEngine *engine, RecordPreview *preview)
	: Thread(1, 0), record(record), engine(engine), preview(preview)
{
}

PreviewAudio::~PreviewAudio()
{
	stop_preview();
	join();
}

int PreviewAudio::start_preview(long position, File *file)
{
	this->file = file;
	long rate = std::max(engine->asset->sample_rate, 1);
	Preferences *preferences = engine->mwindow->preferences;
	long playback_buffer = preferences ? preferences->playback_buffer : 4096;
	slice_length = std::max(rate / 10, 1L);
	// Rounds the buffer up to whole slices of a tenth of a second. At 48000 samples per second a
	// slice is 4800, so a wish for 10000 samples gives 14400.
	buffer_length = slice_length;
	while(buffer_length < playback_buffer) buffer_length += slice_length;
	start_position = read_position = position;
	// Ten is the size of the local arrays that arm_buffer and update_current_position index by
	// channel.
	channels = std::clamp(engine->asset->channels, 1, 10);
	file_length = file->get_length();
	// At the end of the file there is nothing to play: no empty buffer is
	// made and the preview ends at once.
	if(read_position >= file_length) return 0;
	{
		std::lock_guard<std::mutex> hold(history_lock);
		// The number of slices the ring holds before it overwrites the oldest. With slices of 4800
		// and buffers of 14400 it is 6 + 53 = 59.
		const long history = buffer_length * 2 / slice_length + 256000 / slice_length;
		for(int channel = 0; channel < channels; channel++)
			peak_history[channel].assign(history, 0.0f);
		// A position of -1 marks an entry not yet written; the meters skip these.
		position_history.assign(history, -1);
		write_index = read_index = 0;
		last_shown = 0;
	}
	if(RecordGUI *gui = engine->get_gui())
	{
		const int buffers_held = static_cast<int>(buffer_length / slice_length);
		GX_WindowLock hold(gui);
		for(int channel = 0; channel < channels && channel < gui->channels; channel++)
			if(gui->meter[channel])
				gui->meter[channel]->set_delays(buffers_held * 15, buffers_held * 2);
	}
	done = 0;
	// One buffer is written before playback starts, so the device has something to play. If it
	// already reaches the end of the file, the loop in run finds nothing more to read.
	arm_buffer();
	engine->adevice->start_playback();
	return start();
}

int PreviewAudio::stop_preview()
{
	done = 1;
	if(engine->adevice) engine->adevice->interrupt_playback();
	return 0;
}

long PreviewAudio::absolute_position()
{
	if(done) return -1;
	// Counts from the start of this preview; get_current_position adds start_position to make it a
	// position in the file. Both give -1 once the preview is done.
	return engine->adevice->current_position();
}

long PreviewAudio::get_current_position()
{
	if(done) return -1;
	return engine->adevice->current_position() + start_position;
}

int PreviewAudio::arm_buffer()
{
	long length = buffer_length;
	int last = 0;
	// A remainder that exactly fills the buffer counts as the last one too, so no empty buffer
	// follows. With 20000 samples and buffers of 14400, the second call finds 5600 left, plays
	// those and returns 1.
	if(file_length - read_position <= length)
	{
		length = file_length - read_position;
		last = 1;
	}
	float *data[10] = {};
	for(int channel = 0; channel < channels; channel++)
	{
		if(!buffers[channel]) buffers[channel] = std::make_unique<PluginBuffer>(buffer_length, 4);
		// A failed read plays what the buffer holds.
		file->lock_read();
		// Position and channel are set again for each channel under the lock, since the video
		// thread may use the same file between two reads.
		file->set_position(read_position);
		file->set_channel(channel);
		file->read_samples(buffers[channel].get(), 0, length);
		file->unlock_read();
		data[channel] = reinterpret_cast<float *>(buffers[channel]->get_data());
	}
	{
		std::lock_guard<std::mutex> hold(history_lock);
		const int history = static_cast<int>(position_history.size());
		for(long slice = 0; slice < length && history; slice += slice_length)
		{
			const long end = std::min(slice + slice_length, length);
			for(int channel = 0; channel < channels; channel++)
			{
				float peak = 0;
				for(long i = slice; i < end; i++)
					peak = std::max(peak, std::fabs(data[channel][i]));
				peak_history[channel][write_index] = peak;
			}
			// Stores where the slice ends in the file, not where it starts. The 5600 samples from
			// 14400 on make two entries, 19200 and 20000, the second for a short slice of 800.
			position_history[write_index] = read_position + end;
			write_index = (write_index + 1) % history;
		}
	}
	engine->adevice->write_buffer(data, length, channels);
	if(last) engine->adevice->set_last_buffer();
	read_position += length;
	return last;
}

void PreviewAudio::run()
{
	position_thread.start();
	while(!done && read_position < file_length)
		if(arm_buffer()) break;
	// A stop leaves the last buffer unmarked; the interrupted device ends.
	engine->adevice->wait_for_completion();
	done = 1;
	// Joined before the final position is reported, so that an older position from that thread
	// cannot arrive after it. The wait can last about one of its sleeps of 100 ms.
	position_thread.join();
	engine->update_position(read_position);
	for(auto &buffer : buffers) buffer.reset();
}

void PreviewAudio::PreviewPosition::run()
{
	while(!audio->done)
	{
		audio->update_current_position();
		Thread::sleep_current(100);
	}
}

void PreviewAudio::update_current_position()
{
	const long position = get_current_position();
	if(position < 0) return;
	float peaks[10] = {};
	int show = 0;
	{
		std::lock_guard<std::mutex> hold(history_lock);
		const int history = static_cast<int>(position_history.size());
		if(history)
		{
			// Moves to the first slice that ends at or after the position, then back one if it
			// ends later, which leaves the latest slice played in full. With ends at 4800, 9600
			// and 14400, position 10000 shows the one ending at 9600. Before 4800 the step back
			// lands on an unwritten entry and nothing is shown. The turn count stops the search
			// after one lap.
			for(int turn = 0; turn < history && position_history[read_index] < position; turn++)
				read_index = (read_index + 1) % history;
			if(position_history[read_index] > position)
				read_index = (read_index + history - 1) % history;
			const long shown = position_history[read_index];
			if(shown >= 0 && shown != last_shown)
			{
				last_shown = shown;
				show = 1;
				for(int channel = 0; channel < channels; channel++)
					peaks[channel] = peak_history[channel][read_index];
			}
		}
	}
	RecordGUI *gui = show ? engine->get_gui() : nullptr;
	if(gui)
	{
		// The peaks were copied out and history_lock released before this lock is taken, so
		// arm_buffer never waits for the window.
		GX_WindowLock hold(gui);
		for(int channel = 0; channel < channels && channel < gui->channels; channel++)
			if(gui->meter[channel])
				gui->meter[channel]->update(peaks[channel], peaks[channel] > 1.0f);
	}
	engine->update_position(position);
}

PreviewVideo::PreviewVideo(Record *record, RecordEngine *engine, RecordPreview *preview)
	: Thread(1, 0), record(record), engine(engine), preview(preview)
{
}

PreviewVideo::~PreviewVideo()
{
	stop_preview();
	join();
}

int PreviewVideo::start_preview(long position, File *file)
{
	this->file = file;
	Asset *asset = engine->asset;
	// The sample position is converted to a frame and cut to a whole number: sample 48000 at 48000
	// per second and 24 frames per second is frame 24.
	start_frame = current_frame =
		static_cast<long>(toframes(position, asset->sample_rate, asset->frame_rate));
	video_length = std::max(0L, file->get_video_length(asset->frame_rate));
	frames_shown = 0;
	if(current_frame >= video_length) return 0;
	done = 0;
	return start();
}

int PreviewVideo::stop_preview()
{
	done = 1;
	// Ends a wait for the next frame's time.
	cancel();
	return 0;
}

void PreviewVideo::run()
{
	Asset *asset = engine->asset;
	const int rate = std::max(asset->sample_rate, 1);
	const float frame_rate = asset->frame_rate > 0 ? asset->frame_rate : 1;
	const int w = std::max(asset->width, 1), h = std::max(asset->height, 1);
	PluginBuffer buffer(static_cast<int64_t>(w) * h * 3, 1);
	// The frame uses the buffer's memory rather than its own, so what is read into the buffer is
	// what monitor_frame gets.
	VFrame frame(buffer.get_data(), w, h, VFRAME_RAW);
	Preferences *preferences = engine->mwindow->preferences;
	const int every_frame = preferences ? preferences->video_every_frame : 0;
	// These two dampen the switching. skip lets one late frame pass without a jump, and wait lets
	// one early frame pass without a sleep; a jump renews wait, and an early frame after that
	// renews skip.
	int skip = 1, wait = 1;
	// A jump that does not pass the last frame read ends the preview.
	long last_read = current_frame - 1;
	while(!done && current_frame < video_length && current_frame > last_read)
	{
		file->lock_read();
		file->set_video_position(current_frame, frame_rate);
		file->read_raw_frame(&frame, &buffer, 0);
		file->unlock_read();
		last_read = current_frame;
		// With audio, the position comes from the audio side instead.
		if(!record->record_audio)
			engine->update_position(tosamples(current_frame, rate, frame_rate));
		long clock = engine->absolute_preview_position();
		// Both times count from the first frame of the preview, as the clock does: t is for this
		// frame and t1 for the one before it.
		long t = tosamples(current_frame - start_frame, rate, frame_rate);
		long t1 = tosamples(current_frame - start_frame - 1, rate, frame_rate);
		if(clock < 0 || t < clock)
		{
			// Late, or no clock: shown at once, then caught up by skipping
			// unless every frame counts.
			engine->monitor_frame(&frame);
			frames_shown++;
			if(every_frame)
				current_frame++;
			else if(skip > 0)
			{
				skip--;
				current_frame++;
			}
			else
			{
				wait = 1;
				// Moves to the frame after the one the clock is in. At 2000 samples per frame,
				// with t at 20000 (frame 10) and the clock at 31000 (frame 15), it adds 15 - 10 +
				// 1 = 6 and goes on at frame 16.
				current_frame += static_cast<long>(toframes(clock, rate, frame_rate)) -
								 static_cast<long>(toframes(t, rate, frame_rate)) + 1;
			}
		}
		else
		{
			// Early: shown when its time has come.
			current_frame++;
			if(wait > 0)
				wait--;
			else
			{
				skip = 1;
				// Sleeps until the clock should reach t1. With t1 at 18000, the clock at 15000 and
				// 48000 samples per second, that is 3000 * 1000 / 48000 = 62 ms.
				if(t1 > clock) Thread::sleep_current((t1 - clock) * 1000 / rate);
			}
			engine->monitor_frame(&frame);
			frames_shown++;
		}
	}
	done = 1;
	if(!record->record_audio) file->set_video_position(current_frame, frame_rate);
}
