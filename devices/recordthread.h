#ifndef OSTREL_RECORDTHREAD_H
#define OSTREL_RECORDTHREAD_H

#include "gxkit/thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class RecordAudio;
class RecordEngine;
class RecordVideo;

// The monitor pass: between takes it keeps the input devices read, so that
// the meters and the video-in monitor move, and writes nothing.  Each cycle
// runs one audio and one video capture thread; a pause ends the cycle and
// closes the devices, a resume starts the next.  The signals between the
// controlling threads and the pass are condition variables over one lock.
class RecordThread : public Thread
{
public:
	explicit RecordThread(RecordEngine *engine);
	// Stops a running or paused pass and waits for it.
	~RecordThread() override;
	RecordThread(const RecordThread &) = delete;
	RecordThread &operator=(const RecordThread &) = delete;

	// Makes the capture threads of the media recorded.
	int initialize();
	// Starts the pass; returns once its capture threads run.  1 when one
	// already runs.
	int start_recording();
	// Ends the cycle's capture threads, waits for them and closes the
	// input devices.
	int pause_recording();
	// Starts a new cycle on devices the caller opened; returns once its
	// capture threads run.
	int resume_recording();
	// Ends the pass, paused or not, and waits until it has ended.
	int stop_recording();
	// The audio clock, or -1 without audio or when stopped.
	long absolute_position();
	// 1 from start_recording until the pass has ended.
	int is_active();
	int is_paused();

	std::unique_ptr<RecordAudio> record_audio;
	std::unique_ptr<RecordVideo> record_video;

protected:
	void run() override;

private:
	void stop_threads();

	RecordEngine *engine;
	std::mutex lock;
	std::condition_variable changed;
	// The pass runs (startup to completion), its cycle's threads run, a
	// new cycle is asked for, the pass is to end.
	int active = 0;
	int cycle_running = 0;
	int cycle_wanted = 0;
	int last_pass = 0;
	int paused = 0;
};

#endif
