// The video-in monitor on an X server of the test's own: DV frames and
// motion-JPEG fields are decoded at their own size and scaled into the
// window whatever the project's size (pixels read back from the window,
// compared with ffmpeg's decoding); plain RGB frames are shown directly;
// the capture is steered without jumps and with a zoom that stays usable.
#include <gtest/gtest.h>

#include <functional>

#include "core/asset.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "devices/recordmonitor.h"
#include "devices/videodevice.h"
#include "devices/vdevice1394.h"
#include "dvstream.h"
#include "gxkit/vframe.h"
#include "gxkit/windowlock.h"
#include "headless_project.h"
#include "lmlstream.h"
#include "media/file.h"
#include "ownxserver.h"
#include "testhome.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testing_support::HeadlessProject;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::run_command;

namespace {

// A monitor of the given capture driver for a project of w x h.
struct Monitor
{
	HeadlessProject project;
	Record record{ nullptr, &project.mwindow, 0, 0 };
	Asset asset;
	std::unique_ptr<RecordEngine> engine;
	std::unique_ptr<RecordVideoWindow> window;

	Monitor(int driver, int w, int h)
	{
		project.preferences().vconfig->video_in_driver = driver;
		asset.width = w;
		asset.height = h;
		record.record_video = 0;
		engine = std::make_unique<RecordEngine>(&project.mwindow, &record, nullptr, &asset);
		window = std::make_unique<RecordVideoWindow>(engine.get(), &record);
	}
	int open()
	{
		if(window->create_objects()) return 1;
		// Frames are read back once the window is on the screen.
		return wait_until([this] {
			RecordVideoWindowGUI *gui = window->gui;
			GX_WindowLock hold(gui);
			XWindowAttributes attributes;
			XGetWindowAttributes(gui->get_display(), gui->canvas->get_x_window(), &attributes);
			return attributes.map_state == IsViewable;
		})
				   ? 0
				   : 1;
	}
	// Hands over one compressed frame and waits until it was shown.
	bool show_compressed(const std::string &data)
	{
		VFrame frame;
		frame.allocate_compressed_data(static_cast<long>(data.size()));
		memcpy(frame.get_data(), data.data(), data.size());
		frame.set_compressed_size(static_cast<long>(data.size()));
		long before = window->frames_shown();
		engine->monitor_frame(&frame);
		return wait_until([&] { return window->frames_shown() > before; });
	}
	// The canvas as the server shows it.
	XImage *read_back()
	{
		RecordVideoWindowGUI *gui = window->gui;
		GX_WindowLock hold(gui);
		XSync(gui->get_display(), False);
		return XGetImage(gui->get_display(), gui->canvas->get_x_window(), 0, 0,
						 gui->canvas->get_w(), gui->canvas->get_h(), AllPlanes, ZPixmap);
	}
};

// Points the windows made by this test at a server of its own.
struct OwnDisplay
{
	OwnXServer server;
	std::string previous;
	OwnDisplay()
	{
		if(const char *d = getenv("DISPLAY")) previous = d;
		setenv("DISPLAY", server.name.c_str(), 1);
	}
	~OwnDisplay()
	{
		if(previous.empty())
			unsetenv("DISPLAY");
		else
			setenv("DISPLAY", previous.c_str(), 1);
	}
};

struct Pixel
{
	int r, g, b;
};

Pixel pixel_of(XImage *image, int x, int y)
{
	unsigned long p = XGetPixel(image, x, y);
	return { static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
			 static_cast<int>(p & 0xff) };
}

std::string make_dv(const char *target, const char *size)
{
	std::string dir = make_temp_dir("dv");
	EXPECT_EQ(run_command(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + size +
						  ":rate=25 -frames:v 1 -target " + target + " -f dv " + dir + "/f.dv"),
			  0);
	return read_file(dir + "/f.dv");
}

// ffmpeg's decoding of a DV frame as RGB rows, with the full-range formula
// the colour converter uses.
std::string reference_rgb(const std::string &frame)
{
	std::string dir = make_temp_dir("ref");
	FILE *file = fopen((dir + "/f.dv").c_str(), "wb");
	fwrite(frame.data(), 1, frame.size(), file);
	fclose(file);
	EXPECT_EQ(run_command("ffmpeg -v error -y -f dv -i " + dir +
						  "/f.dv -frames:v 1 -vf scale=in_range=full:out_range=full -f rawvideo "
						  "-pix_fmt rgb24 " +
						  dir + "/f.rgb"),
			  0);
	return read_file(dir + "/f.rgb");
}

// A monitor pass of a video-only recording from `driver` into a MOV of
// `codec`: the capture thread reads the device and hands each frame to the
// video-in monitor, whose display thread decodes and draws it.
struct MonitorPass
{
	HeadlessProject project;
	Record record{ nullptr, &project.mwindow, 0, 0 };
	std::string dir = make_temp_dir("pass");
	std::string path = dir + "/take.mov";
	Asset asset{ path.c_str() };
	File file;
	std::unique_ptr<RecordEngine> engine;
	std::unique_ptr<RecordVideoWindow> window;

