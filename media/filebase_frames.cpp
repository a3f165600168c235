// Frame conversions of the format base: raw rows of 1, 3 or 4 bytes a pixel
// to and from the editor's four-byte-pixel frames.

#include "media/filebase.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/colormodels/colormodels.h"
#include "render/overlayframe.h"

#include <algorithm>
#include <vector>

// Sits here because the header only declares OverlayFrame; delete needs the full type to run its
// destructor.
void OverlayFrameDeleter::operator()(OverlayFrame *overlay) const { delete overlay; }

// Copies pixels one to one, without scaling. Rows in raw are asset->width pixels long, so the
// asset must have the raw picture's sides before the call. 1 means refused arguments; an empty
// rectangle still gives 0.
int FileBase::raw_to_frame(unsigned char *raw, VFrame *frame, int in_x1, int in_y1, int in_x2,
						   int in_y2, int out_x1, int out_y1, int out_x2, int out_y2, int alpha,
						   int use_alpha, int use_float, int row_kind)
{
	(void)use_float;
	if(alpha > 254) use_alpha = 0;
	(void)use_alpha;
	if(!raw || !frame || frame->get_color_model() != VFRAME_VPIXEL || !frame->get_rows()) return 1;
	if(row_kind != 1 && row_kind != 3) return 1;

	// The rows copied are the ones both rectangles and both pictures hold.
	const int width = std::max(asset->width, 0);
	// The smallest limit wins: 200 columns asked of a picture 100 wide, placed at column 30 of a
	// frame 120 wide, leave min(200, 200, 100, 90) = 90.
	const int columns =
		std::min({ in_x2 - in_x1, out_x2 - out_x1, width - in_x1, frame->get_w() - out_x1 });
	const int lines = std::min({ in_y2 - in_y1, out_y2 - out_y1, std::max(asset->height, 0) - in_y1,
								 frame->get_h() - out_y1 });
	// A negative start would index before a row, so nothing is copied then either.
	if(in_x1 < 0 || in_y1 < 0 || out_x1 < 0 || out_y1 < 0 || columns <= 0 || lines <= 0) return 0;

	VPixel **rows = frame->get_pixel_rows();
	if(row_kind == 3 && cmodel_can_transfer(CMODEL_RGB888, CMODEL_RGBA8888))
	{
		// cmodel_transfer gets in_y1 as an offset, so the table starts at the picture's row 0 and
		// also holds the rows above the rectangle.
		std::vector<const unsigned char *> in_rows(in_y1 + lines);
		for(int y = 0; y < in_y1 + lines; y++) in_rows[y] = raw + (long)y * width * 3;
		cmodel_transfer(frame->get_rows(), in_rows.data(), nullptr, nullptr, nullptr, nullptr,
						nullptr, nullptr, in_x1, in_y1, columns, lines, out_x1, out_y1, columns,
						lines, CMODEL_RGB888, CMODEL_RGBA8888, 0, 0, 0);
		return 0;
	}
	for(int y = 0; y < lines; y++)
	{
		// Column 10 of row 2 in an RGB picture 100 wide starts at byte 3 * (10 + 200) = 630.
		const unsigned char *in = raw + (long)row_kind * (in_x1 + (long)(in_y1 + y) * width);
		VPixel *out = rows[out_y1 + y] + out_x1;
		if(row_kind == 1)
			for(int x = 0; x < columns; x++) out[x] = VPixel{ in[x], in[x], in[x], 255 };
		else
			for(int x = 0; x < columns; x++, in += 3) out[x] = VPixel{ in[0], in[1], in[2], 255 };
	}
	return 0;
}

int FileBase::raw_to_frame(unsigned char *raw, VFrame *frame, float in_x1, float in_y1, float in_x2,
						   float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
						   int alpha, int use_alpha, int use_float, int row_kind, int interpolate,
						   int in_w, int in_h)
{
	if(!raw || (row_kind != 3 && row_kind != 4)) return 1;
	// transfer_from shares the overlayer, so the kind is compared as well as the settings;
	// alternating calls of different kinds rebuild it each time.
	if(!overlayer || !overlayer->compare_with(use_float, use_alpha, interpolate, TRANSFER_NORMAL) ||
	   overlayer->get_color_model() != row_kind)
		overlayer.reset(
			new OverlayFrame(use_alpha, use_float, interpolate, TRANSFER_NORMAL, row_kind));
	return overlayer->overlay(frame, raw, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
							  out_y2, alpha, in_w, in_h);
}

int FileBase::transfer_from(VFrame *output, VFrame *input, float in_x1, float in_y1, float in_x2,
							float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
							int alpha, int use_alpha, int use_float, int interpolate, int mode)
{
	if(!overlayer || !overlayer->compare_with(use_float, use_alpha, interpolate, mode) ||
	   overlayer->get_color_model() != OVERLAY_KIND_FRAME)
		overlayer.reset(
			new OverlayFrame(use_alpha, use_float, interpolate, mode, OVERLAY_KIND_FRAME));
	return overlayer->overlay(output, input, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
							  out_y2, alpha);
}

int FileBase::frame_to_raw(unsigned char *raw, VFrame *frame, int w, int h, int use_alpha,
						   int use_float, int row_kind)
{
	if(!raw || !frame || frame->get_color_model() != VFRAME_VPIXEL || !frame->get_rows() ||
	   (row_kind != 3 && row_kind != 4))
		return 0;
	// Rows are packed at the clamped width, so a caller that lays its own row pointers over raw
	// must not ask for more than the frame holds.
	w = std::clamp(w, 0, frame->get_w());
	h = std::clamp(h, 0, frame->get_h());
	VPixel **rows = frame->get_pixel_rows();
	for(int i = 0; i < h; i++)
	{
		const VPixel *in = rows[i];
		unsigned char *out = raw + (long)i * w * row_kind;
		if(row_kind == 4)
		{
			// The pixels go out as they lie in memory, alpha included; use_alpha and use_float
			// have no effect here.
			std::copy_n(reinterpret_cast<const unsigned char *>(in), (long)w * 4, out);
		}
		else if(!use_alpha)
		{
			for(int x = 0; x < w; x++, out += 3)
			{
				out[0] = in[x].red;
				out[1] = in[x].green;
				out[2] = in[x].blue;
			}
		}
		else if(!use_float)
		{
			for(int x = 0; x < w; x++, out += 3)
			{
				const int a = in[x].alpha;
				// The shift divides by 256: 255 at alpha 255 gives 65025 >> 8 = 254, where the
				// float branch gives 255.
				out[0] = in[x].red * a >> 8;
				out[1] = in[x].green * a >> 8;
				out[2] = in[x].blue * a >> 8;
			}
		}
		else
		{
			for(int x = 0; x < w; x++, out += 3)
			{
				const float a = in[x].alpha / 255.0f;
				out[0] = (unsigned char)(in[x].red * a);
				out[1] = (unsigned char)(in[x].green * a);
				out[2] = (unsigned char)(in[x].blue * a);
			}
		}
	}
	return w * h * row_kind;
}
