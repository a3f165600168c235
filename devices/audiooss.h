#ifndef OSTREL_AUDIOOSS_H
#define OSTREL_AUDIOOSS_H

#include "devices/audiolowlevel.h"

#include <atomic>

class SysIo;

// The OSS sound device file (/dev/dsp or the configured path).
class AudioOSS : public AudioLowLevel
{
public:
	// io: the system calls to make; null means the running system's.
	explicit AudioOSS(AudioDevice *device, SysIo *io = nullptr);
	~AudioOSS();

	int open_input() override;
	int open_output() override;
	int open_duplex() override;
	int close_all() override;
	int64_t device_position() override;
	int64_t write_buffer(char *buffer, int64_t bytes) override;
	int64_t read_buffer(char *buffer, int64_t bytes) override;
	int flush_device() override;
	int interrupt_playback() override;
	int interrupt_crash() override;

	// The SNDCTL_DSP_SETFRAGMENT code for a fragment: at most four
	// fragments of the smallest power of two bytes (at least 2) that holds
	// it.
	static int fragment_code(int samples, int channels, int bits);

	// -1 while closed.
	int dsp_in, dsp_out, dsp_duplex;

private:
	enum Direction
	{
		INPUT,
		OUTPUT,
		DUPLEX
	};
	int open_direction(Direction direction);
	int output_fd() const;
	int input_fd() const;
	// Moves all bytes or fails; waits in short slices so that an interrupt
	// ends it.
	int64_t transfer(int fd, char *buffer, int64_t bytes, int writing);

	SysIo *io;
	std::atomic<int> interrupted;
};

#endif