	MonitorPass(int driver, int w, int h, const char *codec)
	{
		project.mwindow.sample_rate = 8000;
		project.mwindow.frame_rate = 10;
		Preferences &p = project.preferences();
		p.vconfig->video_in_driver = driver;
		p.vconfig->capture_length = 20;
		record.record_audio = 0;
		record.record_video = 1;
		record.monitor_video = 1;
		asset.format = FILE_MOV;
		asset.video_data = 1;
		asset.layers = 1;
		asset.frame_rate = 10;
		asset.sample_rate = 8000;
		asset.width = w;
		asset.height = h;
		snprintf(asset.compression, sizeof(asset.compression), "%s", codec);
	}
	~MonitorPass()
	{
		// The monitor goes first: the engine then stops the pass.
		window.reset();
		engine.reset();
		file.close_file();
	}
	// Opens the file, the window and starts monitoring.
	int start(VDevice1394::StartGrabbing dv_start = nullptr)
	{
		if(file.try_to_open_file(project.mwindow.plugindb, &asset, 1, 1)) return 1;
		engine = std::make_unique<RecordEngine>(&project.mwindow, &record, &file, &asset);
		engine->vdevice->dv_start = dv_start;
		engine->initialize();
		window = std::make_unique<RecordVideoWindow>(engine.get(), &record);
		if(window->create_objects()) return 1;
		if(!wait_until([this] {
			   RecordVideoWindowGUI *gui = window->gui;
			   GX_WindowLock lock(gui);
			   XWindowAttributes attributes;
			   XGetWindowAttributes(gui->get_display(), gui->canvas->get_x_window(), &attributes);
			   return attributes.map_state == IsViewable;
		   }))
			return 1;
		return engine->start_monitor();
	}
	XImage *read_back()
	{
		RecordVideoWindowGUI *gui = window->gui;
		GX_WindowLock lock(gui);
		XSync(gui->get_display(), False);
		return XGetImage(gui->get_display(), gui->canvas->get_x_window(), 0, 0,
						 gui->canvas->get_w(), gui->canvas->get_h(), AllPlanes, ZPixmap);
	}
};

// The PSNR of the window's pixels against the pixels `expected(x, y)` of
// the picture of w x h that the window shows scaled.
template <class Expected>
double window_psnr(XImage *image, int w, int h, Expected &&expected)
{
	double sum = 0;
	long n = 0;
	for(int y = 0; y < image->height; y++)
		for(int x = 0; x < image->width; x++)
		{
			Pixel p = pixel_of(image, x, y);
			const unsigned char *e =
				expected(static_cast<int>(static_cast<long>(x) * w / image->width),
						 static_cast<int>(static_cast<long>(y) * h / image->height));
			for(int c = 0; c < 3; c++)
			{
				double d = (c == 0 ? p.r : c == 1 ? p.g : p.b) - e[c];
				sum += d * d;
				n++;
			}
		}
	return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

} // namespace

TEST(RecordMonitor, DVFramesAtProjectSizesSmallerAndLargerThanTheStream)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	struct Case
	{
		const char *target, *size;
		int height, project_w, project_h, monitor_w;
	};
	// PAL and NTSC into projects smaller and larger than the stream, and a
	// monitor wider than it.
	const Case cases[] = { { "pal-dv", "720x576", 576, 320, 240, 320 },
						   { "pal-dv", "720x576", 576, 1024, 768, 560 },
						   { "ntsc-dv", "720x480", 480, 320, 240, 320 },
						   { "ntsc-dv", "720x480", 480, 1920, 1080, 400 } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE(std::string(c.target) + " into " + std::to_string(c.project_w));
		std::string frame = make_dv(c.target, c.size);
		ASSERT_EQ(frame.size(), c.height == 576 ? 144000u : 120000u);
		std::string reference = reference_rgb(frame);
		ASSERT_EQ(reference.size(), 720u * c.height * 3);
		Monitor monitor(CAPTURE_FIREWIRE, c.project_w, c.project_h);
		monitor.record.video_window_w = c.monitor_w;
		ASSERT_EQ(monitor.open(), 0);
		ASSERT_TRUE(monitor.show_compressed(frame));
		XImage *image = monitor.read_back();
		ASSERT_NE(image, nullptr);
		int w = image->width, h = image->height;
		EXPECT_EQ(w, c.monitor_w);
		// 4:3 in single precision.
		EXPECT_EQ(h, static_cast<int>(c.monitor_w / (4.0f / 3.0f)));
		long error = 0, samples = 0, far = 0;
		for(int y = 0; y < h; y += 7)
			for(int x = 0; x < w; x += 5)
			{
				Pixel p = pixel_of(image, x, y);
				const unsigned char *r =
					reinterpret_cast<const unsigned char *>(reference.data()) +
					(static_cast<long>(y) * c.height / h * 720 + static_cast<long>(x) * 720 / w) *
						3;
				int e = std::abs(p.r - r[0]) + std::abs(p.g - r[1]) + std::abs(p.b - r[2]);
				error += e;
				if(e > 60) far++;
				samples += 3;
			}
		XDestroyImage(image);
		// Two decoders of the same frame agree closely on average.
		EXPECT_LT(static_cast<double>(error) / samples, 12.0) << far << " of " << samples / 3;
	}
}

