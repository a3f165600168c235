#ifndef OSTREL_VDEVICEV4L2_H
#define OSTREL_VDEVICEV4L2_H

#include "devices/vdevicebase.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class SysIo;

// Capture from a Video4Linux 2 device: memory-mapped streaming when the
// device offers it, plain reads otherwise.  The device is asked for 24-bit
// BGR; what it grants instead is converted when the colour-model converter
// knows it (RGB24, YUYV) and refused otherwise.
class VDeviceV4L2 : public VDeviceBase
{
public:
	explicit VDeviceV4L2(VideoDevice *device, SysIo *io = nullptr);
	~VDeviceV4L2() override;

	int open_input() override;
	int close_all() override;
	int read_buffer(VFrame *frame) override;
	int set_channel(Channel *channel) override;
	int set_picture(int brightness, int hue, int color, int contrast, int whiteness) override;
	int list_inputs(ArrayList<char *> *names) override;
	int translate() override;
	// Releases a read that waits for a frame, and every later read of this
	// driver: a stop ends the capture, which opens a new driver next time.
	int interrupt_crash() override;

	// A read waits at most this long for the device before it dequeues
	// anyway, looking at the interrupt every slice.
	static constexpr int WAIT_MS = 1000;
	static constexpr int WAIT_SLICE_MS = 50;

	// The capture rectangle for a capture of fw x fh at this translation,
	// clipped to a device image of cw x ch: source and destination corners,
	// end exclusive.
	struct Rectangles
	{
		int in_x1, in_x2, in_y1, in_y2;
		int out_x1, out_x2, out_y1, out_y2;
	};
	static Rectangles translate(int fw, int fh, int cw, int ch, int x, int y, float zoom);
	// The device window for a capture size: zoomed and rounded down to a
	// multiple of 4.
	static int window_size(int size, float zoom);

	int get_fd() const { return fd; }
	int is_mapped() const { return mapped; }
	uint32_t get_pixelformat() const { return pixelformat; }
	int get_window_w() const { return window_w; }
	int get_window_h() const { return window_h; }
	int is_interrupted() const { return interrupted; }

private:
	struct Buffer
	{
		unsigned char *data;
		size_t length;
	};
	int setup();
	// Waits until the device has a frame, for at most WAIT_MS; 1 when
	// interrupted meanwhile.
	int wait_frame();
	// Prints the operation with the system error, then leaves the device
	// closed: capture has no source after a failed setup.
	int fail(const char *operation);
	void convert(const unsigned char *data, size_t bytes, VFrame *frame);

	SysIo *io;
	int fd;
	int mapped;
	int window_w, window_h;
	uint32_t pixelformat;
	uint32_t bytesperline;
	uint32_t sizeimage;
	std::vector<Buffer> buffers;
	std::vector<unsigned char> read_data;
	Rectangles rectangles;
	std::atomic<int> interrupted{ 0 };
};

// The four characters of a pixel format code, for messages.
std::string v4l2_fourcc_text(uint32_t code);

#endif
