/*
 * Offers one interface for video input and output and hands the calls to the driver that the
 * settings select. Opening a side stores its settings and sizes here first, because the drivers
 * read them back through this object. Position and zoom are only requested by set_translation;
 * update_translation applies them, and read_buffer calls it ahead of the driver's read, so a
 * reopening for a new zoom falls between two frames. The requested and applied values and the
 * saved picture are shared between threads under translation_lock.
 */
#include "devices/videodevice.h"

#include "core/videoconfig.h"
#include "devices/keepalivethread.h"
#include "devices/vdevice1394.h"
#include "devices/vdevicebase.h"
#include "devices/sysio.h"
#include "devices/vdevicelml.h"
#include "devices/vdevicev4l.h"
#include "devices/vdevicev4l2.h"
#include "devices/vdevicex11.h"
#include "gxkit/capture.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

VideoDevice::VideoDevice(MainWindow *mwindow)
	: mwindow(mwindow),
	  in_config(std::make_unique<VideoConfig>()),
	  out_config(std::make_unique<VideoConfig>()),
	  sysio(SysIo::system())
{
	reset_state();
}

VideoDevice::~VideoDevice() { close_all(); }

void VideoDevice::reset_state()
{
	orate = 0;
	out_w = out_h = 0;
	capture_w = capture_h = 0;
	r = w = 0;
	frame_rate = 0;
	{
		std::lock_guard<std::mutex> guard(translation_lock);
		capture_x = capture_y = 0;
		zoom = 1.0;
		requested_x = requested_y = 0;
		requested_zoom = 1.0;
		translation_changed = 0;
		picture_set = 0;
	}
	latency_counter = 0;
	capture_configured = 0;
	swap_fields = 0;
	interrupt = 0;
	is_playing_back = 0;
	adevice = nullptr;
	sharing = 0;
	sharing_stopped = 0;
}

int VideoDevice::open_input(VideoConfig *settings, int w, int h, int x, int y, float zoom,
							float frame_rate)
{
	*in_config = *settings;
	r = 1;
	capture_w = w;
	capture_h = h;
	// Set before a driver exists, so that close_all also clears up after an opening that failed
	// halfway.
	capture_configured = 1;
	{
		// The first translation then sets a Video4Linux window up.
		std::lock_guard<std::mutex> guard(translation_lock);
		this->zoom = -1;
	}
	this->frame_rate = frame_rate;

	switch(in_config->video_in_driver)
	{
		case VIDEO4LINUX:
		case VIDEO4LINUX2: return open_v4l(x, y, zoom);
		case SCREENCAPTURE:
			// Screen capture has no driver to translate for it: read_buffer passes this origin
			// along with each frame.
			set_capture_origin(x, y);
			capture_it = std::make_unique<GX_Capture>(w, h, in_config->screencapture_display);
			if(!capture_it->is_open())
			{
				fprintf(stderr, "VideoDevice::open_input: cannot open display \"%s\"\n",
						in_config->screencapture_display);
				return 1;
			}
			return 0;
		case CAPTURE_LML:
			start_keepalive();
			input_base = std::make_unique<VDeviceLML>(this);
			return input_base->open_input();
		case CAPTURE_FIREWIRE:
			input_base = std::make_unique<VDevice1394>(this, dv_start);
			return input_base->open_input();
	}
	return 1;
}

// The device file tells which Video4Linux interface it speaks: a device that
// answers the Video4Linux 2 capability query is captured through it, else
// one that answers the first interface's query through that.  The tuner's
// sound is switched on, the first translation sets the capture window up
// (the zoom of -1 differs from any asked for) and the inputs are listed.
int VideoDevice::open_v4l(int x, int y, float zoom)
{
	int fd = sysio->open(in_config->v4l_in_device, O_RDWR);
	if(fd < 0)
	{
		perror("VideoDevice::open_input");
		return 1;
	}
	sysio->fcntl(fd, F_SETFD, FD_CLOEXEC);
	v4l2_capability capability{};
	v4l1_capability old_capability{};
	if(sysio->ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0)
		in_config->video_in_driver = VIDEO4LINUX2;
	else if(sysio->ioctl(fd, V4L1_GCAP, &old_capability) == 0)
		in_config->video_in_driver = VIDEO4LINUX;
	else
	{
		fprintf(stderr, "VideoDevice::open_input: %s is no Video4Linux device\n",
				in_config->v4l_in_device);
		sysio->close(fd);
		return 1;
	}
	// This descriptor served only to ask for the interface. It is closed here because the driver
	// opens the device itself.
	sysio->close(fd);
	start_keepalive();
	if(in_config->video_in_driver == VIDEO4LINUX2)
		input_base = std::make_unique<VDeviceV4L2>(this, sysio);
	else
		input_base = std::make_unique<VDeviceV4L>(this, sysio);
	// set_mute acts only for the first interface; with Video4Linux 2 it returns 1 without doing
	// anything, and that result is ignored.
	if(!input_base->open_device()) set_mute(0);
	set_translation(x, y, zoom);
	{
		std::lock_guard<std::mutex> guard(translation_lock);
		translation_changed = 1;
	}
	// The requested zoom is above 0 and the current one is -1, so this goes through the driver's
	// open_input. If that fails, the driver object stays until close_all removes it.
	if(update_translation()) return 1;
	list_inputs();
	return 0;
}