TEST(RecordMonitor, MotionJPEGFieldsInterleaveAndABrokenFieldIsSkipped)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	std::string dir = make_temp_dir("mjpg");
	// Field 0 red, field 1 blue; one field in grey.
	ASSERT_EQ(run_command("convert -size 720x240 xc:'rgb(255,0,0)' -quality 95 " + dir +
						  "/f0.jpg && convert -size 720x240 xc:'rgb(0,0,255)' -quality 95 " + dir +
						  "/f1.jpg && convert -size 720x240 xc:'rgb(255,255,255)' " +
						  "-colorspace Gray -quality 95 " + dir + "/g.jpg"),
			  0);
	std::string red = read_file(dir + "/f0.jpg"), blue = read_file(dir + "/f1.jpg"),
				grey = read_file(dir + "/g.jpg");
	// One processor decodes the fields in turn, two side by side.
	for(int processors : { 1, 2 })
	{
		int project_w = processors == 1 ? 320 : 1280;
		SCOPED_TRACE(project_w);
		Monitor monitor(CAPTURE_LML, project_w, project_w * 3 / 4);
		monitor.record.processors = processors;
		ASSERT_EQ(monitor.open(), 0);
		struct Shown
		{
			std::string frame;
			Pixel even, odd;
		};
		const Shown frames[] = {
			{ red + blue, { 255, 0, 0 }, { 0, 0, 255 } },
			// The second field cut short: only the first is drawn, the odd
			// rows keep the last frame's field.
			{ grey + red.substr(0, 200), { 255, 255, 255 }, { 0, 0, 255 } },
			// The next frame decodes whole again.
			{ red + grey, { 255, 0, 0 }, { 255, 255, 255 } },
		};
		for(const Shown &shown : frames)
		{
			ASSERT_TRUE(monitor.show_compressed(shown.frame));
			XImage *image = monitor.read_back();
			ASSERT_NE(image, nullptr);
			for(int y = 0; y < image->height; y += 3)
			{
				// The display row this window row was scaled from.
				int source = y * 480 / image->height;
				Pixel want = source % 2 ? shown.odd : shown.even;
				for(int x : { 0, image->width / 2, image->width - 1 })
				{
					Pixel p = pixel_of(image, x, y);
					ASSERT_NEAR(p.r, want.r, 6) << x << "," << y;
					ASSERT_NEAR(p.g, want.g, 6) << x << "," << y;
					ASSERT_NEAR(p.b, want.b, 6) << x << "," << y;
				}
			}
			XDestroyImage(image);
		}
	}
}

