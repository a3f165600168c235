// The audio device front end over a driver that stands in for a device:
// conversions, the two-buffer writer thread, the clock, DC offsets.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "devices/audiodevice.h"
#include "devices/audiolowlevel.h"
#include "blocked_thread.h"
#include "wait_until.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A bound for waits that only end early when something is wrong.
constexpr auto HANG = 20s;

// A driver that keeps what is written, serves scripted reads and
// positions, and can hold each write until the test lets it through.
class FakeLowLevel : public AudioLowLevel
{
public:
	// In the initialisers the name in front is the member and the one in brackets the parameter.
	FakeLowLevel(AudioDevice *device, int channels, int bits)
		: AudioLowLevel(device), channels(channels), bits(bits)
	{
	}

	// Reports the format to the device even when open_result says failure. The open failure test
	// relies on this: it expects the device to show 0 bits afterwards although 16 was stored here.
	int open_output() override
	{
		device->out_channels = channels;
		device->out_bits = bits;
		device->device_buffer = device_buffer;
		return open_result;
	}
	int open_input() override
	{
		device->in_channels = channels;
		device->in_bits = bits;
		return open_result;
	}
	int open_duplex() override
	{
		device->duplex_channels = channels;
		device->duplex_bits = bits;
		return open_result;
	}
	int close_all() override { return 0; }
	int64_t device_position() override { return position; }
	// Called from the device's writer thread. While gated, each call uses up one allowance,
	// whatever its size, and waits when none is left.
	int64_t write_buffer(char *buffer, int64_t bytes) override
	{
		std::unique_lock<std::mutex> hold(lock);
		changed.wait(hold, [this] { return !gated || allowed > 0 || stop; });
		// Checked before the allowance, so after an interrupt nothing more is recorded even if
		// writes were still allowed.
		if(stop) return -1;
		if(gated) allowed--;
		written.insert(written.end(), buffer, buffer + bytes);
		writes++;
		// Wakes wait_writes, which waits on the same condition variable as the gate.
		changed.notify_all();
		return bytes;
	}
	int64_t read_buffer(char *buffer, int64_t bytes) override
	{
		int64_t n = std::min<int64_t>(bytes, read_limit);
		// Each read starts at the beginning of the script again, so a long measurement can repeat
		// one fragment. Bytes past the script become 0x55 and not zero, so they can't pass for
		// silence.
		for(int64_t i = 0; i < n; i++) buffer[i] = i < (int64_t)script.size() ? script[i] : 0x55;
		return n;
	}
	int flush_device() override
	{
		flushed = 1;
		return 0;
	}
	int interrupt_playback() override
	{
		std::lock_guard<std::mutex> hold(lock);
		// Nothing resets this, so the driver stays stopped. A device that is opened again gets a
		// new driver from the maker.
		stop = 1;
		changed.notify_all();
		return 0;
	}

	void allow(int count)
	{
		std::lock_guard<std::mutex> hold(lock);
		// Allowances add up, so a test can grant several writes at once before the writer thread
		// asks for them.
		allowed += count;
		changed.notify_all();
	}
	bool wait_writes(int count)
	{
		std::unique_lock<std::mutex> hold(lock);
		// The count is the total since the driver was made, not since this call. False means that
		// the writes did not arrive within HANG.
		return changed.wait_for(hold, HANG, [&] { return writes >= count; });
	}

	int channels, bits;
	int open_result = 0;
	// In bytes, while the device's clock counts samples: 65536 bytes are 16384 samples of 16-bit
	// stereo.
	int device_buffer = 0;
	int64_t position = -1;
	int gated = 0;
	std::vector<char> script;
	int64_t read_limit = INT64_MAX;
	int flushed = 0;

	std::mutex lock;
	std::condition_variable changed;
	int allowed = 0, writes = 0, stop = 0;
	std::vector<char> written;
};

