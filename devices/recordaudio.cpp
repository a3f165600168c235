/*
 * Captures sound in a thread, either into a file or, when start_recording gets none, just for the
 * meters. Each pass reads fragments from the device, advances samples_read under clock_lock and
 * restarts the timer, from which absolute_position works out the position between reads. A file
 * pass gathers fragments in the file's own buffers and hands them over a write length at a time.
 * stop ends either pass, and the destructor waits for the thread.
 */
#include "devices/recordaudio.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "gxkit/windowlock.h"
#include "core/preferences.h"
#include "devices/audiodevice.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "devices/recordvideo.h"
#include "gxkit/meter.h"
#include "media/file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

RecordAudio::RecordAudio(RecordEngine *engine, AudioDevice *device)
	: Thread(1, 0), engine(engine), device(device)
{
}

RecordAudio::~RecordAudio()
{
	// The read has to be interrupted before the join, or the join could wait on a device that
	// delivers nothing.
	stop_recording();
	join();
}

long RecordAudio::write_length(long fragment, long playback_buffer)
{
	// The result is the smallest multiple of the fragment that reaches the playback buffer: 1500
	// and 4096 give 4500. A fragment below 1 would never get there.
	if(fragment < 1) fragment = 1;
	long length = fragment;
	while(length < playback_buffer) length += fragment;
	return length;
}

int RecordAudio::start_recording(File *file)
{
	this->file = file;
	stop = 0;
	write_failed = 0;
	{
		std::lock_guard<std::mutex> guard(clock_lock);
		samples_read = 0;
		clock_timer.update();
	}
	if(engine->record->realtime) set_realtime(1);
	return start();
}

int RecordAudio::stop_recording()
{
	// stop is set first, so a read released by the interrupt finds it and its data is thrown away.
	stop = 1;
	if(device) device->interrupt_recording();
	return 0;
}

long RecordAudio::absolute_position()
{
	if(stop) return -1;
	std::lock_guard<std::mutex> guard(clock_lock);
	// At 44100 Hz, with 44100 samples read and 10 ms gone since, the result is 44541.
	return samples_read + clock_timer.get_scaled_difference(engine->asset->sample_rate);
}

int RecordAudio::wrap(float **&buffers, long &fill, long length)
{
	// The part-filled buffers belong to the end of the old round, so they are written before the
	// position goes back to 0.
	int failed = fill ? file->write_audio_buffer(fill) : 0;
	fill = 0;
	failed |= file->stop_audio_thread();
	file->set_audio_position(0);
	engine->update_position(0);
	file->start_audio_thread(length, 2);
	// The buffers are fetched again after the restart, and the caller's pointer is replaced
	// through the reference.
	buffers = file->get_audio_buffer();
	return failed;
}

void RecordAudio::show_levels(RecordGUI *gui, const float *peak, const int *over, int channels,
							  long *clipped)
{
	int clipping = 0;
	for(int i = 0; i < channels; i++) clipping |= over[i];
	if(engine->record->monitor_audio)
	{
		GX_WindowLock hold(gui);
		for(int i = 0; i < channels && i < gui->channels; i++)
			if(gui->meter[i]) gui->meter[i]->update(peak[i], over[i]);
	}
	// The count is of fragments in which any channel clipped.
	if(clipping && clipped) gui->update_clipped_samples(++*clipped);
}

void RecordAudio::reset_meters(RecordGUI *gui)
{
	GX_WindowLock hold(gui);
	for(int i = 0; i < gui->channels; i++)
		if(gui->meter[i]) gui->meter[i]->update(0, 0);
}

