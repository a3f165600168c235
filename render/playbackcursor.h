#ifndef OSTREL_PLAYBACKCURSOR_H
#define OSTREL_PLAYBACKCURSOR_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class MainWindow;
class PeakHistory;
class RenderEngine;

// Every 100 ms while a pass plays: moves the main window's playback cursor
// to the pass's clock and shows on the meters the peak history entry that
// has just been heard.  Owned by the playback engine, which stops it before
// the pass it watches goes.
class PlaybackCursor
{
public:
	explicit PlaybackCursor(MainWindow *mwindow);
	// Stops the thread.
	~PlaybackCursor();

	PlaybackCursor(const PlaybackCursor &) = delete;
	PlaybackCursor &operator=(const PlaybackCursor &) = delete;

	// Stores where the cursor starts.
	int arm_playback(long position, int view_follows, int reverse, int follow_loop);
	// Follows `pass` until stopped or until the pass has ended.  The pass
	// must outlive the thread: stop_playback joins it.
	int start_playback(RenderEngine *pass);
	int stop_playback();

	// The last position drawn.
	std::atomic<long> position{ 0 };
	// Meter updates made, and the pass offset of the entry shown last
	// (-1 for none), for watchers.
	std::atomic<long> meter_updates{ 0 };
	std::atomic<long> shown_offset{ -1 };
	int view_follows = 0;

	static constexpr int period_ms = 100;

private:
	void run();
	// Shows the latest entry heard by offset q; false when none is new.
	bool update_meters(long heard);

	MainWindow *mwindow;
	RenderEngine *pass = nullptr;
	std::shared_ptr<PeakHistory> peaks;
	int last_peak = 0;
	long last_offset = -1;
	std::thread thread;
	std::mutex lock;
	std::condition_variable wake;
	bool playing = false;
};

#endif
