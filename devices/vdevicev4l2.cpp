/*
 * Captures frames through Video4Linux 2 and writes the wanted part of each into the caller's
 * VFrame as 24-bit RGB. open_input opens the device and setup negotiates size, format and buffers;
 * read_buffer then waits for a frame, takes it and has convert copy the rectangles that translate
 * worked out from the granted window. A setup that fails ends in close_all, which puts fd back to
 * -1, the value that reading, tuning and picture calls test first. The interrupted flag is not
 * cleared here, so it outlasts a reopening of the same object.
 */
#include "devices/vdevicev4l2.h"

#include "core/videoconfig.h"
#include "devices/channel.h"
#include "devices/sysio.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"
#include "media/colormodels/colormodels.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <utility>

// Takes the lowest byte first, so 0x56595559 reads as YUYV. A byte outside printable ASCII becomes
// a question mark, which keeps control characters out of the message.
std::string v4l2_fourcc_text(uint32_t code)
{
	std::string text;
	for(int i = 0; i < 4; i++)
	{
		char c = static_cast<char>((code >> (8 * i)) & 0xff);
		text += (c >= 32 && c < 127) ? c : '?';
	}
	return text;
}

VDeviceV4L2::VDeviceV4L2(VideoDevice *device, SysIo *io)
	: VDeviceBase(device),
	  io(io ? io : SysIo::system()),
	  fd(-1),
	  mapped(0),
	  window_w(0),
	  window_h(0),
	  pixelformat(0),
	  bytesperline(0),
	  sizeimage(0),
	  rectangles{}
{
}

VDeviceV4L2::~VDeviceV4L2() { close_all(); }

int VDeviceV4L2::window_size(int size, float zoom)
{
	// Adding 0.5 rounds to the nearest pixel before the integer division drops the remainder: 722
	// at a zoom of 1 gives 720.
	int zoomed = static_cast<int>(zoom * size + 0.5);
	return zoomed / 4 * 4;
}

// Places a rectangle of the capture size around the shifted centre of the device image. Zoom does
// not scale pixels here: it only scales the shift, while the larger image comes from the device
// window. With 720x480 for both sizes, a zoom of 1 and x = 10, the centre is 370 and the source
// spans 10 to 730; clipping makes that 10 to 720, going to destination columns 0 to 710.
VDeviceV4L2::Rectangles VDeviceV4L2::translate(int fw, int fh, int cw, int ch, int x, int y,
											   float zoom)
{
	Rectangles r;
	int cx = static_cast<int>(zoom * x + cw / 2);
	int cy = static_cast<int>(zoom * y + ch / 2);
	r.in_x1 = cx - fw / 2;
	r.in_x2 = cx + fw / 2;
	r.in_y1 = cy - fh / 2;
	r.in_y2 = cy + fh / 2;
	r.out_x1 = 0;
	r.out_x2 = fw;
	r.out_y1 = 0;
	r.out_y2 = fh;
	// What leaves the captured image shrinks the destination by as much.
	if(r.in_x1 < 0)
	{
		r.out_x1 = -r.in_x1;
		r.in_x1 = 0;
	}
	if(r.in_x2 > cw)
	{
		r.out_x2 = fw - (r.in_x2 - cw);
		r.in_x2 = cw;
	}
	if(r.in_y1 < 0)
	{
		r.out_y1 = -r.in_y1;
		r.in_y1 = 0;
	}
	if(r.in_y2 > ch)
	{
		r.out_y2 = fh - (r.in_y2 - ch);
		r.in_y2 = ch;
	}
	// An odd capture size leaves one more destination column than source.
	r.out_x2 = std::min(r.out_x2, r.out_x1 + (r.in_x2 - r.in_x1));
	r.out_y2 = std::min(r.out_y2, r.out_y1 + (r.in_y2 - r.in_y1));
	// Both rectangles now have the same size, which convert relies on as it uses one width and
	// height for the two. A shift that leaves the image altogether gives a width or height of zero
	// or less, and convert then copies nothing.
	r.in_x2 = std::min(r.in_x2, r.in_x1 + (r.out_x2 - r.out_x1));
	r.in_y2 = std::min(r.in_y2, r.in_y1 + (r.out_y2 - r.out_y1));
	return r;
}

int VDeviceV4L2::fail(const char *operation)
{
	// Saved first, because the printing and closing below may overwrite errno. The result is 1 so
	// that callers can return this call directly.
	int error = errno;
	fprintf(stderr, "%s: %s\n", operation, strerror(error));
	close_all();
	return 1;
}

