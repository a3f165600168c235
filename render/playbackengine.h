#ifndef OSTREL_PLAYBACKENGINE_H
#define OSTREL_PLAYBACKENGINE_H

#include "gxkit/jobthread.h"
#include "gxkit/thread.h"
#include "gxkit/timer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>

class AudioDevice;
class GX_Window;
class MainWindow;
class PlaybackCursor;
class PlaybackVideoOutput;
class RenderEngine;
class SysIo;

// The transport: one playback pass over a range of the project, rendered
// by a RenderEngine into the audio device and the video output.
//
// The engine's own thread (run) waits for each pass to end, by itself or
// stopped, and tears it down: it resets the transport buttons, stops the
// cursor, closes the device it opened once every thread of the pass has
// ended, and only then turns the state idle.  A stop interrupts the pass
// and waits for that thread, so a stop racing the pass's own end never
// ends it twice, and nothing arms anew before the devices are let go.  One
// lock guards the entry points (arm, start, stop, reconfigure) and the
// state; it is never held while a pass is waited for.
class PlaybackEngine : public Thread
{
public:
	enum
	{
		IDLE = 0,
		ARMED = 1,
		PLAYING = 2
	};

	explicit PlaybackEngine(MainWindow *mwindow);
	~PlaybackEngine() override;

	PlaybackEngine(const PlaybackEngine &) = delete;
	PlaybackEngine &operator=(const PlaybackEngine &) = delete;

	// The speed that asks for a single-frame step.
	static constexpr float frame_step_speed = 0.25f;

	int reset_parameters();
	// With the frame step speed the range becomes the one frame of current.
	int set_range(long start, long end, long current, int reverse, float speed);
	// shared: a device the caller owns (playing while recording), none from
	// the transport.
	int arm_playback(int follow_loop, int pause_after_step, int infinite, AudioDevice *shared);
	int start_playback();
	// Ends a running pass and waits for it; the reached position becomes the
	// range's start, or its end when reverse.
	int stop_playback(int value);
	// The playback clock in samples: where the pass began, moved by the
	// samples played at its speed in its direction; a pass that follows the
	// loop turns back by the loop's length each time it passes the loop
	// point ahead, counted in loop_adjustment.  no_video_clock 1 keeps time
	// by the timer rather than the frames shown when no audio device plays.
	long get_position(int no_video_clock = 0);
	// The clock of the running pass after `played` samples (at its speed).
	long clock_position(long played);
	// Around a change of the project: start_reconfigure saves the state in
	// reconfigure_state and stops a pass where its clock stands, keeping
	// that position as the range edge; stop_reconfigure arms and starts the
	// engine again from there when it was armed or playing.
	int start_reconfigure();
	int stop_reconfigure();
	// Takes and releases complete_lock: returns once the pass started last
	// has ended or been stopped.
	int wait_for_completion();
	// Takes and releases startup_lock: returns once the engine's thread runs.
	int wait_for_startup();
	// A frame step armed at the frame step speed: plays its one frame as a
	// pass, waits for it, then stands armed at the next frame (the one
	// before in reverse).  The caller must not hold the main window's lock,
	// which the pass's cursor takes.  1 when nothing was armed.
	int step_frame();
	// The one frame of a frame step from current, in samples.
	static void frame_step_range(long current, int reverse, long rate, double fps, long &start,
								 long &end);
	// The range of the step after the one that began at start.
	static void next_frame_step(long start, int reverse, long rate, double fps, long &new_start,
								long &new_end, long &new_current);
	// Where the pass shows its video; none plays audio only.
	void set_video_output(PlaybackVideoOutput *output);

