#ifndef TESTS_GXKIT_INPUT_WIN_INPUTUTIL_H
#define TESTS_GXKIT_INPUT_WIN_INPUTUTIL_H

// Synthesised input through XTest: it passes through the server like real
// input, so implicit grabs, focus and event times behave as in use.

#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "../win_testutil.h"

namespace wintest {

class Input
{
public:
	explicit Input(TestDisplay &test) : test(test), d(test.get()) {}

	// Screen position of a point of a window.
	void root_of(Window window, int x, int y, int &root_x, int &root_y)
	{
		Window child;
		XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
	}

	void move_to(Window window, int x, int y)
	{
		int rx, ry;
		root_of(window, x, y, rx, ry);
		XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
		XFlush(d);
	}

	void button(int number, bool down, unsigned long delay_ms = 0)
	{
		XTestFakeButtonEvent(d, number, down ? True : False, delay_ms);
		XFlush(d);
	}

	void click_at(Window window, int x, int y, int number = 1)
	{
		move_to(window, x, y);
		button(number, true);
		button(number, false);
	}

	void key(KeySym keysym, bool shift = false, bool ctrl = false)
	{
		KeyCode code = XKeysymToKeycode(d, keysym);
		KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
		KeyCode ctrl_code = XKeysymToKeycode(d, XK_Control_L);
		if(shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
		if(ctrl) XTestFakeKeyEvent(d, ctrl_code, True, CurrentTime);
		XTestFakeKeyEvent(d, code, True, CurrentTime);
		XTestFakeKeyEvent(d, code, False, CurrentTime);
		if(ctrl) XTestFakeKeyEvent(d, ctrl_code, False, CurrentTime);
		if(shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
		XFlush(d);
	}

	void type(const char *text)
	{
		for(const char *c = text; *c; c++)
		{
			KeySym keysym = static_cast<KeySym>(static_cast<unsigned char>(*c));
			if(*c == ' ') keysym = XK_space;
			if(*c == '\n') keysym = XK_Return;
			// Characters on the shifted level of their key need Shift.
			KeyCode code = XKeysymToKeycode(d, keysym);
			bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != keysym;
			if(shift && *c >= 'A' && *c <= 'Z') keysym = static_cast<KeySym>(*c - 'A' + 'a');
			key(keysym, shift);
		}
	}

	// Waits until the window's loop runs, then moves the window away from
	// the top-left corner, where the parallel tests' windows appear, and
	// raises it.  True when the loop answered.
	bool place(Window window)
	{
		if(!test.ping(window)) return false;
		XMoveWindow(d, window, 700, 450);
		XRaiseWindow(d, window);
		XSync(d, False);
		return test.ping(window);
	}

	// Gives the window the keyboard focus (it must be mapped: ping first).
	void focus(Window window)
	{
		XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
		XFlush(d);
	}

	TestDisplay &test;
	Display *d;
};

} // namespace wintest

#endif