int VDeviceV4L2::open_input()
{
	// VideoDevice::update_translation calls this again for a new zoom, so the earlier descriptor
	// and mappings have to be released first.
	close_all();
	// Without blocking: a device that stops delivering makes a read wait
	// at most its second, so that a stop always reaches the capture.
	fd = io->open(device->in_config->v4l_in_device, O_RDWR | O_NONBLOCK);
	if(fd < 0) return fail("VideoDevice::init_video4linux2");
	// Keeps programs started by this process from inheriting the descriptor and holding the device
	// open.
	io->fcntl(fd, F_SETFD, FD_CLOEXEC);
	return setup();
}

int VDeviceV4L2::setup()
{
	v4l2_capability capability{};
	if(io->ioctl(fd, VIDIOC_QUERYCAP, &capability) < 0)
		return fail("VideoDevice::init_video4linux2 VIDIOC_QUERYCAP");
	// Where present, device_caps describes this device node alone, while capabilities covers the
	// whole hardware. A node that cannot capture is thus not accepted on account of its neighbour.
	uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
																	 : capability.capabilities;
	if(!(caps & V4L2_CAP_VIDEO_CAPTURE))
	{
		fprintf(stderr, "VideoDevice::init_video4linux2: %s captures no video\n",
				device->in_config->v4l_in_device);
		close_all();
		return 1;
	}

	// The frame rate is a wish: a device that keeps its own is still used.
	v4l2_streamparm parm{};
	parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	if(io->ioctl(fd, VIDIOC_G_PARM, &parm) < 0)
		perror("VideoDevice::init_video4linux2 VIDIOC_G_PARM");
	else if((parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) && device->frame_rate > 0)
	{
		// The interface wants the time per frame, the inverse of the rate: 29.97 frames a second
		// becomes 1000/29970.
		parm.parm.capture.timeperframe.numerator = 1000;
		parm.parm.capture.timeperframe.denominator =
			static_cast<uint32_t>(device->frame_rate * 1000 + 0.5);
		if(io->ioctl(fd, VIDIOC_S_PARM, &parm) < 0)
			perror("VideoDevice::init_video4linux2 VIDIOC_S_PARM");
	}

	v4l2_format format{};
	format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	// The current format fills the structure, so the fields not set below go back to the device as
	// it reported them.
	if(io->ioctl(fd, VIDIOC_G_FMT, &format) < 0)
		return fail("VideoDevice::init_video4linux2 VIDIOC_G_FMT");
	format.fmt.pix.width = window_size(device->capture_w, device->zoom);
	format.fmt.pix.height = window_size(device->capture_h, device->zoom);
	format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
	format.fmt.pix.field = V4L2_FIELD_ANY;
	// Zero leaves the stride to the driver instead of passing back the one that belonged to the
	// previous format.
	format.fmt.pix.bytesperline = 0;
	if(io->ioctl(fd, VIDIOC_S_FMT, &format) < 0)
		return fail("VideoDevice::init_video4linux2 VIDIOC_S_FMT");
	if(io->ioctl(fd, VIDIOC_G_FMT, &format) < 0)
		return fail("VideoDevice::init_video4linux2 VIDIOC_G_FMT");

	// The device may grant another size, format or stride than asked for.
	window_w = static_cast<int>(format.fmt.pix.width);
	window_h = static_cast<int>(format.fmt.pix.height);
	pixelformat = format.fmt.pix.pixelformat;
	uint32_t pixel_bytes = 0;
	switch(pixelformat)
	{
		case V4L2_PIX_FMT_BGR24:
		case V4L2_PIX_FMT_RGB24: pixel_bytes = 3; break;
		case V4L2_PIX_FMT_YUYV: pixel_bytes = 2; break;
		default:
			fprintf(stderr, "VideoDevice::init_video4linux2: pixel format %s is not supported\n",
					v4l2_fourcc_text(pixelformat).c_str());
			close_all();
			return 1;
	}
	uint32_t row_bytes = static_cast<uint32_t>(window_w) * pixel_bytes;
	// YUYV stores two pixels in four bytes, so an odd width needs a whole last pair: 5 pixels take
	// 12 bytes.
	if(pixelformat == V4L2_PIX_FMT_YUYV) row_bytes = (static_cast<uint32_t>(window_w) + 1) / 2 * 4;
	bytesperline = format.fmt.pix.bytesperline ? format.fmt.pix.bytesperline : row_bytes;
	// Rows shorter than their pixels would make convert read beyond them. Passing this test also
	// means bytesperline is not zero, as convert divides by it.
	if(window_w <= 0 || window_h <= 0 || bytesperline < row_bytes)
	{
		fprintf(stderr, "VideoDevice::init_video4linux2: unusable image %dx%d, %u bytes a row\n",
				window_w, window_h, bytesperline);
		close_all();
		return 1;
	}
	// The least a buffer must hold for every row of the window to be readable at this stride.
	sizeimage = bytesperline * static_cast<uint32_t>(window_h);
	// Has to follow the granted window size, since the clipping depends on it.
	translate();

	if(caps & V4L2_CAP_STREAMING)
	{
		v4l2_requestbuffers request{};
		// A configured length below 1 still asks for one buffer. The device may change the count,
		// so the loop below goes by what it wrote back.
		request.count = static_cast<uint32_t>(std::max(1, device->in_config->capture_length));
		request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		request.memory = V4L2_MEMORY_MMAP;
		if(io->ioctl(fd, VIDIOC_REQBUFS, &request) < 0)
			return fail("VideoDevice::init_video4linux2 VIDIOC_REQBUFS");
		if(request.count == 0)
		{
			fprintf(stderr, "VideoDevice::init_video4linux2: the device granted no buffers\n");
			close_all();
			return 1;
		}
		// Both are set before the loop, so that a failure halfway lets close_all release the
		// mappings made up to then.
		mapped = 1;
		buffers.assign(request.count, Buffer{ nullptr, 0 });
		for(uint32_t i = 0; i < request.count; i++)
		{
			v4l2_buffer buffer{};
			buffer.index = i;
			buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
			buffer.memory = V4L2_MEMORY_MMAP;
			if(io->ioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0)
				return fail("VideoDevice::init_video4linux2 VIDIOC_QUERYBUF");
			// A buffer too small for the granted image is never read.
			if(buffer.length >= sizeimage)
			{
				void *address = io->mmap(buffer.length, PROT_READ, MAP_SHARED, fd, buffer.m.offset);
				if(address == MAP_FAILED)
					perror("VideoDevice::init_video4linux2 mmap");
				else
					buffers[i] = Buffer{ static_cast<unsigned char *>(address), buffer.length };
			}
			else
				fprintf(stderr, "VideoDevice::init_video4linux2: buffer %u holds %u of %u bytes\n",
						i, buffer.length, sizeimage);
			// A buffer left without a mapping is queued too. When a frame lands in it, read_buffer
			// returns 1 and queues it again.
			if(io->ioctl(fd, VIDIOC_QBUF, &buffer) < 0)
				return fail("VideoDevice::init_video4linux2 VIDIOC_QBUF");
		}
		int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		if(io->ioctl(fd, VIDIOC_STREAMON, &type) < 0)
			return fail("VideoDevice::init_video4linux2 VIDIOC_STREAMON");
	}
	else
	{
		mapped = 0;
		// The larger of the two sizes leaves room for padding the driver may add after the image.
		read_data.assign(std::max(sizeimage, format.fmt.pix.sizeimage), 0);
	}
	return 0;
}

