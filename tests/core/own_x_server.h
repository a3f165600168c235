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

namespace testing_support {

// Xvfb started with -displayfd, so that tests running at once never race
// for a display number; name is empty when it did not start.
class OwnXServer
{
public:
	OwnXServer()
	{
		int fds[2];
		if(pipe(fds)) return;
		pid = fork();
		if(pid == 0)
		{
			close(fds[0]);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2);
			std::string fd = std::to_string(fds[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
				   "-nolisten", "tcp", static_cast<char *>(nullptr));
			_exit(127);
		}
		close(fds[1]);
		std::string number;
		pollfd pfd = { fds[0], POLLIN, 0 };
		while(poll(&pfd, 1, 30000) > 0)
		{
			char c;
			if(read(fds[0], &c, 1) != 1 || c == '\n') break;
			number += c;
		}
		close(fds[0]);
		if(!number.empty()) name = ":" + number;
	}
	~OwnXServer()
	{
		if(pid > 0)
		{
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
	}
	pid_t pid = -1;
	std::string name;
};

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

inline bool wait_for(const std::function<bool()> &ready)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while(std::chrono::steady_clock::now() < deadline)
	{
		if(ready()) return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

inline bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

} // namespace testing_support

#endif
