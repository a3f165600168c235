// The video output window: its thread and window with and without the main
// window, its size from the project's aspect ratio, its rc keys.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "devices/videowindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"
#include "ownxserver.h"
#include "testhome.h"

#include <X11/keysym.h>

#include <cstdio>
#include <memory>
#include <string>

using testing_support::make_temp_dir;
using testing_support::write_file;

// Checks the video window from its rc keys up to its crop box. Without a main window GUI it has no
// window of its own, and its calls still have to return normally. With one, create_objects()
// builds the window, start() runs its loop on a thread, and destroying the object ends both. The
// size functions are tested alone with plain numbers. The later tests use OwnVideoWindow, whose
// loop runs alongside the test, so sizes, titles and crop gestures are handled under the window's
// lock.
TEST(VideoWindow, WithoutTheMainWindowItHasNoWindow)
{
	MainWindow mwindow;
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	ASSERT_TRUE(write_file(path, "VIDEOVISIBLE 0\nPLAYVIDEOW 400\n"));
	Defaults defaults(path.c_str());
	defaults.load();
	VideoWindow window(&mwindow);
	window.load_defaults(&defaults);
	EXPECT_EQ(window.visible, 0);
	EXPECT_EQ(window.width.load(), 400);
	window.create_objects();
	EXPECT_EQ(window.gui, nullptr);
	EXPECT_EQ(window.start(), 0);
	EXPECT_EQ(window.join(), 0);
	EXPECT_EQ(window.get_w(), 0);
	EXPECT_EQ(window.resize_window(), 0);
	// Saves the stored width of 400, not get_w(), which is 0 here; a run without a window
	// therefore keeps the user's size.
	window.update_defaults(&defaults);
	EXPECT_EQ(defaults.get("PLAYVIDEOW", 0), 400);
	EXPECT_EQ(defaults.get("VIDEOVISIBLE", -1), 0);
}

TEST(VideoWindow, WindowFollowsTheAspectRatioAndEndsWithItsThread)
{
	gx_init_threads();
	MainWindow mwindow;
	mwindow.gui = new MainWindowGUI("", 200, 100);
	ASSERT_NE(mwindow.gui->get_display(), nullptr);
	mwindow.output_w = 720;
	mwindow.output_h = 480;
	mwindow.aspect_w = 4;
	mwindow.aspect_h = 3;
	{
		VideoWindow window(&mwindow);
		Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
		// The defaults were not loaded from a file, so this yields the built-in values: visible,
		// and 320 wide.
		window.load_defaults(&defaults);
		EXPECT_EQ(window.visible, 1);
		window.create_objects();
		ASSERT_NE(window.gui, nullptr);
		EXPECT_EQ(window.get_w(), 320);
		// 320 over 4:3 held in single precision falls just short of 240.
		EXPECT_EQ(window.get_h(), 239);
		// 320 of the 720 pixels the output shows at 4:3.
		EXPECT_STREQ(window.gui->get_title(), "Ostrel: Video out 44%");
		ASSERT_EQ(window.start(), 0);

		mwindow.aspect_w = 16;
		mwindow.aspect_h = 9;
		// Setting width alone changes nothing on screen; resize_window() derives the height from
		// it and the current aspect ratio, then refreshes the title.
		window.width = 640;
		window.resize_window();
		EXPECT_EQ(window.get_w(), 640);
		EXPECT_EQ(window.get_h(), 359);
		// 16:9 shows 853 pixels across.
		EXPECT_STREQ(window.gui->get_title(), "Ostrel: Video out 75%");
		window.hide_window();
		EXPECT_EQ(window.visible, 0);
		EXPECT_TRUE(window.gui->get_hidden());
		window.update_defaults(&defaults);
		EXPECT_EQ(defaults.get("VIDEOVISIBLE", -1), 0);
		// Leaving the scope ends the window's loop and joins the thread.
	}
	// Comes after the inner scope because the video window and its thread work with the main
	// window until they are gone.
	delete mwindow.gui;
	mwindow.gui = nullptr;
}

using namespace video_window_size;

