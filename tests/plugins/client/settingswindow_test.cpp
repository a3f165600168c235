// The settings window of a plug-in on the real toolkit, under the test's X
// server: shown with the title the host gave, retitled, updated from the
// host, and closed by the window manager's close.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "render/pluginhost/pluginserver.h"
#include "testhome.h"
#include "wait_until.h"
#include "x_input.h"

namespace {

using x_input::click;
using x_input::close_window;
using x_input::IgnoreXErrors;
using x_input::viewable_window;

class Owner : public PluginGUIOwner
{
public:
	void gui_configuration_change(const char *) override { changes++; }
	void gui_closed() override { closed = 1; }
	std::atomic<int> changes{ 0 };
	std::atomic<int> closed{ 0 };
};

using testing_support::wait_until;

TEST(SettingsWindow, ShownRetitledUpdatedAndClosedByTheUser)
{
	IgnoreXErrors ignore_x_errors;
	Display *display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	PluginServer queried((std::string(OSTREL_TEST_PLUGIN_DIR) + "/vgain.plugin").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	PluginServer server(queried);
	Owner owner;
	// The newline belongs to the title.
	const std::string title = "Video 1: Video Gain\n";
	ASSERT_EQ(server.open_plugin(&owner, title.c_str()), 0);
	Window window = 0;
	ASSERT_TRUE(wait_until([&] { return (window = viewable_window(display, title)) != 0; }));
	XWindowAttributes attributes{};
	XGetWindowAttributes(display, window, &attributes);
	EXPECT_EQ(attributes.width, 210);
	EXPECT_EQ(attributes.height, 80);
	EXPECT_TRUE(wait_until([&] { return owner.changes > 0; }));

	// Settings from the host reach the open window's widgets.
	server.get_configuration_change("<GAIN VALUE=2.000000>");
	EXPECT_EQ(std::string(server.save_data()).substr(0, 21), "<GAIN VALUE=2.000000>");
	server.set_string("Video 2: Video Gain\n");
	EXPECT_TRUE(
		wait_until([&] { return viewable_window(display, "Video 2: Video Gain\n") == window; }));

	// The window manager's close.
	XEvent event;
	memset(&event, 0, sizeof(event));
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = XInternAtom(display, "WM_DELETE_WINDOW", False);
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, window, False, NoEventMask, &event);
	XFlush(display);
	EXPECT_TRUE(wait_until([&] { return owner.closed == 1 && !server.is_running(); }));
	EXPECT_TRUE(wait_until([&] { return viewable_window(display, "Video 2: Video Gain\n") == 0; }));
	server.close_plugin();
	XCloseDisplay(display);
}

TEST(SettingsWindow, HiddenWithoutAGuiQueue)
{
	IgnoreXErrors ignore_x_errors;
	Display *display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr);
	PluginServer queried((std::string(OSTREL_TEST_PLUGIN_DIR) + "/vgain.plugin").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	PluginServer server(queried);
	ASSERT_EQ(server.open_plugin(), 0);
	EXPECT_EQ(server.get_framerate() > 0, true);
	EXPECT_EQ(viewable_window(display, "Video Gain"), 0u);
	server.close_plugin();
	XCloseDisplay(display);
}

} // namespace

// A settings window that cannot open on its display counts as closed: the
// host hears of it and the instance ends, without a crash.
TEST(SettingsWindow, AWindowWithoutItsDisplayIsClosedAtOnce)
{
	PluginServer queried((std::string(OSTREL_TEST_PLUGIN_DIR) + "/vgain.plugin").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	PluginServer server(queried);
	Owner owner;
	{
		// The plug-in's program takes the display it starts with.
		testing_support::ScopedEnv display("DISPLAY", ":9999");
		ASSERT_EQ(server.open_plugin(&owner, "Video 1: Video Gain\n"), 0);
	}
	EXPECT_TRUE(wait_until([&] { return owner.closed == 1 && !server.is_running(); }));
	server.close_plugin();
}
