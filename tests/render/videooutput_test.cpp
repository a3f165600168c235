// Playback's video output on the video device: a pass over a 25 fps movie
// shows, in the video window, the frame that belongs to the pass position,
// read back from the window on an X server of the test's own.

// Before the X headers, whose macros would clash with its names.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "core/assets.h"
#include "core/edits.h"
#include "core/vedits.h"
#include "core/videoconfig.h"
#include "core/vtrack.h"
#include "devices/videowindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/vframe.h"
#include "gxkit/window.h"
#include "headless_project.h"
#include "media/file.h"
#include "render/playbackengine.h"
#include "render/renderengine.h"
#include "render/videodeviceoutput.h"
#include "tests/devices/ownxserver.h"
#include "tests/media/mov/video_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

constexpr long RATE = 8000;
constexpr int FRAMES = 25, W = 64, H = 48;

// The solid colour of frame n of the movie, as 0xRRGGBB.
int colour_of(long n) { return (20 + 9 * n) << 16 | (230 - 7 * n) << 8 | (40 + 5 * n); }

bool same_colour(unsigned long pixel, int colour)
{
	for(int shift : { 0, 8, 16 })
		if(std::abs(int(pixel >> shift & 0xff) - (colour >> shift & 0xff)) > 4) return false;
	return true;
}

// The colour at the middle of the window.
unsigned long middle_pixel(Display *display, Window window, int w, int h)
{
	XImage *image = XGetImage(display, window, w / 2, h / 2, 1, 1, AllPlanes, ZPixmap);
	if(!image) return ~0UL;
	const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
	XDestroyImage(image);
	return pixel;
}

// Passes each frame on to the device and, before the pass goes on, waits
// until the window shows it, noting the frame and the pass position.
struct WatchedOutput : PlaybackVideoOutput
{
	WatchedOutput(MainWindow *mwindow, Display *display, Window window, int w, int h)
		: device(mwindow), display(display), window(window), w(w), h(h)
	{
	}
	int start_playback() override { return device.start_playback(); }
	int stop_playback() override { return device.stop_playback(); }
	int write_buffer(VFrame *frame) override
	{
		const int result = device.write_buffer(frame);
		RenderEngine *pass = engine->current_pass();
		if(!pass) return result;
		const long shown = pass->video_thread().current_frame.load();
		Seen seen = { shown, pass->position(), false };
		seen.in_window = wait_until(
			[&] { return same_colour(middle_pixel(display, window, w, h), colour_of(shown)); });
		this->seen.push_back(seen);
		return result;
	}

	struct Seen
	{
		long frame, position;
		bool in_window;
	};
	VideoDeviceOutput device;
	Display *display;
	Window window;
	int w, h;
	PlaybackEngine *engine = nullptr;
	std::vector<Seen> seen;
};

} // namespace

