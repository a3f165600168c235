// Video takes from screen capture of an X server of the test's own into MOV
// files, judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordpreview.h"
#include "devices/recordvideo.h"
#include "media/file.h"
#include "core/asset.h"
#include "devices/videodevice.h"
#include "gxkit/defaults.h"
#include "headless_project.h"
#include "ownxserver.h"
#include "testhome.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testing_support::HeadlessProject;
using testing_support::make_temp_dir;

namespace {

constexpr int W = 64, H = 48;
// The colour that fills the test's screen, as red, green, blue.
constexpr unsigned char FILL[3] = { 0x30, 0x90, 0xd0 };

std::string ffprobe_video(const std::string &path, const std::string &entry,
						  const std::string &options = "")
{
	std::string out = testing_support::command_output(
		"ffprobe -v error " + options + " -select_streams v:0 -show_entries stream=" + entry +
		" -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
	while(!out.empty() && out.back() == '\n') out.pop_back();
	return out;
}

// An X server whose whole screen shows FILL, for as long as it lives.
class FilledScreen
{
public:
	FilledScreen()
	{
		if(server.name.empty()) return;
		display = XOpenDisplay(server.name.c_str());
		if(!display) return;
		XSetWindowAttributes attributes{};
		attributes.override_redirect = True;
		attributes.background_pixel = FILL[0] << 16 | FILL[1] << 8 | FILL[2];
		Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0,
									  CopyFromParent, InputOutput, CopyFromParent,
									  CWOverrideRedirect | CWBackPixel, &attributes);
		XSelectInput(display, window, StructureNotifyMask | ExposureMask);
		XMapWindow(display, window);
		XEvent event;
		do XNextEvent(display, &event);
		while(event.type != Expose);
		XSync(display, False);
	}
	~FilledScreen()
	{
		if(display) XCloseDisplay(display);
	}
	FilledScreen(const FilledScreen &) = delete;
	FilledScreen &operator=(const FilledScreen &) = delete;

	OwnXServer server;
	Display *display = nullptr;
};

// The name of a display where no server can be: its TCP port is held by a
// socket that never listens, so a connection is refused at once.  (A free
// display number could be taken by another test's server meanwhile.)
class ClosedDisplay
{
public:
	ClosedDisplay()
	{
		fd = socket(AF_INET, SOCK_STREAM, 0);
		for(int number = 100; fd >= 0 && number < 1000 && name.empty(); number++)
		{
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_port = htons(static_cast<uint16_t>(6000 + number));
			address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			if(!bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)))
				name = "127.0.0.1:" + std::to_string(number);
		}
	}
	~ClosedDisplay()
	{
		if(fd >= 0) close(fd);
	}
	ClosedDisplay(const ClosedDisplay &) = delete;
	ClosedDisplay &operator=(const ClosedDisplay &) = delete;

	int fd;
	std::string name;
};

// A project whose video comes from screen capture of `display`, and a
// timed video-only take of it run by a script.
struct VideoTake
{
	VideoTake(const std::string &display, long duration) : path(make_temp_dir("take") + "/take.mov")
	{
		project.mwindow.sample_rate = 8000;
		project.mwindow.frame_rate = 10;
		project.mwindow.track_w = W;
		project.mwindow.track_h = H;
		project.mwindow.tracks->add_video_track(0);
		Preferences &p = project.preferences();
		p.video_write_length = 3;
		p.vconfig->video_in_driver = SCREENCAPTURE;
		snprintf(p.vconfig->screencapture_display, sizeof(p.vconfig->screencapture_display), "%s",
				 display.c_str());
		defaults.update("RECORDLOOPDURATION", duration);
		project.mwindow.defaults = &defaults;
	}

	// The take's file as the recorder writes it: one yuv2 MOV track of the
	// project's size and rates.
	void describe_file(Asset &asset) const
	{
		asset.format = FILE_MOV;
		asset.video_data = 1;
		asset.layers = 1;
		asset.frame_rate = 10;
		asset.sample_rate = 8000;
		asset.width = W;
		asset.height = H;
		snprintf(asset.compression, sizeof(asset.compression), "yuv2");
	}

	// Runs the recording to its end; false when it hangs.
	bool run()
	{
		text = "(set_path " + path +
			   ")(set_audio 0)(set_video 1)(set_format Quicktime)(ok)(set_mode timed)"
			   "(start_recording)(ok)";
		script.read_from_string(text.c_str());
		record.set_script(&script);
		testing::internal::CaptureStdout();
		if(record.start()) return false;
		auto joined = std::async(std::launch::async, [&] { record.join(); });
		bool ended = joined.wait_for(60s) == std::future_status::ready;
		out = testing::internal::GetCapturedStdout();
		return ended;
	}

