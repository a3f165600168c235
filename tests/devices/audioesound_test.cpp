// The EsounD driver and its socket client against a small server run by
// the test, on a unix socket in a temporary folder and on 127.0.0.1.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "devices/audiodevice.h"
#include "devices/audioesound.h"
#include "devices/esdclient.h"
#include "esd_server.h"
#include "testhome.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

using Connection = testing_support::EsdTestServer::Connection;
using FakeEsdServer = testing_support::EsdTestServer;

// The field must be an array of at least 1024 bytes, because that size is fixed here. Longer text
// is cut to 1023 characters and stays terminated.
void set_text(char *field, const std::string &text) { snprintf(field, 1024, "%s", text.c_str()); }

// Returns the raw bytes of the key file in the test's home, not a printable form. The file must
// exist by then, so callers run it after the key has been read or a driver has connected.
std::string auth_key()
{
	return testing_support::read_file(testing_support::test_home() + "/.esd_auth");
}

} // namespace

TEST(AudioESound, ServerAddress)
{
	struct Case
	{
		const char *server;
		int port;
		const char *address;
	};
	// An address needs both a host name and a port above zero. An empty host, port 0 or port -3
	// gives the empty string, which leaves the driver on the default socket.
	const Case cases[] = {
		{ "host", 16001, "host:16001" },   { "", 16001, "" },  { "host", 0, "" },
		{ "127.0.0.1", 5, "127.0.0.1:5" }, { "host", -3, "" },
	};
	for(const Case &c : cases)
	{
		char out[1024];
		AudioESound::server_address(out, sizeof(out), c.server, c.port);
		EXPECT_STREQ(out, c.address) << c.server << " " << c.port;
	}
}

TEST(AudioESound, AuthKeyIsMadeOnceWithOwnerOnlyMode)
{
	unsigned char key[16], again[16];
	ASSERT_EQ(esd::read_auth_key(key), 0);
	std::string path = testing_support::test_home() + "/.esd_auth";
	struct stat info;
	ASSERT_EQ(stat(path.c_str(), &info), 0);
	// The mask drops the file type bits that stat returns along with the permissions.
	EXPECT_EQ(info.st_mode & 0777, 0600u);
	EXPECT_EQ(info.st_size, 16);
	// The second call has to find the stored key. A fresh one would differ from the first and from
	// what a server has already seen.
	ASSERT_EQ(esd::read_auth_key(again), 0);
	EXPECT_EQ(memcmp(key, again, 16), 0);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(key), 16), auth_key());
}

// Playback over TCP: the handshake, the stream request and the PCM, which
// is 16-bit stereo whatever the settings ask for.
TEST(AudioESound, PlaysOverTcp)
{
	FakeEsdServer server(1);
	AudioConfig config;
	config.audio_out_driver = AUDIO_ESOUND;
	// Six channels of 8 bits are requested on purpose: the checks after the open expect 2 and 16,
	// so these settings must have no effect on this driver.
	config.oss_out_channels = 6;
	config.oss_out_bits = 8;
	set_text(config.esound_out_server, "127.0.0.1");
	config.esound_out_port = server.port;
	AudioDevice device;
	ASSERT_EQ(device.open_output(&config, 22050, 4), 0);
	EXPECT_EQ(device.get_ochannels(), 2);
	EXPECT_EQ(device.get_obits(), 16);
	EXPECT_EQ(device.device_buffer, 1024 * 4);
	EXPECT_EQ(device.get_lowlevel_out()->device_position(), -1);
	std::vector<float> left = { 0.5f, -0.5f, 1.0f, -1.0f };
	float *pointers[1] = { left.data() };
	ASSERT_EQ(device.start_playback(), 0);
	device.write_buffer(pointers, 4, 1);
	device.write_buffer(pointers, 4, 1);
	// Marks the end of the material, which wait_for_completion needs before it can see playback as
	// finished. Closing comes after it, so both blocks reach the server.
	device.set_last_buffer();
	device.wait_for_completion();
	device.close_all();

	// One playback makes two connections, the stream and a control connection. They are told apart
	// by their request, because the order in which they finish is not fixed. The pointers below
	// refer into this vector, so it must stay unchanged while they are used.
	std::vector<Connection> seen = server.finished(2);
	ASSERT_EQ(seen.size(), 2u);
	std::string key = auth_key();
	const Connection *stream = nullptr, *control = nullptr;
	for(const Connection &c : seen)
	{
		EXPECT_EQ(std::string(c.key.begin(), c.key.end()), key);
		EXPECT_EQ(c.endian, 0x454e444e);
		(c.request == esd::PROTO_STREAM_PLAY ? stream : control) = &c;
	}
	ASSERT_NE(stream, nullptr);
	ASSERT_NE(control, nullptr);
	EXPECT_EQ(control->latency_queries, 1);
	EXPECT_EQ(stream->format, 0x1021);
	EXPECT_EQ(stream->rate, 22050);
	EXPECT_EQ(stream->name, "Ostrel");
	// The mono input is copied to both stereo channels as little-endian 16-bit values. 0.5 * 32767
	// is 16383.5, cut to 16383 or 0x3fff, so the bytes ff 3f appear twice; -0.5 gives 0xc001, 1.0
	// gives 0x7fff and -1.0 gives 0x8001.
	std::vector<unsigned char> frames = { 0xff, 0x3f, 0xff, 0x3f, 0x01, 0xc0, 0x01, 0xc0,
										  0xff, 0x7f, 0xff, 0x7f, 0x01, 0x80, 0x01, 0x80 };
	std::vector<char> expected;
	for(int i = 0; i < 2; i++) expected.insert(expected.end(), frames.begin(), frames.end());
	EXPECT_EQ(stream->pcm, expected);
}

