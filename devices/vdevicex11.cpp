/*
 * Shows played frames in the video output window by converting each into a bitmap that fits the
 * window. The bitmap is fetched for the first frame, kept for later ones and replaced once the
 * window has another size. Without a window or its gui, writing a frame does nothing and still
 * returns 0.
 */
#include "devices/vdevicex11.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "devices/videodevice.h"
#include "devices/videowindow.h"
#include "gxkit/bitmap.h"

VDeviceX11::VDeviceX11(VideoDevice *device)
	: VDeviceBase(device),
	  bitmap(nullptr),
	  bitmap_w(0),
	  bitmap_h(0),
	  output(device->mwindow ? device->mwindow->video_window : nullptr)
{
}

VDeviceX11::~VDeviceX11() { close_all(); }

int VDeviceX11::open_output()
{
	// The list is made once; the display's depth does not change.
	if(render_strategies.total) return 0;
	int depth = output && output->gui ? output->gui->get_depth() : 0;
	const int extra = depth == 16 ? 1 : depth == 32 ? 3 : 0;
	// A depth of 16 gives the codes 2, 4, 1 and a depth of 32 gives 2, 4, 3; for other depths
	// extra is 0 and is left out.
	for(int code : { 2, 4, extra })
		if(code) render_strategies.append(code);
	return 0;
}

int VDeviceX11::close_all()
{
	delete bitmap;
	bitmap = nullptr;
	bitmap_w = bitmap_h = 0;
	return 0;
}

int VDeviceX11::output_visible() { return output && output->gui && output->visible ? 1 : 0; }

int VDeviceX11::start_playback()
{
	if(output) output->init_video();
	return 0;
}

int VDeviceX11::stop_playback()
{
	if(!output) return 0;
	output->stop_video();
	// The last frame stays on the screen.
	if(bitmap) output->update(bitmap);
	return 0;
}

void VDeviceX11::check_size()
{
	if(bitmap && (output->get_w() != bitmap_w || output->get_h() != bitmap_h))
	{
		delete bitmap;
		bitmap = nullptr;
	}
}

GX_Bitmap *VDeviceX11::get_bitmap()
{
	if(!output || !output->gui) return nullptr;
	check_size();
	if(!bitmap)
	{
		bitmap = output->get_bitmap();
		// Remembered so that check_size can tell at the next frame whether the window has changed
		// size.
		bitmap_w = output->get_w();
		bitmap_h = output->get_h();
	}
	return bitmap;
}

int VDeviceX11::write_buffer(VFrame *frame)
{
	if(!output || !output->gui || !frame) return 0;
	GX_Bitmap *target = get_bitmap();
	if(!target) return 0;
	MainWindow *mwindow = device->mwindow;
	int use_alpha = mwindow->preferences ? mwindow->preferences->video_use_alpha : 0;
	target->read_frame(frame, 0, 0, device->out_w, device->out_h, use_alpha);
	output->update(target);
	return 0;
}
