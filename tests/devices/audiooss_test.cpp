// The OSS driver: its ioctl sequence through a stand-in for the system
// calls, and its data path on a temporary file and on a FIFO.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "devices/audiodevice.h"
#include "devices/audiooss.h"
#include "devices/sysio.h"
#include "testhome.h"
#include "blocked_thread.h"
#include "wait_until.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <linux/soundcard.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef AFMT_S32_LE
// Used where the system header lacks this format. The open sequence cases need it for 24-bit
// settings.
#define AFMT_S32_LE 0x00001000
#endif

namespace {

using namespace std::chrono_literals;
// Upper limit for waiting on another thread. A passing run returns as soon as the thread is done,
// so the length costs nothing.
constexpr auto HANG = 20s;

// Answers the sound ioctls with scripted values and logs every request.
class FakeOss : public SysIo
{
public:
	// The value is the one the driver passed in, stored before any scripted answer overwrites it.
	struct Request
	{
		unsigned long request;
		int value;
	};

	int open(const char *path, int flags) override
	{
		opened_path = path;
		open_flags = flags;
		// Descriptor 7 is just a recognisable number; the tests look for it again in the list of
		// closed descriptors.
		return open_fails ? -1 : 7;
	}
	int close(int fd) override
	{
		closed.push_back(fd);
		return 0;
	}
	int fcntl(int, int command, int argument) override
	{
		// Remembers the descriptor flags, so that a driver which reads them before changing them
		// gets its own value back.
		if(command == F_SETFD) fd_flags = argument;
		if(command == F_GETFD) return fd_flags;
		return 0;
	}
	int ioctl(int, unsigned long request, void *argument) override
	{
		int *value = static_cast<int *>(argument);
		// Logging comes before the switch, because the answers are written into the same argument.
		// A request without an argument is logged as 0.
		log.push_back({ request, value ? *value : 0 });
		switch(request)
		{
			case SNDCTL_DSP_SETFMT:
				// An answer of 0 leaves the argument alone, which means the device accepts what
				// was asked. Any other value replaces it, as a real device does when it
				// substitutes a setting. Channels and rate work the same way.
				if(format_answer) *value = format_answer;
				return 0;
			case SNDCTL_DSP_CHANNELS:
				if(channels_answer) *value = channels_answer;
				return 0;
			case SNDCTL_DSP_SPEED:
				if(rate_answer) *value = rate_answer;
				return 0;
			case SNDCTL_DSP_GETOSPACE:
				// The open sequence test expects this number as the device buffer size in bytes.
				static_cast<audio_buf_info *>(argument)->bytes = 65536;
				return 0;
			case SNDCTL_DSP_GETOPTR: static_cast<count_info *>(argument)->bytes = 4000; return 0;
			default: return 0;
		}
	}
	ssize_t read(int, void *, size_t) override { return -1; }
	ssize_t write(int, const void *buffer, size_t bytes) override
	{
		const char *p = static_cast<const char *>(buffer);
		// Successive writes are appended, so the vector holds the whole output in order, however
		// the driver splits it.
		written.insert(written.end(), p, p + bytes);
		return static_cast<ssize_t>(bytes);
	}
	int poll(int, short, int) override { return 1; }

	// Gives the values in the order they were sent. A request that was never made gives an empty
	// vector, so the size also tells how often it was made.
	std::vector<int> values_of(unsigned long request) const
	{
		std::vector<int> values;
		for(const Request &r : log)
			if(r.request == request) values.push_back(r.value);
		return values;
	}

	std::string opened_path;
	int open_flags = 0, fd_flags = 0, open_fails = 0;
	int format_answer = 0, channels_answer = 0, rate_answer = 0;
	std::vector<Request> log;
	std::vector<int> closed;
	std::vector<char> written;
};

// The field must hold 1024 bytes; longer text is cut and terminated.
void set_text(char *field, const std::string &text) { snprintf(field, 1024, "%s", text.c_str()); }

} // namespace

