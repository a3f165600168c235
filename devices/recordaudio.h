#ifndef OSTREL_RECORDAUDIO_H
#define OSTREL_RECORDAUDIO_H

#include "gxkit/thread.h"
#include "gxkit/timer.h"

#include <atomic>
#include <mutex>

class AudioDevice;
class File;
class RecordEngine;
class RecordGUI;

// The audio capture thread of a take: reads one fragment per device call
// into the file's write buffers and applies the timed and loop rules.
class RecordAudio : public Thread
{
public:
	RecordAudio(RecordEngine *engine, AudioDevice *device);
	~RecordAudio() override;

	// file null: the monitor pass, which only reads and meters.
	int start_recording(File *file);
	// Stops the run and releases a read waiting in the driver; the caller
	// joins.
	int stop_recording();
	// Samples read plus the time since the last read; -1 when stopped.
	long absolute_position();
	// Whole fragments, at least one and at least `playback_buffer`.
	static long write_length(long fragment, long playback_buffer);

	std::atomic<int> stop{ 0 };
	// Nonzero when a write into the file failed.
	int write_failed = 0;

protected:
	void run() override;

private:
	// The meters of a fragment and the count of fragments that clipped.
	// clipped null: nothing is counted.
	void show_levels(RecordGUI *gui, const float *peak, const int *over, int channels,
					 long *clipped);
	void reset_meters(RecordGUI *gui);
	void monitor();
	// Loop mode: the take starts again at the file's beginning.
	int wrap(float **&buffers, long &fill, long length);

	RecordEngine *engine;
	AudioDevice *device;
	File *file = nullptr;
	std::mutex clock_lock;
	Timer clock_timer;
	long samples_read = 0;
};

#endif
