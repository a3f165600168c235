// The IEEE 1394 video driver on DIF frames that ffmpeg made: with a
// grabber of its own, and sharing the stream that the audio driver grabs.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "core/audioconfig.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/audio1394.h"
#include "devices/audiodevice.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/vdevice1394.h"
#include "devices/videodevice.h"
#include "blocked_thread.h"
#include "wait_until.h"
#include "dvstream.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "media/dv/dv.h"

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace dvstream;
constexpr auto HANG = 20s;

std::string frame_bytes(VFrame &frame)
{
	return std::string(reinterpret_cast<char *>(frame.get_data()), frame.get_compressed_size());
}

// The index of each frame in the stream, -1 for one that is not there.
std::vector<int> indexes_of(const std::vector<std::string> &frames, const std::string &stream)
{
	std::vector<int> out;
	for(const std::string &f : frames)
	{
		int found = -1;
		for(size_t at = 0; found < 0 && at + DV_NTSC_SIZE <= stream.size(); at += DV_NTSC_SIZE)
			if(stream.compare(at, DV_NTSC_SIZE, f) == 0)
				found = static_cast<int>(at / DV_NTSC_SIZE);
		out.push_back(found);
	}
	return out;
}

// An audio and a video device that both capture one DV stream: the audio
// driver grabs and hands every frame over.
struct SharedCapture
{
	explicit SharedCapture(int capture_length) : audio_driver(&audio, start_ring)
	{
		audio.config->audio_in_driver = AUDIO_1394;
		audio.in_open = 1;
		audio.set_vdevice(&video);
		video.set_adevice(&audio);
		config.video_in_driver = CAPTURE_FIREWIRE;
		config.capture_length = capture_length;
	}
	~SharedCapture()
	{
		audio_driver.close_all();
		if(reader.joinable()) reader.join();
		video.close_all();
	}
	// Reads video frames in a thread of its own until a read fails.
	void start_reader()
	{
		reader = std::thread([this] {
			while(true)
			{
				VFrame frame;
				int result = video.read_buffer(&frame);
				std::lock_guard<std::mutex> hold(lock);
				results.push_back(result);
				if(result) break;
				frames.push_back(frame_bytes(frame));
			}
		});
	}
	size_t frame_count()
	{
		std::lock_guard<std::mutex> hold(lock);
		return frames.size();
	}
	bool wait_frames(size_t count)
	{
		return testing_support::wait_until([&] { return frame_count() >= count; }, HANG);
	}

	AudioDevice audio;
	Audio1394 audio_driver;
	VideoDevice video;
	VideoConfig config;
	std::thread reader;
	std::mutex lock;
	std::vector<std::string> frames;
	std::vector<int> results;
};

// Reads the stream's sound from the audio side until it is used up.
void read_all_audio(Audio1394 &driver, const std::string &stream)
{
	dv_decoder *decoder = dv_new();
	int16_t pairs[2 * 1944];
	int64_t total = 0;
	for(size_t at = 0; at + DV_NTSC_SIZE <= stream.size(); at += DV_NTSC_SIZE)
		total += 4 * dv_read_audio(decoder, pairs, bytes(stream) + at, DV_NTSC_SIZE);
	dv_delete(decoder);
	std::vector<char> buffer(4000);
	for(int64_t at = 0; at < total; at += 4000)
	{
		int64_t n = std::min<int64_t>(4000, total - at);
		ASSERT_EQ(driver.read_buffer(buffer.data(), n), n) << at;
	}
}

} // namespace

TEST(VDevice1394, OwnGrabberHandsOutEveryFrameInOrder)
{
	const std::string &stream = ntsc_stream();
	size_t count = stream.size() / DV_NTSC_SIZE;
	ASSERT_GE(count, 20u);
	VideoDevice device;
	device.in_config->capture_length = static_cast<int>(count) + 10;
	VDevice1394 driver(&device, start_ring);
	ASSERT_EQ(driver.open_input(), 0);
	ASSERT_NE(driver.grabber, nullptr);
	std::thread feeder = feed(driver.grabber, stream, 1);
	for(size_t f = 0; f < count; f++)
	{
		VFrame frame;
		ASSERT_EQ(driver.read_buffer(&frame), 0) << f;
		EXPECT_EQ(frame.get_color_model(), VFRAME_COMPRESSED);
		EXPECT_TRUE(frame_bytes(frame) == stream.substr(f * DV_NTSC_SIZE, DV_NTSC_SIZE)) << f;
		EXPECT_EQ(dv_frame_check(frame.get_data(), frame.get_compressed_size()), 0);
	}
	feeder.join();
	EXPECT_EQ(driver.open_output(), 1);
	driver.close_all();
	EXPECT_EQ(driver.grabber, nullptr);
}