// A device whose every driver is one FakeLowLevel.
struct FakeDevice
{
	explicit FakeDevice(int channels = 2, int bits = 16)
	{
		// The maker runs during an open, so fake is null before the first one and points to the
		// newest driver after it. The lambda holds this, so a FakeDevice must stay where it was
		// constructed.
		device.set_driver_maker([this, channels, bits](AudioDevice *d, int) {
			fake = new FakeLowLevel(d, channels, bits);
			setup(fake);
			return fake;
		});
	}
	// Runs after the driver is constructed and before its open function, so a test has to assign
	// it before it opens the device. The default does nothing, which lets the maker call it
	// unconditionally.
	std::function<void(FakeLowLevel *)> setup = [](FakeLowLevel *) {};
	AudioConfig config;
	AudioDevice device;
	FakeLowLevel *fake = nullptr;
};

// Plays one buffer from open to close and returns the bytes the driver received. The first
// channel's length is used for all channels, so there has to be at least one and the others must
// not be shorter.
std::vector<unsigned char> play(FakeDevice &f, std::vector<std::vector<float>> channels,
								int play_dither = 0)
{
	EXPECT_EQ(f.device.open_output(&f.config, 48000, 4), 0);
	f.device.set_play_dither(play_dither);
	std::vector<float *> pointers;
	for(auto &c : channels) pointers.push_back(c.data());
	f.device.write_buffer(pointers.data(), static_cast<long>(channels[0].size()),
						  static_cast<int>(channels.size()));
	// Without this mark the writer thread would wait for another buffer and wait_for_completion
	// would not end. Data and mark are both queued before playback starts.
	f.device.set_last_buffer();
	EXPECT_EQ(f.device.start_playback(), 0);
	f.device.wait_for_completion();
	// Copied while the device is still open. The driver is not used after close_all.
	std::vector<unsigned char> out(f.fake->written.begin(), f.fake->written.end());
	EXPECT_EQ(f.fake->flushed, 1);
	f.device.close_all();
	return out;
}

} // namespace

TEST(AudioDevice, OutputConversion)
{
	struct Case
	{
		int bits;
		std::vector<float> x;
		std::vector<unsigned char> bytes;
	};
	// Samples are scaled by the largest positive value and cut toward zero: 0.5 * 32767 = 16383.5
	// becomes 16383, bytes ff 3f, and -0.5 becomes -16383, bytes 01 c0. So -1 gives -32767, while
	// -2 is held at -32768.
	const Case cases[] = {
		{ 16, { 0.5f, -0.5f, 1, -1 }, { 0xff, 0x3f, 0x01, 0xc0, 0xff, 0x7f, 0x01, 0x80 } },
		{ 8, { 0.5f, -1 }, { 0x3f, 0x81 } },
		{ 32, { 0.5f, -1 }, { 0xff, 0xff, 0xff, 0x3f, 0x01, 0x00, 0x00, 0x80 } },
		// Out of range values are held at full scale, never wrapped.
		{ 16, { 2.0f, -2.0f }, { 0xff, 0x7f, 0x00, 0x80 } },
	};
	for(const Case &c : cases)
	{
		FakeDevice f(1, c.bits);
		EXPECT_EQ(play(f, { c.x }), c.bytes) << c.bits;
	}
}

TEST(AudioDevice, UnsignedEightBitDeviceGetsOffsetBytes)
{
	FakeDevice f(1, 8);
	// Set through the setup hook because the driver exists just from the open on. The signed value
	// is moved up by 128: 63 becomes 191 or 0xbf, -127 becomes 1 and 0 becomes 0x80.
	f.setup = [](FakeLowLevel *fake) { fake->device->out_unsigned8 = 1; };
	EXPECT_EQ(play(f, { { 0.5f, -1, 0 } }), (std::vector<unsigned char>{ 0xbf, 0x01, 0x80 }));
}

TEST(AudioDevice, DitheredOutputStaysWithinOneStep)
{
	FakeDevice f(1, 16);
	// A constant input makes the effect of the dither visible: 0.25 * 32767 = 8191.75, which is
	// 8191 when cut, so the dither may lower it by one step at most.
	std::vector<float> x(64, 0.25f);
	std::vector<unsigned char> out = play(f, { x }, 16);
	for(size_t i = 0; i < out.size(); i += 2)
	{
		// The cast restores the sign after the two bytes are joined, so a wrapped value would come
		// out negative and fail.
		int v = static_cast<int16_t>(out[i] | (out[i + 1] << 8));
		EXPECT_GE(v, 8190);
		EXPECT_LE(v, 8191);
	}
}

