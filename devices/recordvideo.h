#ifndef OSTREL_RECORDVIDEO_H
#define OSTREL_RECORDVIDEO_H

#include "gxkit/thread.h"

#include <atomic>

class File;
class VFrame;
class RecordEngine;
class VideoDevice;

// The video capture thread of a take: frames paced against the take's
// clock go into the file's write buffers, compressed as the board or the
// DV grabber hands them out.  A frame whose capture failed is not written:
// the next frame takes its slot.
class RecordVideo : public Thread
{
public:
	RecordVideo(RecordEngine *engine, VideoDevice *device);
	~RecordVideo() override;

	// single_frame 1: the run ends after one captured frame.  file null:
	// the monitor pass, which only shows the frames.
	int start_recording(File *file, int single_frame = 0);
	// Stops the run and releases a capture that hangs.  When the device
	// reports itself failed the thread is cancelled as well, so that it
	// leaves at once, even from its pacing sleep.  The caller joins: it may
	// hold the engine's state lock, which the end of a run takes.
	int stop_recording();
	// The end of a run: the frames in the buffer are written and the
	// file's writer stopped, or the monitor's frame freed.  Runs once per
	// run, however the run ended.
	int cleanup_recording();

	std::atomic<int> stop{ 0 };
	int write_failed = 0;
	// Frames written.
	std::atomic<long> frames_captured{ 0 };
	// Set by the sound's capture when a looping take returned to the start.
	std::atomic<int> wrap_pending{ 0 };
	int single_frame = 0;

protected:
	void run() override;

private:
	void monitor();

	RecordEngine *engine;
	VideoDevice *device;
	File *file = nullptr;
	// The run's state that cleanup_recording() finishes.
	VFrame ***buffers = nullptr;
	long fill = 0;
	int compressed = 0;
	int use_float = 0;
	int cleaned_up = 1;
};

#endif
