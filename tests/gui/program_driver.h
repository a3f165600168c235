// Drives the real `ostrel` program on an X server of the test's own: the
// program with the test hook on, the windows it shows found by title, the
// pointer and keys synthesised with XTest, and the widget tree the hook
// writes.
#ifndef OSTREL_TESTS_GUI_PROGRAM_DRIVER_H
#define OSTREL_TESTS_GUI_PROGRAM_DRIVER_H

#include "testhome.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gxkit/menupane.h"
#include "gxkit/resources.h"
#include "own_x_server.h"
#include "wait_until.h"

namespace program_driver {

using testing_support::read_file;

inline const std::string ostrel_program = std::string(OSTREL_BIN_DIR) + "/ostrel";

using testing_support::OwnXServer;

// The editor with the test hook on; ended unless it ended by itself.
class Program
{
public:
	Program(const std::string &display, const std::string &dir, const std::string &file)
		: Program(display, dir, std::vector<std::string>{ file })
	{
	}
	// The first file replaces the project, the others are appended.
	Program(const std::string &display, const std::string &dir,
			const std::vector<std::string> &files = {})
	{
		std::vector<char *> argv = { const_cast<char *>(ostrel_program.c_str()) };
		for(const std::string &file : files) argv.push_back(const_cast<char *>(file.c_str()));
		argv.push_back(nullptr);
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
			execv(ostrel_program.c_str(), argv.data());
			_exit(127);
		}
	}
	// SIGTERM first, as a session's end sends it: the editor removes its
	// queues and semaphore sets (a render or a plug-in may still hold some).
	// SIGKILL only when it does not end.
	~Program()
	{
		if(pid <= 0) return;
		kill(pid, SIGTERM);
		bool ended = testing_support::wait_until(
			[this] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(20));
		if(!ended)
		{
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
	}
	// The exit status once the program ended within the wait, else -1.
	int wait_exit()
	{
		if(pid <= 0) return -1;
		int status = 0;
		if(!testing_support::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; },
										std::chrono::seconds(30)))
			return -1;
		pid = -1;
		return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	}
	pid_t pid = -1;
};

inline int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

using testing_support::wait_until;

inline bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

// Calls fn(window, attributes, title) for every mapped top-level window of
// the screen; title is "" for a window without one.
template <class Fn>
void for_each_mapped(Display *x, Fn fn)
{
	Window root, up, *children = nullptr;
	unsigned int count = 0;
	if(!XQueryTree(x, DefaultRootWindow(x), &root, &up, &children, &count)) return;
	for(unsigned int i = 0; i < count; i++)
	{
		XWindowAttributes a;
		if(!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
		char *name = nullptr;
		std::string title;
		if(XFetchName(x, children[i], &name) && name) title = name;
		if(name) XFree(name);
		fn(children[i], a, title);
	}
	if(children) XFree(children);
}

// Asks a window to close, as a window manager does.
inline void send_close(Display *display, Window window)
{
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, window, False, NoEventMask, &event);
	XFlush(display);
}

// A mapped top-level window of that title, or 0.
inline Window named_window(Display *x, const char *title)
{
	Window found = 0;
	for_each_mapped(x, [&](Window w, const XWindowAttributes &, const std::string &name) {
		if(!found && name == title) found = w;
	});
	return found;
}

// How many mapped top-level windows have that title.
inline int count_named(Display *x, const char *title)
{
	int found = 0;
	for_each_mapped(x, [&](Window, const XWindowAttributes &, const std::string &name) {
		if(name == title) found++;
	});
	return found;
}

// The open menu pane, a mapped override-redirect window, with its place.
inline Window open_pane(Display *x, int &px, int &py)
{
	Window found = 0;
	for_each_mapped(x, [&](Window w, const XWindowAttributes &a, const std::string &) {
		if(!a.override_redirect) return;
		found = w;
		px = a.x;
		py = a.y;
	});
	return found;
}

class Screen
{
public:
	explicit Screen(Display *x) : x(x) {}

	Window named(const char *title) { return named_window(x, title); }

	// The open menu pane: a mapped override-redirect window.
	Window pane(int &px, int &py) { return open_pane(x, px, py); }

	void click(int root_x, int root_y)
	{
		XTestFakeMotionEvent(x, 0, root_x, root_y, CurrentTime);
		XTestFakeButtonEvent(x, 1, True, CurrentTime);
		XTestFakeButtonEvent(x, 1, False, CurrentTime);
		XFlush(x);
	}

	void focus(Window w)
	{
		XRaiseWindow(x, w);
		XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
		XSync(x, False);
	}

