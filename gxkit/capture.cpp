#include "gxkit/capture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>

#include "gxkit/vframe.h"
#include "gxkit/window.h"

namespace {

int shift_of(unsigned long mask)
{
	int shift = 0;
	while(mask && !((mask >> shift) & 1)) shift++;
	return shift;
}

}

GX_Capture::GX_Capture(int w, int h, const char *display_name) : w(std::max(w, 1)), h(std::max(h, 1))
{
	gx_init_threads();
	if(display_name && !display_name[0]) display_name = nullptr;
	display = XOpenDisplay(display_name);
	if(!display)
		fprintf(stderr, "GX_Capture::GX_Capture: cannot open display \"%s\"\n",
			display_name ? display_name : "");
}

GX_Capture::~GX_Capture()
{
	if(display) XCloseDisplay(display);
}

int GX_Capture::capture_frame(VFrame *frame, int x, int y)
{
	if(!display || !frame || !frame->get_rows()) return 1;
	int model = frame->get_color_model();
	if(model != VFRAME_RAW && model != VFRAME_VPIXEL) return 1;
	int screen = DefaultScreen(display);
	int x1 = std::max(x, 0), y1 = std::max(y, 0);
	int x2 = std::min({x + w, DisplayWidth(display, screen), x1 + frame->get_w()});
	int y2 = std::min({y + h, DisplayHeight(display, screen), y1 + frame->get_h()});
	if(x2 <= x1 || y2 <= y1) return 1;
	XImage *image = XGetImage(display, RootWindow(display, screen), x1, y1, x2 - x1, y2 - y1,
		AllPlanes, ZPixmap);
	if(!image) return 1;
	Visual *visual = DefaultVisual(display, screen);
	int rs = shift_of(visual->red_mask), gs = shift_of(visual->green_mask),
	    bs = shift_of(visual->blue_mask);
	unsigned char **rows = frame->get_rows();
	int bytes = model == VFRAME_RAW ? 3 : 4;
	for(int row = 0; row < y2 - y1; row++)
	{
		unsigned char *out = rows[row];
		for(int column = 0; column < x2 - x1; column++, out += bytes)
		{
			unsigned long pixel = XGetPixel(image, column, row);
			out[0] = static_cast<unsigned char>((pixel & visual->red_mask) >> rs);
			out[1] = static_cast<unsigned char>((pixel & visual->green_mask) >> gs);
			out[2] = static_cast<unsigned char>((pixel & visual->blue_mask) >> bs);
			if(bytes == 4) out[3] = 0xFF;
		}
	}
	XDestroyImage(image);
	return 0;
}
