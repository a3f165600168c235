/*
 * Converts float samples to and from a sound device's integers and plays through two buffers that
 * a writer thread feeds to the driver. Opening a direction raises its flag, copies the settings
 * and makes a driver; the getters then answer for whichever direction is open. In playback,
 * write_buffer fills one buffer while run() plays the other: arm_lock guards a buffer until it is
 * free to fill, play_lock until it is ready to play. set_last_buffer ends the stream, and
 * interrupt_playback breaks it off by releasing those locks. Recording uses no thread of its own:
 * read_buffer calls the driver directly, and in duplex its first call waits for run() to take up a
 * buffer.
 */
#include "devices/audiodevice.h"

#include "core/audioconfig.h"
#include "devices/audio1394.h"
#include "devices/audioesound.h"
#include "devices/audiolowlevel.h"
#include "devices/audiooss.h"
#include "devices/sysio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>

DVFrameSharing::~DVFrameSharing() = default;

namespace {

// Device sample layouts: little-endian signed integers of 1, 2 or 4 bytes
// (a 24-bit setting travels as 4 bytes).
int32_t read_sample(const char *p, int bytes, int unsigned8)
{
	const auto *u = reinterpret_cast<const unsigned char *>(p);
	switch(bytes)
	{
		// Flipping the top bit moves unsigned samples to signed ones: 0x80, the unsigned midpoint,
		// becomes 0, and 0xff becomes 127.
		case 1: return static_cast<int8_t>(unsigned8 ? u[0] ^ 0x80 : u[0]);
		// The cast to 16 bits restores the sign: bytes 0xff 0xff give 65535 as an int, but -1 as a
		// sample.
		case 2: return static_cast<int16_t>(u[0] | (u[1] << 8));
		default:
			return static_cast<int32_t>(
				static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
				(static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24));
	}
}

// The inverse of read_sample. It works on the unsigned bit pattern, so shifting a negative value
// brings in no sign bits; v must already lie in the range of the given width.
void write_sample(char *p, int bytes, int32_t v, int unsigned8)
{
	auto *u = reinterpret_cast<unsigned char *>(p);
	auto bits = static_cast<uint32_t>(v);
	switch(bytes)
	{
		case 1:
			u[0] = static_cast<unsigned char>(unsigned8 ? (bits & 0xff) ^ 0x80 : bits & 0xff);
			break;
		case 2:
			u[0] = bits & 0xff;
			u[1] = (bits >> 8) & 0xff;
			break;
		default:
			for(int k = 0; k < 4; k++) u[k] = (bits >> (8 * k)) & 0xff;
	}
}

// The integer sample of one float on the device, with the dither of the
// given width (0: none).
int32_t output_sample(float x, int bits, int dither)
{
	if(bits == 8)
	{
		if(!dither) return std::clamp(static_cast<int32_t>(x * 127), -128, 127);
		// Scaled to 16 bits, lowered by 0 to 254 and cut back to 8 bits, a value between two steps
		// lands on either at random. For x = 0.3 the 16-bit value is 9830: noise up to 102 gives
		// 38, more gives 37.
		int32_t v = static_cast<int32_t>(x * 32767) - rand() % 255;
		return std::clamp(v / 256, -128, 127);
	}
	if(bits == 16)
	{
		if(!dither) return std::clamp(static_cast<int32_t>(x * 32767), -32768, 32767);
		int32_t v = static_cast<int32_t>(x * 8388607) - rand() % 255;
		return std::clamp(v / 256, -32768, 32767);
	}
	// Double and 64 bits are needed here: a float cannot hold 2147483647 exactly, and an x
	// somewhat above 1.0 must survive until the clamp instead of overflowing.
	int64_t v = static_cast<int64_t>(static_cast<double>(x) * 2147483647.0);
	// The noise covers the bits below the dither width, but at least 8 of them: a width of 16
	// subtracts 0 to 65534, a width of 24 or more 0 to 254.
	if(dither > 0 && dither < 32) v -= rand() % ((int64_t(1) << std::max(32 - dither, 8)) - 1);
	return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Reads errno when called, so a call in between that changes errno would change the message.
void report_failure(const char *operation)
{
	fprintf(stderr, "%s: %s\n", operation, strerror(errno));
}

} // namespace

AudioDevice::AudioDevice()
	: Thread(1, 0),
	  in_samplerate(0),
	  in_bits(0),
	  in_channels(0),
	  in_samples(0),
	  in_unsigned8(0),
	  out_samplerate(0),
	  out_bits(0),
	  out_channels(0),
	  out_samples(0),
	  out_unsigned8(0),
	  duplex_samplerate(0),
	  duplex_bits(0),
	  duplex_channels(0),
	  duplex_samples(0),
	  duplex_unsigned8(0),
	  in_open(0),
	  out_open(0),
	  duplex_open(0),
	  vdevice(nullptr),
	  sharing(0),
	  device_buffer(0),
	  config(std::make_unique<AudioConfig>()),
	  duplex_lock(0),
	  startup_lock(0),
	  duplex_init(0),
	  rec_dither(0),
	  play_dither(0),
	  buffer_size{ 0, 0 },
	  last_buffer{ 0, 0 },
	  play_lock{ Mutex(1), Mutex(1) },
	  arm_lock{ Mutex(0), Mutex(0) },
	  arm_buffer_num(0),
	  total_samples(0),
	  last_buffer_size(0),
	  last_position(0),
	  playing(0),
	  software_position_info(0),
	  interrupted(0),
	  thread_buffer_num(0),
	  thread_result(0),
	  total_samples_read(0),
	  read_failures(0),
	  sysio(SysIo::system())
{
}

AudioDevice::~AudioDevice() { close_all(); }

// The caller owns the result. Null for an unknown code makes the open functions fail. The OSS
// driver receives sysio here, so set_sysio has to come before the open.
AudioLowLevel *AudioDevice::make_driver(int code)
{
	if(driver_maker) return driver_maker(this, code);
	switch(code)
	{
		case AUDIO_OSS: return new AudioOSS(this, sysio);
		case AUDIO_ESOUND: return new AudioESound(this);
		case AUDIO_1394: return new Audio1394(this);
		default: return nullptr;
	}
}

int AudioDevice::open_input(AudioConfig *settings, int sample_rate, int fragment_samples)
{
	// The flag goes up before the driver opens, because the getters answer for a direction only
	// while its flag is set. It is taken back if the open fails.
	in_open = 1;
	// An input opened alone has no playback to wait for, so read_buffer must not stop at
	// duplex_lock.
	duplex_init = 0;
	*config = *settings;
	in_samplerate = sample_rate;
	in_samples = fragment_samples;
	if(!lowlevel_in) lowlevel_in.reset(make_driver(config->audio_in_driver));
	if(lowlevel_in && !lowlevel_in->open_input()) return 0;
	// A device that did not open leaves the direction closed, so nothing
	// records silence as if it were sound.
	if(lowlevel_in) lowlevel_in->close_all();
	lowlevel_in.reset();
	in_open = 0;
	return 1;
}

int AudioDevice::open_output(AudioConfig *settings, int sample_rate, int fragment_samples)
{
	out_open = 1;
	*config = *settings;
	out_samplerate = sample_rate;
	out_samples = fragment_samples;
	if(!lowlevel_out) lowlevel_out.reset(make_driver(config->audio_out_driver));
	if(lowlevel_out && !lowlevel_out->open_output()) return 0;
	if(lowlevel_out) lowlevel_out->close_all();
	lowlevel_out.reset();
	out_open = 0;
	return 1;
}

int AudioDevice::open_duplex(AudioConfig *settings, int sample_rate, int fragment_samples)
{
	duplex_open = 1;
	duplex_init = 1;
	*config = *settings;
	duplex_samplerate = sample_rate;
	duplex_samples = fragment_samples;
	duplex_lock.reset();
	// Held from here until run() takes up its first buffer or playback is interrupted; the first
	// read_buffer waits on it, so recording does not start ahead of playback.
	duplex_lock.lock();
	if(!lowlevel_duplex) lowlevel_duplex.reset(make_driver(config->audio_duplex_driver));
	if(lowlevel_duplex && !lowlevel_duplex->open_duplex()) return 0;
	if(lowlevel_duplex) lowlevel_duplex->close_all();
	lowlevel_duplex.reset();
	duplex_open = 0;
	duplex_init = 0;
	duplex_lock.reset();
	return 1;
}

// Restores the idle state of the handshake: arm_lock free, so both buffers can be filled, and
// play_lock held, so the writer thread waits until arm_buffer has filled one. The writer thread
// must not be running, since the buffers are freed here.
void AudioDevice::reset_output()
{
	for(int i = 0; i < 2; i++)
	{
		output_buffer[i].clear();
		output_buffer[i].shrink_to_fit();
		buffer_size[i] = 0;
		last_buffer[i] = 0;
		arm_lock[i].reset();
		play_lock[i].reset();
		play_lock[i].lock();
	}
	playing = 0;
	{
		std::lock_guard<std::mutex> hold(timer_lock);
		total_samples = 0;
		last_buffer_size = 0;
		last_position = 0;
	}
	arm_buffer_num = 0;
	software_position_info = 0;
	interrupted = 0;
}

int AudioDevice::close_all()
{
	// A writer thread that still runs is stopped, a finished one joined.
	if(running()) interrupt_playback();
	// The thread has to be gone before the drivers close and the buffers are freed, because run()
	// uses both without a further check.
	join();
	dc_offset_thread.stop_measurement();
	// Closed while vdevice is still set: the IEEE 1394 driver needs it to end the sharing and
	// release a waiting video read.
	for(auto *driver : { lowlevel_in.get(), lowlevel_out.get(), lowlevel_duplex.get() })
		if(driver) driver->close_all();
	reset_output();
	input_buffer.clear();
	input_buffer.shrink_to_fit();
	rec_dither = play_dither = 0;
	in_open = out_open = duplex_open = 0;
	duplex_init = 0;
	duplex_lock.reset();
	startup_lock.reset();
	vdevice = nullptr;
	sharing = 0;
	total_samples_read = 0;
	read_failures = 0;
	lowlevel_in.reset();
	lowlevel_out.reset();
	lowlevel_duplex.reset();
	return 0;
}

// In these getters a direction opened by itself takes precedence over duplex, and 0 means that
// neither is open.
int AudioDevice::get_ibits() { return in_open ? in_bits : duplex_open ? duplex_bits : 0; }
int AudioDevice::get_ichannels()
{
	return in_open ? in_channels : duplex_open ? duplex_channels : 0;
}
int AudioDevice::get_irate()
{
	return in_open ? in_samplerate : duplex_open ? duplex_samplerate : 0;
}
int AudioDevice::get_iunsigned()
{
	return in_open ? in_unsigned8 : duplex_open ? duplex_unsigned8 : 0;
}
int AudioDevice::get_obits() { return out_open ? out_bits : duplex_open ? duplex_bits : 0; }
int AudioDevice::get_ochannels()
{
	return out_open ? out_channels : duplex_open ? duplex_channels : 0;
}
int AudioDevice::get_orate()
{
	return out_open ? out_samplerate : duplex_open ? duplex_samplerate : 0;
}
int AudioDevice::get_ounsigned()
{
	return out_open ? out_unsigned8 : duplex_open ? duplex_unsigned8 : 0;
}

AudioLowLevel *AudioDevice::get_lowlevel_in()
{
	return in_open ? lowlevel_in.get() : duplex_open ? lowlevel_duplex.get() : nullptr;
}

AudioLowLevel *AudioDevice::get_lowlevel_out()
{
	return out_open ? lowlevel_out.get() : duplex_open ? lowlevel_duplex.get() : nullptr;
}

// Gives the bytes of one sample of one channel, despite the name; 24 and 32 bits both take 4.
int AudioDevice::frame_bytes_of(int bits) const { return bits == 8 ? 1 : bits == 16 ? 2 : 4; }

// Fills one buffer with interleaved device samples and passes it to the writer thread. It blocks
// on arm_lock until run() has played the buffer's previous contents. The lock stays held on
// success, and run() releases it after the write.
int AudioDevice::arm_buffer(int buffer, float **output, long samples, int channels)
{
	int bits = get_obits(), device_channels = get_ochannels();
	if(!get_lowlevel_out() || !bits || device_channels < 1 || samples < 0) return 1;
	if(channels < 0) channels = device_channels;
	int sample_bytes = frame_bytes_of(bits);
	int64_t bytes = static_cast<int64_t>(samples) * device_channels * sample_bytes;
	if(interrupted) return 1;
	arm_lock[buffer].lock();
	// Checked again after the wait, since interrupt_playback releases arm_lock to wake this call.
	// Without the check, it would fill a buffer that nobody plays.
	if(interrupted)
	{
		arm_lock[buffer].unlock();
		return 1;
	}
	// Only this buffer grows: the writer thread may be playing the other.
	if(bytes > static_cast<int64_t>(output_buffer[buffer].size()))
		output_buffer[buffer].resize(bytes);
	// The size in use may be smaller than the vector, which only grows: 1024 samples of 2 channels
	// at 16 bits take 4096 bytes.
	buffer_size[buffer] = static_cast<int>(bytes);
	int unsigned8 = get_ounsigned();
	char *out = output_buffer[buffer].data();
	for(int i = 0; i < device_channels; i++)
	{
		// Device channels past the given ones repeat the last given one.
		const float *in = channels > 0 ? output[std::min(i, channels - 1)] : nullptr;
		for(long j = 0; j < samples; j++)
		{
			int32_t v = in ? output_sample(in[j], bits, play_dither) : 0;
			write_sample(out + (j * device_channels + i) * sample_bytes, sample_bytes, v,
						 unsigned8);
		}
	}
	// Released only once the data and buffer_size are complete, as run() reads both right after
	// taking this lock.
	play_lock[buffer].unlock();
	return 0;
}

int AudioDevice::write_buffer(float **output, long samples, int channels)
{
	if(interrupted) return 0;
	if(!get_lowlevel_out()) return 1;
	int result = arm_buffer(arm_buffer_num, output, samples, channels);
	arm_buffer_num = !arm_buffer_num;
	// A stop is not an error for the caller, so a call that was interrupted while waiting still
	// returns 0.
	return interrupted ? 0 : result;
}

// Spends a turn on an empty buffer that only carries the end mark. It waits like arm_buffer for
// its turn, so the buffers armed earlier play out first.
int AudioDevice::set_last_buffer()
{
	arm_lock[arm_buffer_num].lock();
	// Set before play_lock is released, so that the woken writer thread finds the mark and does
	// not play the buffer's old contents.
	last_buffer[arm_buffer_num] = 1;
	play_lock[arm_buffer_num].unlock();
	arm_buffer_num = !arm_buffer_num;
	return 0;
}

// Buffers may be armed beforehand: two fragments fit, and a third write_buffer blocks until the
// thread has played the first. Returns 1 when no output is open, the thread already runs or it
// cannot be started.
int AudioDevice::start_playback()
{
	if(!get_lowlevel_out() || running()) return 1;
	join();
	set_synchronous(1);
	playing = 1;
	interrupted = 0;
	{
		std::lock_guard<std::mutex> hold(timer_lock);
		playback_timer.update();
		last_position = 0;
	}
	// Held until run() releases it, which is what wait_for_startup waits for. A failed start has
	// to release it here, as no thread will.
	startup_lock.lock();
	if(start())
	{
		startup_lock.unlock();
		playing = 0;
		return 1;
	}
	return 0;
}

int AudioDevice::wait_for_startup()
{
	// Taking the lock succeeds once run() has begun; it is given back at once so that the next
	// start can take it.
	startup_lock.lock();
	startup_lock.unlock();
	return 0;
}

int AudioDevice::wait_for_completion() { return join(); }

// Plays the two buffers in turn, waiting on play_lock for each to be armed, until it meets the end
// mark or is interrupted.
void AudioDevice::run()
{
	AudioLowLevel *driver = get_lowlevel_out();
	thread_buffer_num = 0;
	startup_lock.unlock();
	{
		std::lock_guard<std::mutex> hold(timer_lock);
		playback_timer.update();
	}
	while(playing && !interrupted && !last_buffer[thread_buffer_num])
	{
		int n = thread_buffer_num;
		play_lock[n].lock();
		// Tested again after the wait, because the lock is also released by interrupt_playback and
		// by set_last_buffer, and neither supplies data.
		if(playing && !interrupted && !last_buffer[n])
		{
			if(duplex_init)
			{
				// The first armed buffer is about to reach the driver, so a duplex read waiting in
				// read_buffer may go on.
				duplex_lock.unlock();
				duplex_init = 0;
			}
			int bits = get_obits(), channels = get_ochannels();
			{
				std::lock_guard<std::mutex> hold(timer_lock);
				int64_t samples = buffer_size[n] / frame_bytes_of(bits) / std::max(channels, 1);
				last_buffer_size = samples;
				// Counted before the driver takes the buffer; current_position subtracts
				// last_buffer_size again and lets the timer run across it.
				total_samples += samples;
				playback_timer.update();
			}
			int bytes = buffer_size[n];
			thread_result = driver->write_buffer(output_buffer[n].data(), bytes);
			// From here on the owner may arm this buffer again.
			arm_lock[n].unlock();
			// A write cut short by an interrupt is expected and goes unreported. Other failures
			// are reported and followed by a pause, and playback goes on with the next buffer.
			if(thread_result != bytes && !interrupted)
			{
				if(thread_result < 0)
					report_failure("AudioDevice::write_buffer");
				else
					fprintf(stderr, "AudioDevice::write_buffer: %ld of %d bytes written\n",
							static_cast<long>(thread_result), bytes);
				Timer::delay(1000);
			}
			thread_buffer_num = !n;
		}
		// Catches the end mark either right after a buffer has played, when the turn has passed to
		// the marked one, or after waking on the marked buffer itself. The device is flushed only
		// at such a regular end, not after an interrupt.
		if(!interrupted && last_buffer[thread_buffer_num])
		{
			playing = 0;
			driver->flush_device();
		}
	}
}

int AudioDevice::interrupt_playback()
{
	// Set before any lock is released, so that each side wakes to find it and leaves instead of
	// carrying on.
	interrupted = 1;
	if(running())
	{
		playing = 0;
		if(AudioLowLevel *driver = get_lowlevel_out()) driver->interrupt_playback();
		// The thread stops by itself once released; nothing is killed.
		Thread::cancel();
		play_lock[0].unlock();
		play_lock[1].unlock();
		join();
	}
	playing = 0;
	for(int i = 0; i < 2; i++)
	{
		play_lock[i].reset();
		// Frees an owner blocked in arm_buffer, which then sees interrupted and returns.
		arm_lock[i].unlock();
	}
	// A duplex read waiting for playback to begin is released too.
	duplex_lock.unlock();
	return 0;
}

int AudioDevice::interrupt_crash()
{
	AudioLowLevel *driver = get_lowlevel_in();
	return driver ? driver->interrupt_crash() : 0;
}

int AudioDevice::interrupt_recording()
{
	// Drivers have one stop call for both directions, so the input driver's interrupt_playback
	// ends a capture.
	AudioLowLevel *driver = get_lowlevel_in();
	return driver ? driver->interrupt_playback() : 0;
}

long AudioDevice::current_position()
{
	int64_t handed;
	{
		std::lock_guard<std::mutex> hold(timer_lock);
		handed = total_samples;
	}
	// Duplex reports the clock of its playback side once that has begun.
	if(out_open || (duplex_open && (handed > 0 || playing)))
	{
		int sample_bytes = frame_bytes_of(get_obits()), channels = std::max(get_ochannels(), 1);
		AudioLowLevel *driver = get_lowlevel_out();
		// A driver that knows its own position is preferred; a negative answer, or software
		// positioning, falls through to the estimate below.
		if(!software_position_info && driver)
		{
			int64_t position = driver->device_position();
			if(position >= 0) return static_cast<long>(position);
		}
		std::lock_guard<std::mutex> hold(timer_lock);
		// Estimates what is audible: samples handed over, less the latest buffer and what the
		// device still holds, plus the time since the handover. With 4096 handed over, 1024 in the
		// latest buffer, 1024 in the device and 500 elapsed, the position is 2548.
		int64_t position = total_samples - last_buffer_size -
						   device_buffer / sample_bytes / channels +
						   playback_timer.get_scaled_difference(get_orate());
		// Keeps the clock from running backwards when a new buffer restarts the timer. At the
		// start the estimate can be negative, and the initial last_position of 0 holds it at 0.
		if(position < last_position)
			position = last_position;
		else
			last_position = position;
		return static_cast<long>(position);
	}
	if(in_open || duplex_open) return static_cast<long>(total_samples_read.load());
	return 0;
}

int AudioDevice::set_software_positioning(int value)
{
	software_position_info = value;
	return 0;
}

int AudioDevice::set_record_dither(int bits)
{
	rec_dither = bits;
	return 0;
}

int AudioDevice::set_play_dither(int bits)
{
	play_dither = bits;
	return 0;
}

int AudioDevice::set_dc_offset(long value, int channel)
{
	dc_offset_thread.set_offset(channel, value);
	return 0;
}

int AudioDevice::get_dc_offset(long *results, DCOffsetView *view)
{
	return dc_offset_thread.calibrate_dc_offset(results, view, get_ichannels());
}

int AudioDevice::set_vdevice(DVFrameSharing *vdevice)
{
	this->vdevice = vdevice;
	return 0;
}

// Takes interleaved bytes from the driver, then per channel applies dither, removes the DC offset,
// limits, and scales to float. The caller's arrays must hold input_offset + samples values; over
// and max may be null.
int AudioDevice::read_buffer(float **input, long samples, int channels, int *over, float *max,
							 long input_offset)
{
	int bits = get_ibits(), device_channels = get_ichannels();
	AudioLowLevel *driver = get_lowlevel_in();
	channels = std::max(channels, 0);
	// Cleared first, so that the early return and channels the device lacks report no clipping and
	// no peak.
	for(int i = 0; i < channels; i++)
	{
		if(over) over[i] = 0;
		if(max) max[i] = 0;
	}
	auto silence = [&](int from_channel) {
		for(int i = from_channel; i < channels; i++)
			std::fill(input[i] + input_offset, input[i] + input_offset + samples, 0.0f);
	};
	last_read_samples = 0;
	if(!driver || !bits || device_channels < 1 || samples <= 0)
	{
		if(samples > 0) silence(0);
		if(samples > 0) read_failures++;
		return samples > 0 ? 1 : 0;
	}
	int sample_bytes = frame_bytes_of(bits);
	int64_t frame_bytes = static_cast<int64_t>(device_channels) * sample_bytes;
	int64_t bytes = samples * frame_bytes;
	// Advances by the requested count even if the read falls short, so the recording position
	// keeps step with fragments padded with silence.
	total_samples_read += samples;

	int64_t full = bits == 8 ? 127 : bits == 16 ? 32767 : 2147483647;
	// 32-bit samples divide by 2147483648, the narrower ones by their largest value, so 16-bit
	// 32767 becomes exactly 1.0.
	double scale = bits == 8 || bits == 16 ? static_cast<double>(full) : 2147483648.0;
	int64_t modulus = 0;
	// Modulus 0 means no dither. 16-bit input is dithered only for a width of 8; 4-byte input with
	// a width of 16 gets noise of 0 to 65534.
	if(bits == 16 && rec_dither == 8) modulus = 255;
	if(sample_bytes == 4 && rec_dither >= 8 && rec_dither < 32)
		modulus = (int64_t(1) << std::max(32 - rec_dither, 8)) - 1;

	if(static_cast<int64_t>(input_buffer.size()) < bytes) input_buffer.resize(bytes, 0);
	// The first duplex read waits until playback has begun.
	if(duplex_init)
	{
		// Waits in short steps, so that an interrupt is noticed even if playback never begins.
		while(duplex_lock.timed_lock(100))
			if(interrupted) break;
		duplex_lock.unlock();
		duplex_init = 0;
	}

	int64_t got = driver->read_buffer(input_buffer.data(), bytes);
	int failed = got != bytes;
	// Counts whole frames only: 1001 bytes of 4-byte frames make 250 samples, and the odd byte is
	// dropped below as well. A driver's failure code of 1 therefore counts as 0 samples.
	last_read_samples = failed ? (got > 0 ? got / frame_bytes : 0) : samples;
	if(failed)
	{
		// Whatever the driver did not deliver is silence, never stale bytes.
		int64_t kept = got > 0 && got < bytes ? got - got % frame_bytes : 0;
		std::fill(input_buffer.begin() + kept, input_buffer.begin() + bytes, 0);
		read_failures++;
		if(got < 0)
		{
			report_failure("AudioDevice::read_buffer");
			Timer::delay(1000);
		}
		else
			fprintf(stderr, "AudioDevice::read_buffer: %ld of %ld bytes read\n",
					static_cast<long>(std::max<int64_t>(kept, 0)), static_cast<long>(bytes));
	}

	int measuring = dc_offset_thread.is_measuring();
	int used_channels = std::min(channels, device_channels);
	long sums[DC_OFFSET_CHANNELS] = {};
	int unsigned8 = get_iunsigned();
	for(int i = 0; i < used_channels; i++)
	{
		int64_t d = dc_offset_thread.get_offset(i);
		// The limit on the offset's side moves in with it, so a raw sample at full scale still
		// counts as clipped. At 16 bits with d = 100, raw 32767 becomes 32667, which is the upper
		// limit; with d = -100 the lower limit is -32667.
		int64_t upper = d > 0 ? full - d : full;
		int64_t lower = d > 0 ? -full : -full - d;
		int clipped = 0;
		float peak = 0;
		float *out = input[i] + input_offset;
		const char *raw = input_buffer.data() + i * sample_bytes;
		for(long j = 0; j < samples; j++, raw += frame_bytes)
		{
			int64_t v = read_sample(raw, sample_bytes, unsigned8);
			if(modulus) v -= rand() % modulus;
			v -= d;
			int clip = 0;
			if(v >= upper)
			{
				v = upper;
				clip = 1;
			}
			else if(v <= lower)
			{
				v = lower;
				clip = 1;
			}
			// Counts clipped samples in a row and starts over at an unclipped one, but stays at 3
			// once reached, so over reports a run anywhere in the fragment.
			if(clipped < 3) clipped = clip ? clipped + 1 : 0;
			// Sums the samples after the current offset is removed and the limits are applied; the
			// array has room for DC_OFFSET_CHANNELS channels, hence the check.
			if(measuring && i < DC_OFFSET_CHANNELS) sums[i] += static_cast<long>(v);
			out[j] = static_cast<float>(v / scale);
			peak = std::max(peak, std::abs(out[j]));
		}
		if(max) max[i] = peak;
		if(over) over[i] = clipped >= 3;
	}
	// Requested channels that the device does not have stay silent.
	silence(used_channels);
	if(measuring)
		dc_offset_thread.add_sums(sums, std::min(used_channels, DC_OFFSET_CHANNELS), samples,
								  samples * channels);
	return failed;
}
