/*
 * Delivers DV frames from one of two sources, chosen in open_input(). With its own grabber,
 * read_buffer() copies out of that. When audio uses the same bus, get_shared_data() fills a ring
 * of slots from the audio side and read_shared() empties it. Each side moves its own position, and
 * a slot's ready lock and free flag pass it back and forth.
 */
#include "devices/vdevice1394.h"

#include "core/audioconfig.h"
#include "core/videoconfig.h"
#include "devices/audiodevice.h"
#include "devices/audiolowlevel.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"
#include "media/dv/dv.h"

#include <cstring>

namespace {

int copy_compressed(VFrame *frame, const unsigned char *data, long bytes)
{
	if(frame->allocate_compressed_data(bytes)) return 1;
	memcpy(frame->get_data(), data, bytes);
	frame->set_compressed_size(bytes);
	return 0;
}

} // namespace

VDevice1394::VDevice1394(VideoDevice *device, StartGrabbing start)
	: VDeviceBase(device),
	  grabber(nullptr),
	  start_grabbing(start ? start : dv_start_grabbing),
	  shared(0),
	  input_position(0),
	  output_position(0)
{
}

VDevice1394::~VDevice1394() { close_all(); }

int VDevice1394::open_input()
{
	close_all();
	int length = device->in_config->capture_length;
	AudioDevice *audio = device->adevice;
	if(audio && audio->config->audio_in_driver == AUDIO_1394)
	{
		shared = 1;
		input_position = output_position = 0;
		for(int i = 0; i < length; i++) slots.push_back(std::make_unique<Slot>());
		device->sharing_stopped = 0;
		// Set last: get_shared_data() drops frames until then, so the ring is complete before the
		// first one arrives.
		device->sharing = 1;
		return 0;
	}
	grabber = dv_grabber_new();
	if(!grabber || start_grabbing(grabber, device->in_config->vfirewire_in_port,
								  device->in_config->vfirewire_in_channel, length))
	{
		// The grabber said why.
		if(grabber) dv_grabber_delete(grabber);
		grabber = nullptr;
		return 1;
	}
	return 0;
}

int VDevice1394::get_shared_data(unsigned char *data, long bytes)
{
	if(!shared || !device->sharing || device->sharing_stopped || slots.empty()) return 0;
	Slot &slot = *slots[output_position];
	// A full ring drops the frame for video: the audio side never waits.
	if(!slot.free) return 0;
	slot.free = 0;
	copy_compressed(slot.frame.get(), data, bytes);
	// Released only after the copy, so the reader never wakes to a half-filled slot.
	slot.ready.unlock();
	output_position = (output_position + 1) % static_cast<int>(slots.size());
	return 0;
}

int VDevice1394::read_shared(VFrame *frame)
{
	if(slots.empty() || device->sharing_stopped) return 1;
	Slot &slot = *slots[input_position];
	// The wait looks at the stop flag now and then, so a stop that races
	// with it never leaves the reader behind.
	while(slot.ready.timed_lock(SHARED_WAIT_MS))
		if(device->sharing_stopped) return 1;
	int copied = 0;
	// The stop flag is checked again under the lock, since stop_sharing() also releases ready and
	// the slot may hold no new frame.
	device->sharing_lock.lock();
	if(!device->sharing_stopped)
	{
		copied = !copy_compressed(frame, slot.frame->get_data(), slot.frame->get_compressed_size());
	}
	device->sharing_lock.unlock();
	// Given back after the copy, even a failed one; earlier, the producer could overwrite the
	// frame being read.
	slot.free = 1;
	input_position = (input_position + 1) % static_cast<int>(slots.size());
	return copied ? 0 : 1;
}

int VDevice1394::read_buffer(VFrame *frame)
{
	if(shared) return read_shared(frame);
	if(!grabber) return 1;
	unsigned char *data = nullptr;
	int bytes = 0;
	int result = dv_grab_frame(grabber, &data, &bytes);
	if(!result && (bytes == DV_NTSC_SIZE || bytes == DV_PAL_SIZE))
		result = copy_compressed(frame, data, bytes);
	else if(!result)
		result = 1;
	dv_unlock_frame(grabber);
	return result;
}

int VDevice1394::stop_sharing()
{
	// Wakes a reader at whichever slot it waits. The stop flag must be set before, or the reader
	// would take its slot as filled.
	for(auto &slot : slots) slot->ready.unlock();
	return 0;
}

int VDevice1394::interrupt_crash()
{
	if(grabber && dv_grabber_crashed(grabber)) dv_interrupt_grabber(grabber);
	return 0;
}

int VDevice1394::close_all()
{
	// Destroys the slots, so no reader or producer may still be using the ring.
	slots.clear();
	shared = 0;
	if(grabber)
	{
		if(device->get_failed()) dv_interrupt_grabber(grabber);
		dv_stop_grabbing(grabber);
		dv_grabber_delete(grabber);
	}
	grabber = nullptr;
	return 0;
}
