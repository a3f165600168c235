/*
 * Blends a rectangle of a source image, a VFrame or packed RGB or RGBA rows, onto a rectangle of a
 * VPixel frame with an opacity of 0 to 255. The constructor makes one operation object for the
 * transfer mode, alpha use and source kind. Each overlay call works out the same index again and
 * casts to that concrete class, so these settings must not change after construction. run then
 * takes the direct, nearest-neighbour or interpolated path from the scale and the interpolate
 * flag. Interpolation builds tap tables for columns and rows, sums the source pixels by weight and
 * passes the finished pixel to the float operation.
 */
#include "render/overlayframe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <vector>

// ---------------------------------------------------------------- pixel operations

namespace {

inline unsigned char clamp_byte(int v) { return (unsigned char)std::clamp(v, 0, 255); }

// One channel without alpha, integer form.
template <int MODE>
inline int mode_i(int s, int o)
{
	// s is the source and o the destination. Shifting by 8 divides by 256, so multiplying 200 by
	// 128 gives 100 and 255 by 255 gives 254. In the division o + 1 avoids a zero divisor: 100
	// over 127 gives 200, and 10 over 0 gives 2560, limited to 255.
	if constexpr(MODE == TRANSFER_ADDITION)
		return std::min(o + s, 255);
	else if constexpr(MODE == TRANSFER_SUBTRACT)
		return std::max(s - o, 0);
	else if constexpr(MODE == TRANSFER_MULTIPLY)
		return o * s >> 8;
	else if constexpr(MODE == TRANSFER_DIVIDE)
		return std::min(s * 256 / (o + 1), 255);
	else
		return s;
}

// The float counterpart scales by 255 instead of 256 and truncates: 255 times 255 stays 255, and
// 100 divided by 127 gives 199 where the integer form gives 200. The two forms are therefore not
// interchangeable bit for bit.
template <int MODE>
inline int mode_f(int s, int o)
{
	if constexpr(MODE == TRANSFER_ADDITION)
		return std::min(o + s, 255);
	else if constexpr(MODE == TRANSFER_SUBTRACT)
		return std::max(s - o, 0);
	else if constexpr(MODE == TRANSFER_MULTIPLY)
		return (int)(s / 255.0 * o);
	else if constexpr(MODE == TRANSFER_DIVIDE)
		return std::min((int)(s / ((o + 1) / 255.0)), 255);
	else
		return s;
}

// One channel with alpha, integer form: a and b are the source and
// destination weights 0..255.
template <int MODE>
inline int mode_alpha_i(int s, int o, int a, int b)
{
	// The mode's result gets weight a and the old destination weight b. Adding s = 100 to o = 50
	// with a = 128 and b = 127 gives (19200 + 6350) >> 8 = 99. In subtraction s - o may be
	// negative and is not limited beforehand, so it also pulls down the destination's share; the
	// sum is cut at 0 afterwards.
	if constexpr(MODE == TRANSFER_ADDITION)
		return std::min((a * (s + o) + b * o) >> 8, 255);
	else if constexpr(MODE == TRANSFER_SUBTRACT)
		return std::max((a * (s - o) + b * o) >> 8, 0);
	else if constexpr(MODE == TRANSFER_MULTIPLY)
		return (a * (s * o / 256) + b * o) >> 8;
	else if constexpr(MODE == TRANSFER_DIVIDE)
		return std::min((a * (s * 256 / (o + 1)) + b * o) >> 8, 255);
	else
		return (b * o + a * s) >> 8;
}

// Here a and b are fractions of 1, and the weighted sum is truncated once at the end. Adding 100
// to 50 with both weights 0.5 gives 75 + 25 = 100.
template <int MODE>
inline int mode_alpha_f(int s, int o, double a, double b)
{
	if constexpr(MODE == TRANSFER_ADDITION)
		return std::min((int)(a * (s + o) + b * o), 255);
	else if constexpr(MODE == TRANSFER_SUBTRACT)
		return std::max((int)(a * (s - o) + b * o), 0);
	else if constexpr(MODE == TRANSFER_MULTIPLY)
		return (int)(a * (s / 255.0 * o) + b * o);
	else if constexpr(MODE == TRANSFER_DIVIDE)
		return std::min((int)(a * (s / ((o + 1) / 255.0)) + b * o), 255);
	else
		return (int)(b * o + a * s);
}

} // namespace

// Without ALPHA the opacity is not read. Normal mode then copies the source pixel with its alpha,
// while the other modes combine the colours and make the pixel opaque.
template <int MODE, bool ALPHA>
void OverlayPixelFrame<MODE, ALPHA>::overlay_pixel_i(VPixel &o, VPixel &s, int &alpha)
{
	if constexpr(!ALPHA)
	{
		if constexpr(MODE == TRANSFER_NORMAL)
		{
			o = s;
		}
		else
		{
			o.red = (unsigned char)mode_i<MODE>(s.red, o.red);
			o.green = (unsigned char)mode_i<MODE>(s.green, o.green);
			o.blue = (unsigned char)mode_i<MODE>(s.blue, o.blue);
			o.alpha = 255;
		}
	}
	else
	{
		// The source's alpha scaled by the opacity. Because of the shift, 255 with 255 gives 254,
		// and 255 with 128 gives 127.
		const int a = s.alpha * alpha >> 8;
		// What the source leaves over, scaled by the destination's own alpha, so a transparent
		// destination adds nothing. For a = 127 over an opaque pixel this is 127; a + b stays
		// within 255.
		const int b = (255 - a) * o.alpha >> 8;
		o.red = clamp_byte(mode_alpha_i<MODE>(s.red, o.red, a, b));
		o.green = clamp_byte(mode_alpha_i<MODE>(s.green, o.green, a, b));
		o.blue = clamp_byte(mode_alpha_i<MODE>(s.blue, o.blue, a, b));
		// The alphas are not accumulated: the larger one stays, so 128 over 128 remains 128.
		o.alpha = std::max(o.alpha, s.alpha);
	}
}

