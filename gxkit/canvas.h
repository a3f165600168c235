#ifndef GXKIT_CANVAS_H
#define GXKIT_CANVAS_H

#include "gxkit/windowbase.h"

class GX_Bitmap;

// A drawing area backed by a pixmap of its size.  Nothing drawn shows until
// flash(); an Expose is answered from the pixmap.  XOR drawing
// (set_inverse) uses the colour's pixel with GXxor, so drawing the same
// thing twice restores the pixels exactly.  Resizing gives a cleared pixmap;
// the program redraws.
class GX_Canvas : public GX_WindowBase
{
public:
	GX_Canvas(int x, int y, int w, int h, int background = 0);
	~GX_Canvas() override;

	// Move the content by n pixels; the uncovered strip keeps its old pixels
	// and is cleared by the caller.
	int slide_left(int n);
	int slide_right(int n);
	int slide_up(int n);
	int slide_down(int n);

	// Drawing (not sliding or flashing) stays inside the rectangle until
	// clear_clip.  The clip belongs to the window's one graphics context:
	// clear it before anything else draws.
	int set_clip(int x, int y, int w, int h);
	int clear_clip();

	// clear_box for an area that is drawn again next.  The test hook's dump
	// counts these and the slides, and names the last area cleared.
	int clear_strip(int x, int y, int w, int h);

	// Text turned 90 degrees, read from top to bottom, with its top-left
	// corner at (x, y), in colour fg on a box of colour bg.
	int draw_vertical_text(int x, int y, const char *text, int fg, int bg);

	// Edit-boundary brackets centred at (x, y), 10 pixels tall, pointing into
	// the edit: the start bracket opens to the right (downwards in the
	// vertical layout), the end bracket to the left (upwards).  They are made
	// of boxes that do not overlap, so XOR drawing inverts each pixel once.
	int draw_start_edit(int x, int y, int vertical);
	int draw_end_edit(int x, int y, int vertical);

	// A bitmap for frames of w x h; the caller owns it.  depth -1: the
	// window's depth.
	GX_Bitmap *new_bitmap(int w, int h, int depth = -1);
	// Puts the bitmap at the canvas's top left and shows it.  dont_wait 1
	// returns without waiting for the server to finish reading it.
	int draw_bitmap(GX_Bitmap *bitmap, int dont_wait, int x = 0, int y = 0);

	const char *gx_class() const override { return "GX_Canvas"; }
	void dump_state(std::string &out) override;

private:
	long clears = 0, slides = 0;
	int last_clear[4] = {};
};

#endif
