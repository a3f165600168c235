#ifndef OSTREL_PLAYBACKENGINE_H
#define OSTREL_PLAYBACKENGINE_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class AudioDevice;
class MainWindow;
class PlaybackCursor;
class PlaybackVideoOutput;
class RenderEngine;

// The transport: one playback pass over a range of the project, rendered
// by a RenderEngine into the audio device and the video output.
//
// One lock guards the entry points (arm, start, stop, reconfigure); it is
// never held while a pass is waited for.  A pass being ended is taken out
// under the lock by the one caller that ends it, so a stop racing the
// pass's own end, or two stops, cannot end it twice, and arming waits for
// an ended pass to let go of its devices before a new one takes them.
class PlaybackEngine
{
public:
	enum { IDLE = 0, ARMED = 1, PLAYING = 2 };

	explicit PlaybackEngine(MainWindow *mwindow);
	~PlaybackEngine();

	PlaybackEngine(const PlaybackEngine &) = delete;
	PlaybackEngine &operator=(const PlaybackEngine &) = delete;

	int reset_parameters();
	int set_range(long start, long end, long current, int reverse, float speed);
	int arm_playback(int follow_loop, int infinite, int use_buttons, AudioDevice *audio);
	int start_playback();
	// Ends a running pass and waits for it; the reached position becomes the
	// range's start, or its end when reverse.
	int stop_playback(int value);
	// The playback clock in samples.
	long get_position(int sync_time = 1);
	int stop_reconfigure();
	int start_reconfigure();
	int wait_for_completion();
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
	int use_buttons = 0;
	AudioDevice *audio = nullptr;
	PlaybackVideoOutput *video = nullptr;
	// A pass stopped for a reconfiguration restarts with start_reconfigure.
	// Tested and set under the lock, with the state it goes with; atomic for
	// readers outside.
	std::atomic<int> reconfigure{ 0 };
	// The pass of the last start, for readers that watch its threads.
	RenderEngine *current_pass();
	// The cursor thread of the running pass; none without a main window
	// unless cursor_without_window is set.
	PlaybackCursor *current_cursor();
	int cursor_without_window = 0;

private:
	// A pass taken out of the engine with the cursor that watched it: the
	// cursor stops before the pass goes, so that it never reads what the
	// pass frees.
	struct Retired
	{
		std::unique_ptr<PlaybackCursor> cursor;
		std::unique_ptr<RenderEngine> pass;
		Retired();
		Retired(Retired &&);
		Retired &operator=(Retired &&);
		~Retired();
		void end();
	};

	int arm_locked(std::unique_lock<std::mutex> &guard, int follow_loop, int infinite,
				   int use_buttons, AudioDevice *audio);
	int start_locked();
	// Takes the pass out and moves the range edge; the caller ends the
	// returned pass after unlocking.
	Retired stop_locked();
	Retired take_pass();
	void end_pass(Retired retired);
	void pass_ended(long generation);

	std::mutex lock;
	std::condition_variable completed;
	std::unique_ptr<RenderEngine> pass;
	std::unique_ptr<PlaybackCursor> cursor;
	long generation = 0;
	// Passes taken out and not yet ended.
	int ending = 0;
	AudioDevice *restart_audio = nullptr;
};

#endif