// Same steps as the integer form with the opacity as a fraction of 1.
template <int MODE, bool ALPHA>
void OverlayPixelFrame<MODE, ALPHA>::overlay_pixel_f(VPixel &o, VPixel &s, float &alpha)
{
	if constexpr(!ALPHA)
	{
		if constexpr(MODE == TRANSFER_NORMAL)
		{
			o = s;
		}
		else
		{
			o.red = (unsigned char)mode_f<MODE>(s.red, o.red);
			o.green = (unsigned char)mode_f<MODE>(s.green, o.green);
			o.blue = (unsigned char)mode_f<MODE>(s.blue, o.blue);
			o.alpha = 255;
		}
	}
	else
	{
		// An opaque source at opacity 1 gives exactly a = 1 and b = 0, so in normal mode it
		// replaces the colour without the small loss of the shifted form.
		const float a = alpha * s.alpha / 255.0f;
		// The sum is not divided by the total weight: with a = 0.5 over a destination of alpha 0,
		// a source value of 200 is stored as 100.
		const float b = (1 - a) * o.alpha / 255.0f;
		o.red = clamp_byte(mode_alpha_f<MODE>(s.red, o.red, a, b));
		o.green = clamp_byte(mode_alpha_f<MODE>(s.green, o.green, a, b));
		o.blue = clamp_byte(mode_alpha_f<MODE>(s.blue, o.blue, a, b));
		o.alpha = std::max(o.alpha, s.alpha);
	}
}

// Raw pixels know no transfer mode; they are copied or blended normally. The order of the bytes is
// red, green, blue and, with four bytes, alpha.
template <int BYTES, bool ALPHA>
void OverlayPixelRaw<BYTES, ALPHA>::overlay_pixel_i(VPixel &o, unsigned char *s, int &alpha)
{
	if constexpr(!ALPHA)
	{
		// Without alpha the global opacity lands in the alpha byte as is.
		o = VPixel{ s[0], s[1], s[2], BYTES == 4 ? s[3] : (unsigned char)alpha };
	}
	else if constexpr(BYTES == 3)
	{
		// An RGB pixel counts as opaque, so the opacity itself is its weight and the result is
		// opaque. At 255 the destination's weight is 0 and a source value of 200 becomes 200 * 255
		// >> 8 = 199.
		const int b = (255 - alpha) * o.alpha >> 8;
		o = VPixel{ clamp_byte((b * o.red + s[0] * alpha) >> 8),
					clamp_byte((b * o.green + s[1] * alpha) >> 8),
					clamp_byte((b * o.blue + s[2] * alpha) >> 8), 255 };
	}
	else
	{
		// c is the pixel's own alpha scaled by the opacity and e is the destination's remaining
		// weight, as a and b are for frame pixels.
		const int c = s[3] * alpha >> 8;
		const int e = (255 - c) * o.alpha >> 8;
		o = VPixel{ clamp_byte((e * o.red + s[0] * c) >> 8),
					clamp_byte((e * o.green + s[1] * c) >> 8),
					clamp_byte((e * o.blue + s[2] * c) >> 8), std::max(o.alpha, s[3]) };
	}
}

template <int BYTES, bool ALPHA>
void OverlayPixelRaw<BYTES, ALPHA>::overlay_pixel_f(VPixel &o, unsigned char *s, float &alpha)
{
	if constexpr(!ALPHA)
	{
		// Unlike the integer form, RGB pixels get alpha 255 here whatever the opacity.
		o = VPixel{ s[0], s[1], s[2], BYTES == 4 ? s[3] : (unsigned char)255 };
	}
	else if constexpr(BYTES == 3)
	{
		// The destination's share is scaled by its alpha; over an opaque pixel it is 1 - alpha.
		const float x = (1 - alpha) * o.alpha / 255.0f;
		o = VPixel{ clamp_byte((int)(x * o.red + s[0] * alpha)),
					clamp_byte((int)(x * o.green + s[1] * alpha)),
					clamp_byte((int)(x * o.blue + s[2] * alpha)), 255 };
	}
	else
	{
		const float c = s[3] * alpha / 255.0f;
		const float e = (1 - c) * o.alpha / 255.0f;
		o = VPixel{ clamp_byte((int)(c * s[0] + e * o.red)),
					clamp_byte((int)(c * s[1] + e * o.green)),
					clamp_byte((int)(c * s[2] + e * o.blue)), std::max(o.alpha, s[3]) };
	}
}

