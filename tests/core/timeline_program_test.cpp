// The timeline as a person sees it: the real `ostrel` on an X server of the
// test's own, with two WAV files that sox made.  Pixels are read back from
// the track canvas; a screenshot is kept in the build folder.
#include <gtest/gtest.h>

#include "testhome.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::make_temp_dir;

namespace {

const std::string ostrel_program = std::string(OSTREL_BIN_DIR) + "/ostrel";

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

// The editor, ended when the test is done with it.
class Program
{
public:
	Program(const std::string &display, const std::string &cwd, const std::string &a,
			const std::string &b)
	{
		pid = fork();
		if(pid == 0)
		{
			if(chdir(cwd.c_str())) _exit(126);
			setenv("DISPLAY", display.c_str(), 1);
			int out = open((cwd + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			dup2(out, 1);
			dup2(out, 2);
			execl(ostrel_program.c_str(), ostrel_program.c_str(), a.c_str(), b.c_str(),
				  static_cast<char *>(nullptr));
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
	pid_t pid = -1;
};

int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

Window find_named(Display *x, Window parent, const char *title)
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
Window find_child(Display *x, Window parent, int cx, int cy, int cw, int ch)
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

unsigned long pixel_at(Display *x, Window w, int px, int py)
{
	XImage *image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
	if(!image) return 0;
	unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
	XDestroyImage(image);
	return value;
}

bool wait_for(const std::function<bool()> &ready)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while(std::chrono::steady_clock::now() < deadline)
	{
		if(ready()) return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

// The cursor at sample 0 is drawn in XOR white: column 0 is the inverse of
// the column beside it.
// In the vertical layout time runs down, so the cursor is row 0.
bool cursor_at_start(Display *x, Window canvas, int across, int vertical)
{
	if(vertical)
		return pixel_at(x, canvas, across, 0) == (pixel_at(x, canvas, across, 1) ^ 0xffffff);
	return pixel_at(x, canvas, 0, across) == (pixel_at(x, canvas, 1, across) ^ 0xffffff);
}

struct Orientation
{
	int vertical;
	// The canvas of the default 640 x 263 window under its menu bar.
	int x, y, w, h;
};

// Horizontal: below the button bar and the time bar, right of the patch bay.
// Vertical: right of the button bar, below the patch bay.
const Orientation orientations[] = { { 0, 130, 73, 493, 149 }, { 1, 50, 70, 555, 152 } };

void check_orientation(const Orientation &o, const std::string &dir, const std::string &a,
					   const std::string &b)
{
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	Program program(server.name, dir, a, b);

	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Window main = 0;
	ASSERT_TRUE(wait_for([&] { return (main = find_named(x, DefaultRootWindow(x), "Ostrel")); }));
	// Without a window manager the level and video windows open over it,
	// perhaps later than the main window: raise it before each look.
	auto on_top = [&] {
		XRaiseWindow(x, main);
		XSync(x, False);
		return true;
	};
	Window canvas = 0;
	ASSERT_TRUE(wait_for([&] { return (canvas = find_child(x, main, o.x, o.y, o.w, o.h)); }))
		<< "no track canvas at the layout's place";
	// Both files loaded and the loader redrew the canvas.
	ASSERT_TRUE(wait_for([&] {
		std::string out = testing_support::read_file(dir + "/.stdout");
		return out.find(b) != std::string::npos && on_top() &&
			   cursor_at_start(x, canvas, 2, o.vertical);
	})) << testing_support::read_file(dir + "/.stdout");
	// Away from the cursor the band of the first track shows.
	const int far_x = o.vertical ? 2 : 200, far_y = o.vertical ? 150 : 2;
	EXPECT_EQ(pixel_at(x, canvas, far_x, far_y), 0x606060UL);

	const std::string shot = std::string(OSTREL_BIN_DIR) + "/../timeline_screenshot" +
							 std::string(o.vertical ? "_vertical" : "");
	EXPECT_TRUE(run("xwd -root -silent -display " + server.name + " > " + shot +
					".xwd && convert " + shot + ".xwd " + shot + ".png"));

	// Right scrolls a fifth of the view: sample 0 and its cursor leave it.
	XTestFakeMotionEvent(x, 0, o.x + 100, o.y + 50, CurrentTime);
	XSetInputFocus(x, main, RevertToPointerRoot, CurrentTime);
	const KeyCode right = XKeysymToKeycode(x, XK_Right);
	XTestFakeKeyEvent(x, right, True, CurrentTime);
	XTestFakeKeyEvent(x, right, False, CurrentTime);
	XFlush(x);
	EXPECT_TRUE(wait_for([&] { return on_top() && !cursor_at_start(x, canvas, 2, o.vertical); }));
	// Left comes back to the start and the cursor shows again.
	const KeyCode left = XKeysymToKeycode(x, XK_Left);
	XTestFakeKeyEvent(x, left, True, CurrentTime);
	XTestFakeKeyEvent(x, left, False, CurrentTime);
	XFlush(x);
	EXPECT_TRUE(wait_for([&] { return on_top() && cursor_at_start(x, canvas, 2, o.vertical); }));

	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

TEST(TimelineProgram, StartUpLayoutCursorAndArrowScroll)
{
	const std::string dir = make_temp_dir("timeline");
	const std::string a = dir + "/a.wav", b = dir + "/b.wav";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + a + " synth 2 sine 440 vol 0.8"));
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + b + " synth 3 square 220 vol 0.5"));
	mkdir((testing_support::test_home() + "/.ostrel").c_str(), 0755);
	for(const Orientation &o : orientations)
	{
		SCOPED_TRACE(o.vertical ? "vertical" : "horizontal");
		ASSERT_TRUE(
			testing_support::write_file(testing_support::test_home() + "/.ostrel/ostrelrc",
										"TRACKSVERTICAL " + std::to_string(o.vertical) + "\n"));
		check_orientation(o, dir, a, b);
	}
}

} // namespace