// Plain RGB frames from Video4Linux are shown directly, scaled to the
// window.
TEST(RecordMonitor, RGBFramesShowDirectly)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	Monitor monitor(VIDEO4LINUX2, 64, 48);
	ASSERT_EQ(monitor.open(), 0);
	ASSERT_NE(monitor.window->gui->channel_picker, nullptr);
	VFrame frame(nullptr, 64, 48, VFRAME_RAW);
	for(int y = 0; y < 48; y++)
		for(int x = 0; x < 64; x++)
		{
			unsigned char *p = frame.get_rows()[y] + x * 3;
			p[0] = x < 32 ? 200 : 10;
			p[1] = 100;
			p[2] = y < 24 ? 30 : 250;
		}
	monitor.engine->monitor_frame(&frame);
	XImage *image = monitor.read_back();
	ASSERT_NE(image, nullptr);
	int w = image->width, h = image->height;
	for(int y : { 0, h / 2 - 2, h / 2 + 2, h - 1 })
		for(int x : { 0, w / 2 - 2, w / 2 + 2, w - 1 })
		{
			Pixel p = pixel_of(image, x, y);
			EXPECT_EQ(p.r, x < w / 2 ? 200 : 10) << x << "," << y;
			EXPECT_EQ(p.g, 100);
			EXPECT_EQ(p.b, y < h / 2 ? 30 : 250) << x << "," << y;
		}
	XDestroyImage(image);
	// Without monitoring nothing reaches the window.
	monitor.record.monitor_video = 0;
	frame.clear_frame();
	monitor.engine->monitor_frame(&frame);
	image = monitor.read_back();
	EXPECT_EQ(pixel_of(image, 0, 0).r, 200);
	XDestroyImage(image);
}

TEST(RecordMonitor, SteeringTitleAndSnapping)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	Monitor monitor(VIDEO4LINUX2, 720, 480);
	ASSERT_EQ(monitor.open(), 0);
	RecordVideoWindowGUI *gui = monitor.window->gui;
	Record &record = monitor.record;
	// 320 of the 720 pixels across.
	EXPECT_STREQ(gui->get_title(), "Ostrel: Video in 44%");
	GX_WindowLock hold(gui);
	// A move, then Shift pressed mid-drag zooms from where it was.
	gui->start_drag(100, 100, 0);
	gui->drag(110, 95, 0);
	EXPECT_EQ(record.video_x, 10);
	EXPECT_EQ(record.video_y, -5);
	gui->drag(110, 95, 1);
	EXPECT_FLOAT_EQ(record.video_zoom, 1.0f);
	gui->drag(110, 143, 1);
	EXPECT_FLOAT_EQ(record.video_zoom, 1.1f);
	EXPECT_EQ(record.video_x, 10);
	// The zoom never falls to zero or below, nor grows past 4.
	gui->drag(110, -2000, 1);
	EXPECT_GT(record.video_zoom * 480, 3.9f);
	gui->drag(110, 5000, 1);
	EXPECT_FLOAT_EQ(record.video_zoom, 4.0f);
	gui->end_drag();
	EXPECT_FALSE(gui->translating || gui->zooming);
	for(int i = 0; i < 60; i++) gui->set_translation(0, 0, record.video_zoom - 0.1f);
	EXPECT_GT(record.video_zoom, 0.0f);
	// Within 50 pixels of the full width the monitor snaps to it.
	gui->resize_event(690, 400);
	EXPECT_EQ(gui->get_w(), 720);
	EXPECT_EQ(gui->get_h(), 540 + 30);
	EXPECT_STREQ(gui->get_title(), "Ostrel: Video in 100%");
	gui->resize_event(400, 400);
	EXPECT_EQ(gui->get_w(), 400);
	EXPECT_EQ(gui->get_h(), 300 + 30);
	EXPECT_EQ(record.video_window_w, 400);
}