// Recording from the default server, a unix socket: the pattern arrives
// exactly, although the server sends it in small pieces.
TEST(AudioESound, RecordsFromTheDefaultUnixSocket)
{
	std::string dir = testing_support::make_temp_dir("esd");
	// The path is shared by the whole process, so the old value is kept and put back at the end
	// for the tests that follow.
	std::string saved = esd::default_socket_path();
	esd::default_socket_path() = dir + "/socket";
	{
		FakeEsdServer server(0, dir + "/socket");
		// 1200 bytes are 300 stereo frames of 16 bits. The values run 5, 18, 31 and repeat only
		// after 256 bytes, so a lost or shifted piece shows up in the comparison.
		for(int i = 0; i < 4 * 300; i++) server.pattern.push_back(static_cast<char>(i * 13 + 5));
		AudioConfig config;
		config.audio_in_driver = AUDIO_ESOUND;
		config.oss_in_channels = 1;
		AudioDevice device;
		ASSERT_EQ(device.open_input(&config, 8000, 100), 0);
		EXPECT_EQ(device.get_ichannels(), 2);
		AudioLowLevel *driver = device.get_lowlevel_in();
		std::vector<char> got(4 * 300);
		EXPECT_EQ(driver->read_buffer(got.data(), 4 * 100), 400);
		// Continues where the first read stopped. Each call must gather its full count from
		// several small pieces, and together they use up the 1200 bytes.
		EXPECT_EQ(driver->read_buffer(got.data() + 400, 4 * 200), 800);
		EXPECT_EQ(got, server.pattern);
		// The server has sent all it had and closed: the next read fails.
		EXPECT_LT(driver->read_buffer(got.data(), 4), 4);
		device.close_all();
		std::vector<Connection> seen = server.finished(2);
		ASSERT_EQ(seen.size(), 2u);
		int streams = 0;
		for(const Connection &c : seen)
			if(c.request == esd::PROTO_STREAM_REC)
			{
				streams++;
				EXPECT_EQ(c.format, 0x2021);
				EXPECT_EQ(c.rate, 8000);
				EXPECT_EQ(c.name, "Ostrel");
			}
		EXPECT_EQ(streams, 1);
	}
	esd::default_socket_path() = saved;
}

// A server that closes in the middle of a stream makes the next write fail
// without a signal ending the program.
TEST(AudioESound, ServerClosingMidStreamFailsTheWrite)
{
	FakeEsdServer server(1);
	server.close_play_after = 1000;
	AudioConfig config;
	set_text(config.esound_out_server, "127.0.0.1");
	config.esound_out_port = server.port;
	AudioDevice device;
	// The driver is built directly instead of through open_output of the device, so the rate, the
	// settings and the open flag it may look up are filled in by hand.
	device.out_samplerate = 44100;
	*device.config = config;
	device.out_open = 1;
	AudioESound driver(&device);
	ASSERT_EQ(driver.open_output(), 0);
	std::vector<char> block(1000, 3);
	EXPECT_EQ(driver.write_buffer(block.data(), 1000), 1000);
	// Waits until the server is done with the play connection, which it closes after the 1000
	// bytes written above.
	server.finished(1);
	// The first write after the close may still be taken by the system.
	int64_t result = 0;
	for(int i = 0; i < 100 && result >= 0 && result == 1000; i++)
		result = driver.write_buffer(block.data(), 1000);
	EXPECT_NE(result, 1000);
	driver.close_all();
	// After closing, the descriptor is -1 and both transfers return -1, even for a single byte.
	EXPECT_EQ(driver.esd_out_fd, -1);
	EXPECT_EQ(driver.write_buffer(block.data(), 1), -1);
	EXPECT_EQ(driver.read_buffer(block.data(), 1), -1);
	device.out_open = 0;
}

