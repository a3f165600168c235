#include "core/playbacktransport.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "gui/buttonbar.h"
#include "gui/mainwindowgui.h"
#include "gui/statusbar.h"
#include "gxkit/windowlock.h"
#include "render/playbackengine.h"

#include <chrono>
#include <cstdio>

PlaybackTransport::PlaybackTransport(MainWindow *mwindow) : mwindow(mwindow) {}

PlaybackTransport::~PlaybackTransport()
{
	stop_following();
	join_following();
}

void PlaybackTransport::start_following()
{
	join_following();
	following = 1;
	thread = std::thread([this] { run(); });
}

void PlaybackTransport::stop_following()
{
	{
		std::lock_guard<std::mutex> hold(wait_lock);
		following = 0;
	}
	wake.notify_all();
}

void PlaybackTransport::join_following()
{
	if(thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void PlaybackTransport::run()
{
	PlaybackEngine *engine = mwindow->playback_engine;
	MainWindowGUI *gui = mwindow->gui;
	while(following)
	{
		{
			std::unique_lock<std::mutex> hold(wait_lock);
			wake.wait_for(hold, std::chrono::milliseconds(cursor_interval_ms),
						  [this] { return !following; });
		}
		if(!following) break;
		// While the pass plays, the engine's cursor thread moves the cursor.
		if(engine->state != PlaybackEngine::IDLE) continue;
		// A stop from elsewhere may still be ending its pass: its threads
		// let go of the device before it closes.
		if(engine->wait_for_ended_passes()) continue;
		// The pass ended by itself: the buttons go back to idle, unless a
		// stop got here first.
		GX_WindowLock hold(gui);
		if(following)
		{
			following = 0;
			// Nothing plays any more: labels go to the selection again.
			mwindow->is_playing = 0;
			mwindow->hide_playback_cursor(1);
			// The bar shows where the pass came to its end.
			if(gui->statusbar) gui->statusbar->update_playback(engine->get_position(0));
			if(gui->buttonbar) gui->buttonbar->reset_buttons();
		}
	}
}
