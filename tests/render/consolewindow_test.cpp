// The console window on an X server of the test's own: clicks and drags on
// a strip's mute, invert, fade and pan change what the console mixes, the
// strips follow tracks that come and go, and "w" hides the window.
#include <gtest/gtest.h>

#include "gxkit/windowlock.h"
#include "core/aedits.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/edits.h"
#include "core/filehtal.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "own_x_server.h"
#include "render/amodule.h"
#include "render/console.h"
#include "render/consolestrip.h"
#include "render/consolewindow.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playbackengine.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginserver.h"
#include "render/vmodule.h"
#include "gxkit/popupmenu.h"
#include "render/virtualconsole.h"
#include "tests/media/mov/video_helpers.h"
#include "video_pass.h"
#include "gxkit/button.h"
#include "gxkit/meter.h"
#include "gxkit/pan.h"
#include "gxkit/slider.h"
#include "gxkit/textbox.h"
#include "gxkit/toggle.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include "wait_until.h"

using namespace testing_support;

namespace {

constexpr long RATE = 8000;
constexpr long LENGTH = 4000;

using testing_support::wait_until;

struct ConsoleWindowFixture : ::testing::Test
{
	void SetUp() override
	{
		ASSERT_FALSE(server.name.empty());
		snprintf(mw.display, sizeof(mw.display), "%s", server.name.c_str());
		dir = make_temp_dir("console");
		mw.sample_rate = RATE;
		const char *tones[] = { "sine 300", "square 170" };
		for(int i = 0; i < 2; i++)
		{
			const std::string path = dir + "/t" + std::to_string(i) + ".wav";
			ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.5 " + tones[i] +
								  " vol 0.5"),
					  0);
			Asset *asset = mw.assets->update(path.c_str());
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
			mw.tracks->add_audio_track(0);
			auto *edit = static_cast<AEdit *>(mw.tracks->last->edits->append_new_edit());
			edit->asset = asset;
			edit->startproject = 0;
			edit->length = LENGTH;
			edit->startsource = 0;
			edit->channel = 0;
		}
		x = XOpenDisplay(server.name.c_str());
		ASSERT_NE(x, nullptr);
		// Tall enough for three strips one under the other.
		console->h = 400;
		console->create_window();
		ASSERT_TRUE(console->gui);
		window = static_cast<ConsoleWindow *>(console->gui);
		console->start();
		ASSERT_TRUE(wait_until([&] { return strips() == 2; }));
	}

	void TearDown() override
	{
		if(x) XCloseDisplay(x);
		remove_tree(dir);
	}

	int strips()
	{
		GX_WindowLock hold(window);
		return static_cast<int>(window->strips.size());
	}

	// The root position of a strip widget's point (dx, dy).
	void place(GX_WindowBase *widget, int dx, int dy, int &rx, int &ry)
	{
		int wx, wy;
		Window top;
		{
			GX_WindowLock hold(window);
			wx = widget->get_absolute_x() + dx;
			wy = widget->get_absolute_y() + dy;
			top = window->get_x_window();
		}
		Window child;
		XTranslateCoordinates(x, top, DefaultRootWindow(x), wx, wy, &rx, &ry, &child);
	}

	void press(GX_WindowBase *widget, int dx, int dy)
	{
		int rx, ry;
		place(widget, dx, dy, rx, ry);
		XRaiseWindow(x, window->get_x_window());
		XTestFakeMotionEvent(x, 0, rx, ry, CurrentTime);
		XTestFakeButtonEvent(x, 1, True, CurrentTime);
		XFlush(x);
	}

	void move_to(GX_WindowBase *widget, int dx, int dy)
	{
		int rx, ry;
		place(widget, dx, dy, rx, ry);
		XTestFakeMotionEvent(x, 0, rx, ry, CurrentTime);
		XFlush(x);
	}

	void release()
	{
		XTestFakeButtonEvent(x, 1, False, CurrentTime);
		XFlush(x);
	}

	void click(GX_WindowBase *widget, int dx = 8, int dy = 8)
	{
		press(widget, dx, dy);
		release();
	}

	// Opens a popup and chooses its row (rows of 20 pixels from 2).
	void choose(GX_WindowBase *popup, int row)
	{
		click(popup, 20, 8);
		int px = 0, py = 0;
		ASSERT_TRUE(wait_until([&] { return open_pane(px, py); }));
		XTestFakeMotionEvent(x, 0, px + 20, py + 2 + row * 20 + 10, CurrentTime);
		XTestFakeButtonEvent(x, 1, True, CurrentTime);
		XTestFakeButtonEvent(x, 1, False, CurrentTime);
		XFlush(x);
		wait_until([&] { return !open_pane(px, py); });
	}

	// The open popup's pane: a mapped override-redirect window.
	bool open_pane(int &px, int &py)
	{
		Window root, up, *children = nullptr;
		unsigned int count = 0;
		bool found = false;
		if(XQueryTree(x, DefaultRootWindow(x), &root, &up, &children, &count))
			for(unsigned int i = 0; i < count; i++)
			{
				XWindowAttributes a;
				if(XGetWindowAttributes(x, children[i], &a) && a.override_redirect &&
				   a.map_state == IsViewable)
				{
					found = true;
					px = a.x;
					py = a.y;
				}
			}
		if(children) XFree(children);
		return found;
	}

	ConsoleStrip *strip(int n)
	{
		GX_WindowLock hold(window);
		return window->strips.at(n);
	}

	AModule *module(int n) { return static_cast<AModule *>(mw.console->modules->module_number(n)); }
	// A value the console window's thread writes, read under that window's
	// lock.
	template <class Read>
	auto locked(Read read)
	{
		GX_WindowLock hold(window);
		return read();
	}

	std::vector<float> mix(int channel)
	{
		std::vector<float> left(LENGTH, 0.0f), right(LENGTH, 0.0f);
		float *output[2] = { left.data(), right.data() };
		AudioConsoleRun run(&mw, 512, 2);
		run.build(0);
		run.render(output, 0, LENGTH);
		return channel ? right : left;
	}

	static double rms(const std::vector<float> &samples)
	{
		double sum = 0;
		for(float s : samples) sum += double(s) * s;
		return std::sqrt(sum / samples.size());
	}

	OwnXServer server;
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	Console *console = mw.console;
	ConsoleWindow *window = nullptr;
	Display *x = nullptr;
	std::string dir;
};