void RecordAudio::monitor()
{
	Record *record = engine->record;
	long fragment = engine->get_in_length();
	long rate = std::max(engine->asset->sample_rate, 1);
	int channels = std::max(engine->asset->channels, 1);
	device->set_record_dither(record->dither ? engine->asset->bits : 0);
	// Every fragment is read to the start of arrays of the pass's own.
	std::vector<std::vector<float>> arrays(channels, std::vector<float>(fragment));
	std::vector<float *> buffers(channels);
	for(int i = 0; i < channels; i++) buffers[i] = arrays[i].data();
	std::vector<int> over(channels);
	std::vector<float> peak(channels);
	RecordGUI *gui = engine->get_gui();
	while(!stop)
	{
		long got = fragment;
		int failed = 0;
		if(record->monitor_audio)
		{
			failed = device->read_buffer(buffers.data(), fragment, channels, over.data(),
										 peak.data(), 0);
			if(stop) break;
			if(failed) got = device->get_last_read_samples();
			if(gui) show_levels(gui, peak.data(), over.data(), channels, nullptr);
		}
		// A device that delivers nothing is not asked again at once, and the
		// clock goes on with the wall clock.
		if(!record->monitor_audio || (failed && !got))
		{
			Thread::sleep_current(250);
			// A quarter second of samples matches the 250 ms sleep: 11025 at 44100 Hz.
			got = rate / 4;
		}
		std::lock_guard<std::mutex> guard(clock_lock);
		samples_read += got;
		clock_timer.update();
	}
	if(gui) reset_meters(gui);
	stop = 1;
}

void RecordAudio::run()
{
	if(!file) return monitor();
	Record *record = engine->record;
	long fragment = engine->get_in_length();
	long rate = std::max(engine->asset->sample_rate, 1);
	long playback_buffer =
		engine->mwindow->preferences ? engine->mwindow->preferences->playback_buffer : 4096;
	long length = write_length(fragment, playback_buffer);
	int channels = engine->asset->channels;
	device->set_record_dither(record->dither ? engine->asset->bits : 0);
	if(file->start_audio_thread(length, 2)) write_failed = 1;
	float **buffers = write_failed ? nullptr : file->get_audio_buffer();
	std::vector<int> over(channels);
	std::vector<float> peak(channels);
	long fill = 0, total = 0;
	RecordGUI *gui = engine->get_gui();
	long clipped = 0;
	if(gui) gui->update_clipped_samples(0);
	while(!stop && !write_failed && buffers)
	{
		int failed =
			device->read_buffer(buffers, fragment, channels, over.data(), peak.data(), fill);
		// A read released by a stop holds no captured sound.
		if(stop) break;
		// The device reported its failure and the fragment holds silence
		// where it delivered nothing; the take goes on.  A device that gives
		// nothing at all is not asked again before the fragment's time has
		// passed, so the take's clock keeps to the wall clock.
		if(failed && !device->get_last_read_samples())
		{
			long elapsed;
			{
				std::lock_guard<std::mutex> guard(clock_lock);
				elapsed = clock_timer.get_difference();
			}
			// A fragment of 4410 at 44100 Hz lasts 100 ms; if 30 have gone since the last one, the
			// remaining 70 are slept.
			long wait = fragment * 1000 / rate - elapsed;
			if(wait > 0) Thread::sleep_current(wait);
			if(stop) break;
		}
		{
			std::lock_guard<std::mutex> guard(clock_lock);
			samples_read += fragment;
			clock_timer.update();
		}
		if(gui) show_levels(gui, peak.data(), over.data(), channels, &clipped);
		fill += fragment;
		// length is a multiple of fragment, so fill lands on it exactly and the next read starts
		// at 0 in newly fetched buffers.
		if(fill >= length)
		{
			write_failed = file->write_audio_buffer(fill);
			fill = 0;
			buffers = file->get_audio_buffer();
		}
		engine->update_position(engine->current_position + fragment);
		total += fragment;
		// total goes on across loop wraps, while current_position starts again at 0.
		engine->samples_were_read(total);
		if(write_failed) break;
		// The test comes after a whole fragment, so a round can run past the duration by up to a
		// fragment.
		if(record->record_mode == RECORD_LOOP && engine->current_position > record->duration)
		{
			write_failed = wrap(buffers, fill, length);
			if(engine->record_video) engine->record_video->wrap_pending = 1;
		}
		// With video the video capture ends both at the duration.
		else if(record->record_mode == RECORD_TIMED && !record->record_video &&
				engine->current_position > record->duration)
			stop = 1;
	}
	// What is left below a full write length goes out before the audio thread is stopped.
	if(fill && file->write_audio_buffer(fill)) write_failed = 1;
	if(file->stop_audio_thread()) write_failed = 1;
	if(write_failed) engine->show_disk_full("RecordAudio::run");
	if(gui) reset_meters(gui);
	stop = 1;
	engine->take_ended();
}
