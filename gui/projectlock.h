#ifndef OSTREL_PROJECTLOCK_H
#define OSTREL_PROJECTLOCK_H

#include "core/mainwindow.h"
#include "gui/mainwindowgui.h"
#include "render/playbackengine.h"

// For a change of the project from a dialog's or an effect's own thread:
// playback stopped first (waited for without the lock, which the playback
// cursor takes), then the main window locked until the end of the scope.
class ProjectLock
{
public:
	explicit ProjectLock(MainWindow *mwindow) : gui(mwindow->gui)
	{
		if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
		if(gui) gui->lock_window();
	}
	~ProjectLock()
	{
		if(gui) gui->unlock_window();
	}
	ProjectLock(const ProjectLock &) = delete;
	ProjectLock &operator=(const ProjectLock &) = delete;

private:
	GX_Window *gui;
};

// Raised while a render or an effect reads the project from its thread.
class BusyHold
{
public:
	explicit BusyHold(MainWindow *mwindow) : mwindow(mwindow) { mwindow->busy++; }
	~BusyHold() { mwindow->busy--; }
	BusyHold(const BusyHold &) = delete;
	BusyHold &operator=(const BusyHold &) = delete;

private:
	MainWindow *mwindow;
};

#endif
