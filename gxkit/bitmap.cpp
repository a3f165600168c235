/*
 * Keeps an image in the display's own pixel format, fills it from RGB or VPixel rows and puts it
 * on a drawable. The constructor tries a shared memory segment first and falls back to an image
 * with its own pixels if any step fails. read_frame converts pixel by pixel through put_rgb, which
 * stores whole words when the format allows it. write_drawable then sends the result, and by
 * default waits until the server has read it. Without a display there is no image, and reading and
 * drawing return 1.
 */
#include "gxkit/bitmap.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xvlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gxkit/vframe.h"
#include "gxkit/window.h"

namespace {

int lowest_bit(unsigned long mask)
{
	// A mask of 0xFF00 gives 8; an empty mask gives 0 and does not loop forever.
	int shift = 0;
	while(mask && !((mask >> shift) & 1)) shift++;
	return shift;
}

} // namespace

XImage *gx_create_image(Display *display, Visual *visual, int depth, int w, int h,
						const char *caller)
{
	// The image is made first so that its own row length sizes the pixels.
	XImage *image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, w, h, 32, 0);
	if(!image)
	{
		fprintf(stderr, "%s: cannot make a %d x %d image\n", caller, w, h);
		return nullptr;
	}
	image->data = static_cast<char *>(calloc(static_cast<size_t>(image->bytes_per_line), h));
	if(!image->data)
	{
		fprintf(stderr, "%s: no memory for a %d x %d image\n", caller, w, h);
		// The data pointer is still null, so only the image structure is freed.
		XDestroyImage(image);
		return nullptr;
	}
	return image;
}

GX_Bitmap::GX_Bitmap(GX_Window *top, int width, int height, int allow_shm)
	: top(top), w(std::max(width, 1)), h(std::max(height, 1))
{
	Display *display = top ? top->get_display() : nullptr;
	// A window whose display did not open: no image, and every read and
	// draw of the bitmap fails.
	if(!display) return;
	Visual *visual = top->get_visual();
	int depth = top->get_depth();
	red_shift = lowest_bit(visual->red_mask);
	green_shift = lowest_bit(visual->green_mask);
	blue_shift = lowest_bit(visual->blue_mask);

	unsigned int xv_version, xv_release, xv_request, xv_event, xv_error;
	if(XvQueryExtension(display, &xv_version, &xv_release, &xv_request, &xv_event, &xv_error) ==
	   Success)
	{
		unsigned int count = 0;
		XvAdaptorInfo *info = nullptr;
		if(XvQueryAdaptors(display, RootWindow(display, top->get_screen()), &count, &info) ==
		   Success)
		{
			xv_adaptors = static_cast<int>(count);
			if(info) XvFreeAdaptorInfo(info);
		}
	}

	if(allow_shm && XShmQueryExtension(display))
	{
		image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &shm_info, w, h);
		if(image)
		{
			// Sized by the image's own row length, which may include padding beyond w pixels.
			shm_info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h,
									IPC_CREAT | 0600);
			if(shm_info.shmid >= 0)
			{
				shm_info.shmaddr = image->data =
					static_cast<char *>(shmat(shm_info.shmid, nullptr, 0));
				shm_info.readOnly = False;
				if(image->data != reinterpret_cast<char *>(-1) && XShmAttach(display, &shm_info))
				{
					// Attaching is only a queued request. The sync lets the server carry it out
					// before the segment is marked for removal, after which a late attach could
					// fail.
					XSync(display, False);
					shared = 1;
				}
				// Removed now: it goes away when both sides detach.
				shmctl(shm_info.shmid, IPC_RMID, nullptr);
				if(!shared && image->data != reinterpret_cast<char *>(-1)) shmdt(image->data);
			}
			if(!shared)
			{
				// The pixels belong to the segment and not to the image, so the pointer is dropped
				// before the image is destroyed.
				image->data = nullptr;
				XDestroyImage(image);
				image = nullptr;
			}
		}
	}
	if(!image) image = gx_create_image(display, visual, depth, w, h, "GX_Bitmap::GX_Bitmap");
	// Holds only for 32-bit pixels laid out as 0xRRGGBB, low byte first; other formats take the
	// slower XPutPixel path.
	fast_32 = image && image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
			  visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
			  visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

