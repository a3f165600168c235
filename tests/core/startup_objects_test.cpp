// The application object built as the program builds it: its main objects,
// the project of a first start, the rc keys it reads and writes, and the
// command script.
#include <gtest/gtest.h>

#include "core/filehtal.h"
#include "core/initplugins.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "wait_until.h"
#include "core/track.h"
#include "core/tracks.h"
#include "devices/record.h"
#include "devices/videowindow.h"
#include "gui/buttonbar.h"
#include "gui/levelwindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"
#include "render/console.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cctype>
#include <chrono>
#include <thread>
#include <memory>
#include <ostream>
#include <string>

using testing_support::make_temp_dir;
using testing_support::write_file;

namespace {

// Closes the first mapped top-level window of that title, waiting up to a
// minute for it; false when none came.
bool close_window_titled(const char *display, const char *title)
{
	// Opens a connection of its own, apart from the one the application uses. An empty or null
	// name becomes null, which makes XOpenDisplay take the DISPLAY environment variable.
	Display *x = XOpenDisplay(display && display[0] ? display : nullptr);
	if(!x) return false;
	// Each poll asks for the window tree afresh, because the window may be created and mapped long
	// after the first look. The lambda returns true on the poll that sent the message, which ends
	// the wait.
	const bool closed = testing_support::wait_until([&] {
		bool closed = false;
		Window root, parent, *children = nullptr;
		unsigned int count = 0;
		XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
		for(unsigned int i = 0; i < count && !closed; i++)
		{
			char *name = nullptr;
			XWindowAttributes a;
			// A window that exists but is not yet mapped is passed over and may match on a later
			// poll. This happens before the name is fetched, so the continue leaves nothing to
			// free.
			if(!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
			if(XFetchName(x, children[i], &name) && name && std::string(name) == title)
			{
				// This is the message a window manager sends for its close button: the type names
				// the protocol family and data.l[0] the request. Format 32 makes Xlib read the
				// data as longs, hence the cast. The window is asked to close, not destroyed, so
				// the program goes through its own closing path.
				XEvent event = {};
				event.xclient.type = ClientMessage;
				event.xclient.window = children[i];
				event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
				event.xclient.format = 32;
				event.xclient.data.l[0] =
					static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
				// With an empty event mask the event goes to the client that created the window.
				// XSendEvent only queues the request, and XFlush pushes it to the server.
				XSendEvent(x, children[i], False, NoEventMask, &event);
				XFlush(x);
				closed = true;
			}
			// Xlib allocated the name, so it is freed for windows that did not match as well.
			if(name) XFree(name);
		}
		if(children) XFree(children);
		return closed;
	});
	XCloseDisplay(x);
	return closed;
}

struct Counts
{
	int audio = 0;
	int video = 0;
};

// Walks the linked list from first. The conditional picks one of the two counters and the
// increment applies to it, so whatever is not TRACK_AUDIO counts as video.
Counts count_tracks(MainWindow &mwindow)
{
	Counts counts;
	for(Track *track = mwindow.tracks->first; track; track = track->next)
		(track->data_type == TRACK_AUDIO ? counts.audio : counts.video)++;
	return counts;
}

// A program start up to the event loop: rc file, empty plug-in list and the
// application object.
struct Startup
{
	// The order matters: the rc text has to be on disk before load() reads it, and the thread
	// setup comes before the MainWindow, whose windows run in threads. With use_gui 0 no window is
	// opened, and with want_default_tracks 0 the project starts without tracks.
	explicit Startup(const std::string &rc_text, int use_gui = 0, int want_default_tracks = 1)
	{
		rc_path = make_temp_dir("rc") + "/ostrelrc";
		// An EXPECT, because the ASSERT macros return from the function and cannot be used in a
		// constructor.
		EXPECT_TRUE(write_file(rc_path, rc_text));
		defaults = std::make_unique<Defaults>(rc_path.c_str());
		defaults->load();
		gx_init_threads();
		mwindow = std::make_unique<MainWindow>();
		// The application object keeps the raw Defaults pointer and the address of plugindb, as
		// the first test checks. Both therefore have to outlive mwindow.
		mwindow->create_objects(defaults.get(), &plugindb, local_dir, global_dir, "", use_gui,
								want_default_tracks);
	}

	~Startup()
	{
		// The application object goes first, while the plug-in list and the Defaults it points to
		// still exist. A test may already have reset mwindow itself; a second reset on the empty
		// pointer does nothing.
		mwindow.reset();
		delete_plugins(&plugindb);
	}

	std::string rc_path;
	std::unique_ptr<Defaults> defaults;
	ArrayList<PluginServer *> plugindb;
	char local_dir[1024] = {};
	char global_dir[1024] = {};
	std::unique_ptr<MainWindow> mwindow;
};

} // namespace

TEST(StartupObjects, FirstStartWithoutRcFile)
{
	// The rc file exists here but is empty, so no key is found and the values checked below are
	// the built-in ones.
	Startup start("");
	MainWindow &m = *start.mwindow;
	Counts counts = count_tracks(m);
	EXPECT_EQ(counts.audio, 2);
	EXPECT_EQ(counts.video, 0);
	EXPECT_EQ(m.sample_rate, 44100);
	EXPECT_FLOAT_EQ(m.frame_rate, 10.0);
	EXPECT_EQ(m.output_channels, 2);
	EXPECT_EQ(m.channel_positions[0], 270);
	EXPECT_EQ(m.channel_positions[1], 90);
	EXPECT_EQ(m.channel_positions[3], 300);
	EXPECT_EQ(m.channel_positions[9], 270);
	EXPECT_EQ(m.selectionstart, 0);
	EXPECT_EQ(m.selectionend, 0);
	EXPECT_EQ(m.changes_made, 0);
	EXPECT_EQ(m.track_w, 720);
	EXPECT_FLOAT_EQ(m.aspect_w, 4.0);
	EXPECT_FLOAT_EQ(m.aspect_h, 3.0);
	// Without the main window there is no window anywhere, but every main
	// object exists.
	EXPECT_EQ(m.gui, nullptr);
	EXPECT_EQ(m.timebar, nullptr);
	ASSERT_NE(m.preferences, nullptr);
	EXPECT_NE(m.cache, nullptr);
	EXPECT_NE(m.playback_engine, nullptr);
	EXPECT_NE(m.threadloader, nullptr);
	ASSERT_NE(m.level_window, nullptr);
	ASSERT_NE(m.video_window, nullptr);
	EXPECT_EQ(m.level_window->gui, nullptr);
	EXPECT_EQ(m.video_window->gui, nullptr);
	EXPECT_EQ(m.defaults, start.defaults.get());
	EXPECT_EQ(m.plugindb, &start.plugindb);
}

TEST(StartupObjects, RcFileSetsTheFirstProject)
{
	// The track counts, rates, channel count, track width and aspect ratio differ from the
	// built-in values checked in the test before. A key that was not read would therefore show up
	// as a failure.
	Startup start("ATRACKS 1\nVTRACKS 3\nSAMPLERATE 48000\nFRAMERATE 25\nOUTCHANNELS 6\n"
				  "CHANNELPOSITION2 45\nZOOMSAMPLE 256\nTRACKW 320\nASPECTW 16\nASPECTH 9\n");
	MainWindow &m = *start.mwindow;
	Counts counts = count_tracks(m);
	EXPECT_EQ(counts.audio, 1);
	EXPECT_EQ(counts.video, 3);
	// Video tracks come first.
	EXPECT_NE(m.tracks->first->data_type, TRACK_AUDIO);
	EXPECT_EQ(m.tracks->last->data_type, TRACK_AUDIO);
	EXPECT_EQ(m.sample_rate, 48000);
	EXPECT_FLOAT_EQ(m.frame_rate, 25);
	EXPECT_EQ(m.output_channels, 6);
	EXPECT_EQ(m.channel_positions[2], 45);
	EXPECT_EQ(m.zoom_sample, 256);
	EXPECT_EQ(m.track_w, 320);
	EXPECT_FLOAT_EQ(m.get_aspect_ratio(), 16.0f / 9.0f);
}

TEST(StartupObjects, NamedFilesMeanNoDefaultTracks)
{
	// The last argument turns the default tracks off. The same empty rc text gives two audio
	// tracks when it is left at 1.
	Startup start("", 0, 0);
	Counts counts = count_tracks(*start.mwindow);
	EXPECT_EQ(counts.audio, 0);
	EXPECT_EQ(counts.video, 0);
}

namespace {

struct ChannelCase
{
	const char *rc;
	int channels;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of ChannelCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const ChannelCase &c, std::ostream *out)
{
	*out << testing_support::one_line(c.rc) << " gives " << c.channels;
}

class StartupChannels : public testing::TestWithParam<ChannelCase>
{};

} // namespace

// The channel arrays hold 10 entries, whatever the rc file says.
TEST_P(StartupChannels, OutputChannelsStayWithinTheArrays)
{
	Startup start(GetParam().rc);
	EXPECT_EQ(start.mwindow->output_channels, GetParam().channels);
}

// Counts above 10 come down to 10 and counts below 1 go up to 1. The rows with 10 and 1 check that
// the limits themselves are accepted unchanged.
INSTANTIATE_TEST_SUITE_P(Table, StartupChannels,
						 testing::Values(ChannelCase{ "OUTCHANNELS 50\n", 10 },
										 ChannelCase{ "OUTCHANNELS 10\n", 10 },
										 ChannelCase{ "OUTCHANNELS 0\n", 1 },
										 ChannelCase{ "OUTCHANNELS -4\n", 1 },
										 ChannelCase{ "OUTCHANNELS 1\n", 1 }),
						 [](const testing::TestParamInfo<ChannelCase> &info) {
							 // GoogleTest requires the names within a suite to differ, so a new
							 // row needs an rc text that gives a new name.
							 return testing_support::name_of(info.param.rc);
						 });

TEST(StartupObjects, ZeroRatesAndZoomsInTheRcFileKeepUsableValues)
{
	// Unusable values are replaced in two ways: the rates fall back to their defaults of 44100 and
	// 10, while the zooms are raised to 1, the smallest step.
	Startup start("SAMPLERATE 0\nFRAMERATE -5\nZOOMSAMPLE 0\nZOOMY 0\nZOOMTRACK -1\n");
	MainWindow &m = *start.mwindow;
	EXPECT_EQ(m.sample_rate, 44100);
	EXPECT_FLOAT_EQ(m.frame_rate, 10.0);
	EXPECT_EQ(m.zoom_sample, 1);
	EXPECT_EQ(m.zoom_y, 1);
	EXPECT_EQ(m.zoom_track, 1);
}

TEST(StartupObjects, SaveDefaultsWritesTheUserSettings)
{
	// The values saved below come from three places: these rc keys, the members changed in memory
	// afterwards, and defaults that nobody touched. Each kind has to reach the file.
	Startup start("CHANNELPOSITION4 10\nTRACKSVERTICAL 1\nCACHE_SIZE 9\n");
	MainWindow &m = *start.mwindow;
	m.zoom_y = 128;
	m.labels_follow_edits = 1;
	m.channel_positions[7] = 33;
	// Saving takes two steps: save_defaults() puts the members into the Defaults object, and
	// save() writes that object to the rc file. Without the first, the changes to zoom_y and
	// channel_positions[7] would not be in the file.
	m.save_defaults();
	ASSERT_EQ(start.defaults->save(), 0);

	// A second Defaults object reads the file again, so the checks see what was written and not
	// what the first one holds in memory. None of the expected numbers is 0, so a missing key
	// cannot pass by way of its fallback.
	Defaults after(start.rc_path.c_str());
	after.load();
	EXPECT_EQ(after.get("CHANNELPOSITION0", 0), 270);
	EXPECT_EQ(after.get("CHANNELPOSITION4", 0), 10);
	EXPECT_EQ(after.get("CHANNELPOSITION7", 0), 33);
	EXPECT_EQ(after.get("TRACKSVERTICAL", 0), 1);
	EXPECT_EQ(after.get("LABELSFOLLOWEDITS", 0), 1);
	EXPECT_EQ(after.get("AUTOSFOLLOWEDITS", 0), 1);
	EXPECT_EQ(after.get("ZOOMY", 0L), 128);
	EXPECT_EQ(after.get("ZOOMSAMPLE", 0L), 1);
	EXPECT_EQ(after.get("CACHE_SIZE", 0L), 9);
	EXPECT_EQ(after.get("CONSOLEW", 0), 400);
	EXPECT_EQ(after.get("CONSOLEH", 0), 181);
	EXPECT_EQ(after.get("PLAYVIDEOW", 0), 320);
	EXPECT_EQ(after.get("METERVISIBLE", 0), 1);
	// Only the main window writes its size.
	EXPECT_FALSE(after.exists("MWINDOWWIDTH"));
}

TEST(StartupObjects, MainWindowAndItsThreadsComeAndGo)
{
	// The fourth line of arguments to create_objects now gets use_gui 1, so real windows open and
	// the test needs a reachable X display.
	Startup start("MWINDOWWIDTH 500\nMWINDOWHEIGHT 300\nOUTCHANNELS 4\n", 1);
	MainWindow &m = *start.mwindow;
	ASSERT_NE(m.gui, nullptr);
	ASSERT_NE(m.gui->get_display(), nullptr);
	EXPECT_STREQ(m.gui->get_title(), "Ostrel");
	EXPECT_EQ(m.gui->get_w(), 500);
	EXPECT_EQ(m.gui->get_h(), 300);
	EXPECT_NE(m.timebar, nullptr);
	ASSERT_NE(m.level_window->gui, nullptr);
	EXPECT_STREQ(m.level_window->gui->get_title(), "Ostrel: Levels");
	// Four channels: meters 4 x 30 + 60 wide.
	EXPECT_EQ(m.level_window->gui->get_w(), 180);
	ASSERT_NE(m.video_window->gui, nullptr);
	// The level window, video window and console threads run now.
	EXPECT_TRUE(m.level_window->running());
	EXPECT_TRUE(m.video_window->running());
	// The console may have come up without a window, and then no running thread is expected of it.
	EXPECT_TRUE(m.console->running() || !m.console->gui);
	// With a main window present its size is saved too, unlike in the test without one. The values
	// are read from the Defaults object directly; no file is written here.
	m.save_defaults();
	EXPECT_EQ(start.defaults->get("MWINDOWWIDTH", 0), 500);
	EXPECT_EQ(start.defaults->get("METERW", 0), 180);
	// Deleting the application object ends every window thread.
	start.mwindow.reset();
}

TEST(StartupObjects, ScriptMakesANewProjectAndHandsTheRestToTheRecording)
{
	// Three tracks at the start, and changes_made set to 1 below, make the effect of the script
	// visible: the new project has to leave one audio track and clear the flag.
	Startup start("ATRACKS 3\n", 1);
	MainWindow &m = *start.mwindow;
	ASSERT_EQ(count_tracks(m).audio, 3);
	m.changes_made = 1;
	FileHTAL script('(', ')');
	// The script passes through three readers. MainWindow rejects "bogus", the New pass takes the
	// lines from "new_project" up to "ok", and the recording takes what follows "record",
	// including the second "new_project", which it does not know.
	script.read_from_string(
		"(bogus)\n(new_project)\n(set_channels 4)\n(set_atracks 1)\n"
		"(set_samplerate 48000)\n(set_trackw 641)\n(set_outputh 0)\n(frobnicate)\n(ok)\n"
		"(record)\n(set_audio_channels 40)\n(dance)\n(new_project)\n");
	// The capture stays open until the record thread has been joined, so messages from that thread
	// are caught as well as those from run_script.
	testing::internal::CaptureStdout();
	int result = m.run_script(&script);
	ASSERT_NE(m.gui->buttonbar, nullptr);
	// Without "ok" the record dialog asks for the rest; Cancel ends it.
	EXPECT_TRUE(close_window_titled(m.display, "Ostrel: Record"));
	// The join has to come after the dialog was closed, since the thread would otherwise still be
	// waiting for an answer.
	m.gui->buttonbar->record->join();
	std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(result, 1);
	EXPECT_EQ(m.output_channels, 4);
	EXPECT_EQ(m.sample_rate, 48000);
	EXPECT_EQ(count_tracks(m).audio, 1);
	EXPECT_EQ(count_tracks(m).video, 0);
	// The script asked for a width of 641 and a height of 0; the project gets 640 and 120 instead.
	// The rc keys checked further down still hold 641 and 0.
	EXPECT_EQ(m.track_w, 640);
	EXPECT_EQ(m.output_h, 120);
	// The rc file's frame rate default of the New pass.
	EXPECT_FLOAT_EQ(m.frame_rate, 15.0);
	EXPECT_EQ(m.changes_made, 0);
	EXPECT_EQ(m.level_window->channels, 4);
	// The New pass keeps the values it used, before its replacements.
	EXPECT_EQ(start.defaults->get("OUTCHANNELS", 0), 4);
	EXPECT_EQ(start.defaults->get("ATRACKS", 0), 1);
	EXPECT_EQ(start.defaults->get("TRACKW", 0), 641);
	// The expected value is 0, so the fallback is -1 to tell a stored 0 from a missing key.
	EXPECT_EQ(start.defaults->get("OUTPUTH", -1), 0);

	EXPECT_NE(out.find("MainWindow::run_script: Unrecognized command: bogus\n"), std::string::npos)
		<< out;
	EXPECT_NE(out.find("New::run_script: Unrecognized command: frobnicate\n"), std::string::npos)
		<< out;
	// Everything after "record" is the recording's.
	EXPECT_NE(out.find("Invalid number of channels 40.\n"), std::string::npos) << out;
	EXPECT_NE(out.find("Record::run_script: Unrecognized command: dance\n"), std::string::npos)
		<< out;
	EXPECT_NE(out.find("Record::run_script: Unrecognized command: new_project\n"),
			  std::string::npos)
		<< out;
	EXPECT_EQ(out.find("MainWindow::run_script: Unrecognized command: dance"), std::string::npos)
		<< out;
}

TEST(StartupObjects, ScriptChannelCountStaysWithinTheArrays)
{
	Startup start("", 1);
	FileHTAL script('(', ')');
	// The commands follow each other without line breaks, so only the parentheses separate them.
	// The requested 64 channels come down to 10.
	script.read_from_string("(new_project)(set_channels 64)(ok)");
	EXPECT_EQ(start.mwindow->run_script(&script), 0);
	EXPECT_EQ(start.mwindow->output_channels, 10);

	FileHTAL zero('(', ')');
	// Runs on the same application object, so a command that was not recognised in upper case
	// would leave the 10 channels of the first script. A count of 0 gives the default 2 here, not
	// 1 as it does when it comes from the rc file.
	zero.read_from_string("(NEW_PROJECT)(set_channels 0)(set_framerate 29.97)(OK)");
	EXPECT_EQ(start.mwindow->run_script(&zero), 0);
	EXPECT_EQ(start.mwindow->output_channels, 2);
	EXPECT_FLOAT_EQ(start.mwindow->frame_rate, 29.97f);
}

TEST(StartupObjects, ScriptWithoutOkStillMakesTheProject)
{
	Startup start("", 1);
	FileHTAL script('(', ')');
	// The text ends where "ok" would stand, and the project is made all the same. Both counts
	// differ from the defaults of two audio tracks and no video track, so the result must come
	// from the script.
	script.read_from_string("(new_project)(set_vtracks 2)(set_atracks 0)");
	EXPECT_EQ(start.mwindow->run_script(&script), 0);
	Counts counts = count_tracks(*start.mwindow);
	EXPECT_EQ(counts.video, 2);
	EXPECT_EQ(counts.audio, 0);
}