// Used for interpolated raw pixels, whose outermost destination pixels may be covered in part. The
// other combinations leave the alpha as overlay_pixel_f set it.
template <int BYTES, bool ALPHA>
void OverlayPixelRaw<BYTES, ALPHA>::overlay_unsigned_f(VPixel &o, unsigned char *s, float &alpha,
													   int coverage)
{
	// Has to be read first, because overlay_pixel_f sets the alpha of an RGB blend to 255. A
	// coverage of 128 over an old alpha of 0 then gives 128, and over 200 it keeps 200.
	const unsigned char before = o.alpha;
	overlay_pixel_f(o, s, alpha);
	// Blended RGB rows take their alpha from how much of the pixel they covered.
	if constexpr(ALPHA && BYTES == 3)
		o.alpha = (unsigned char)std::max((int)before, std::min(coverage, 255));
}

// The member templates are defined in this source file, so other files can link just the
// combinations instantiated here. A new mode or pixel size needs its lines in this list as well as
// in the constructor and the overlay switches.
template class OverlayPixelFrame<TRANSFER_NORMAL, false>;
template class OverlayPixelFrame<TRANSFER_ADDITION, false>;
template class OverlayPixelFrame<TRANSFER_SUBTRACT, false>;
template class OverlayPixelFrame<TRANSFER_MULTIPLY, false>;
template class OverlayPixelFrame<TRANSFER_DIVIDE, false>;
template class OverlayPixelFrame<TRANSFER_NORMAL, true>;
template class OverlayPixelFrame<TRANSFER_ADDITION, true>;
template class OverlayPixelFrame<TRANSFER_SUBTRACT, true>;
template class OverlayPixelFrame<TRANSFER_MULTIPLY, true>;
template class OverlayPixelFrame<TRANSFER_DIVIDE, true>;
template class OverlayPixelRaw<3, false>;
template class OverlayPixelRaw<4, false>;
template class OverlayPixelRaw<3, true>;
template class OverlayPixelRaw<4, true>;

// ---------------------------------------------------------------- paths

