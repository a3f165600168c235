#include "render/playbackcursor.h"

#include "core/mainwindow.h"
#include "gui/levelwindow.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/playbackengine.h"
#include "render/renderengine.h"

#include <chrono>
#include <cmath>

PlaybackCursor::PlaybackCursor(MainWindow *mwindow) : mwindow(mwindow) {}

PlaybackCursor::~PlaybackCursor() { stop_playback(); }

int PlaybackCursor::arm_playback(long position, int view_follows, int, int)
{
	// Drawn by the thread's first turn: the caller may hold the window.
	this->position = position;
	this->view_follows = view_follows;
	return 0;
}

int PlaybackCursor::start_playback(RenderEngine *pass)
{
	stop_playback();
	this->pass = pass;
	peaks = pass ? pass->peak_history() : nullptr;
	last_peak = 0;
	last_offset = -1;
	shown_offset = -1;
	if(!pass) return 1;
	{
		std::lock_guard<std::mutex> hold(lock);
		playing = true;
	}
	thread = std::thread([this] { run(); });
	return 0;
}

int PlaybackCursor::stop_playback()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		playing = false;
	}
	wake.notify_all();
	if(thread.joinable()) thread.join();
	pass = nullptr;
	peaks.reset();
	return 0;
}

void PlaybackCursor::run()
{
	for(;;)
	{
		{
			std::unique_lock<std::mutex> hold(lock);
			wake.wait_for(hold, std::chrono::milliseconds(period_ms), [this] { return !playing; });
			if(!playing) break;
		}
		// Read before the position, so that the last turn draws the end.
		const bool ended = pass->finished();
		// The transport's clock, which the editing operations read too.
		const long p =
			pass->playback_engine ? pass->playback_engine->get_position(0) : pass->position();
		position = p;
		if(mwindow) mwindow->update_playback_cursor(p, view_follows);
		if(peaks)
			update_meters(static_cast<long>(std::floor(pass->speed * pass->absolute_position())));
		if(ended) break;
	}
}

bool PlaybackCursor::update_meters(long heard)
{
	PeakHistory &history = *peaks;
	const int total = history.total_peaks;
	// Forward over the entries heard since the last turn; at most two turns
	// of the ring, so that a history the render has lapped still ends.
	int entry = last_peak;
	for(int steps = 0; steps < 2 * total; steps++)
	{
		const long at = history.peak_samples[entry];
		if(at < 0 || at >= heard) break;
		entry = history.get_next_peak(entry);
	}
	// The entry found may lie beyond what was heard: the one before it shows.
	const long found = history.peak_samples[entry];
	if(found < 0 || found > heard) entry = entry > 0 ? entry - 1 : total - 1;
	const long offset = history.peak_samples[entry];
	if(offset < 0 || offset == last_offset) return false;
	if(mwindow)
	{
		if(mwindow->console && mwindow->console->modules)
			mwindow->console->modules->update_meters(entry, last_peak, total);
		if(mwindow->level_window) mwindow->level_window->update_meter(entry, last_peak, total);
	}
	last_peak = entry;
	last_offset = offset;
	// Counted before the offset shows, so that a watcher that sees the
	// offset sees the update counted too.
	meter_updates++;
	shown_offset = offset;
	return true;
}