TEST(VideoDeviceOutput, PlaybackShowsTheFrameOfThePassPositionInTheVideoWindow)
{
	::OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	gx_init_threads();
	const std::string dir = make_temp_dir("vout");
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	snprintf(mw.display, sizeof(mw.display), "%s", server.name.c_str());
	mw.gui = new MainWindowGUI(mw.display, 200, 100);
	ASSERT_NE(mw.gui->get_display(), nullptr);
	mw.sample_rate = RATE;
	mw.frame_rate = 25;
	mw.track_w = mw.output_w = W;
	mw.track_h = mw.output_h = H;

	// One second of frames, each a colour of its own.
	const std::string path = dir + "/colours.mov";
	char filter[256];
	snprintf(filter, sizeof(filter),
			 "color=c=black:size=%dx%d:rate=25,format=rgb24,geq=r='20+9*N':g='230-7*N':b='40+5*N'",
			 W, H);
	ASSERT_TRUE(video_test::run("ffmpeg -v error -y -f lavfi -i \"" + std::string(filter) +
								"\" -frames:v " + std::to_string(FRAMES) +
								" -c:v rawvideo -pix_fmt rgb24 '" + path + "'"));
	Asset *asset = mw.assets->update(path.c_str());
	{
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
	}
	mw.tracks->add_video_track(0);
	VEdit *edit = (VEdit *)mw.tracks->last->edits->append_new_edit();
	edit->asset = asset;
	edit->startproject = 0;
	edit->length = FRAMES;
	edit->startsource = 0;

	Display *display = XOpenDisplay(server.name.c_str());
	ASSERT_NE(display, nullptr);
	{
		VideoWindow window(&mw);
		mw.video_window = &window;
		window.visible = 1;
		window.create_objects();
		ASSERT_NE(window.gui, nullptr);
		ASSERT_EQ(window.start(), 0);
		Window canvas = 0;
		ASSERT_TRUE(wait_until([&] {
			canvas = window.gui->canvas->get_x_window();
			XWindowAttributes a;
			return canvas && XGetWindowAttributes(display, canvas, &a) && a.map_state == IsViewable;
		}));

		// The window at the output size shows every pixel of the frames.
		window.original_size();
		ASSERT_EQ(window.get_w(), W);
		ASSERT_TRUE(wait_until([&] {
			XWindowAttributes a;
			return XGetWindowAttributes(display, canvas, &a) && a.width == W;
		}));
		WatchedOutput output(&mw, display, canvas, window.get_w(), window.get_h());
		{
			PlaybackEngine engine(&mw);
			output.engine = &engine;
			engine.set_video_output(&output);
			engine.set_range(0, RATE, 0, 0, 1.0f);
			ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
			ASSERT_EQ(engine.start_playback(), 0);
			engine.wait_for_completion();
			engine.stop_playback(0);
		}

		ASSERT_FALSE(output.seen.empty());
		long previous = -1;
		for(const auto &seen : output.seen)
		{
			SCOPED_TRACE("frame " + std::to_string(seen.frame) + " at sample " +
						 std::to_string(seen.position));
			EXPECT_TRUE(seen.in_window);
			// The clock may have moved on while the frame was drawn, but an
			// early frame waits until one frame before its time (the wait in
			// whole milliseconds, cut short by up to one).
			EXPECT_LE(seen.frame,
					  (std::min(seen.position, RATE - 1) + RATE / 1000) * 25 / RATE + 1);
			EXPECT_GT(seen.frame, previous);
			previous = seen.frame;
		}
		EXPECT_EQ(previous, FRAMES - 1);
		// The last frame stays in the window after the pass.
		EXPECT_TRUE(same_colour(middle_pixel(display, canvas, window.get_w(), window.get_h()),
								colour_of(FRAMES - 1)));
		mw.video_window = nullptr;
	}
	XCloseDisplay(display);
	delete mw.gui;
	mw.gui = nullptr;
	remove_tree(dir);
}

// Without a video window the device opens and shows nothing; a driver
// that does not exist leaves the pass without video.
TEST(VideoDeviceOutput, WithoutAWindowNothingIsShownAndABadDriverDoesNotOpen)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	VideoDeviceOutput output(&mw);
	EXPECT_EQ(output.start_playback(), 0);
	VFrame frame(nullptr, 8, 8, VFRAME_VPIXEL, -1);
	EXPECT_EQ(output.write_buffer(&frame), 0);
	EXPECT_EQ(output.output_visible(), 0);
	EXPECT_EQ(output.stop_playback(), 0);
	EXPECT_EQ(output.write_buffer(&frame), 1);

	mw.preferences->vconfig->video_out_driver = 7;
	testing::internal::CaptureStdout();
	EXPECT_EQ(output.start_playback(), 1);
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_NE(printed.find("VideoDeviceOutput::start_playback: the video driver 7 did not open."),
			  std::string::npos)
		<< printed;
	EXPECT_EQ(output.write_buffer(&frame), 1);
	// The render's preview goes to the window whatever the driver.
	VideoDeviceOutput preview(&mw, 1);
	EXPECT_EQ(preview.start_playback(), 0);
}
