#ifndef OSTREL_TESTS_SUPPORT_X_INPUT_H
#define OSTREL_TESTS_SUPPORT_X_INPUT_H

// Input as a user gives it, synthesised with XTest, for the windows that the
// plug-in programs and the toolkit show under the test's X server: windows
// found by title, clicks, keys and the window manager's close.
#include <cstring>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None

#include "wait_until.h"

namespace x_input {

// The mapped top-level window of that title; 0 when there is none.
inline Window viewable_window(Display *display, const char *title)
{
	Window root, parent, *children = nullptr, found = 0;
	unsigned int count = 0;
	if(!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
		return 0;
	for(unsigned int i = 0; i < count && !found; i++)
	{
		char *name = nullptr;
		XWindowAttributes attributes;
		if(XFetchName(display, children[i], &name) && name)
		{
			if(!strcmp(name, title) && XGetWindowAttributes(display, children[i], &attributes) &&
			   attributes.map_state == IsViewable)
				found = children[i];
			XFree(name);
		}
	}
	if(children) XFree(children);
	return found;
}

inline Window viewable_window(Display *display, const std::string &title)
{
	return viewable_window(display, title.c_str());
}

// Waits for a mapped window of that title; 0 when it never came.  Input
// sent before its loop runs waits in its connection: the window selected
// it when it was made.
inline Window wait_for_window(Display *display, const char *title)
{
	Window window = 0;
	testing_support::wait_until([&] { return (window = viewable_window(display, title)) != 0; });
	return window;
}

// Raises the window and gives it the keyboard.
inline void focus(Display *display, Window window)
{
	XRaiseWindow(display, window);
	XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
	XSync(display, False);
}

inline void key(Display *display, KeySym keysym, bool control = false)
{
	KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
	KeyCode code = XKeysymToKeycode(display, keysym);
	if(control) XTestFakeKeyEvent(display, ctrl, True, 0);
	XTestFakeKeyEvent(display, code, True, 0);
	XTestFakeKeyEvent(display, code, False, 0);
	if(control) XTestFakeKeyEvent(display, ctrl, False, 0);
	XSync(display, False);
}

// Digits, '.' and '-'.
inline void type(Display *display, const char *text)
{
	for(const char *c = text; *c; c++)
		key(display, *c == '.' ? XK_period : *c == '-' ? XK_minus : (KeySym)(unsigned char)*c);
}

// A click of the first button at (x, y) of the window, raised first so that
// no other test's window lies over it.
inline void click(Display *display, Window window, int x, int y)
{
	XRaiseWindow(display, window);
	XSync(display, False);
	int root_x = 0, root_y = 0;
	Window child;
	XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
						  &child);
	XTestFakeMotionEvent(display, -1, root_x, root_y, 0);
	XTestFakeButtonEvent(display, 1, True, 0);
	XTestFakeButtonEvent(display, 1, False, 0);
	XSync(display, False);
}

// The window manager's close of a window.
inline void close_window(Display *display, Window window)
{
	XEvent event{};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
	XSendEvent(display, window, False, NoEventMask, &event);
	XFlush(display);
}

// Other tests' windows may vanish while the root's children are walked:
// their BadWindow errors are ignored instead of ending the program.
struct IgnoreXErrors
{
	XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
	~IgnoreXErrors() { XSetErrorHandler(previous); }
};

} // namespace x_input

#endif