namespace {

// Where the source pixels are: a frame's rows or contiguous raw rows.
struct Source
{
	unsigned char **rows; // frame rows, or null
	unsigned char *data;  // raw rows
	int w, h, bytes;
	// Raw rows follow each other without padding: in RGB data 100 pixels wide, pixel (2, 3) is at
	// byte (2 + 300) * 3 = 906. The long arithmetic keeps big images from overflowing int where
	// long is wider. Nothing is checked here, so callers test x and y first.
	unsigned char *at(int x, int y) const
	{
		return rows ? rows[y] + (long)x * 4 : data + ((long)x + (long)y * w) * bytes;
	}
};

// x2 and y2 are exclusive edges, and the coordinates may have fractions.
struct Rect
{
	float x1, y1, x2, y2;
};

// Calls of the concrete operation, resolved at compile time so that the
// loops inline it.
template <class Op, bool FRAME>
struct Call
{
	// Naming the class in op.Op:: bypasses virtual dispatch, which lets the compiler inline the
	// operation. alpha comes by value, as the operations take a reference and the loop's own value
	// must stay untouched. The cast needs VPixel to match the four bytes of a frame pixel.
	static void i(Op &op, VPixel &out, unsigned char *in, int alpha)
	{
		if constexpr(FRAME)
			op.Op::overlay_pixel_i(out, *reinterpret_cast<VPixel *>(in), alpha);
		else
			op.Op::overlay_pixel_i(out, in, alpha);
	}
	static void f(Op &op, VPixel &out, unsigned char *in, float alpha)
	{
		if constexpr(FRAME)
			op.Op::overlay_pixel_f(out, *reinterpret_cast<VPixel *>(in), alpha);
		else
			op.Op::overlay_pixel_f(out, in, alpha);
	}
	// The coverage reaches raw sources alone; frame sources drop it, since their alpha comes from
	// the pixels.
	static void interpolated(Op &op, VPixel &out, unsigned char *in, float alpha, int coverage)
	{
		if constexpr(FRAME)
			op.Op::overlay_pixel_f(out, *reinterpret_cast<VPixel *>(in), alpha);
		else
			op.Op::overlay_unsigned_f(out, in, alpha, coverage);
	}
};

// Direct and nearest-neighbour transfers, on integer coordinates.  Pixels
// outside either frame are skipped, so that a bad rectangle cannot reach
// past the rows.
template <class Op, bool FRAME, bool FLOAT>
void transfer_nearest(Op &op, VFrame *output, const Source &src, int ix1, int iy1, int ix2, int iy2,
					  int ox1, int oy1, int ox2, int oy2, int alpha, bool direct)
{
	// At scale 1 the size comes from the source rectangle, so the output's far edges are not used;
	// rounding them separately could differ by a pixel.
	const int out_w = direct ? ix2 - ix1 : ox2 - ox1;
	const int out_h = direct ? iy2 - iy1 : oy2 - oy1;
	if(out_w <= 0 || out_h <= 0) return;
	std::vector<int> columns(out_w), rows(out_h);
	// The source column for each destination column, rounded down. Spreading 4 columns over 8
	// gives 0, 0, 1, 1, 2, 2, 3, 3. The product is formed in long double, as it could exceed int.
	for(int k = 0; k < out_w; k++)
		columns[k] = direct ? ix1 + k : ix1 + (int)((long double)k * (ix2 - ix1) / out_w);
	for(int k = 0; k < out_h; k++)
		rows[k] = direct ? iy1 + k : iy1 + (int)((long double)k * (iy2 - iy1) / out_h);
	// Destination span inside the frame whose source columns are inside too.
	int i1 = std::max(0, -ox1), i2 = std::min(out_w, output->get_w() - ox1);
	while(i1 < i2 && (columns[i1] < 0 || columns[i1] >= src.w)) i1++;
	while(i2 > i1 && (columns[i2 - 1] < 0 || columns[i2 - 1] >= src.w)) i2--;
	// The columns do not decrease, so trimming both ends leaves an unbroken span of valid ones,
	// and the loops below need no test per pixel.
	if(i1 >= i2) return;
	VPixel **out_rows = output->get_pixel_rows();
	const float alpha_f = alpha / 255.0f;
	for(int j = 0; j < out_h; j++)
	{
		const int y = oy1 + j, sy = rows[j];
		if(y < 0 || y >= output->get_h() || sy < 0 || sy >= src.h) continue;
		// Start of the visible span: with ox1 = -10, i1 is at least 10 and the pointer does not
		// fall before the row.
		VPixel *out = out_rows[y] + ox1 + i1;
		if(direct)
		{
			// Direct columns are consecutive, so the input simply advances by one pixel each step
			// instead of going through the table.
			unsigned char *in = src.at(columns[i1], sy);
			for(int k = 0; k < i2 - i1; k++)
			{
				if constexpr(FLOAT)
					Call<Op, FRAME>::f(op, out[k], in + (long)k * src.bytes, alpha_f);
				else
					Call<Op, FRAME>::i(op, out[k], in + (long)k * src.bytes, alpha);
			}
		}
		else
		{
			unsigned char *in = src.at(0, sy);
			for(int k = 0; k < i2 - i1; k++)
			{
				unsigned char *p = in + (long)columns[i1 + k] * src.bytes;
				if constexpr(FLOAT)
					Call<Op, FRAME>::f(op, out[k], p, alpha_f);
				else
					Call<Op, FRAME>::i(op, out[k], p, alpha);
			}
		}
	}
}

// One axis of the interpolating path, per destination index: the first
// and last source pixel with their weights, the middle pixels' weight (0
// when there are none) and the covered fraction.
struct Taps
{
	// last may lie one past the source; such a tap has weight 0 or is skipped by the kernels. When
	// first and last are the same pixel it is added once.
	int first, last;
	float first_weight, last_weight, middle_weight;
	float coverage;
};

// Maps each destination index to a source position and splits the weight between the two
// neighbouring pixels by distance. Enlarging 2 pixels to 4 gives a scale of 0.5: index 1 lands on
// 0.5 and takes half of pixels 0 and 1; index 3 lands on 1.5, where pixel 2 does not exist, so
// half of pixel 1 remains and the coverage is 0.5.
std::vector<Taps> enlarge_table(int d1, int d2, double in1, double in2, double out1, double out2,
								int size)
{
	std::vector<Taps> table(std::max(d2 - d1, 0));
	const double scale = (in2 - in1) / (out2 - out1);
	for(int i = d1; i < d2; i++)
	{
		const double o = in1 + (i - out1) * scale;
		const int t = (int)std::floor(o);
		Taps taps{ t, t + 1, (float)(t + 1 - o), (float)(o - t), 0, 0 };
		// Happens when the output starts at a fraction: with out1 = 0.5, index 0 maps before the
		// source rectangle, so its first tap gets no weight.
		if(o < in1)
		{
			taps.first = 0;
			taps.first_weight = 0;
		}
		// A second tap beyond the source is dropped and its weight is not given to the first, so
		// the coverage falls below 1 at the far edge.
		if(o > in2 || taps.last >= size) taps.last_weight = 0;
		taps.coverage = taps.first_weight + taps.last_weight;
		table[i - d1] = taps;
	}
	return table;
}

// Averages the stretch of source that each destination pixel covers, m source pixels long.
// Reducing 5 pixels to 2 gives m = 2.5: index 0 spans 0 to 2.5 and weighs pixels 0, 1 and 2 with
// 0.4, 0.4 and 0.2; index 1 spans 2.5 to 5 with 0.2, 0.4 and 0.4.
std::vector<Taps> reduce_table(int d1, int d2, double in1, double in2, double out1, double out2)
{
	std::vector<Taps> table(std::max(d2 - d1, 0));
	const double m = (in2 - in1) / (out2 - out1);
	for(int i = d1; i < d2; i++)
	{
		// The span is held to the source rectangle where a destination pixel sticks out over the
		// output's edge, here at the start and two lines below at the end.
		const double h = i < out1 ? in1 : in1 + m * (i - out1);
		double o = in1 + m * (i + 1 - out1);
		if(out2 < i + 1) o = in2;
		const int first = (int)std::floor(h), last = (int)std::floor(o);
		Taps taps{ first,          last, (float)((first + 1 - h) / m), (float)((o - last) / m),
				   (float)(1 / m), 0 };
		// Whole pixels strictly between first and last. Without any, the middle weight is cleared,
		// which lets the kernel skip its inner loop.
		const int middles = std::max(last - first - 1, 0);
		if(!middles) taps.middle_weight = 0;
		// Adds up what the kernel will add, so a pixel that is both first and last counts once.
		// Inside the rectangle the sum is 1.
		taps.coverage = taps.first_weight + middles * taps.middle_weight +
						(last != first ? taps.last_weight : 0);
		table[i - d1] = taps;
	}
	return table;
}

#ifdef __SSE2__
typedef __m128 f4;
// memcpy reads the four bytes at any alignment and without an aliasing violation. Interleaving
// with zeros twice widens each byte to 32 bits before the conversion to float.
inline f4 load_pixel(const unsigned char *p)
{
	int32_t word;
	memcpy(&word, p, 4);
	const __m128i zero = _mm_setzero_si128();
	const __m128i bytes = _mm_cvtsi32_si128(word);
	return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}
inline f4 times(float weight, f4 pixel) { return _mm_mul_ps(_mm_set1_ps(weight), pixel); }
inline f4 plus(f4 a, f4 b) { return _mm_add_ps(a, b); }
inline f4 load_half() { return _mm_set1_ps(0.5f); }
// Truncated toward zero and limited to 255 (the sums are never negative).
inline void store_pixel(f4 acc, unsigned char *pixel)
{
	// The two packing steps saturate, first to signed 16 bits and then to 0..255, so a channel sum
	// of 300.7 becomes 300 and is stored as 255. The low four bytes hold the pixel.
	const __m128i whole = _mm_cvttps_epi32(acc);
	const __m128i words = _mm_packs_epi32(whole, whole);
	const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
	memcpy(pixel, &packed, 4);
}
#else
// The same helpers through the compiler's vector extensions. The kernel is written against these
// few functions, so both variants have to keep their meaning, truncation and upper limit included.
typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));
typedef unsigned char u8x4 __attribute__((vector_size(4)));
inline f4 load_pixel(const unsigned char *p)
{
	u8x4 bytes;
	memcpy(&bytes, p, 4);
	return __builtin_convertvector(bytes, f4);
}
inline f4 times(float weight, f4 pixel) { return weight * pixel; }
inline f4 plus(f4 a, f4 b) { return a + b; }
inline f4 load_half() { return f4{ 0.5f, 0.5f, 0.5f, 0.5f }; }
inline void store_pixel(f4 acc, unsigned char *pixel)
{
	// The conversion truncates toward zero, and the comparison selects 255 per channel where the
	// value is larger.
	i4 whole = __builtin_convertvector(acc, i4);
	whole = whole > 255 ? 255 : whole;
	for(int c = 0; c < 4; c++) pixel[c] = (unsigned char)whole[c];
}
#endif

