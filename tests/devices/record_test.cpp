// The recorder's part of a command script and its rc keys.
#include <gtest/gtest.h>

#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "devices/channel.h"
#include "devices/record.h"
#include "gxkit/defaults.h"
#include "testhome.h"

#include <latch>
#include <string>
#include <thread>
#include <vector>

using testing_support::make_temp_dir;

// Runs the recorder from command scripts and from stored settings, without a capture device. A
// script is handed over with set_script(), start() sets it going, and join() must return before
// the results are read. Settings travel between the recorder's fields and a Defaults object, which
// load() and save() tie to an rc file in a fresh temporary directory. The tests cover which
// commands take effect, competing starts, the values used when nothing is stored, and a full round
// trip through the file.
TEST(Record, ScriptSetsTheRecordingAndStopsAtOk)
{
	MainWindow mwindow;
	auto *channel = new Channel;
	snprintf(channel->title, sizeof(channel->title), "Arte");
	// An untitled channel takes index 0, so finding "Arte" has to give index 1. The script spells
	// it ARTE, so the match must ignore case.
	mwindow.channeldb.append(new Channel);
	mwindow.channeldb.append(channel);
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	mwindow.defaults = &defaults;

	Record record(&defaults, &mwindow, 0, 0);
	FileHTAL script('(', ')');
	script.read_from_string(
		"(set_path /tmp/take.wav)(set_audio 1)(set_video 0)(set_paste_output 0)"
		"(set_audio_channels 4)(set_audio_channels 11)(set_channel ARTE)(set_video_quality 50)"
		"(jump)(ok)(after)");
	record.set_script(&script);
	testing::internal::CaptureStdout();
	ASSERT_EQ(record.start(), 0);
	record.join();
	std::string out = testing::internal::GetCapturedStdout();

	// The comparison is exact: the refused 11 and the unknown jump print one line each, and
	// neither ends the script, since the later commands still take effect.
	EXPECT_EQ(out,
			  "Invalid number of channels 11.\nRecord::run_script: Unrecognized command: jump\n");
	EXPECT_EQ(defaults.get("RECORDPATH", std::string()), "/tmp/take.wav");
	// The fallback of -1 tells a missing key from a stored 0, which matters for the settings the
	// script turns off.
	EXPECT_EQ(defaults.get("RENDERAUDIO", -1), 1);
	EXPECT_EQ(defaults.get("RENDERVIDEO", -1), 0);
	EXPECT_EQ(defaults.get("RECORDTOTRACKS", -1), 0);
	// The refused 11 leaves the earlier 4 in place.
	EXPECT_EQ(defaults.get("RECORDSESSIONCHANNELS", -1), 4);
	EXPECT_EQ(defaults.get("RENDERQUALITY", -1), 50);
	EXPECT_EQ(record.current_channel, 1);
	// The script is dropped when the recording ends; what follows "ok" is left.
	EXPECT_EQ(record.script, nullptr);
	EXPECT_EQ(record.busy, 0);
	// Reading goes on where the recorder stopped, so the next tag shows that nothing past "ok" was
	// consumed.
	ASSERT_EQ(script.read_tag(), 0);
	EXPECT_STREQ(script.tag.get_title(), "after");

	// The channels came from new and are reached through the list, so they are deleted before it
	// is emptied.
	for(int i = 0; i < mwindow.channeldb.total; i++) delete mwindow.channeldb.values[i];
	mwindow.channeldb.remove_all();
}

TEST(Record, DefaultsOfAFirstRecording)
{
	MainWindow mwindow;
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	Record record(&defaults, &mwindow, 0, 0);
	// Nothing was loaded or stored in these defaults, so the values below are the recorder's own
	// fallbacks.
	record.load_defaults();
	EXPECT_STREQ(record.path, "");
	EXPECT_STREQ(record.format, "WAV");
	EXPECT_STREQ(record.video_compression, "yuv2");
	EXPECT_EQ(record.quality, 80);
	EXPECT_EQ(record.channels, 2);
	EXPECT_EQ(record.to_tracks, 1);
}

