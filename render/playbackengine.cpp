#include "render/playbackengine.h"

PlaybackEngine::PlaybackEngine(MainWindow *mwindow)
	: mwindow(mwindow)
{
}

PlaybackEngine::~PlaybackEngine()
{
	stop_playback(0);
}

int PlaybackEngine::reset_parameters()
{
	std::lock_guard<std::mutex> guard(lock);
	start_position = end_position = current_position = 0;
	reverse = 0;
	speed = 1;
	follow_loop = infinite = use_buttons = 0;
	audio = nullptr;
	return 0;
}

int PlaybackEngine::set_range(long start, long end, long current, int reverse, float speed)
{
	std::lock_guard<std::mutex> guard(lock);
	start_position = start;
	end_position = end;
	current_position = current;
	this->reverse = reverse;
	this->speed = speed;
	return 0;
}

int PlaybackEngine::arm_playback(int follow_loop, int infinite, int use_buttons, AudioDevice *audio)
{
	std::lock_guard<std::mutex> guard(lock);
	return arm_locked(follow_loop, infinite, use_buttons, audio);
}

int PlaybackEngine::arm_locked(int follow_loop, int infinite, int use_buttons, AudioDevice *audio)
{
	if(state != IDLE) return 1;
	this->follow_loop = follow_loop;
	this->infinite = infinite;
	this->use_buttons = use_buttons;
	this->audio = audio;
	state = ARMED;
	return 0;
}

int PlaybackEngine::start_playback()
{
	std::lock_guard<std::mutex> guard(lock);
	return start_locked();
}

int PlaybackEngine::start_locked()
{
	if(state != ARMED) return 1;
	state = PLAYING;
	// Nothing renders yet: the pass reaches the end of its range at once.
	current_position = reverse ? start_position : end_position;
	state = IDLE;
	completed.notify_all();
	return 0;
}

int PlaybackEngine::stop_playback(int)
{
	std::lock_guard<std::mutex> guard(lock);
	stop_locked();
	return 0;
}

void PlaybackEngine::stop_locked()
{
	if(state == IDLE) return;
	if(reverse)
		end_position = current_position;
	else
		start_position = current_position;
	state = IDLE;
	audio = nullptr;
	completed.notify_all();
}

long PlaybackEngine::get_position(int)
{
	std::lock_guard<std::mutex> guard(lock);
	return current_position;
}

// The flag is tested and changed in the same locked step as the pass it
// belongs to, so that of several threads restarting at once one restarts.
int PlaybackEngine::stop_reconfigure()
{
	std::lock_guard<std::mutex> guard(lock);
	reconfigure = state != IDLE;
	stop_locked();
	return 0;
}

int PlaybackEngine::start_reconfigure()
{
	std::lock_guard<std::mutex> guard(lock);
	if(!reconfigure) return 0;
	reconfigure = 0;
	arm_locked(follow_loop, infinite, use_buttons, audio);
	return start_locked();
}

int PlaybackEngine::wait_for_completion()
{
	std::unique_lock<std::mutex> guard(lock);
	completed.wait(guard, [this] { return state == IDLE; });
	return 0;
}
