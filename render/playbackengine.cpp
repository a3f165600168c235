#include "render/playbackengine.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "devices/audiodevice.h"
#include "render/patchbay.h"
#include "render/playbackcursor.h"
#include "render/renderengine.h"
#include "gxkit/errorbox.h"

#include <string>

#include <algorithm>
#include <cstdio>

PlaybackEngine::PlaybackEngine(MainWindow *mwindow) : mwindow(mwindow) {}

PlaybackEngine::Retired::Retired() = default;

PlaybackEngine::Retired::Retired(Retired &&) = default;

PlaybackEngine::Retired &PlaybackEngine::Retired::operator=(Retired &&other)
{
	end();
	cursor = std::move(other.cursor);
	engine = std::move(other.engine);
	device = std::move(other.device);
	return *this;
}

PlaybackEngine::Retired::~Retired() { end(); }

void PlaybackEngine::Retired::end()
{
	if(cursor) cursor->stop_playback();
	cursor.reset();
	if(engine)
	{
		engine->interrupt();
		engine->join();
	}
	engine.reset();
	// Every thread of the pass that wrote to the device has ended.
	if(device) device->close_all();
	device.reset();
}

PlaybackEngine::~PlaybackEngine()
{
	{
		std::lock_guard<std::mutex> hold(notice_lock);
		notice_closing = true;
		if(notice_window) notice_window->set_done(0);
	}
	notice.join();
	stop_playback(0);
	Retired last;
	{
		std::unique_lock<std::mutex> guard(lock);
		completed.wait(guard, [this] { return ending == 0; });
		last = take_pass();
	}
	last.end();
}

PlaybackEngine::Retired PlaybackEngine::take_pass()
{
	Retired taken;
	taken.cursor = std::move(cursor);
	taken.engine = std::move(render_engine);
	taken.device = std::move(own_audio);
	return taken;
}

PlaybackCursor *PlaybackEngine::current_cursor()
{
	std::lock_guard<std::mutex> guard(lock);
	return cursor.get();
}

int PlaybackEngine::reset_parameters()
{
	std::lock_guard<std::mutex> guard(lock);
	start_position = end_position = current_position = 0;
	reverse = 0;
	speed = 1;
	follow_loop = infinite = pause_after_step = shared_audio = 0;
	audio = nullptr;
	return 0;
}

void PlaybackEngine::frame_step_range(long current, int reverse, long rate, double fps, long &start,
									  long &end)
{
	if(rate <= 0 || !(fps > 0))
	{
		start = end = current;
		return;
	}
	const long frame = (long)((double)(current + 1) / rate * fps);
	current = (long)((double)frame / fps * rate);
	if(reverse)
	{
		end = current;
		start = std::max(0L, (long)((double)(frame - 1) / fps * rate));
	}
	else
	{
		start = current;
		end = (long)((double)(frame + 1) / fps * rate);
	}
}

void PlaybackEngine::next_frame_step(long start, int reverse, long rate, double fps,
									 long &new_start, long &new_end, long &new_current)
{
	if(rate <= 0 || !(fps > 0))
	{
		new_start = new_end = new_current = start;
		return;
	}
	const double t = (double)(start + 1) / rate * fps;
	if(reverse)
	{
		new_start = std::max(0L, (long)((t - 1) * rate / fps));
		new_current = new_end = (long)(t / fps * rate);
	}
	else
	{
		new_start = new_current = (long)((t + 1) / fps * rate);
		new_end = (long)((t + 2) / fps * rate);
	}
}

int PlaybackEngine::set_range(long start, long end, long current, int reverse, float speed)
{
	if(speed == frame_step_speed && mwindow)
	{
		frame_step_range(current, reverse, mwindow->sample_rate, mwindow->frame_rate, start, end);
		current = reverse ? end : start;
	}
	std::lock_guard<std::mutex> guard(lock);
	start_position = start;
	end_position = end;
	current_position = current;
	this->reverse = reverse;
	this->speed = speed;
	return 0;
}

void PlaybackEngine::set_video_output(PlaybackVideoOutput *output)
{
	std::lock_guard<std::mutex> guard(lock);
	video = output;
}