TEST(VideoWindowSize, SizesFollowTheAspectRatio)
{
	struct Case
	{
		int width;
		float aspect;
		int height;
	};
	// The aspect ratio is single precision: 4:3 and 16:9 fall just short.
	for(Case c : { Case{ 320, 2.0f, 160 }, Case{ 320, 4.0f / 3.0f, 239 },
				   Case{ 640, 16.0f / 9.0f, 359 }, Case{ 720, 1.0f, 720 } })
		EXPECT_EQ(fix_size(c.width, c.aspect), c.height) << c.width << " " << c.aspect;

	// The output is stretched in one direction only. 720 x 480 is 1.5:1: for 16:9 the width grows
	// to 853, for 4:3 the height grows to 540. The percentage is rounded: 320 of 853 is 37.5 and
	// gives 38.
	struct Full
	{
		int output_w, output_h;
		float aspect;
		int w, h, percent_at_320;
	};
	for(Full c :
		{ Full{ 640, 480, 4.0f / 3.0f, 640, 480, 50 }, Full{ 720, 480, 16.0f / 9.0f, 853, 480, 38 },
		  Full{ 640, 320, 2.0f, 640, 320, 50 }, Full{ 720, 480, 4.0f / 3.0f, 720, 540, 44 } })
	{
		int w = 0, h = 0;
		get_full_sizes(c.output_w, c.output_h, c.aspect, w, h);
		EXPECT_EQ(w, c.w) << c.output_w << "x" << c.output_h;
		EXPECT_EQ(h, c.h) << c.output_w << "x" << c.output_h;
		EXPECT_EQ(zoom_percent(320, c.output_w, c.output_h, c.aspect), c.percent_at_320);
		EXPECT_EQ(zoom_percent(c.w, c.output_w, c.output_h, c.aspect), 100);
	}

	// A width less than 50 from the full size snaps to it: 591 is 49 away and becomes 640, 590 is
	// 50 away and stays. Otherwise the height follows the aspect ratio, and both sides are at
	// least 10, so 5 becomes 10 x 10 rather than 10 x 5.
	struct Snap
	{
		int w;
		int new_w, new_h;
	};
	// Full size 640 x 320 at 2:1.
	for(Snap c : { Snap{ 620, 640, 320 }, Snap{ 689, 640, 320 }, Snap{ 591, 640, 320 },
				   Snap{ 590, 590, 295 }, Snap{ 300, 300, 150 }, Snap{ 5, 10, 10 },
				   Snap{ 30, 30, 15 }, Snap{ 1000, 1000, 500 } })
	{
		int w = 0, h = 0;
		snap_size(c.w, 640, 320, 2.0f, w, h);
		EXPECT_EQ(w, c.new_w) << c.w;
		EXPECT_EQ(h, c.new_h) << c.w;
	}
}

namespace {

// A main window and a video window on a server of the test's own, the
// video window's loop running.
struct OwnVideoWindow
{
	// On an early return display stays null, which is why the tests assert on it before they
	// dereference window.
	OwnVideoWindow()
	{
		gx_init_threads();
		if(server.name.empty()) return;
		snprintf(mwindow.display, sizeof(mwindow.display), "%s", server.name.c_str());
		mwindow.gui = new MainWindowGUI(mwindow.display, 200, 100);
		mwindow.output_w = 640;
		mwindow.output_h = 320;
		mwindow.aspect_w = 2;
		mwindow.aspect_h = 1;
		window = std::make_unique<VideoWindow>(&mwindow);
		window->visible = 1;
		window->create_objects();
		if(window->gui) window->start();
		// A second connection lets the tests query the window and send it events without sharing
		// the connection its loop uses.
		display = XOpenDisplay(server.name.c_str());
	}
	~OwnVideoWindow()
	{
		// The window goes first, since its thread has to end before the main window's GUI is
		// deleted.
		window.reset();
		if(display) XCloseDisplay(display);
		delete mwindow.gui;
		mwindow.gui = nullptr;
	}
	// Runs f under the window's lock, as the loop would.
	template <class F>
	void locked(F f)
	{
		GX_WindowLock hold(window->gui);
		f();
	}
	// Returns the pixel's low 24 bits, or -1 if no image could be read. It takes the lock itself,
	// so it is called outside locked(). Reading the pixmap instead of the window works even while
	// the window is not viewable.
	int canvas_pixel(int x, int y)
	{
		int value = -1;
		locked([&] {
			XSync(window->gui->get_display(), False);
			XImage *image = XGetImage(display, window->gui->canvas->get_pixmap(), x, y, 1, 1,
									  AllPlanes, ZPixmap);
			if(image)
			{
				value = static_cast<int>(XGetPixel(image, 0, 0) & 0xffffff);
				XDestroyImage(image);
			}
		});
		return value;
	}

