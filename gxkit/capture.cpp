/*
 * Reads a rectangle of the root window and unpacks its pixels into a frame's bytes. The
 * constructor tries to set up shared memory; whenever that fails, shm_image stays or becomes null,
 * and capture_frame uses XGetImage instead. Both routes end in copy_out. The shared image has the
 * fixed size w x h, so it serves only grabs that nothing cuts.
 */
#include "gxkit/capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>

#include "gxkit/vframe.h"
#include "gxkit/window.h"

namespace {

// Position of the mask's lowest set bit: 0xFF0000 gives 16. An empty mask gives 0; without the
// test for it the loop would never end.
int shift_of(unsigned long mask)
{
	int shift = 0;
	while(mask && !((mask >> shift) & 1)) shift++;
	return shift;
}

} // namespace

GX_Capture::GX_Capture(int w, int h, const char *display_name)
	: w(std::max(w, 1)), h(std::max(h, 1))
{
	gx_init_threads();
	if(display_name && !display_name[0]) display_name = nullptr;
	display = XOpenDisplay(display_name);
	if(!display)
		fprintf(stderr, "GX_Capture::GX_Capture: cannot open display \"%s\"\n",
				display_name ? display_name : "");
	else
		open_shm();
}

GX_Capture::~GX_Capture()
{
	// The server must be told to detach while the connection is still open.
	close_shm();
	if(display) XCloseDisplay(display);
}

void GX_Capture::open_shm()
{
	if(!XShmQueryExtension(display)) return;
	int screen = DefaultScreen(display);
	XImage *image =
		XShmCreateImage(display, DefaultVisual(display, screen),
						static_cast<unsigned int>(DefaultDepth(display, screen)), ZPixmap, nullptr,
						&shm_info, static_cast<unsigned int>(w), static_cast<unsigned int>(h));
	if(!image) return;
	shm_info.shmid =
		shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
	if(shm_info.shmid < 0)
	{
		XDestroyImage(image);
		return;
	}
	void *address = shmat(shm_info.shmid, nullptr, 0);
	int attached = 0;
	if(address != reinterpret_cast<void *>(-1))
	{
		shm_info.shmaddr = image->data = static_cast<char *>(address);
		shm_info.readOnly = False;
		attached = XShmAttach(display, &shm_info) != 0;
		// Makes the server process the attach request before the segment is marked for removal
		// below; XShmAttach alone only queues it.
		XSync(display, False);
	}
	// Both sides hold it now (or never will): it goes when they detach.
	shmctl(shm_info.shmid, IPC_RMID, nullptr);
	if(attached)
	{
		shm_image = image;
		// A server that cannot reach the segment (another host) fails here.
		int screen_w = DisplayWidth(display, screen), screen_h = DisplayHeight(display, screen);
		// The trial grab must lie inside the screen, or the request itself is an error. A larger
		// capture skips it, as it can never take the shared route anyway.
		if(w <= screen_w && h <= screen_h &&
		   !XShmGetImage(display, RootWindow(display, screen), shm_image, 0, 0, AllPlanes))
		{
			close_shm();
		}
		return;
	}
	if(address != reinterpret_cast<void *>(-1)) shmdt(address);
	// The pixels belong to the segment, not to the heap, so the pointer is cleared before the
	// image is destroyed.
	image->data = nullptr;
	XDestroyImage(image);
}

// Does nothing when no segment is in use, so it may be called repeatedly. The server lets go
// first, then this process.
void GX_Capture::close_shm()
{
	if(!shm_image) return;
	XShmDetach(display, &shm_info);
	XSync(display, False);
	shmdt(shm_info.shmaddr);
	shm_image->data = nullptr;
	XDestroyImage(shm_image);
	shm_image = nullptr;
}

int GX_Capture::capture_frame(VFrame *frame, int x, int y)
{
	if(!display || !frame || !frame->get_rows()) return 1;
	int model = frame->get_color_model();
	// copy_out knows only these two layouts, of 3 and 4 bytes a pixel.
	if(model != VFRAME_RAW && model != VFRAME_VPIXEL) return 1;
	int screen = DefaultScreen(display);
	int x1 = std::max(x, 0), y1 = std::max(y, 0);
	// With a screen 1920 wide, w = 640 and x = 1600, x2 is 1920 and 320 columns are read. Frame
	// pixels outside the cut region keep their old content.
	int x2 = std::min({ x + w, DisplayWidth(display, screen), x1 + frame->get_w() });
	int y2 = std::min({ y + h, DisplayHeight(display, screen), y1 + frame->get_h() });
	if(x2 <= x1 || y2 <= y1) return 1;
	Window root = RootWindow(display, screen);
	if(shm_image && x1 == x && y1 == y && x2 - x1 == w && y2 - y1 == h)
	{
		if(XShmGetImage(display, root, shm_image, x, y, AllPlanes))
		{
			copy_out(shm_image, frame, w, h);
			return 0;
		}
		// One failed shared grab ends shared memory for this object; this call and later ones use
		// XGetImage.
		close_shm();
	}
	XImage *image = XGetImage(display, root, x1, y1, static_cast<unsigned int>(x2 - x1),
							  static_cast<unsigned int>(y2 - y1), AllPlanes, ZPixmap);
	if(!image) return 1;
	copy_out(image, frame, x2 - x1, y2 - y1);
	XDestroyImage(image);
	return 0;
}

// Isolates each channel with its mask and shifts it down: under masks 0xFF0000, 0xFF00 and 0xFF,
// pixel 0x336699 becomes 0x33, 0x66, 0x99. A fourth byte is set to 0xFF.
void GX_Capture::copy_out(XImage *image, VFrame *frame, int columns, int row_count)
{
	Visual *visual = DefaultVisual(display, DefaultScreen(display));
	int rs = shift_of(visual->red_mask), gs = shift_of(visual->green_mask),
		bs = shift_of(visual->blue_mask);
	unsigned char **rows = frame->get_rows();
	int bytes = frame->get_color_model() == VFRAME_RAW ? 3 : 4;
	for(int row = 0; row < row_count; row++)
	{
		unsigned char *out = rows[row];
		for(int column = 0; column < columns; column++, out += bytes)
		{
			unsigned long pixel = XGetPixel(image, column, row);
			out[0] = static_cast<unsigned char>((pixel & visual->red_mask) >> rs);
			out[1] = static_cast<unsigned char>((pixel & visual->green_mask) >> gs);
			out[2] = static_cast<unsigned char>((pixel & visual->blue_mask) >> bs);
			if(bytes == 4) out[3] = 0xFF;
		}
	}
}
