#include "plugins/client/colorhelpers.h"

#include <cmath>

namespace {

void fill(int32_t *table, double factor, int first)
{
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
		h += 360;
		return h >= 360 ? 0 : h;
	}
	h = std::fmod(h, 360.0f);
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
	if(max == 0 || max == min)
	{
		s = 0;
		h = -1;
		return;
	}
	float delta = max - min;
	s = delta / max;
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