GX_Bitmap::~GX_Bitmap()
{
	if(!image) return;
	if(shared)
	{
		// The server lets go first and the sync makes sure of it; then this side detaches, which
		// frees the segment already marked for removal.
		XShmDetach(top->get_display(), &shm_info);
		XSync(top->get_display(), False);
		shmdt(shm_info.shmaddr);
		image->data = nullptr;
	}
	XDestroyImage(image);
}

void GX_Bitmap::put_rgb(int x, int y, int r, int g, int b)
{
	if(fast_32)
	{
		// Red 255, green 128 and blue 0 are stored as 0xFF8000. Nothing checks x and y here, so
		// callers must keep them inside the bitmap.
		auto *row = reinterpret_cast<uint32_t *>(image->data +
												 static_cast<long>(y) * image->bytes_per_line);
		row[x] = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
				 static_cast<uint32_t>(b);
		return;
	}
	XPutPixel(image, x, y, top->get_pixel((r << 16) | (g << 8) | b));
}

int GX_Bitmap::read_frame(VFrame *frame, int fx, int fy, int fw, int fh, int use_alpha)
{
	if(!image || !frame || !frame->get_rows()) return 1;
	int model = frame->get_color_model();
	if(model != VFRAME_RAW && model != VFRAME_VPIXEL) return 1;
	fx = std::max(fx, 0);
	fy = std::max(fy, 0);
	// With a 320 pixel wide bitmap, a 300 pixel wide frame, fx 100 and fw 400, 200 pixels are
	// copied. A region starting past the frame's edge gives zero or less, and the loops copy
	// nothing.
	int cw = std::min({ fw, w, frame->get_w() - fx });
	int ch = std::min({ fh, h, frame->get_h() - fy });
	unsigned char **rows = frame->get_rows();
	for(int y = 0; y < ch; y++)
	{
		const unsigned char *in = rows[fy + y];
		if(model == VFRAME_RAW)
		{
			in += fx * 3;
			for(int x = 0; x < cw; x++, in += 3) put_rgb(x, y, in[0], in[1], in[2]);
		}
		else
		{
			in += fx * 4;
			for(int x = 0; x < cw; x++, in += 4)
			{
				// A colour of 200 with alpha 128 becomes 100, as if the frame lay over black.
				if(use_alpha)
					put_rgb(x, y, in[0] * in[3] / 255, in[1] * in[3] / 255, in[2] * in[3] / 255);
				else
					put_rgb(x, y, in[0], in[1], in[2]);
			}
		}
	}
	return 0;
}

int GX_Bitmap::read_frame(unsigned char **rows, int fw, int fh)
{
	if(!image || !rows) return 1;
	int cw = std::min(fw, w), ch = std::min(fh, h);
	for(int y = 0; y < ch; y++)
	{
		const unsigned char *in = rows[y];
		for(int x = 0; x < cw; x++, in += 3) put_rgb(x, y, in[0], in[1], in[2]);
	}
	return 0;
}

int GX_Bitmap::get_pixel(int x, int y) const
{
	// A position outside the bitmap reads as 0, the same as a black pixel.
	if(!image || x < 0 || y < 0 || x >= w || y >= h) return 0;
	unsigned long pixel = XGetPixel(image, x, y);
	Visual *visual = top->get_visual();
	auto part = [&](unsigned long mask, int shift) {
		return static_cast<int>(((pixel & mask) >> shift) & 0xFF);
	};
	return (part(visual->red_mask, red_shift) << 16) |
		   (part(visual->green_mask, green_shift) << 8) | part(visual->blue_mask, blue_shift);
}

int GX_Bitmap::write_drawable(Drawable drawable, int x, int y, int dont_wait)
{
	if(!image) return 1;
	Display *display = top->get_display();
	GC gc = top->get_gc();
	// The graphics context is the window's, so an inverse mode left in it would otherwise apply to
	// the image.
	XSetFunction(display, gc, GXcopy);
	if(shared)
		XShmPutImage(display, drawable, gc, image, 0, 0, x, y, w, h, False);
	else
		XPutImage(display, drawable, gc, image, 0, 0, x, y, w, h);
	// The shared image must not change while the server still reads it.
	if(dont_wait)
		XFlush(display);
	else
		XSync(display, False);
	return 0;
}