	HeadlessProject project;
	Defaults defaults{ (make_temp_dir("rc") + "/ostrelrc").c_str() };
	Record record{ &defaults, &project.mwindow, 0, 0 };
	FileHTAL script{ '(', ')' };
	std::string path, text, out;
};

} // namespace

// Timed video-only takes end on the first frame past the duration: the
// frame at position 0 never ends one, so a duration of 0 gives two frames.
// Every frame shows the screen the take names.
TEST(RecordVideo, TimedScreenTakeHasTheFramesOfItsDuration)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	struct Case
	{
		long duration;
		int frames;
	};
	// At 8000 Hz and 10 frames a second a frame is 800 samples.
	const Case cases[] = { { 0, 2 }, { 4000, 7 } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.duration);
		VideoTake take(screen.server.name, c.duration);
		ASSERT_TRUE(take.run());

		EXPECT_EQ(take.record.video_end - take.record.video_start, c.frames);
		EXPECT_EQ(ffprobe_video(take.path, "nb_read_frames", "-count_frames"),
				  std::to_string(c.frames));
		EXPECT_EQ(ffprobe_video(take.path, "width"), std::to_string(W));
		EXPECT_EQ(ffprobe_video(take.path, "height"), std::to_string(H));
		std::string rgb = testing_support::command_output(
			"ffmpeg -v error -i '" + take.path +
			"' -vf scale=in_range=full:out_range=full -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
		ASSERT_EQ(rgb.size(), 3u * W * H * c.frames);
		int off = 0;
		for(size_t i = 0; i < rgb.size(); i++)
			if(std::abs(static_cast<unsigned char>(rgb[i]) - FILL[i % 3]) > 6) off++;
		EXPECT_EQ(off, 0) << static_cast<int>(static_cast<unsigned char>(rgb[0])) << " "
						  << static_cast<int>(static_cast<unsigned char>(rgb[1])) << " "
						  << static_cast<int>(static_cast<unsigned char>(rgb[2]));
		// The take is pasted into the armed video track.
		EXPECT_NE(take.project.text().find(take.path), std::string::npos);
	}
}

// A screen that cannot be opened records nothing: no frames stand in for
// pictures never captured, no file is left and the project is unchanged.
TEST(RecordVideo, TakeFromADisplayThatWontOpenRecordsNothing)
{
	ClosedDisplay closed;
	ASSERT_FALSE(closed.name.empty());
	const std::string &gone = closed.name;
	VideoTake take(gone, 2400);
	std::string before = take.project.text();
	testing::internal::CaptureStderr();
	ASSERT_TRUE(take.run());
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("cannot open display \"" + gone + "\""), std::string::npos) << err;
	EXPECT_NE(take.out.find("RecordEngine::open_input_devices: Couldn't open the video input.\n"),
			  std::string::npos)
		<< take.out;
	EXPECT_EQ(take.record.video_end, take.record.video_start);
	EXPECT_NE(access(take.path.c_str(), F_OK), 0);
	EXPECT_EQ(take.project.text(), before);
	EXPECT_EQ(take.record.busy, 0);
}

// A preview of pictures only moves the position with each frame read and
// leaves the file's video position where it stopped; with every frame
// asked for, none is skipped.
TEST(RecordVideo, PreviewOfPicturesOnlyMovesThePositionFrameByFrame)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	VideoTake take(screen.server.name, 4000);
	take.project.preferences().video_every_frame = 1;
	take.record.record_audio = 0;
	take.record.record_video = 1;
	take.record.record_mode = RECORD_TIMED;
	take.record.duration = 4000;
	Asset asset(take.path.c_str());
	take.describe_file(asset);
	File file;
	ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
	{
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		ASSERT_EQ(engine.start_saving(), 0);
		engine.wait_for_completion();
		ASSERT_EQ(file.get_video_length(10), 7);

		engine.set_position(1600);
		ASSERT_EQ(engine.start_preview(), 0);
		engine.wait_for_preview();
		EXPECT_EQ(engine.preview->preview_video->frames_shown, 5);
		// The start of the last frame read.
		EXPECT_EQ(engine.current_position, 4800);
		// Past the last frame read; the file goes no further than its last.
		EXPECT_EQ(file.get_video_position(10), 6);
		EXPECT_EQ(engine.previewing, 0);
	}
	file.close_file();
	EXPECT_EQ(ffprobe_video(take.path, "nb_read_frames", "-count_frames"), "7");
}

