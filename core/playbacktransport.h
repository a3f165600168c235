#ifndef OSTREL_PLAYBACKTRANSPORT_H
#define OSTREL_PLAYBACKTRANSPORT_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class MainWindow;

// What the main window keeps for a pass that the transport started: the
// thread that looks every 100 ms for a pass that ended by itself (the
// engine's cursor thread moves the cursor meanwhile), alive while a pass
// plays with a main window.
class PlaybackTransport
{
public:
	explicit PlaybackTransport(MainWindow *mwindow);
	~PlaybackTransport();

	PlaybackTransport(const PlaybackTransport &) = delete;
	PlaybackTransport &operator=(const PlaybackTransport &) = delete;

	// The caller holds the main window's lock for start and for the
	// clearing half of stop; join_following waits without it.
	void start_following();
	void stop_following();
	void join_following();
	int is_following() const { return following.load(); }

	static constexpr int cursor_interval_ms = 100;
	// The arguments of the last arming, for the re-arming after a frame step.
	int arm_follow_loop = 0;
	int arm_pause_after_step = 0;
	int arm_infinite = 0;

private:
	void run();

	MainWindow *mwindow;
	std::thread thread;
	std::atomic<int> following{ 0 };
	std::mutex wait_lock;
	std::condition_variable wake;
};

#endif