TEST(AudioOSS, FragmentCodes)
{
	struct Case
	{
		int samples, channels, bits, code;
	};
	// The low half is the power of two that holds one buffer, rounded up, and the high half asks
	// for 4 fragments. 4096 samples * 2 channels * 2 bytes are 16384, or 2 to the 14th, hence 0xE.
	// 1000 samples make 4000 bytes and round up to 4096, hence 0xC; 4097 bytes need 8192, hence
	// 0xD. Sizes of 0 and 1 byte stay at the minimum exponent of 1.
	const Case cases[] = {
		{ 4096, 2, 16, 0x4000E }, { 1000, 2, 16, 0x4000C }, { 4096, 2, 32, 0x4000F },
		{ 1, 1, 8, 0x40001 },     { 0, 2, 16, 0x40001 },    { 4097, 1, 8, 0x4000D },
	};
	for(const Case &c : cases)
		EXPECT_EQ(AudioOSS::fragment_code(c.samples, c.channels, c.bits), c.code)
			<< c.samples << " " << c.channels << " " << c.bits;
}

TEST(AudioOSS, OpenSequenceWritesBackWhatTheDeviceAccepts)
{
	struct Case
	{
		int direction; // 0 input, 1 output, 2 duplex
		int channels, bits, rate, samples;
		int channels_answer, rate_answer;
		int fragment, format, device_bits, device_channels, device_rate;
		int mode;
	};
	// The fragment follows the requested channels, not the answered ones: in the third case 1000 *
	// 4 * 2 is 8000 bytes, rounded up to 8192 or 0xD, although the device then settles on 2
	// channels. In the second case 24 bits are sent as 32, so 4096 * 2 * 4 gives 32768, or 0xF.
	const Case cases[] = {
		{ 1, 2, 16, 48000, 4096, 0, 0, 0x4000E, AFMT_S16_LE, 16, 2, 48000, O_WRONLY },
		{ 1, 2, 24, 48000, 4096, 0, 0, 0x4000F, AFMT_S32_LE, 32, 2, 48000, O_WRONLY },
		{ 0, 4, 16, 48000, 1000, 2, 44100, 0x4000D, AFMT_S16_LE, 16, 2, 44100, O_RDONLY },
		{ 2, 1, 8, 8000, 4096, 0, 0, 0x4000C, AFMT_S8, 8, 1, 8000, O_RDWR },
	};
	for(const Case &c : cases)
	{
		FakeOss io;
		io.channels_answer = c.channels_answer;
		io.rate_answer = c.rate_answer;
		AudioConfig config;
		set_text(config.oss_in_device, "/dev/in");
		set_text(config.oss_out_device, "/dev/out");
		set_text(config.oss_duplex_device, "/dev/both");
		config.oss_in_channels = config.oss_out_channels = config.oss_duplex_channels = c.channels;
		config.oss_in_bits = config.oss_out_bits = config.oss_duplex_bits = c.bits;
		config.audio_in_driver = config.audio_out_driver = config.audio_duplex_driver = AUDIO_OSS;
		AudioDevice device;
		device.set_sysio(&io);
		// Direction also indexes the paths below, so the order input, output, duplex has to match
		// in both places.
		int result = c.direction == 0   ? device.open_input(&config, c.rate, c.samples)
					 : c.direction == 1 ? device.open_output(&config, c.rate, c.samples)
										: device.open_duplex(&config, c.rate, c.samples);
		ASSERT_EQ(result, 0);
		const char *paths[] = { "/dev/in", "/dev/out", "/dev/both" };
		EXPECT_EQ(io.opened_path, paths[c.direction]);
		EXPECT_EQ(io.open_flags & O_ACCMODE, c.mode);
		// Close-on-exec keeps programs started later from inheriting the device and holding it
		// open. It is expected both in the open flags and through fcntl.
		EXPECT_TRUE(io.open_flags & O_CLOEXEC);
		EXPECT_TRUE(io.fd_flags & FD_CLOEXEC);
		// Comparing with a one-element vector checks the value and also that the request was made
		// exactly once. The channels and rate compared below are those asked for; what the device
		// answered is checked through the getters.
		EXPECT_EQ(io.values_of(SNDCTL_DSP_SETFRAGMENT), std::vector<int>{ c.fragment });
		EXPECT_EQ(io.values_of(SNDCTL_DSP_SETFMT), std::vector<int>{ c.format });
		EXPECT_EQ(io.values_of(SNDCTL_DSP_CHANNELS), std::vector<int>{ c.channels });
		EXPECT_EQ(io.values_of(SNDCTL_DSP_SPEED), std::vector<int>{ c.rate });
		EXPECT_EQ(io.values_of(SNDCTL_DSP_SETDUPLEX).size(), c.direction == 2 ? 1u : 0u);
		EXPECT_EQ(io.values_of(SNDCTL_DSP_GETOSPACE).size(), c.direction ? 1u : 0u);
		// The order the device is asked in.
		std::vector<unsigned long> order;
		for(const FakeOss::Request &r : io.log) order.push_back(r.request);
		// OSS wants the fragment size set before the format, channels and rate, since the buffers
		// are laid out on first use. Duplex mode comes directly after it, and the output space is
		// asked last, when the format is settled.
		std::vector<unsigned long> expected = { SNDCTL_DSP_SETFRAGMENT };
		if(c.direction == 2) expected.push_back(SNDCTL_DSP_SETDUPLEX);
		expected.insert(expected.end(),
						{ SNDCTL_DSP_SETFMT, SNDCTL_DSP_CHANNELS, SNDCTL_DSP_SPEED });
		if(c.direction) expected.push_back(SNDCTL_DSP_GETOSPACE);
		EXPECT_EQ(order, expected);
		if(c.direction == 0)
		{
			EXPECT_EQ(device.get_ibits(), c.device_bits);
			EXPECT_EQ(device.get_ichannels(), c.device_channels);
			EXPECT_EQ(device.get_irate(), c.device_rate);
		}
		else
		{
			EXPECT_EQ(device.get_obits(), c.device_bits);
			EXPECT_EQ(device.get_ochannels(), c.device_channels);
			EXPECT_EQ(device.get_orate(), c.device_rate);
			EXPECT_EQ(device.device_buffer, 65536);
			// GETOPTR bytes / bytes a sample / channels; duplex tells the
			// samples read until its playback begins.
			long position = c.direction == 2 ? 0 : 4000 / (c.device_bits / 8) / c.device_channels;
			// For 16-bit stereo the 4000 bytes are 4000 / 2 / 2 = 1000 frames; for 32-bit stereo
			// they are 500. The duplex case expects 0, as nothing has been read.
			EXPECT_EQ(device.current_position(), position);
		}
		device.close_all();
		EXPECT_EQ(io.closed, std::vector<int>{ 7 });
		// The order compared above contains no reset, so this one comes after the open, and it
		// must not be repeated.
		EXPECT_EQ(io.values_of(SNDCTL_DSP_RESET).size(), 1u);
	}
}

