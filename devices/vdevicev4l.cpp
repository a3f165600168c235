/*
 * Captures through Video4Linux 1 into buffers mapped from the device. open_input() sets the window
 * and picture, maps the memory and queues each buffer; read_buffer() then waits for the one at
 * current, copies the cut-out, queues it again and steps to the next, so buffers are taken in the
 * order they were queued. open_device() only opens the file, which is enough for the channel,
 * picture, mute and input list calls but not for reading. Both opens begin with close_all(), so
 * either replaces what was open.
 */
#include "devices/vdevicev4l.h"

#include "core/videoconfig.h"
#include "devices/channel.h"
#include "devices/sysio.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

VDeviceV4L::VDeviceV4L(VideoDevice *device, SysIo *io)
	: VDeviceBase(device),
	  io(io ? io : SysIo::system()),
	  fd(-1),
	  memory(nullptr),
	  memory_size(0),
	  mbuf{},
	  frames(0),
	  current(0),
	  window_w(0),
	  window_h(0),
	  rectangles{}
{
}

VDeviceV4L::~VDeviceV4L() { close_all(); }

uint16_t VDeviceV4L::picture_value(int value)
{
	// Maps -100..100 onto 1..65535 with 0 at 32768; -1 gives 32440. The fraction is cut off.
	return static_cast<uint16_t>(static_cast<int>(value / 100.0 * 32767 + 32768));
}

int VDeviceV4L::fail(const char *operation)
{
	// Saved first, because printing and closing can change errno.
	int error = errno;
	fprintf(stderr, "%s: %s\n", operation, strerror(error));
	close_all();
	return 1;
}

void VDeviceV4L::capture(int frame)
{
	// The height stands before the width in this request.
	v4l1_mmap request{ static_cast<uint32_t>(frame), window_h, window_w, V4L1_PALETTE_RGB24 };
	io->ioctl(fd, V4L1_MCAPTURE, &request);
}

