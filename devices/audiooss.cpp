/*
 * Drives an OSS device file through the SysIo calls. The three open methods share open_direction,
 * which negotiates fragment, format, channels and rate and writes what the driver accepted back
 * into the AudioDevice. Reads and writes share transfer, a poll loop that the atomic interrupted
 * flag ends from another thread. That flag stays set until the next open, so transfers after an
 * interrupt move nothing until then.
 */
#include "devices/audiooss.h"

#include "core/audioconfig.h"
#include "devices/audiodevice.h"
#include "devices/sysio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <poll.h>

// Signed 32-bit little-endian samples, in the number later OSS versions
// give them.
#ifndef AFMT_S32_LE
#define AFMT_S32_LE 0x00001000
#endif

namespace {

constexpr int POLL_SLICE_MS = 100;

// Gathers what differs between the directions, so that one open routine serves all three. The
// pointers lead into the AudioDevice, where the negotiated values are stored.
struct Section
{
	const char *operation;
	const char *path;
	int channels, bits, mode;
	int *device_channels, *device_bits, *device_rate, *device_samples, *device_unsigned8;
};

} // namespace

AudioOSS::AudioOSS(AudioDevice *device, SysIo *io)
	: AudioLowLevel(device),
	  dsp_in(-1),
	  dsp_out(-1),
	  dsp_duplex(-1),
	  io(io ? io : SysIo::system()),
	  interrupted(0)
{
}

AudioOSS::~AudioOSS() { close_all(); }

int AudioOSS::fragment_code(int samples, int channels, int bits)
{
	// For 2048 samples, 2 channels and 16 bits this is 8192 bytes, so the exponent becomes 13 and
	// the code 0x4000D. The 64-bit product keeps large settings from overflowing.
	int64_t bytes = static_cast<int64_t>(samples) * channels * bits / 8;
	int exponent = 1;
	while(exponent < 30 && (int64_t(1) << exponent) < bytes) exponent++;
	return 0x40000 | exponent;
}

int AudioOSS::open_input() { return open_direction(INPUT); }
int AudioOSS::open_output() { return open_direction(OUTPUT); }
int AudioOSS::open_duplex() { return open_direction(DUPLEX); }

int AudioOSS::open_direction(Direction direction)
{
	AudioConfig *c = device->config.get();
	AudioDevice *d = device;
	Section s;
	int *fd;
	switch(direction)
	{
		case INPUT:
			s = { "AudioOSS::open_input",
				  c->oss_in_device,
				  c->oss_in_channels,
				  c->oss_in_bits,
				  O_RDONLY,
				  &d->in_channels,
				  &d->in_bits,
				  &d->in_samplerate,
				  &d->in_samples,
				  &d->in_unsigned8 };
			fd = &dsp_in;
			break;
		case OUTPUT:
			s = { "AudioOSS::open_output",
				  c->oss_out_device,
				  c->oss_out_channels,
				  c->oss_out_bits,
				  O_WRONLY,
				  &d->out_channels,
				  &d->out_bits,
				  &d->out_samplerate,
				  &d->out_samples,
				  &d->out_unsigned8 };
			fd = &dsp_out;
			break;
		default:
			s = { "AudioOSS::open_duplex",
				  c->oss_duplex_device,
				  c->oss_duplex_channels,
				  c->oss_duplex_bits,
				  O_RDWR,
				  &d->duplex_channels,
				  &d->duplex_bits,
				  &d->duplex_samplerate,
				  &d->duplex_samples,
				  &d->duplex_unsigned8 };
			fd = &dsp_duplex;
	}
	// Clears an earlier interrupt, which would otherwise end every transfer at once. The
	// assignments below also turn 24 bits into 32, because the format chosen later has only 8, 16
	// and 32-bit cases.
	interrupted = 0;
	*s.device_channels = s.channels;
	*s.device_bits = s.bits == 24 ? 32 : s.bits;
	*s.device_unsigned8 = 0;
	// Not blocking while opening: a busy device, or a FIFO that nobody
	// reads, fails at once instead of hanging the caller.
	*fd = io->open(s.path, s.mode | O_NONBLOCK | O_CLOEXEC);
	if(*fd < 0)
	{
		perror(s.operation);
		return 1;
	}
	// Non-blocking mode was only for the open and is taken off again. If the flags cannot be read,
	// they are left as they are.
	int flags = io->fcntl(*fd, F_GETFL, 0);
	if(flags >= 0) io->fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
	flags = io->fcntl(*fd, F_GETFD, 0);
	if(flags >= 0) io->fcntl(*fd, F_SETFD, flags | FD_CLOEXEC);

	// OSS wants the fragment size before the format, channels and rate are set. A refusal is only
	// reported, and the driver then keeps its own fragment size.
	int code = fragment_code(*s.device_samples, *s.device_channels, *s.device_bits);
	if(io->ioctl(*fd, SNDCTL_DSP_SETFRAGMENT, &code)) printf("SNDCTL_DSP_SETFRAGMENT failed.\n");
	if(direction == DUPLEX && io->ioctl(*fd, SNDCTL_DSP_SETDUPLEX, nullptr) == -1)
		printf("SNDCTL_DSP_SETDUPLEX failed\n");

	int wanted = *s.device_bits == 8 ? AFMT_S8 : *s.device_bits == 32 ? AFMT_S32_LE : AFMT_S16_LE;
	// The driver overwrites this variable with the format it really chose, so a successful call
	// must still be compared with the wanted one.
	int format = wanted;
	if(io->ioctl(*fd, SNDCTL_DSP_SETFMT, &format) < 0)
		printf("SNDCTL_DSP_SETFMT failed\n");
	else if(format != wanted)
	{
		// Unsigned 8-bit is converted; any other format would be misread.
		if(wanted == AFMT_S8 && format == AFMT_U8)
			*s.device_unsigned8 = 1;
		else
		{
			printf("SNDCTL_DSP_SETFMT failed\n");
			// Closing and resetting the descriptor here keeps output_fd and input_fd from picking
			// a device whose open failed.
			io->close(*fd);
			*fd = -1;
			return 1;
		}
	}

	// The driver may settle on another channel count or rate than asked. Its answer replaces the
	// device's value only when the call succeeds and the answer is positive.
	int channels = *s.device_channels;
	if(io->ioctl(*fd, SNDCTL_DSP_CHANNELS, &channels) < 0)
		printf("SNDCTL_DSP_CHANNELS failed\n");
	else if(channels > 0)
		*s.device_channels = channels;
	int rate = *s.device_rate;
	if(io->ioctl(*fd, SNDCTL_DSP_SPEED, &rate) < 0)
		printf("SNDCTL_DSP_SPEED failed\n");
	else if(rate > 0)
		*s.device_rate = rate;

	if(direction != INPUT)
	{
		// Nothing has been written yet, so the free space stands for the whole output buffer in
		// bytes. An input open leaves device_buffer untouched.
		audio_buf_info info = {};
		device->device_buffer = io->ioctl(*fd, SNDCTL_DSP_GETOSPACE, &info) < 0 ? 0 : info.bytes;
	}
	return 0;
}