// Devices that answer unsigned 8-bit get offset bytes; any other format
// they substitute fails the open.
TEST(AudioOSS, AnsweredFormatIsHonouredOrRefused)
{
	AudioConfig config;
	config.audio_out_driver = AUDIO_OSS;
	config.oss_out_channels = 1;
	{
		FakeOss io;
		// The driver asks for signed 8-bit and is told unsigned. It has to take up the answer, or
		// the samples would be off by half the range.
		io.format_answer = AFMT_U8;
		config.oss_out_bits = 8;
		AudioDevice device;
		device.set_sysio(&io);
		ASSERT_EQ(device.open_output(&config, 8000, 2), 0);
		std::vector<float> x = { 0.5f, -1.0f };
		float *pointers[1] = { x.data() };
		device.write_buffer(pointers, 2, 1);
		device.set_last_buffer();
		// The only buffer is queued and marked as last before playback starts, so the device
		// receives exactly these two samples.
		ASSERT_EQ(device.start_playback(), 0);
		// The output may be inspected only after this returns, because another thread does the
		// writing.
		device.wait_for_completion();
		// 0.5 * 127 is cut to 63, and the offset of 128 makes it 191 or 0xbf. -1.0 becomes -127
		// and then 1.
		EXPECT_EQ(io.written, (std::vector<char>{ static_cast<char>(0xbf), 0x01 }));
		device.close_all();
	}
	{
		FakeOss io;
		// The same width in the other byte order would play as noise, so the open has to fail. It
		// must also close descriptor 7 and leave no driver behind.
		io.format_answer = AFMT_S16_BE;
		config.oss_out_bits = 16;
		AudioDevice device;
		device.set_sysio(&io);
		testing::internal::CaptureStdout();
		EXPECT_EQ(device.open_output(&config, 8000, 2), 1);
		EXPECT_NE(testing::internal::GetCapturedStdout().find("SNDCTL_DSP_SETFMT failed\n"),
				  std::string::npos);
		EXPECT_EQ(device.get_lowlevel_out(), nullptr);
		EXPECT_EQ(io.closed, std::vector<int>{ 7 });
	}
}

