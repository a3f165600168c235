#ifndef OSTREL_VDEVICEX11_H
#define OSTREL_VDEVICEX11_H

#include "devices/vdevicebase.h"

class VideoWindow;

// Plays frames into a bitmap of the video output window.
class VDeviceX11 : public VDeviceBase
{
public:
	explicit VDeviceX11(VideoDevice *device);
	~VDeviceX11() override;

	int open_input() override { return 0; }
	int open_output() override;
	int close_all() override;
	int write_buffer(VFrame *frame) override;
	int read_buffer(VFrame *) override { return 1; }
	ArrayList<int> *get_render_strategies() override { return &render_strategies; }
	int output_visible() override;
	int start_playback() override;
	int stop_playback() override;
	GX_Bitmap *get_bitmap() override;

	GX_Bitmap *bitmap;
	int bitmap_w, bitmap_h;
	ArrayList<int> render_strategies;
	VideoWindow *output;

private:
	// Drops a bitmap made for another window size.
	void check_size();
};

#endif
