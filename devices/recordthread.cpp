#include "devices/recordthread.h"
#include "devices/record.h"
#include "devices/recordaudio.h"
#include "devices/recordengine.h"
#include "devices/recordvideo.h"

RecordThread::RecordThread(RecordEngine *engine) : Thread(1, 0), engine(engine) {}

RecordThread::~RecordThread() { stop_recording(); }

int RecordThread::initialize()
{
	if(engine->adevice) record_audio = std::make_unique<RecordAudio>(engine, engine->adevice.get());
	if(engine->vdevice) record_video = std::make_unique<RecordVideo>(engine, engine->vdevice.get());
	return 0;
}

int RecordThread::start_recording()
{
	std::unique_lock<std::mutex> hold(lock);
	if(active) return 1;
	// The thread of an earlier pass has ended; it is joined before the next.
	hold.unlock();
	join();
	hold.lock();
	active = 1;
	last_pass = 0;
	paused = 0;
	cycle_wanted = 1;
	if(start())
	{
		active = 0;
		return 1;
	}
	changed.wait(hold, [this] { return cycle_running || !active; });
	return 0;
}

void RecordThread::run()
{
	std::unique_lock<std::mutex> hold(lock);
	while(!last_pass)
	{
		if(cycle_wanted)
		{
			cycle_wanted = 0;
			if(record_audio) record_audio->start_recording(nullptr);
			if(record_video) record_video->start_recording(nullptr);
			cycle_running = 1;
			changed.notify_all();
			hold.unlock();
			if(record_audio) record_audio->join();
			if(record_video) record_video->join();
			hold.lock();
			cycle_running = 0;
			changed.notify_all();
		}
		// A cycle that ended by itself (a failed device) waits like a
		// paused one: for a resume or the end.
		changed.wait(hold, [this] { return last_pass || cycle_wanted; });
	}
	active = 0;
	changed.notify_all();
}

void RecordThread::stop_threads()
{
	if(record_audio) record_audio->stop_recording();
	if(record_video) record_video->stop_recording();
}

int RecordThread::pause_recording()
{
	std::unique_lock<std::mutex> hold(lock);
	if(!active || paused || last_pass) return 0;
	paused = 1;
	if(cycle_running) stop_threads();
	changed.wait(hold, [this] { return !cycle_running; });
	hold.unlock();
	engine->close_input_devices();
	return 0;
}

int RecordThread::resume_recording()
{
	std::unique_lock<std::mutex> hold(lock);
	if(!active || last_pass) return 0;
	paused = 0;
	if(cycle_running) return 0;
	cycle_wanted = 1;
	changed.notify_all();
	changed.wait(hold, [this] { return cycle_running || !active || last_pass; });
	return 0;
}

int RecordThread::stop_recording()
{
	int was_running = 0;
	{
		std::unique_lock<std::mutex> hold(lock);
		if(active)
		{
			was_running = cycle_running;
			last_pass = 1;
			paused = 0;
			cycle_wanted = 0;
			if(cycle_running) stop_threads();
			// A paused pass waits for a resume: the end releases it too.
			changed.notify_all();
			changed.wait(hold, [this] { return !active; });
		}
	}
	join();
	// A paused pass closed its devices when it paused; they may be a
	// take's now.
	if(was_running) engine->close_input_devices();
	return 0;
}

long RecordThread::absolute_position()
{
	return record_audio ? record_audio->absolute_position() : -1;
}

int RecordThread::is_active()
{
	std::lock_guard<std::mutex> hold(lock);
	return active;
}

int RecordThread::is_paused()
{
	std::lock_guard<std::mutex> hold(lock);
	return paused;
}
