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

#include <algorithm>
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
	// Away from the cursor the edge of the first track's band shows the
	// black canvas, and its middle the red centre line of an audio track.
	const int far_x = o.vertical ? 2 : 200, far_y = o.vertical ? 150 : 2;
	EXPECT_TRUE(wait_until([&] { return pixel_at(x, canvas, far_x, far_y) == 0x000000UL; }))
		<< std::hex << pixel_at(x, canvas, far_x, far_y);
	EXPECT_EQ(pixel_at(x, canvas, o.vertical ? 32 : far_x, o.vertical ? far_y : 32), 0xff0000UL);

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
	// The edge of the first track's band, where the XOR box shows as the
	// inverse of the black canvas.
	const int row = 2;
	const unsigned long band = 0x000000, boxed = band ^ 0xffffff;
	ASSERT_TRUE(wait_until([&] {
		return testing_support::read_file(dir + "/.stdout").find(wav) != std::string::npos &&
			   on_top() && pixel_at(x, canvas, 0, row) == boxed;
	}));
	Window child;
	int cx = 0, cy = 0;
	XTranslateCoordinates(x, canvas, DefaultRootWindow(x), 0, 0, &cx, &cy, &child);
	// Each step of the drag is handled by the program before the next.
	auto handled = [&] { EXPECT_TRUE(program_driver::sync(x, main)); };
	auto move = [&](int px) {
		XTestFakeMotionEvent(x, 0, cx + px, cy + 40, CurrentTime);
		handled();
	};
	move(100);
	XTestFakeButtonEvent(x, 1, True, CurrentTime);
	handled();
	move(300);
	move(o.w + 60);
	XTestFakeButtonEvent(x, 1, False, CurrentTime);
	handled();
	EXPECT_TRUE(wait_until([&] {
		return on_top() && pixel_at(x, canvas, 38, row) == band &&
			   pixel_at(x, canvas, 41, row) == boxed && pixel_at(x, canvas, o.w - 2, row) == boxed;
	})) << std::hex
		<< pixel_at(x, canvas, 38, row) << " " << pixel_at(x, canvas, 41, row) << " "
		<< pixel_at(x, canvas, o.w - 2, row);
}

} // namespace

namespace {

using program_driver::find_object;
using program_driver::Geometry;

// One column of a window, read in one image.
std::vector<unsigned long> column(Display *x, Window w, int cx, int h)
{
	std::vector<unsigned long> pixels;
	XImage *image = XGetImage(x, w, cx, 0, 1, h, AllPlanes, ZPixmap);
	if(!image) return pixels;
	for(int y = 0; y < h; y++) pixels.push_back(XGetPixel(image, 0, y) & 0xffffff);
	XDestroyImage(image);
	return pixels;
}

// The rows of a canvas column that hold a colour.
std::vector<int> rows_of(const std::vector<unsigned long> &pixels, unsigned long color)
{
	std::vector<int> rows;
	for(int y = 0; y < (int)pixels.size(); y++)
		if(pixels[y] == color) rows.push_back(y);
	return rows;
}

// The horizontal layout's canvas in the default window.
const Orientation &horizontal = orientations[0];

// The editor with its default audio tracks and no file, its canvas found.
struct Timeline
{
	explicit Timeline(const std::string &rc, const std::vector<std::string> &files = {})
	{
		dir = make_temp_dir("timeline");
		EXPECT_TRUE(program_driver::write_rc(
			"TRACKSVERTICAL 0\nHIDECONSOLE 1\nMETERVISIBLE 0\nVIDEOVISIBLE 0\n" + rc));
		if(!session.start(dir, files)) return;
		x = session.x;
		EXPECT_TRUE(wait_until([&] {
			return (canvas = find_child(x, session.main, horizontal.x, horizontal.y, horizontal.w,
										horizontal.h));
		}));
	}
	bool ready() const { return canvas != 0; }
	void raise()
	{
		XRaiseWindow(x, session.main);
		XSync(x, False);
	}
	// A key to the main window; returns once the program handled it.
	void key(KeySym sym, bool ctrl = false)
	{
		program_driver::Screen screen(x);
		screen.focus(session.main);
		XTestFakeMotionEvent(x, 0, 300, 20, CurrentTime);
		const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
		if(ctrl) XTestFakeKeyEvent(x, control, True, CurrentTime);
		screen.key(sym);
		if(ctrl) XTestFakeKeyEvent(x, control, False, CurrentTime);
		XFlush(x);
		tree = session.tree();
	}
	std::vector<unsigned long> canvas_column(int cx)
	{
		raise();
		return column(x, canvas, cx, horizontal.h);
	}
	// The first pixel of each patch across the tracks, from the titles'
	// places in the patch bay ("Audio 1" at pixel + 3).
	std::vector<int> patch_pixels(int count)
	{
		std::vector<int> pixels;
		for(int i = 1; i <= count; i++)
		{
			Geometry where;
			if(find_object(tree, { "text=\"Audio " + std::to_string(i) + "\"" }, where))
				pixels.push_back(where.y - 3);
		}
		return pixels;
	}