TEST(AudioESound, NoServerFailsTheOpen)
{
	std::string dir = testing_support::make_temp_dir("esd");
	std::string saved = esd::default_socket_path();
	// Also keeps a sound server that happens to run on the machine from answering in place of the
	// missing one.
	esd::default_socket_path() = dir + "/none";
	// A port nobody listens on: one taken and closed again.
	int probe = socket(AF_INET, SOCK_STREAM, 0);
	// The zeroed address has port 0, which lets the system pick a free port. getsockname then
	// tells which one it was, and closing the socket leaves that port without a listener.
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof(a));
	socklen_t size = sizeof(a);
	getsockname(probe, reinterpret_cast<sockaddr *>(&a), &size);
	int port = ntohs(a.sin_port);
	close(probe);

	AudioConfig config;
	config.audio_out_driver = config.audio_in_driver = config.audio_duplex_driver = AUDIO_ESOUND;
	set_text(config.esound_out_server, "127.0.0.1");
	config.esound_out_port = port;
	set_text(config.esound_in_server, dir + "/none");
	config.esound_in_port = 1;
	AudioDevice device;
	testing::internal::CaptureStderr();
	EXPECT_EQ(device.open_output(&config, 44100, 256), 1);
	EXPECT_EQ(device.open_input(&config, 44100, 256), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("AudioESound::open_output: open failed\n"), std::string::npos) << err;
	EXPECT_NE(err.find("AudioESound::open_input: open failed\n"), std::string::npos) << err;
	// A failed open leaves no driver behind in either direction.
	EXPECT_EQ(device.get_lowlevel_out(), nullptr);
	EXPECT_EQ(device.get_lowlevel_in(), nullptr);
	esd::default_socket_path() = saved;
}

// Duplex opens a record and a play stream, each with a control
// connection of its own, on the duplex section's server.
TEST(AudioESound, DuplexOpensBothStreams)
{
	FakeEsdServer server(1);
	for(int i = 0; i < 16; i++) server.pattern.push_back(static_cast<char>(i));
	AudioConfig config;
	config.audio_duplex_driver = AUDIO_ESOUND;
	set_text(config.esound_duplex_server, "127.0.0.1");
	config.esound_duplex_port = server.port;
	AudioDevice device;
	ASSERT_EQ(device.open_duplex(&config, 32000, 4), 0);
	EXPECT_EQ(device.get_ichannels(), 2);
	EXPECT_EQ(device.get_obits(), 16);
	AudioLowLevel *driver = device.get_lowlevel_in();
	// Both directions share one driver object, so the read and the write below go through the same
	// pointer.
	ASSERT_EQ(driver, device.get_lowlevel_out());
	std::vector<char> got(16);
	EXPECT_EQ(driver->read_buffer(got.data(), 16), 16);
	EXPECT_EQ(got, server.pattern);
	std::vector<char> block(8, 1);
	EXPECT_EQ(driver->write_buffer(block.data(), 8), 8);
	device.close_all();
	// Two streams with one control connection each make four. The loop counts just the streams;
	// the other two are the control connections.
	std::vector<Connection> seen = server.finished(4);
	ASSERT_EQ(seen.size(), 4u);
	int play = 0, record = 0;
	for(const Connection &c : seen)
	{
		if(c.request == esd::PROTO_STREAM_PLAY)
		{
			play++;
			EXPECT_EQ(c.format, 0x1021);
			EXPECT_EQ(c.rate, 32000);
			EXPECT_EQ(c.pcm, block);
		}
		if(c.request == esd::PROTO_STREAM_REC)
		{
			record++;
			EXPECT_EQ(c.format, 0x2021);
		}
	}
	EXPECT_EQ(play, 1);
	EXPECT_EQ(record, 1);
}
