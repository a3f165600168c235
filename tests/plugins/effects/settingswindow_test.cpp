// Effect settings windows under the test's X server: a slider moved with
// synthesised input reaches the running realtime copy through the host, and
// the rc defaults are saved on close and loaded by the next instance.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "effect_host.h"
#include "plugins/client/colorhelpers.h"
#include "own_x_server.h"
#include "testhome.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "wait_until.h"
#include "x_input.h"
#undef None

namespace {

using x_input::click;
using x_input::close_window;
using x_input::IgnoreXErrors;
using x_input::viewable_window;

class Owner : public PluginGUIOwner
{
public:
	void gui_configuration_change(const char *text) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		last = text;
		changes++;
	}
	void gui_closed() override { closed = 1; }
	std::string last_text()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return last;
	}
	std::mutex mutex;
	std::string last;
	std::atomic<int> changes{ 0 };
	std::atomic<int> closed{ 0 };
};

using testing_support::wait_until;

struct WindowCase
{
	const char *effect;
	std::string title;
	int width, height;
	// Where to click, the settings text expected to change, the rc key
	// expected in the saved file.
	int x, y;
	const char *unchanged;
	const char *rc_key;
};

TEST(EffectWindow, SliderReachesTheRealtimeCopyAndDefaultsPersist)
{
	IgnoreXErrors ignore_x_errors;
	Display *display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	const WindowCase cases[] = {
		{ "yuv", "Video 1: YUV\n", 210, 170, 195, 42, "<Y VALUE=0>", "Y" },
		{ "huesaturation", "Video 1: Hue-Saturation\n", 210, 170, 195, 42, "<HUE VALUE=0>", "HUE" },
		{ "colorbalance", "Video 1: Color Balance\n", 330, 160, 265, 47, "CYAN=0.000000", "CYAN" },
		{ "timeaverage", "Video 1: Time Average\n", 210, 80, 195, 42, "TOTAL_FRAMES=1>",
		  "TOTAL_FRAMES" },
	};
	for(const WindowCase &test : cases)
	{
		SCOPED_TRACE(test.effect);
		VideoEffectRun run(test.effect, 2, 2);
		std::vector<Pixel> frame = {
			{ 200, 100, 50, 255 }, { 10, 20, 30, 40 }, { 90, 90, 90, 90 }, { 0, 255, 0, 1 }
		};
		std::vector<Pixel> before = run.process_one(frame);

		PluginServer gui(run.queried);
		Owner owner;
		ASSERT_EQ(gui.open_plugin(&owner, test.title.c_str()), 0);
		Window window = 0;
		ASSERT_TRUE(
			wait_until([&] { return (window = viewable_window(display, test.title)) != 0; }));
		XWindowAttributes attributes{};
		XGetWindowAttributes(display, window, &attributes);
		EXPECT_EQ(attributes.width, test.width);
		EXPECT_EQ(attributes.height, test.height);

		click(display, window, test.x, test.y);
		ASSERT_TRUE(wait_until([&] { return owner.changes > 0; }));
		std::string text = owner.last_text();
		EXPECT_EQ(text.find(test.unchanged), std::string::npos) << text;
		// The host hands the window's settings to the realtime copy.
		run.server->get_configuration_change(text.c_str());
		EXPECT_EQ(std::string(run.server->save_data()), text);
		std::vector<Pixel> after = run.process_one(frame);
		bool changed = false;
		for(size_t i = 0; i < frame.size(); i++)
			changed |= pixel_text(after[i]) != pixel_text(before[i]);
		// A longer average of a still frame gives the frame back.
		EXPECT_EQ(changed, std::string(test.effect) != "timeaverage");

		close_window(display, window);
		EXPECT_TRUE(wait_until([&] { return owner.closed == 1 && !gui.is_running(); }));
		gui.close_plugin();
		std::string rc_name =
			std::string(test.effect) == "timeaverage" ? "brightness" : test.effect;
		std::string rc = testing_support::read_file(testing_support::test_home() + "/.ostrel/" +
													rc_name + ".rc");
		EXPECT_NE(rc.find(std::string(test.rc_key) + " "), std::string::npos) << rc;

		// The next instance loads what was saved.
		PluginServer next(run.queried);
		ASSERT_EQ(next.open_plugin(), 0);
		next.load_defaults();
		EXPECT_EQ(std::string(next.save_data()), text);
		next.close_plugin();
	}
	XCloseDisplay(display);
}

// 0xRRGGBB of one pixel of a window.
int window_pixel(Display *display, Window window, int x, int y)
{
	XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
	if(!image) return -1;
	int pixel = static_cast<int>(XGetPixel(image, 0, 0) & 0xffffff);
	XDestroyImage(image);
	return pixel;
}

