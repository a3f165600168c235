#ifndef OSTREL_AUDIODEVICE_H
#define OSTREL_AUDIODEVICE_H

#include "devices/dcoffset.h"
#include "gxkit/mutex.h"
#include "gxkit/thread.h"
#include "gxkit/timer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioConfig;
class AudioLowLevel;
class SysIo;

// What the IEEE 1394 audio driver needs of the paired video device when
// both capture from one DV stream: the audio side grabs every frame and
// hands it over.
class DVFrameSharing
{
public:
	virtual ~DVFrameSharing();
	// 1 when the video device captures from IEEE 1394 too.
	virtual int captures_1394() = 0;
	// Takes a copy of one grabbed DIF frame.
	virtual int get_shared_data(unsigned char *data, long size) = 0;
	// Ends the sharing and releases a video read waiting for a frame; a
	// second call does nothing.
	virtual int stop_sharing() = 0;
};

// The one front end through which the system plays and records sound: it
// converts between the engine's float samples and the device's integer
// samples, plays through two buffers that its own writer thread hands to
// the driver in turn, and keeps the playback clock.
class AudioDevice : public Thread
{
public:
	AudioDevice();
	~AudioDevice();

	// 0 when the direction's driver opened, 1 when it has no driver or its
	// device would not open (the direction then stays closed).
	int open_input(AudioConfig *settings, int sample_rate, int fragment_samples);
	int open_output(AudioConfig *settings, int sample_rate, int fragment_samples);
	int open_duplex(AudioConfig *settings, int sample_rate, int fragment_samples);
	int close_all();

	// Reads one fragment and converts it into input[i][input_offset...].
	// over[i] is 1 for a channel with three clipped samples in a row, max[i]
	// its peak.  0, or 1 when the driver could not deliver the whole
	// fragment: the missing part is silence.
	int read_buffer(float **input, long samples, int channels, int *over, float *max,
					long input_offset = 0);
	// Converts one fragment into the next output buffer, waiting until the
	// writer thread has played that buffer.  channels -1 means the
	// device's own count.  Does nothing once interrupted.
	int write_buffer(float **output, long samples, int channels = -1);
	int set_last_buffer();

	int start_playback();
	int wait_for_startup();
	int wait_for_completion();
	int interrupt_playback();
	int get_interrupted() { return interrupted.load(); }
	// Releases a capture read that blocks on a failed source.
	int interrupt_crash();
	// Stops a capture at once: a read blocked in the input driver returns.
	int interrupt_recording();

	long current_position();
	int set_software_positioning(int value = 1);
	int set_record_dither(int bits);
	int set_play_dither(int bits);
	int set_dc_offset(long value, int channel);
	// Starts a DC offset measurement over the input channels.
	int get_dc_offset(long *results, DCOffsetView *view);
	int set_vdevice(DVFrameSharing *vdevice);

	int get_ibits();
	int get_ichannels();
	int get_irate();
	int get_obits();
	int get_ochannels();
	int get_orate();
	AudioLowLevel *get_lowlevel_in();
	AudioLowLevel *get_lowlevel_out();
	// 1 when the direction's 8-bit samples are unsigned.
	int get_iunsigned();
	int get_ounsigned();
	// Fragments whose read failed since the device opened.
	long get_read_failures() const { return read_failures; }
	// Whole frames the last read_buffer took from the device.
	long get_last_read_samples() const { return last_read_samples; }

	// The system calls that the OSS driver makes; tests put a stand-in.
	void set_sysio(SysIo *io) { sysio = io; }
	SysIo *get_sysio() const { return sysio; }
	// Makes the driver of a section's code in place of the built-in ones;
	// null for a code with no driver.  Tests stand in for a device here.
	using DriverMaker = std::function<AudioLowLevel *(AudioDevice *device, int code)>;
	void set_driver_maker(DriverMaker maker) { driver_maker = std::move(maker); }

	DC_Offset dc_offset_thread;
	// Per direction: rate, bits, channels, fragment; the drivers write the
	// values the device accepted.  unsigned8 is set when the device plays
	// 8-bit samples unsigned.
	int in_samplerate, in_bits, in_channels, in_samples, in_unsigned8;
	int out_samplerate, out_bits, out_channels, out_samples, out_unsigned8;
	int duplex_samplerate, duplex_bits, duplex_channels, duplex_samples, duplex_unsigned8;
	// The open flags of the three directions.
	std::atomic<int> in_open, out_open, duplex_open;
	DVFrameSharing *vdevice;
	// Set by the IEEE 1394 driver while it hands frames to the video side.
	std::atomic<int> sharing;
	// The output buffer size of the device in bytes.
	int device_buffer;
	std::unique_ptr<AudioConfig> config;

protected:
	void run() override;

private:
	AudioLowLevel *make_driver(int code);
	int arm_buffer(int buffer, float **output, long samples, int channels);
	void reset_output();
	AudioLowLevel *output_driver();
	int frame_bytes_of(int bits) const;

	Mutex duplex_lock, startup_lock;
	std::atomic<int> duplex_init;
	int rec_dither, play_dither;
	std::vector<char> output_buffer[2];
	int buffer_size[2];
	std::atomic<int> last_buffer[2];
	std::vector<char> input_buffer;
	Mutex play_lock[2], arm_lock[2];
	std::mutex timer_lock;
	int arm_buffer_num;
	int64_t total_samples, last_buffer_size, last_position;
	Timer playback_timer;
	std::atomic<int> playing, software_position_info, interrupted;
	std::unique_ptr<AudioLowLevel> lowlevel_in, lowlevel_out, lowlevel_duplex;
	int thread_buffer_num;
	int64_t thread_result;
	std::atomic<int64_t> total_samples_read;
	long read_failures;
	long last_read_samples = 0;
	SysIo *sysio;
	DriverMaker driver_maker;
};

#endif
