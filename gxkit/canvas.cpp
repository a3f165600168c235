/*
 * Works on the canvas's pixmap; of the methods here only draw_bitmap calls flash() itself, so
 * after the others the caller must do it. Slides, vertical text and clipping share the top-level
 * window's one graphics context, so whatever one of them leaves set there also affects the next.
 * For that reason the copying code selects GXcopy before it starts. clear_strip and the slides
 * also keep counts, which dump_state prints.
 */
#include "gxkit/canvas.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

#include "gxkit/bitmap.h"
#include "gxkit/window.h"

GX_Canvas::GX_Canvas(int x, int y, int w, int h, int background)
	: GX_WindowBase(x, y, w, h, background)
{
	current_color = 0xFFFFFF;
}

GX_Canvas::~GX_Canvas() = default;

namespace {

// Copies a rectangle inside the one pixmap; XCopyArea handles overlapping source and destination,
// so the slides need no scratch copy. Without a window, a pixmap or a positive size it does
// nothing.
void copy_within(GX_WindowBase *canvas, int sx, int sy, int cw, int ch, int dx, int dy)
{
	GX_Window *top = canvas->get_top_level();
	if(!top || !canvas->get_pixmap() || cw <= 0 || ch <= 0) return;
	GC gc = top->get_gc();
	XSetFunction(top->get_display(), gc, GXcopy);
	XCopyArea(top->get_display(), canvas->get_pixmap(), canvas->get_pixmap(), gc, sx, sy, cw, ch,
			  dx, dy);
}

} // namespace

int GX_Canvas::set_clip(int cx, int cy, int cw, int ch)
{
	if(!top || !top->get_display()) return 1;
	// Negative sizes become 0, which clips everything away; cast directly, -1 would turn into
	// 65535 and clip almost nothing.
	XRectangle r = { static_cast<short>(cx), static_cast<short>(cy),
					 static_cast<unsigned short>(std::max(cw, 0)),
					 static_cast<unsigned short>(std::max(ch, 0)) };
	XSetClipRectangles(top->get_display(), top->get_gc(), 0, 0, &r, 1, Unsorted);
	return 0;
}

int GX_Canvas::clear_clip()
{
	if(!top || !top->get_display()) return 1;
	XSetClipMask(top->get_display(), top->get_gc(), None);
	return 0;
}

int GX_Canvas::clear_strip(int cx, int cy, int cw, int ch)
{
	clears++;
	last_clear[0] = cx;
	last_clear[1] = cy;
	last_clear[2] = cw;
	last_clear[3] = ch;
	return clear_box(cx, cy, cw, ch);
}

void GX_Canvas::dump_state(std::string &out)
{
	GX_WindowBase::dump_state(out);
	out += " clears=" + std::to_string(clears) + " slides=" + std::to_string(slides) +
		   " last_clear=" + std::to_string(last_clear[0]) + "," + std::to_string(last_clear[1]) +
		   "," + std::to_string(last_clear[2]) + "," + std::to_string(last_clear[3]);
}

// Moves columns n to w - 1 to the left edge: with w = 100 and n = 30, columns 30-99 land on 0-69
// and 70-99 keep their old pixels. A shift of 0 or less succeeds without work. A shift of w or
// more returns 1 and moves nothing, since no column would survive; the caller then has to redraw
// the whole canvas. The other slides follow the same rule.
int GX_Canvas::slide_left(int n)
{
	if(n <= 0 || n >= w) return n <= 0 ? 0 : 1;
	slides++;
	copy_within(this, n, 0, w - n, h, 0, 0);
	return 0;
}

int GX_Canvas::slide_right(int n)
{
	if(n <= 0 || n >= w) return n <= 0 ? 0 : 1;
	slides++;
	copy_within(this, 0, 0, w - n, h, n, 0);
	return 0;
}

int GX_Canvas::slide_up(int n)
{
	if(n <= 0 || n >= h) return n <= 0 ? 0 : 1;
	slides++;
	copy_within(this, 0, n, w, h - n, 0, 0);
	return 0;
}

int GX_Canvas::slide_down(int n)
{
	if(n <= 0 || n >= h) return n <= 0 ? 0 : 1;
	slides++;
	copy_within(this, 0, 0, w, h - n, 0, n);
	return 0;
}

