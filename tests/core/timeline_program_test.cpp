// The timeline as a person sees it: the real `ostrel` on an X server of the
// test's own, with two WAV files that sox made.  Pixels are read back from
// the track canvas; a screenshot is kept in the build folder.
#include <gtest/gtest.h>

#include "own_x_server.h"
#include "testhome.h"
#include "tests/gui/program_driver.h"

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
#include <vector>

using program_driver::Session;
using testing_support::find_child;
using testing_support::make_temp_dir;
using testing_support::pixel_at;
using testing_support::run;
using testing_support::wait_until;

namespace {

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
	Session session;
	ASSERT_TRUE(session.start(dir, { a, b }));
	Display *x = session.x;
	Window main = session.main;
	// Without a window manager the level and video windows open over it,
	// perhaps later than the main window: raise it before each look.
	auto on_top = [&] {
		XRaiseWindow(x, main);
		XSync(x, False);
		return true;
	};
	Window canvas = 0;
	ASSERT_TRUE(wait_until([&] { return (canvas = find_child(x, main, o.x, o.y, o.w, o.h)); }))
		<< "no track canvas at the layout's place";
	// Both files loaded and the loader redrew the canvas.
	ASSERT_TRUE(wait_until([&] {
		std::string out = testing_support::read_file(dir + "/.stdout");
		return out.find(b) != std::string::npos && on_top() &&
			   cursor_at_start(x, canvas, 2, o.vertical);
	})) << testing_support::read_file(dir + "/.stdout");
	// Away from the cursor the band of the first track shows.
	const int far_x = o.vertical ? 2 : 200, far_y = o.vertical ? 150 : 2;
	EXPECT_TRUE(wait_until([&] { return pixel_at(x, canvas, far_x, far_y) == 0x606060UL; }))
		<< std::hex << pixel_at(x, canvas, far_x, far_y);

	const std::string shot = std::string(OSTREL_BIN_DIR) + "/../timeline_screenshot" +
							 std::string(o.vertical ? "_vertical" : "");
	EXPECT_TRUE(run("xwd -root -silent -display " + session.server.name + " > " + shot +
					".xwd && convert " + shot + ".xwd " + shot + ".png"));

	// Right scrolls a fifth of the view: sample 0 and its cursor leave it.
	XTestFakeMotionEvent(x, 0, o.x + 100, o.y + 50, CurrentTime);
	XSetInputFocus(x, main, RevertToPointerRoot, CurrentTime);
	const KeyCode right = XKeysymToKeycode(x, XK_Right);
	XTestFakeKeyEvent(x, right, True, CurrentTime);
	XTestFakeKeyEvent(x, right, False, CurrentTime);
	XFlush(x);
	EXPECT_TRUE(wait_until([&] { return on_top() && !cursor_at_start(x, canvas, 2, o.vertical); }));
	// Left comes back to the start and the cursor shows again.
	const KeyCode left = XKeysymToKeycode(x, XK_Left);
	XTestFakeKeyEvent(x, left, True, CurrentTime);
	XTestFakeKeyEvent(x, left, False, CurrentTime);
	XFlush(x);
	EXPECT_TRUE(wait_until([&] { return on_top() && cursor_at_start(x, canvas, 2, o.vertical); }));
}

TEST(TimelineProgram, StartUpLayoutCursorAndArrowScroll)
{
	const std::string dir = make_temp_dir("timeline");
	const std::string a = dir + "/a.wav", b = dir + "/b.wav";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + a + " synth 2 sine 440 vol 0.8"));
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + b + " synth 3 square 220 vol 0.5"));
	for(const Orientation &o : orientations)
	{
		SCOPED_TRACE(o.vertical ? "vertical" : "horizontal");
		ASSERT_TRUE(
			program_driver::write_rc("TRACKSVERTICAL " + std::to_string(o.vertical) + "\n"));
		check_orientation(o, dir, a, b);
	}
}

// A selection dragged from pixel 100 to 60 pixels past the right edge of
// the canvas: the view scrolls by those 60 pixels, so the XOR box starts at
// pixel 40 and reaches the right edge.
TEST(TimelineProgram, SelectionDragPastTheRightEdgeScrollsTheView)
{
	const std::string dir = make_temp_dir("timeline");
	const std::string wav = dir + "/long.wav";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + wav + " synth 10 sine 440 vol 0.5"));
	ASSERT_TRUE(program_driver::write_rc("TRACKSVERTICAL 0\nZOOMSAMPLE 256\n"));
	const Orientation &o = orientations[0];
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }));
	Display *x = session.x;
	Window main = session.main, canvas = 0;
	ASSERT_TRUE(wait_until([&] { return (canvas = find_child(x, main, o.x, o.y, o.w, o.h)); }));
	auto on_top = [&] {
		XRaiseWindow(x, main);
		XSync(x, False);
		return true;
	};
	// The band of the first track, where the XOR box shows as its inverse.
	const int row = 2;
	const unsigned long band = 0x606060, boxed = band ^ 0xffffff;
	ASSERT_TRUE(wait_until([&] {
		return testing_support::read_file(dir + "/.stdout").find(wav) != std::string::npos &&
			   on_top() && pixel_at(x, canvas, 0, row) == boxed;
	}));
	Window child;
	int cx = 0, cy = 0;
	XTranslateCoordinates(x, canvas, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
	auto move = [&](int px) {
		XTestFakeMotionEvent(x, 0, cx + px, cy + 40, CurrentTime);
		XSync(x, False);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	};
	move(100);
	XTestFakeButtonEvent(x, 1, True, CurrentTime);
	move(300);
	move(o.w + 60);
	XTestFakeButtonEvent(x, 1, False, CurrentTime);
	XSync(x, False);
	EXPECT_TRUE(wait_until([&] {
		return on_top() && pixel_at(x, canvas, 38, row) == band &&
			   pixel_at(x, canvas, 41, row) == boxed && pixel_at(x, canvas, o.w - 2, row) == boxed;
	})) << std::hex
		<< pixel_at(x, canvas, 38, row) << " " << pixel_at(x, canvas, 41, row) << " "
		<< pixel_at(x, canvas, o.w - 2, row);
}

} // namespace