int VDeviceV4L2::translate()
{
	// Only the copied part moves and the device keeps its window, so a shift without a zoom change
	// needs no reopening.
	rectangles = translate(device->capture_w, device->capture_h, window_w, window_h,
						   device->capture_x, device->capture_y, device->zoom);
	return 0;
}

int VDeviceV4L2::close_all()
{
	if(fd < 0) return 0;
	if(mapped && !buffers.empty())
	{
		// Streaming stops before the buffers are unmapped, so the device no longer fills them, and
		// the descriptor needed for that is closed last.
		int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
		if(io->ioctl(fd, VIDIOC_STREAMOFF, &type) < 0)
			perror("VideoDevice::close_v4l2 VIDIOC_STREAMOFF");
	}
	for(Buffer &buffer : buffers)
		if(buffer.data) io->munmap(buffer.data, buffer.length);
	buffers.clear();
	read_data.clear();
	mapped = 0;
	io->close(fd);
	fd = -1;
	return 0;
}

void VDeviceV4L2::convert(const unsigned char *data, size_t bytes, VFrame *frame)
{
	const Rectangles &r = rectangles;
	int w = r.out_x2 - r.out_x1;
	int h = r.out_y2 - r.out_y1;
	if(w <= 0 || h <= 0 || !frame->get_rows()) return;
	// The copying below writes three bytes a pixel up to the far corner of the destination, so a
	// frame of another colour model or a smaller size is left untouched.
	if(frame->get_color_model() != VFRAME_RAW || frame->get_w() < r.out_x2 ||
	   frame->get_h() < r.out_y2)
		return;
	// A short buffer (a device that filled less) gives no rows past its end.
	int rows = std::min(h, static_cast<int>(bytes / bytesperline) - r.in_y1);
	// With 100000 bytes at 2160 a row, 46 rows are complete; if the source starts at row 40, six
	// of them are copied.
	if(rows <= 0) return;
	unsigned char **out_rows = frame->get_rows();
	if(pixelformat == V4L2_PIX_FMT_YUYV)
	{
		// The converter takes one pointer per row of the whole window and gets the clipped origin
		// separately. Source and destination sizes are equal, so nothing is scaled.
		std::vector<const unsigned char *> in_rows(static_cast<size_t>(window_h));
		for(int i = 0; i < window_h; i++) in_rows[i] = data + static_cast<size_t>(i) * bytesperline;
		cmodel_transfer(out_rows, in_rows.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
						nullptr, r.in_x1, r.in_y1, w, rows, r.out_x1, r.out_y1, w, rows,
						CMODEL_YUV422, CMODEL_RGB888, 0, static_cast<int>(bytesperline),
						static_cast<int>(frame->get_bytes_per_line()));
		return;
	}
	bool swap = pixelformat == V4L2_PIX_FMT_BGR24;
	for(int i = 0; i < rows; i++)
	{
		const unsigned char *in =
			data + static_cast<size_t>(r.in_y1 + i) * bytesperline + r.in_x1 * 3;
		unsigned char *out = out_rows[r.out_y1 + i] + r.out_x1 * 3;
		// RGB24 already has the destination's byte order and is copied a row at a time; BGR24
		// needs red and blue exchanged.
		if(!swap)
		{
			memcpy(out, in, static_cast<size_t>(w) * 3);
			continue;
		}
		for(int j = 0; j < w; j++, in += 3, out += 3)
		{
			out[0] = in[2];
			out[1] = in[1];
			out[2] = in[0];
		}
	}
}

