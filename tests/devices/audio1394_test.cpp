// The IEEE 1394 audio driver over the DV grabber, fed through the
// grabber's packet source with DIF frames that ffmpeg made.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "devices/audio1394.h"
#include "devices/audiodevice.h"
#include "media/dv/dv.h"
#include "dvstream.h"
#include "testhome.h"
#include "blocked_thread.h"
#include "wait_until.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace dvstream;
constexpr auto HANG = 20s;

// The sound of every frame in order, as little-endian 16-bit pairs.
std::vector<char> stream_audio(const std::string &stream, int repeats)
{
	// One decoder serves all frames and repeats. A partial frame at the stream's end is left out
	// by the loop condition.
	dv_decoder *decoder = dv_new();
	std::vector<char> audio;
	std::vector<int16_t> pairs(2 * 1944);
	for(int r = 0; r < repeats; r++)
		for(size_t at = 0; at + DV_NTSC_SIZE <= stream.size(); at += DV_NTSC_SIZE)
		{
			int count = dv_read_audio(decoder, pairs.data(), bytes(stream) + at, DV_NTSC_SIZE);
			for(int i = 0; i < 2 * count; i++)
			{
				// The low byte goes first whatever the host's byte order: -2 is 0xfffe and becomes
				// fe ff. A stereo pair thus takes four bytes.
				audio.push_back(static_cast<char>(pairs[i] & 0xff));
				audio.push_back(static_cast<char>((pairs[i] >> 8) & 0xff));
			}
		}
	dv_delete(decoder);
	return audio;
}

// The video side of a shared capture: keeps every frame handed over.
class FakeVideo : public DVFrameSharing
{
public:
	int captures_1394() override { return 1; }
	int get_shared_data(unsigned char *data, long size) override
	{
		// Copies the bytes, so the recorded frame doesn't depend on the caller's buffer
		// afterwards.
		frames.emplace_back(reinterpret_cast<char *>(data), size);
		return 0;
	}
	int stop_sharing() override
	{
		stops++;
		return 0;
	}
	std::vector<std::string> frames;
	// Counts the calls so that the tests can tell one stop from a repeated one.
	int stops = 0;
};

// Builds the driver directly, without the device's own open call, so the constructor sets the
// fields such an open would need. The device is declared first because the driver receives its
// address, and it is also destroyed last.
struct Capture
{
	explicit Capture(Audio1394::StartGrabbing start = start_ring) : driver(&device, start)
	{
		device.config->audio_in_driver = AUDIO_1394;
		device.in_open = 1;
	}
	AudioDevice device;
	Audio1394 driver;
};

} // namespace

TEST(Audio1394, FramesReachTheAudioSideInOrder)
{
	const std::string &stream = ntsc_stream();
	size_t frames = stream.size() / DV_NTSC_SIZE;
	ASSERT_GE(frames, 20u);
	ASSERT_EQ(stream.size() % DV_NTSC_SIZE, 0u);
	std::vector<char> expected = stream_audio(stream, 1);
	Capture c;
	FakeVideo video;
	// The video side has to be attached before the open for this test, which expects the sharing
	// to be in place from the first frame.
	c.device.set_vdevice(&video);
	ASSERT_EQ(c.driver.open_input(), 0);
	EXPECT_EQ(c.device.in_channels, 2);
	EXPECT_EQ(c.device.in_bits, 16);
	std::thread feeder = feed(c.driver.grabber, stream, 1);
	std::vector<char> got(expected.size());
	// Reads of 4000 bytes, or 1000 pairs, need not match the frames' sound lengths, so reads also
	// cross frame borders. The last one asks just for what is left.
	for(size_t at = 0; at < got.size(); at += 4000)
	{
		int64_t n = std::min<int64_t>(4000, got.size() - at);
		ASSERT_EQ(c.driver.read_buffer(got.data() + at, n), n) << at;
	}
	feeder.join();
	EXPECT_EQ(got, expected);
	// Every frame went to the video side first, in order.
	EXPECT_EQ(c.device.sharing, 1);
	ASSERT_EQ(video.frames.size(), frames);
	for(size_t f = 0; f < video.frames.size(); f++)
		EXPECT_EQ(video.frames[f], stream.substr(f * DV_NTSC_SIZE, DV_NTSC_SIZE)) << f;
	c.driver.close_all();
	// A second close must do nothing more: the stop count stays at 1.
	c.driver.close_all();
	EXPECT_EQ(video.stops, 1);
	EXPECT_EQ(c.device.sharing, 0);
}