// The recorder's luma expansion: i x 1.1644 - 15.9885, rounded, held to
// 0..255.
TEST(RecordMonitor, LumaExpansion)
{
	Record record(nullptr, nullptr, 0, 0);
	const int cases[][2] = { { 16, 3 }, { 235, 255 }, { 0, 0 }, { 255, 255 }, { 128, 133 } };
	for(const auto &c : cases) EXPECT_EQ(record.luma_table[c[0]], c[1]) << c[0];
}

// Keys typed into the monitor nudge the capture; Ctrl with them zooms;
// "w" closes the monitor.
TEST(RecordMonitor, KeysSteerAndClose)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	Monitor monitor(VIDEO4LINUX2, 720, 480);
	ASSERT_EQ(monitor.open(), 0);
	Display *x = XOpenDisplay(display.server.name.c_str());
	ASSERT_NE(x, nullptr);
	Window window = monitor.window->gui->get_x_window();
	Record &record = monitor.record;
	auto locked = [&](const std::function<bool()> &test) {
		RecordVideoWindowGUI *gui = monitor.window->gui;
		GX_WindowLock hold(gui);
		return test();
	};
	struct Step
	{
		KeySym key;
		bool ctrl;
		int x, y;
		float zoom;
	};
	const Step steps[] = { { XK_Right, false, 1, 0, 1.0f }, { XK_Right, false, 2, 0, 1.0f },
						   { XK_Left, false, 1, 0, 1.0f },  { XK_Page_Down, false, 1, 1, 1.0f },
						   { XK_Left, true, 1, 1, 0.9f },   { XK_Right, true, 1, 1, 1.0f } };
	for(const Step &s : steps)
	{
		XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
		KeyCode ctrl = XKeysymToKeycode(x, XK_Control_L);
		if(s.ctrl) XTestFakeKeyEvent(x, ctrl, True, CurrentTime);
		XTestFakeKeyEvent(x, XKeysymToKeycode(x, s.key), True, CurrentTime);
		XTestFakeKeyEvent(x, XKeysymToKeycode(x, s.key), False, CurrentTime);
		if(s.ctrl) XTestFakeKeyEvent(x, ctrl, False, CurrentTime);
		XSync(x, False);
		// The window's thread steers under the window's lock.
		EXPECT_TRUE(wait_until([&] {
			return locked([&] {
				return record.video_x == s.x && record.video_y == s.y &&
					   std::abs(record.video_zoom - s.zoom) < 1e-4f;
			});
		})) << s.x
			<< " " << s.y << " " << s.zoom;
	}
	XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
	XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_w), True, CurrentTime);
	XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_w), False, CurrentTime);
	XSync(x, False);
	EXPECT_TRUE(wait_until([&] { return locked([&] { return record.video_window_open == 0; }); }));
	EXPECT_TRUE(locked([&] { return record.monitor_video == 0; }));
	XCloseDisplay(x);
}

// A frame handed over while the display thread still works on the last
// one is dropped; the frames shown are whole ones.
TEST(RecordMonitor, FramesArrivingWhileDecodingAreDropped)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	std::string dir = make_temp_dir("drop");
	ASSERT_EQ(run_command("convert -size 720x240 xc:'rgb(255,0,0)' " + dir +
						  "/r.jpg && convert -size 720x240 xc:'rgb(0,0,255)' " + dir + "/b.jpg"),
			  0);
	std::string red = read_file(dir + "/r.jpg"), blue = read_file(dir + "/b.jpg");
	Monitor monitor(CAPTURE_LML, 720, 480);
	ASSERT_EQ(monitor.open(), 0);
	auto compressed = [](const std::string &data) {
		auto frame = std::make_unique<VFrame>();
		frame->allocate_compressed_data(static_cast<long>(data.size()));
		memcpy(frame->get_data(), data.data(), data.size());
		frame->set_compressed_size(static_cast<long>(data.size()));
		return frame;
	};
	auto all_red = compressed(red + red), all_blue = compressed(blue + blue);
	// The display thread cannot draw while the window is held.
	{
		GX_WindowLock hold(monitor.window->gui);
		monitor.engine->monitor_frame(all_red.get());
		monitor.engine->monitor_frame(all_blue.get());
	}
	ASSERT_TRUE(wait_until([&] { return monitor.window->frames_shown() == 1; }));
	XImage *image = monitor.read_back();
	ASSERT_NE(image, nullptr);
	EXPECT_GT(pixel_of(image, 10, 10).r, 240);
	EXPECT_GT(pixel_of(image, 10, 11).r, 240);
	XDestroyImage(image);
	ASSERT_TRUE(monitor.show_compressed(blue + blue));
	EXPECT_EQ(monitor.window->frames_shown(), 2);
	image = monitor.read_back();
	EXPECT_GT(pixel_of(image, 10, 10).b, 240);
	EXPECT_LT(pixel_of(image, 10, 11).r, 15);
	XDestroyImage(image);
}