	// Declared first and so destroyed last, after the destructor has closed the clients'
	// connections.
	OwnXServer server;
	MainWindow mwindow;
	std::unique_ptr<VideoWindow> window;
	Display *display = nullptr;
};

} // namespace

TEST(VideoWindow, TitleAndResizesSnapToTheFullSize)
{
	OwnVideoWindow own;
	ASSERT_NE(own.display, nullptr);
	VideoWindow &window = *own.window;
	ASSERT_NE(window.gui, nullptr);
	// The window's thread takes the server's sizes under the window's lock:
	// they are read under it too.
	own.locked([&] {
		EXPECT_EQ(window.get_w(), 320);
		EXPECT_EQ(window.get_h(), 160);
		EXPECT_STREQ(window.gui->get_title(), "Ostrel: Video out 50%");
	});

	struct Case
	{
		int w;
		int new_w, new_h;
		const char *title;
	};
	for(Case c : { Case{ 620, 640, 320, "Ostrel: Video out 100%" },
				   Case{ 480, 480, 240, "Ostrel: Video out 75%" },
				   Case{ 5, 10, 10, "Ostrel: Video out 2%" } })
	{
		own.locked([&] {
			// Stands in for a size reported by the server. The checks share its lock so that the
			// loop cannot apply another size in between.
			window.gui->resize_event(c.w, c.w / 2);
			EXPECT_EQ(window.width.load(), c.new_w) << c.w;
			EXPECT_EQ(window.get_w(), c.new_w) << c.w;
			EXPECT_EQ(window.get_h(), c.new_h) << c.w;
			EXPECT_EQ(window.gui->canvas->get_w(), c.new_w) << c.w;
			EXPECT_EQ(window.gui->canvas->get_h(), c.new_h) << c.w;
			EXPECT_STREQ(window.gui->get_title(), c.title);
		});
	}
	window.original_size();
	own.locked([&] {
		EXPECT_EQ(window.get_w(), 640);
		EXPECT_EQ(window.get_h(), 320);
		EXPECT_STREQ(window.gui->get_title(), "Ostrel: Video out 100%");
	});

	// "w" hides the window; with Shift it is not handled.
	Window xwindow = window.gui->get_x_window();
	// The event travels through the server, so the window's own thread handles it. The state field
	// carries Shift.
	auto send_key = [&](unsigned int state) {
		XEvent event{};
		event.xkey.type = KeyPress;
		event.xkey.display = own.display;
		event.xkey.window = xwindow;
		event.xkey.root = DefaultRootWindow(own.display);
		event.xkey.keycode = XKeysymToKeycode(own.display, state ? XK_W : XK_w);
		event.xkey.state = state;
		event.xkey.same_screen = True;
		XSendEvent(own.display, xwindow, False, KeyPressMask, &event);
		XFlush(own.display);
	};
	ASSERT_TRUE(wait_until([&] {
		XWindowAttributes a;
		return XGetWindowAttributes(own.display, xwindow, &a) && a.map_state == IsViewable;
	}));
	send_key(ShiftMask);
	send_key(0);
	// Polled because the key is handled on the other thread some time after it was sent.
	EXPECT_TRUE(wait_until([&] { return window.visible == 0; }));
	EXPECT_TRUE(window.gui->get_hidden());
	window.show_window();
	EXPECT_EQ(window.visible, 1);
}

