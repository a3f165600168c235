// The main window: its title, its close by the window manager, its rc keys,
// and the recent loads of its menu.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/timebar.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"
#include "testhome.h"

#include <X11/Xlib.h>

#include <chrono>
#include <future>
#include <string>

using testing_support::make_temp_dir;

namespace {

// Acts as a separate client with its own connection, as a window manager would. It returns void
// because ASSERT_NE needs that.
void close_from_outside(Window window, const char *display_name)
{
	Display *display = XOpenDisplay(display_name);
	ASSERT_NE(display, nullptr);
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
	// With an empty event mask the X server delivers the message to the client that created the
	// window. Closing the display then flushes the request, so no XFlush is needed.
	XSendEvent(display, window, False, NoEventMask, &event);
	XCloseDisplay(display);
}

} // namespace

TEST(MainWindowGUI, WindowManagerCloseEndsTheEventLoop)
{
	gx_init_threads();
	MainWindow mwindow;
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	mwindow.defaults = &defaults;
	auto *gui = new MainWindowGUI("", 333, 222);
	mwindow.gui = gui;
	ASSERT_NE(gui->get_display(), nullptr);
	gui->create_objects(&mwindow);
	EXPECT_STREQ(gui->get_title(), "Ostrel");
	ASSERT_NE(gui->mainmenu, nullptr);
	EXPECT_NE(gui->mainmenu->new_project, nullptr);
	EXPECT_NE(mwindow.timebar, nullptr);

	// The loop blocks its thread until the window closes, so it runs on another one while this
	// thread sends the close.
	auto loop = std::async(std::launch::async, [gui] { return gui->run_window(); });
	close_from_outside(gui->get_x_window(), DisplayString(gui->get_display()));
	ASSERT_EQ(loop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
	EXPECT_EQ(loop.get(), 0);

	gui->save_defaults(&defaults);
	// Width and height differ from each other and from the fallback 0, so a swapped or missing key
	// shows.
	EXPECT_EQ(defaults.get("MWINDOWWIDTH", 0), 333);
	EXPECT_EQ(defaults.get("MWINDOWHEIGHT", 0), 222);
	// The application object deletes the time bar before the window.
	delete mwindow.timebar;
	mwindow.timebar = nullptr;
	delete gui;
	mwindow.gui = nullptr;
	// The defaults are declared after mwindow and destroyed before it, so the pointer must not
	// outlive them.
	mwindow.defaults = nullptr;
}

TEST(MainMenu, RecentLoadsNewestFirstWithoutRepeats)
{
	MainWindow mwindow;
	MainMenu menu(&mwindow, nullptr);
	// The second "/b" moves to the top, giving b, c, a. With "/d" and "/e" the list is full at
	// five, and "/f" pushes out "/a".
	for(const char *path : { "/a", "/b", "/c", "/b", "/d", "/e", "/f" }) menu.add_load(path);
	ASSERT_EQ(menu.total_loads, 5);
	const char *want[] = { "/f", "/e", "/d", "/b", "/c" };
	for(int i = 0; i < 5; i++) EXPECT_STREQ(menu.recent_loads[i], want[i]) << i;

	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	menu.save_defaults(&defaults);
	EXPECT_EQ(defaults.get("TOTAL_LOADS", 0), 5);
	EXPECT_EQ(defaults.get("LOADPREVIOUS0", std::string()), "/f");

	// A count beyond the five entries kept is cut to five; a negative one, below, empties the list
	// that was already loaded.
	defaults.update("TOTAL_LOADS", 99);
	MainMenu again(&mwindow, nullptr);
	again.load_defaults(&defaults);
	EXPECT_EQ(again.total_loads, 5);
	EXPECT_STREQ(again.recent_loads[4], "/c");
	defaults.update("TOTAL_LOADS", -3);
	again.load_defaults(&defaults);
	EXPECT_EQ(again.total_loads, 0);
}