// A take of sound and pictures whose sound device delivers nothing goes on:
// the device reports it, the pictures keep to the clock and the sound
// holds silence for the take's length.
TEST(RecordVideo, ATakeWhoseSoundFailsGoesOnWithSilence)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	VideoTake take(screen.server.name, 4000);
	std::string fifo = make_temp_dir("dsp") + "/dsp.fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	Preferences &p = take.project.preferences();
	p.record_speed = 8;
	p.aconfig->oss_in_channels = 2;
	p.aconfig->oss_in_bits = 16;
	snprintf(p.aconfig->oss_in_device, sizeof(p.aconfig->oss_in_device), "%s", fifo.c_str());
	take.project.mwindow.tracks->add_audio_track(0);
	// The device opens, then ends at once.
	auto closer = std::async(std::launch::async, [&] {
		int fd = -1;
		testing_support::wait_until([&] {
			fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
			return fd >= 0;
		});
		if(fd >= 0) close(fd);
	});
	take.text = "(set_path " + take.path +
				")(set_audio 1)(set_video 1)(set_format Quicktime)(ok)(set_mode timed)"
				"(start_recording)(ok)";
	take.script.read_from_string(take.text.c_str());
	take.record.set_script(&take.script);
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	ASSERT_EQ(take.record.start(), 0);
	auto joined = std::async(std::launch::async, [&] { take.record.join(); });
	ASSERT_EQ(joined.wait_for(60s), std::future_status::ready);
	testing::internal::GetCapturedStdout();
	closer.wait();

	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("AudioDevice::read_buffer"), std::string::npos) << err;
	// The duration passed: 4000 samples and at least its frames.
	EXPECT_GT(take.record.audio_end - take.record.audio_start, 4000);
	EXPECT_GE(take.record.video_end - take.record.video_start, 6);
	std::string sound = testing_support::command_output("ffmpeg -v error -i '" + take.path +
														"' -map 0:a -f s16le - 2>/dev/null");
	EXPECT_EQ(static_cast<long>(sound.size()),
			  (take.record.audio_end - take.record.audio_start) * 4);
	EXPECT_EQ(sound.find_first_not_of('\0'), std::string::npos);
	std::string text = take.project.text();
	EXPECT_NE(text.find("SAMPLES="), std::string::npos) << text;
	EXPECT_NE(text.find("FRAMES="), std::string::npos) << text;
}

// The record-one-frame button's take holds one frame each time, of the
// screen; untimed mode does not matter.  With sound recorded it does
// nothing.
TEST(RecordVideo, OneFrameTakesAddAFrameEach)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	VideoTake take(screen.server.name, 0);
	take.record.record_audio = 0;
	take.record.record_video = 1;
	take.record.record_mode = RECORD_UNTIMED;
	Asset asset(take.path.c_str());
	take.describe_file(asset);
	File file;
	ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
	{
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		for(int frames = 1; frames <= 3; frames++)
		{
			ASSERT_EQ(engine.save_frame(), 0);
			engine.wait_for_completion();
			engine.stop_operation(0);
			EXPECT_EQ(file.get_video_length(10), frames);
		}
	}
	file.close_file();
	EXPECT_EQ(ffprobe_video(take.path, "nb_read_frames", "-count_frames"), "3");

	take.record.record_audio = 1;
	Asset with_sound;
	with_sound.sample_rate = 8000;
	RecordEngine engine(&take.project.mwindow, &take.record, nullptr, &with_sound);
	EXPECT_EQ(engine.save_frame(), 0);
	EXPECT_EQ(engine.recording.load(), 0);
}

// A looping take of pictures only goes back to the file's start once its
// position passes the duration: the file never holds more than the
// duration's frames, however long the take runs.
TEST(RecordVideo, LoopingTakeOfPicturesGoesBackToTheStart)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	VideoTake take(screen.server.name, 0);
	take.record.record_audio = 0;
	take.record.record_video = 1;
	take.record.record_mode = RECORD_LOOP;
	// At 800 samples a frame the fourth frame, at 2400, passes 1600.
	take.record.duration = 1600;
	Asset asset(take.path.c_str());
	take.describe_file(asset);
	File file;
	ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
	{
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		ASSERT_EQ(engine.start_saving(), 0);
		ASSERT_TRUE(wait_until([&] { return engine.record_video->frames_captured >= 10; }));
		engine.stop_operation(0);
		EXPECT_LE(engine.current_position, 2400);
		long length = file.get_video_length(10);
		EXPECT_GE(length, 1);
		EXPECT_LE(length, 4);
	}
	file.close_file();
	int frames = atoi(ffprobe_video(take.path, "nb_read_frames", "-count_frames").c_str());
	EXPECT_GE(frames, 1);
	EXPECT_LE(frames, 4);
}

