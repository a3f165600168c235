#ifndef GXKIT_BITMAP_H
#define GXKIT_BITMAP_H

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

class GX_Window;
class VFrame;

// An image in the X server's pixel format that frames are copied into and
// that a canvas puts on the screen.  With MIT-SHM (a local server) the
// image lives in a shared segment, removed as soon as both sides attached;
// otherwise it is a plain image sent with XPutImage.  XVideo is only
// detected: servers without an adaptor (Xvfb) have nothing to use.
class GX_Bitmap
{
public:
	GX_Bitmap(GX_Window *top, int w, int h, int allow_shm = 1);
	~GX_Bitmap();

	GX_Bitmap(const GX_Bitmap &) = delete;
	GX_Bitmap &operator=(const GX_Bitmap &) = delete;

	// The region (x, y, w, h) of the frame goes to the bitmap's top left,
	// cut to the bitmap.  Frames of colour model 0 (RGB) and 1 (VPixel);
	// use_alpha scales the colours of VPixel frames by their alpha.
	int read_frame(VFrame *frame, int x, int y, int w, int h, int use_alpha);
	// Rows of three-byte RGB pixels, w x h, cut to the bitmap.
	int read_frame(unsigned char **rows, int w, int h);

	int get_w() const { return w; }
	int get_h() const { return h; }
	int is_shared() const { return shared; }
	int has_xv() const { return xv_adaptors > 0; }
	XImage *get_image() const { return image; }
	// 0xRRGGBB of a pixel, for tests and probes.
	int get_pixel(int x, int y) const;

	int write_drawable(Drawable drawable, int x, int y, int dont_wait);

private:
	void put_rgb(int x, int y, int r, int g, int b);

	GX_Window *top;
	int w, h;
	int shared = 0;
	int xv_adaptors = 0;
	XImage *image = nullptr;
	XShmSegmentInfo shm_info = {};
	int red_shift = 16, green_shift = 8, blue_shift = 0;
	int fast_32 = 0;
};

// A plain ZPixmap image of w x h with zeroed pixels of its own, or null
// with a message that starts with `caller` when the memory is not there.
// XDestroyImage frees it with its pixels.
XImage *gx_create_image(Display *display, Visual *visual, int depth, int w, int h,
						const char *caller);

#endif
