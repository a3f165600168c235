#ifndef OSTREL_AUDIOLOWLEVEL_H
#define OSTREL_AUDIOLOWLEVEL_H

#include <cstdint>

class AudioDevice;

// Driver codes of the AudioConfig sections.  2 and 3 name no driver.
enum
{
	AUDIO_OSS = 0,
	AUDIO_ESOUND = 1,
	AUDIO_NAS = 2,
	AUDIO_ALSA = 3,
	AUDIO_1394 = 4
};

// What AudioDevice asks of a sound driver.  The driver reads the device's
// settings copy and writes the channel count, bit width, accepted rate and
// device buffer size of the direction it opens back into the device.
//
// Transfers return the bytes moved: a result other than the count asked
// for is a failure (errno tells why where the system gave a reason).
class AudioLowLevel
{
public:
	explicit AudioLowLevel(AudioDevice *device);
	virtual ~AudioLowLevel();

	AudioLowLevel(const AudioLowLevel &) = delete;
	AudioLowLevel &operator=(const AudioLowLevel &) = delete;

	// 0 when the direction opened, 1 on failure.
	virtual int open_input();
	virtual int open_output();
	virtual int open_duplex();
	virtual int close_all();
	// Releases a capture read that hangs on a failed source.
	virtual int interrupt_crash();
	// Samples played so far, or -1 when the driver cannot tell.
	virtual int64_t device_position();
	virtual int64_t write_buffer(char *buffer, int64_t bytes);
	virtual int64_t read_buffer(char *buffer, int64_t bytes);
	// Blocks until everything written has played.
	virtual int flush_device();
	// Stops the transfer at once: a write or read blocked in the driver
	// returns.
	virtual int interrupt_playback();

	AudioDevice *device;
};

#endif