TEST_F(ConsoleWindowFixture, MuteAndInvertChangeTheMix)
{
	const std::vector<float> both = mix(0);
	// The second track alone, by the patch rather than the console.
	mw.patches->number(0)->play = 0;
	const std::vector<float> second_alone = mix(0);
	mw.patches->number(0)->play = 1;
	ASSERT_NE(both, second_alone);

	click(strip(0)->mute);
	ASSERT_TRUE(wait_until([&] { return locked([&] { return module(0)->mute == 1; }); }));
	EXPECT_EQ(mix(0), second_alone);

	click(strip(1)->invert);
	ASSERT_TRUE(wait_until([&] { return locked([&] { return module(1)->inv == 1; }); }));
	const std::vector<float> inverted = mix(0);
	for(long i = 0; i < LENGTH; i += 97) EXPECT_FLOAT_EQ(inverted[i], -second_alone[i]) << i;

	click(strip(0)->mute);
	ASSERT_TRUE(wait_until([&] { return locked([&] { return module(0)->mute == 0; }); }));
	EXPECT_NE(mix(0), second_alone);
}

TEST_F(ConsoleWindowFixture, ADragPaintsTheFirstToggleValueOverTheOthers)
{
	ConsoleStrip *first = strip(0), *second = strip(1);
	press(first->mute, 8, 8);
	move_to(first->mute, 8, 12);
	move_to(second->mute, 8, 8);
	move_to(second->mute, 9, 9);
	release();
	ASSERT_TRUE(
		wait_until([&] { return locked([&] { return module(0)->mute && module(1)->mute; }); }));
	std::vector<float> silence(LENGTH, 0.0f);
	EXPECT_EQ(mix(0), silence);
	EXPECT_EQ(mix(1), silence);
	// The window saw the release that ended the drag.
	EXPECT_TRUE(wait_until([&] {
		GX_WindowLock hold(window);
		return console->button_down == 0;
	}));
}

// Shift on an effect's On toggle keeps that slot alone on; again, all are.
TEST_F(ConsoleWindowFixture, ShiftOnAnOnToggleSolosTheSlot)
{
	Modules *modules = mw.console->modules;
	ASSERT_EQ(modules->toggles_selected(1, 0, 0), 8);
	KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
	for(int expected : { 1, 8 })
	{
		XTestFakeKeyEvent(x, shift, True, CurrentTime);
		click(strip(1)->on_toggles[2]);
		XTestFakeKeyEvent(x, shift, False, CurrentTime);
		XFlush(x);
		EXPECT_TRUE(wait_until([&] {
			return locked([&] { return modules->toggles_selected(1, 0, 0) == expected; });
		})) << expected;
		EXPECT_EQ(module(1)->plugins[2]->on, 1);
	}
	// The other strips' toggles show the flags.
	XTestFakeKeyEvent(x, shift, True, CurrentTime);
	click(strip(1)->on_toggles[2]);
	XTestFakeKeyEvent(x, shift, False, CurrentTime);
	XFlush(x);
	EXPECT_TRUE(wait_until([&] {
		GX_WindowLock hold(window);
		return window->strips[0]->on_toggles[0]->get_value() == 0;
	}));
}

TEST_F(ConsoleWindowFixture, FadeAndPanDrags)
{
	ConsoleStrip *second = strip(1);
	mw.patches->number(0)->play = 0;
	// The second track plays on the right channel.
	const double loud = rms(mix(1));
	// The far left of the fade slider is its floor.
	const int slider_h = locked([&] { return second->fade->get_h(); });
	press(second->fade, 1, slider_h / 2);
	move_to(second->fade, 0, slider_h / 2);
	release();
	ASSERT_TRUE(wait_until([&] { return locked([&] { return module(1)->fade < -30; }); }));
	const float fade = locked([&] { return module(1)->fade; });
	const double gain = std::pow(10.0, fade / 20.0);
	EXPECT_NEAR(locked([&] { return rms(mix(1)); }) / loud, gain, gain * 0.05);
	// The saved strip holds the fade the slider set.
	FileHTAL file('<', '>');
	locked([&] { return module(1)->save(&file); });
	char expected[64];
	snprintf(expected, sizeof(expected), "<FADE VALUE=%f>", fade);
	EXPECT_NE(markup_text(file).find(expected), std::string::npos) << markup_text(file);

	// The pan stick dragged onto the left channel turns the right one down.
	const int pan_size = locked([&] {
		module(1)->fade = 0;
		return second->pan->get_w();
	});
	press(second->pan, pan_size / 2, pan_size / 2);
	move_to(second->pan, 2, pan_size / 2);
	move_to(second->pan, 1, pan_size / 2);
	release();
	ASSERT_TRUE(wait_until([&] { return locked([&] { return module(1)->pan[0] > 0.9f; }); }));
	EXPECT_LT(locked([&] { return module(1)->pan[1]; }), 0.6f);
	// Mixed while the console window's thread, which writes the gains,
	// holds still.
	EXPECT_TRUE(locked([&] { return rms(mix(0)) > rms(mix(1)); }));
}

