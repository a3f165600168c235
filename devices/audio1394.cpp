#include "devices/audio1394.h"

#include "core/audioconfig.h"
#include "devices/audiodevice.h"
#include "media/dv/dv.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int RING_FRAMES = 30;
constexpr int FRAME_AUDIO_BYTES = 16384;
// The most sample frames one DV frame carries, with room to spare.
constexpr int MAX_FRAME_SAMPLES = 1944;

} // namespace

Audio1394::Audio1394(AudioDevice *device, StartGrabbing start)
	: AudioLowLevel(device),
	  decoder(nullptr),
	  grabber(nullptr),
	  bytes_read(0),
	  input_buffer_size(RING_FRAMES),
	  bytes_per_sample(4),
	  start_grabbing(start ? start : dv_start_grabbing),
	  stopped(0)
{
}

Audio1394::~Audio1394() { close_all(); }

int Audio1394::open_input()
{
	close_all();
	stopped = 0;
	decoder = dv_new();
	grabber = dv_grabber_new();
	device->in_channels = 2;
	device->in_bits = 16;
	input_buffer_size = RING_FRAMES;
	AudioConfig *c = device->config.get();
	if(!grabber ||
	   start_grabbing(grabber, c->afirewire_in_port, c->afirewire_in_channel, RING_FRAMES))
	{
		// The grabber said why; the direction does not open.
		if(grabber) dv_grabber_delete(grabber);
		grabber = nullptr;
		return 1;
	}
	// Sharing starts with the capture, so that a stop before the first read
	// still releases the video side.
	if(device->vdevice && device->vdevice->captures_1394()) device->sharing = 1;
	bytes_per_sample = 4;
	input_buffer.assign(static_cast<size_t>(RING_FRAMES) * FRAME_AUDIO_BYTES, 0);
	bytes_read = 0;
	return 0;
}

int64_t Audio1394::read_buffer(char *buffer, int64_t bytes)
{
	if(!grabber || stopped || bytes < 0) return 1;
	DVFrameSharing *video = device->vdevice;
	if(video && video->captures_1394()) device->sharing = 1;
	// Room for the request and one more frame's sound, however large the
	// fragment.
	size_t needed = static_cast<size_t>(bytes) + MAX_FRAME_SAMPLES * bytes_per_sample;
	if(input_buffer.size() < needed) input_buffer.resize(needed);
	int16_t samples[2 * MAX_FRAME_SAMPLES];
	while(bytes_read < bytes)
	{
		unsigned char *data = nullptr;
		int size = 0;
		int result = dv_grab_frame(grabber, &data, &size);
		int good = !result && !stopped && (size == DV_NTSC_SIZE || size == DV_PAL_SIZE);
		if(good)
		{
			// The video side gets every frame before its sound is taken.
			if(device->sharing && video) video->get_shared_data(data, size);
			int count = dv_read_audio(decoder, samples, data, size);
			for(int i = 0; i < 2 * count; i++)
			{
				auto v = static_cast<uint16_t>(samples[i]);
				input_buffer[bytes_read + 2 * i] = v & 0xff;
				input_buffer[bytes_read + 2 * i + 1] = v >> 8;
			}
			bytes_read += count * bytes_per_sample;
		}
		dv_unlock_frame(grabber);
		// No new frame: the read fails rather than pass old sound on.
		if(!good) return 1;
	}
	memcpy(buffer, input_buffer.data(), bytes);
	memmove(input_buffer.data(), input_buffer.data() + bytes, bytes_read - bytes);
	bytes_read -= static_cast<int>(bytes);
	return bytes;
}

int Audio1394::interrupt_crash()
{
	if(grabber && dv_grabber_crashed(grabber)) dv_interrupt_grabber(grabber);
	return 0;
}

int Audio1394::interrupt_playback()
{
	stopped = 1;
	if(grabber) dv_interrupt_grabber(grabber);
	stop_sharing();
	return 0;
}

void Audio1394::stop_sharing()
{
	if(device->sharing && device->vdevice) device->vdevice->stop_sharing();
	device->sharing = 0;
}

int Audio1394::close_all()
{
	stop_sharing();
	if(grabber)
	{
		dv_stop_grabbing(grabber);
		dv_grabber_delete(grabber);
	}
	if(decoder) dv_delete(decoder);
	grabber = nullptr;
	decoder = nullptr;
	input_buffer.clear();
	input_buffer.shrink_to_fit();
	bytes_read = 0;
	return 0;
}
