// The progress box on an X server of the test's own: the job's updates move
// the bar until the user cancels, by the button, Escape or the window
// manager's close, and a box without Cancel cannot be stopped.
#include <gtest/gtest.h>

#include "gxkit/progressbox.h"
#include "gxkit/progressbar.h"
#include "gxkit/title.h"
#include "gxkit/window.h"
#include "own_x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include "wait_until.h"

using testing_support::OwnXServer;

namespace {

using testing_support::wait_until;

// IsViewable asks for more than a mapped window: its ancestors must be mapped too, so the server
// is really showing it.
bool viewable(Display *x, Window w)
{
	XWindowAttributes a;
	return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
}

// Returns once the window's loop has handled every event sent before.
void ping(Display *x, Window w)
{
	// One counter serves all windows and calls, so an answer left on the window by an earlier ping
	// can't be taken for this one.
	static long serial = 0;
	const long sent = ++serial;
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = w;
	event.xclient.message_type = XInternAtom(x, "GX_PING", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = sent;
	XSendEvent(x, w, False, NoEventMask, &event);
	XFlush(x);
	const Atom pong = XInternAtom(x, "GX_PONG", False);
	// The answer comes back as a property on the window, which is polled until it holds the number
	// just sent.
	wait_until([&] {
		Atom type;
		int format;
		unsigned long count, left;
		unsigned char *data = nullptr;
		// Numbers sent start at 1, so -1 can't match and the poll goes on while there is no
		// answer.
		long value = -1;
		if(XGetWindowProperty(x, w, pong, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
							  &data) == Success &&
		   data)
		{
			// A missing property also returns Success, with a count of 0, so the count decides.
			// Xlib hands over format 32 items as longs, whatever their size on the wire.
			if(count == 1) value = *reinterpret_cast<long *>(data);
			XFree(data);
		}
		return value == sent;
	});
}

enum class Gesture
{
	escape,
	button,
	close
};

// Expects a window that is already viewable, since XSetInputFocus fails with BadMatch on one that
// is not.
void act(Display *x, Window w, Gesture gesture)
{
	switch(gesture)
	{
		case Gesture::escape:
		{
			XRaiseWindow(x, w);
			// A faked key carries no target window: the server gives it to whichever window has
			// the focus, so the focus must be set first.
			XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
			const KeyCode code = XKeysymToKeycode(x, XK_Escape);
			XTestFakeKeyEvent(x, code, True, CurrentTime);
			XTestFakeKeyEvent(x, code, False, CurrentTime);
			break;
		}
		case Gesture::button:
		{
			int root_x = 0, root_y = 0;
			Window child;
			// Faked pointer motion takes root coordinates, so the window's origin is translated
			// first. Adding (140, 90) then lands 10 pixels right of and below the button's corner.
			XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &root_x, &root_y, &child);
			// Inside the Cancel button at (130, 80).
			XTestFakeMotionEvent(x, 0, root_x + 140, root_y + 90, CurrentTime);
			XTestFakeButtonEvent(x, 1, True, CurrentTime);
			XTestFakeButtonEvent(x, 1, False, CurrentTime);
			break;
		}
		case Gesture::close:
		{
			// This is the message a window manager sends. The server does not close anything for
			// it, so the result depends on the box's own handling.
			XEvent event = {};
			event.xclient.type = ClientMessage;
			event.xclient.window = w;
			event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
			event.xclient.format = 32;
			event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
			XSendEvent(x, w, False, NoEventMask, &event);
			break;
		}
	}
	// Xlib buffers requests, and the caller may next wait on the box without using this
	// connection, so they are pushed out here.
	XFlush(x);
}

TEST(ProgressBox, CancelStopsTheBarAndTheJob)
{
	struct Case
	{
		const char *what;
		int allow_cancel;
		Gesture gesture;
	} cases[] = {
		{ "Cancel button", 1, Gesture::button },
		{ "Escape", 1, Gesture::escape },
		{ "window manager's close", 1, Gesture::close },
		{ "Escape without Cancel", 0, Gesture::escape },
		{ "close without Cancel", 0, Gesture::close },
	};
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	gx_init_threads();
	gx_enable_test_hook(1);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		ProgressBox box(server.name.c_str(), "Copying things", 100, c.allow_cancel);
		ASSERT_EQ(box.start(), 0);
		const Window w = box.pwindow->get_x_window();
		ASSERT_TRUE(wait_until([&] { return viewable(x, w); }));
		ping(x, w);
		EXPECT_EQ(box.update(40), 0);
		EXPECT_EQ(box.pwindow->bar->get_position(), 40);
		box.update_title("Second stage");
		// The new length leaves the position alone: the bar stands at 40 of 200 when the gesture
		// comes.
		box.update_length(200);
		EXPECT_STREQ(box.pwindow->title->get_text(), "Second stage");
		EXPECT_EQ(box.pwindow->bar->get_length(), 200);

		act(x, w, c.gesture);
		if(c.allow_cancel)
		{
			EXPECT_TRUE(wait_until([&] { return box.cancelled() == 1; }));
			// The window goes at once, before the job has noticed.
			EXPECT_TRUE(wait_until([&] { return !viewable(x, w); }));
		}
		else
		{
			// Without this round trip the two checks below could pass merely because the gesture
			// had not been handled yet.
			ping(x, w);
			EXPECT_EQ(box.cancelled(), 0);
			EXPECT_TRUE(viewable(x, w));
		}
		// The update returns 1 once cancelled and 0 otherwise, which equals allow_cancel in each
		// case. A cancelled box also refuses the new position, so the bar stays at 40.
		EXPECT_EQ(box.update(70), c.allow_cancel);
		EXPECT_EQ(box.pwindow->bar->get_position(), c.allow_cancel ? 40 : 70);
		EXPECT_EQ(box.stop_progress(), 0);
		// The answer outlives the stop, so a job can still ask afterwards whether it was
		// cancelled.
		EXPECT_EQ(box.cancelled(), c.allow_cancel);
	}
	XCloseDisplay(x);
}

// A job that ends at once stops a box whose window has not shown yet.
TEST(ProgressBox, StoppingRightAfterTheStartEnds)
{
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	gx_init_threads();
	// How far the window has got when the stop arrives varies with scheduling, so several rounds
	// are tried.
	for(int i = 0; i < 5; i++)
	{
		ProgressBox box(server.name.c_str(), "Quick", 1, 1);
		box.start();
		EXPECT_EQ(box.stop_progress(), 0);
		// Ending by the job itself does not count as a cancel.
		EXPECT_EQ(box.cancelled(), 0);
	}
}

} // namespace