// The bilinear enlargement of four-channel pixels: every channel of a pixel
// at once, with the same float operations in the same order as one channel
// at a time (a tap outside the source reads zeros, which adds +0 as the
// skipped tap adds nothing).
template <class Op, bool FRAME>
void bilinear_four(Op &op, VFrame *output, const Source &src, const std::vector<Taps> &columns,
				   const std::vector<Taps> &rows, int dx1, int dx2, int dy1, int dy2, float alpha_f)
{
	static const unsigned char zeros[4] = {};
	VPixel **out_rows = output->get_pixel_rows();
	// Clipped to the output once. The tables still start at the unclipped dx1 and dy1, which is
	// why they are indexed with x - dx1 and y - dy1.
	const int x1 = std::max(dx1, 0), x2 = std::min(dx2, output->get_w());
	if(x1 >= x2) return;
	// Per column: the offsets of its two taps, or -1 outside the source.
	std::vector<long> first_at(x2 - x1), last_at(x2 - x1);
	for(int x = x1; x < x2; x++)
	{
		const Taps &cx = columns[x - dx1];
		first_at[x - x1] = cx.first >= 0 && cx.first < src.w ? (long)cx.first * 4 : -1;
		last_at[x - x1] = cx.last >= 0 && cx.last < src.w ? (long)cx.last * 4 : -1;
	}
	for(int y = std::max(dy1, 0); y < std::min(dy2, output->get_h()); y++)
	{
		const Taps &ry = rows[y - dy1];
		// A row outside the source becomes null, and tap then answers with the zero pixel, so the
		// sum below needs no branches of its own.
		const unsigned char *row_first =
			ry.first >= 0 && ry.first < src.h ? src.at(0, ry.first) : nullptr;
		const unsigned char *row_last =
			ry.last >= 0 && ry.last < src.h ? src.at(0, ry.last) : nullptr;
		auto tap = [&](const unsigned char *row, long at) {
			return row && at >= 0 ? row + at : zeros;
		};
		for(int x = x1; x < x2; x++)
		{
			const Taps &cx = columns[x - dx1];
			const long f = first_at[x - x1], l = last_at[x - x1];
			// Each pixel's weight is its column weight times its row weight. Column weights 0.5
			// and 0.5 with row weights 0.75 and 0.25 give 0.375, 0.375, 0.125 and 0.125.
			const float w00 = cx.first_weight * ry.first_weight;
			const float w10 = cx.last_weight * ry.first_weight;
			const float w01 = cx.first_weight * ry.last_weight;
			const float w11 = cx.last_weight * ry.last_weight;
			f4 acc = times(w00, load_pixel(tap(row_first, f)));
			acc = plus(acc, times(w10, load_pixel(tap(row_first, l))));
			acc = plus(acc, times(w01, load_pixel(tap(row_last, f))));
			acc = plus(acc, times(w11, load_pixel(tap(row_last, l))));
			// Rounds to nearest together with the truncation in store_pixel: 99.6 becomes 100.1
			// and then 100. It comes after the four taps because float sums depend on their order,
			// and the one-channel path adds it last too.
			acc = plus(acc, load_half());
			// The covered fraction in 0..255, rounded: full weight gives 255 and half gives 128.
			const int coverage = (int)((w00 + w10 + w01 + w11) * 255 + 0.5);
			unsigned char pixel[4];
			store_pixel(acc, pixel);
			Call<Op, FRAME>::interpolated(op, out_rows[y][x], pixel, alpha_f, coverage);
		}
	}
}