TEST(AudioDevice, LastGivenChannelRepeatsOnTheOthers)
{
	// The output is interleaved, so one source channel on a three-channel device gives each sample
	// three times in a row. With two sources the second also fills the third place.
	FakeDevice f(3, 8);
	EXPECT_EQ(play(f, { { 0.5f, -1 } }),
			  (std::vector<unsigned char>{ 0x3f, 0x3f, 0x3f, 0x81, 0x81, 0x81 }));
	FakeDevice g(3, 8);
	EXPECT_EQ(play(g, { { 0.5f }, { -1 } }), (std::vector<unsigned char>{ 0x3f, 0x81, 0x81 }));
}

namespace {

// What one device read returned, with the clip flag and the peak for each channel.
struct ReadResult
{
	std::vector<std::vector<float>> channels;
	std::vector<int> over;
	std::vector<float> max;
	int result;
};

// Packs samples with the low byte first, so -50 becomes ce ff. For several channels the caller
// lists them interleaved, frame by frame.
std::vector<char> pcm16(const std::vector<int> &samples)
{
	std::vector<char> raw;
	for(int s : samples)
	{
		raw.push_back(static_cast<char>(s & 0xff));
		raw.push_back(static_cast<char>((s >> 8) & 0xff));
	}
	return raw;
}

// Opens the input, does one read and keeps the whole result. It replaces the setup hook, so
// settings a test made there before are lost.
ReadResult record(FakeDevice &f, const std::vector<char> &raw, long samples, int channels,
				  long offset = 0)
{
	f.setup = [raw](FakeLowLevel *fake) { fake->script = raw; };
	EXPECT_EQ(f.device.open_input(&f.config, 48000, static_cast<int>(samples)), 0);
	f.fake->script = raw;
	ReadResult r;
	// The start values 9 and -1 can't come out of a read, so a channel the device did not touch is
	// recognisable.
	r.channels.assign(channels, std::vector<float>(samples, 9.0f));
	r.over.assign(channels, -1);
	r.max.assign(channels, -1);
	std::vector<float *> pointers;
	for(auto &c : r.channels) pointers.push_back(c.data());
	r.result = f.device.read_buffer(pointers.data(), samples, channels, r.over.data(), r.max.data(),
									offset);
	return r;
}

} // namespace

TEST(AudioDevice, InputConversionWithDCOffsetAndClipping)
{
	struct Case
	{
		long dc;
		std::vector<int> raw;
		// Whole steps keep the table readable. The loop divides them by 32767 just as the
		// conversion scales its input.
		std::vector<int> expected; // in steps of 1/32767
		int over;
	};
	const Case cases[] = {
		// Full scale minus the offset is the upper threshold and clips.
		{ 100, { 32767, -32768, 0 }, { 32667, -32767, -100 }, 0 },
		{ -100, { 32767, -32768, 0 }, { 32767, -32667, 100 }, 0 },
		// Three clipped in a row mark the fragment, later good ones do not
		// clear it; two in a row do not.
		{ 0, { 32767, 32767, 32767, 0, 0 }, { 32767, 32767, 32767, 0, 0 }, 1 },
		{ 0, { 32767, 32767, 0, -32768, -32768 }, { 32767, 32767, 0, -32767, -32767 }, 0 },
		{ 0, { -32768, 32767, 32767, 1000 }, { -32767, 32767, 32767, 1000 }, 1 },
	};
	for(const Case &c : cases)
	{
		FakeDevice f(1, 16);
		// Set before the open, so the test also needs the offset to survive it.
		f.device.set_dc_offset(c.dc, 0);
		ReadResult r = record(f, pcm16(c.raw), static_cast<long>(c.raw.size()), 1);
		EXPECT_EQ(r.result, 0);
		float peak = 0;
		for(size_t j = 0; j < c.raw.size(); j++)
		{
			EXPECT_FLOAT_EQ(r.channels[0][j], c.expected[j] / 32767.0f) << c.dc << " " << j;
			// The peak is expected after the offset and the limits were applied, and regardless of
			// sign.
			peak = std::max(peak, std::abs(c.expected[j] / 32767.0f));
		}
		EXPECT_EQ(r.over[0], c.over);
		EXPECT_FLOAT_EQ(r.max[0], peak);
	}
}