TEST(Record, OfSeveralThreadsStartingTheRecorderAtOnceOneRecordingReadsTheScript)
{
	MainWindow mwindow;
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	Record record(&defaults, &mwindow, 0, 0);
	// A long script keeps the first recording busy while the others try;
	// later starts that find the recorder idle again have no script left.
	std::string text = "(jump)";
	for(int i = 0; i < 200; i++) text += "(set_video_quality 50)";
	text += "(ok)(after)";
	constexpr int starters = 8;
	constexpr int rounds = 30;
	for(int round = 0; round < rounds; round++)
	{
		FileHTAL script('(', ')');
		script.read_from_string(text.c_str());
		record.set_script(&script);
		// The latch holds the threads until all eight have arrived, so that their calls to start()
		// overlap as closely as possible.
		std::latch gate(starters);
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		std::vector<std::thread> threads;
		for(int i = 0; i < starters; i++)
			threads.emplace_back([&] {
				gate.arrive_and_wait();
				record.start();
			});
		for(std::thread &thread : threads) thread.join();
		record.join();
		std::string out = testing::internal::GetCapturedStdout();
		// The text is not checked, but the capture has to be ended: googletest allows one stderr
		// capture at a time, and the next round begins another.
		testing::internal::GetCapturedStderr();

		// A second reading of the script would print the jump line again or use up the "after"
		// tag.
		ASSERT_EQ(out, "Record::run_script: Unrecognized command: jump\n") << "round " << round;
		EXPECT_EQ(record.busy, 0);
		EXPECT_EQ(record.script, nullptr);
		ASSERT_EQ(script.read_tag(), 0);
		EXPECT_STREQ(script.tag.get_title(), "after");
	}
	EXPECT_EQ(defaults.get("RENDERQUALITY", -1), 50);
}

// Every recorder setting of the rc file comes back in the next recording:
// the recording window's (saved once it closed) and the dialog's (saved
// after the dialog), through the rc file written and read again.
TEST(Record, EveryRcKeyRoundTrips)
{
	MainWindow mwindow;
	std::string rc = make_temp_dir("rc") + "/ostrelrc";
	{
		// The inner scope destroys the first recorder and its defaults, so the second pair can get
		// the values only from the file.
		Defaults defaults(rc.c_str());
		Record record(&defaults, &mwindow, 0, 0);
		record.load_defaults();
		EXPECT_EQ(record.video_window_w, 320);
		EXPECT_EQ(record.video_window_open, 1);
		EXPECT_FLOAT_EQ(record.video_zoom, 1.0f);
		record.record_mode = 2;
		record.duration = 123456;
		record.monitor_audio = 0;
		record.monitor_video = 0;
		record.video_window_open = 0;
		record.video_window_w = 400;
		record.video_x = -7;
		record.video_y = 12;
		record.video_zoom = 1.5f;
		record.current_channel = 3;
		record.video_brightness = 10;
		record.video_hue = -20;
		record.video_color = 30;
		record.video_contrast = -40;
		record.video_whiteness = 50;
		record.reverse_interlace = 1;
		record.dc_offset[9] = -321;
		record.duplex_status = 1;
		record.save_engine_defaults();
		record.save_defaults();
		ASSERT_EQ(defaults.save(), 0);
	}
	Defaults defaults(rc.c_str());
	ASSERT_EQ(defaults.load(), 0);
	Record record(&defaults, &mwindow, 0, 0);
	record.load_defaults();
	EXPECT_EQ(record.record_mode, 2);
	EXPECT_EQ(record.duration, 123456);
	EXPECT_EQ(record.monitor_audio, 0);
	EXPECT_EQ(record.monitor_video, 0);
	EXPECT_EQ(record.video_window_open, 0);
	EXPECT_EQ(record.video_window_w, 400);
	EXPECT_EQ(record.video_x, -7);
	EXPECT_EQ(record.video_y, 12);
	EXPECT_FLOAT_EQ(record.video_zoom, 1.5f);
	EXPECT_EQ(record.current_channel, 3);
	EXPECT_EQ(record.video_brightness, 10);
	EXPECT_EQ(record.video_hue, -20);
	EXPECT_EQ(record.video_color, 30);
	EXPECT_EQ(record.video_contrast, -40);
	EXPECT_EQ(record.video_whiteness, 50);
	EXPECT_EQ(record.reverse_interlace, 1);
	EXPECT_EQ(record.dc_offset[9], -321);
	EXPECT_EQ(record.duplex_status, 1);
	// A key misspelled alike in saving and loading would still round trip, so the names themselves
	// are checked; a missing key gives the empty fallback.
	for(const char *key : { "VIDEOMONITORX", "VIDEOMONITORY", "VIDEOMONITORZ", "REVERSE_INTERLACE",
							"VIDEO_BRIGHTNESS", "VIDEO_WHITENESS", "VIDEOMONITOROPEN",
							"RECORDVIDEOW", "RECORDDUPLEX" })
		EXPECT_NE(defaults.get(key, std::string()), "") << key;
}