// The preview paces its pictures against its clock: a frame that comes
// early is shown once the clock has reached the frame before it, never
// before.  Without sound the clock is the time since the preview started,
// so the frame counted n (from 0) is shown no earlier than n - 1 frame
// times after the start; the second frame, which comes before any wait,
// is the one exception.
TEST(RecordVideo, PreviewShowsAnEarlyFrameAfterItsPacingSleep)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	VideoTake take(screen.server.name, 4000);
	take.project.preferences().video_every_frame = 1;
	take.record.record_audio = 0;
	take.record.record_video = 1;
	take.record.record_mode = RECORD_TIMED;
	take.record.duration = 4000;
	Asset asset(take.path.c_str());
	take.describe_file(asset);
	File file;
	ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
	{
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		ASSERT_EQ(engine.start_saving(), 0);
		engine.wait_for_completion();
		ASSERT_EQ(file.get_video_length(10), 7);

		engine.set_position(0);
		std::vector<std::chrono::steady_clock::duration> shown;
		auto start = std::chrono::steady_clock::now();
		ASSERT_EQ(engine.start_preview(), 0);
		PreviewVideo *preview = engine.preview->preview_video.get();
		while(shown.size() < 7 && std::chrono::steady_clock::now() - start < 20s)
		{
			while(static_cast<long>(shown.size()) < preview->frames_shown)
				shown.push_back(std::chrono::steady_clock::now() - start);
			std::this_thread::sleep_for(1ms);
		}
		engine.wait_for_preview();
		ASSERT_EQ(shown.size(), 7u);
		// A frame is 100 ms; the sleep is in whole milliseconds.
		for(size_t n = 2; n < shown.size(); n++)
			EXPECT_GE(shown[n], std::chrono::milliseconds(100 * (static_cast<long>(n) - 1) - 2))
				<< n;
		// The whole preview keeps to the clock: the last frame comes after
		// 500 ms.
		EXPECT_GE(shown.back(), 498ms);
	}
	file.close_file();
}

// The file of a recording is given two processors when the machine has
// two or more, else one.
TEST(RecordVideo, TheRecordedFileGetsTheMachinesProcessors)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	struct Case
	{
		int smp, record_processors, file_processors;
	};
	const Case cases[] = { { 0, 1, 1 }, { 1, 2, 2 }, { 5, 6, 2 } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.smp);
		VideoTake take(screen.server.name, 16000);
		take.project.preferences().smp = c.smp;
		take.text = "(set_path " + take.path +
					")(set_audio 0)(set_video 1)(set_format Quicktime)(ok)(set_mode timed)"
					"(start_recording)(ok)";
		take.script.read_from_string(take.text.c_str());
		take.record.set_script(&take.script);
		testing::internal::CaptureStdout();
		ASSERT_EQ(take.record.start(), 0);
		int seen = 0;
		EXPECT_TRUE(wait_until([&] { return (seen = take.record.take_processors()) != 0; }));
		take.record.stop_recording();
		auto joined = std::async(std::launch::async, [&] { take.record.join(); });
		EXPECT_EQ(joined.wait_for(60s), std::future_status::ready);
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(take.record.processors, c.record_processors);
		EXPECT_EQ(seen, c.file_processors);
	}
}

// With sound recorded the preview's clock is the sound's, which is gone
// (below 0) at once when the file holds no sound.  Every frame then counts
// as late: with every frame asked for, all are shown; else the skip
// allowance shows one more, and the jump by the clock's frames leads back
// before the last frame read, which ends the preview.
TEST(RecordVideo, PreviewWithoutAClockShowsWhatItReadsAndEnds)
{
	FilledScreen screen;
	ASSERT_NE(screen.display, nullptr);
	VideoTake take(screen.server.name, 4000);
	Preferences &p = take.project.preferences();
	std::string played = make_temp_dir("played") + "/played.raw";
	ASSERT_TRUE(testing_support::write_file(played, ""));
	snprintf(p.aconfig->oss_out_device, sizeof(p.aconfig->oss_out_device), "%s", played.c_str());
	take.record.record_audio = 0;
	take.record.record_video = 1;
	take.record.record_mode = RECORD_TIMED;
	take.record.duration = 4000;
	Asset asset(take.path.c_str());
	take.describe_file(asset);
	File file;
	ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
	{
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		ASSERT_EQ(engine.start_saving(), 0);
		engine.wait_for_completion();
		ASSERT_EQ(file.get_video_length(10), 7);
	}
	take.record.record_audio = 1;
	// The stand-in sound device is a file, which takes no device settings.
	testing::internal::CaptureStderr();
	struct Case
	{
		int every_frame;
		long shown;
	};
	for(const Case &c : { Case{ 1, 7 }, Case{ 0, 2 } })
	{
		SCOPED_TRACE(c.every_frame);
		p.video_every_frame = c.every_frame;
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		engine.set_position(0);
		ASSERT_EQ(engine.start_preview(), 0);
		engine.wait_for_preview();
		EXPECT_EQ(engine.preview->preview_video->frames_shown, c.shown);
		EXPECT_EQ(engine.previewing, 0);
	}
	testing::internal::GetCapturedStderr();
	file.close_file();
}
