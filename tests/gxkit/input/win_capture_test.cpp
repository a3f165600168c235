// Screen capture reads back what a window shows.
#include <gtest/gtest.h>

#include "gxkit/canvas.h"
#include "gxkit/capture.h"
#include "gxkit/vframe.h"
#include "gxkit/window.h"
#include "win_inpututil.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using wintest::Input;
using wintest::LoopThread;
using wintest::TestDisplay;

TEST(WinCapture, CapturedFramesHoldTheScreensPixels)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "capture", 100, 60, 0, 0, 0, 0);
	GX_Canvas *canvas = nullptr;
	window.add_subwindow(canvas = new GX_Canvas(0, 0, 100, 60, 0));
	canvas->set_color(0x3060C0);
	canvas->draw_box(0, 0, 50, 60);
	canvas->set_color(0xE0A010);
	canvas->draw_box(50, 0, 50, 60);
	LoopThread loop(&window);
	ASSERT_TRUE(input.place(window.get_x_window()));
	wintest::locked(&window, [&] { canvas->flash(); });
	ASSERT_TRUE(test.ping(window.get_x_window()));
	int rx, ry;
	input.root_of(window.get_x_window(), 0, 0, rx, ry);
	struct Case
	{
		int model;
		int bytes;
	};
	for(Case c : { Case{ VFRAME_VPIXEL, 4 }, Case{ VFRAME_RAW, 3 } })
	{
		GX_Capture capture(100, 60, nullptr);
		ASSERT_TRUE(capture.is_open());
		// Xvfb has MIT-SHM: full-size grabs go through the shared segment.
		EXPECT_EQ(capture.uses_shm(), XShmQueryExtension(test.get()) ? 1 : 0);
		// The full frame takes the shared path, a smaller frame the plain one.
		for(int frame_w : { 100, 70 })
		{
			VFrame frame(nullptr, frame_w, 60, c.model, -1);
			ASSERT_EQ(capture.capture_frame(&frame, rx, ry), 0);
			unsigned char *left = frame.get_rows()[10] + 10 * c.bytes;
			unsigned char *right = frame.get_rows()[10] + 65 * c.bytes;
			EXPECT_EQ(left[0], 0x30) << frame_w;
			EXPECT_EQ(left[1], 0x60);
			EXPECT_EQ(left[2], 0xC0);
			EXPECT_EQ(right[0], 0xE0) << frame_w;
			EXPECT_EQ(right[1], 0xA0);
			EXPECT_EQ(right[2], 0x10);
		}
		VFrame frame(nullptr, 100, 60, c.model, -1);
		// A region off the screen's edge is cut, not read past.
		EXPECT_EQ(capture.capture_frame(&frame, 100000, 100000), 1);
	}
	loop.stop(0);
}

namespace {

// The permission bits (octal text) of this process's System V segments.
std::vector<std::string> own_segments()
{
	std::vector<std::string> out;
	std::ifstream in("/proc/sysvipc/shm");
	std::string line;
	std::getline(in, line);
	while(std::getline(in, line))
	{
		std::istringstream fields(line);
		std::string key, id, perms, size, cpid;
		fields >> key >> id >> perms >> size >> cpid;
		if(cpid == std::to_string(getpid())) out.push_back(perms);
	}
	return out;
}

} // namespace

TEST(WinCapture, TheSharedSegmentIsPrivateAndGoesWithTheCapture)
{
	TestDisplay test;
	ASSERT_TRUE(own_segments().empty());
	{
		GX_Capture capture(64, 32, nullptr);
		if(!capture.uses_shm()) GTEST_SKIP() << "the server has no MIT-SHM";
		// Readable by this user only, and already marked for removal (01000),
		// so that nothing stays behind when the program dies.
		EXPECT_EQ(own_segments(), std::vector<std::string>{ "1600" });
	}
	EXPECT_TRUE(own_segments().empty());
}

TEST(WinCapture, NothingShowsBeforeTheFlash)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "flash", 100, 100, 0, 0, 0, 0);
	GX_Canvas *canvas = nullptr;
	window.add_subwindow(canvas = new GX_Canvas(10, 10, 50, 50, 0x102030));
	LoopThread loop(&window);
	ASSERT_TRUE(input.place(window.get_x_window()));
	auto shown = [&](int x, int y) {
		XSync(window.get_display(), False);
		return test.pixel(canvas->get_x_window(), x, y);
	};
	wintest::locked(&window, [&] {
		canvas->set_color(0xFF8080);
		canvas->draw_box(0, 0, 50, 50);
		EXPECT_EQ(shown(5, 5), 0x102030);
		canvas->flash(0, 0, 25, 50);
		EXPECT_EQ(shown(5, 5), 0xFF8080);
		EXPECT_EQ(shown(40, 5), 0x102030);
	});
	// An expose is answered from the pixmap.
	XClearArea(test.get(), canvas->get_x_window(), 0, 0, 0, 0, True);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	wintest::locked(&window, [&] { EXPECT_EQ(shown(40, 5), 0xFF8080); });
	loop.stop(0);
}
