#ifndef OSTREL_AUDIOESOUND_H
#define OSTREL_AUDIOESOUND_H

#include "devices/audiolowlevel.h"

// An EsounD sound server: 16-bit stereo streams named "Ostrel".
class AudioESound : public AudioLowLevel
{
public:
	explicit AudioESound(AudioDevice *device);
	~AudioESound();

	int open_input() override;
	int open_output() override;
	int open_duplex() override;
	int close_all() override;
	int64_t device_position() override;
	int64_t write_buffer(char *buffer, int64_t bytes) override;
	int64_t read_buffer(char *buffer, int64_t bytes) override;
	int flush_device() override;
	int interrupt_playback() override;

	// "server:port" when the port is at least 1 and the server is not
	// empty, else "" for the default server.
	static void server_address(char *out, int size, const char *server, int port);

	// -1 while closed.
	int esd_in, esd_out;
	int esd_in_fd, esd_out_fd;
	char device_name[1024];

private:
	int open_record(const char *server, int port, int rate, const char *operation);
	int open_play(const char *server, int port, int rate, const char *operation);
};

#endif