	void key(KeySym sym, bool shift = false, bool control = false)
	{
		KeyCode code = XKeysymToKeycode(x, sym);
		// A symbol on the shifted level of its key needs Shift.
		if(XkbKeycodeToKeysym(x, code, 0, 0) != sym) shift = true;
		KeyCode shift_code = XKeysymToKeycode(x, XK_Shift_L);
		KeyCode control_code = XKeysymToKeycode(x, XK_Control_L);
		if(control) XTestFakeKeyEvent(x, control_code, True, CurrentTime);
		if(shift) XTestFakeKeyEvent(x, shift_code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, False, CurrentTime);
		if(shift) XTestFakeKeyEvent(x, shift_code, False, CurrentTime);
		if(control) XTestFakeKeyEvent(x, control_code, False, CurrentTime);
		XFlush(x);
	}

	void type(const std::string &text)
	{
		for(char c : text) key(static_cast<unsigned char>(c));
	}

	Display *x;
};

// The serial of the last test-hook ping the window answered (its "GX_PONG"
// property), or -1 before any.
inline long pong_of(Display *x, Window window)
{
	Atom type = None;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char *data = nullptr;
	long value = -1;
	// The window may be gone: that is no answer, not an error that ends the test.
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	if(XGetWindowProperty(x, window, XInternAtom(x, "GX_PONG", False), 0, 1, False, AnyPropertyType,
						  &type, &format, &count, &after, &data) == Success &&
	   data)
	{
		if(count) value = *reinterpret_cast<long *>(data);
		XFree(data);
	}
	XSetErrorHandler(old_handler);
	return value;
}

// Sends the window a test-hook ping and returns its serial.  The program's
// loop answers it after every event that reached the window before it,
// the synthesised input of this connection included.
inline long ping(Display *x, Window window)
{
	static long serial = 0;
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(x, "GX_PING", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = ++serial;
	XSendEvent(x, window, False, 0, &event);
	XFlush(x);
	return serial;
}

// A round trip: true once the window's loop has handled every event sent
// to it before (a key, a click, a motion), false when it did not answer.
inline bool sync(Display *x, Window window)
{
	XSync(x, False);
	const long serial = ping(x, window);
	return wait_until([&] { return pong_of(x, window) == serial; });
}

// Asks the window for its widget tree, written after every earlier event:
// the tree of this ping, not of one before it.
inline std::string dump(Display *x, Window main, const std::string &path)
{
	unlink(path.c_str());
	const long serial = ping(x, main);
	std::string text;
	wait_until([&] { return pong_of(x, main) == serial && !(text = read_file(path)).empty(); });
	return text;
}

inline bool has_item(const std::string &tree, const std::string &text)
{
	return tree.find("GX_MenuItem text=\"" + text + "\"") != std::string::npos;
}

// Where an object of the widget tree lies in its window: the first line
// that holds every one of the texts.
struct Geometry
{
	int x = 0, y = 0, w = 0, h = 0;
};

inline bool find_object(const std::string &tree, std::initializer_list<std::string> texts,
						Geometry &where)
{
	size_t start = 0;
	while(start < tree.size())
	{
		size_t end = tree.find('\n', start);
		if(end == std::string::npos) end = tree.size();
		const std::string line = tree.substr(start, end - start);
		bool all = true;
		for(const std::string &text : texts) all = all && line.find(text) != std::string::npos;
		if(all)
		{
			const size_t at = line.find(" x=");
			return at != std::string::npos && sscanf(line.c_str() + at, " x=%d y=%d w=%d h=%d",
													 &where.x, &where.y, &where.w, &where.h) == 4;
		}
		start = end + 1;
	}
	return false;
}

// The number of lines of the tree that hold the text.
inline int count_lines(const std::string &tree, const std::string &text)
{
	int count = 0;
	for(size_t at = tree.find(text); at != std::string::npos; at = tree.find(text, at + 1)) count++;
	return count;
}

// A click at (x, y) of a top-level window.
inline void click_in(Screen &screen, Window window, int x, int y)
{
	int root_x = 0, root_y = 0;
	Window child;
	XTranslateCoordinates(screen.x, window, DefaultRootWindow(screen.x), x, y, &root_x, &root_y,
						  &child);
	screen.click(root_x, root_y);
}

// A click in the middle of the object of the tree that holds the texts.
inline bool click_object(Screen &screen, Window window, const std::string &tree,
						 std::initializer_list<std::string> texts)
{
	Geometry where;
	if(!find_object(tree, texts, where)) return false;
	click_in(screen, window, where.x + where.w / 2, where.y + where.h / 2);
	return true;
}

// The screen with the steps that the menu and dialog tests take on it.
class Driver : public Screen
{
public:
	using Screen::Screen;

	// How many mapped top-level windows have that title.
	int count_named(const char *title) { return program_driver::count_named(x, title); }

	void origin(Window w, int &root_x, int &root_y)
	{
		Window child;
		XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &root_x, &root_y, &child);
	}

	// A click at (wx, wy) of the window.
	void click_in(Window w, int wx, int wy)
	{
		int ox = 0, oy = 0;
		origin(w, ox, oy);
		click(ox + wx, oy + wy);
	}

	// Empties the focused text box, whatever the length of its text:
	// Control-A selects all of it and BackSpace takes the selection away.
	void clear_text()
	{
		key(XK_a, false, true);
		key(XK_BackSpace);
	}

	// Waits until the focused text box of the window holds text, as the
	// window's widget tree (written to dump_path) shows it.
	bool wait_text(Window w, const std::string &dump_path, const std::string &text)
	{
		const std::string wanted = "text=\"" + text + "\" focus=1 ";
		return wait_until([&] { return dump(x, w, dump_path).find(wanted) != std::string::npos; });
	}

	// Empties the focused text box of the window, types text into it and
	// waits until the box holds that text.
	bool replace_text(Window w, const std::string &dump_path, const std::string &text)
	{
		clear_text();
		type(text);
		return wait_text(w, dump_path, text);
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
		if(!wait_until([&] { return pane(px, py) != 0; })) return false;
		click(px + 20, py + 2 + row * GX_MenuPane::row_h + 10);
		return wait_until([&] { return pane(px, py) == 0; });
	}
};