TEST_F(ConsoleWindowFixture, StripsFollowTracksAndWHidesTheWindow)
{
	mw.tracks->add_audio_track(0);
	EXPECT_TRUE(wait_until([&] { return strips() == 3; }));
	mw.tracks->delete_track(mw.tracks->first);
	EXPECT_TRUE(wait_until([&] { return strips() == 2; }));
	// The strips are laid one under the other in the horizontal layout.
	{
		GX_WindowLock hold(window);
		EXPECT_EQ(window->strips[1]->get_y() - window->strips[0]->get_y(), ConsoleStrip::strip_h);
	}

	XRaiseWindow(x, window->get_x_window());
	XSetInputFocus(x, window->get_x_window(), RevertToPointerRoot, CurrentTime);
	KeyCode w = XKeysymToKeycode(x, XK_w);
	XTestFakeKeyEvent(x, w, True, CurrentTime);
	XTestFakeKeyEvent(x, w, False, CurrentTime);
	XFlush(x);
	EXPECT_TRUE(wait_until([&] { return window->get_hidden() == 1; }));
}

// A top-level window whose title holds the text, mapped; 0 when none.
Window window_titled(Display *x, const std::string &text)
{
	Window root, up, *children = nullptr;
	unsigned int count = 0;
	Window found = 0;
	if(XQueryTree(x, DefaultRootWindow(x), &root, &up, &children, &count))
		for(unsigned int i = 0; i < count && !found; i++)
		{
			char *name = nullptr;
			XWindowAttributes a;
			if(XFetchName(x, children[i], &name) && name &&
			   std::string(name).find(text) != std::string::npos &&
			   XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
				found = children[i];
			if(name) XFree(name);
		}
	if(children) XFree(children);
	return found;
}

TEST_F(ConsoleWindowFixture, ShowOpensTheEffectWindowAndClosingItClearsShow)
{
	const std::string vgain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/vgain.plugin";
	ASSERT_EQ(access(vgain.c_str(), X_OK), 0) << vgain;
	PluginServer server_of_vgain(vgain.c_str());
	ASSERT_EQ(server_of_vgain.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server_of_vgain);
	mw.plugindb = &plugindb;
	// The effect opens its window on the default display.
	const char *old_display = getenv("DISPLAY");
	const std::string saved_display = old_display ? old_display : "";
	setenv("DISPLAY", server.name.c_str(), 1);

	Plugin *slot;
	{
		GX_WindowLock hold(window);
		mw.tracks->add_video_track(0);
		slot = mw.console->modules->module_number(2)->plugins[0];
		slot->show = 0;
		slot->update(1, 0, 0, "Video Gain", nullptr, nullptr);
		ASSERT_EQ(slot->attach(0), 0);
	}
	ASSERT_TRUE(wait_until([&] { return strips() == 3; }));
	ConsoleStrip *video = strip(2);
	{
		GX_WindowLock hold(window);
		EXPECT_EQ(video->show_toggles[0]->get_value(), 0);
		EXPECT_TRUE(video->mode);
	}

	click(video->show_toggles[0]);
	Window effect = 0;
	EXPECT_TRUE(wait_until([&] { return (effect = window_titled(x, "Video Gain")) != 0; }));
	EXPECT_EQ(slot->get_show(), 1);
	if(effect)
	{
		XEvent close = {};
		close.xclient.type = ClientMessage;
		close.xclient.window = effect;
		close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
		close.xclient.format = 32;
		close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
		XSendEvent(x, effect, False, NoEventMask, &close);
		XFlush(x);
		EXPECT_TRUE(wait_until([&] { return !window_titled(x, "Video Gain"); }));
	}
	// The slot and its toggle follow the closed window.
	EXPECT_TRUE(wait_until([&] {
		GX_WindowLock hold(window);
		return video->show_toggles[0]->get_value() == 0;
	}));
	EXPECT_EQ(slot->get_show(), 0);

	// Detach in the slot's menu (its fourth row) empties the slot.
	choose(video->slot_menus[0], 3);
	EXPECT_TRUE(wait_until([&] { return locked([&] { return slot->plugin_type == 0; }); }));
	EXPECT_EQ(slot->plugin_server, nullptr);
	EXPECT_STREQ(slot->title, "Plugin");
	{
		GX_WindowLock hold(window);
		EXPECT_STREQ(video->slot_menus[0]->get_text(), "Plugin");
	}
	mw.plugindb = nullptr;
	if(old_display)
		setenv("DISPLAY", saved_display.c_str(), 1);
	else
		unsetenv("DISPLAY");
}

TEST_F(ConsoleWindowFixture, TheTransferModePopupSetsTheVideoStripsMode)
{
	{
		GX_WindowLock hold(window);
		mw.tracks->add_video_track(0);
	}
	ASSERT_TRUE(wait_until([&] { return strips() == 3; }));
	auto *video = static_cast<VModule *>(mw.console->modules->module_number(2));
	ASSERT_EQ(video->mode, TRANSFER_NORMAL);
	// "Normal", "Addition", "Subtract", "Multiply", ...
	choose(strip(2)->mode, 3);
	EXPECT_TRUE(
		wait_until([&] { return locked([&] { return video->mode == TRANSFER_MULTIPLY; }); }));
	EXPECT_EQ(video->transfer_mode(), TRANSFER_MULTIPLY);
}

// Two video tracks of known colours; the upper strip's transfer mode is
// chosen in its popup, one frame is composited, and every pixel is the
// integer formula of that mode over the lower track.  An opaque pixel
// weighs 255 x 255 >> 8 = 254, and the lower track lies over the cleared
// output.
TEST_F(ConsoleWindowFixture, TransferModesChosenInTheStripCompositeByTheirFormulas)
{
	constexpr int W = 16, H = 8;
	mw.frame_rate = 25;
	mw.track_w = mw.output_w = W;
	mw.track_h = mw.output_h = H;
	const int asked[2][3] = { { 0x60, 0x40, 0xF0 }, { 0x50, 0xA0, 0x30 } };
	// The colours the tracks give the console: those ffmpeg decodes, give
	// or take the rounding of the reader.
	int colours[2][3];
	{
		GX_WindowLock hold(window);
		for(int i = 0; i < 2; i++)
		{
			char colour[16];
			snprintf(colour, sizeof(colour), "0x%02X%02X%02X", asked[i][0], asked[i][1],
					 asked[i][2]);
			const std::string path = dir + "/v" + std::to_string(i) + ".mov";
			ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i color=c=" + std::string(colour) +
								  ":size=16x8:rate=25 -frames:v 2 -c:v rawvideo -pix_fmt rgb24 '" +
								  path + "'"),
					  0);
			const video_test::Bytes decoded = video_test::ffmpeg_decode(path, "rgb24");
			ASSERT_EQ(decoded.size(), size_t(W * H * 3 * 2));
			Asset *asset = mw.assets->update(path.c_str());
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
			mw.tracks->add_video_track(0);
			Edit *edit = mw.tracks->last->edits->append_new_edit();
			edit->asset = asset;
			edit->startproject = 0;
			edit->length = 2;
			edit->startsource = 0;
			VFrame frame(nullptr, W, H, VFRAME_VPIXEL, -1);
			VFrame *frames[1] = { &frame };
			static_cast<VTrack *>(mw.tracks->last)->render(frames, nullptr, 0, 1, 0, 0);
			for(int c = 0; c < 3; c++)
			{
				colours[i][c] = frame.get_rows()[H / 2][W / 2 * 4 + c];
				EXPECT_NEAR(colours[i][c], decoded[c], 2) << i << " " << c;
			}
		}
	}
	ASSERT_TRUE(wait_until([&] { return strips() == 4; }));
	auto normal = [](int s, int) { return 254 * s >> 8; };
	const struct
	{
		int row, mode;
		std::function<int(int s, int o)> formula;
	} modes[] = {
		{ 1, TRANSFER_ADDITION, [](int s, int o) { return std::min(254 * (s + o) >> 8, 255); } },
		{ 2, TRANSFER_SUBTRACT, [](int s, int o) { return std::max(254 * (s - o) >> 8, 0); } },
		{ 3, TRANSFER_MULTIPLY, [](int s, int o) { return 254 * (s * o / 256) >> 8; } },
		{ 4, TRANSFER_DIVIDE,
		  [](int s, int o) { return std::min(254 * (s * 256 / (o + 1)) >> 8, 255); } },
		{ 0, TRANSFER_NORMAL, normal },
	};
	auto *upper = static_cast<VModule *>(mw.console->modules->module_number(3));
	for(const auto &m : modes)
	{
		SCOPED_TRACE("mode " + std::to_string(m.mode));
		choose(strip(3)->mode, m.row);
		ASSERT_TRUE(wait_until([&] { return locked([&] { return upper->mode == m.mode; }); }));
		VFrame frame(nullptr, W, H, VFRAME_VPIXEL, -1);
		VFrame *output[1] = { &frame };
		ASSERT_EQ(compose_frames(mw, output, 0, 1), 2);
		int want[3];
		for(int c = 0; c < 3; c++) want[c] = m.formula(colours[1][c], normal(colours[0][c], 0));
		int wrong = 0;
		for(int y = 0; y < H; y++)
			for(int x = 0; x < W; x++)
			{
				const unsigned char *got = frame.get_rows()[y] + x * 4;
				for(int c = 0; c < 3; c++)
					if(got[c] != want[c] && wrong++ < 4)
						ADD_FAILURE() << x << "," << y << " channel " << c << ": " << int(got[c])
									  << " instead of " << want[c];
				if(got[3] != 255 && wrong++ < 4) ADD_FAILURE() << "alpha " << int(got[3]);
			}
	}
}