// Writes the applied and the requested position together, so that no translation is left pending.
void VideoDevice::set_capture_origin(int x, int y)
{
	std::lock_guard<std::mutex> guard(translation_lock);
	capture_x = requested_x = x;
	capture_y = requested_y = y;
}

// Records the wish and leaves the device alone, so a call from the window's thread does not
// disturb a running read. A zoom that is not a number fails the comparison below and becomes 1 as
// well.
int VideoDevice::set_translation(int x, int y, float zoom)
{
	// A zoom of 0 or less would ask the device for no window at all.
	if(!(zoom > 0)) zoom = 1;
	std::lock_guard<std::mutex> guard(translation_lock);
	requested_x = x;
	requested_y = y;
	requested_zoom = zoom;
	if(x != capture_x || y != capture_y || zoom != this->zoom) translation_changed = 1;
	return 0;
}

int VideoDevice::update_translation()
{
	int driver = in_config->video_in_driver;
	int v4l = driver == VIDEO4LINUX || driver == VIDEO4LINUX2;
	int zoomed, restore_picture;
	int values[5];
	{
		// The window's thread compares with these as it sets a translation.
		std::lock_guard<std::mutex> guard(translation_lock);
		if(!translation_changed) return 0;
		// Cleared before the device is touched, so that a request arriving during the work sets it
		// again and is applied at the next frame.
		translation_changed = 0;
		capture_x = requested_x;
		capture_y = requested_y;
		zoomed = v4l && requested_zoom != zoom;
		if(zoomed) zoom = requested_zoom;
		restore_picture = picture_set;
		// Copied while the lock is held, so that the slow device calls below can run without it.
		std::copy(picture, picture + 5, values);
	}
	// Screen capture needs only the new position stored above.
	if(!v4l) return 0;
	if(!input_base) return 1;
	// A shift alone lets the driver recompute its rectangles and keep the device open.
	if(!zoomed) return input_base->translate();
	// The new window comes with a new setup, which starts the picture
	// controls from the middle: the user's picture goes back on.
	if(input_base->open_input()) return 1;
	if(restore_picture)
		input_base->set_picture(values[0], values[1], values[2], values[3], values[4]);
	return 0;
}

int VideoDevice::start_keepalive()
{
	keepalive = std::make_unique<KeepaliveThread>(this);
	return keepalive->start_keepalive();
}

int VideoDevice::read_buffer(VFrame *frame)
{
	if(!capture_configured) return 1;
	int driver = in_config->video_in_driver;
	// The counter counts down even while nothing captures, so a device that
	// fails still ends the blanking.
	if((driver == VIDEO4LINUX || driver == VIDEO4LINUX2) && latency_counter > 0)
	{
		frame->clear_frame();
		latency_counter--;
	}
	// The result can be ignored: a Video4Linux 2 driver whose reopening failed has no descriptor,
	// and its read_buffer returns 1.
	update_translation();
	switch(driver)
	{
		case SCREENCAPTURE:
			if(!capture_it || !capture_it->is_open()) return 1;
			return capture_it->capture_frame(frame, capture_x, capture_y);
		case VIDEO4LINUX:
		case VIDEO4LINUX2:
		case CAPTURE_LML:
		case CAPTURE_FIREWIRE:
		{
			if(!input_base) return 1;
			if(keepalive) keepalive->start_read();
			// The result is held back so that end_read follows start_read whether or not the read
			// succeeded.
			int result = input_base->read_buffer(frame);
			if(keepalive) keepalive->end_read();
			return result;
		}
	}
	return 1;
}

int VideoDevice::open_output(VideoConfig *settings, float frame_rate, int out_w, int out_h, int,
							 int)
{
	w = 1;
	*out_config = *settings;
	this->out_w = out_w;
	this->out_h = out_h;
	orate = frame_rate;
	// Dropped explicitly, because the assignments below would build the new driver before
	// destroying the old one.
	output_base.reset();
	switch(out_config->video_out_driver)
	{
		case PLAYBACK_X11: output_base = std::make_unique<VDeviceX11>(this); break;
		case PLAYBACK_LML: output_base = std::make_unique<VDeviceLML>(this); break;
		default: return 1;
	}
	if(output_base->open_output())
	{
		// Without a driver, write_buffer returns 1 and the other output calls give null or zero
		// instead of reaching one that did not open.
		output_base.reset();
		return 1;
	}
	return 0;
}

