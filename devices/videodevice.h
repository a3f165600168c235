#ifndef OSTREL_VIDEODEVICE_H
#define OSTREL_VIDEODEVICE_H

#include "core/arraylist.h"
#include "devices/audiodevice.h"
#include "gxkit/mutex.h"

#include <atomic>
#include <memory>
#include <mutex>

class AudioDevice;
struct dv_grabber_state;
class Channel;
class GX_Bitmap;
class GX_Capture;
class KeepaliveThread;
class MainWindow;
class SysIo;
class VDeviceBase;
class VFrame;
class VideoConfig;

// Capture driver codes (VIDEO_IN_DRIVER).
enum
{
	VIDEO4LINUX = 0,
	VIDEO4LINUX2 = 1,
	SCREENCAPTURE = 2,
	CAPTURE_LML = 3,
	CAPTURE_FIREWIRE = 4
};

// Playback driver codes (VIDEO_OUT_DRIVER); 2 has no driver.
enum
{
	PLAYBACK_X11 = 0,
	PLAYBACK_LML = 1,
	PLAYBACK_FIREWIRE = 2
};

// The one front end through which video frames are captured and played.
// The drivers sit behind VDeviceBase; screen capture goes through the
// toolkit's grabber.  Shares DV frames with the paired audio device when
// both capture from IEEE 1394.
class VideoDevice : public DVFrameSharing
{
public:
	explicit VideoDevice(MainWindow *mwindow = nullptr);
	~VideoDevice() override;
	VideoDevice(const VideoDevice &) = delete;
	VideoDevice &operator=(const VideoDevice &) = delete;

	// 0 when the capture source opened, 1 when it failed (reads then fail
	// too).
	int open_input(VideoConfig *settings, int w, int h, int x, int y, float zoom, float frame_rate);
	// 0 when a new frame was captured; 1 when none was.
	int read_buffer(VFrame *frame);
	// 0 when the playback driver opened; 1 leaves no driver.
	int open_output(VideoConfig *settings, float frame_rate, int out_w, int out_h, int = 0,
					int = 0);
	int write_buffer(VFrame *frame);
	ArrayList<int> *get_render_strategies();
	int output_visible();
	GX_Bitmap *get_bitmap();
	int start_playback();
	int stop_playback();
	int interrupt_playback();
	int close_all();

	int set_adevice(AudioDevice *adevice);
	int captures_1394() override;
	int get_shared_data(unsigned char *data, long bytes) override;
	int stop_sharing() override;
	// Releases a capture read that hangs; in shared DV capture that ends the
	// sharing, since no grabber of its own could be interrupted.
	int interrupt_crash();
	// 1 when the watchdog counts a source that stopped delivering.
	int get_failed();
	ArrayList<char *> *get_inputs() { return &input_sources; }
	// 0 hands the second field of a motion-JPEG frame out first.
	int set_field_order(int odd_field_first);
	// The next `value` Video4Linux reads start from a cleared frame, so
	// that what a new translation does not cover shows black.
	int set_latency_counter(int value);
	// Moves the capture window to x, y at zoom; the next read applies it.
	// Callable from any thread while another captures.
	int set_translation(int x, int y, float zoom);
	// Applies a translation set since the last read: a new zoom sets the
	// Video4Linux window up again, a new x or y only moves the cut-out.
	int update_translation();
	// Tuning and picture controls of the capture source; 1 where it has
	// none.
	int set_channel(Channel *channel);
	int set_picture(int brightness, int hue, int color, int contrast, int whiteness);
	// The tuner's sound on (0) or off (1); Video4Linux 1 only.
	int set_mute(int mute);
	// The input names, read when the capture opened (asked of the source
	// again when it had none).
	ArrayList<char *> *list_inputs();

	// How an IEEE 1394 capture's own grabber starts; null for the bus.  A
	// test feeds the grabber instead.
	int (*dv_start)(dv_grabber_state *grabber, int port, int channel, int slots) = nullptr;

	// The system calls the Video4Linux drivers make; a test stands in here.
	void set_sysio(SysIo *io) { sysio = io; }
	SysIo *get_sysio() const { return sysio; }

	VDeviceBase *get_input_base() { return input_base.get(); }
	VDeviceBase *get_output_base() { return output_base.get(); }
	KeepaliveThread *get_keepalive() { return keepalive.get(); }

	float orate;
	int out_w, out_h;
	int capture_w, capture_h;
	int r, w;
	MainWindow *mwindow;
	float frame_rate;
	// The translation in use, and the one asked for that the next read
	// applies.
	int capture_x, capture_y;
	float zoom;
	int requested_x, requested_y;
	float requested_zoom;
	int translation_changed;
	std::atomic<int> latency_counter;
	int capture_configured;
	ArrayList<char *> input_sources;
	int swap_fields;
	std::atomic<int> interrupt, is_playing_back;
	AudioDevice *adevice;
	std::atomic<int> sharing, sharing_stopped;
	Mutex sharing_lock;
	std::unique_ptr<VideoConfig> in_config, out_config;
	SysIo *sysio;

private:
	void reset_state();
	int open_v4l(int x, int y, float zoom);
	// Where a screen capture starts, before any translation.
	void set_capture_origin(int x, int y);
	// Guards the requested translation and the picture between the window's
	// thread and the capture thread.
	std::mutex translation_lock;
	// The picture last set, given to the device again after a new setup.
	int picture_set = 0;
	int picture[5] = {};
	int start_keepalive();

	std::unique_ptr<VDeviceBase> input_base, output_base;
	std::unique_ptr<KeepaliveThread> keepalive;
	std::unique_ptr<GX_Capture> capture_it;
};

#endif