TEST(AudioDevice, InputChannelsPastTheDeviceAreSilent)
{
	FakeDevice f(2, 8);
	// Two interleaved frames, 64 and -127, then 127 and 0. In 8 bits a full scale sample is 127,
	// so 64 reads as 64 / 127.
	std::vector<char> raw = { 64, -127, 127, 0 };
	// Asks for three channels from a device with two. The buffers start at 9 and the flags at -1,
	// so the zeros below must have been written by the read.
	ReadResult r = record(f, raw, 2, 3, 0);
	EXPECT_FLOAT_EQ(r.channels[0][0], 64 / 127.0f);
	EXPECT_FLOAT_EQ(r.channels[1][0], -1.0f);
	EXPECT_FLOAT_EQ(r.channels[0][1], 1.0f);
	EXPECT_FLOAT_EQ(r.channels[2][0], 0.0f);
	EXPECT_FLOAT_EQ(r.channels[2][1], 0.0f);
	EXPECT_EQ(r.over[2], 0);
}

TEST(AudioDevice, InputOffsetPlacesSamples)
{
	FakeDevice f(1, 32);
	// Two little-endian 32-bit samples, 0x40000000 and 0x80000000: half scale and the most
	// negative value.
	std::vector<char> raw = { 0, 0, 0, 0x40, 0, 0, 0, static_cast<char>(0x80) };
	f.setup = [raw](FakeLowLevel *fake) { fake->script = raw; };
	ASSERT_EQ(f.device.open_input(&f.config, 48000, 2), 0);
	// Three places before the offset and two for the samples. The untouched 9 just below the
	// offset shows that the read starts exactly there.
	std::vector<float> buffer(5, 9.0f);
	float *pointers[1] = { buffer.data() };
	int over[1];
	float max[1];
	EXPECT_EQ(f.device.read_buffer(pointers, 2, 1, over, max, 3), 0);
	EXPECT_FLOAT_EQ(buffer[2], 9.0f);
	EXPECT_FLOAT_EQ(buffer[3], 0.5f);
	EXPECT_FLOAT_EQ(buffer[4], -1.0f + 1.0f / 2147483648.0f);
}

// A driver that delivers only part of a fragment: the rest is silence,
// never stale bytes, and the read reports the failure.
TEST(AudioDevice, ShortReadIsSilencedAndReported)
{
	FakeDevice f(1, 16);
	// Four bytes are two 16-bit samples, half of the fragment that is asked for.
	f.setup = [](FakeLowLevel *fake) { fake->read_limit = 4; };
	ASSERT_EQ(f.device.open_input(&f.config, 48000, 4), 0);
	f.fake->script = pcm16({ 1000, 2000, 3000, 4000 });
	std::vector<float> buffer(4, 9.0f);
	float *pointers[1] = { buffer.data() };
	testing::internal::CaptureStderr();
	// The clip flags and peaks may be null when the caller does not want them.
	EXPECT_EQ(f.device.read_buffer(pointers, 4, 1, nullptr, nullptr, 0), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("AudioDevice::read_buffer: "), std::string::npos) << err;
	EXPECT_FLOAT_EQ(buffer[0], 1000 / 32767.0f);
	EXPECT_FLOAT_EQ(buffer[1], 2000 / 32767.0f);
	EXPECT_FLOAT_EQ(buffer[2], 0.0f);
	EXPECT_FLOAT_EQ(buffer[3], 0.0f);
	EXPECT_EQ(f.device.get_read_failures(), 1);
}

