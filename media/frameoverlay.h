#ifndef OSTREL_FRAMEOVERLAY_H
#define OSTREL_FRAMEOVERLAY_H

#include "render/overlayframe.h"

class VFrame;

// Source kinds of a placement: raw rows of 3 or 4 bytes a pixel, or a
// four-byte-pixel frame.
#define OVERLAY_KIND_RGB 3
#define OVERLAY_KIND_RGBA 4
#define OVERLAY_KIND_FRAME 5

// Places a rectangle of raw rows or of a frame into a rectangle of a
// four-byte-pixel frame: copied when both have the same size, else scaled
// (nearest pixel, or bilinear when made with interpolate), blended by an
// opacity and, with use_alpha, by the source's own alpha.  The format base
// keeps one while the settings stay the same.
class FrameOverlay
{
public:
	FrameOverlay(int use_alpha, int use_float, int interpolate, int mode, int kind);

	// 1 when made with these four settings; the caller compares the kind.
	int compare_with(int use_float, int use_alpha, int interpolate, int mode) const;
	int get_kind() const { return kind; }

	// Contiguous raw rows of in_w x in_h pixels of the kept kind.
	int overlay(VFrame *output, const unsigned char *rows,
		float in_x1, float in_y1, float in_x2, float in_y2,
		float out_x1, float out_y1, float out_x2, float out_y2,
		int alpha, int in_w, int in_h);
	// Between two four-byte-pixel frames, with the kept transfer mode.
	int overlay(VFrame *output, VFrame *input,
		float in_x1, float in_y1, float in_x2, float in_y2,
		float out_x1, float out_y1, float out_x2, float out_y2,
		int alpha);

private:
	struct Source
	{
		const unsigned char *data;
		long row_bytes;
		int pixel_bytes;
		int w, h;
	};
	int place(VFrame *output, const Source &source,
		float in_x1, float in_y1, float in_x2, float in_y2,
		float out_x1, float out_y1, float out_x2, float out_y2, int alpha);

	int use_alpha;
	int use_float;
	int interpolate;
	int mode;
	int kind;
};

#endif
