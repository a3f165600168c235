#ifndef GXKIT_WINDOWLOCK_H
#define GXKIT_WINDOWLOCK_H

#include "gxkit/window.h"

// The editor's lock order.  A thread that holds several of these locks took
// them in this order, and never takes a lock listed above one it holds:
//   1. the main window's lock (MainWindowLock; ProjectLock stops playback
//      first, holding nothing, then takes it);
//   2. the console window's lock (a console handler that needs the main
//      window gives its own lock back, takes the main window's, then its own
//      again);
//   3. any other window's lock: the level, video, record and monitor
//      windows, dialogs, effect windows, progress boxes;
//   4. the project's own locks: the index builder's interrupt lock, the
//      labels' and the assets' locks, a File's read and write locks;
//   5. the playback engine's and the render passes' locks (the engine's
//      state, the passes' change and rebuild locks, the audio slot ring);
//   6. the devices' locks (the sound and video devices' and their drivers');
//   7. leaf locks that guard the fields of one object, held for a few
//      statements while nothing else is taken.
// A thread never waits for another thread (a join, a stop of playback, a
// build's end) while it holds a window's lock that the other may need: it
// gives the lock back first, or waits with timed_lock_window.
//
// A window's lock held for the scope: taken at construction, given back at
// the end.  A null window takes nothing, so code that runs with and without
// its window (a script, a test without X) needs no second path.
class GX_WindowLock
{
public:
	explicit GX_WindowLock(GX_Window *window) : window(window)
	{
		if(window) window->lock_window();
	}
	// For code reached both from the window's own handlers and from other
	// threads: takes nothing when the caller holds the lock already.
	struct UnlessHeld
	{};
	GX_WindowLock(GX_Window *window, UnlessHeld)
		: window(window && !window->lock_held_here() ? window : nullptr)
	{
		if(this->window) this->window->lock_window();
	}
	~GX_WindowLock()
	{
		if(window) window->unlock_window();
	}
	GX_WindowLock(const GX_WindowLock &) = delete;
	GX_WindowLock &operator=(const GX_WindowLock &) = delete;

private:
	GX_Window *window;
};

#endif