// Sets just the atomic flag and touches no descriptor or buffer, so another thread can call it
// during a read. wait_frame sees it when its current slice ends, after about 50 ms at most.
int VDeviceV4L2::interrupt_crash()
{
	interrupted = 1;
	return 0;
}

int VDeviceV4L2::wait_frame()
{
	// The second is waited in slices, so that a stop reaches a read of a
	// device that never delivers at once; a device that does not answer
	// within the second is dequeued anyway.
	for(int waited = 0; !interrupted; waited += WAIT_SLICE_MS)
	{
		// Counts slices instead of reading a clock: 1000 ms in slices of 50 makes 20 polls before
		// the message.
		if(waited >= WAIT_MS)
		{
			fprintf(stderr, "VideoDevice::wait_v4l2_frame select error\n");
			return 0;
		}
		int ready = io->poll(fd, POLLIN, WAIT_SLICE_MS);
		if(ready > 0) return 0;
		// A poll broken off by a signal counts as a full slice and the loop goes on; other errors
		// end the wait and leave the outcome to the dequeue or read.
		if(ready < 0 && errno != EINTR)
		{
			fprintf(stderr, "VideoDevice::wait_v4l2_frame select error\n");
			return 0;
		}
	}
	return 1;
}

int VDeviceV4L2::read_buffer(VFrame *frame)
{
	if(fd < 0 || interrupted) return 1;
	if(wait_frame()) return 1;
	if(!mapped)
	{
		ssize_t got = io->read(fd, read_data.data(), read_data.size());
		if(got <= 0) return 1;
		convert(read_data.data(), static_cast<size_t>(got), frame);
		return 0;
	}
	v4l2_buffer buffer{};
	buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
	buffer.memory = V4L2_MEMORY_MMAP;
	// The descriptor does not block, so after a wait that ran out this fails at once instead of
	// hanging.
	if(io->ioctl(fd, VIDIOC_DQBUF, &buffer) < 0)
	{
		perror("VideoDevice::wait_v4l2_frame VIDIOC_DQBUF");
		return 1;
	}
	// The device hands back whichever buffer it filled first.
	if(buffer.index >= buffers.size()) return 1;
	const Buffer &filled = buffers[buffer.index];
	int result = 1;
	if(filled.data)
	{
		// A count of zero is taken as a full buffer, and a larger one is cut to the mapped length,
		// so that convert stays inside the mapping.
		size_t used =
			buffer.bytesused ? std::min<size_t>(buffer.bytesused, filled.length) : filled.length;
		convert(filled.data, used, frame);
		result = 0;
	}
	// Comes after the conversion, because the device may overwrite a buffer as soon as it is
	// queued. It also runs for an unmapped buffer, which would otherwise be lost to the stream.
	if(io->ioctl(fd, VIDIOC_QBUF, &buffer) < 0) perror("VideoDevice::capture_frame VIDIOC_QBUF");
	return result;
}