RenderEngine *PlaybackEngine::current_pass()
{
	std::lock_guard<std::mutex> guard(lock);
	return render_engine.get();
}

int PlaybackEngine::arm_playback(int follow_loop, int pause_after_step, int infinite,
								 AudioDevice *shared)
{
	std::unique_lock<std::mutex> guard(lock);
	return arm_locked(guard, follow_loop, pause_after_step, infinite, shared);
}

int PlaybackEngine::arm_locked(std::unique_lock<std::mutex> &guard, int follow_loop,
							   int pause_after_step, int infinite, AudioDevice *shared)
{
	if(state != IDLE) return 1;
	// A pass that others are still ending holds the devices; wait for it
	// without holding the lock.
	completed.wait(guard, [this] { return ending == 0; });
	if(state != IDLE) return 1;
	// A pass that ended by itself is joined here: its threads are done.
	Retired old = take_pass();
	if(old.engine || old.cursor)
	{
		ending++;
		guard.unlock();
		old.end();
		guard.lock();
		ending--;
		completed.notify_all();
		if(state != IDLE) return 1;
	}
	this->follow_loop = follow_loop;
	this->infinite = infinite;
	this->pause_after_step = pause_after_step;
	audio = shared;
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
	// A render runs the console's effect slots: a pass of its own would
	// start and stop the same effects under it.
	if(mwindow && mwindow->busy)
	{
		printf("PlaybackEngine::start_playback: A render is running; playback waits for it.\n");
		state = IDLE;
		completed.notify_all();
		return 1;
	}
	const long start = reverse ? start_position : current_position;
	const long end = reverse ? current_position : end_position;
	// A frame step is a pass of one frame in its time, without sound; it
	// ends at its frame, whatever the loop.
	const bool step = speed == frame_step_speed;
	// Without audio to play a given device is dropped.
	const int audio_tracks =
		step || !mwindow || !mwindow->patches ? 0 : mwindow->patches->total_playable_atracks();
	if(!audio_tracks) audio = nullptr;
	shared_audio = audio != nullptr;
	reset_buttons = 1;
	Preferences *preferences = mwindow ? mwindow->preferences : nullptr;
	// The lengths: the tracks are read in whole fragments, at least the
	// read length; the device buffer holds a fragment at the slowest speed.
	playback_buffer = module_render_fragment =
		preferences ? std::max(64L, preferences->audio_module_fragment) : 4096;
	read_length = output_length = module_render_fragment;
	const float pass_speed = step ? 1.0f : speed;
	if(pass_speed != 1.0f)
		output_length = std::max(module_render_fragment,
								 static_cast<long>(module_render_fragment / pass_speed) + 16);
	while(preferences && read_length < preferences->playback_read_length)
		read_length += module_render_fragment;
	if(audio_tracks && !shared_audio) audio = open_audio();
	render_engine = std::make_shared<RenderEngine>(mwindow, audio, video, this);
	RenderEngine &e = *render_engine;
	e.arm_playback_common(std::min(start, end), std::max(start, end), reverse ? end : start,
						  reverse, pass_speed, step ? 0 : follow_loop, step ? 0 : infinite,
						  preferences ? preferences->playback_realtime : 0);
	arm_renders(e);
	loop_adjustment = 0;
	const long id = ++generation;
	e.on_end = [this, id] { pass_ended(id); };
	e.on_effect_failed = [this](const char *title) { effect_failed(title); };
	state = PLAYING;
	complete_lock.acquire();
	completion_taken = true;
	// Before the pass's threads start: they keep time by it.
	e.timer = &timer;
	timer.update();
	if(e.wait_for_startup() || e.start_video())
	{
		state = IDLE;
		take_pass().end();
		release_completion();
		completed.notify_all();
		return 1;
	}
	// The cursor moves the main window's cursor: there is none to move
	// without the window.
	startup_lock.acquire();
	if(mwindow && (mwindow->gui || cursor_without_window))
	{
		cursor = std::make_unique<PlaybackCursor>(mwindow);
		cursor->arm_playback(e.position(),
							 mwindow->preferences ? mwindow->preferences->view_follows_playback : 0,
							 reverse, follow_loop);
		cursor->start_playback(&e);
	}
	startup_lock.release();
	return 0;
}