// Send and Receive in a slot's menu switch the slot's flags and their marks;
// Detach on a slot that holds an effect empties it: the menu reads
// "Plugin", both marks clear, and the slot's block is written with TYPE=0
// and no DATA or TITLE.
TEST_F(ConsoleWindowFixture, SlotMenuSendReceiveAndDetach)
{
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
	PluginServer server_of_gain(gain.c_str());
	ASSERT_EQ(server_of_gain.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server_of_gain);
	mw.plugindb = &plugindb;
	Plugin *slot = module(0)->plugins[1];
	slot->show = 0;
	slot->update(1, 0, 0, "Gain", nullptr, nullptr);
	ASSERT_EQ(slot->attach(0), 0);
	ASSERT_NE(slot->plugin_server, nullptr);
	ConsoleStrip *first = strip(0);
	EXPECT_TRUE(wait_until([&] {
		return locked([&] { return std::string(first->slot_menus[1]->get_text()) == "Gain"; });
	}));
	choose(first->slot_menus[1], 1);
	EXPECT_TRUE(wait_until([&] { return locked([&] { return slot->in == 1; }); }));
	choose(first->slot_menus[1], 2);
	EXPECT_TRUE(wait_until([&] { return locked([&] { return slot->out == 1; }); }));
	{
		GX_WindowLock hold(window);
		EXPECT_EQ(first->slot_menus[1]->get_item(1)->get_checked(), 1);
		EXPECT_EQ(first->slot_menus[1]->get_item(2)->get_checked(), 1);
	}
	choose(first->slot_menus[1], 1);
	EXPECT_TRUE(wait_until([&] { return locked([&] { return slot->in == 0; }); }));

	choose(first->slot_menus[1], 3);
	EXPECT_TRUE(wait_until([&] { return locked([&] { return slot->plugin_type == 0; }); }));
	FileHTAL file('<', '>');
	{
		GX_WindowLock hold(window);
		EXPECT_EQ(slot->plugin_server, nullptr);
		EXPECT_EQ(slot->in, 0);
		EXPECT_EQ(slot->out, 0);
		EXPECT_STREQ(slot->title, "Plugin");
		EXPECT_STREQ(first->slot_menus[1]->get_text(), "Plugin");
		EXPECT_EQ(first->slot_menus[1]->get_item(1)->get_checked(), 0);
		EXPECT_EQ(first->slot_menus[1]->get_item(2)->get_checked(), 0);
		slot->save(&file, "PLUGIN");
	}
	const std::string block = markup_text(file);
	EXPECT_NE(block.find("<PLUGIN TYPE=0>"), std::string::npos) << block;
	EXPECT_EQ(block.find("DATA"), std::string::npos) << block;
	EXPECT_EQ(block.find("TITLE"), std::string::npos) << block;
	mw.plugindb = nullptr;
}

