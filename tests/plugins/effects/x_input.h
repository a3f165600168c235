#ifndef OSTREL_TEST_X_INPUT_H
#define OSTREL_TEST_X_INPUT_H

// Input as a user gives it, for the effects' windows under the test's X
// server.
#include <chrono>
#include <cstring>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None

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

// Waits for a mapped window of that title; 0 when it never came.
inline Window wait_for_window(Display *display, const char *title)
{
	Window window = 0;
	for(int i = 0; i < 500 && !(window = viewable_window(display, title)); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	// The window's loop may not be running yet when it is first mapped.
	if(window) std::this_thread::sleep_for(std::chrono::milliseconds(200));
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

inline void click(Display *display, Window window, int x, int y)
{
	int root_x = 0, root_y = 0;
	Window child;
	XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
						  &child);
	XTestFakeMotionEvent(display, -1, root_x, root_y, 0);
	XTestFakeButtonEvent(display, 1, True, 0);
	XTestFakeButtonEvent(display, 1, False, 0);
	XSync(display, False);
}

struct IgnoreXErrors
{
	XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
	~IgnoreXErrors() { XSetErrorHandler(previous); }
};

} // namespace x_input

#endif