AudioDevice *PlaybackEngine::open_audio()
{
	Preferences *preferences = mwindow->preferences;
	if(!preferences || !preferences->aconfig) return nullptr;
	auto opened = std::make_unique<AudioDevice>();
	if(device_io) opened->set_sysio(device_io);
	if(opened->open_output(preferences->aconfig, static_cast<int>(mwindow->sample_rate),
						   static_cast<int>(output_length)))
	{
		printf("PlaybackEngine::start_playback: The playback device did not open; playing "
			   "without sound.\n");
		return nullptr;
	}
	// The clock counts what was handed over when the driver's own count
	// cannot be trusted.
	if(preferences->playback_software_timer) opened->set_software_positioning(1);
	own_audio = std::move(opened);
	return own_audio.get();
}

void PlaybackEngine::release_completion()
{
	if(!completion_taken) return;
	completion_taken = false;
	complete_lock.release();
}

void PlaybackEngine::arm_renders(RenderEngine &e)
{
	e.arm_playback_audio(read_length, module_render_fragment, playback_buffer, output_length,
						 mwindow ? mwindow->output_channels : e.audio_channels);
	Preferences *preferences = mwindow ? mwindow->preferences : nullptr;
	if(!video || !mwindow) return;
	// A rate never measured starts as the project's.
	if(preferences && preferences->actual_frame_rate < 0)
		preferences->actual_frame_rate = mwindow->frame_rate;
	e.arm_playback_video(preferences ? preferences->video_every_frame : 0, 1, 1, mwindow->track_w,
						 mwindow->track_h, mwindow->output_w, mwindow->output_h);
}

void PlaybackEngine::effect_failed(const char *title)
{
	char text[1200];
	snprintf(text, sizeof(text), "The effect %s stopped; it passes its input through now.", title);
	effect_failures++;
	if(!mwindow || !mwindow->gui)
	{
		printf("PlaybackEngine::effect_failed: %s\n", text);
		return;
	}
	const std::string message = text;
	const std::string display = mwindow->display;
	notice.start([this, message, display] {
		ErrorBox box(display.c_str());
		box.create_objects(message.c_str());
		{
			std::lock_guard<std::mutex> hold(notice_lock);
			if(notice_closing) return;
			notice_window = &box;
		}
		box.run_window();
		std::lock_guard<std::mutex> hold(notice_lock);
		notice_window = nullptr;
	});
}

// Runs on the pass's audio thread; the pass is left in place, to be joined
// by whoever arms, stops or destroys next.
void PlaybackEngine::pass_ended(long id)
{
	std::lock_guard<std::mutex> guard(lock);
	if(id != generation || state != PLAYING) return;
	current_position = render_engine->position();
	state = IDLE;
	release_completion();
	completed.notify_all();
}

int PlaybackEngine::stop_playback(int reset_buttons)
{
	Retired stopped;
	{
		std::lock_guard<std::mutex> guard(lock);
		this->reset_buttons = reset_buttons;
		stopped = stop_locked();
	}
	end_pass(std::move(stopped));
	return 0;
}

PlaybackEngine::Retired PlaybackEngine::stop_locked()
{
	Retired stopped;
	if(state == IDLE)
	{
		// A pass that ended by itself lets go of its threads here.
		if(render_engine)
		{
			stopped = take_pass();
			ending++;
		}
		return stopped;
	}
	if(state == PLAYING && render_engine)
	{
		// The pass's clock is where it stands now; a natural end that comes
		// after this belongs to no pass any more.
		RenderEngine &e = *render_engine;
		current_position =
			e.finished() || e.interrupted() ? e.position() : clock_position(e.played(0));
		stopped = take_pass();
		generation++;
		ending++;
	}
	if(reverse)
		end_position = current_position;
	else
		start_position = current_position;
	state = IDLE;
	audio = nullptr;
	release_completion();
	completed.notify_all();
	return stopped;
}

int PlaybackEngine::wait_for_ended_passes()
{
	std::unique_lock<std::mutex> guard(lock);
	completed.wait(guard, [this] { return ending == 0; });
	return state != IDLE;
}