// An armed playback (MainWindow::is_playing) is taken up again by a drag
// that switched an effect on or off, on release, and by Send in a slot's
// menu; a drag over mute boxes and Detach on an empty slot leave it alone.
TEST_F(ConsoleWindowFixture, ArmedPlaybackRestartsOnlyForTheEffectsRouting)
{
	PlaybackEngine playback(&mw);
	PlaybackEngine *engine = &playback;
	mw.playback_engine = engine;
	auto arm = [&] {
		mw.set_playback_range(0, 0, 1);
		ASSERT_EQ(engine->arm_playback(0, 1, 0, nullptr), 0);
		mw.is_playing = 1;
	};
	auto disarm = [&] {
		mw.stop_playback(0);
		ASSERT_TRUE(wait_until([&] { return engine->state == PlaybackEngine::IDLE; }));
	};
	auto taken_up = [&] { return engine->state != PlaybackEngine::ARMED; };
	const struct
	{
		const char *what;
		std::function<void()> act;
		bool restarts;
	} rows[] = {
		{ "drag over two mute boxes",
		  [&] {
			  press(strip(0)->mute, 8, 8);
			  move_to(strip(0)->mute, 8, 12);
			  move_to(strip(1)->mute, 8, 8);
			  move_to(strip(1)->mute, 9, 9);
			  release();
			  wait_until([&] { return locked([&] { return module(1)->mute == 1; }); });
		  },
		  false },
		{ "Detach on an empty slot", [&] { choose(strip(0)->slot_menus[2], 3); }, false },
		{ "Send on a slot",
		  [&] {
			  choose(strip(1)->slot_menus[3], 1);
			  wait_until([&] { return locked([&] { return module(1)->plugins[3]->in == 1; }); });
		  },
		  true },
		{ "drag over two On toggles",
		  [&] {
			  press(strip(0)->on_toggles[0], 8, 8);
			  move_to(strip(0)->on_toggles[0], 8, 12);
			  move_to(strip(0)->on_toggles[1], 8, 8);
			  move_to(strip(0)->on_toggles[1], 9, 9);
			  release();
		  },
		  true },
	};
	for(const auto &row : rows)
	{
		SCOPED_TRACE(row.what);
		arm();
		row.act();
		// The release has been handled once the drag state is clear.
		ASSERT_TRUE(wait_until([&] { return locked([&] { return console->button_down == 0; }); }));
		if(row.restarts)
			EXPECT_TRUE(wait_until(taken_up));
		else
		{
			// A later event of this window runs after the act's own.
			for(int i = 0; i < 3; i++) locked([&] { return 0; });
			EXPECT_FALSE(taken_up());
		}
		disarm();
	}
	EXPECT_EQ(module(0)->plugins[0]->on, 0);
	EXPECT_EQ(module(0)->plugins[1]->on, 0);
	mw.playback_engine = nullptr;
}

