/*
 * Supplies the two-state flavour of an automation list: its value range, its placement in a track
 * and its keyframe type. The constructor's limits of -1.0 and 1.0 feed the scale that
 * get_track_pixels works out.
 */
#include "core/toggleautos.h"

#include <cstring>

ToggleAuto::ToggleAuto(Autos *autos) : Auto(autos) {}

int ToggleAuto::value_to_str(char *text, float value)
{
	// The caller's buffer needs room for four bytes, "OFF" and its terminator.
	strcpy(text, value > 0 ? "ON" : "OFF");
	return 0;
}

ToggleAutos::ToggleAutos(Track *track, int color, int default_value, int row, int rows)
	: Autos(track, color, default_value, row, rows)
{
	min = -1.0;
	max = 1.0;
	virtual_h = 100.0;
}

int ToggleAutos::get_track_pixels(int zoom_track, int pixel, int &center, float &scale)
{
	int each = rows > 0 ? zoom_track / rows : zoom_track;
	if(zoom_track <= 15 || each <= 15)
	{
		// Low tracks ignore rows: 40 pixels in 4 rows centers at pixel + 20 with scale -15.
		center = pixel + zoom_track / 2;
		scale = -zoom_track / (max - min) * 0.75;
	}
	else
	{
		center = pixel + each / 2 + each * row;
		scale = -each / (max - min) * 0.75;
	}
	return 0;
}

int ToggleAutos::get_testy(float, int, int, int y0) { return y0; }

float ToggleAutos::fix_value(float value) { return value >= 0 ? 1.0 : -1.0; }

Auto *ToggleAutos::add_auto(long position, float value)
{
	Auto *result = insert_at(new ToggleAuto(this), position);
	result->value = value;
	return result;
}

Auto *ToggleAutos::append_auto() { return append(new ToggleAuto(this)); }