TEST(AudioOSS, MissingDeviceFailsTheOpen)
{
	AudioConfig config;
	config.audio_out_driver = config.audio_in_driver = AUDIO_OSS;
	std::string path = testing_support::make_temp_dir("oss") + "/no-such-dsp";
	set_text(config.oss_out_device, path);
	set_text(config.oss_in_device, path);
	AudioDevice device;
	testing::internal::CaptureStderr();
	EXPECT_EQ(device.open_output(&config, 48000, 256), 1);
	EXPECT_EQ(device.open_input(&config, 48000, 256), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("AudioOSS::open_output: No such file or directory"), std::string::npos)
		<< err;
	EXPECT_NE(err.find("AudioOSS::open_input: No such file or directory"), std::string::npos)
		<< err;
	// With no output open, starting playback reports an error.
	EXPECT_EQ(device.start_playback(), 1);
	// A driver never opened refuses transfers instead of using descriptor 0.
	AudioOSS closed(&device);
	char byte = 0;
	EXPECT_EQ(closed.write_buffer(&byte, 1), -1);
	EXPECT_EQ(closed.read_buffer(&byte, 1), -1);
	EXPECT_EQ(closed.dsp_in, -1);
	EXPECT_EQ(closed.dsp_out, -1);
	EXPECT_EQ(closed.dsp_duplex, -1);
}

