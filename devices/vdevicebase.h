#ifndef OSTREL_VDEVICEBASE_H
#define OSTREL_VDEVICEBASE_H

#include "core/arraylist.h"

class Channel;
class GX_Bitmap;
class VFrame;
class VideoDevice;

// The interface of a video driver behind VideoDevice.  A driver overrides
// what it can do; the rest answers as a driver that cannot.
class VDeviceBase
{
public:
	explicit VDeviceBase(VideoDevice *device) : device(device) {}
	virtual ~VDeviceBase() = default;
	VDeviceBase(const VDeviceBase &) = delete;
	VDeviceBase &operator=(const VDeviceBase &) = delete;

	// 0 when the capture source opened.
	virtual int open_input() { return 1; }
	virtual int close_all() { return 1; }
	// 0 when a new frame was captured into the frame.
	virtual int read_buffer(VFrame *) { return 1; }
	// 0 when the frame was played.
	virtual int write_buffer(VFrame *) { return 1; }
	// The render strategy codes the playback side accepts; null for none.
	virtual ArrayList<int> *get_render_strategies() { return nullptr; }
	// One DV frame that the audio side grabbed.
	virtual int get_shared_data(unsigned char *, long) { return 0; }
	// Releases a read that waits for a shared frame.
	virtual int stop_sharing() { return 0; }
	// Releases a capture read that hangs on a failed source.
	virtual int interrupt_crash() { return 0; }
	virtual int open_output() { return 1; }
	virtual int output_visible() { return 0; }
	virtual int start_playback() { return 1; }
	virtual int stop_playback() { return 1; }
	// The bitmap played frames are drawn into; null for none.
	virtual GX_Bitmap *get_bitmap() { return nullptr; }
	// Tunes a TV channel: input, norm and, on a tuner input, its frequency.
	virtual int set_channel(Channel *) { return 1; }
	// Picture controls of -100..100 each.
	virtual int set_picture(int, int, int, int, int) { return 1; }
	// Appends the names of the device's inputs, in their order.
	virtual int list_inputs(ArrayList<char *> *) { return 1; }
	// Opens the device file for its controls before the capture is set up.
	virtual int open_device() { return 1; }
	// The capture cut-out follows the device's translation at an unchanged
	// window.
	virtual int translate() { return 0; }
	// The tuner's sound on (0) or off (1).
	virtual int set_mute(int) { return 1; }

	VideoDevice *device;
};

#endif
