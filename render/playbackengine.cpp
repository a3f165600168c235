#include "render/playbackengine.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "devices/audiodevice.h"
#include "gui/mainwindowgui.h"
#include "render/patchbay.h"
#include "render/playbackcursor.h"
#include "render/renderengine.h"
#include "gxkit/errorbox.h"

#include <string>

#include <algorithm>
#include <cstdio>

PlaybackEngine::PlaybackEngine(MainWindow *mwindow) : Thread(1), mwindow(mwindow) {}

PlaybackEngine::~PlaybackEngine()
{
	{
		std::lock_guard<std::mutex> hold(notice_lock);
		notice_closing = true;
		if(notice_window) notice_window->set_done(0);
	}
	notice.join();
	stop(0);
	join();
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
	// A pass that has ended is being torn down: its devices are let go
	// before the new one takes them.  The transport no longer goes back to
	// idle for it: a new pass comes.
	if(state == PLAYING && (pass_over || (render_engine && render_engine->finished())))
	{
		reset_buttons = 0;
		completed.wait(guard, [this] { return state != PLAYING; });
	}
	if(state != IDLE) return 1;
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
	e.on_effect_failed = [this](const char *title) { effect_failed(title); };
	// The thread of the pass before has turned the state idle: it only lets
	// complete_lock go before it ends.
	if(thread_started) join();
	state = PLAYING;
	stopped = pass_over = false;
	complete_lock.acquire();
	// Before the pass's threads start: they keep time by it.
	e.timer = &timer;
	timer.update();
	const int failed = e.wait_for_startup() || e.start_video();
	// A pass that did not start is torn down by the engine's thread all
	// the same.
	if(failed) e.interrupt();
	loop_adjustment = 0;
	// The cursor moves the main window's cursor: there is none to move
	// without the window.
	if(!failed && mwindow && (mwindow->gui || cursor_without_window))
	{
		cursor = std::make_unique<PlaybackCursor>(mwindow);
		cursor->arm_playback(e.position(),
							 mwindow->preferences ? mwindow->preferences->view_follows_playback : 0,
							 reverse, follow_loop);
		cursor->start_playback(&e);
	}
	startup_lock.acquire();
	Thread::start();
	thread_started = true;
	wait_for_startup();
	return failed;
}

void PlaybackEngine::run()
{
	startup_lock.release();
	std::shared_ptr<RenderEngine> pass;
	{
		std::lock_guard<std::mutex> guard(lock);
		pass = render_engine;
	}
	pass->wait_for_completion();
	{
		std::lock_guard<std::mutex> guard(lock);
		pass_over = true;
	}
	if(before_teardown) before_teardown();
	// The cursor goes first, so that it draws nothing after the transport
	// shows idle and never reads what the pass frees.
	std::unique_ptr<PlaybackCursor> stopped_cursor;
	{
		std::lock_guard<std::mutex> guard(lock);
		stopped_cursor = std::move(cursor);
	}
	if(stopped_cursor) stopped_cursor->stop_playback();
	reset_transport();
	std::unique_ptr<AudioDevice> device;
	{
		// No stop is interrupting the pass any more, and none reaches it
		// from here on.
		std::lock_guard<std::mutex> interrupting(interrupt_lock);
		std::lock_guard<std::mutex> guard(lock);
		current_position = stopped ? stopped_at : pass->position();
		if(stopped)
		{
			if(reverse)
				end_position = current_position;
			else
				start_position = current_position;
		}
		render_engine.reset();
		device = std::move(own_audio);
		audio = nullptr;
	}
	// Every thread of the pass that wrote to the device has ended.
	if(device) device->close_all();
	pass.reset();
	device.reset();
	stopped_cursor.reset();
	{
		std::lock_guard<std::mutex> guard(lock);
		state = IDLE;
	}
	completed.notify_all();
	complete_lock.release();
}

void PlaybackEngine::reset_transport()
{
	if(!mwindow || !mwindow->gui) return;
	// The window's lock is waited for in turns: a stop or a restart that
	// holds it while it waits for this pass clears reset_buttons first.
	for(;;)
	{
		{
			std::lock_guard<std::mutex> guard(lock);
			if(!reset_buttons) return;
		}
		if(!mwindow->gui->timed_lock_window(50)) break;
	}
	int reset;
	{
		std::lock_guard<std::mutex> guard(lock);
		reset = reset_buttons;
	}
	if(reset) mwindow->reset_transport();
	mwindow->gui->unlock_window();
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

int PlaybackEngine::stop_playback(int reset_buttons) { return stop(reset_buttons); }

int PlaybackEngine::stop(int reset_buttons)
{
	std::shared_ptr<RenderEngine> pass;
	bool reset_here = false;
	{
		std::lock_guard<std::mutex> interrupting(interrupt_lock);
		{
			std::lock_guard<std::mutex> guard(lock);
			this->reset_buttons = reset_buttons;
			if(state == IDLE) return 0;
			reset_here = state == PLAYING && take_over_reset();
			if(state == ARMED)
			{
				if(reverse)
					end_position = current_position;
				else
					start_position = current_position;
				state = IDLE;
				audio = nullptr;
				completed.notify_all();
				return 0;
			}
			// Playing: the pass's clock is where it stands now, unless a stop
			// came first or the pass has ended.
			if(!stopped && render_engine)
			{
				RenderEngine &e = *render_engine;
				stopped_at =
					e.finished() || e.interrupted() ? e.position() : clock_position(e.played(0));
				stopped = true;
			}
			pass = render_engine;
		}
		// The devices of the pass are open until the engine's thread takes
		// interrupt_lock.  The engine's thread deletes the pass.
		if(pass) pass->interrupt();
		pass.reset();
	}
	complete_lock.acquire();
	complete_lock.release();
	if(reset_here) mwindow->reset_transport();
	return 0;
}

bool PlaybackEngine::take_over_reset()
{
	if(!reset_buttons || !mwindow || !mwindow->gui || !mwindow->gui->lock_held_here()) return false;
	reset_buttons = 0;
	return true;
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
	{
		std::lock_guard<std::mutex> guard(lock);
		if(reconfigure_state != IDLE) return 0;
		reconfigure_state = state.load();
		// A device of the engine's own goes with the pass; one given is kept.
		restart_audio = shared_audio ? audio : nullptr;
	}
	return stop(0);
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
	bool reset_here;
	{
		std::lock_guard<std::mutex> guard(lock);
		reset_here = state == PLAYING && take_over_reset();
	}
	complete_lock.acquire();
	complete_lock.release();
	if(reset_here) mwindow->reset_transport();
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
	// The engine's thread tears the pass down before it lets go.
	wait_for_completion();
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
