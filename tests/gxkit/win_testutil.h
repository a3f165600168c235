#ifndef TESTS_GXKIT_WIN_TESTUTIL_H
#define TESTS_GXKIT_WIN_TESTUTIL_H

// Helpers for the toolkit's window tests: a connection of the test's own to
// the X server, the ping/pong synchronisation of the test hook, pixel reads
// and the window manager's close message.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "gxkit/window.h"
#include "wait_until.h"

namespace wintest {

inline long now_ms()
{
	using namespace std::chrono;
	return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class TestDisplay
{
public:
	TestDisplay()
	{
		gx_init_threads();
		gx_enable_test_hook(1);
		// A server that resets after its last client left refuses
		// connections for a moment.
		testing_support::wait_until([this] { return (display = XOpenDisplay(nullptr)) != nullptr; },
									std::chrono::milliseconds(2000));
	}
	~TestDisplay()
	{
		if(display) XCloseDisplay(display);
	}
	TestDisplay(const TestDisplay &) = delete;
	TestDisplay &operator=(const TestDisplay &) = delete;

	Display *get() const { return display; }

	// Sends GX_PING n and waits (at most 5 s) until the window's loop has
	// answered it, which it does after every earlier event.
	bool ping(Window window)
	{
		long n = ++serial;
		Atom ping_atom = XInternAtom(display, "GX_PING", False);
		Atom pong_atom = XInternAtom(display, "GX_PONG", False);
		XSelectInput(display, window, PropertyChangeMask);
		XEvent event = {};
		event.xclient.type = ClientMessage;
		event.xclient.window = window;
		event.xclient.message_type = ping_atom;
		event.xclient.format = 32;
		event.xclient.data.l[0] = n;
		XSendEvent(display, window, False, 0, &event);
		XFlush(display);
		return wait_property(window, pong_atom, n, 5000);
	}

	// Waits for the property to hold value; false after timeout_ms.
	bool wait_property(Window window, Atom property, long value, long timeout_ms)
	{
		long deadline = now_ms() + timeout_ms;
		while(true)
		{
			while(XPending(display))
			{
				XEvent event;
				XNextEvent(display, &event);
				if(event.type == PropertyNotify && event.xproperty.atom == property &&
				   event.xproperty.window == window)
				{
					long got = read_cardinal(window, property);
					if(got == value) return true;
					seen_values.push_back(got);
				}
			}
			long left = deadline - now_ms();
			if(left <= 0) return false;
			pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
			poll(&fd, 1, static_cast<int>(left));
		}
	}

	long read_cardinal(Window window, Atom property)
	{
		Atom type;
		int format;
		unsigned long items, after;
		unsigned char *data = nullptr;
		long value = -1;
		if(XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
							  &items, &after, &data) == Success &&
		   data && items == 1)
			value = *reinterpret_cast<long *>(data);
		if(data) XFree(data);
		return value;
	}

	void send_close(Window window)
	{
		XEvent event = {};
		event.xclient.type = ClientMessage;
		event.xclient.window = window;
		event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] =
			static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
		event.xclient.data.l[1] = CurrentTime;
		XSendEvent(display, window, False, 0, &event);
		XFlush(display);
	}

	// 0xRRGGBB of one pixel of a window or pixmap (24-bit TrueColor).
	int pixel(Drawable drawable, int x, int y)
	{
		XImage *image = XGetImage(display, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
		if(!image) return -1;
		int value = static_cast<int>(XGetPixel(image, 0, 0) & 0xFFFFFF);
		XDestroyImage(image);
		return value;
	}

	// Every pixel of a region, row by row.
	std::vector<unsigned long> pixels(Drawable drawable, int x, int y, int w, int h)
	{
		std::vector<unsigned long> out;
		XImage *image = XGetImage(display, drawable, x, y, w, h, AllPlanes, ZPixmap);
		if(!image) return out;
		for(int j = 0; j < h; j++)
			for(int i = 0; i < w; i++) out.push_back(XGetPixel(image, i, j) & 0xFFFFFF);
		XDestroyImage(image);
		return out;
	}

	std::vector<long> seen_values;

private:
	Display *display = nullptr;
	long serial = 0;
};

// Runs a window's event loop in a thread of its own.
class LoopThread
{
public:
	explicit LoopThread(GX_Window *window) : window(window)
	{
		thread = std::thread([this] { result = this->window->run_window(); });
	}
	~LoopThread() { stop(0); }

	// Ends the loop with value (unless it ended already) and waits for it.
	int stop(int value)
	{
		if(thread.joinable())
		{
			window->set_done(value);
			thread.join();
		}
		return result;
	}
	// Waits for the loop to end by itself.
	int join()
	{
		if(thread.joinable()) thread.join();
		return result;
	}

	GX_Window *window;
	std::thread thread;
	int result = -1;
};

// Runs f under the window's lock.
template <class F>
auto locked(GX_Window *window, F f)
{
	window->lock_window();
	struct Unlock
	{
		GX_Window *window;
		~Unlock() { window->unlock_window(); }
	} unlock{ window };
	return f();
}

} // namespace wintest

#endif