// The strip's title box retitles the effect windows of its slots: the
// window of an attached effect takes "title: effect".
TEST_F(ConsoleWindowFixture, ARetitleReachesAnOpenEffectWindow)
{
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/vgain.plugin";
	PluginServer server_of_gain(gain.c_str());
	ASSERT_EQ(server_of_gain.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server_of_gain);
	mw.plugindb = &plugindb;
	const char *old_display = getenv("DISPLAY");
	const std::string saved_display = old_display ? old_display : "";
	setenv("DISPLAY", server.name.c_str(), 1);

	{
		GX_WindowLock hold(window);
		mw.tracks->add_video_track(0);
	}
	ASSERT_TRUE(wait_until([&] { return strips() == 3; }));
	Module *video = mw.console->modules->module_number(2);
	Plugin *slot = video->plugins[0];
	slot->update(1, 0, 0, "Video Gain", nullptr, nullptr);
	ASSERT_EQ(slot->attach(0), 0);
	EXPECT_TRUE(wait_until([&] { return window_titled(x, "Video Gain") != 0; }));
	// Without a strip window nothing is sent.
	EXPECT_EQ(locked([&] { return slot->use_gui(); }), 1);

	GX_WindowBase *title = strip(2)->title;
	click(title, 50, 8);
	XSetInputFocus(x, window->get_x_window(), RevertToPointerRoot, CurrentTime);
	const KeyCode end = XKeysymToKeycode(x, XK_End);
	XTestFakeKeyEvent(x, end, True, CurrentTime);
	XTestFakeKeyEvent(x, end, False, CurrentTime);
	for(int i = 0; i < 12; i++)
	{
		const KeyCode back = XKeysymToKeycode(x, XK_BackSpace);
		XTestFakeKeyEvent(x, back, True, CurrentTime);
		XTestFakeKeyEvent(x, back, False, CurrentTime);
	}
	for(KeySym key : { XK_L, XK_e, XK_a, XK_d })
	{
		const KeyCode code = XKeysymToKeycode(x, key);
		const bool upper = key == XK_L;
		const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
		if(upper) XTestFakeKeyEvent(x, shift, True, CurrentTime);
		XTestFakeKeyEvent(x, code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, False, CurrentTime);
		if(upper) XTestFakeKeyEvent(x, shift, False, CurrentTime);
	}
	XFlush(x);
	EXPECT_TRUE(wait_until([&] { return window_titled(x, "Lead: Video Gain") != 0; }));
	EXPECT_STREQ(locked([&] { return std::string(video->title); }).c_str(), "Lead");
	EXPECT_STREQ(mw.patches->number(2)->title, "Lead");

	{
		GX_WindowLock hold(window);
		slot->detach(0);
	}
	mw.plugindb = nullptr;
	if(old_display)
		setenv("DISPLAY", saved_display.c_str(), 1);
	else
		unsetenv("DISPLAY");
}

// Four output channels: each audio strip's pan control takes four
// channels and the module's gains are the control's, which the saved
// MODULE block shows.  The stick in the centre gives every channel half
// the maximum gain.
TEST_F(ConsoleWindowFixture, FourOutputChannelsRecomputeThePans)
{
	EXPECT_EQ(module(0)->pan[0], 1.0f);
	EXPECT_EQ(module(0)->pan[1], 0.0f);
	const int pans = locked([&] {
		mw.output_channels = 4;
		console->change_channels(2, 4);
		return window->strips.at(0)->pan->get_total_values();
	});
	EXPECT_EQ(pans, 4);
	for(int n = 0; n < 2; n++)
	{
		FileHTAL file('<', '>');
		{
			GX_WindowLock hold(window);
			module(n)->save(&file);
		}
		const std::string block = markup_text(file);
		EXPECT_NE(block.find("<PAN X=0 Y=0 PAN0=0.500000 PAN1=0.500000 PAN2=0.500000 "
							 "PAN3=0.500000><FADE"),
				  std::string::npos)
			<< block;
	}
}

// The cursor thread's meter update shows each audio strip's level on its
// meter under the console window's lock; the strips' reset button clears
// the overload marks,
// the end of a pass drops the levels, and a new meter format and range take
// effect on the strips that exist.
TEST_F(ConsoleWindowFixture, StripMetersShowTheModulesLevels)
{
	auto meter_of = [&](int n) {
		GX_WindowLock hold(window);
		return window->strips.at(n)->meter;
	};
	auto shown = [&](int n, float &level, int &over) {
		GX_WindowLock hold(window);
		level = window->strips.at(n)->meter->get_level();
		over = window->strips.at(n)->meter->get_over();
	};
	ASSERT_NE(meter_of(0), nullptr);
	ASSERT_NE(meter_of(1), nullptr);
	Modules *modules = mw.console->modules;
	modules->init_meters(8);
	// Slot 2 is heard after slot 6: the slots between are cleared.
	const struct
	{
		float first, second;
		int over_first, over_second;
	} peaks[] = {
		{ 0.5f, 1.0f, 0, 0 },
		{ 0.25f, 1.5f, 0, 1 },
	};
	for(const auto &p : peaks)
	{
		module(0)->update_peak(2, p.first);
		module(1)->update_peak(2, p.second);
		modules->update_meters(2, 6, 8);
		float level;
		int over;
		shown(0, level, over);
		EXPECT_FLOAT_EQ(level, p.first);
		EXPECT_EQ(over, p.over_first);
		shown(1, level, over);
		EXPECT_FLOAT_EQ(level, p.second);
		EXPECT_EQ(over, p.over_second);
	}
	// Either strip's reset button clears every strip's mark.
	float level;
	int over;
	click(strip(0)->reset, 10, 10);
	EXPECT_TRUE(wait_until([&] {
		shown(1, level, over);
		return over == 0;
	}));
	EXPECT_FLOAT_EQ(level, 1.5f);
	modules->stop_meters();
	shown(0, level, over);
	EXPECT_EQ(level, 0);

	// Half of full scale fills 85 % of a meter from -40 dB, half of one in
	// percent, and 70 % of one from -20 dB.
	const struct
	{
		int format;
		float min_db, fraction;
	} formats[] = {
		{ GX_Meter::METER_PERCENT, -40, 0.5f },
		{ GX_Meter::METER_DB, -20, 0.699f },
		{ GX_Meter::METER_DB, -40, 0.849f },
	};
	for(const auto &f : formats)
	{
		mw.preferences->meter_format = f.format;
		mw.preferences->min_meter_db = f.min_db;
		console->change_format();
		for(int n = 0; n < 2; n++)
		{
			GX_WindowLock hold(window);
			EXPECT_NEAR(window->strips.at(n)->meter->level_fraction(0.5f), f.fraction, 0.002)
				<< f.format;
		}
	}
}

} // namespace