TEST(AudioDevice, OpenFailuresLeaveTheDirectionClosed)
{
	FakeDevice f(2, 16);
	f.setup = [](FakeLowLevel *fake) { fake->open_result = 1; };
	EXPECT_EQ(f.device.open_output(&f.config, 48000, 64), 1);
	EXPECT_EQ(f.device.get_lowlevel_out(), nullptr);
	EXPECT_EQ(f.device.get_obits(), 0);
	// With no driver open, starting, writing and reading must return 1 at once instead of waiting
	// for a thread that does not exist.
	EXPECT_EQ(f.device.start_playback(), 1);
	float zero[4] = {};
	float *pointers[1] = { zero };
	EXPECT_EQ(f.device.write_buffer(pointers, 4, 1), 1);
	EXPECT_EQ(f.device.read_buffer(pointers, 4, 1, nullptr, nullptr, 0), 1);
	EXPECT_EQ(zero[0], 0.0f);

	// Codes 2 and 3 name no driver.
	AudioConfig config;
	AudioDevice device;
	// The same device goes through all the codes, so a failed open also has to leave it fit for
	// the next attempt.
	for(int code : { int(AUDIO_NAS), int(AUDIO_ALSA), 9 })
	{
		config.audio_out_driver = code;
		config.audio_in_driver = code;
		EXPECT_EQ(device.open_output(&config, 48000, 64), 1) << code;
		EXPECT_EQ(device.open_input(&config, 48000, 64), 1) << code;
		EXPECT_EQ(device.get_lowlevel_out(), nullptr);
		EXPECT_EQ(device.current_position(), 0);
	}
}

TEST(AudioDevice, PositionOfInputAndOfNothing)
{
	FakeDevice f(2, 16);
	EXPECT_EQ(f.device.current_position(), 0);
	ASSERT_EQ(f.device.open_input(&f.config, 48000, 100), 0);
	std::vector<float> a(100), b(100);
	float *pointers[2] = { a.data(), b.data() };
	f.device.read_buffer(pointers, 100, 2, nullptr, nullptr, 0);
	// Shorter than the fragment the device was opened with. The clock must add the 60 samples
	// really read, giving 160, and count a stereo pair once.
	f.device.read_buffer(pointers, 60, 2, nullptr, nullptr, 0);
	EXPECT_EQ(f.device.current_position(), 160);
	f.device.close_all();
	EXPECT_EQ(f.device.current_position(), 0);
}

// The software clock: samples handed over, less the last buffer and the
// device buffer, never going back.  A rate of 1 sample a second keeps the
// time since the last hand-over out of the sums.
TEST(AudioDevice, SoftwareClockNeverGoesBack)
{
	FakeDevice f(2, 16);
	// The gate lets the test decide when a buffer counts as handed over.
	f.setup = [](FakeLowLevel *fake) {
		fake->gated = 1;
		fake->device_buffer = 65536;
	};
	ASSERT_EQ(f.device.open_output(&f.config, 1, 4096), 0);
	f.device.set_software_positioning(1);
	std::vector<float> left(4096, 0.1f), right(4096, -0.1f);
	float *pointers[2] = { left.data(), right.data() };
	std::promise<void> fed;
	ASSERT_EQ(f.device.start_playback(), 0);
	f.device.wait_for_startup();
	// Feeding needs its own thread: with both device buffers full, write_buffer waits until the
	// gated driver takes one.
	auto writer = std::async(std::launch::async, [&] {
		for(int i = 0; i < 10; i++) f.device.write_buffer(pointers, 4096, 2);
		f.device.set_last_buffer();
	});
	f.fake->allow(3);
	ASSERT_TRUE(f.fake->wait_writes(3));
	// 3 x 4096 handed, the last 4096 and 16384 in the device: negative, so 0.
	EXPECT_EQ(f.device.current_position(), 0);
	long before = 0;
	for(int handed = 4; handed <= 10; handed++)
	{
		f.fake->allow(1);
		ASSERT_TRUE(f.fake->wait_writes(handed));
		long now = f.device.current_position();
		EXPECT_GE(now, before);
		// After 6 buffers the bound is 4096 * 5 - 16384 = 4096, and after 10 it is 20480. Up to 5
		// it is 0. It is a lower bound because elapsed time may add to the clock.
		EXPECT_GE(now, std::max(0L, 4096L * (handed - 1) - 16384));
		before = now;
	}
	ASSERT_EQ(writer.wait_for(HANG), std::future_status::ready);
	f.device.wait_for_completion();
	// Ten buffers of 4096 samples at four bytes a stereo sample: nothing was dropped while the
	// writer waited at the gate.
	EXPECT_EQ(f.fake->written.size(), 10u * 4096 * 4);
}

