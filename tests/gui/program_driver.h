// Drives the real `ostrel` on an X server of the test's own: starts it with
// the test hook, finds its windows by title, clicks and types with XTest
// and asks a window for its widget tree.
#ifndef OSTREL_TESTS_GUI_PROGRAM_DRIVER_H
#define OSTREL_TESTS_GUI_PROGRAM_DRIVER_H

#include "gxkit/menupane.h"
#include "gxkit/resources.h"
#include "testhome.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace program_driver {

inline const std::string ostrel_program = std::string(OSTREL_BIN_DIR) + "/ostrel";

// The editor with the test hook on; killed unless it ended by itself.
class Program
{
public:
	Program(const std::string &display, const std::string &dir,
			const std::vector<std::string> &arguments = {})
	{
		pid = fork();
		if(pid == 0)
		{
			if(chdir(dir.c_str())) _exit(126);
			setenv("DISPLAY", display.c_str(), 1);
			setenv("GX_TEST_HOOK", "1", 1);
			setenv("GX_TEST_DUMP", (dir + "/dump").c_str(), 1);
			int out = open((dir + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(out, 1);
			dup2(out, 2);
			std::vector<char *> argv{ const_cast<char *>(ostrel_program.c_str()) };
			for(const std::string &argument : arguments)
				argv.push_back(const_cast<char *>(argument.c_str()));
			argv.push_back(nullptr);
			execv(ostrel_program.c_str(), argv.data());
			_exit(127);
		}
	}
	~Program()
	{
		if(pid > 0)
		{
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	// The exit status once the program ended within the wait, else -1.
	int wait_exit()
	{
		for(int i = 0; i < 600 && pid > 0; i++)
		{
			int status = 0;
			if(waitpid(pid, &status, WNOHANG) == pid)
			{
				pid = -1;
				return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return -1;
	}
	pid_t pid = -1;
};

inline int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

inline bool wait_for(const std::function<bool()> &ready, int seconds = 60)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while(std::chrono::steady_clock::now() < deadline)
	{
		if(ready()) return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

class Driver
{
public:
	explicit Driver(Display *x) : x(x) {}

	// How many mapped top-level windows have that title.
	int count_named(const char *title)
	{
		Window root, up, *children = nullptr;
		unsigned int count = 0;
		int found = 0;
		if(XQueryTree(x, DefaultRootWindow(x), &root, &up, &children, &count))
			for(unsigned int i = 0; i < count; i++)
			{
				char *name = nullptr;
				XWindowAttributes a;
				if(XFetchName(x, children[i], &name) && name && std::string(name) == title &&
				   XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
					found++;
				if(name) XFree(name);
			}
		if(children) XFree(children);
		return found;
	}

	// A mapped top-level window of that title, or 0.
	Window named(const char *title)
	{
		Window root, up, *children = nullptr;
		unsigned int count = 0;
		Window found = 0;
		if(XQueryTree(x, DefaultRootWindow(x), &root, &up, &children, &count))
			for(unsigned int i = 0; i < count && !found; i++)
			{
				char *name = nullptr;
				XWindowAttributes a;
				if(XFetchName(x, children[i], &name) && name && std::string(name) == title &&
				   XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
					found = children[i];
				if(name) XFree(name);
			}
		if(children) XFree(children);
		return found;
	}

	// The open menu pane: a mapped override-redirect window.
	Window pane(int &px, int &py)
	{
		Window root, up, *children = nullptr;
		unsigned int count = 0;
		Window found = 0;
		if(XQueryTree(x, DefaultRootWindow(x), &root, &up, &children, &count))
			for(unsigned int i = 0; i < count; i++)
			{
				XWindowAttributes a;
				if(XGetWindowAttributes(x, children[i], &a) && a.override_redirect &&
				   a.map_state == IsViewable)
				{
					found = children[i];
					px = a.x;
					py = a.y;
				}
			}
		if(children) XFree(children);
		return found;
	}

	void origin(Window w, int &root_x, int &root_y)
	{
		Window child;
		XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &root_x, &root_y, &child);
	}

	void click(int root_x, int root_y)
	{
		XTestFakeMotionEvent(x, 0, root_x, root_y, CurrentTime);
		XTestFakeButtonEvent(x, 1, True, CurrentTime);
		XTestFakeButtonEvent(x, 1, False, CurrentTime);
		XFlush(x);
	}

	// A click at (wx, wy) of the window.
	void click_in(Window w, int wx, int wy)
	{
		int ox = 0, oy = 0;
		origin(w, ox, oy);
		click(ox + wx, oy + wy);
	}

	void focus(Window w)
	{
		XRaiseWindow(x, w);
		XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
		XSync(x, False);
	}

	void key(KeySym sym, bool shift = false)
	{
		KeyCode code = XKeysymToKeycode(x, sym);
		// A symbol on the shifted level of its key needs Shift.
		if(XkbKeycodeToKeysym(x, code, 0, 0) != sym) shift = true;
		KeyCode shift_code = XKeysymToKeycode(x, XK_Shift_L);
		if(shift) XTestFakeKeyEvent(x, shift_code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, False, CurrentTime);
		if(shift) XTestFakeKeyEvent(x, shift_code, False, CurrentTime);
		XFlush(x);
	}

	void type(const std::string &text)
	{
		for(char c : text) key(static_cast<unsigned char>(c));
	}

	// Empties the focused text box.
	void clear_text(int length = 40)
	{
		key(XK_End);
		for(int i = 0; i < length; i++) key(XK_BackSpace);
	}

	// The left edge of a menu's title on the main window's menu bar, laid
	// out as the toolkit lays it out from the titles before it.
	int menu_title_x(const std::vector<std::string> &titles_before)
	{
		XFontStruct *font = nullptr;
		for(const char *name : GX_Resources::font_names[MEDIUMFONT])
			if((font = XLoadQueryFont(x, name))) break;
		int position = 2;
		for(const std::string &title : titles_before)
			position += (font ? XTextWidth(font, title.c_str(), int(title.size())) : 0) + 20;
		if(font) XFreeFont(x, font);
		return position;
	}

	// Chooses row `row` (no separators before it) of the menu whose title
	// follows the given ones.  false when no pane opened.
	bool choose(Window main, const std::vector<std::string> &titles_before, int row)
	{
		focus(main);
		click_in(main, menu_title_x(titles_before) + 10, 12);
		int px = 0, py = 0;
		if(!wait_for([&] { return pane(px, py) != 0; })) return false;
		click(px + 20, py + 2 + row * GX_MenuPane::row_h + 10);
		return wait_for([&] { return pane(px, py) == 0; });
	}

	Display *x;
};

// Asks a window for its widget tree, written after every earlier event.
inline std::string dump(Display *x, Window window, const std::string &path)
{
	static long serial = 0;
	unlink(path.c_str());
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(x, "GX_PING", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = ++serial;
	XSendEvent(x, window, False, 0, &event);
	XFlush(x);
	std::string text;
	wait_for([&] { return !(text = testing_support::read_file(path)).empty(); });
	return text;
}

// The value of an rc key, or "" when the file does not hold it.
inline std::string rc_value(const std::string &rc, const std::string &key)
{
	size_t at = rc.find("\n" + key + " ");
	if(at == std::string::npos)
		at = rc.rfind(key + " ", 0) == 0 ? 0 : std::string::npos;
	else
		at++;
	if(at == std::string::npos) return "";
	size_t start = at + key.size() + 1, end = rc.find('\n', start);
	return rc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace program_driver

#endif