// In both layouts an audio strip's meter and its reset button lie inside
// the strip, clear of every other part of it.
TEST_F(ConsoleWindowFixture, MeterAndResetLieClearOfTheStripsOtherParts)
{
	for(int layout = 0; layout < 2; layout++)
	{
		SCOPED_TRACE(layout ? "side by side" : "one under the other");
		if(layout)
		{
			{
				GX_WindowLock hold(window);
				window->flip_vertical(window->get_w(), window->get_h());
			}
			ASSERT_TRUE(wait_until([&] {
				GX_WindowLock hold(window);
				return window->strips.size() == 2 && window->strips[0]->vertical;
			}));
		}
		GX_WindowLock hold(window);
		const ConsoleStrip *s = window->strips.at(0);
		auto inside = [&](const GX_WindowBase *a) {
			return a->get_x() >= 0 && a->get_y() >= 0 && a->get_x() + a->get_w() <= s->get_w() &&
				   a->get_y() + a->get_h() <= s->get_h();
		};
		auto overlap = [](const GX_WindowBase *a, const GX_WindowBase *b) {
			return a->get_x() < b->get_x() + b->get_w() && b->get_x() < a->get_x() + a->get_w() &&
				   a->get_y() < b->get_y() + b->get_h() && b->get_y() < a->get_y() + a->get_h();
		};
		const GX_WindowBase *parts[] = { s->meter, s->reset };
		for(const GX_WindowBase *part : parts)
		{
			EXPECT_TRUE(inside(part)) << part->get_x() << "," << part->get_y();
			for(const GX_WindowBase *other : s->get_children())
			{
				if(other == part) continue;
				EXPECT_FALSE(overlap(part, other))
					<< other->gx_class() << " at " << other->get_x() << "," << other->get_y();
			}
		}
	}
}

// Attach... in a slot's menu opens the attach dialog for that slot: Cancel
// leaves the slot as it was; OK applies the dialog's choice (a slot with
// neither Send nor Receive opens with both on), which the saved project
// keeps.
TEST_F(ConsoleWindowFixture, SlotAttachOpensTheAttachDialogForTheSlot)
{
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
	PluginServer server_of_gain(gain.c_str());
	ASSERT_EQ(server_of_gain.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server_of_gain);
	mw.plugindb = &plugindb;
	// The dialog opens on the default display.
	const char *old_display = getenv("DISPLAY");
	const std::string saved_display = old_display ? old_display : "";
	setenv("DISPLAY", server.name.c_str(), 1);

	Plugin *slot = module(0)->plugins[1];
	{
		GX_WindowLock hold(window);
		slot->update(1, 0, 0, "Gain", nullptr, nullptr);
		ASSERT_EQ(slot->attach(0), 0);
	}
	const std::string before = project.text();
	mw.changes_made = 0;

	auto answer = [&](KeySym key) {
		choose(strip(0)->slot_menus[1], 0);
		Window dialog = 0;
		ASSERT_TRUE(wait_until([&] { return (dialog = window_titled(x, "Ostrel: Plugin")) != 0; }));
		XSetInputFocus(x, dialog, RevertToParent, CurrentTime);
		XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
		XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
		XFlush(x);
		ASSERT_TRUE(wait_until([&] { return !window_titled(x, "Ostrel: Plugin"); }));
	};
	answer(XK_Escape);
	EXPECT_EQ(project.text(), before);
	EXPECT_EQ(mw.changes_made, 0);

	answer(XK_Return);
	// The change is marked last, after the plug-in has taken its defaults.
	EXPECT_TRUE(wait_until([&] { return locked([&] { return mw.changes_made == 1; }); }));
	EXPECT_EQ(slot->in, 1);
	EXPECT_EQ(slot->out, 1);
	std::string attached;
	{
		GX_WindowLock hold(window);
		EXPECT_EQ(slot->plugin_type, 1);
		EXPECT_STREQ(slot->title, "Gain");
		attached = project.text();
	}
	EXPECT_NE(attached, before);
	{
		HeadlessProject copy;
		copy.mwindow.plugindb = &plugindb;
		FileHTAL file('<', '>');
		file.read_from_string(attached.c_str());
		copy.mwindow.load(&file, 0, 0, 0, 0, 0, 0);
		EXPECT_EQ(copy.text(), attached);
		for(Module *m = copy.mwindow.console->modules->first; m; m = m->next)
			for(Plugin *plugin : m->plugins)
				if(plugin) plugin->detach(0);
		copy.mwindow.plugindb = nullptr;
	}

	{
		GX_WindowLock hold(window);
		slot->detach(0);
	}
	mw.plugindb = nullptr;
	if(old_display)
		setenv("DISPLAY", saved_display.c_str(), 1);
	else
		unsetenv("DISPLAY");
}