// The child window whose top-left corner is at (x, y), with its attributes.
bool child_at(Display *display, Window parent, int x, int y, XWindowAttributes &found)
{
	Window root, up, *children = nullptr;
	unsigned int count = 0;
	bool result = false;
	if(XQueryTree(display, parent, &root, &up, &children, &count))
		for(unsigned int i = 0; i < count && !result; i++)
			result =
				XGetWindowAttributes(display, children[i], &found) && found.x == x && found.y == y;
	if(children) XFree(children);
	return result;
}

// Clicks at (x, y) and returns the settings text the click sent.
std::string click_for_change(Display *display, Window window, Owner &owner, int x, int y)
{
	int before = owner.changes;
	click(display, window, x, y);
	EXPECT_TRUE(wait_until([&] { return owner.changes > before; })) << x << "," << y;
	return owner.last_text();
}

// An X server of the test's own as the display of the plug-in programs the
// test starts, so that no other test's window lies over theirs.
struct OwnDisplay
{
	OwnDisplay()
	{
		const char *before = getenv("DISPLAY");
		if(before) previous = before;
		if(!server.name.empty()) setenv("DISPLAY", server.name.c_str(), 1);
	}
	~OwnDisplay()
	{
		if(previous.empty())
			unsetenv("DISPLAY");
		else
			setenv("DISPLAY", previous.c_str(), 1);
	}
	Display *open() { return server.name.empty() ? nullptr : XOpenDisplay(server.name.c_str()); }

	testing_support::OwnXServer server;
	std::string previous;
};

TEST(EffectWindow, ChromaKeyPicksTheKeyOnTheWheelAndTheValueBar)
{
	IgnoreXErrors ignore_x_errors;
	OwnDisplay own;
	Display *display = own.open();
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	VideoEffectRun run("chromakey", 1, 1);
	PluginServer gui(run.queried);
	Owner owner;
	const std::string title = "Video 1: Chroma key\n";
	ASSERT_EQ(gui.open_plugin(&owner, title.c_str()), 0);
	Window window = 0;
	ASSERT_TRUE(wait_until([&] { return (window = viewable_window(display, title)) != 0; }));
	XWindowAttributes attributes{};
	XGetWindowAttributes(display, window, &attributes);
	EXPECT_EQ(attributes.width, 410);
	EXPECT_EQ(attributes.height, 290);

	// The colour sliders start at the stored red, green and blue, all 0; red at
	// its end makes a saturated red key.
	std::string red = click_for_change(display, window, owner, 399, 172);
	EXPECT_NE(red.find("<HUE VALUE=0.000000><SATURATION VALUE=1.000000><VALUE VALUE=1.000000>"),
			  std::string::npos)
		<< red;
	EXPECT_EQ(red.find("<RED VALUE=0.000000>") != std::string::npos, true)
		<< "the window leaves the stored red alone: " << red;
	struct Case
	{
		const char *where;
		int x, y;
		const char *expected;
	} cases[] = {
		// The wheel lies at (10, 10), 130 x 130; the value bar at (150, 10), 40 x 130.
		{ "top of the wheel", 75, 10, "<HUE VALUE=0.000000><SATURATION VALUE=1.000000>" },
		{ "right edge of the wheel", 139, 75, "<HUE VALUE=90.000000><SATURATION VALUE=0.984615>" },
		{ "top of the value bar", 170, 10, "<VALUE VALUE=1.000000>" },
		{ "bottom of the value bar", 170, 139, "<VALUE VALUE=0.007692>" },
	};
	for(const Case &test : cases)
	{
		SCOPED_TRACE(test.where);
		std::string text = click_for_change(display, window, owner, test.x, test.y);
		EXPECT_NE(text.find(test.expected), std::string::npos) << text;
	}

	// The swatch at (10, 150) shows the key: hue 90, saturation 64/65 and
	// value 1/130.
	run.server->get_configuration_change(owner.last_text().c_str());
	float r, g, b;
	HSVConverter::hsv_to_rgb(r, g, b, 90, 64.0f / 65, 1.0f / 130);
	int expected = (int)(r * 255) << 16 | (int)(g * 255) << 8 | (int)(b * 255);
	EXPECT_TRUE(wait_until([&] { return window_pixel(display, window, 100, 165) == expected; }))
		<< std::hex << window_pixel(display, window, 100, 165) << " " << expected;

	// A hue beyond a turn from the host is clamped to 360 in the open window.
	gui.get_configuration_change("<HUE VALUE=400.000000>");
	EXPECT_NE(std::string(gui.save_data()).find("<HUE VALUE=360.000000>"), std::string::npos)
		<< gui.save_data();

	close_window(display, window);
	EXPECT_TRUE(wait_until([&] { return owner.closed == 1 && !gui.is_running(); }));
	gui.close_plugin();
	XCloseDisplay(display);
}