TEST(AudioDevice, DriverPositionIsUsedUnlessSoftwareIsChosen)
{
	FakeDevice f(2, 16);
	f.setup = [](FakeLowLevel *fake) { fake->position = 1234; };
	// At 1 sample a second the software clock stays near 0.
	ASSERT_EQ(f.device.open_output(&f.config, 1, 64), 0);
	EXPECT_EQ(f.device.current_position(), 1234);
	// The driver still reports 1234, so a smaller result proves that the choice takes effect on an
	// open device.
	f.device.set_software_positioning(1);
	EXPECT_LT(f.device.current_position(), 1234);
}

// A device opened for duplex only keeps a playback clock: before playback
// it counts what was read, once playback has begun it is the driver's.
TEST(AudioDevice, DuplexOnlyDeviceKeepsItsPositionClock)
{
	FakeDevice f(1, 16);
	f.setup = [](FakeLowLevel *fake) { fake->position = 777; };
	ASSERT_EQ(f.device.open_duplex(&f.config, 48000, 4), 0);
	// The driver would already say 777, but no playback has begun and nothing was read, so the
	// position is 0.
	EXPECT_EQ(f.device.current_position(), 0);
	std::vector<float> out(4, 0.25f);
	float *pointers[1] = { out.data() };
	f.device.write_buffer(pointers, 4, 1);
	ASSERT_EQ(f.device.start_playback(), 0);
	std::vector<float> in(4);
	float *inputs[1] = { in.data() };
	ASSERT_EQ(f.device.read_buffer(inputs, 4, 1, nullptr, nullptr, 0), 0);
	EXPECT_EQ(f.device.current_position(), 777);
	// No last buffer was marked, so this playback has no end of its own and is interrupted before
	// the close.
	f.device.interrupt_playback();
	f.device.close_all();
}

TEST(AudioDevice, InterruptReleasesAWaitingWriterThread)
{
	FakeDevice f(2, 16);
	ASSERT_EQ(f.device.open_output(&f.config, 48000, 64), 0);
	ASSERT_EQ(f.device.start_playback(), 0);
	f.device.wait_for_startup();
	// The writer thread waits for a buffer that never comes.
	auto stop = std::async(std::launch::async, [&] { return f.device.interrupt_playback(); });
	ASSERT_EQ(stop.wait_for(HANG), std::future_status::ready);
	EXPECT_EQ(f.device.get_interrupted(), 1);
	// Once interrupted nothing is armed.
	std::vector<float> x(64, 0.5f);
	float *pointers[1] = { x.data() };
	// Returns 0 although the samples are discarded. Callers can't tell from the result that
	// playback was interrupted and have to ask get_interrupted.
	EXPECT_EQ(f.device.write_buffer(pointers, 64, 1), 0);
	EXPECT_TRUE(f.fake->written.empty());
	f.device.close_all();
}