	MainWindow *mwindow;
	std::atomic<int> state{ IDLE };
	long start_position = 0;
	long end_position = 0;
	long current_position = 0;
	int reverse = 0;
	float speed = 1;
	int follow_loop = 0;
	int infinite = 0;
	// Reset the transport buttons when the pass ends.
	int reset_buttons = 0;
	// After a single-frame step, show the transport as paused.
	int pause_after_step = 0;
	// The audio fragment of the preferences, samples read from the tracks
	// per input buffer and samples of one device buffer (computed by
	// start_playback).
	long playback_buffer = 0;
	long module_render_fragment = 0;
	long read_length = 0;
	long output_length = 0;
	// The audio device was given by the caller: it is never opened, closed
	// or deleted here.
	int shared_audio = 0;
	// Signals, each taken by one thread and released by another:
	// complete_lock is taken when a pass starts and released when it has
	// ended or been stopped; startup_lock is taken before the pass's
	// following threads start and released once they run.
	std::binary_semaphore complete_lock{ 1 };
	std::binary_semaphore startup_lock{ 1 };
	// Reset as a pass starts: the clock of a pass that plays to no audio
	// device (and of one with pictures when the frames are not asked).
	Timer timer;
	// Samples subtracted (forward) or added (reverse) by the loop wrap of
	// the clock so far; read and written under the lock.
	long loop_adjustment = 0;
	AudioDevice *audio = nullptr;
	// The system calls of the audio devices opened for the passes; null for
	// the running system's (a test stands a sound card in).
	SysIo *device_io = nullptr;
	PlaybackVideoOutput *video = nullptr;
	// The state saved by start_reconfigure, restored by stop_reconfigure.
	// Tested and set under the lock, with the state it goes with; atomic for
	// readers outside.
	std::atomic<int> reconfigure_state{ IDLE };
	// The pass of the last start, for readers that watch its threads.
	RenderEngine *current_pass();
	// The cursor thread of the running pass; none without a main window
	// unless cursor_without_window is set.
	PlaybackCursor *current_cursor();
	int cursor_without_window = 0;
	// Effects that stopped during a pass and were told of, for watchers.
	std::atomic<int> effect_failures{ 0 };

	// Called on the engine's thread once the threads of a pass have ended,
	// before anything of it is torn down: the pass, its cursor and the
	// meters still stand for a watcher to read.
	std::function<void()> before_teardown;

protected:
	// Waits for the pass to end and tears it down.
	void run() override;

private:
	int arm_locked(std::unique_lock<std::mutex> &guard, int follow_loop, int pause_after_step,
				   int infinite, AudioDevice *shared);
	int start_locked();
	// Arms the pass's audio and video sides with the lengths and the
	// switches of the preferences.
	void arm_renders(RenderEngine &engine);
	// The playback device of the preferences, opened for output at the
	// project's rate with room for output_length samples, positioned by
	// software when PLAYBACK_SOFTWARE_TIMER is on; null when it does not open.
	AudioDevice *open_audio();
	// Releases complete_lock once for the pass that took it.
	void release_completion();
	// Ends an armed engine, or interrupts the pass playing and waits until
	// the engine's thread has torn it down; the reached position becomes
	// the range's edge.
	int stop(int reset_buttons);
	// On the engine's thread: the main window's transport goes back to
	// idle, under the window's lock, unless a stop or restart no longer
	// asks it.
	void reset_transport();
	// With the lock held, for a caller about to wait for the pass: when it
	// holds the main window's lock, which the engine's thread would wait
	// for, it resets the transport itself after the wait.  True then.
	bool take_over_reset();

	// Tells the user once a pass that an effect program stopped, without
	// holding the pass up: the error box runs on a thread of its own.
	void effect_failed(const char *title);

	std::mutex lock;
	std::condition_variable completed;
	JobThread notice;
	// The error box while it is up, closed when the engine goes.
	std::mutex notice_lock;
	GX_Window *notice_window = nullptr;
	bool notice_closing = false;
	// Held by a stop over its interrupt of the pass, and by the engine's
	// thread before it lets the pass's devices go, so that no interrupt
	// reaches a device closed under it.
	std::mutex interrupt_lock;
	// The pass, shared with a stop that interrupts it outside the lock.
	std::shared_ptr<RenderEngine> render_engine;
	std::unique_ptr<PlaybackCursor> cursor;
	// The device opened for the running pass.
	std::unique_ptr<AudioDevice> own_audio;
	// A stop came for the running pass, at this clock position.
	bool stopped = false;
	long stopped_at = 0;
	// The pass's threads have all ended: the engine's thread tears it down.
	bool pass_over = false;
	// The engine's thread was started and not joined yet.
	bool thread_started = false;
	AudioDevice *restart_audio = nullptr;
};

#endif
