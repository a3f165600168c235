// A video take from screen capture of the test's X server into a MOV file,
// judged by ffprobe.
#include <gtest/gtest.h>

#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/videodevice.h"
#include "gxkit/defaults.h"
#include "headless_project.h"
#include "testhome.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

using namespace std::chrono_literals;
using testing_support::HeadlessProject;
using testing_support::make_temp_dir;

namespace {

std::string ffprobe_video(const std::string &path, const std::string &entry,
						  const std::string &options = "")
{
	std::string out = testing_support::command_output(
		"ffprobe -v error " + options + " -select_streams v:0 -show_entries stream=" + entry +
		" -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
	while(!out.empty() && out.back() == '\n') out.pop_back();
	return out;
}

} // namespace

// Timed video-only takes end on the first frame past the duration: the
// frame at position 0 never ends one, so a duration of 0 gives two frames.
TEST(RecordVideo, TimedScreenTakeHasTheFramesOfItsDuration)
{
	const char *display = getenv("DISPLAY");
	ASSERT_NE(display, nullptr);
	struct Case
	{
		long duration;
		int frames;
		const char *display;
	};
	// At 8000 Hz and 10 frames a second a frame is 800 samples.  A source
	// that delivers nothing still gives the take its frames, all black, so
	// that the picture keeps pace with the clock.
	const Case cases[] = { { 0, 2, display }, { 4000, 7, display }, { 2400, 5, ":4711" } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.duration) + " " + c.display);
		HeadlessProject project;
		project.mwindow.sample_rate = 8000;
		project.mwindow.frame_rate = 10;
		project.mwindow.track_w = 64;
		project.mwindow.track_h = 48;
		project.mwindow.tracks->add_video_track(0);
		Preferences &p = project.preferences();
		p.video_write_length = 3;
		p.vconfig->video_in_driver = SCREENCAPTURE;
		snprintf(p.vconfig->screencapture_display, sizeof(p.vconfig->screencapture_display), "%s",
				 display);
		Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
		defaults.update("RECORDLOOPDURATION", c.duration);
		project.mwindow.defaults = &defaults;
		std::string path = make_temp_dir("take") + "/take.mov";

		Record record(&defaults, &project.mwindow, 0, 0);
		std::string text = "(set_path " + path +
						   ")(set_audio 0)(set_video 1)(set_format Quicktime)(ok)(set_mode timed)"
						   "(start_recording)(ok)";
		FileHTAL script('(', ')');
		script.read_from_string(text.c_str());
		record.set_script(&script);
		testing::internal::CaptureStderr();
		ASSERT_EQ(record.start(), 0);
		auto joined = std::async(std::launch::async, [&] { record.join(); });
		ASSERT_EQ(joined.wait_for(60s), std::future_status::ready);
		testing::internal::GetCapturedStderr();

		EXPECT_EQ(record.video_end - record.video_start, c.frames);
		EXPECT_EQ(ffprobe_video(path, "nb_read_frames", "-count_frames"), std::to_string(c.frames));
		EXPECT_EQ(ffprobe_video(path, "width"), "64");
		EXPECT_EQ(ffprobe_video(path, "height"), "48");
		if(c.display != display)
		{
			std::string grey = testing_support::command_output(
				"ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gray - 2>/dev/null");
			ASSERT_EQ(grey.size(), 64u * 48 * c.frames);
			unsigned char brightest = 0;
			for(char v : grey) brightest = std::max(brightest, static_cast<unsigned char>(v));
			EXPECT_LE(brightest, 20);
		}
		// The take is pasted into the armed video track.
		EXPECT_NE(project.text().find(path), std::string::npos);
	}
}
