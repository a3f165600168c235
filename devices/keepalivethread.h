#ifndef OSTREL_KEEPALIVETHREAD_H
#define OSTREL_KEEPALIVETHREAD_H

#include "gxkit/mutex.h"
#include "gxkit/thread.h"
#include "gxkit/timer.h"

#include <atomic>

class VideoDevice;

// The watchdog of a capturing VideoDevice: every interval it looks whether
// a frame arrived while a read was pending and counts the intervals in a
// row without one.  It only reports; stopping it never cancels a read.
class KeepaliveThread : public Thread
{
public:
	explicit KeepaliveThread(VideoDevice *device, long interval_ms = 500);
	~KeepaliveThread() override;

	// Starts the thread and returns once it runs.
	int start_keepalive();
	// Ends the loop at its next wake-up (a sleep ends at once) and joins.
	int stop();

	// The capture thread sets these around each read.
	void start_read() { read_pending = 1; }
	void end_read()
	{
		read_pending = 0;
		capturing = 1;
	}

	Timer timer;
	// 1 when a frame arrived since the last check.
	std::atomic<int> capturing;
	// Checks in a row that found a read pending and no frame.
	std::atomic<int> failed;
	std::atomic<int> done;
	VideoDevice *device;
	Mutex startup_lock;
	std::atomic<int> read_pending;

protected:
	void run() override;

private:
	long interval_ms;
};

#endif