// One read larger than the 30-frame sample buffer grows it.
TEST(Audio1394, LargeReadFitsItsBuffer)
{
	const std::string &stream = ntsc_stream();
	std::vector<char> expected = stream_audio(stream, 3);
	// This is 524288 bytes. Thirty frames of even 1944 pairs would be 30 * 1944 * 4 = 233280
	// bytes, so the read can't fit the initial buffer.
	const int64_t bytes = 131072 * 4;
	ASSERT_GT(static_cast<int64_t>(expected.size()), bytes);
	Capture c;
	ASSERT_EQ(c.driver.open_input(), 0);
	std::thread feeder = feed(c.driver.grabber, stream, 3);
	std::vector<char> got(bytes);
	EXPECT_EQ(c.driver.read_buffer(got.data(), bytes), bytes);
	int64_t rest = static_cast<int64_t>(expected.size()) - bytes;
	std::vector<char> tail(rest);
	// Reading the remainder shows that growing the buffer lost no sound between the two reads.
	EXPECT_EQ(c.driver.read_buffer(tail.data(), rest), rest);
	feeder.join();
	EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
	EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected.begin() + bytes));
	c.driver.close_all();
}

TEST(Audio1394, GrabberThatNeverStartsFailsAtOnce)
{
	Capture c(never_start);
	EXPECT_EQ(c.driver.open_input(), 1);
	EXPECT_EQ(c.driver.grabber, nullptr);
	char buffer[64];
	// Repeated because a read without a grabber has to fail on each call and not wait for data.
	for(int i = 0; i < 3; i++) EXPECT_EQ(c.driver.read_buffer(buffer, sizeof(buffer)), 1);

	// Without a bus the real grabber says why, and the open fails.
	AudioConfig config;
	config.audio_in_driver = AUDIO_1394;
	AudioDevice device;
	testing::internal::CaptureStderr();
	EXPECT_EQ(device.open_input(&config, 48000, 1024), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("dv_start_grabbing: "), std::string::npos) << err;
	EXPECT_EQ(device.get_lowlevel_in(), nullptr);
	// Filled with 9, far outside the sample range, so the zero below proves that a failed read
	// writes silence.
	std::vector<float> left(16, 9.0f), right(16, 9.0f);
	float *pointers[2] = { left.data(), right.data() };
	EXPECT_EQ(device.read_buffer(pointers, 16, 2, nullptr, nullptr, 0), 1);
	EXPECT_EQ(left[0], 0.0f);
}

TEST(Audio1394, StopReleasesAWaitingReader)
{
	Capture c;
	FakeVideo video;
	c.device.set_vdevice(&video);
	ASSERT_EQ(c.driver.open_input(), 0);
	// Zero means that the reader thread has not started. Its id is needed to ask whether that
	// thread sleeps in the kernel.
	std::atomic<pid_t> reader_id{ 0 };
	auto reader = std::async(std::launch::async, [&] {
		reader_id = testing_support::this_thread_id();
		char buffer[4000];
		return c.driver.read_buffer(buffer, sizeof(buffer));
	});
	// The reader has reached its wait.
	EXPECT_TRUE(testing_support::wait_until(
		[&] { return reader_id && testing_support::waits_in_kernel(reader_id); }));
	EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout);
	// Nothing was fed, so the interrupt is what wakes the reader. Its read reports failure with 1.
	c.driver.interrupt_playback();
	ASSERT_EQ(reader.wait_for(HANG), std::future_status::ready);
	EXPECT_EQ(reader.get(), 1);
	EXPECT_EQ(video.stops, 1);
	char buffer[4];
	// The stop lasts: a later read fails at once instead of waiting again.
	EXPECT_EQ(c.driver.read_buffer(buffer, 4), 1);
	c.driver.close_all();
	// The interrupt already stopped the sharing, so the close must not do it twice.
	EXPECT_EQ(video.stops, 1);
}

// A source that stops sending marks the grabber crashed; interrupt_crash
// then releases the read that waits for it.
TEST(Audio1394, CrashedSourceReleasesTheReader)
{
	Capture c;
	ASSERT_EQ(c.driver.open_input(), 0);
	auto reader = std::async(std::launch::async, [&] {
		char buffer[4000];
		return c.driver.read_buffer(buffer, sizeof(buffer));
	});
	// No feeder runs in this test, which is how the source falls silent. The result of the wait is
	// not used, as the next line checks the state itself.
	testing_support::wait_until([&] { return dv_grabber_crashed(c.driver.grabber) != 0; }, HANG);
	ASSERT_TRUE(dv_grabber_crashed(c.driver.grabber));
	EXPECT_EQ(c.driver.interrupt_crash(), 0);
	ASSERT_EQ(reader.wait_for(HANG), std::future_status::ready);
	EXPECT_EQ(reader.get(), 1);
	c.driver.close_all();
}