int VDeviceV4L::open_input()
{
	close_all();
	fd = io->open(device->in_config->v4l_in_device, O_RDWR);
	if(fd < 0) return fail("VideoDevice::init_video4linux");
	io->fcntl(fd, F_SETFD, FD_CLOEXEC);

	// This query only finds out whether the device answers; its values are cleared at once.
	v4l1_window window{};
	if(io->ioctl(fd, V4L1_GWIN, &window) < 0)
		return fail("VideoDevice::init_video4linux VIDIOCGWIN");
	window = v4l1_window{};
	window.width = static_cast<uint32_t>(VDeviceV4L2::window_size(device->capture_w, device->zoom));
	window.height =
		static_cast<uint32_t>(VDeviceV4L2::window_size(device->capture_h, device->zoom));
	if(io->ioctl(fd, V4L1_SWIN, &window) < 0)
		return fail("VideoDevice::init_video4linux VIDIOCSWIN");
	// The device may grant another size than was asked for. What it reports here is the real row
	// length of its frames, on which the size check, translate() and read_buffer() depend.
	if(io->ioctl(fd, V4L1_GWIN, &window) < 0)
		return fail("VideoDevice::init_video4linux VIDIOCGWIN");
	window_w = static_cast<int>(window.width);
	window_h = static_cast<int>(window.height);

	// Every setup starts from the controls just below their middle.
	v4l1_picture picture{};
	// A failure of the picture controls is only reported, and the capture goes on without them.
	if(io->ioctl(fd, V4L1_GPICT, &picture) < 0)
		perror("VideoDevice::init_video4linux VIDIOCGPICT");
	else
	{
		picture.brightness = picture.hue = picture.colour = picture.contrast = picture.whiteness =
			picture_value(-1);
		picture.depth = 3;
		picture.palette = 13;
		if(io->ioctl(fd, V4L1_SPICT, &picture) < 0)
			perror("VideoDevice::init_video4linux VIDIOCSPICT");
	}

	mbuf = v4l1_mbuf{};
	if(io->ioctl(fd, V4L1_GMBUF, &mbuf) < 0)
		return fail("VideoDevice::init_video4linux VIDIOCGMBUF");
	// The smallest of the three wins: 4 device buffers with a capture length of 10 give 4. The
	// limit of 32 bounds the index into the offsets below.
	frames = std::min({ mbuf.frames, device->in_config->capture_length, 32 });
	// Three bytes per pixel: 720 by 480 takes 1036800 bytes, so a second frame at offset 1036800
	// needs a buffer of at least 2073600. This is settled before mapping, as read_buffer() uses
	// the offsets unchecked.
	size_t frame_bytes = static_cast<size_t>(window_w) * window_h * 3;
	bool fits = window_w > 0 && window_h > 0 && mbuf.size > 0 && frames > 0;
	for(int i = 0; fits && i < frames; i++)
		fits = mbuf.offsets[i] >= 0 &&
			   static_cast<size_t>(mbuf.offsets[i]) + frame_bytes <= static_cast<size_t>(mbuf.size);
	if(!fits)
	{
		fprintf(stderr,
				"VideoDevice::init_video4linux: the device's frames do not fit its buffer\n");
		close_all();
		return 1;
	}
	void *address =
		io->mmap(static_cast<size_t>(mbuf.size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if(address == MAP_FAILED) return fail("VideoDevice::init_video4linux mmap");
	// Stored only after the mapping succeeded, so close_all() never unmaps MAP_FAILED.
	memory = static_cast<unsigned char *>(address);
	memory_size = static_cast<size_t>(mbuf.size);
	translate();
	current = 0;
	for(int i = 0; i < frames; i++) capture(i);
	return 0;
}

int VDeviceV4L::open_device()
{
	close_all();
	fd = io->open(device->in_config->v4l_in_device, O_RDWR);
	if(fd < 0)
	{
		perror("VideoDevice::open_input");
		return 1;
	}
	io->fcntl(fd, F_SETFD, FD_CLOEXEC);
	return 0;
}

int VDeviceV4L::translate()
{
	// Needs the window size that open_input() stored. New capture offsets or a new zoom count from
	// the next read_buffer() on.
	rectangles = VDeviceV4L2::translate(device->capture_w, device->capture_h, window_w, window_h,
										device->capture_x, device->capture_y, device->zoom);
	return 0;
}

int VDeviceV4L::set_mute(int mute)
{
	if(fd < 0) return 1;
	v4l1_audio audio{};
	audio.audio = 1;
	if(io->ioctl(fd, V4L1_GAUDIO, &audio) == -1) perror("VideoDevice::ioctl VIDIOCGAUDIO");
	// The levels go to full whether muting or not; only the flags differ. Unmuting clears the mute
	// bit and keeps the other flags the query returned.
	audio.volume = audio.bass = audio.treble = 65535;
	if(mute)
		audio.flags |= V4L1_AUDIO_MUTE | V4L1_AUDIO_VOLUME;
	else
		audio.flags &= ~V4L1_AUDIO_MUTE;
	if(io->ioctl(fd, V4L1_SAUDIO, &audio) == -1)
	{
		perror("VideoDevice::ioctl VIDIOCSAUDIO");
		return 1;
	}
	return 0;
}

int VDeviceV4L::interrupt_crash()
{
	// Neither close_all() nor open_input() clears this, so later reads fail as well.
	interrupted = 1;
	return 0;
}

int VDeviceV4L::close_all()
{
	// The pointer and descriptor are reset after release, so a second call does nothing.
	if(memory) io->munmap(memory, memory_size);
	memory = nullptr;
	memory_size = 0;
	if(fd >= 0) io->close(fd);
	fd = -1;
	return 0;
}

int VDeviceV4L::read_buffer(VFrame *frame)
{
	if(fd < 0 || !memory) return 1;
	// The synchronising request blocks until the frame is there, so it is
	// made only once the device says it has something: a device that never
	// delivers holds the read only until it is interrupted.  A device that
	// cannot be polled answers at once and is synchronised as before.
	int ready = 0;
	while(!ready && !interrupted) ready = io->poll(fd, POLLIN, WAIT_SLICE_MS);
	if(interrupted) return 1;
	// The request gets a copy, so current keeps its value whatever the driver writes back.
	int index = current;
	if(io->ioctl(fd, V4L1_SYNC, &index) < 0)
	{
		perror("VideoDevice::wait_v4l_frame VIDIOCSYNC");
		return 1;
	}
	const VDeviceV4L2::Rectangles &r = rectangles;
	int w = r.out_x2 - r.out_x1;
	int h = r.out_y2 - r.out_y1;
	// A frame that is not raw, or is too small for the cut-out, stays untouched, but the buffer is
	// still queued again and the result is 0.
	if(w > 0 && h > 0 && frame->get_rows() && frame->get_color_model() == VFRAME_RAW &&
	   frame->get_w() >= r.out_x2 && frame->get_h() >= r.out_y2)
	{
		const unsigned char *data = memory + mbuf.offsets[current];
		for(int i = 0; i < h; i++)
		{
			// Rows are window_w pixels long: with a width of 720, in_y1 2 and in_x1 8, the first
			// row starts at byte (2 * 720 + 8) * 3 = 4344.
			const unsigned char *in =
				data + (static_cast<size_t>(r.in_y1 + i) * window_w + r.in_x1) * 3;
			unsigned char *out = frame->get_rows()[r.out_y1 + i] + r.out_x1 * 3;
			for(int j = 0; j < w; j++, in += 3, out += 3)
			{
				// The first and third bytes change places: 10 20 30 becomes 30 20 10.
				out[0] = in[2];
				out[1] = in[1];
				out[2] = in[0];
			}
		}
	}
	// Queued again only after the copy, since the device may then overwrite it. With 4 buffers,
	// current goes from 3 back to 0.
	capture(current);
	current = (current + 1) % frames;
	return 0;
}

namespace {

// The Video4Linux 1 mode of a channel's norm code.
uint16_t norm_mode(int norm)
{
	switch(norm)
	{
		case NTSC: return 1;
		case PAL: return 0;
		case SECAM: return 2;
		// An unknown norm is treated as PAL.
		default: return 0;
	}
}

} // namespace

int VDeviceV4L::set_channel(Channel *channel)
{
	if(fd < 0) return 1;
	v4l1_channel input{};
	input.channel = channel->input;
	// Asking first fills in the flags, which tell below whether this input has a tuner.
	if(io->ioctl(fd, V4L1_GCHAN, &input) < 0)
	{
		perror("VideoDevice::v4l1_set_channel VIDIOCGCHAN");
		return 1;
	}
	input.channel = channel->input;
	input.norm = norm_mode(channel->norm);
	if(io->ioctl(fd, V4L1_SCHAN, &input) < 0)
	{
		perror("VideoDevice::v4l1_set_channel VIDIOCSCHAN");
		return 1;
	}
	if(!(input.flags & V4L1_VC_TUNER)) return 0;
	v4l1_tuner tuner{};
	tuner.tuner = channel->input;
	if(io->ioctl(fd, V4L1_GTUNER, &tuner) < 0)
	{
		perror("VideoDevice::v4l1_set_channel VIDIOCGTUNER");
		return 1;
	}
	tuner.mode = norm_mode(channel->norm);
	if(io->ioctl(fd, V4L1_STUNER, &tuner) < 0)
	{
		perror("VideoDevice::v4l1_set_channel VIDIOCSTUNER");
		return 1;
	}
	// A negative frequency becomes 0; converted as it is, -1 would turn into 4294967295.
	uint32_t frequency = static_cast<uint32_t>(std::max(channel->tuner_frequency(), 0));
	if(io->ioctl(fd, V4L1_SFREQ, &frequency) < 0)
	{
		perror("VideoDevice::v4l1_set_channel VIDIOCSFREQ");
		return 1;
	}
	return 0;
}

int VDeviceV4L::set_picture(int brightness, int hue, int color, int contrast, int whiteness)
{
	if(fd < 0) return 1;
	v4l1_picture picture{};
	// Read first so that fields not set below keep the device's values.
	if(io->ioctl(fd, V4L1_GPICT, &picture) < 0)
	{
		perror("VideoDevice::init_video4linux VIDIOCGPICT");
		return 1;
	}
	picture.brightness = picture_value(brightness);
	picture.hue = picture_value(hue);
	picture.colour = picture_value(color);
	picture.contrast = picture_value(contrast);
	picture.whiteness = picture_value(whiteness);
	picture.depth = 3;
	picture.palette = 13;
	if(io->ioctl(fd, V4L1_SPICT, &picture) < 0)
	{
		perror("VideoDevice::init_video4linux VIDIOCSPICT");
		return 1;
	}
	io->ioctl(fd, V4L1_GPICT, &picture);
	return 0;
}

int VDeviceV4L::list_inputs(ArrayList<char *> *names)
{
	if(fd < 0) return 1;
	for(int i = 0; i < 64; i++)
	{
		v4l1_channel input{};
		input.channel = i;
		// The first number the device refuses ends the list, so the position in the list is the
		// input number.
		if(io->ioctl(fd, V4L1_GCHAN, &input) < 0) break;
		// A name may fill its whole array without a final zero, so the length is bounded and the
		// zero is added to the copy. The copies come from new[] and need delete[] when the list is
		// dropped.
		size_t length = strnlen(input.name, sizeof(input.name));
		char *name = new char[length + 1];
		memcpy(name, input.name, length);
		name[length] = 0;
		names->append(name);
	}
	return 0;
}
