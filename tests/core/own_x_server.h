// An X server of the test's own and the helpers that look at its windows,
// for the tests that drive the editor with XTest.
#ifndef OSTREL_TESTS_OWN_X_SERVER_H
#define OSTREL_TESTS_OWN_X_SERVER_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../support/own_x_server.h"
#include "wait_until.h"

namespace testing_support {

inline int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

inline Window find_named(Display *x, Window parent, const char *title)
{
	Window root, up, *children = nullptr;
	unsigned int count = 0;
	Window found = 0;
	if(XQueryTree(x, parent, &root, &up, &children, &count))
		for(unsigned int i = 0; i < count && !found; i++)
		{
			char *name = nullptr;
			if(XFetchName(x, children[i], &name) && name && std::string(name) == title)
				found = children[i];
			if(name) XFree(name);
		}
	if(children) XFree(children);
	return found;
}

// The child of the main window at that place and size, or 0.
inline Window find_child(Display *x, Window parent, int cx, int cy, int cw, int ch)
{
	Window root, up, *children = nullptr;
	unsigned int count = 0;
	Window found = 0;
	if(XQueryTree(x, parent, &root, &up, &children, &count))
		for(unsigned int i = 0; i < count && !found; i++)
		{
			XWindowAttributes a;
			if(XGetWindowAttributes(x, children[i], &a) && a.x == cx && a.y == cy &&
			   a.width == cw && a.height == ch)
				found = children[i];
		}
	if(children) XFree(children);
	return found;
}

inline unsigned long pixel_at(Display *x, Window w, int px, int py)
{
	XImage *image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
	if(!image) return 0;
	unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
	XDestroyImage(image);
	return value;
}

inline bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

} // namespace testing_support

#endif
