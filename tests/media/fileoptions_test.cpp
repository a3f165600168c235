// The file layer's option calls: a built-in format's window runs until it
// closes and another thread may end it; a plug-in format lets the plug-in
// program show its own dialog; a plug-in code beyond the list returns at
// once.

// GoogleTest before Xlib, whose macros would clash with its names.
#include <gtest/gtest.h>

#include "core/arraylist.h"
#include "core/asset.h"
#include "gui/filewindows.h"
#include "media/file.h"
#include "own_x_server.h"
#include "render/pluginhost/pluginserver.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include "wait_until.h"
#include "x_input.h"

namespace {

// The mapped top-level window of that title; 0 when there is none.
Window find_window(Display *display, const char *title)
{
	return x_input::viewable_window(display, title);
}

using testing_support::wait_until;

void send_close(Display *display, Window window)
{
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
	XSendEvent(display, window, False, NoEventMask, &event);
	XFlush(display);
}

// An X server of the test's own, the default display of the windows and
// plug-in programs the test starts, so that the windows found by title
// are the test's.
struct Connection
{
	Connection()
	{
		if(server.name.empty()) return;
		if(const char *old = getenv("DISPLAY")) previous = old;
		setenv("DISPLAY", server.name.c_str(), 1);
		display = XOpenDisplay(server.name.c_str());
	}
	// The display of the tests that follow is the one they were given.
	~Connection()
	{
		if(display) XCloseDisplay(display);
		if(server.name.empty()) return;
		if(previous.empty())
			unsetenv("DISPLAY");
		else
			setenv("DISPLAY", previous.c_str(), 1);
	}
	testing_support::OwnXServer server;
	std::string previous;
	Display *display = nullptr;
};

TEST(FileOptions, ABuiltInWindowEndsWhenAnotherThreadInterruptsIt)
{
	// The file layer shows the editor's windows once the editor gives them.
	install_file_windows();
	Connection x;
	ASSERT_NE(x.display, nullptr);
	for(int video : { 0, 1 })
	{
		SCOPED_TRACE(video ? "video" : "audio");
		Asset asset;
		asset.format = FILE_MOV;
		int dither = 0;
		File file;
		std::atomic<int> done{ 0 };
		std::thread options([&] {
			if(video)
				file.get_video_options(nullptr, &asset, 0);
			else
				file.get_audio_options(nullptr, &asset, &dither);
			done = 1;
		});
		ASSERT_TRUE(wait_until([&] { return find_window(x.display, "Ostrel: File format") != 0; }));
		EXPECT_EQ(done, 0);
		file.interrupt_options();
		options.join();
		EXPECT_EQ(done, 1);
		EXPECT_EQ(video ? file.getting_video_options : file.getting_audio_options, 0);
	}
}

TEST(FileOptions, APluginFormatShowsThePluginsOwnDialog)
{
	XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
	Connection x;
	ASSERT_NE(x.display, nullptr);
	PluginServer server((std::string(OSTREL_PLUGIN_BUILD_DIR) + "/mpeg.plugin").c_str());
	ASSERT_EQ(server.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server);

	Asset asset;
	int dither = 0;
	File file;
	// A code beyond the list has no dialog.
	asset.format = FILE_PLUGIN_FLAG | 1;
	EXPECT_EQ(file.get_audio_options(&plugindb, &asset, &dither), 0);
	EXPECT_EQ(file.getting_audio_options, 0);

	asset.format = FILE_PLUGIN_FLAG | 0;
	std::atomic<int> done{ 0 };
	std::thread options([&] {
		file.get_audio_options(&plugindb, &asset, &dither);
		done = 1;
	});
	Window dialog = 0;
	ASSERT_TRUE(
		wait_until([&] { return (dialog = find_window(x.display, "Ostrel: File format")); }));
	EXPECT_EQ(done, 0);
	// The call lasts until the plug-in's dialog closes.
	send_close(x.display, dialog);
	ASSERT_TRUE(wait_until([&] { return done == 1; }));
	options.join();
	plugindb.remove_all();
}

} // namespace
