#ifndef GXKIT_WINDOWLOCK_H
#define GXKIT_WINDOWLOCK_H

#include "gxkit/window.h"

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
