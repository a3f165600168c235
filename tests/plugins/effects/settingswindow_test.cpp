// Effect settings windows under the test's X server: a slider moved with
// synthesised input reaches the running realtime copy through the host, and
// the rc defaults are saved on close and loaded by the next instance.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "effect_host.h"
#include "testhome.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None

namespace {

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

Window find_window(Display *display, const std::string &title)
{
	Window root, parent, *children = nullptr;
	unsigned int count = 0;
	Window found = 0;
	if(!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
		return 0;
	for(unsigned int i = 0; i < count && !found; i++)
	{
		char *name = nullptr;
		XWindowAttributes attributes;
		if(XFetchName(display, children[i], &name) && name)
		{
			if(title == name && XGetWindowAttributes(display, children[i], &attributes) &&
			   attributes.map_state == IsViewable)
				found = children[i];
			XFree(name);
		}
	}
	if(children) XFree(children);
	return found;
}

struct IgnoreXErrors
{
	XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
	~IgnoreXErrors() { XSetErrorHandler(previous); }
};

template <class Condition>
bool wait_until(Condition condition)
{
	for(int i = 0; i < 500; i++)
	{
		if(condition()) return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return condition();
}

void click(Display *display, Window window, int x, int y)
{
	// Windows of tests running beside this one may lie over it.
	XRaiseWindow(display, window);
	XSync(display, False);
	int root_x = 0, root_y = 0;
	Window child;
	XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
						  &child);
	XTestFakeMotionEvent(display, -1, root_x, root_y, 0);
	XTestFakeButtonEvent(display, 1, True, 0);
	XTestFakeButtonEvent(display, 1, False, 0);
	XFlush(display);
}

void close_window(Display *display, Window window)
{
	XEvent event{};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = XInternAtom(display, "WM_DELETE_WINDOW", False);
	XSendEvent(display, window, False, NoEventMask, &event);
	XFlush(display);
}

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
		ASSERT_TRUE(wait_until([&] { return (window = find_window(display, test.title)) != 0; }));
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

} // namespace
