// The MPEG plug-in's compression dialogs, asked for by the host and worked
// with synthesised input under the test's X server: what the user leaves in
// them reaches the rc files, and the host's request ends when they close.

// GoogleTest before Xlib, whose macros (None) would clash with its names.
#include <gtest/gtest.h>

#include "render/pluginhost/pluginioserver.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"
#include "tests/gxkit/input/win_inpututil.h"
#include "wait_until.h"
#include "x_input.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The mapped top-level window of that title; 0 when there is none.
Window find_window(Display *display, const char *title)
{
	return x_input::viewable_window(display, title);
}

struct IgnoreXErrors
{
	XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
	~IgnoreXErrors() { XSetErrorHandler(previous); }
};

// The host's request in a thread of its own, since it lasts until the
// dialog closes.
class Request
{
public:
	Request(PluginIOServer &io, bool video)
		: worker([this, &io, video] {
			  result = video ? io.get_video_parameters() : io.get_audio_parameters();
			  done = 1;
		  })
	{
	}
	~Request() { worker.join(); }
	std::atomic<int> done{ 0 };
	int result = -1;

private:
	std::thread worker;
};

// A step: where to click in the dialog, and what to type there first
// replacing the box's text (null: only click).
struct Step
{
	int x, y;
	const char *text;
};

struct Case
{
	const char *what;
	bool video;
	std::vector<Step> steps;
	const char *rc;
	std::vector<std::string> lines;
};

std::string rc_text(const char *name)
{
	return testing_support::read_file(testing_support::test_home() + "/.ostrel/" + name);
}

void run_dialog(PluginIOServer &io, wintest::TestDisplay &test, const Case &c)
{
	SCOPED_TRACE(c.what);
	wintest::Input input(test);
	Display *d = test.get();
	// The last dialog's window may still be on the server for a moment.
	testing_support::wait_until([&] { return !find_window(d, "Ostrel: File format"); });
	Request request(io, c.video);
	Window window = 0;
	testing_support::wait_until(
		[&] { return (window = find_window(d, "Ostrel: File format")) != 0; });
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(input.place(window));
	input.focus(window);
	for(const Step &step : c.steps)
	{
		// Each step starts once the window has taken the last one: the
		// last step closes it, so nothing can be asked of it after that.
		ASSERT_TRUE(test.ping(window));
		input.click_at(window, step.x, step.y);
		if(step.text)
		{
			input.key(XK_a, false, true);
			input.key(XK_BackSpace);
			input.type(step.text);
		}
	}
	testing_support::wait_until([&] { return request.done == 1; });
	EXPECT_EQ(request.done, 1) << "the last click closes the dialog and answers the host";
}

TEST(MpegDialogs, ValuesReachTheRcFiles)
{
	setenv("GX_TEST_HOOK", "1", 1);
	IgnoreXErrors ignore;
	wintest::TestDisplay test;
	ASSERT_TRUE(test.get());
	PluginServer server((std::string(OSTREL_PLUGIN_BUILD_DIR) + "/mpeg.plugin").c_str());
	ASSERT_EQ(server.query_plugin(), 0);
	PluginIOServer io(server);
	ASSERT_EQ(io.open_plugin(), 0);

	// Audio: the box at (10, 50), OK at (110, 85); video: the box at
	// (10, 30), Interlaced (10, 65), the layers (10, 100) and (110, 100), OK
	// at (100, 135).
	const Case cases[] = {
		{ "audio bitrate typed",
		  false,
		  { { 60, 60, "1152" }, { 125, 95, nullptr } },
		  "mpegaudio.rc",
		  { "ABITRATE 1152" } },
		{ "audio text that is no number",
		  false,
		  { { 60, 60, "fast" }, { 125, 95, nullptr } },
		  "mpegaudio.rc",
		  { "ABITRATE 0" } },
		{ "video settings",
		  true,
		  { { 60, 40, "7000" }, { 17, 72, nullptr }, { 117, 107, nullptr }, { 115, 145, nullptr } },
		  "mpegvideo.rc",
		  { "VBITRATE 7000", "INTERLACED 1", "VIDEO_LAYER 2" } },
		// Reopened, the dialog starts from what was saved: OK alone keeps it.
		{ "video reopened",
		  true,
		  { { 115, 145, nullptr } },
		  "mpegvideo.rc",
		  { "VBITRATE 7000", "INTERLACED 1", "VIDEO_LAYER 2" } },
		{ "video back to MPEG-1",
		  true,
		  { { 17, 107, nullptr }, { 115, 145, nullptr } },
		  "mpegvideo.rc",
		  { "VIDEO_LAYER 1" } },
	};
	for(const Case &c : cases)
	{
		run_dialog(io, test, c);
		const std::string text = rc_text(c.rc);
		for(const std::string &line : c.lines)
			EXPECT_NE(text.find(line + "\n"), std::string::npos) << c.what << ": " << text;
	}
	io.close_plugin();
}

} // namespace