TEST(VideoWindow, CropBoxStaysInsideAndInOrder)
{
	OwnVideoWindow own;
	ASSERT_NE(own.display, nullptr);
	VideoWindow &window = *own.window;
	ASSERT_NE(window.gui, nullptr);
	VideoWindowGUI &gui = *window.gui;
	VideoWindowCanvas &canvas = *gui.canvas;
	const int w = 320, h = 160;
	// Taken before cropping starts, as the reference for both the inverted handle and its later
	// removal.
	int background = own.canvas_pixel(3, 3);

	// Outside crop mode a press does nothing.
	own.locked([&] { EXPECT_EQ(canvas.press(5, 5), 0); });
	window.start_cropping();
	EXPECT_EQ(window.cropping, 1);
	EXPECT_EQ(gui.x1, 0);
	EXPECT_EQ(gui.y1, 0);
	EXPECT_EQ(gui.x2, w);
	EXPECT_EQ(gui.y2, h);
	// The top-left handle is drawn inverted.
	EXPECT_EQ(own.canvas_pixel(3, 3), background ^ 0xffffff);

	// One gesture: where to press, the handle that must be picked, where to drag to, and the box
	// expected afterwards.
	struct Drag
	{
		const char *name;
		int press_x, press_y, handle, to_x, to_y;
		int x1, y1, x2, y2;
	};
	// The order matters, as each drag starts from the box the previous one left. A corner moves by
	// the pointer's travel, not to the pointer: pressing at (5, 5) and dragging to (45, 25) moves
	// (0, 0) to (40, 20). In the turning case (40, 20) travels 160 and 100 to (200, 120), beyond
	// (160, 80), so the two corners trade places.
	const Drag drags[] = {
		{ "top-left past the edge", 5, 5, 1, -50, -40, 0, 0, w, h },
		{ "bottom-right past the edge", w - 5, h - 5, 3, w + 90, h + 90, 0, 0, w, h },
		{ "bottom-right inwards", w - 5, h - 5, 3, 155, 75, 0, 0, 160, 80 },
		{ "top-left inwards", 5, 5, 1, 45, 25, 40, 20, 160, 80 },
		// Past the opposite corner: the box turns around, in order again.
		{ "top-left past bottom-right", 45, 25, 1, 205, 125, 160, 80, 200, 120 },
		// Onto the opposite corner: the box keeps a pixel.
		{ "bottom-left onto top-right", 165, 115, 2, 205, 75, 200, 80, 201, 81 },
	};
	for(const Drag &d : drags)
	{
		SCOPED_TRACE(d.name);
		own.locked([&] {
			EXPECT_EQ(canvas.press(d.press_x, d.press_y), 1);
			EXPECT_EQ(canvas.current_operation, d.handle);
			canvas.drag(d.to_x, d.to_y);
			canvas.release();
		});
		EXPECT_EQ(canvas.dragging, 0);
		EXPECT_EQ(gui.x1, d.x1);
		EXPECT_EQ(gui.y1, d.y1);
		EXPECT_EQ(gui.x2, d.x2);
		EXPECT_EQ(gui.y2, d.y2);
		EXPECT_LT(gui.x1, gui.x2);
		EXPECT_LT(gui.y1, gui.y2);
	}

	// A 2:1 box back in output pixels: the window showed half of them.
	own.locked([&] {
		canvas.press(w - 5, h - 5);
		canvas.release();
	});
	// Sets a box of 160 x 80 directly, under the lock because the window's thread can use these
	// fields too.
	own.locked([&] {
		gui.x1 = 40;
		gui.y1 = 20;
		gui.x2 = 200;
		gui.y2 = 100;
	});
	float ratio_w = 0, ratio_h = 0;
	window.get_aspect_ratio(ratio_w, ratio_h);
	EXPECT_EQ(ratio_w, 2.0f);
	EXPECT_EQ(ratio_h, 1.0f);
	// Leaving crop mode sets the width to the box's 200 - 40 = 160 and converts the box to output
	// pixels. The output is 640 wide and the window was 320, so coordinates double: 40 becomes 80
	// and 200 becomes 400.
	window.stop_cropping();
	EXPECT_EQ(window.cropping, 0);
	EXPECT_EQ(window.width.load(), 160);
	EXPECT_EQ(gui.x1, 80);
	EXPECT_EQ(gui.y1, 40);
	EXPECT_EQ(gui.x2, 400);
	EXPECT_EQ(gui.y2, 200);
	// Drawing the box twice erased it.
	EXPECT_EQ(own.canvas_pixel(3, 3), background);
}

TEST(VideoWindow, WithoutAWindowNothingHappens)
{
	MainWindow mwindow;
	VideoWindow window(&mwindow);
	window.create_objects();
	EXPECT_EQ(window.get_bitmap(), nullptr);
	EXPECT_EQ(window.update(nullptr), 0);
	EXPECT_EQ(window.original_size(), 0);
	// Reports success but must not enter crop mode, as there is no canvas to draw a box on.
	EXPECT_EQ(window.start_cropping(), 0);
	EXPECT_EQ(window.cropping, 0);
	float w = 0, h = 0;
	window.get_aspect_ratio(w, h);
	EXPECT_EQ(window.stop_cropping(), 0);
	// The visible flag is set even with no window to show, while the reported size stays 0.
	EXPECT_EQ(window.show_window(), 0);
	EXPECT_EQ(window.visible, 1);
	EXPECT_EQ(window.get_w(), 0);
	EXPECT_EQ(window.get_h(), 0);
}