TEST(VDevice1394, GrabberThatNeverStartsFailsAtOnce)
{
	VideoDevice device;
	VDevice1394 driver(&device, never_start);
	EXPECT_EQ(driver.open_input(), 1);
	EXPECT_EQ(driver.grabber, nullptr);
	VFrame frame;
	for(int i = 0; i < 3; i++) EXPECT_EQ(driver.read_buffer(&frame), 1);

	// Without a bus the real grabber says why; the editor goes on.
	VideoConfig config;
	config.video_in_driver = CAPTURE_FIREWIRE;
	testing::internal::CaptureStderr();
	EXPECT_EQ(device.open_input(&config, 720, 480, 0, 0, 1, 29.97f), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("dv_start_grabbing: "), std::string::npos) << err;
	EXPECT_EQ(device.read_buffer(&frame), 1);
	EXPECT_EQ(device.get_failed(), 0);
	EXPECT_EQ(device.get_keepalive(), nullptr);
	device.close_all();
}

// With room for every frame the video side gets them all, in order, while
// the audio side reads the whole sound; with one slot it gets those that
// find it free, still in order.
TEST(VDevice1394, SharedCaptureReachesBothSidesInOrder)
{
	const std::string &stream = ntsc_stream();
	const int count = static_cast<int>(stream.size() / DV_NTSC_SIZE);
	for(int length : { count + 10, 1 })
	{
		SCOPED_TRACE(length);
		SharedCapture c(length);
		ASSERT_EQ(c.video.open_input(&c.config, 720, 480, 0, 0, 1, 29.97f), 0);
		EXPECT_EQ(c.video.sharing, 1);
		EXPECT_EQ(c.video.captures_1394(), 1);
		EXPECT_EQ(c.video.get_failed(), 0);
		ASSERT_EQ(c.audio_driver.open_input(), 0);
		c.start_reader();
		std::thread feeder = feed(c.audio_driver.grabber, stream, 1);
		read_all_audio(c.audio_driver, stream);
		feeder.join();
		EXPECT_EQ(c.audio.sharing, 1);
		ASSERT_TRUE(c.wait_frames(length == 1 ? 1 : count));
		// Ending the audio capture ends the sharing: the reader stops.
		c.audio_driver.close_all();
		c.reader.join();
		std::vector<int> seen = indexes_of(c.frames, stream);
		if(length > count)
		{
			std::vector<int> all(count);
			for(int i = 0; i < count; i++) all[i] = i;
			EXPECT_EQ(seen, all);
		}
		for(size_t i = 0; i < seen.size(); i++)
		{
			EXPECT_GE(seen[i], 0) << i;
			if(i)
			{
				EXPECT_GT(seen[i], seen[i - 1]) << i;
			}
		}
		EXPECT_EQ(c.results.back(), 1);
		VFrame frame;
		EXPECT_EQ(c.video.read_buffer(&frame), 1);
	}
}

// A stop while the video read waits for a frame releases it, whichever
// side stops; later reads fail at once.
TEST(VDevice1394, StopReleasesAWaitingReader)
{
	struct Case
	{
		const char *name;
		std::function<void(SharedCapture &)> stop;
	};
	const Case cases[] = {
		{ "audio interrupted", [](SharedCapture &c) { c.audio_driver.interrupt_playback(); } },
		{ "audio closed", [](SharedCapture &c) { c.audio_driver.close_all(); } },
		{ "video stops sharing", [](SharedCapture &c) { c.video.stop_sharing(); } },
		{ "video interrupted", [](SharedCapture &c) { c.video.interrupt_crash(); } },
	};
	for(const Case &k : cases)
	{
		SCOPED_TRACE(k.name);
		SharedCapture c(4);
		ASSERT_EQ(c.video.open_input(&c.config, 720, 480, 0, 0, 1, 29.97f), 0);
		ASSERT_EQ(c.audio_driver.open_input(), 0);
		std::atomic<pid_t> reader_id{ 0 };
		auto reader = std::async(std::launch::async, [&] {
			reader_id = testing_support::this_thread_id();
			VFrame frame;
			return c.video.read_buffer(&frame);
		});
		// The reader has reached its wait.
		EXPECT_TRUE(testing_support::wait_until(
			[&] { return reader_id && testing_support::waits_in_kernel(reader_id); }));
		EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout);
		k.stop(c);
		ASSERT_EQ(reader.wait_for(HANG), std::future_status::ready);
		EXPECT_EQ(reader.get(), 1);
		// Stopping again changes nothing.
		EXPECT_EQ(c.video.stop_sharing(), 0);
		VFrame frame;
		EXPECT_EQ(c.video.read_buffer(&frame), 1);
	}
}

