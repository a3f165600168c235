// Frames played through the X11 driver show in the video window: read back
// from the window itself, on a server of the test's own.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "core/videoconfig.h"
#include "devices/vdevicex11.h"
#include "devices/videodevice.h"
#include "devices/videowindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/bitmap.h"
#include "gxkit/vframe.h"
#include "gxkit/window.h"
#include "ownxserver.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Pairs the video window with the main window for one scope.
struct Paired
{
	Paired(MainWindow &mwindow, VideoWindow *window) : mwindow(mwindow)
	{
		mwindow.video_window = window;
	}
	~Paired() { mwindow.video_window = nullptr; }
	MainWindow &mwindow;
};

// The colour of a frame pixel, different for each frame.
int colour(int x, int y, int seed)
{
	return ((x * 5 + seed * 60) & 0xff) << 16 | ((y * 3) & 0xff) << 8 | ((seed * 90 + 30) & 0xff);
}

std::unique_ptr<VFrame> make_frame(int w, int h, int seed)
{
	auto frame = std::make_unique<VFrame>(nullptr, w, h, VFRAME_VPIXEL);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			unsigned char *p = frame->get_rows()[y] + 4 * x;
			int c = colour(x, y, seed);
			p[0] = c >> 16;
			p[1] = (c >> 8) & 0xff;
			p[2] = c & 0xff;
			p[3] = 0xff;
		}
	return frame;
}

// Pixels of the window that differ from the frame's over w x h.
int wrong_pixels(Display *display, Window window, int w, int h, int seed)
{
	XImage *image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
	if(!image) return -1;
	int wrong = 0;
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
			if(static_cast<int>(XGetPixel(image, x, y) & 0xffffff) != colour(x, y, seed)) wrong++;
	XDestroyImage(image);
	return wrong;
}

} // namespace

TEST(VDeviceX11, FramesShowInTheVideoWindow)
{
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	gx_init_threads();
	MainWindow mwindow;
	snprintf(mwindow.display, sizeof(mwindow.display), "%s", server.name.c_str());
	mwindow.gui = new MainWindowGUI(mwindow.display, 200, 100);
	ASSERT_NE(mwindow.gui->get_display(), nullptr);
	mwindow.output_w = 320;
	mwindow.output_h = 160;
	mwindow.aspect_w = 2;
	mwindow.aspect_h = 1;
	Display *display = XOpenDisplay(server.name.c_str());
	ASSERT_NE(display, nullptr);
	{
		VideoWindow window(&mwindow);
		Paired paired(mwindow, &window);
		window.visible = 1;
		window.create_objects();
		ASSERT_NE(window.gui, nullptr);
		ASSERT_EQ(window.start(), 0);
		// The canvas's window exists once the loop has realized the window.
		Window canvas = 0;
		ASSERT_TRUE(wait_until([&] {
			canvas = window.gui->canvas->get_x_window();
			XWindowAttributes a;
			return canvas && XGetWindowAttributes(display, canvas, &a) && a.map_state == IsViewable;
		}));

		VideoConfig config;
		config.video_out_driver = PLAYBACK_X11;
		VideoDevice device(&mwindow);
		ASSERT_EQ(device.open_output(&config, 30, 320, 160), 0);
		ArrayList<int> *strategies = device.get_render_strategies();
		ASSERT_NE(strategies, nullptr);
		// A 24-bit display takes raw frames and the full console only.
		ASSERT_EQ(strategies->total, 2);
		EXPECT_EQ(strategies->values[0], 2);
		EXPECT_EQ(strategies->values[1], 4);
		EXPECT_EQ(device.output_visible(), 1);
		EXPECT_EQ(device.start_playback(), 0);

		auto first = make_frame(320, 160, 1);
		ASSERT_EQ(device.write_buffer(first.get()), 0);
		EXPECT_TRUE(wait_until([&] { return wrong_pixels(display, canvas, 320, 160, 1) == 0; }))
			<< wrong_pixels(display, canvas, 320, 160, 1);
		GX_Bitmap *bitmap = device.get_bitmap();
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->get_w(), 320);
		EXPECT_EQ(bitmap->get_h(), 160);

		// A smaller window between two frames: the next one is drawn into a
		// bitmap of the new size.
		window.width = 160;
		window.resize_window();
		EXPECT_EQ(window.get_w(), 160);
		EXPECT_EQ(window.get_h(), 80);
		auto second = make_frame(320, 160, 2);
		ASSERT_EQ(device.write_buffer(second.get()), 0);
		auto *driver = static_cast<VDeviceX11 *>(device.get_output_base());
		EXPECT_EQ(driver->bitmap_w, 160);
		EXPECT_EQ(driver->bitmap_h, 80);
		EXPECT_EQ(driver->bitmap->get_w(), 160);
		EXPECT_TRUE(wait_until([&] { return wrong_pixels(display, canvas, 160, 80, 2) == 0; }))
			<< wrong_pixels(display, canvas, 160, 80, 2);

		EXPECT_EQ(device.stop_playback(), 0);
		window.hide_window();
		EXPECT_EQ(device.output_visible(), 0);
		device.close_all();
		EXPECT_EQ(device.get_output_base(), nullptr);
	}
	XCloseDisplay(display);
	delete mwindow.gui;
	mwindow.gui = nullptr;
}

TEST(VDeviceX11, WithoutAVideoWindowNothingIsDrawn)
{
	MainWindow mwindow;
	VideoWindow window(&mwindow);
	Paired paired(mwindow, &window);
	window.create_objects();
	VideoConfig config;
	VideoDevice device(&mwindow);
	ASSERT_EQ(device.open_output(&config, 30, 64, 32), 0);
	auto frame = make_frame(64, 32, 0);
	EXPECT_EQ(device.output_visible(), 0);
	EXPECT_EQ(device.get_bitmap(), nullptr);
	EXPECT_EQ(device.write_buffer(frame.get()), 0);
	EXPECT_EQ(device.start_playback(), 0);
	EXPECT_EQ(device.stop_playback(), 0);
	device.close_all();
}