// Scrolling a console of five audio strips one under the other to 91 puts
// the second strip at the top; Console::pixelmovement moves every strip by
// the distance the other way.
TEST_F(ConsoleWindowFixture, ScrollingMovesTheStripsAlongTheConsole)
{
	{
		GX_WindowLock hold(window);
		for(int i = 0; i < 3; i++) mw.tracks->add_audio_track(0);
	}
	ASSERT_TRUE(wait_until([&] { return strips() == 5; }));
	GX_WindowLock hold(window);
	window->scroll->bar()->set_position(5 * 91, 91, 181);
	window->scroll->bar()->handle_event();
	EXPECT_EQ(console->pixel, 91);
	EXPECT_EQ(window->strips[0]->get_y(), -91);
	EXPECT_EQ(window->strips[1]->get_y(), 0);
	EXPECT_EQ(window->strips[4]->get_y(), 3 * 91);
	console->pixelmovement(-91);
	EXPECT_EQ(console->pixel, 0);
	EXPECT_EQ(window->strips[1]->get_y(), 91);
}

// A MODULE block read into modules with strips: the strips show what it
// holds (the switches, the fade, the pan stick, the transfer mode).
TEST_F(ConsoleWindowFixture, ALoadedModuleBlockShowsInItsStrip)
{
	{
		GX_WindowLock hold(window);
		mw.tracks->add_video_track(0);
	}
	ASSERT_TRUE(wait_until([&] { return strips() == 3; }));
	const struct
	{
		int n;
		const char *block;
	} rows[] = {
		{ 0, "<MODULE><TITLE>Lead</TITLE><INV><MUTE><PAN X=40 Y=-30 PAN0=0.25 PAN1=0.75>"
			 "<FADE VALUE=-12></MODULE>" },
		{ 2, "<MODULE><TITLE>Picture</TITLE><MUTE><MODE VALUE=3><FADE VALUE=55.9></MODULE>" },
	};
	for(const auto &row : rows)
	{
		FileHTAL file('<', '>');
		file.read_from_string(row.block);
		ASSERT_EQ(file.read_tag(), 0);
		GX_WindowLock hold(window);
		mw.console->modules->module_number(row.n)->load(&file, 0);
	}
	GX_WindowLock hold(window);
	ConsoleStrip *audio = window->strips.at(0), *video = window->strips.at(2);
	EXPECT_STREQ(audio->title->get_text(), "Lead");
	EXPECT_EQ(audio->invert->get_value(), 1);
	EXPECT_EQ(audio->mute->get_value(), 1);
	EXPECT_EQ(audio->pan->get_stick_x(), 40);
	EXPECT_EQ(audio->pan->get_stick_y(), -30);
	EXPECT_FLOAT_EQ(static_cast<GX_FSlider *>(audio->fade)->get_value(), -12);
	// The gains are the block's, not the control's.
	EXPECT_FLOAT_EQ(module(0)->pan[0], 0.25f);
	EXPECT_FLOAT_EQ(module(0)->pan[1], 0.75f);
	EXPECT_STREQ(video->title->get_text(), "Picture");
	EXPECT_EQ(video->mute->get_value(), 1);
	EXPECT_STREQ(video->mode->get_text(), "Multiply");
	// The integer slider shows the fade cut toward zero.
	EXPECT_EQ(static_cast<GX_ISlider *>(video->fade)->get_value(), 55);
}

// Of a long row of strips only those in view are mapped, and only those and
// their neighbours made, at the places the row gives them; scrolling makes
// the strips that come into view and unmaps those that leave it.
TEST_F(ConsoleWindowFixture, OnlyTheStripsInViewAreMade)
{
	{
		GX_WindowLock hold(window);
		for(int i = 0; i < 20; i++) mw.tracks->add_audio_track(0);
	}
	ASSERT_TRUE(wait_until([&] { return strips() == 22; }));
	// The window is 400 high: strips 0 to 4 (the last from 364) show.
	auto made = [&] {
		std::vector<int> numbers;
		for(size_t i = 0; i < window->strips.size(); i++)
			if(window->strips[i] && !window->strips[i]->get_hidden())
				numbers.push_back(static_cast<int>(i));
		return numbers;
	};
	GX_WindowLock hold(window);
	EXPECT_EQ(made(), (std::vector<int>{ 0, 1, 2, 3, 4 }));
	// The next one is made, unmapped, at its place.
	ASSERT_NE(window->strips[5], nullptr);
	EXPECT_TRUE(window->strips[5]->get_hidden());
	EXPECT_EQ(window->strips[5]->get_y(), 5 * 91);
	for(size_t i = 6; i < window->strips.size(); i++) EXPECT_EQ(window->strips[i], nullptr) << i;
	EXPECT_EQ(window->strips[4]->get_y(), 4 * 91);
	window->scroll->bar()->set_position(22 * 91, 10 * 91, 400);
	window->scroll->bar()->handle_event();
	EXPECT_EQ(made(), (std::vector<int>{ 10, 11, 12, 13, 14 }));
	EXPECT_EQ(window->strips[10]->get_y(), 0);
	EXPECT_EQ(window->strips[14]->get_y(), 4 * 91);
	EXPECT_EQ(window->strips[14]->module, module(14));
	EXPECT_EQ(window->strips[7], nullptr);
	// The strips made before keep their places along the row.
	ASSERT_NE(window->strips[0], nullptr);
	EXPECT_EQ(window->strips[0]->get_y(), -10 * 91);
	// Back at the start the first strips show again.
	window->scroll->bar()->set_position(22 * 91, 0, 400);
	window->scroll->bar()->handle_event();
	EXPECT_EQ(made(), (std::vector<int>{ 0, 1, 2, 3, 4 }));
	EXPECT_EQ(window->strips[0]->get_y(), 0);
}
