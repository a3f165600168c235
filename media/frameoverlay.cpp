/*
 * Draws a rectangle of a source picture into a rectangle of an output frame, with scaling,
 * blending and clipping. Both overlay methods describe their input as a Source and hand it to
 * place, which picks one of three routes: a row copy, the colour converter or a general loop. The
 * general loop first works out which source pixels each column and row needs, then samples and
 * blends pixel by pixel. Rectangles may have fractional edges and reach outside either picture.
 */
#include "media/frameoverlay.h"
#include "gxkit/vframe.h"
#include "media/colormodels/colormodels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Rgba
{
	int r, g, b, a;
};

// Combines one channel of source s with destination d, both 0..255, and keeps the result in that
// range. Division by a zero source gives 255; d = 64 with s = 128 gives 16320 / 128 = 127.
int apply_mode(int mode, int s, int d)
{
	switch(mode)
	{
	case TRANSFER_ADDITION: return std::min(s + d, 255);
	case TRANSFER_SUBTRACT: return std::max(d - s, 0);
	case TRANSFER_MULTIPLY: return s * d / 255;
	case TRANSFER_DIVIDE: return s ? std::min(d * 255 / s, 255) : 255;
	default: return s;
	}
}

bool integral(float x)
{
	return std::floor(x) == x;
}

}

FrameOverlay::FrameOverlay(int use_alpha, int use_float, int interpolate, int mode, int kind)
	: use_alpha(use_alpha), use_float(use_float), interpolate(interpolate), mode(mode), kind(kind)
{
}

// The parameters come in another order than in the constructor, use_float first; kind is not
// compared.
int FrameOverlay::compare_with(int use_float, int use_alpha, int interpolate, int mode) const
{
	return this->use_float == use_float && this->use_alpha == use_alpha &&
		this->interpolate == interpolate && this->mode == mode;
}

int FrameOverlay::overlay(VFrame *output, const unsigned char *rows,
	float in_x1, float in_y1, float in_x2, float in_y2,
	float out_x1, float out_y1, float out_x2, float out_y2,
	int alpha, int in_w, int in_h)
{
	// The rows are taken as packed without padding, so 100 RGB pixels make a stride of 300 bytes.
	const int bytes = kind == OVERLAY_KIND_RGB ? 3 : 4;
	Source source{rows, (long)in_w * bytes, bytes, in_w, in_h};
	return place(output, source, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2, alpha);
}

int FrameOverlay::overlay(VFrame *output, VFrame *input,
	float in_x1, float in_y1, float in_x2, float in_y2,
	float out_x1, float out_y1, float out_x2, float out_y2,
	int alpha)
{
	if(!input || input->get_color_model() != VFRAME_VPIXEL || !input->get_rows()) return 1;
	// Only the first row pointer is used, so the frame's rows must lie at even distances in
	// memory.
	Source source{input->get_rows()[0], input->get_bytes_per_line(), 4, input->get_w(), input->get_h()};
	return place(output, source, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2, alpha);
}