// The scaled path with interpolation. Each axis picks its own table, so an image may grow in width
// while it shrinks in height.
template <class Op, bool FRAME>
void transfer_interpolated(Op &op, VFrame *output, const Source &src, Rect in, Rect out, int alpha)
{
	// The drawn pixels run between the truncated edges: an output from 2.7 to 10.5 writes columns
	// 2 to 9. The fractions still count, as the tables are built from the untruncated edges.
	const int dx1 = (int)out.x1, dx2 = (int)out.x2, dy1 = (int)out.y1, dy2 = (int)out.y2;
	// Tables run one past the last pixel, as the kernels may look there.
	const int tx2 = (int)(out.x2 + 1), ty2 = (int)(out.y2 + 1);
	// An unchanged axis uses the enlarging table at scale 1. bilinear needs both axes to grow
	// strictly, so growth along one axis alone goes through the general summation.
	const bool enlarge_x = in.x2 - in.x1 <= out.x2 - out.x1;
	const bool enlarge_y = in.y2 - in.y1 <= out.y2 - out.y1;
	const bool bilinear = in.x2 - in.x1 < out.x2 - out.x1 && in.y2 - in.y1 < out.y2 - out.y1;
	const std::vector<Taps> columns =
		enlarge_x ? enlarge_table(dx1, tx2, in.x1, in.x2, out.x1, out.x2, src.w)
				  : reduce_table(dx1, tx2, in.x1, in.x2, out.x1, out.x2);
	const std::vector<Taps> rows =
		enlarge_y ? enlarge_table(dy1, ty2, in.y1, in.y2, out.y1, out.y2, src.h)
				  : reduce_table(dy1, ty2, in.y1, in.y2, out.y1, out.y2);
	const int channels = FRAME ? 4 : src.bytes;
	const float alpha_f = alpha / 255.0f;
	// Frames and RGBA rows take the vector kernel. RGB rows stay below, because loading four bytes
	// there would run into the next pixel.
	if(bilinear && channels == 4)
	{
		bilinear_four<Op, FRAME>(op, output, src, columns, rows, dx1, dx2, dy1, dy2, alpha_f);
		return;
	}
	VPixel **out_rows = output->get_pixel_rows();
	// The taps may point past the source, so each read is tested; a tap outside adds nothing.
	auto inside = [&](int x, int y) { return x >= 0 && x < src.w && y >= 0 && y < src.h; };
	// Adds one source pixel with its weight; weight 0 reads nothing.
	auto add = [&](float *acc, int x, int y, float weight) {
		if(weight == 0 || !inside(x, y)) return;
		const unsigned char *p = src.at(x, y);
		for(int c = 0; c < channels; c++) acc[c] += weight * p[c];
	};
	for(int y = std::max(dy1, 0); y < std::min(dy2, output->get_h()); y++)
	{
		const Taps &ry = rows[y - dy1];
		for(int x = std::max(dx1, 0); x < std::min(dx2, output->get_w()); x++)
		{
			const Taps &cx = columns[x - dx1];
			float acc[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
			int coverage;
			if(bilinear)
			{
				// The bilinear sum starts from 0 and gets its rounding half at the end, the same
				// order of float operations as in bilinear_four. The general sum below starts from
				// 0.5 instead.
				acc[0] = acc[1] = acc[2] = acc[3] = 0;
				add(acc, cx.first, ry.first, cx.first_weight * ry.first_weight);
				add(acc, cx.last, ry.first, cx.last_weight * ry.first_weight);
				add(acc, cx.first, ry.last, cx.first_weight * ry.last_weight);
				add(acc, cx.last, ry.last, cx.last_weight * ry.last_weight);
				for(float &c : acc) c += 0.5f;
				coverage =
					(int)((cx.first_weight * ry.first_weight + cx.last_weight * ry.first_weight +
						   cx.first_weight * ry.last_weight + cx.last_weight * ry.last_weight) *
							  255 +
						  0.5);
			}
			else
			{
				// First row, last row, then the middle ones; within a row the
				// first pixel, the last, then the middle ones.
				auto add_row = [&](int sy, float row_weight) {
					// An edge row without weight is passed over before any of its pixels is
					// visited.
					if(row_weight == 0) return;
					add(acc, cx.first, sy, row_weight * cx.first_weight);
					// A single source pixel for this column must not be added twice.
					if(cx.last != cx.first) add(acc, cx.last, sy, row_weight * cx.last_weight);
					if(cx.middle_weight != 0)
						for(int sx = cx.first + 1; sx < cx.last; sx++)
							add(acc, sx, sy, row_weight * cx.middle_weight);
				};
				add_row(ry.first, ry.first_weight);
				if(ry.last != ry.first) add_row(ry.last, ry.last_weight);
				if(ry.middle_weight != 0)
					for(int sy = ry.first + 1; sy < ry.last; sy++) add_row(sy, ry.middle_weight);
				// Both fractions multiply: half a column in a fully covered row gives 0.5 * 255 +
				// 0.5 = 128.
				coverage = (int)(cx.coverage * ry.coverage * 255 + 0.5);
			}
			unsigned char pixel[4];
			// The sum can exceed 255 slightly through rounding, hence the limit. With three
			// channels the fourth sum is still 0.5, so pixel[3] is 0, and the RGB operations do
			// not read it.
			for(int c = 0; c < 4; c++) pixel[c] = (unsigned char)std::min(255, (int)acc[c]);
			// Interpolated pixels go through the float operation even when use_float is 0.
			Call<Op, FRAME>::interpolated(op, out_rows[y][x], pixel, alpha_f, coverage);
		}
	}
}

// Picks the path for one concrete operation. The rectangles must not be empty, since their sizes
// are divisors here and in the tables; both overlay calls see to that.
template <class Op, bool FRAME>
void run(OverlayPixelBase *base, VFrame *output, const Source &src, Rect in, Rect out, int alpha,
		 int use_float, int interpolate)
{
	// An unchecked cast: base has to be an Op, which holds as long as the constructor and the
	// overlay switches agree on the index.
	Op &op = *static_cast<Op *>(base);
	const long double fx = ((long double)out.x2 - out.x1) / ((long double)in.x2 - in.x1);
	const long double fy = ((long double)out.y2 - out.y1) / ((long double)in.y2 - in.y1);
	// Equal sizes on both axes win over the interpolate flag. Moving 10.5..20.5 to 3..13 counts as
	// direct, and its start is truncated to 10, so fractions of a pixel are not interpolated.
	const bool direct = fx == 1.0L && fy == 1.0L;
	if(!direct && interpolate)
	{
		transfer_interpolated<Op, FRAME>(op, output, src, in, out, alpha);
		return;
	}
	// The arithmetic is chosen once here as a template instance, not per pixel.
	auto nearest =
		use_float ? transfer_nearest<Op, FRAME, true> : transfer_nearest<Op, FRAME, false>;
	nearest(op, output, src, (int)in.x1, (int)in.y1, (int)in.x2, (int)in.y2, (int)out.x1,
			(int)out.y1, (int)out.x2, (int)out.y2, alpha, direct);
}

// Index of the operation class: modes 0..4 without alpha, 5..9 with,
// 10..13 for the raw kinds.
int operation_index(int use_alpha, int mode, int color_model)
{
	// This needs the transfer constants to run from 0 to 4 in the order normal, addition,
	// subtract, multiply, divide. Multiply with alpha is 3 + 5 = 8; RGBA with alpha is 10 + 1 + 2
	// = 13.
	if(color_model == OVERLAY_KIND_FRAME) return mode + (use_alpha ? 5 : 0);
	return 10 + (color_model == OVERLAY_KIND_RGBA ? 1 : 0) + (use_alpha ? 2 : 0);
}

} // namespace