// The monitor's button bar carries the recording transport at the size of
// 26: right of the channel picker for Video4Linux, at its left end
// otherwise, and for the LML 33 board the "Swap fields" box right of it,
// which sets the recorder's field order.
TEST(RecordMonitor, ButtonBarCarriesTheTransport)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	struct Case
	{
		int driver, x;
		bool swap_box;
	};
	for(Case c : { Case{ VIDEO4LINUX, 135, false }, Case{ SCREENCAPTURE, 5, false },
				   Case{ CAPTURE_LML, 5, true } })
	{
		SCOPED_TRACE(c.driver);
		Monitor monitor(c.driver, 320, 240);
		ASSERT_EQ(monitor.open(), 0);
		RecordVideoWindowGUI *gui = monitor.window->gui;
		GX_WindowLock hold(gui);
		RecordGUITransport *transport = gui->transport.get();
		ASSERT_NE(transport, nullptr);
		EXPECT_EQ(transport->rewind_button->get_x(), c.x);
		EXPECT_EQ(transport->rewind_button->get_y(), 2);
		EXPECT_EQ(transport->rewind_button->get_h(), 26);
		EXPECT_EQ(transport->end_button->get_x() + 26 + 10, transport->x_end);
		// The recorder takes sound too: no one-frame button.
		EXPECT_EQ(transport->record_frame, nullptr);
		EXPECT_EQ(gui->reverse_interlace != nullptr, c.swap_box);
		if(gui->reverse_interlace)
		{
			EXPECT_EQ(gui->reverse_interlace->get_x(), transport->x_end);
			EXPECT_EQ(gui->reverse_interlace->get_y(), 7);
			gui->reverse_interlace->update(1);
			gui->reverse_interlace->handle_event();
			EXPECT_EQ(monitor.record.reverse_interlace, 1);
		}
	}
}

