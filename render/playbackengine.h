#ifndef OSTREL_PLAYBACKENGINE_H
#define OSTREL_PLAYBACKENGINE_H

#include <atomic>
#include <condition_variable>
#include <mutex>

class AudioDevice;
class MainWindow;

// The transport: one playback pass over a range of the project.  The render
// engine and the devices attach here; until they do, a started pass reaches
// the end of its range at once.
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

	MainWindow *mwindow;
	int state = IDLE;
	long start_position = 0;
	long end_position = 0;
	long current_position = 0;
	int reverse = 0;
	float speed = 1;
	int follow_loop = 0;
	int infinite = 0;
	int use_buttons = 0;
	AudioDevice *audio = nullptr;
	// A pass stopped for a reconfiguration restarts with start_reconfigure.
	// Tested and set under the lock, with the state it goes with; atomic for
	// readers outside.
	std::atomic<int> reconfigure{ 0 };

private:
	int arm_locked(int follow_loop, int infinite, int use_buttons, AudioDevice *audio);
	int start_locked();
	void stop_locked();

	std::mutex lock;
	std::condition_variable completed;
};

#endif