// A take from the IEEE 1394 capture keeps the grabbed frames as they came
// off the bus: the MOV holds "dvc " frames that ffprobe names dvvideo and
// ffmpeg decodes, each one a frame of the stream in the stream's order.
TEST(VDevice1394, TakeHoldsTheGrabbedFramesCompressed)
{
	const std::string &stream = ntsc_stream();
	testing_support::HeadlessProject project;
	project.mwindow.sample_rate = 8000;
	project.mwindow.frame_rate = 30000.0f / 1001;
	Preferences &p = project.preferences();
	p.video_write_length = 2;
	p.vconfig->video_in_driver = CAPTURE_FIREWIRE;
	p.vconfig->capture_length = 40;
	Record record(nullptr, &project.mwindow, 0, 0);
	record.record_audio = 0;
	record.record_video = 1;
	record.monitor_video = 0;
	record.record_mode = RECORD_TIMED;
	record.duration = 2400;
	std::string path = testing_support::make_temp_dir("dvtake") + "/take.mov";
	Asset asset(path.c_str());
	asset.format = FILE_MOV;
	asset.video_data = 1;
	asset.layers = 1;
	asset.frame_rate = project.mwindow.frame_rate;
	asset.sample_rate = 8000;
	asset.width = 720;
	asset.height = 480;
	snprintf(asset.compression, sizeof(asset.compression), "dvc ");
	File file;
	ASSERT_EQ(file.try_to_open_file(project.mwindow.plugindb, &asset, 1, 1), 0);
	{
		RecordEngine engine(&project.mwindow, &record, &file, &asset);
		engine.initialize();
		engine.vdevice->dv_start = start_ring;
		ASSERT_EQ(engine.start_saving(), 0);
		auto *driver = static_cast<VDevice1394 *>(engine.vdevice->get_input_base());
		ASSERT_NE(driver, nullptr);
		ASSERT_NE(driver->grabber, nullptr);
		std::thread feeder = feed(driver->grabber, stream, 1);
		auto ended = std::async(std::launch::async, [&] { engine.wait_for_completion(); });
		EXPECT_EQ(ended.wait_for(HANG), std::future_status::ready);
		feeder.join();
	}
	file.close_file();

	auto probe = [&](const std::string &entry, const std::string &options = "") {
		return testing_support::command_output(
			"ffprobe -v error " + options + " -select_streams v:0 -show_entries stream=" + entry +
			" -of default=nw=1:nk=1 '" + path + "'");
	};
	EXPECT_EQ(probe("codec_name"), "dvvideo\n");
	std::string count = probe("nb_read_frames", "-count_frames");
	int frames = atoi(count.c_str());
	EXPECT_GE(frames, 8) << count;
	std::string copied = testing_support::make_temp_dir("dvcopy") + "/copy.dv";
	ASSERT_EQ(testing_support::run_command("ffmpeg -v error -i '" + path +
										   "' -map 0:v -c copy -f dv '" + copied + "'"),
			  0);
	std::string held = testing_support::read_file(copied);
	ASSERT_EQ(held.size(), static_cast<size_t>(frames) * DV_NTSC_SIZE);
	std::vector<std::string> pieces;
	for(int f = 0; f < frames; f++) pieces.push_back(held.substr(f * DV_NTSC_SIZE, DV_NTSC_SIZE));
	std::vector<int> indexes = indexes_of(pieces, stream);
	for(size_t i = 0; i < indexes.size(); i++)
	{
		EXPECT_GE(indexes[i], 0) << i;
		if(i)
		{
			EXPECT_GT(indexes[i], indexes[i - 1]) << i;
		}
	}
}