// Monitoring the LML 33 board: the capture thread reads the board's stream
// and hands each frame over; the two field decoders decode its fields into
// the even and odd rows, with the luma expansion, one after the other on one
// processor and side by side on two.  "Swap fields" unticked shows the
// board's second field on the even rows, ticked its first.
TEST(RecordMonitor, MonitoringTheBoardShowsItsFieldsInterleaved)
{
	using namespace lmlstream;
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	struct Case
	{
		int reverse_interlace, processors;
	};
	for(Case c : { Case{ 0, 1 }, Case{ 1, 2 } })
	{
		SCOPED_TRACE(c.reverse_interlace);
		MonitorPass pass(CAPTURE_LML, W, 2 * H, "mjpa");
		std::string fifo = pass.dir + "/board";
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		Preferences &p = pass.project.preferences();
		snprintf(p.vconfig->lml_in_device, sizeof(p.vconfig->lml_in_device), "%s", fifo.c_str());
		pass.record.reverse_interlace = c.reverse_interlace;
		pass.record.processors = c.processors;
		// Twenty frames of the same two fields, then the board goes quiet
		// without closing its stream.
		const Bytes first = encode_field(0), second = encode_field(1);
		Bytes stream;
		for(uint32_t s = 1; s <= 20; s++) stream += board_field(first, s) + second;
		auto board = std::async(std::launch::async, [&] {
			int fd = open(fifo.c_str(), O_WRONLY);
			if(fd >= 0 &&
			   write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size()))
			{
				close(fd);
				return -1;
			}
			return fd;
		});
		ASSERT_EQ(pass.start(), 0);
		int fd = board.get();
		ASSERT_GE(fd, 0);
		ASSERT_TRUE(wait_until([&] { return pass.window->frames_shown() >= 2; }));
		XImage *image = pass.read_back();
		ASSERT_NE(image, nullptr);
		// ffmpeg's decoding of each field; display row y shows row y / 2 of
		// field y % 2, with the luma expansion.
		std::string decoded[2];
		for(int seed = 0; seed < 2; seed++)
		{
			std::string jpeg = pass.dir + "/f" + std::to_string(seed) + ".jpg";
			FILE *out = fopen(jpeg.c_str(), "wb");
			ASSERT_NE(out, nullptr);
			const Bytes &field = seed ? second : first;
			fwrite(field.data(), 1, field.size(), out);
			fclose(out);
			ASSERT_EQ(run_command("ffmpeg -v error -y -i " + jpeg + " -f rawvideo -pix_fmt rgb24 " +
								  jpeg + ".rgb"),
					  0);
			decoded[seed] = read_file(jpeg + ".rgb");
			ASSERT_EQ(decoded[seed].size(), static_cast<size_t>(W * H * 3));
		}
		auto source = [&](int shown_first) {
			return [&, shown_first](int x, int y) {
				static thread_local unsigned char pixel[3];
				int seed = (y % 2 == 0) == (shown_first == 0) ? 0 : 1;
				const unsigned char *raw =
					reinterpret_cast<const unsigned char *>(decoded[seed].data()) +
					(y / 2 * W + x) * 3;
				for(int i = 0; i < 3; i++) pixel[i] = pass.record.luma_table[raw[i]];
				return static_cast<const unsigned char *>(pixel);
			};
		};
		int board_first = c.reverse_interlace ? 0 : 1;
		double right = window_psnr(image, W, 2 * H, source(board_first));
		double swapped = window_psnr(image, W, 2 * H, source(!board_first));
		XDestroyImage(image);
		EXPECT_GT(right, 30.0);
		EXPECT_LT(swapped, 20.0);
		close(fd);
	}
}

// Monitoring IEEE 1394: the capture thread hands each DV frame over and the
// DV decoder draws it at the stream's own size, scaled into the window.
TEST(RecordMonitor, MonitoringIEEE1394ShowsTheDecodedFrames)
{
	OwnDisplay display;
	ASSERT_FALSE(display.server.name.empty());
	struct Case
	{
		const char *target, *size;
		int height;
	};
	for(Case c : { Case{ "pal-dv", "720x576", 576 }, Case{ "ntsc-dv", "720x480", 480 } })
	{
		SCOPED_TRACE(c.target);
		std::string frame = make_dv(c.target, c.size);
		std::string reference = reference_rgb(frame);
		ASSERT_EQ(reference.size(), 720u * c.height * 3);
		MonitorPass pass(CAPTURE_FIREWIRE, 320, 240, "dvc ");
		ASSERT_EQ(pass.start(dvstream::start_ring), 0);
		auto *driver = static_cast<VDevice1394 *>(pass.engine->vdevice->get_input_base());
		ASSERT_NE(driver, nullptr);
		ASSERT_NE(driver->grabber, nullptr);
		// Fewer frames than the grabber has slots: the feed never waits.
		std::thread feeder = dvstream::feed(driver->grabber, frame, 8);
		feeder.join();
		ASSERT_TRUE(wait_until([&] { return pass.window->frames_shown() >= 2; }));
		XImage *image = pass.read_back();
		ASSERT_NE(image, nullptr);
		const unsigned char *rgb = reinterpret_cast<const unsigned char *>(reference.data());
		double psnr = window_psnr(image, 720, c.height, [&](int x, int y) {
			return rgb + (static_cast<long>(y) * 720 + x) * 3;
		});
		XDestroyImage(image);
		EXPECT_GT(psnr, 30.0);
	}
}