	Session session;
	std::string dir, tree;
	Display *x = nullptr;
	Window canvas = 0;
};

// The red centre line of every audio band, seen in one column, lies where
// the patches say the tracks are.
void expect_bands_on_patches(Timeline &t, int tracks, int zoom_track, const char *step)
{
	SCOPED_TRACE(step);
	t.tree = t.session.tree();
	const std::vector<int> patches = t.patch_pixels(tracks);
	ASSERT_EQ((int)patches.size(), tracks);
	std::vector<int> expected;
	for(int pixel : patches)
		if(pixel + zoom_track / 2 >= 0 && pixel + zoom_track / 2 < horizontal.h)
			expected.push_back(pixel + zoom_track / 2);
	std::vector<int> red;
	EXPECT_TRUE(wait_until([&] {
		red = rows_of(t.canvas_column(300), 0xff0000);
		return red == expected;
	})) << "red rows "
		<< testing::PrintToString(red) << ", patches at " << testing::PrintToString(patches);
}

// Down scrolls the tracks by one track; the track height doubled
// (Ctrl+Down) and halved again (Ctrl+Up) keeps every band under its patch,
// and Up scrolls back to the first track.
TEST(TimelineProgram, TrackHeightAndTrackScrollKeepTheBandsOnThePatches)
{
	Timeline t("ATRACKS 6\nVTRACKS 0\nZOOMTRACK 32\n");
	ASSERT_TRUE(t.ready()) << t.session.output();
	ASSERT_TRUE(wait_until([&] {
		t.tree = t.session.tree();
		return t.patch_pixels(6).size() == 6;
	}));
	expect_bands_on_patches(t, 6, 32, "at the start");
	EXPECT_EQ(t.patch_pixels(6)[0], 0);

	t.key(XK_Down);
	expect_bands_on_patches(t, 6, 32, "Down");
	EXPECT_EQ(t.patch_pixels(6)[0], -32);

	t.key(XK_Down, true);
	expect_bands_on_patches(t, 6, 64, "T-down");
	EXPECT_EQ(t.patch_pixels(6)[0], -64);

	t.key(XK_Up, true);
	expect_bands_on_patches(t, 6, 32, "T-up");
	EXPECT_EQ(t.patch_pixels(6)[0], -32);

	t.key(XK_Up);
	expect_bands_on_patches(t, 6, 32, "Up");
	EXPECT_EQ(t.patch_pixels(6)[0], 0);
	// At the first track Up moves nothing.
	t.key(XK_Up);
	expect_bands_on_patches(t, 6, 32, "Up at the first track");
	EXPECT_EQ(t.patch_pixels(6)[0], 0);
}

// "d" deletes the last track: its patch and its band go.
TEST(TimelineProgram, DeletesTheLastTrackWithD)
{
	Timeline t("ATRACKS 3\nVTRACKS 0\nZOOMTRACK 40\n");
	ASSERT_TRUE(t.ready()) << t.session.output();
	ASSERT_TRUE(wait_until(
		[&] { return (t.tree = t.session.tree()).find("Audio 3") != std::string::npos; }));
	expect_bands_on_patches(t, 3, 40, "three tracks");
	t.key(XK_d);
	EXPECT_TRUE(wait_until(
		[&] { return (t.tree = t.session.tree()).find("Audio 3") == std::string::npos; }));
	expect_bands_on_patches(t, 2, 40, "after d");
	EXPECT_EQ(rows_of(t.canvas_column(300), 0xff0000).size(), 2u);
}

// The keys 3 and 4 switch the fade and the play keyframe lines on and off.
TEST(TimelineProgram, Keys3And4ShowAndHideTheFadeAndPlayLines)
{
	Timeline t("ATRACKS 1\nVTRACKS 0\nZOOMTRACK 64\n");
	ASSERT_TRUE(t.ready()) << t.session.output();
	ASSERT_TRUE(wait_until(
		[&] { return (t.tree = t.session.tree()).find("Audio 1") != std::string::npos; }));
	// The keyframe lines are XOR 0xE0E0E0 over the black canvas, or over
	// the red centre line (the fade line at 0 dB).
	auto lines = [&] {
		const std::vector<unsigned long> pixels = t.canvas_column(300);
		std::vector<int> rows = rows_of(pixels, 0xe0e0e0);
		for(int row : rows_of(pixels, 0xff0000 ^ 0xe0e0e0)) rows.push_back(row);
		std::sort(rows.begin(), rows.end());
		return rows;
	};
	EXPECT_TRUE(lines().empty()) << "AUTOFADE and AUTOPLAY are off by default";
	t.key(XK_3);
	std::vector<int> fade;
	EXPECT_TRUE(wait_until([&] { return !(fade = lines()).empty(); }));
	t.key(XK_4);
	std::vector<int> both;
	EXPECT_TRUE(wait_until([&] { return (both = lines()).size() > fade.size(); }))
		<< testing::PrintToString(both);
	t.key(XK_3);
	std::vector<int> play;
	EXPECT_TRUE(wait_until([&] { return (play = lines()).size() < both.size() && !play.empty(); }));
	EXPECT_NE(play, fade);
	t.key(XK_4);
	EXPECT_TRUE(wait_until([&] { return lines().empty(); }));
}

// A click on the time scroll bar's arrow slides the canvas: what was n
// pixels to the right is now at the left, and only the uncovered strip at
// the right edge was cleared and drawn again.
TEST(TimelineProgram, TheTimeScrollBarSlidesTheCanvasAndDrawsOnlyTheStrip)
{
	const std::string dir = make_temp_dir("timeline");
	const std::string wav = dir + "/long.wav";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + wav + " synth 10 sine 30 vol 0.8"));
	Timeline t("ZOOMSAMPLE 256\n", { wav });
	ASSERT_TRUE(t.ready()) << t.session.output();
	ASSERT_TRUE(wait_until([&] {
		return t.session.output().find(wav) != std::string::npos &&
			   (t.tree = t.session.tree()).find("Audio 1") != std::string::npos;
	}));
	Geometry bar;
	const std::string time_bar = "class=MainXScrollBar";
	ASSERT_TRUE(find_object(t.tree, { time_bar }, bar)) << t.tree;
	// A number of the first line of the tree that holds the text.
	auto number = [&](const std::string &text, const std::string &name) {
		const size_t line = t.tree.find(text);
		if(line == std::string::npos) return -1L;
		const size_t at = t.tree.find(" " + name + "=", line);
		return at == std::string::npos ? -1L : atol(t.tree.c_str() + at + name.size() + 2);
	};
	const long position = number(time_bar, "position");
	const long clears = number("class=TrackCanvas", "clears");
	std::vector<std::vector<unsigned long>> before;
	for(int cx = 0; cx < horizontal.w; cx++) before.push_back(t.canvas_column(cx));

	program_driver::Screen screen(t.x);
	screen.focus(t.session.main);
	program_driver::click_in(screen, t.session.main, bar.x + bar.w - 5, bar.y + 8);
	ASSERT_TRUE(wait_until([&] {
		t.tree = t.session.tree();
		return number(time_bar, "position") != position;
	}));
	const long moved = number(time_bar, "position") - position;
	ASSERT_GT(moved, 0);
	const int n = (int)(moved / 256);
	ASSERT_GT(n, 0);
	ASSERT_LT(n, horizontal.w);
	// One strip n pixels wide at the right edge was cleared, nothing else.
	EXPECT_EQ(number("class=TrackCanvas", "clears"), clears + 1);
	EXPECT_NE(t.tree.find("last_clear=" + std::to_string(horizontal.w - n) + ",0," +
						  std::to_string(n) + "," + std::to_string(horizontal.h)),
			  std::string::npos)
		<< t.tree;
	// Away from the selection cursor at sample 0, which left the view, the
	// columns slid by n.
	int differing = 0;
	for(int cx = 10; cx + n < horizontal.w; cx++)
		differing += t.canvas_column(cx) != before[cx + n];
	EXPECT_EQ(differing, 0);
}

} // namespace