// An open duplex descriptor takes precedence over the one-way descriptors in both directions.
int AudioOSS::output_fd() const { return dsp_duplex >= 0 ? dsp_duplex : dsp_out; }
int AudioOSS::input_fd() const { return dsp_duplex >= 0 ? dsp_duplex : dsp_in; }

int64_t AudioOSS::transfer(int fd, char *buffer, int64_t bytes, int writing)
{
	if(fd < 0)
	{
		errno = EBADF;
		return -1;
	}
	int64_t done = 0;
	while(done < bytes && !interrupted)
	{
		// An idle device wakes the loop every 100 ms, so the interrupted flag is seen even when no
		// data moves.
		int ready = io->poll(fd, writing ? POLLOUT : POLLIN, POLL_SLICE_MS);
		if(ready == 0 || (ready < 0 && errno == EINTR)) continue;
		// Bytes already moved are reported in place of -1. The caller recognises the failure by
		// the short count.
		if(ready < 0) return done ? done : -1;
		ssize_t result = writing ? io->write(fd, buffer + done, bytes - done)
								 : io->read(fd, buffer + done, bytes - done);
		if(result < 0 && (errno == EINTR || errno == EAGAIN)) continue;
		if(result < 0) return done ? done : -1;
		// The end of a file or of a FIFO's writers: nothing more comes.
		if(result == 0) break;
		done += result;
	}
	// Falls short of the request after an interrupt or an end of file, and can then be 0.
	return done;
}

int64_t AudioOSS::write_buffer(char *buffer, int64_t bytes)
{
	return transfer(output_fd(), buffer, bytes, 1);
}

int64_t AudioOSS::read_buffer(char *buffer, int64_t bytes)
{
	return transfer(input_fd(), buffer, bytes, 0);
}

int AudioOSS::flush_device()
{
	int fd = output_fd();
	if(fd >= 0) io->ioctl(fd, SNDCTL_DSP_SYNC, nullptr);
	return 0;
}

int64_t AudioOSS::device_position()
{
	int fd = output_fd();
	int bits = device->get_obits(), channels = device->get_ochannels();
	if(fd < 0 || bits < 8 || channels < 1) return -1;
	count_info info = {};
	int result = io->ioctl(fd, SNDCTL_DSP_GETOPTR, &info);
	if(result < 0) return -1;
	// Converts bytes to samples per channel: 48000 bytes of 16-bit stereo are 48000 / 2 / 2 =
	// 12000. Widths above 16 bits take 4 bytes each, matching the 32-bit format used for 24 bits.
	return static_cast<int64_t>(info.bytes) / (bits == 8 ? 1 : bits == 16 ? 2 : 4) / channels;
}

int AudioOSS::interrupt_playback()
{
	// The flag must be set before the reset. The reset empties the output queue, and a transfer
	// woken by the new space would otherwise go on writing.
	interrupted = 1;
	int fd = output_fd();
	if(fd >= 0) io->ioctl(fd, SNDCTL_DSP_RESET, nullptr);
	return 0;
}

int AudioOSS::interrupt_crash()
{
	// Leaves the device alone and only raises the flag, which a waiting transfer notices when its
	// current poll slice ends.
	interrupted = 1;
	return 0;
}

int AudioOSS::close_all()
{
	for(int *fd : { &dsp_in, &dsp_out, &dsp_duplex })
	{
		if(*fd < 0) continue;
		// Drops queued sound first, because closing an OSS device can otherwise wait until it has
		// played.
		io->ioctl(*fd, SNDCTL_DSP_RESET, nullptr);
		io->close(*fd);
		*fd = -1;
	}
	return 0;
}
