// The channel picker: its arrows step through the channel list with the
// wrap-around and out-of-range rules, and each channel shown is tuned on
// the capture device at its table's frequency; the picture setters store
// and apply all five values.
#include <gtest/gtest.h>

#include "gxkit/windowlock.h"
#include "core/asset.h"
#include "core/videoconfig.h"
#include "devices/channel.h"
#include "devices/channelpicker.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/sysio.h"
#include "devices/videodevice.h"
#include "gxkit/subwindow.h"
#include "gxkit/window.h"
#include "faketuner.h"
#include "headless_project.h"
#include "ownxserver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <linux/videodev2.h>
#include <string>
#include <thread>
#include <vector>

using testing_support::HeadlessProject;

using faketuner::FakeTuner;

namespace {

struct Rig
{
	HeadlessProject project;
	Record record{ nullptr, &project.mwindow, 0, 0 };
	Asset asset;
	FakeTuner tuner;
	std::unique_ptr<RecordEngine> engine;
	ArrayList<Channel *> channels;

	explicit Rig(int count)
	{
		asset.width = 64;
		asset.height = 48;
		engine = std::make_unique<RecordEngine>(&project.mwindow, &record, nullptr, &asset);
		VideoConfig config;
		config.video_in_driver = VIDEO4LINUX2;
		snprintf(config.v4l_in_device, sizeof(config.v4l_in_device), "/dev/video-test");
		engine->vdevice->set_sysio(&tuner);
		EXPECT_EQ(engine->vdevice->open_input(&config, 64, 48, 0, 0, 1, 25), 0);
		// Channels "E5", "E6", ... of pal-europe, titled "c0", "c1", ...
		for(int i = 0; i < count; i++)
		{
			Channel *channel = new Channel;
			snprintf(channel->title, sizeof(channel->title), "c%d", i);
			channel->freqtable = 5;
			channel->entry = 6 + i;
			channel->norm = PAL;
			channels.append(channel);
		}
	}
	~Rig()
	{
		engine->vdevice->close_all();
		for(int i = 0; i < channels.total; i++) delete channels.values[i];
	}
};

} // namespace

TEST(ChannelPicker, StepsWrapAndTuneByTheFrequencyTable)
{
	struct Case
	{
		int count, start;
		const char *steps; // 'u' up, 'd' down
		int end;
		const char *shown;
		std::vector<int> tuned; // channel numbers tuned, in order
	};
	const Case cases[] = {
		{ 3, 2, "u", 0, "c0", { 0 } },
		{ 3, 0, "d", 2, "c2", { 2 } },
		{ 3, 1, "uu", 0, "c0", { 2, 0 } },
		{ 3, 7, "", 7, "Channel", {} },
		{ 3, 7, "u", 0, "c0", { 0 } },
		// Down from beyond the list changes nothing until it is back in it.
		{ 3, 7, "dddd", 3, "Channel", {} },
		{ 3, 7, "ddddd", 2, "c2", { 2 } },
		{ 0, 0, "u", 0, "Channel", {} },
		{ 0, 0, "d", -1, "Channel", {} },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.count) + " channels from " + std::to_string(c.start) + " " +
					 c.steps);
		Rig rig(c.count);
		rig.record.current_channel = c.start;
		ChannelPicker picker(rig.engine.get(), &rig.channels, nullptr);
		for(const char *s = c.steps; *s; s++)
			*s == 'u' ? picker.channel_up() : picker.channel_down();
		EXPECT_EQ(rig.record.current_channel, c.end);
		EXPECT_STREQ(picker.current_channel_name(), c.shown);
		std::vector<uint32_t> expected;
		for(int n : c.tuned) expected.push_back(rig.channels.values[n]->tuner_frequency());
		EXPECT_EQ(rig.tuner.frequencies, expected);
		EXPECT_EQ(rig.tuner.standards.size(), c.tuned.size());
		for(v4l2_std_id standard : rig.tuner.standards) EXPECT_EQ(standard, V4L2_STD_PAL);
	}
	// E5 of pal-europe lies at 175.25 MHz.
	Rig rig(1);
	EXPECT_EQ(rig.channels.values[0]->tuner_frequency(), 2804);
}

// Fine tune adds tuner steps; an input without a tuner is selected but
// has no frequency to set.
TEST(ChannelPicker, FineTuneAndInputsWithoutATuner)
{
	Rig rig(2);
	rig.channels.values[0]->fine_tune = 3;
	rig.channels.values[1]->input = 1;
	rig.record.current_channel = 1;
	ChannelPicker picker(rig.engine.get(), &rig.channels, nullptr);
	picker.channel_up();
	picker.channel_up();
	EXPECT_EQ(rig.tuner.inputs, (std::vector<int>{ 0, 1 }));
	EXPECT_EQ(rig.tuner.frequencies, (std::vector<uint32_t>{ 2807 }));
}

