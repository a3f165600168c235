/*
 * Converts pixels between RGB, YUV and HSV. The YUV side fills fixed-point tables once in the
 * constructor. The HSV side keeps no state: adjust_pixels takes four pixels per pass and hands the
 * remaining ones to adjust_pixel, which chains rgb_to_hsv, wrap_hue and hsv_to_rgb. The vector
 * path repeats those steps by hand, so a change to the arithmetic of one path must be made in the
 * other too, or the bytes would depend on a pixel's position in the row.
 */
#include "plugins/client/colorhelpers.h"

#include <algorithm>
#include <cmath>

namespace {

void fill(int32_t *table, double factor, int first)
{
	// Entry i stands for the value i + first. White shows the scale: the three Y entries at 255
	// are 19519, 38319 and 7442, which add up to 65280, or 255 x 256.
	for(int i = 0; i < 256; i++) table[i] = (int32_t)std::lround((i + first) * factor * 256);
}

} // namespace

YUVTables::YUVTables()
{
	fill(r_to_y, 0.299, 0);
	fill(g_to_y, 0.587, 0);
	fill(b_to_y, 0.114, 0);
	fill(r_to_u, -0.168736, 0);
	fill(g_to_u, -0.331264, 0);
	fill(b_to_u, 0.5, 0);
	fill(r_to_v, 0.5, 0);
	fill(g_to_v, -0.418688, 0);
	fill(b_to_v, -0.081312, 0);
	fill(v_to_r_table, 1.402, -128);
	fill(v_to_g_table, -0.714136, -128);
	fill(u_to_g_table, -0.344136, -128);
	fill(u_to_b_table, 1.772, -128);
	// The pointers aim at the middle of their tables, so v_to_r[-128] is v_to_r_table[0].
	v_to_r = v_to_r_table + 128;
	v_to_g = v_to_g_table + 128;
	u_to_g = u_to_g_table + 128;
	u_to_b = u_to_b_table + 128;
}

float HSVConverter::wrap_hue(float h)
{
	// The common cases without fmod, with the same results: within one turn
	// either side the subtraction is exact and fmod would return h itself.
	if(h >= 0 && h < 360) return h;
	if(h >= 360 && h < 720) return h - 360;
	if(h < 0 && h > -360)
	{
		// A tiny negative hue such as -0.000001 becomes exactly 360 in float, which is outside the
		// range, so it turns into 0.
		h += 360;
		return h >= 360 ? 0 : h;
	}
	h = std::fmod(h, 360.0f);
	// fmod keeps the sign of its input: -750 gives -30, then 330.
	if(h < 0) h += 360;
	// fmod of a value just below 0 can round up to 360 itself.
	if(h >= 360) h = 0;
	return h;
}

void HSVConverter::hsv_to_rgb(float &r, float &g, float &b, float h, float s, float v)
{
	if(s == 0)
	{
		r = g = b = v;
		return;
	}
	// The whole part of e picks one of six sectors and f is the position within it. Hue 90 with s
	// = v = 1 gives e = 1.5, sector 1 and q = 0.5, so the colour is (0.5, 1, 0).
	float e = wrap_hue(h) / 60;
	int sector = (int)e;
	float f = e - sector;
	float p = v * (1 - s);
	float q = v * (1 - s * f);
	float t = v * (1 - s * (1 - f));
	switch(sector)
	{
		case 0: r = v, g = t, b = p; break;
		case 1: r = q, g = v, b = p; break;
		case 2: r = p, g = v, b = t; break;
		case 3: r = p, g = q, b = v; break;
		case 4: r = t, g = p, b = v; break;
		default: r = v, g = p, b = q; break;
	}
}

void HSVConverter::rgb_to_hsv(float r, float g, float b, float &h, float &s, float &v)
{
	float max = std::fmax(r, std::fmax(g, b));
	float min = std::fmin(r, std::fmin(g, b));
	v = max;
	// Both divisors below would be 0 in these cases.
	if(max == 0 || max == min)
	{
		s = 0;
		h = -1;
		return;
	}
	float delta = max - min;
	s = delta / max;
	// On a tie the earlier branch wins. (255, 0, 255) takes the red one: (0 - 255) / 255 = -1, so
	// -60 degrees, then 300.
	if(r == max)
		h = (g - b) / delta;
	else if(g == max)
		h = 2 + (b - r) / delta;
	else
		h = 4 + (r - g) / delta;
	h *= 60;
	if(h < 0) h += 360;
	if(h >= 360) h = 0;
}

void HSVConverter::adjust_pixel(const unsigned char *src, unsigned char *dst, float hue,
								float s_factor, float v_factor)
{
	float h, s, v, r, g, b;
	rgb_to_hsv(src[0] / 255.0f, src[1] / 255.0f, src[2] / 255.0f, h, s, v);
	// For a grey this turns the placeholder -1 into some hue, but its saturation stays 0 and
	// hsv_to_rgb then ignores the hue.
	h = wrap_hue(h + hue);
	s = std::clamp(s * s_factor, 0.0f, 1.0f);
	v = std::clamp(v * v_factor, 0.0f, 1.0f);
	hsv_to_rgb(r, g, b, h, s, v);
	const unsigned char alpha = src[3];
	auto to_byte = [](float channel) {
		return (unsigned char)std::clamp((int)std::lround(channel * 255), 0, 255);
	};
	dst[0] = to_byte(r);
	dst[1] = to_byte(g);
	dst[2] = to_byte(b);
	dst[3] = alpha;
}

