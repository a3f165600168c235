#ifndef GXKIT_WINDOWTHREAD_H
#define GXKIT_WINDOWTHREAD_H

#include <atomic>

#include "gxkit/thread.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"

// A top-level window that a GX_WindowThread owns.  It starts hidden unless
// the flag says visible, and the window manager's close hides it (clearing
// the flag) instead of ending its loop.
class GX_ThreadWindow : public GX_Window
{
public:
	GX_ThreadWindow(std::atomic<int> &visible, const char *display, const char *title, int w, int h)
		: GX_Window(display, 0xafafaf, title, w, h, 10, 10, 0, !visible.load()), visible(visible)
	{
	}

	// Runs in the loop, which holds the window lock: the flag and the
	// window change together.
	int close_event() override
	{
		visible = 0;
		hide_window();
		return 1;
	}

private:
	std::atomic<int> &visible;
};

// A joinable thread whose run() is the event loop of one GX_ThreadWindow.
// The derived class makes `gui` (or leaves it null where there is no
// display: the thread then ends at once).  `visible` is what the rc file
// keeps; it changes under the window lock together with the window, so
// any thread may read it at any time.
//
// The most derived class's destructor calls end_window(): the thread calls
// run() through the object, so it has to be joined before the object's
// type starts to unwind.  The base destructor calls it again as a last
// resort; by then it has nothing left to do.
template <class GUI>
class GX_WindowThread : public Thread
{
public:
	explicit GX_WindowThread(int visible) : Thread(1, 0), visible(visible) {}
	~GX_WindowThread() override { end_window(); }

	// Ends the window's event loop, joins the thread and deletes the window.
	void end_window()
	{
		if(gui) gui->set_done(0);
		join();
		delete gui;
		gui = nullptr;
	}

	// Without a window only the flag changes.
	int show_window() { return set_visible(1); }
	int hide_window() { return set_visible(0); }

	std::atomic<int> visible;
	GUI *gui = nullptr;

protected:
	void run() override
	{
		if(gui) gui->run_window();
	}

private:
	int set_visible(int value)
	{
		if(!gui)
		{
			visible = value;
			return 0;
		}
		GX_WindowLock hold(gui);
		visible = value;
		if(value)
			gui->show_window();
		else
			gui->hide_window();
		return 0;
	}
};

#endif
