#ifndef OSTREL_OVERLAYFRAME_H
#define OSTREL_OVERLAYFRAME_H

#include "gxkit/vframe.h"

// Transfer modes: how a source pixel is combined with the one beneath it.
// The compositor and every caller that stores or chooses a mode share these.
#define TRANSFER_NORMAL 0
#define TRANSFER_ADDITION 1
#define TRANSFER_SUBTRACT 2
#define TRANSFER_MULTIPLY 3
#define TRANSFER_DIVIDE 4

// Source kinds of a compositor: raw rows of 3 or 4 bytes a pixel, or a
// VPixel frame.
#define OVERLAY_KIND_RGB 3
#define OVERLAY_KIND_RGBA 4
#define OVERLAY_KIND_FRAME 5

// One pixel operation: combines a source pixel with the destination pixel
// under it.  Frame sources are VPixels, raw sources 3 or 4 bytes; integer
// forms take alpha 0..255, float forms 0.0..1.0.
class OverlayPixelBase
{
public:
	virtual ~OverlayPixelBase() = default;
	virtual void overlay_pixel_f(VPixel &, VPixel &, float &) {}
	virtual void overlay_pixel_i(VPixel &, VPixel &, int &) {}
	virtual void overlay_pixel_f(VPixel &, unsigned char *, float &) {}
	virtual void overlay_pixel_i(VPixel &, unsigned char *, int &) {}
	// A raw pixel from the interpolating path; coverage 0..255 is the
	// fraction of the destination pixel the source covered.
	virtual void overlay_unsigned_f(VPixel &, unsigned char *, float &, int) {}
};

// Frame-source operations, by mode and by whether the source's alpha
// weighs in.
template <int MODE, bool ALPHA>
class OverlayPixelFrame : public OverlayPixelBase
{
public:
	void overlay_pixel_f(VPixel &output, VPixel &input, float &alpha) override;
	void overlay_pixel_i(VPixel &output, VPixel &input, int &alpha) override;
};

class OverlayPixelNormal final : public OverlayPixelFrame<TRANSFER_NORMAL, false>
{};
class OverlayPixelAddition final : public OverlayPixelFrame<TRANSFER_ADDITION, false>
{};
class OverlayPixelSubtract final : public OverlayPixelFrame<TRANSFER_SUBTRACT, false>
{};
class OverlayPixelMultiply final : public OverlayPixelFrame<TRANSFER_MULTIPLY, false>
{};
class OverlayPixelDivide final : public OverlayPixelFrame<TRANSFER_DIVIDE, false>
{};
class OverlayPixelNormalAlpha final : public OverlayPixelFrame<TRANSFER_NORMAL, true>
{};
class OverlayPixelAdditionAlpha final : public OverlayPixelFrame<TRANSFER_ADDITION, true>
{};
class OverlayPixelSubtractAlpha final : public OverlayPixelFrame<TRANSFER_SUBTRACT, true>
{};
class OverlayPixelMultiplyAlpha final : public OverlayPixelFrame<TRANSFER_MULTIPLY, true>
{};
class OverlayPixelDivideAlpha final : public OverlayPixelFrame<TRANSFER_DIVIDE, true>
{};

// Raw-row operations, by bytes a pixel and by whether alpha weighs in.
template <int BYTES, bool ALPHA>
class OverlayPixelRaw : public OverlayPixelBase
{
public:
	void overlay_pixel_f(VPixel &output, unsigned char *input, float &alpha) override;
	void overlay_pixel_i(VPixel &output, unsigned char *input, int &alpha) override;
	void overlay_unsigned_f(VPixel &output, unsigned char *input, float &alpha,
							int coverage) override;
};

class OverlayPixelRGB final : public OverlayPixelRaw<3, false>
{};
class OverlayPixelRGBA final : public OverlayPixelRaw<4, false>
{};
class OverlayPixelAlphaRGB final : public OverlayPixelRaw<3, true>
{};
class OverlayPixelAlphaRGBA final : public OverlayPixelRaw<4, true>
{};

// Places a rectangle of a source (a VPixel frame or raw rows) into a
// rectangle of a VPixel frame: copied one to one when the sizes agree,
// otherwise scaled by nearest pixel or, with interpolate, by the bilinear
// and area kernels; every pixel is combined by the transfer mode.  One
// object serves one thread at a time; its user keeps it while the settings
// stay (compare_with) and builds a new one when they change.
class OverlayFrame
{
public:
	// A mode outside 0..4 composites as Normal; the value is kept so that
	// compare_with still matches the caller's setting.
	OverlayFrame(int use_alpha, int use_float, int interpolate, int mode, int color_model);
	virtual ~OverlayFrame();

	OverlayFrame(const OverlayFrame &) = delete;
	OverlayFrame &operator=(const OverlayFrame &) = delete;

	// 1 when made with these settings (float first, then alpha); the colour
	// model is not compared.
	int compare_with(int use_float, int use_alpha, int interpolate, int mode) const;
	int get_color_model() const { return color_model; }

	// Frame source; alpha 0..255 is the global opacity.  1 when a frame has
	// no VPixel rows or the object has no operation for frames.
	int overlay(VFrame *output, VFrame *input, float in_x1, float in_y1, float in_x2, float in_y2,
				float out_x1, float out_y1, float out_x2, float out_y2, int alpha);
	// Raw source of width x height pixels, rows following one another.
	int overlay(VFrame *output, unsigned char *input, float in_x1, float in_y1, float in_x2,
				float in_y2, float out_x1, float out_y1, float out_x2, float out_y2, int alpha,
				int width, int height);

private:
	int use_alpha;
	int use_float;
	int mode;
	int interpolate;
	int color_model;
	OverlayPixelBase *pixel_overlay = nullptr;
	int bytes_per_pixel = 0;
};

#endif