TEST(AudioDevice, InterruptReleasesAnOwnerBlockedInWrite)
{
	FakeDevice f(2, 16);
	// No write is ever allowed in this test, so the driver keeps the first buffer until the
	// interrupt.
	f.setup = [](FakeLowLevel *fake) { fake->gated = 1; };
	ASSERT_EQ(f.device.open_output(&f.config, 48000, 64), 0);
	ASSERT_EQ(f.device.start_playback(), 0);
	std::vector<float> x(64, 0.5f);
	float *pointers[1] = { x.data() };
	// The driver holds the first buffer, the second is armed: the third
	// write waits.
	std::atomic<pid_t> owner_id{ 0 };
	auto owner = std::async(std::launch::async, [&] {
		owner_id = testing_support::this_thread_id();
		// Three writes would be enough to block. The rest show that later writes return too once
		// the playback is interrupted.
		for(int i = 0; i < 5; i++) f.device.write_buffer(pointers, 64, 1);
	});
	// The owner has reached a wait.
	EXPECT_TRUE(testing_support::wait_until(
		[&] { return owner_id && testing_support::waits_in_kernel(owner_id); }));
	// Sleeping once is not proof of being stuck, so the test also checks that the thread has not
	// finished.
	EXPECT_EQ(owner.wait_for(0ms), std::future_status::timeout);
	f.device.interrupt_playback();
	ASSERT_EQ(owner.wait_for(HANG), std::future_status::ready);
	f.device.close_all();
	// The device can play again after closing.
	FakeDevice g(1, 8);
	EXPECT_EQ(play(g, { { 0.5f } }), (std::vector<unsigned char>{ 0x3f }));
}

namespace {

// Records what a measurement reports. Progress and the cancel flag are atomic because the
// measurement runs on its own thread while the test uses them.
class RecordingView : public DCOffsetView
{
public:
	void update_progress(long count) override { progress = count; }
	int cancelled() override { return cancel.load(); }
	void show_offset(int channel, const char *text) override
	{
		std::lock_guard<std::mutex> hold(lock);
		// Grows to reach the channel given, so the texts may arrive in any order and skipped
		// channels stay empty.
		texts.resize(std::max<size_t>(texts.size(), channel + 1));
		texts[channel] = text;
	}
	std::atomic<long> progress{ 0 };
	std::atomic<int> cancel{ 0 };
	std::mutex lock;
	std::vector<std::string> texts;
};

} // namespace

TEST(AudioDevice, DCOffsetIsTheMeanOfTheMeasurement)
{
	FakeDevice f(2, 16);
	std::vector<char> raw;
	for(int j = 0; j < 1000; j++)
	{
		// The first channel alternates between 90 and 110, with mean 100, so taking a single
		// sample or the peak would give a wrong result. The second is constant at -50.
		std::vector<char> frame = pcm16({ 100 + (j % 2 ? 10 : -10), -50 });
		raw.insert(raw.end(), frame.begin(), frame.end());
	}
	f.setup = [raw](FakeLowLevel *fake) { fake->script = raw; };
	ASSERT_EQ(f.device.open_input(&f.config, 48000, 1000), 0);
	// An old offset that must not enter the new measurement: if it were still subtracted, the
	// result would be 93 instead of 100.
	f.device.set_dc_offset(7, 0);
	long results[2] = { -1, -1 };
	RecordingView view;
	ASSERT_EQ(f.device.get_dc_offset(results, &view), 0);
	std::vector<float> a(1000), b(1000);
	float *pointers[2] = { a.data(), b.data() };
	// 129 fragments of 2000 samples pass 256000.
	for(int i = 0; i < 129; i++) f.device.read_buffer(pointers, 1000, 2, nullptr, nullptr, 0);
	// The results and texts belong to the measurement thread until it has ended, so they are read
	// after the join.
	f.device.dc_offset_thread.join();
	EXPECT_EQ(results[0], 100);
	EXPECT_EQ(results[1], -50);
	EXPECT_EQ(view.texts, (std::vector<std::string>{ "100", "-50" }));
	// The measured offset is subtracted from then on.
	f.device.read_buffer(pointers, 1000, 2, nullptr, nullptr, 0);
	// The first sample is 90, and 90 - 100 = -10. On the other channel -50 less -50 leaves 0.
	EXPECT_FLOAT_EQ(a[0], -10 / 32767.0f);
	EXPECT_FLOAT_EQ(b[0], 0.0f);
}

