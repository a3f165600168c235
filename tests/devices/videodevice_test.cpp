// The video device's dispatch to its drivers, its states, and screen
// capture of a pattern drawn on a server of the test's own.
#include <gtest/gtest.h>

#include "core/videoconfig.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"
#include "ownxserver.h"
#include "testhome.h"

#include <cstdio>
#include <string>

// Drives a VideoDevice built without a main window through open, transfer and close calls, and
// checks return codes and public state after each step. The failure cases reuse one device, so
// close_all() has to bring it back to a state from which it can be opened again. The playback
// state is then checked with no output open at all. The capture test draws a pattern in an X
// window and compares what read_buffer() delivers with the function that chose the drawing
// colours, so both sides share one definition.
TEST(VideoDevice, DriverCodesWithoutADriverFail)
{
	VideoConfig config;
	VideoDevice device;
	VFrame frame(nullptr, 8, 8, VFRAME_VPIXEL);

	// Playback code 2 is named but has no driver.
	config.video_out_driver = PLAYBACK_FIREWIRE;
	EXPECT_EQ(device.open_output(&config, 30, 8, 8), 1);
	EXPECT_EQ(device.get_output_base(), nullptr);
	EXPECT_EQ(device.write_buffer(&frame), 1);
	EXPECT_EQ(device.start_playback(), 1);
	EXPECT_EQ(device.stop_playback(), 0);
	EXPECT_EQ(device.get_render_strategies(), nullptr);
	EXPECT_EQ(device.output_visible(), 0);
	EXPECT_EQ(device.get_bitmap(), nullptr);
	device.close_all();

	// A Video4Linux device file that does not open is named.
	std::string missing = testing_support::make_temp_dir("v4l") + "/video";
	struct Case
	{
		int code;
		const char *message;
	};
	// The whole stderr text is compared, newline included. The path lies in a fresh temporary
	// directory where nothing created the file, so the open fails with ENOENT.
	const std::string no_file = "VideoDevice::open_input: No such file or directory\n";
	// The c_str() pointers stay valid because no_file outlives the loop. Code 9 matches no driver
	// and has to fail without printing.
	for(Case c : { Case{ VIDEO4LINUX, no_file.c_str() }, Case{ VIDEO4LINUX2, no_file.c_str() },
				   Case{ 9, "" } })
	{
		SCOPED_TRACE(c.code);
		config.video_in_driver = c.code;
		snprintf(config.v4l_in_device, sizeof(config.v4l_in_device), "%s", missing.c_str());
		testing::internal::CaptureStderr();
		EXPECT_EQ(device.open_input(&config, 8, 8, 0, 0, 1, 30), 1);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
		EXPECT_EQ(device.zoom, -1);
		// Nothing was captured: the read says so.
		EXPECT_EQ(device.read_buffer(&frame), 1);
		EXPECT_EQ(device.get_failed(), 0);
		// Belongs inside the loop: the failed open left zoom at -1, and only after this call is it
		// expected back at 1.0.
		device.close_all();
		// Built state again: the next open sets the capture window up anew.
		EXPECT_EQ(device.zoom, 1.0f);
		EXPECT_EQ(device.r, 0);
		EXPECT_EQ(device.capture_configured, 0);
	}
}

TEST(VideoDevice, FieldOrderAndLatency)
{
	VideoDevice device;
	EXPECT_EQ(device.swap_fields, 0);
	device.set_field_order(0);
	EXPECT_EQ(device.swap_fields, 1);
	device.set_field_order(1);
	EXPECT_EQ(device.swap_fields, 0);
	device.set_latency_counter(3);
	EXPECT_EQ(device.latency_counter, 3);
	device.interrupt_playback();
	EXPECT_EQ(device.interrupt, 1);
	// The return value is 1 because no output is open, yet the call still clears interrupt and
	// sets is_playing_back.
	EXPECT_EQ(device.start_playback(), 1);
	EXPECT_EQ(device.interrupt, 0);
	EXPECT_EQ(device.is_playing_back, 1);
	device.stop_playback();
	EXPECT_EQ(device.is_playing_back, 0);
}