int FrameOverlay::place(VFrame *output, const Source &source,
	float in_x1, float in_y1, float in_x2, float in_y2,
	float out_x1, float out_y1, float out_x2, float out_y2, int alpha)
{
	if(!output || output->get_color_model() != VFRAME_VPIXEL || !output->get_rows() || !source.data)
		return 1;
	// Empty or reversed rectangles draw nothing, which also keeps the divisions for the scale away
	// from zero.
	if(in_x2 <= in_x1 || in_y2 <= in_y1 || out_x2 <= out_x1 || out_y2 <= out_y1) return 0;
	alpha = std::clamp(alpha, 0, 255);

	// Destination pixels whose centre lies inside the rectangle.
	const int dx1 = std::clamp((int)std::ceil(out_x1 - 0.5f), 0, output->get_w());
	const int dx2 = std::clamp((int)std::ceil(out_x2 - 0.5f), 0, output->get_w());
	const int dy1 = std::clamp((int)std::ceil(out_y1 - 0.5f), 0, output->get_h());
	const int dy2 = std::clamp((int)std::ceil(out_y2 - 0.5f), 0, output->get_h());
	// Source pixels the rectangle touches.
	const int sx_lo = std::max(0, (int)std::floor(in_x1));
	const int sx_hi = std::min(source.w, (int)std::ceil(in_x2)) - 1;
	const int sy_lo = std::max(0, (int)std::floor(in_y1));
	const int sy_hi = std::min(source.h, (int)std::ceil(in_y2)) - 1;
	if(dx2 <= dx1 || dy2 <= dy1 || sx_hi < sx_lo || sy_hi < sy_lo) return 0;

	const double scale_x = (double)(in_x2 - in_x1) / (out_x2 - out_x1);
	const double scale_y = (double)(in_y2 - in_y1) / (out_y2 - out_y1);
	const bool same_size = in_x2 - in_x1 == out_x2 - out_x1 && in_y2 - in_y1 == out_y2 - out_y1;
	const bool opaque_copy = mode == TRANSFER_NORMAL && alpha == 255 && !use_alpha;
	// At equal size the nearest pixel is used even when the offset is fractional.
	const bool bilinear = interpolate && !same_size;

	// An opaque copy of the same size on whole pixels: row by row.
	if(opaque_copy && same_size && integral(in_x1 - out_x1) && integral(in_y1 - out_y1))
	{
		// Added to a destination position, the shift gives the source one: input at 5 and output
		// at 20 make -15. The limits below drop destination pixels whose source would lie outside.
		const int shift_x = (int)(in_x1 - out_x1), shift_y = (int)(in_y1 - out_y1);
		const int x1 = std::max(dx1, sx_lo - shift_x), x2 = std::min(dx2, sx_hi + 1 - shift_x);
		const int y1 = std::max(dy1, sy_lo - shift_y), y2 = std::min(dy2, sy_hi + 1 - shift_y);
		VPixel **out_rows = output->get_pixel_rows();
		for(int y = y1; y < y2; y++)
		{
			const unsigned char *in = source.data + (long)(y + shift_y) * source.row_bytes +
				(long)(x1 + shift_x) * source.pixel_bytes;
			VPixel *out = out_rows[y] + x1;
			// A width below zero would turn into a huge size_t, hence the floor at 0.
			if(source.pixel_bytes == 4)
				memcpy(out, in, (size_t)std::max(x2 - x1, 0) * 4);
			else
				for(int x = x1; x < x2; x++, in += 3, out++) *out = VPixel{in[0], in[1], in[2], 255};
		}
		return 0;
	}

	// Opaque RGB rows scaled on whole pixels go through the colour converter.
	if(opaque_copy && !bilinear && source.pixel_bytes == 3 &&
		integral(in_x1) && integral(in_y1) && integral(in_x2) && integral(in_y2) &&
		integral(out_x1) && integral(out_y1) && integral(out_x2) && integral(out_y2) &&
		in_x1 >= 0 && in_y1 >= 0 && in_x2 <= source.w && in_y2 <= source.h &&
		out_x1 >= 0 && out_y1 >= 0 && out_x2 <= output->get_w() && out_y2 <= output->get_h() &&
		cmodel_can_transfer(CMODEL_RGB888, CMODEL_RGBA8888))
	{
		std::vector<const unsigned char *> in_rows(source.h);
		for(int y = 0; y < source.h; y++) in_rows[y] = source.data + y * source.row_bytes;
		cmodel_transfer(output->get_rows(), in_rows.data(), nullptr, nullptr, nullptr,
			nullptr, nullptr, nullptr,
			(int)in_x1, (int)in_y1, (int)(in_x2 - in_x1), (int)(in_y2 - in_y1),
			(int)out_x1, (int)out_y1, (int)(out_x2 - out_x1), (int)(out_y2 - out_y1),
			CMODEL_RGB888, CMODEL_RGBA8888, 0, 0, 0);
		return 0;
	}

	// Column and row maps: the nearest source pixel, or the pair to
	// interpolate between with the weight of the second.
	struct Tap
	{
		int first, second;
		float weight;
	};
	auto make_taps = [&](int d1, int d2, float in1, float out1, double scale, int lo, int hi)
	{
		std::vector<Tap> taps(d2 - d1);
		for(int d = d1; d < d2; d++)
		{
			Tap &tap = taps[d - d1];
			if(bilinear)
			{
				// Works between pixel centres. Enlarging twofold from 0, d = 1 gives 1.5 * 0.5 -
				// 0.5 = 0.25, so pixel 0 with weight 0.25 for pixel 1; d = 0 gives -0.25, and
				// clamping makes both taps pixel 0.
				double at = in1 + (d + 0.5 - out1) * scale - 0.5;
				int first = (int)std::floor(at);
				tap.weight = (float)(at - first);
				tap.first = std::clamp(first, lo, hi);
				tap.second = std::clamp(first + 1, lo, hi);
			}
			else
			{
				tap.first = tap.second = std::clamp((int)std::floor(in1 + (d - out1) * scale), lo, hi);
				tap.weight = 0;
			}
		}
		return taps;
	};
	const std::vector<Tap> columns = make_taps(dx1, dx2, in_x1, out_x1, scale_x, sx_lo, sx_hi);
	const std::vector<Tap> rows = make_taps(dy1, dy2, in_y1, out_y1, scale_y, sy_lo, sy_hi);

	const int bytes = source.pixel_bytes;
	auto fetch = [&](int x, int y)
	{
		const unsigned char *p = source.data + y * source.row_bytes + (long)x * bytes;
		return Rgba{p[0], p[1], p[2], bytes == 4 ? p[3] : 255};
	};
	auto sample = [&](const Tap &column, const Tap &row)
	{
		if(!bilinear) return fetch(column.first, row.first);
		const Rgba p00 = fetch(column.first, row.first), p01 = fetch(column.second, row.first);
		const Rgba p10 = fetch(column.first, row.second), p11 = fetch(column.second, row.second);
		const float wx = column.weight, wy = row.weight;
		auto mix = [&](int a, int b, int c, int d)
		{
			float top = a + (b - a) * wx, bottom = c + (d - c) * wx;
			return (int)std::lround(top + (bottom - top) * wy);
		};
		return Rgba{mix(p00.r, p01.r, p10.r, p11.r), mix(p00.g, p01.g, p10.g, p11.g),
			mix(p00.b, p01.b, p10.b, p11.b), mix(p00.a, p01.a, p10.a, p11.a)};
	};

	VPixel **out_rows = output->get_pixel_rows();
	for(int dy = dy1; dy < dy2; dy++)
	{
		const Tap &row = rows[dy - dy1];
		VPixel *out = out_rows[dy];
		for(int dx = dx1; dx < dx2; dx++)
		{
			const Rgba s = sample(columns[dx - dx1], row);
			VPixel &d = out[dx];
			if(opaque_copy)
			{
				d = VPixel{(unsigned char)s.r, (unsigned char)s.g, (unsigned char)s.b, (unsigned char)s.a};
				continue;
			}
			// Opacity of this pixel, 0..255.
			int a = alpha;
			float af = alpha;
			if(use_alpha)
			{
				// For alpha 128 and source alpha 100, a is 50 while af keeps about 50.2 for the
				// rounding in float mode.
				a = alpha * s.a / 255;
				af = alpha * (s.a / 255.0f);
			}
			auto blend = [&](int source_value, int dest)
			{
				// In integer mode c = 200 over 100 at a = 128 gives (25600 + 12700) / 255 = 150,
				// cut off rather than rounded.
				const int c = apply_mode(mode, source_value, dest);
				if(use_float) return (unsigned char)std::lround((c * af + dest * (255 - af)) / 255.0f);
				return (unsigned char)((c * a + dest * (255 - a)) / 255);
			};
			const unsigned char r = blend(s.r, d.red), g = blend(s.g, d.green), b = blend(s.b, d.blue);
			// Coverage adds up: 128 over a destination alpha of 128 gives 128 + 128 * 127 / 255 =
			// 191.
			const unsigned char out_alpha = (unsigned char)std::min(255, a + d.alpha * (255 - a) / 255);
			d = VPixel{r, g, b, out_alpha};
		}
	}
	return 0;
}
