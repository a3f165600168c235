#ifndef OSTREL_PROJECTLOCK_H
#define OSTREL_PROJECTLOCK_H

#include "core/mainwindow.h"
#include "core/undo.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gxkit/windowlock.h"
#include "render/playbackengine.h"

#include <functional>
#include <mutex>

// The main window's lock, when there is a main window, for the scope.
class MainWindowLock : public GX_WindowLock
{
public:
	explicit MainWindowLock(MainWindow *mwindow) : GX_WindowLock(mwindow->gui) {}
};

// For a change of the project from a dialog's or an effect's own thread:
// playback stopped first (waited for without the lock, which the playback
// cursor takes), then the main window locked until the end of the scope.
class ProjectLock
{
public:
	explicit ProjectLock(MainWindow *mwindow) : hold(stopped(mwindow)) {}

private:
	static GX_Window *stopped(MainWindow *mwindow)
	{
		if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
		return mwindow->gui;
	}
	GX_WindowLock hold;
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

// The window a dialog thread runs, published so that another thread (the
// program's end) can close it as Cancel.
class OpenDialog
{
public:
	// Published for the life of the object.
	class Shown
	{
	public:
		Shown(OpenDialog &dialog, GX_Window *window) : dialog(dialog) { dialog.set(window); }
		~Shown() { dialog.set(nullptr); }
		Shown(const Shown &) = delete;
		Shown &operator=(const Shown &) = delete;

	private:
		OpenDialog &dialog;
	};

	void end()
	{
		std::lock_guard<std::mutex> hold(lock);
		if(window) window->set_done(1);
	}

private:
	void set(GX_Window *shown)
	{
		std::lock_guard<std::mutex> hold(lock);
		window = shown;
	}
	std::mutex lock;
	GX_Window *window = nullptr;
};

// One undo step of the edits kind around the change, as the menus record
// theirs, then the Undo caption and a redraw; the caller holds a
// ProjectLock.  1 when the busy project refused the step.
inline int record_edit_step(MainWindow *mwindow, const char *description,
							const std::function<void()> &change)
{
	int result = 0;
	if(mwindow->undo)
		result = mwindow->undo->record(description, "EDITS", change);
	else
		change();
	if(mwindow->gui && mwindow->gui->mainmenu) mwindow->gui->mainmenu->update_undo_captions();
	mwindow->draw();
	return result;
}

#endif