namespace {

// Four colours around (42, 44) on a window at the screen's top left.
int pattern(int x, int y)
{
	static const int colours[] = { 0xff0000, 0x00ff00, 0x0000ff, 0xf0e0d0 };
	// Bit 0 of the index means right of the split, bit 1 below it: (50, 10) gives 1, green, and
	// (50, 50) gives 3, 0xf0e0d0.
	return colours[(x >= 42 ? 1 : 0) + (y >= 44 ? 2 : 0)];
}

} // namespace

TEST(VideoDevice, ScreenCaptureHoldsTheDrawnPattern)
{
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	Display *display = XOpenDisplay(server.name.c_str());
	ASSERT_NE(display, nullptr);
	XSetWindowAttributes attributes{};
	// Keeps a window manager from moving or framing the window, so window coordinates equal screen
	// coordinates.
	attributes.override_redirect = True;
	attributes.background_pixel = 0;
	Window window =
		XCreateWindow(display, DefaultRootWindow(display), 0, 0, 120, 120, 0, CopyFromParent,
					  InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
	// Must come before the mapping, or MapNotify is not reported and the loop below waits forever.
	XSelectInput(display, window, StructureNotifyMask);
	XMapWindow(display, window);
	XEvent event;
	do XNextEvent(display, &event);
	while(event.type != MapNotify);
	GC gc = XCreateGC(display, window, 0, nullptr);
	for(int quadrant = 0; quadrant < 4; quadrant++)
	{
		// Quadrants are numbered like the index in pattern(). Quadrant 3 starts at (42, 44) and is
		// 78 x 76, which ends exactly at the window's 120 x 120 corner.
		int x = quadrant & 1 ? 42 : 0, y = quadrant & 2 ? 44 : 0;
		XSetForeground(display, gc, pattern(x, y));
		XFillRectangle(display, window, gc, x, y, quadrant & 1 ? 78 : 42, quadrant & 2 ? 76 : 44);
	}
	// Returns once the server has carried out the fills, so the capture cannot meet a half-drawn
	// pattern.
	XSync(display, False);

	VideoConfig config;
	config.video_in_driver = SCREENCAPTURE;
	snprintf(config.screencapture_display, sizeof(config.screencapture_display), "%s",
			 server.name.c_str());
	VideoDevice device;
	// The area starts at (10, 20), which puts the colour split at column 32 and row 24 of the
	// frame, its exact middle.
	ASSERT_EQ(device.open_input(&config, 64, 48, 10, 20, 1, 30), 0);
	EXPECT_EQ(device.get_failed(), 0);
	EXPECT_EQ(device.get_keepalive(), nullptr);
	for(int model : { VFRAME_VPIXEL, VFRAME_RAW })
	{
		SCOPED_TRACE(model);
		VFrame frame(nullptr, 64, 48, model);
		// Black is not among the four colours, so a pixel the capture leaves unwritten counts as
		// wrong.
		frame.clear_frame();
		ASSERT_EQ(device.read_buffer(&frame), 0);
		int bytes = model == VFRAME_VPIXEL ? 4 : 3;
		int wrong = 0;
		for(int y = 0; y < 48; y++)
			for(int x = 0; x < 64; x++)
			{
				unsigned char *p = frame.get_rows()[y] + x * bytes;
				int got = p[0] << 16 | p[1] << 8 | p[2];
				if(got != pattern(x + 10, y + 20)) wrong++;
			}
		EXPECT_EQ(wrong, 0);
	}
	device.close_all();
	// After closing, the read has to be refused before the frame is used, since it is null here.
	EXPECT_EQ(device.read_buffer(nullptr), 1);

	// A display that is not there fails the open.
	snprintf(config.screencapture_display, sizeof(config.screencapture_display), ":4711");
	testing::internal::CaptureStderr();
	EXPECT_EQ(device.open_input(&config, 64, 48, 0, 0, 1, 30), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("VideoDevice::open_input: "), std::string::npos) << err;
	VFrame frame(nullptr, 64, 48, VFRAME_VPIXEL);
	EXPECT_EQ(device.read_buffer(&frame), 1);
	device.close_all();
	XFreeGC(display, gc);
	XCloseDisplay(display);
}