int VideoDevice::write_buffer(VFrame *frame)
{
	return output_base ? output_base->write_buffer(frame) : 1;
}

ArrayList<int> *VideoDevice::get_render_strategies()
{
	return output_base ? output_base->get_render_strategies() : nullptr;
}

int VideoDevice::output_visible() { return output_base ? output_base->output_visible() : 0; }

GX_Bitmap *VideoDevice::get_bitmap() { return output_base ? output_base->get_bitmap() : nullptr; }

int VideoDevice::start_playback()
{
	is_playing_back = 1;
	// An interrupt left from an earlier playback must not end this one.
	interrupt = 0;
	return output_base ? output_base->start_playback() : 1;
}

int VideoDevice::stop_playback()
{
	if(output_base) output_base->stop_playback();
	is_playing_back = 0;
	interrupt = 0;
	return 0;
}

int VideoDevice::interrupt_playback()
{
	interrupt = 1;
	return 0;
}

int VideoDevice::close_all()
{
	if(w && output_base)
	{
		output_base->close_all();
		output_base.reset();
	}
	if(r && capture_configured)
	{
		// Cleared first, so that a later read_buffer returns 1 before it touches a driver.
		capture_configured = 0;
		// A read waiting for a shared frame returns before its driver goes.
		stop_sharing();
		// The keepalive thread was given this object, so it is stopped before the driver goes, and
		// its own object is released afterwards.
		if(keepalive) keepalive->stop();
		if(input_base)
		{
			input_base->close_all();
			input_base.reset();
		}
		keepalive.reset();
		capture_it.reset();
	}
	// The names are arrays that the driver made with new[] and handed over, so they are freed one
	// by one before the list is emptied.
	for(int i = 0; i < input_sources.total; i++) delete[] input_sources.values[i];
	input_sources.remove_all();
	sharing_lock.reset();
	AudioDevice *paired = adevice;
	// Has to come last, since it clears the marks for an open input and output that are tested
	// above.
	reset_state();
	// The pairing belongs to the owner, not to one opening.
	adevice = paired;
	return 0;
}

int VideoDevice::set_adevice(AudioDevice *adevice)
{
	this->adevice = adevice;
	return 0;
}

int VideoDevice::captures_1394() { return r && in_config->video_in_driver == CAPTURE_FIREWIRE; }

int VideoDevice::get_shared_data(unsigned char *data, long bytes)
{
	if(input_base) input_base->get_shared_data(data, bytes);
	return 0;
}

int VideoDevice::stop_sharing()
{
	if(!sharing) return 0;
	sharing_lock.lock();
	// Set before the driver is told, so that a reader it releases can already see the flag.
	sharing_stopped = 1;
	sharing_lock.unlock();
	if(input_base) input_base->stop_sharing();
	return 0;
}

int VideoDevice::interrupt_crash()
{
	if(sharing) stop_sharing();
	return input_base ? input_base->interrupt_crash() : 0;
}

int VideoDevice::get_failed() { return keepalive && keepalive->failed > 0; }

int VideoDevice::set_field_order(int odd_field_first)
{
	swap_fields = !odd_field_first;
	return 0;
}

int VideoDevice::set_latency_counter(int value)
{
	// With a value of 3, the next three calls of read_buffer on an open Video4Linux input each
	// clear the frame and take one off.
	latency_counter = value;
	return 0;
}

int VideoDevice::set_channel(Channel *channel)
{
	if(!input_base || !channel) return 1;
	return input_base->set_channel(channel);
}

ArrayList<char *> *VideoDevice::list_inputs()
{
	// The driver is asked only while the list is empty; later calls return the same list, whose
	// names stay valid until close_all.
	if(!input_sources.total && input_base) input_base->list_inputs(&input_sources);
	return &input_sources;
}

int VideoDevice::set_picture(int brightness, int hue, int color, int contrast, int whiteness)
{
	if(!input_base) return 1;
	{
		const int values[5] = { brightness, hue, color, contrast, whiteness };
		std::lock_guard<std::mutex> guard(translation_lock);
		// Kept whether or not the device accepts the values, because update_translation sets them
		// again after a change of zoom reopens the device. The lock ends with this block, before
		// the driver is called.
		std::copy(values, values + 5, picture);
		picture_set = 1;
	}
	return input_base->set_picture(brightness, hue, color, contrast, whiteness);
}

int VideoDevice::set_mute(int mute)
{
	if(!input_base || in_config->video_in_driver != VIDEO4LINUX) return 1;
	return input_base->set_mute(mute);
}
