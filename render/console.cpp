/*
 * Owns the modules and the console window, and runs the window's event loop in its own thread.
 * Many calls pass straight on to the modules; those that place or scroll the strips need a window
 * and hold its lock. Track changes alter the modules and raise strips_changed for the window to
 * follow. start_reconfigure and stop_reconfigure bracket a change that a playback has to pick up.
 */
#include "render/console.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "render/consolewindow.h"
#include "render/modules.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"

Console::Console(MainWindow *mwindow) : Thread(1, 0), mwindow(mwindow)
{
	modules = new Modules(mwindow, this);
}

Console::~Console()
{
	// The loop has to end before the join, and the thread before the window it runs is deleted.
	if(gui) gui->set_done(0);
	join();
	// The strips and their dialogs go before the modules they show.
	delete gui;
	gui = nullptr;
	delete modules;
}

int Console::create_objects(int w, int h, int hide, int vertical)
{
	this->w = w;
	this->h = h;
	this->hide = hide;
	this->vertical = vertical;
	if(mwindow && mwindow->gui) create_window();
	return 0;
}

int Console::create_window()
{
	if(gui) return 0;
	// Each layout fixes one side.
	if(vertical)
		h = 440;
	else
		w = 590;
	auto *window = new ConsoleWindow(mwindow, this, w, h, hide);
	gui = window;
	window->create_objects();
	return 0;
}

int Console::update_defaults(Defaults *defaults)
{
	defaults->update("CONSOLEW", gui ? gui->get_w() : w);
	defaults->update("CONSOLEH", gui ? gui->get_h() : h);
	defaults->update("CONSOLEVERTICAL", vertical);
	return 0;
}

void Console::run()
{
	if(gui) gui->run_window();
}

int Console::delete_project()
{
	modules->delete_all();
	// Raised after the modules have changed, so that a window seeing the flag finds the new list.
	strips_changed = 1;
	return 0;
}

int Console::add_audio_track()
{
	modules->add_audio_track();
	strips_changed = 1;
	return 0;
}

int Console::add_video_track()
{
	modules->add_video_track();
	strips_changed = 1;
	return 0;
}

int Console::delete_track()
{
	modules->delete_track();
	strips_changed = 1;
	return 0;
}

int Console::change_channels(int old_channels, int channels)
{
	modules->change_channels(old_channels, channels);
	return 0;
}

int Console::redo_pixels()
{
	if(!gui) return 0;
	GX_WindowLock lock(gui, GX_WindowLock::UnlessHeld{});
	// This local hides the member of the same name: placing starts at 0 and not at the scroll
	// position.
	int pixel = 0;
	modules->redo_pixels(pixel);
	static_cast<ConsoleWindow *>(gui)->place_scroll();
	return 0;
}

int Console::flip_vertical()
{
	if(!gui) return 0;
	GX_WindowLock lock(gui, GX_WindowLock::UnlessHeld{});
	int pixel = 0;
	modules->flip_vertical(pixel, 0);
	return 0;
}

int Console::pixelmovement(int distance)
{
	if(!gui) return 0;
	GX_WindowLock lock(gui, GX_WindowLock::UnlessHeld{});
	pixel += distance;
	// Scrolling on by 20 moves the strips 20 back.
	modules->pixelmovement(-distance);
	return 0;
}

int Console::select_all_toggles(int on, int show, int mute)
{
	return modules->select_all_toggles(on, show, mute);
}

int Console::deselect_all_toggles(int on, int show, int mute)
{
	return modules->deselect_all_toggles(on, show, mute);
}

int Console::toggles_selected(int on, int show, int mute)
{
	return modules->toggles_selected(on, show, mute);
}

int Console::start_reconfigure(int unlock)
{
	if(!mwindow || !mwindow->is_playing) return 0;
	if(unlock && gui) gui->unlock_window();
	mwindow->start_reconfigure(0);
	return 0;
}

int Console::stop_reconfigure(int lock)
{
	if(!mwindow || !mwindow->is_playing)
	{
		// Without a playback start_reconfigure returned before giving up the lock, so it may still
		// be held here; it is taken only when it is not.
		if(lock && gui && !gui->lock_held_here()) gui->lock_window();
		return 0;
	}
	mwindow->stop_reconfigure(0);
	if(lock && gui && !gui->lock_held_here()) gui->lock_window();
	return 0;
}

int Console::change_format()
{
	modules->change_format();
	return 0;
}

void Console::show_meters()
{
	if(gui) static_cast<ConsoleWindow *>(gui)->show_meters();
}

void Console::reset_over()
{
	if(gui) static_cast<ConsoleWindow *>(gui)->reset_over();
}