namespace {

typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));

// a where the mask is set, b elsewhere.
inline f4 pick(i4 mask, f4 a, f4 b) { return (f4)(((i4)a & mask) | ((i4)b & ~mask)); }

// Every byte over 255, as the one-pixel path divides it.
struct ByteScale
{
	float value[256];
	ByteScale()
	{
		for(int i = 0; i < 256; i++) value[i] = i / 255.0f;
	}
};

const ByteScale byte_scale;

// x in [0, 255] rounded half away from zero, as lround does: the fraction
// after truncation is exact in float for such x.
inline i4 round_byte(f4 x)
{
	const i4 whole = __builtin_convertvector(x, i4);
	const f4 fraction = x - __builtin_convertvector(whole, f4);
	// A true comparison sets a lane to -1, so subtracting the mask adds one: 127.5 has whole 127
	// and fraction 0.5 and becomes 128.
	const i4 up = fraction >= 0.5f;
	i4 result = whole - up;
	result = result < 0 ? 0 : result;
	return result > 255 ? 255 : result;
}

} // namespace

void HSVConverter::adjust_pixels(const unsigned char *src, unsigned char *dst, int count, float hue,
								 float s_factor, float v_factor)
{
	const float *scale = byte_scale.value;
	int i = 0;
	// All 16 source bytes are loaded before any are stored, which in-place use relies on. With
	// count 10, two passes do eight pixels and the loop at the end does two.
	for(; i + 4 <= count; i += 4, src += 16, dst += 16)
	{
		const f4 r = { scale[src[0]], scale[src[4]], scale[src[8]], scale[src[12]] };
		const f4 g = { scale[src[1]], scale[src[5]], scale[src[9]], scale[src[13]] };
		const f4 b = { scale[src[2]], scale[src[6]], scale[src[10]], scale[src[14]] };
		const unsigned char alpha[4] = { src[3], src[7], src[11], src[15] };

		// rgb_to_hsv
		const f4 max = pick(r > pick(g > b, g, b), r, pick(g > b, g, b));
		const f4 min = pick(r < pick(g < b, g, b), r, pick(g < b, g, b));
		const f4 delta = max - min;
		const i4 grey = (max == 0.0f) | (max == min);
		const f4 one = { 1, 1, 1, 1 };
		// Every lane is computed whether needed or not, so grey lanes divide by 1 instead of 0 and
		// the later picks discard their result.
		const f4 safe_max = pick(grey, one, max);
		const f4 safe_delta = pick(grey, one, delta);
		f4 s = pick(grey, f4{}, delta / safe_max);
		f4 h = pick(r == max, (g - b) / safe_delta,
					pick(g == max, 2.0f + (b - r) / safe_delta, 4.0f + (r - g) / safe_delta));
		h *= 60.0f;
		h = pick(h < 0.0f, h + 360.0f, h);
		h = pick(h >= 360.0f, f4{}, h);
		h = pick(grey, -one, h);
		f4 v = max;

		// The turn, wrapped as wrap_hue wraps one within a turn either side.
		h += hue;
		// With hue within -180..180 the sum lies between -181 and 540, so one step of 360 is
		// enough: 350 + 30 gives 20.
		h = pick(h >= 360.0f, h - 360.0f, h);
		h = pick(h < 0.0f, h + 360.0f, h);
		h = pick(h >= 360.0f, f4{}, h);
		s *= s_factor;
		s = pick(s < 0.0f, f4{}, pick(s > 1.0f, one, s));
		v *= v_factor;
		v = pick(v < 0.0f, f4{}, pick(v > 1.0f, one, v));

		// hsv_to_rgb
		const f4 e = h / 60.0f;
		const i4 sector = __builtin_convertvector(e, i4);
		const f4 f = e - __builtin_convertvector(sector, f4);
		const f4 p = v * (1.0f - s);
		const f4 q = v * (1.0f - s * f);
		const f4 t = v * (1.0f - s * (1.0f - f));
		const i4 s0 = sector == 0, s1 = sector == 1, s2 = sector == 2, s3 = sector == 3,
				 s4 = sector == 4;
		f4 out_r = pick(s0, v, pick(s1, q, pick(s2 | s3, p, pick(s4, t, v))));
		f4 out_g = pick(s0, t, pick(s1 | s2, v, pick(s3, q, p)));
		f4 out_b = pick(s0 | s1, p, pick(s2, t, pick(s3 | s4, v, q)));
		// Stands in for the early return of hsv_to_rgb when s is 0.
		const i4 flat = s == 0.0f;
		out_r = pick(flat, v, out_r);
		out_g = pick(flat, v, out_g);
		out_b = pick(flat, v, out_b);

		const i4 R = round_byte(out_r * 255.0f);
		const i4 G = round_byte(out_g * 255.0f);
		const i4 B = round_byte(out_b * 255.0f);
		for(int k = 0; k < 4; k++)
		{
			dst[4 * k] = (unsigned char)R[k];
			dst[4 * k + 1] = (unsigned char)G[k];
			dst[4 * k + 2] = (unsigned char)B[k];
			dst[4 * k + 3] = alpha[k];
		}
	}
	for(; i < count; i++, src += 4, dst += 4) adjust_pixel(src, dst, hue, s_factor, v_factor);
}
