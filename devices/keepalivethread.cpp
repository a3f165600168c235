/*
 * Watches a capture loop from a thread of its own, clearing a flag, sleeping one interval and
 * counting a failure when a read stayed pending without a frame.
 */
#include "devices/keepalivethread.h"

#include <cstdio>

KeepaliveThread::KeepaliveThread(VideoDevice *device, long interval_ms)
	: Thread(1, 0),
	  capturing(1),
	  failed(0),
	  done(0),
	  device(device),
	  read_pending(0),
	  interval_ms(interval_ms)
{
}

KeepaliveThread::~KeepaliveThread() { stop(); }

int KeepaliveThread::start_keepalive()
{
	done = 0;
	startup_lock.lock();
	if(start())
	{
		startup_lock.unlock();
		return 1;
	}
	// The thread frees the lock once it runs.
	startup_lock.lock();
	startup_lock.unlock();
	return 0;
}

int KeepaliveThread::stop()
{
	// done is set before the cancel, so the woken sleep finds it and leaves the loop.
	done = 1;
	cancel();
	join();
	return 0;
}

void KeepaliveThread::run()
{
	startup_lock.unlock();
	while(!done)
	{
		capturing = 0;
		timer.update();
		Timer::delay(interval_ms);
		if(done) break;
		if(!capturing && read_pending)
		{
			fprintf(stderr, "KeepaliveThread::run: device crashed\n");
			failed++;
		}
		else
			failed = 0;
	}
}
