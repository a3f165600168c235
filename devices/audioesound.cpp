/*
 * Plays and captures through an EsounD server, using two connections per direction: one for
 * control requests and one that carries the audio bytes. The open methods fix the device at 16-bit
 * stereo, take the server from the device's config and go through open_record or open_play.
 * write_buffer and read_buffer then work on the stream descriptors, and close_all puts all four
 * descriptors back to -1, the value that the transfers and interrupt_playback test for.
 */
#include "devices/audioesound.h"

#include "core/audioconfig.h"
#include "devices/audiodevice.h"
#include "devices/esdclient.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>

namespace {

constexpr int32_t STREAM_FORMAT = esd::BITS16 | esd::STEREO | esd::STREAM;
constexpr const char *STREAM_NAME = "Ostrel";
// 16-bit stereo.
constexpr int FRAME_BYTES = 4;

} // namespace

AudioESound::AudioESound(AudioDevice *device)
	: AudioLowLevel(device), esd_in(-1), esd_out(-1), esd_in_fd(-1), esd_out_fd(-1)
{
	device_name[0] = 0;
}

AudioESound::~AudioESound() { close_all(); }

void AudioESound::server_address(char *out, int size, const char *server, int port)
{
	if(port >= 1 && server && server[0])
		snprintf(out, size, "%s:%d", server, port);
	else if(size > 0)
		out[0] = 0;
}

int AudioESound::open_record(const char *server, int port, int rate, const char *operation)
{
	server_address(device_name, sizeof(device_name), server, port);
	esd_in = esd::open_sound(device_name);
	// The stream makes its own connection to the same address, so it is tried only once the
	// control connection stands.
	if(esd_in >= 0)
		esd_in_fd = esd::record_stream(STREAM_FORMAT | esd::RECORD, rate, device_name, STREAM_NAME);
	if(esd_in < 0 || esd_in_fd < 0)
	{
		fprintf(stderr, "%s: open failed\n", operation);
		// Ignores a negative descriptor, so this serves both failures: no control connection, or a
		// control connection without a stream.
		esd::close_connection(esd_in);
		esd_in = -1;
		return 1;
	}
	return 0;
}

int AudioESound::open_play(const char *server, int port, int rate, const char *operation)
{
	server_address(device_name, sizeof(device_name), server, port);
	esd_out = esd::open_sound(device_name);
	if(esd_out >= 0)
		esd_out_fd = esd::play_stream(STREAM_FORMAT | esd::PLAY, rate, device_name, STREAM_NAME);
	if(esd_out < 0 || esd_out_fd < 0)
	{
		fprintf(stderr, "%s: open failed\n", operation);
		esd::close_connection(esd_out);
		esd_out = -1;
		return 1;
	}
	int latency = esd::get_latency(esd_out);
	// The latency is counted in frames and the device buffer in bytes: 2048 frames give 8192
	// bytes. A failed query returns -1 and leaves the buffer size at 0.
	device->device_buffer = latency > 0 ? latency * FRAME_BYTES : 0;
	return 0;
}

int AudioESound::open_input()
{
	device->in_channels = 2;
	device->in_bits = 16;
	AudioConfig *c = device->config.get();
	return open_record(c->esound_in_server, c->esound_in_port, device->in_samplerate,
					   "AudioESound::open_input");
}

int AudioESound::open_output()
{
	device->out_channels = 2;
	device->out_bits = 16;
	AudioConfig *c = device->config.get();
	return open_play(c->esound_out_server, c->esound_out_port, device->out_samplerate,
					 "AudioESound::open_output");
}

int AudioESound::open_duplex()
{
	device->duplex_channels = 2;
	device->duplex_bits = 16;
	AudioConfig *c = device->config.get();
	if(open_record(c->esound_duplex_server, c->esound_duplex_port, device->duplex_samplerate,
				   "AudioESound::open_duplex"))
		return 1;
	if(open_play(c->esound_duplex_server, c->esound_duplex_port, device->duplex_samplerate,
				 "AudioESound::open_duplex"))
	{
		// The record half is already open here and must not outlive the failed duplex open.
		close_all();
		return 1;
	}
	return 0;
}

int AudioESound::close_all()
{
	// Setting each descriptor to -1 makes a second call harmless, which matters because the
	// destructor closes again.
	for(int *fd : { &esd_in_fd, &esd_out_fd, &esd_in, &esd_out })
	{
		esd::close_connection(*fd);
		*fd = -1;
	}
	return 0;
}

int64_t AudioESound::device_position() { return -1; }

int64_t AudioESound::write_buffer(char *buffer, int64_t bytes)
{
	if(esd_out_fd < 0)
	{
		errno = EBADF;
		return -1;
	}
	return esd::write_all(esd_out_fd, buffer, bytes);
}

int64_t AudioESound::read_buffer(char *buffer, int64_t bytes)
{
	if(esd_in_fd < 0)
	{
		errno = EBADF;
		return -1;
	}
	return esd::read_all(esd_in_fd, buffer, bytes);
}

int AudioESound::flush_device() { return 0; }

int AudioESound::interrupt_playback()
{
	// Ends a transfer blocked in the socket; the descriptors stay for
	// close_all.
	if(esd_out_fd >= 0) shutdown(esd_out_fd, SHUT_RDWR);
	if(esd_in_fd >= 0) shutdown(esd_in_fd, SHUT_RDWR);
	return 0;
}
