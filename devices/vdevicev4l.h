#ifndef OSTREL_VDEVICEV4L_H
#define OSTREL_VDEVICEV4L_H

#include "devices/vdevicebase.h"
#include "devices/vdevicev4l2.h"

#include <cstdint>
#include <atomic>
#include <sys/ioctl.h>

class SysIo;

// The records and requests of the first Video4Linux interface that this
// capture uses; current kernels ship no header for it.
struct v4l1_capability
{
	char name[32];
	int32_t type, channels, audios, maxwidth, maxheight, minwidth, minheight;
};
struct v4l1_window
{
	uint32_t x, y, width, height, chromakey, flags;
	void *clips;
	int32_t clipcount;
};
struct v4l1_picture
{
	uint16_t brightness, hue, colour, contrast, whiteness, depth, palette;
};
struct v4l1_mbuf
{
	int32_t size, frames;
	int32_t offsets[32];
};
struct v4l1_mmap
{
	uint32_t frame;
	int32_t height, width;
	uint32_t format;
};
struct v4l1_channel
{
	int32_t channel;
	char name[32];
	int32_t tuners;
	uint32_t flags;
	uint16_t type, norm;
};

struct v4l1_tuner
{
	int32_t tuner;
	char name[32];
	uint32_t rangelow, rangehigh;
	uint32_t flags;
	uint16_t mode, signal;
};

struct v4l1_audio
{
	int32_t audio;
	uint16_t volume, bass, treble;
	uint32_t flags;
	char name[16];
	uint16_t mode, balance, step;
};

// The channel has a tuner.
constexpr uint32_t V4L1_VC_TUNER = 1;
// Flags of the tuner's sound.
constexpr uint32_t V4L1_AUDIO_MUTE = 1;
constexpr uint32_t V4L1_AUDIO_VOLUME = 4;

constexpr unsigned long V4L1_GCHAN = _IOWR('v', 2, v4l1_channel);
constexpr unsigned long V4L1_SCHAN = _IOW('v', 3, v4l1_channel);
constexpr unsigned long V4L1_GTUNER = _IOWR('v', 4, v4l1_tuner);
constexpr unsigned long V4L1_STUNER = _IOW('v', 5, v4l1_tuner);
constexpr unsigned long V4L1_SFREQ = _IOW('v', 15, uint32_t);
constexpr unsigned long V4L1_GAUDIO = _IOR('v', 16, v4l1_audio);
constexpr unsigned long V4L1_SAUDIO = _IOW('v', 17, v4l1_audio);
constexpr unsigned long V4L1_GCAP = _IOR('v', 1, v4l1_capability);
constexpr unsigned long V4L1_GPICT = _IOR('v', 6, v4l1_picture);
constexpr unsigned long V4L1_SPICT = _IOW('v', 7, v4l1_picture);
constexpr unsigned long V4L1_GWIN = _IOR('v', 9, v4l1_window);
constexpr unsigned long V4L1_SWIN = _IOW('v', 10, v4l1_window);
constexpr unsigned long V4L1_SYNC = _IOW('v', 18, int);
constexpr unsigned long V4L1_MCAPTURE = _IOW('v', 19, v4l1_mmap);
constexpr unsigned long V4L1_GMBUF = _IOR('v', 20, v4l1_mbuf);
constexpr uint32_t V4L1_PALETTE_RGB24 = 4;

// Capture from a Video4Linux 1 device into its memory-mapped frames, each
// queued again right after it was converted.
class VDeviceV4L : public VDeviceBase
{
public:
	explicit VDeviceV4L(VideoDevice *device, SysIo *io = nullptr);
	~VDeviceV4L() override;

	int open_input() override;
	int close_all() override;
	int read_buffer(VFrame *frame) override;
	int set_channel(Channel *channel) override;
	int set_picture(int brightness, int hue, int color, int contrast, int whiteness) override;
	int list_inputs(ArrayList<char *> *names) override;
	int open_device() override;
	int translate() override;
	int set_mute(int mute) override;
	// Releases a read that waits for a frame, and every later read of this
	// driver: a stop ends the capture, which opens a new driver next time.
	int interrupt_crash() override;

	// How long one wait for a frame looks at the interrupt before it waits
	// again.
	static constexpr int WAIT_SLICE_MS = 50;

	// The device value of a picture control of -100..100.
	static uint16_t picture_value(int value);

private:
	int fail(const char *operation);
	void capture(int frame);

	SysIo *io;
	int fd;
	unsigned char *memory;
	size_t memory_size;
	v4l1_mbuf mbuf;
	int frames;
	int current;
	int window_w, window_h;
	VDeviceV4L2::Rectangles rectangles;
	std::atomic<int> interrupted{ 0 };
};

#endif