// Stores the settings as given and makes the matching operation, which this object owns and the
// destructor deletes. An unknown color model returns before one is made; overlay then relies on
// pixel_overlay being null and answers 1.
OverlayFrame::OverlayFrame(int use_alpha, int use_float, int interpolate, int mode, int color_model)
	: use_alpha(use_alpha),
	  use_float(use_float),
	  mode(mode),
	  interpolate(interpolate),
	  color_model(color_model)
{
	// An unknown mode is drawn as normal. The mode field keeps the given value, so overlay has to
	// apply the same fallback and compare_with still sees what was asked for.
	const int used_mode =
		mode >= TRANSFER_NORMAL && mode <= TRANSFER_DIVIDE ? mode : TRANSFER_NORMAL;
	// The constant doubles as the pixel size, so the RGB and RGBA kinds must have the values 3 and
	// 4.
	if(color_model == OVERLAY_KIND_RGB || color_model == OVERLAY_KIND_RGBA)
		bytes_per_pixel = color_model;
	else if(color_model != OVERLAY_KIND_FRAME)
		return;
	switch(operation_index(use_alpha, used_mode, color_model))
	{
		case 0: pixel_overlay = new OverlayPixelNormal; break;
		case 1: pixel_overlay = new OverlayPixelAddition; break;
		case 2: pixel_overlay = new OverlayPixelSubtract; break;
		case 3: pixel_overlay = new OverlayPixelMultiply; break;
		case 4: pixel_overlay = new OverlayPixelDivide; break;
		case 5: pixel_overlay = new OverlayPixelNormalAlpha; break;
		case 6: pixel_overlay = new OverlayPixelAdditionAlpha; break;
		case 7: pixel_overlay = new OverlayPixelSubtractAlpha; break;
		case 8: pixel_overlay = new OverlayPixelMultiplyAlpha; break;
		case 9: pixel_overlay = new OverlayPixelDivideAlpha; break;
		case 10: pixel_overlay = new OverlayPixelRGB; break;
		case 11: pixel_overlay = new OverlayPixelRGBA; break;
		case 12: pixel_overlay = new OverlayPixelAlphaRGB; break;
		case 13: pixel_overlay = new OverlayPixelAlphaRGBA; break;
	}
}

OverlayFrame::~OverlayFrame() { delete pixel_overlay; }