void PlaybackEngine::end_pass(Retired stopped)
{
	if(!stopped.engine && !stopped.cursor) return;
	stopped.end();
	std::lock_guard<std::mutex> guard(lock);
	ending--;
	completed.notify_all();
}

long PlaybackEngine::get_position(int no_video_clock)
{
	std::lock_guard<std::mutex> guard(lock);
	if(state != PLAYING || !render_engine) return current_position;
	// A pass that has ended or is ending stands where it stopped.
	RenderEngine &e = *render_engine;
	if(e.finished() || e.interrupted()) return e.position();
	return clock_position(e.played(no_video_clock));
}

long PlaybackEngine::clock_position(long played)
{
	RenderEngine &e = *render_engine;
	long loop_start = 0, loop_end = 0;
	const bool looping = e.loop_points(loop_start, loop_end);
	const long span = loop_end - loop_start;
	const long s = static_cast<long>(e.speed * played);
	if(!e.reverse)
	{
		long position = e.current_position + s - loop_adjustment;
		if(looping && span > 0 && position > loop_end)
		{
			const long turns = (position - loop_end + span - 1) / span;
			position -= turns * span;
			loop_adjustment += turns * span;
		}
		else if(!looping && !e.infinite)
			position = std::min(position, e.end_position);
		return position;
	}
	long position = e.current_position - s + loop_adjustment;
	if(looping && span > 0 && position < loop_start)
	{
		const long turns = (loop_start - position + span - 1) / span;
		position += turns * span;
		loop_adjustment += turns * span;
	}
	else if(!looping && !e.infinite)
		position = std::max(position, e.start_position);
	return position;
}

// A pass running around a change of the project stops where its clock
// stands, and starts again from there once the change is made.  The saved
// state is tested and changed in the same locked step as the pass it
// belongs to, so that of several threads restarting at once one restarts.
int PlaybackEngine::start_reconfigure()
{
	Retired stopped;
	{
		std::lock_guard<std::mutex> guard(lock);
		if(reconfigure_state != IDLE) return 0;
		reconfigure_state = state.load();
		// A device of the engine's own goes with the pass; one given is kept.
		restart_audio = shared_audio ? audio : nullptr;
		reset_buttons = 0;
		stopped = stop_locked();
	}
	end_pass(std::move(stopped));
	return 0;
}

int PlaybackEngine::stop_reconfigure()
{
	std::unique_lock<std::mutex> guard(lock);
	const int saved = reconfigure_state;
	if(saved == IDLE) return 0;
	reconfigure_state = IDLE;
	// The audio device of the stopped pass serves the restarted one.
	if(arm_locked(guard, follow_loop, pause_after_step, infinite, restart_audio)) return 1;
	// An armed engine starts too: the transport arms and starts at once,
	// and a change made between the two runs the pass it asked for.
	return start_locked();
}

int PlaybackEngine::wait_for_completion()
{
	complete_lock.acquire();
	complete_lock.release();
	return 0;
}

int PlaybackEngine::wait_for_startup()
{
	startup_lock.acquire();
	startup_lock.release();
	return 0;
}

int PlaybackEngine::step_frame()
{
	long step_start;
	int step_reverse;
	{
		std::lock_guard<std::mutex> guard(lock);
		if(state != ARMED || speed != frame_step_speed) return 1;
		step_start = start_position;
		step_reverse = reverse;
		if(start_locked()) return 1;
	}
	wait_for_completion();
	// The pass has ended by itself: let its threads go before the next one.
	stop_playback(0);
	long new_start = step_start, new_end = step_start, new_current = step_start;
	if(mwindow)
	{
		next_frame_step(step_start, step_reverse, mwindow->sample_rate, mwindow->frame_rate,
						new_start, new_end, new_current);
		// On the frame's own boundaries, as a step armed from there would be.
		frame_step_range(new_current, step_reverse, mwindow->sample_rate, mwindow->frame_rate,
						 new_start, new_end);
		new_current = step_reverse ? new_end : new_start;
	}
	std::unique_lock<std::mutex> guard(lock);
	start_position = new_start;
	end_position = new_end;
	current_position = new_current;
	reverse = step_reverse;
	speed = frame_step_speed;
	return arm_locked(guard, follow_loop, pause_after_step, infinite, nullptr);
}