namespace {

// A file that can't be opened gives an empty vector, so a comparison with expected samples fails
// instead of stopping the program.
std::vector<char> file_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// On a plain file every ioctl is refused: the driver says so, goes on, and
// the file receives the converted samples.
TEST(AudioOSS, PlaysIntoAFile)
{
	std::string path = testing_support::make_temp_dir("oss") + "/dsp.raw";
	{
		// The driver opens an existing path and does not create one, so the empty file has to be
		// there first. The block closes the stream before the driver opens it.
		std::ofstream touch(path);
	}
	AudioConfig config;
	config.audio_out_driver = AUDIO_OSS;
	config.oss_out_channels = 2;
	config.oss_out_bits = 16;
	set_text(config.oss_out_device, path);
	AudioDevice device;
	testing::internal::CaptureStdout();
	// Succeeds although the device confirms none of the settings: the configured 2 channels and 16
	// bits then stand.
	ASSERT_EQ(device.open_output(&config, 44100, 3), 0);
	std::string out = testing::internal::GetCapturedStdout();
	for(const char *line : { "SNDCTL_DSP_SETFRAGMENT failed.\n", "SNDCTL_DSP_SETFMT failed\n",
							 "SNDCTL_DSP_CHANNELS failed\n", "SNDCTL_DSP_SPEED failed\n" })
		EXPECT_NE(out.find(line), std::string::npos) << line;
	std::vector<float> left = { 0.5f, -0.5f, 1.0f }, right = { -1.0f, 0.0f, 0.25f };
	float *pointers[2] = { left.data(), right.data() };
	ASSERT_EQ(device.start_playback(), 0);
	for(int i = 0; i < 3; i++) device.write_buffer(pointers, 3, 2);
	device.set_last_buffer();
	device.wait_for_completion();
	// The file gives no position: the software clock runs from 0.
	EXPECT_GE(device.current_position(), 0);
	device.close_all();
	// The two channel arrays come out interleaved, left first. Left 0.5 is ff 3f and right -1.0 is
	// 01 80. The last right sample, 0.25 * 32767 = 8191.75, is cut to 8191 or 0x1fff, hence ff 1f.
	std::vector<unsigned char> frame = { 0xff, 0x3f, 0x01, 0x80, 0x01, 0xc0,
										 0x00, 0x00, 0xff, 0x7f, 0xff, 0x1f };
	std::vector<char> expected;
	for(int i = 0; i < 3; i++) expected.insert(expected.end(), frame.begin(), frame.end());
	EXPECT_EQ(file_bytes(path), expected);
	// sox reads the file as the PCM it should be.
	std::string command = "sox -t raw -r 44100 -e signed -b 16 -c 2 -L " + path + " -n stat 2>&1";
	// 3 writes of 3 frames in 2 channels make the 18 samples. Full scale is 32767 of 32768, which
	// sox prints as 0.999969. A wrong byte order or width would change these figures.
	std::string report = testing_support::command_output(command);
	EXPECT_NE(report.find("Samples read:                18"), std::string::npos) << report;
	EXPECT_NE(report.find("Maximum amplitude:     0.999969"), std::string::npos) << report;
	EXPECT_NE(report.find("Minimum amplitude:    -0.999969"), std::string::npos) << report;
}

TEST(AudioOSS, RecordsFromAFileAndReportsItsEnd)
{
	std::string path = testing_support::make_temp_dir("oss") + "/capture.raw";
	{
		std::ofstream out(path, std::ios::binary);
		// 24 bits travel as 32-bit samples: 0.5, -0.25 and 3 frames more.
		const unsigned char bytes[] = { 0, 0, 0, 0x40, 0, 0, 0, 0xe0 };
		// The bytes are two little-endian samples: 0x40000000 over 2 to the 31st is 0.5, and
		// 0xe0000000 as a signed number gives -0.25. The first read of 2 samples uses up the file.
		out.write(reinterpret_cast<const char *>(bytes), sizeof(bytes));
	}
	AudioConfig config;
	config.audio_in_driver = AUDIO_OSS;
	config.oss_in_channels = 1;
	config.oss_in_bits = 24;
	set_text(config.oss_in_device, path);
	AudioDevice device;
	testing::internal::CaptureStdout();
	ASSERT_EQ(device.open_input(&config, 48000, 2), 0);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(device.get_ibits(), 32);
	// 9.0 lies outside the sample range, so a sample the read didn't fill would stand out.
	std::vector<float> x(2, 9.0f);
	float *pointers[1] = { x.data() };
	EXPECT_EQ(device.read_buffer(pointers, 2, 1, nullptr, nullptr, 0), 0);
	EXPECT_FLOAT_EQ(x[0], 0.5f);
	EXPECT_FLOAT_EQ(x[1], -0.25f);
	testing::internal::CaptureStderr();
	// At the end of the file the read returns 1 and clears the buffer. The samples still held 0.5
	// and -0.25 before this call, so the zeros below come from it.
	EXPECT_EQ(device.read_buffer(pointers, 2, 1, nullptr, nullptr, 0), 1);
	testing::internal::GetCapturedStderr();
	EXPECT_FLOAT_EQ(x[0], 0.0f);
	EXPECT_FLOAT_EQ(x[1], 0.0f);
	device.close_all();
}

// A FIFO read by the test: the writer thread keeps pace with the reader,
// every byte arrives in order, and an interrupt ends playback even while
// the reader has stopped reading.
TEST(AudioOSS, FifoKeepsPaceAndStopsOnInterrupt)
{
	std::string path = testing_support::make_temp_dir("oss") + "/dsp.fifo";
	ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
	// Opening a FIFO for reading normally waits for a writer; the non-blocking flag avoids that.
	// The read end must exist before the driver opens the write end, which would otherwise wait or
	// fail.
	int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(reader, 0);
	AudioConfig config;
	config.audio_out_driver = AUDIO_OSS;
	config.oss_out_channels = 1;
	config.oss_out_bits = 8;
	set_text(config.oss_out_device, path);
	AudioDevice device;
	testing::internal::CaptureStdout();
	ASSERT_EQ(device.open_output(&config, 8000, 1024), 0);
	testing::internal::GetCapturedStdout();
	// Returns the reader to blocking reads, so an empty FIFO makes it wait instead of giving an
	// error. This comes after the driver's open: with no writer attached, a read would report the
	// end at once.
	fcntl(reader, F_SETFL, 0);

	constexpr int FRAGMENTS = 40;
	auto received = std::async(std::launch::async, [reader] {
		std::vector<unsigned char> bytes;
		// 1000 doesn't divide 1024, so the reads cross fragment borders. On an end or an error the
		// loop stops, and the size check below fails on the short result.
		unsigned char block[1000];
		while(bytes.size() < FRAGMENTS * 1024u)
		{
			ssize_t n = read(reader, block, sizeof(block));
			if(n <= 0) break;
			bytes.insert(bytes.end(), block, block + n);
		}
		return bytes;
	});
	ASSERT_EQ(device.start_playback(), 0);
	std::vector<float> x(1024);
	float *pointers[1] = { x.data() };
	for(int f = 0; f < FRAGMENTS; f++)
	{
		// Gives whole numbers from -100 to 99 divided by 127, which the 8-bit conversion turns
		// back into the same numbers. The step of 7 per fragment makes neighbouring fragments
		// differ: the first starts at -100, the second at -93, so a swap or a repeat is noticed.
		for(int j = 0; j < 1024; j++) x[j] = ((f * 7 + j) % 200 - 100) / 127.0f;
		device.write_buffer(pointers, 1024, 1);
	}
	ASSERT_EQ(received.wait_for(HANG), std::future_status::ready);
	std::vector<unsigned char> bytes = received.get();
	ASSERT_EQ(bytes.size(), FRAGMENTS * 1024u);
	// The step of 97 takes 11 samples from each fragment. The size check has already shown that
	// none of the bytes is missing.
	for(int f = 0; f < FRAGMENTS; f++)
		for(int j = 0; j < 1024; j += 97)
			ASSERT_EQ(static_cast<int8_t>(bytes[f * 1024 + j]), (f * 7 + j) % 200 - 100)
				<< f << " " << j;

	// Nobody reads any more: the writer thread fills the FIFO and waits in
	// the driver until the interrupt.
	auto owner = std::async(std::launch::async, [&] {
		// 200 fragments are 204800 bytes, more than the 65536 a Linux FIFO holds by default, so
		// they can't all go out unread. After the interrupt these calls must return too, or this
		// thread would hang.
		for(int f = 0; f < 200; f++) device.write_buffer(pointers, 1024, 1);
	});
	// The interrupt runs in its own thread, so that one which never returns is caught by the time
	// limit.
	auto stop = std::async(std::launch::async, [&] { return device.interrupt_playback(); });
	ASSERT_EQ(stop.wait_for(HANG), std::future_status::ready);
	ASSERT_EQ(owner.wait_for(HANG), std::future_status::ready);
	device.close_all();
	// The read end stays open until the driver has closed its side. Writing to a FIFO without a
	// reader raises a signal that ends the program by default.
	close(reader);
}

// A capture whose source sends nothing: stopping the recording releases
// the read that waits in the driver.
TEST(AudioOSS, StopReleasesAWaitingRead)
{
	std::string path = testing_support::make_temp_dir("oss") + "/in.fifo";
	ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
	AudioConfig config;
	config.audio_in_driver = AUDIO_OSS;
	config.oss_in_channels = 2;
	config.oss_in_bits = 16;
	set_text(config.oss_in_device, path);
	AudioDevice device;
	testing::internal::CaptureStdout();
	// Returns although nobody has opened the write end yet, so the driver's own open must not wait
	// for one.
	ASSERT_EQ(device.open_input(&config, 48000, 256), 0);
	testing::internal::GetCapturedStdout();
	// A writer that stays silent keeps the FIFO from reporting its end.
	int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
	// A non-blocking open for writing fails if the FIFO has no reader, so it has to come after the
	// device is open.
	ASSERT_GE(writer, 0);
	std::vector<float> left(256, 9.0f), right(256, 9.0f);
	// Stays 0 until the reader thread publishes its id just before reading. The wait below must
	// see a real id before it asks what that thread is doing.
	std::atomic<pid_t> reader_id{ 0 };
	auto reader = std::async(std::launch::async, [&] {
		float *pointers[2] = { left.data(), right.data() };
		testing::internal::CaptureStderr();
		reader_id = testing_support::this_thread_id();
		int result = device.read_buffer(pointers, 256, 2, nullptr, nullptr, 0);
		testing::internal::GetCapturedStderr();
		return result;
	});
	// The reader has reached its wait.
	EXPECT_TRUE(testing_support::wait_until(
		[&] { return reader_id && testing_support::waits_in_kernel(reader_id); }));
	// A zero wait only looks at the state: the read must still be pending, or the interrupt below
	// would have nothing to release.
	EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout);
	device.interrupt_recording();
	// The silent writer is still open, so the read can't have ended because the FIFO did; the
	// interrupt released it.
	ASSERT_EQ(reader.wait_for(HANG), std::future_status::ready);
	EXPECT_EQ(reader.get(), 1);
	// A stopped read returns 1 and clears the buffers, as at the end of a file. The first left and
	// the last right sample stand for both whole buffers, which held 9.0 before.
	EXPECT_EQ(left[0], 0.0f);
	EXPECT_EQ(right[255], 0.0f);
	device.close_all();
	close(writer);
}