namespace {

// The standard of a channel's norm code; other codes tune as NTSC.
v4l2_std_id norm_standard(int norm)
{
	switch(norm)
	{
		case PAL: return V4L2_STD_PAL;
		case SECAM: return V4L2_STD_SECAM;
		default: return V4L2_STD_NTSC;
	}
}

} // namespace

int VDeviceV4L2::set_channel(Channel *channel)
{
	if(fd < 0) return 1;
	int index = channel->input;
	if(io->ioctl(fd, VIDIOC_S_INPUT, &index) < 0)
	{
		perror("VDeviceV4L2::set_channel VIDIOC_S_INPUT");
		return 1;
	}
	v4l2_std_id standard = norm_standard(channel->norm);
	// A refused standard is only reported, and the switch of input still stands.
	if(io->ioctl(fd, VIDIOC_S_STD, &standard) < 0) perror("VDeviceV4L2::set_channel VIDIOC_S_STD");
	v4l2_input input{};
	input.index = static_cast<uint32_t>(channel->input);
	// Only an input with a tuner has a frequency to set.
	if(io->ioctl(fd, VIDIOC_ENUMINPUT, &input) < 0 || input.type != V4L2_INPUT_TYPE_TUNER) return 0;
	v4l2_frequency frequency{};
	// The tuner's number comes from the input's description, as it need not equal the input's
	// index.
	frequency.tuner = input.tuner;
	frequency.type = V4L2_TUNER_ANALOG_TV;
	// Both count in steps of 1/16 MHz.
	frequency.frequency = static_cast<uint32_t>(std::max(channel->tuner_frequency(), 0));
	if(io->ioctl(fd, VIDIOC_S_FREQUENCY, &frequency) < 0)
	{
		perror("VDeviceV4L2::set_channel VIDIOC_S_FREQUENCY");
		return 1;
	}
	return 0;
}

int VDeviceV4L2::set_picture(int brightness, int hue, int color, int contrast, int whiteness)
{
	if(fd < 0) return 1;
	const std::pair<uint32_t, int> controls[] = { { V4L2_CID_BRIGHTNESS, brightness },
												  { V4L2_CID_HUE, hue },
												  { V4L2_CID_SATURATION, color },
												  { V4L2_CID_CONTRAST, contrast },
												  { V4L2_CID_WHITENESS, whiteness } };
	for(const auto &[id, value] : controls)
	{
		v4l2_queryctrl query{};
		query.id = id;
		// A device without the control leaves it out.
		if(io->ioctl(fd, VIDIOC_QUERYCTRL, &query) < 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED))
			continue;
		// -100..100 spans the device's range.
		int64_t span = static_cast<int64_t>(query.maximum) - query.minimum;
		int clamped = std::clamp(value, -100, 100);
		v4l2_control control{};
		control.id = id;
		// With a device range of 0 to 255, -100 gives 0, 0 gives 127 and 100 gives 255. The span
		// is 64 bits wide because the difference and the product can exceed 32.
		control.value = static_cast<int32_t>(query.minimum + span * (clamped + 100) / 200);
		if(io->ioctl(fd, VIDIOC_S_CTRL, &control) < 0)
			perror("VDeviceV4L2::set_picture VIDIOC_S_CTRL");
	}
	return 0;
}

namespace {

// The copy is made with new[] and belongs to the receiver; VideoDevice::close_all frees it with
// delete[].
char *copy_name(const char *name, size_t length)
{
	char *copy = new char[length + 1];
	memcpy(copy, name, length);
	copy[length] = 0;
	return copy;
}

} // namespace

int VDeviceV4L2::list_inputs(ArrayList<char *> *names)
{
	if(fd < 0) return 1;
	// A bound keeps a device that answers every index from looping.
	for(uint32_t i = 0; i < 64; i++)
	{
		v4l2_input input{};
		input.index = i;
		if(io->ioctl(fd, VIDIOC_ENUMINPUT, &input) < 0) break;
		const char *name = reinterpret_cast<const char *>(input.name);
		// The length is bounded by the field in case the name fills it without a terminator;
		// copy_name adds one.
		names->append(copy_name(name, strnlen(name, sizeof(input.name))));
	}
	return 0;
}
