// The CD ripper's dialog under the test's X server, keys pressed as a user
// would: a refused range brings its error and the dialog back; an accepted
// one is what the transfer then rips.
#include <atomic>
#include <chrono>
#include <thread>

#include "effect_host.h"
#include "fakecdrom.h"
#include "testhome.h"
#include "x_input.h"
#include "wait_until.h"

namespace {

using testing_support::read_file;
using testing_support::run_command;
using testing_support::test_home;
using testing_support::write_file;

// Waits for the window, gives it the keyboard and presses the key; false
// when the window never came.
bool press_in(Display *display, const char *title, KeySym keysym)
{
	Window window = x_input::wait_for_window(display, title);
	if(!window) return false;
	x_input::focus(display, window);
	x_input::key(display, keysym);
	// Until the window has gone, so that the next look finds the next one.
	testing_support::wait_until([&] { return x_input::viewable_window(display, title) != window; });
	return true;
}

TEST(CDRipperDialog, ARefusedRangeBringsTheDialogBackAndAnAcceptedOneIsRipped)
{
	x_input::IgnoreXErrors ignore_x_errors;
	Display *display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	std::string disc = test_home() + "/disc.txt";
	ASSERT_TRUE(write_file(disc, "lba 0 1000 2500 4000\n"));
	run_command("mkdir -p " + test_home() + "/.ostrel");
	PluginServer queried((std::string(OSTREL_EFFECT_TEST_DIR) + "/cdripper.plugin").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);

	struct Case
	{
		const char *range;
		// Keys for the windows in turn: the dialog, the error box, ...
		std::vector<std::pair<const char *, KeySym>> keys;
		int answer;
		const char *startlba, *endlba;
	} cases[] = {
		{ "TRACK1 3\nTRACK2 3\nMIN2 0\nSEC2 0\n",
		  { { "CD Ripper", XK_Return },
			{ "Ostrel: Error", XK_Return },
			{ "CD Ripper", XK_Escape } },
		  1,
		  "STARTLBA 0",
		  "ENDLBA 0" },
		{ "TRACK1 2\nSEC1 1\nTRACK2 3\n",
		  { { "CD Ripper", XK_Return } },
		  0,
		  "STARTLBA 1075",
		  "ENDLBA 2500" },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.range);
		ASSERT_TRUE(write_file(test_home() + "/.ostrel/cdripper.rc",
							   std::string(c.range) + "DEVICE " + disc + "\n"));
		PluginServer server(queried);
		server.set_track(nullptr);
		server.set_track(nullptr);
		ASSERT_EQ(server.open_plugin(), 0);
		server.load_defaults();
		std::atomic<int> answer{ -1 };
		std::thread dialog([&] { answer = server.get_parameters(); });
		for(auto &[title, key] : c.keys) EXPECT_TRUE(press_in(display, title, key)) << title;
		dialog.join();
		EXPECT_EQ(answer, c.answer);
		server.save_defaults();
		if(c.answer == 0)
		{
			ASSERT_EQ(server.negotiate_buffers(64000), 0);
			server.set_range(0, 1);
			server.start_plugin();
			int64_t samples = 0;
			int result;
			while((result = server.handle_plugin_command()) == 0 || result == 2)
				if(result == 2)
				{
					samples += server.get_written_samples();
					server.send_write_result(0);
				}
			EXPECT_EQ(samples, 1424 * 588);
		}
		// Saved by the time the program has ended.
		server.close_plugin();
		std::string rc = read_file(test_home() + "/.ostrel/cdripper.rc");
		EXPECT_NE(rc.find(c.startlba), std::string::npos) << rc;
		EXPECT_NE(rc.find(c.endlba), std::string::npos) << rc;
	}
	XCloseDisplay(display);
}

} // namespace