TEST(EffectWindow, RotateRightAnglesActAsOneGroup)
{
	IgnoreXErrors ignore_x_errors;
	OwnDisplay own;
	Display *display = own.open();
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	VideoEffectRun run("rotate", 1, 1);
	PluginServer gui(run.queried);
	Owner owner;
	const std::string title = "Video 1: Rotate\n";
	ASSERT_EQ(gui.open_plugin(&owner, title.c_str()), 0);
	Window window = 0;
	ASSERT_TRUE(wait_until([&] { return (window = viewable_window(display, title)) != 0; }));
	XWindowAttributes attributes{};
	XGetWindowAttributes(display, window, &attributes);
	EXPECT_EQ(attributes.width, 250);
	EXPECT_EQ(attributes.height, 120);

	struct Case
	{
		int x, y;
		const char *expected;
	} cases[] = {
		{ 98, 68, "<ROTATE ANGLE=90.000000>" },
		{ 68, 98, "<ROTATE ANGLE=180.000000>" },
		{ 38, 68, "<ROTATE ANGLE=270.000000>" },
		{ 68, 38, "<ROTATE ANGLE=0.000000>" },
	};
	for(const Case &test : cases)
	{
		std::string text = click_for_change(display, window, owner, test.x, test.y);
		EXPECT_NE(text.find(test.expected), std::string::npos) << text;
	}

	close_window(display, window);
	EXPECT_TRUE(wait_until([&] { return owner.closed == 1 && !gui.is_running(); }));
	gui.close_plugin();
	XCloseDisplay(display);
}

TEST(EffectWindow, ColorBalanceCheckBoxesSitAtTheirPlaces)
{
	IgnoreXErrors ignore_x_errors;
	OwnDisplay own;
	Display *display = own.open();
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	VideoEffectRun run("colorbalance", 1, 1);
	PluginServer gui(run.queried);
	Owner owner;
	const std::string title = "Video 1: Color Balance\n";
	ASSERT_EQ(gui.open_plugin(&owner, title.c_str()), 0);
	Window window = 0;
	ASSERT_TRUE(wait_until([&] { return (window = viewable_window(display, title)) != 0; }));
	// "Preserve luminosity" at (80, 110), "Lock parameters" at (80, 135): each
	// box is a window of its own there, and a click on it sets its flag.
	struct Case
	{
		int x, y;
		const char *expected;
	} cases[] = {
		{ 80, 110, "PRESERVELUMINOSITY=1 LOCKPARAMS=0" },
		{ 80, 135, "PRESERVELUMINOSITY=1 LOCKPARAMS=1" },
	};
	for(const Case &test : cases)
	{
		XWindowAttributes box{};
		ASSERT_TRUE(child_at(display, window, test.x, test.y, box)) << test.x << "," << test.y;
		std::string text =
			click_for_change(display, window, owner, test.x + 5, test.y + box.height / 2);
		EXPECT_NE(text.find(test.expected), std::string::npos) << text;
	}
	close_window(display, window);
	EXPECT_TRUE(wait_until([&] { return owner.closed == 1; }));
	gui.close_plugin();
	XCloseDisplay(display);
}

// Scale's window saves the rc file when it is closed, before the host ends it.
TEST(EffectWindow, ClosingScaleSavesItsDefaults)
{
	IgnoreXErrors ignore_x_errors;
	OwnDisplay own;
	Display *display = own.open();
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	VideoEffectRun run("scale", 1, 1);
	PluginServer gui(run.queried);
	Owner owner;
	const std::string title = "Video 1: Scale\n";
	ASSERT_EQ(gui.open_plugin(&owner, title.c_str()), 0);
	Window window = 0;
	ASSERT_TRUE(wait_until([&] { return (window = viewable_window(display, title)) != 0; }));
	gui.get_configuration_change("<SCALE WIDTH=2.500000 HEIGHT=0.500000>");
	close_window(display, window);
	ASSERT_TRUE(wait_until([&] { return owner.closed == 1; }));
	std::string rc = testing_support::read_file(testing_support::test_home() + "/.ostrel/scale.rc");
	EXPECT_NE(rc.find("WIDTH 2.5"), std::string::npos) << rc;
	EXPECT_NE(rc.find("HEIGHT 0.5"), std::string::npos) << rc;
	EXPECT_NE(rc.find("CONSTRAIN 0"), std::string::npos) << rc;
	gui.close_plugin();
	XCloseDisplay(display);
}

} // namespace
