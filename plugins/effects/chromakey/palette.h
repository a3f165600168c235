#ifndef OSTREL_CHROMAKEY_PALETTE_H
#define OSTREL_CHROMAKEY_PALETTE_H

#include <algorithm>
#include <cmath>

// Geometry of the chroma key's colour picker: a hue and saturation wheel
// with hue 0 straight up, growing clockwise, and a value bar with 1 at its
// top row.
namespace palette {

inline float degrees(double radians) { return static_cast<float>(radians * 180.0 / M_PI); }

// The hue in whole degrees of the point (x, y) on a wheel of w x h.
inline int wheel_hue(float x, float y, float w, float h)
{
	float cx = w / 2, cy = h / 2;
	float hue;
	if(x == cx)
		hue = y > cy ? 180 : 0;
	else if(y == cy)
		hue = x > cx ? 90 : 270;
	else if(x > cx && y < cy)
		hue = 90 - degrees(std::atan((cy - y) / (x - cx)));
	else if(x > cx)
		hue = 90 + degrees(std::atan((y - cy) / (x - cx)));
	else if(y > cy)
		hue = 270 - degrees(std::atan((y - cy) / (cx - x)));
	else
		hue = 270 + degrees(std::atan((cy - y) / (cx - x)));
	return static_cast<int>(hue);
}

// The saturation of the point: its whole distance from the centre over the
// radius, 1 from the rim outwards.
inline float wheel_saturation(float x, float y, int w, int h)
{
	float radius = w / 2;
	float dx = x - w / 2.0f, dy = y - h / 2.0f;
	int distance = static_cast<int>(std::sqrt(dx * dx + dy * dy));
	return std::min(static_cast<float>(distance), radius) / radius;
}

// Where the marker of hue and saturation sits on a wheel of w x h.  The
// right angles lie exactly on the axes; 360 is drawn where 0 is.
inline void wheel_marker(float hue, float saturation, int w, int h, int &x, int &y)
{
	float cx = w / 2.0f, cy = h / 2.0f;
	int whole = static_cast<int>(hue) % 360;
	float sine, cosine;
	switch(whole)
	{
		case 0: sine = 0, cosine = 1; break;
		case 90: sine = 1, cosine = 0; break;
		case 180: sine = 0, cosine = -1; break;
		case 270: sine = -1, cosine = 0; break;
		default:
			sine = static_cast<float>(std::sin(whole * M_PI / 180));
			cosine = static_cast<float>(std::cos(whole * M_PI / 180));
			break;
	}
	x = static_cast<int>(cx + cx * saturation * sine);
	y = static_cast<int>(cy - cy * saturation * cosine);
}

// The value at row y of a bar h rows high.
inline float bar_value(int y, int h) { return static_cast<float>(h - y) / h; }

// The value a row of the bar's picture shows.
inline float bar_row_value(int y, int h) { return static_cast<float>(h - (y + 1)) / h; }

// The row of the bar's line for a value.
inline int bar_line(float value, int h) { return static_cast<int>(h - value * h); }

} // namespace palette

#endif