// The rc file of the test's home, which the program reads at start.
inline std::string rc_path() { return testing_support::test_home() + "/.ostrel/ostrelrc"; }

// Writes the rc file that the program starts with.
inline testing::AssertionResult write_rc(const std::string &text)
{
	mkdir((testing_support::test_home() + "/.ostrel").c_str(), 0700);
	if(testing_support::write_file(rc_path(), text)) return testing::AssertionSuccess();
	return testing::AssertionFailure() << "can't write " << rc_path();
}

// One start of the editor as a program test makes it: an X server of the
// test's own, a connection to it that ignores X errors (the program's windows
// come and go under the test), the program on it and its main window.
class Session
{
public:
	Session() = default;
	~Session()
	{
		if(!x) return;
		XCloseDisplay(x);
		XSetErrorHandler(old_handler);
	}
	Session(const Session &) = delete;
	Session &operator=(const Session &) = delete;

	// The server and the connection, without the program.
	testing::AssertionResult connect()
	{
		if(server.name.empty()) return testing::AssertionFailure() << "no X server";
		if(!x)
		{
			old_handler = XSetErrorHandler(ignore_x_errors);
			x = XOpenDisplay(server.name.c_str());
			if(!x)
			{
				XSetErrorHandler(old_handler);
				return testing::AssertionFailure() << "can't open " << server.name;
			}
		}
		return testing::AssertionSuccess();
	}

	// Starts the program in dir (its output in dir/.stdout, its widget
	// trees in dir/dump) with the files, ending one started before.
	testing::AssertionResult launch(const std::string &dir,
									const std::vector<std::string> &files = {})
	{
		testing::AssertionResult connected = connect();
		if(!connected) return connected;
		this->dir = dir;
		program.reset();
		main = 0;
		program = std::make_unique<Program>(server.name, dir, files);
		return testing::AssertionSuccess();
	}

	// The same, then waits for the main window of a project without a name
	// and, when `listed` is given, until the File menu lists that file.
	testing::AssertionResult start(const std::string &dir,
								   const std::vector<std::string> &files = {},
								   const std::string &listed = "")
	{
		testing::AssertionResult launched = launch(dir, files);
		if(!launched) return launched;
		if(!wait_until([&] { return (main = named_window(x, "Ostrel")) != 0; }))
			return testing::AssertionFailure() << "no main window; the program wrote:\n"
											   << output();
		return listed.empty() ? testing::AssertionSuccess() : wait_listed(listed);
	}

	// Waits until the File menu lists a file that the program loaded.
	testing::AssertionResult wait_listed(const std::string &name)
	{
		if(wait_until([&] { return has_item(tree(), name); })) return testing::AssertionSuccess();
		return testing::AssertionFailure() << name << " is not listed; the program wrote:\n"
										   << output();
	}

	// The main window's widget tree now.
	std::string tree() { return dump(x, main, dir + "/dump"); }
	// What the program wrote on its standard output and error.
	std::string output() { return read_file(dir + "/.stdout"); }

	OwnXServer server;
	std::unique_ptr<Program> program;
	Display *x = nullptr;
	Window main = 0;
	std::string dir;

private:
	XErrorHandler old_handler = nullptr;
};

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