int GX_Canvas::draw_vertical_text(int tx, int ty, const char *text, int fg, int bg)
{
	if(!pixmap || !text || !text[0]) return 1;
	// Text that far off the canvas cannot show.
	if(!x_coordinate_fits(tx) || !x_coordinate_fits(ty)) return 0;
	Display *display = top->get_display();
	int length = static_cast<int>(strlen(text));
	int text_w = std::max(get_text_width(current_font, text, length), 1);
	int ascent = get_text_ascent(current_font);
	int text_h = std::max(get_text_height(current_font), 1);
	// Draw the text flat into a scratch pixmap, read it back and put it
	// turned into the canvas.
	Pixmap flat = XCreatePixmap(display, xwindow, text_w, text_h, top->get_depth());
	GC gc = top->get_gc();
	XSetFunction(display, gc, GXcopy);
	XSetForeground(display, gc, top->get_pixel(bg));
	XFillRectangle(display, flat, gc, 0, 0, text_w, text_h);
	XSetForeground(display, gc, top->get_pixel(fg));
	if(XFontStruct *font = top->get_font(current_font)) XSetFont(display, gc, font->fid);
	XDrawString(display, flat, gc, 0, ascent, text, length);
	XImage *source = XGetImage(display, flat, 0, 0, text_w, text_h, AllPlanes, ZPixmap);
	XFreePixmap(display, flat);
	if(!source) return 1;
	// Width and height change places: text 30 wide and 12 high needs an image 12 wide and 30 high.
	// In it source pixel (0, 0) goes to (11, 0) and (29, 11) goes to (0, 29).
	XImage *turned = gx_create_image(display, top->get_visual(), top->get_depth(), text_h, text_w,
									 "GX_Canvas::draw_vertical_text");
	if(!turned)
	{
		XDestroyImage(source);
		return 1;
	}
	// Clockwise: the first letter at the top, the glyphs' tops to the right.
	for(int sy = 0; sy < text_h; sy++)
		for(int sx = 0; sx < text_w; sx++)
			XPutPixel(turned, text_h - 1 - sy, sx, XGetPixel(source, sx, sy));
	if(inverse)
	{
		// XOR mode inverts with the text's pixels.
		XSetFunction(display, gc, GXxor);
	}
	XPutImage(display, pixmap, gc, turned, 0, 0, tx, ty, text_h, text_w);
	// The context is shared, so XOR must not stay set for whoever draws next.
	XSetFunction(display, gc, GXcopy);
	XDestroyImage(turned);
	XDestroyImage(source);
	return 0;
}

// Horizontally the stem covers columns ex and ex + 1, rows ey - 5 to ey + 5, and the arms start at
// ex + 2. Moving an arm onto the stem would make XOR drawing restore the shared pixels.
int GX_Canvas::draw_start_edit(int ex, int ey, int vertical)
{
	if(vertical)
	{
		draw_box(ex - 5, ey, 11, 2);
		draw_box(ex - 5, ey + 2, 2, 4);
		draw_box(ex + 4, ey + 2, 2, 4);
	}
	else
	{
		draw_box(ex, ey - 5, 2, 11);
		draw_box(ex + 2, ey - 5, 4, 2);
		draw_box(ex + 2, ey + 4, 4, 2);
	}
	return 0;
}

int GX_Canvas::draw_end_edit(int ex, int ey, int vertical)
{
	if(vertical)
	{
		draw_box(ex - 5, ey - 1, 11, 2);
		draw_box(ex - 5, ey - 5, 2, 4);
		draw_box(ex + 4, ey - 5, 2, 4);
	}
	else
	{
		draw_box(ex - 1, ey - 5, 2, 11);
		draw_box(ex - 5, ey - 5, 4, 2);
		draw_box(ex - 5, ey + 4, 4, 2);
	}
	return 0;
}

GX_Bitmap *GX_Canvas::new_bitmap(int bw, int bh, int)
{
	if(!top || !top->get_display()) return nullptr;
	return new GX_Bitmap(top, bw, bh);
}

// Shows only the rectangle the bitmap covers, and only if writing it to the pixmap succeeded.
int GX_Canvas::draw_bitmap(GX_Bitmap *bitmap, int dont_wait, int bx, int by)
{
	if(!bitmap || !pixmap) return 1;
	if(bitmap->write_drawable(pixmap, bx, by, dont_wait)) return 1;
	return flash(bx, by, bitmap->get_w(), bitmap->get_h());
}