// Tells whether this object can be kept for the given settings. Flags are compared by value, so 1
// and 2 differ although both mean on. The color model takes no part in the comparison.
int OverlayFrame::compare_with(int use_float, int use_alpha, int interpolate, int mode) const
{
	return this->use_float == use_float && this->use_alpha == use_alpha &&
		   this->interpolate == interpolate && this->mode == mode;
}

// Returns 1 when the object or the frames do not fit this kind of transfer, with nothing drawn,
// and 0 otherwise. Both frames must be VPixel frames with rows.
int OverlayFrame::overlay(VFrame *output, VFrame *input, float in_x1, float in_y1, float in_x2,
						  float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
						  int alpha)
{
	if(!pixel_overlay || color_model != OVERLAY_KIND_FRAME || !output || !input ||
	   output->get_color_model() != VFRAME_VPIXEL || input->get_color_model() != VFRAME_VPIXEL ||
	   !output->get_rows() || !input->get_rows())
		return 1;
	// An empty or reversed rectangle counts as done. This also keeps the scale divisions in run
	// away from zero.
	if(in_x2 <= in_x1 || in_y2 <= in_y1 || out_x2 <= out_x1 || out_y2 <= out_y1) return 0;
	const Source src{ input->get_rows(), nullptr, input->get_w(), input->get_h(), 4 };
	const Rect in{ in_x1, in_y1, in_x2, in_y2 }, out{ out_x1, out_y1, out_x2, out_y2 };
	// Must come out as the index the constructor used, with the same fallback for the mode,
	// because each case casts pixel_overlay to its class.
	const int mode_used =
		operation_index(use_alpha, 0, color_model) +
		(mode >= TRANSFER_NORMAL && mode <= TRANSFER_DIVIDE ? mode : TRANSFER_NORMAL);
	switch(mode_used)
	{
		case 0:
			run<OverlayPixelNormal, true>(pixel_overlay, output, src, in, out, alpha, use_float,
										  interpolate);
			break;
		case 1:
			run<OverlayPixelAddition, true>(pixel_overlay, output, src, in, out, alpha, use_float,
											interpolate);
			break;
		case 2:
			run<OverlayPixelSubtract, true>(pixel_overlay, output, src, in, out, alpha, use_float,
											interpolate);
			break;
		case 3:
			run<OverlayPixelMultiply, true>(pixel_overlay, output, src, in, out, alpha, use_float,
											interpolate);
			break;
		case 4:
			run<OverlayPixelDivide, true>(pixel_overlay, output, src, in, out, alpha, use_float,
										  interpolate);
			break;
		case 5:
			run<OverlayPixelNormalAlpha, true>(pixel_overlay, output, src, in, out, alpha,
											   use_float, interpolate);
			break;
		case 6:
			run<OverlayPixelAdditionAlpha, true>(pixel_overlay, output, src, in, out, alpha,
												 use_float, interpolate);
			break;
		case 7:
			run<OverlayPixelSubtractAlpha, true>(pixel_overlay, output, src, in, out, alpha,
												 use_float, interpolate);
			break;
		case 8:
			run<OverlayPixelMultiplyAlpha, true>(pixel_overlay, output, src, in, out, alpha,
												 use_float, interpolate);
			break;
		case 9:
			run<OverlayPixelDivideAlpha, true>(pixel_overlay, output, src, in, out, alpha,
											   use_float, interpolate);
			break;
	}
	return 0;
}

// The variant for packed rows. width and height describe the whole buffer, which must hold width *
// height pixels of bytes_per_pixel bytes; the source rectangle may reach outside it, as pixels
// beyond these limits are not read.
int OverlayFrame::overlay(VFrame *output, unsigned char *input, float in_x1, float in_y1,
						  float in_x2, float in_y2, float out_x1, float out_y1, float out_x2,
						  float out_y2, int alpha, int width, int height)
{
	// bytes_per_pixel is set for the raw kinds, so an object made for frames is turned away here,
	// as the other overload turns away raw ones.
	if(!pixel_overlay || !bytes_per_pixel || !output || !input ||
	   output->get_color_model() != VFRAME_VPIXEL || !output->get_rows())
		return 1;
	if(in_x2 <= in_x1 || in_y2 <= in_y1 || out_x2 <= out_x1 || out_y2 <= out_y1 || width <= 0 ||
	   height <= 0)
		return 0;
	const Source src{ nullptr, input, width, height, bytes_per_pixel };
	const Rect in{ in_x1, in_y1, in_x2, in_y2 }, out{ out_x1, out_y1, out_x2, out_y2 };
	// The mode is passed as 0 because it does not enter the index of a raw kind: raw rows are
	// drawn in normal mode whatever the object was given.
	switch(operation_index(use_alpha, 0, color_model))
	{
		case 10:
			run<OverlayPixelRGB, false>(pixel_overlay, output, src, in, out, alpha, use_float,
										interpolate);
			break;
		case 11:
			run<OverlayPixelRGBA, false>(pixel_overlay, output, src, in, out, alpha, use_float,
										 interpolate);
			break;
		case 12:
			run<OverlayPixelAlphaRGB, false>(pixel_overlay, output, src, in, out, alpha, use_float,
											 interpolate);
			break;
		case 13:
			run<OverlayPixelAlphaRGBA, false>(pixel_overlay, output, src, in, out, alpha, use_float,
											  interpolate);
			break;
	}
	return 0;
}
