#ifndef OSTREL_COLORHELPERS_H
#define OSTREL_COLORHELPERS_H

#include <cstdint>

// Integer tables for 8-bit RGB to YUV and back, in units of 1/256.  Entries
// are rounded to nearest and the sums are shifted with rounding, so that a
// pixel converted there and back comes out as it went in.  U and V are
// signed, centred on 0.
class YUVTables
{
public:
	YUVTables();

	int32_t r_to_y[256], g_to_y[256], b_to_y[256];
	int32_t r_to_u[256], g_to_u[256], b_to_u[256];
	int32_t r_to_v[256], g_to_v[256], b_to_v[256];
	// Indexed -128..127 through the pointers below.
	int32_t v_to_r_table[256], v_to_g_table[256], u_to_g_table[256], u_to_b_table[256];
	int32_t *v_to_r, *v_to_g, *u_to_g, *u_to_b;

	YUVTables(const YUVTables &) = delete;
	YUVTables &operator=(const YUVTables &) = delete;
};

// RGB to hue (degrees, [0, 360)), saturation and value, and back.  r, g, b
// and value may be in 0..1 or 0..255 alike.
class HSVConverter
{
public:
	static void hsv_to_rgb(float &r, float &g, float &b, float h, float s, float v);
	// Black and greys have no hue: h is -1 and s is 0.
	static void rgb_to_hsv(float r, float g, float b, float &h, float &s, float &v);
	// A hue brought into [0, 360).
	static float wrap_hue(float h);
	// count RGBA pixels through rgb_to_hsv, the hue turned by `hue` degrees
	// (-180..180) and wrapped, saturation and value scaled by the factors and
	// clamped to 0..1, then hsv_to_rgb, each channel x 255 rounded to nearest;
	// alpha passes.  Four pixels at a time with the same float operations in
	// the same order as the one-pixel functions, so every byte is the same as
	// theirs.  src and dst may be the same buffer.
	static void adjust_pixels(const unsigned char *src, unsigned char *dst, int count, float hue,
							  float s_factor, float v_factor);
	// The same for one pixel, through the one-pixel functions.
	static void adjust_pixel(const unsigned char *src, unsigned char *dst, float hue,
							 float s_factor, float v_factor);
};

#endif