TEST(AudioDevice, DCMeasurementEndsOnCancelOrTimeOut)
{
	for(int cancel : { 1, 0 })
	{
		FakeDevice f(2, 16);
		f.setup = [](FakeLowLevel *fake) { fake->script = pcm16({ 500, 500 }); };
		ASSERT_EQ(f.device.open_input(&f.config, 48000, 1), 0);
		f.device.set_dc_offset(33, 0);
		// For the cancelled run the time-out is longer than HANG, so just the cancel can end it in
		// time. The other run has no cancel and depends on the 100 ms.
		f.device.dc_offset_thread.timeout_ms = cancel ? 60000 : 100;
		long results[2] = { -1, -1 };
		RecordingView view;
		ASSERT_EQ(f.device.get_dc_offset(results, &view), 0);
		std::vector<float> a(1), b(1);
		float *pointers[2] = { a.data(), b.data() };
		// One read of samples at 500 starts the sum without completing it. The zeros expected
		// below show that no mean is taken from a partial measurement.
		f.device.read_buffer(pointers, 1, 2, nullptr, nullptr, 0);
		// Cancelled, or no more reads at all: the measurement still ends.
		view.cancel = cancel;
		auto done =
			std::async(std::launch::async, [&] { return f.device.dc_offset_thread.join(); });
		ASSERT_EQ(done.wait_for(HANG), std::future_status::ready) << cancel;
		EXPECT_EQ(results[0], 0);
		EXPECT_EQ(results[1], 0);
		EXPECT_EQ(view.texts, (std::vector<std::string>{ "0", "0" }));
		// The earlier offset of 33 is not restored: an unfinished measurement leaves 0.
		EXPECT_EQ(f.device.dc_offset_thread.get_offset(0), 0);
	}
}

TEST(AudioDevice, CloseEndsARunningMeasurement)
{
	FakeDevice f(1, 16);
	ASSERT_EQ(f.device.open_input(&f.config, 48000, 1), 0);
	long results[1] = { -1 };
	RecordingView view;
	ASSERT_EQ(f.device.get_dc_offset(results, &view), 0);
	// The measurement has had no input at all here, so the close must end it and not wait for
	// samples. The result changes from -1 to 0 as for a cancelled one.
	auto closing = std::async(std::launch::async, [&] { return f.device.close_all(); });
	ASSERT_EQ(closing.wait_for(HANG), std::future_status::ready);
	EXPECT_EQ(results[0], 0);
}

// In duplex the first read waits until playback has begun; an interrupt
// releases a read that waits for a playback that never comes.
TEST(AudioDevice, DuplexReadWaitsForPlayback)
{
	for(int interrupt : { 0, 1 })
	{
		FakeDevice f(1, 16);
		f.setup = [](FakeLowLevel *fake) { fake->script = pcm16({ 16384 }); };
		ASSERT_EQ(f.device.open_duplex(&f.config, 48000, 1), 0);
		// Opened for duplex alone, the device must answer for both directions: the output bits and
		// the input channels come from the duplex driver.
		EXPECT_EQ(f.device.get_obits(), 16);
		EXPECT_EQ(f.device.get_ichannels(), 1);
		std::vector<float> in(1, 9.0f);
		std::atomic<pid_t> reader_id{ 0 };
		auto reader = std::async(std::launch::async, [&] {
			reader_id = testing_support::this_thread_id();
			float *pointers[1] = { in.data() };
			return f.device.read_buffer(pointers, 1, 1, nullptr, nullptr, 0);
		});
		// The reader has reached its wait.
		EXPECT_TRUE(testing_support::wait_until(
			[&] { return reader_id && testing_support::waits_in_kernel(reader_id); }));
		// The read has reached the kernel and is still unfinished, although the driver could
		// deliver its sample at once. So it is the missing playback that holds it.
		EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout);
		if(interrupt)
			f.device.interrupt_playback();
		else
		{
			std::vector<float> out(1, 0.5f);
			float *pointers[1] = { out.data() };
			// A buffer is queued first, so that the playback that starts next has something to
			// play.
			f.device.write_buffer(pointers, 1, 1);
			ASSERT_EQ(f.device.start_playback(), 0);
		}
		ASSERT_EQ(reader.wait_for(HANG), std::future_status::ready) << interrupt;
		// Both ways of release give a successful read with real data: 16384 / 32767. An interrupt
		// ends the wait but does not turn the read into an error.
		EXPECT_EQ(reader.get(), 0);
		EXPECT_FLOAT_EQ(in[0], 16384 / 32767.0f);
		f.device.close_all();
	}
}