TEST(ChannelPicker, PictureSettersStoreAndApplyAllFive)
{
	Rig rig(0);
	ChannelPicker picker(rig.engine.get(), &rig.channels, nullptr);
	picker.set_brightness(100);
	rig.tuner.controls.clear();
	picker.set_contrast(-100);
	picker.set_color(50);
	picker.set_hue(-50);
	picker.set_whiteness(0);
	EXPECT_EQ(rig.record.video_brightness, 100);
	EXPECT_EQ(rig.record.video_contrast, -100);
	// The last call applied all five, brightness, hue, colour, contrast,
	// whiteness, over the device's 0..200.
	ASSERT_GE(rig.tuner.controls.size(), 5u);
	std::vector<std::pair<uint32_t, int32_t>> last(rig.tuner.controls.end() - 5,
												   rig.tuner.controls.end());
	std::vector<std::pair<uint32_t, int32_t>> expected = { { V4L2_CID_BRIGHTNESS, 200 },
														   { V4L2_CID_HUE, 50 },
														   { V4L2_CID_SATURATION, 150 },
														   { V4L2_CID_CONTRAST, 0 },
														   { V4L2_CID_WHITENESS, 100 } };
	EXPECT_EQ(last, expected);
}

// On a window: the button shows the current title, and the arrows step.
TEST(ChannelPicker, ArrowsOnAWindow)
{
	Rig rig(3);
	rig.record.current_channel = 2;
	GX_Window window(nullptr, 0, "Ostrel: Picker test", 200, 40);
	ASSERT_NE(window.get_display(), nullptr);
	GX_SubWindow *bar = window.add_subwindow(new GX_SubWindow(0, 0, 200, 30));
	ChannelPicker picker(rig.engine.get(), &rig.channels, bar);
	picker.create_objects(5, 2);
	EXPECT_STREQ(picker.button->get_text(), "c2");
	EXPECT_EQ(picker.button->get_w(), 80);
	EXPECT_EQ(picker.up->get_x(), 5 + 80 + 5);
	EXPECT_EQ(picker.down->get_x(), picker.up->get_x() + 20);
	picker.up->handle_event();
	EXPECT_STREQ(picker.button->get_text(), "c0");
	picker.down->handle_event();
	picker.down->handle_event();
	EXPECT_STREQ(picker.button->get_text(), "c1");
	EXPECT_EQ(rig.tuner.frequencies.back(),
			  static_cast<uint32_t>(rig.channels.values[1]->tuner_frequency()));
}

namespace {

// Presses a key through XTest on a server of the test's own, with the
// window focused.
void press_key(Display *display, Window window, KeySym keysym, bool ctrl = false)
{
	XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
	KeyCode code = XKeysymToKeycode(display, keysym);
	KeyCode ctrl_code = XKeysymToKeycode(display, XK_Control_L);
	if(ctrl) XTestFakeKeyEvent(display, ctrl_code, True, CurrentTime);
	XTestFakeKeyEvent(display, code, True, CurrentTime);
	XTestFakeKeyEvent(display, code, False, CurrentTime);
	if(ctrl) XTestFakeKeyEvent(display, ctrl_code, False, CurrentTime);
	XSync(display, False);
}

bool viewable(Display *display, Window window)
{
	XWindowAttributes attributes;
	XGetWindowAttributes(display, window, &attributes);
	return attributes.map_state == IsViewable;
}

} // namespace

// The Up and Down arrow keys step like the arrows, typed into the window.
TEST(ChannelPicker, ArrowKeys)
{
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	Display *display = XOpenDisplay(server.name.c_str());
	ASSERT_NE(display, nullptr);
	Rig rig(3);
	rig.record.current_channel = 0;
	GX_Window window(server.name.c_str(), 0, "Ostrel: Picker keys", 200, 40);
	GX_SubWindow *bar = window.add_subwindow(new GX_SubWindow(0, 0, 200, 30));
	ChannelPicker picker(rig.engine.get(), &rig.channels, bar);
	picker.create_objects(5, 2);
	std::thread loop([&] { window.run_window(); });
	ASSERT_TRUE(wait_until([&] { return viewable(display, window.get_x_window()); }));
	struct Step
	{
		KeySym key;
		int channel;
	};
	const Step steps[] = { { XK_Up, 1 }, { XK_Up, 2 }, { XK_Up, 0 }, { XK_Down, 2 } };
	for(const Step &s : steps)
	{
		press_key(display, window.get_x_window(), s.key);
		// The window's thread steps the channel under the window's lock.
		EXPECT_TRUE(wait_until([&] {
			GX_WindowLock hold(&window);
			return rig.record.current_channel == s.channel;
		})) << s.channel;
	}
	EXPECT_TRUE(wait_until([&] {
		GX_WindowLock hold(&window);
		return !strcmp(picker.button->get_text(), "c2");
	}));
	EXPECT_EQ(rig.tuner.frequencies.back(),
			  static_cast<uint32_t>(rig.channels.values[2]->tuner_frequency()));
	window.set_done(0);
	loop.join();
	XCloseDisplay(display);
}
