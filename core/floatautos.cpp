/*
 * Converts continuous keyframe values into text, pixel measures and values the track accepts. New
 * keyframes are made as FloatAuto objects and handed to the Autos list, which links them in.
 */
#include "core/floatautos.h"

#include <cstdio>
#include <cstring>

FloatAuto::FloatAuto(Autos *autos) : Auto(autos) {}

int FloatAuto::value_to_str(char *text, float value)
{
	char string[32];
	snprintf(string, sizeof(string), value > 0 ? "+%.2f" : "%.2f", value);
	// For example, 12.34 prints as "+12.34" and is cut to "+12", while "+0.50" loses its leading
	// zero and becomes "+.50".
	if(value == 0)
		strcpy(string, "0");
	else if(value >= 1 || value <= -1)
		string[3] = 0;
	else
		memmove(string + 1, string + 2, strlen(string + 2) + 1);
	strcpy(text, string);
	return 0;
}

FloatAutos::FloatAutos(Track *track, int color, float min, float max, int height, int rounding)
	: Autos(track, color, 0.0, 0, 1), rounding(rounding)
{
	this->min = min;
	this->max = max;
	virtual_h = height;
}

long FloatAutos::slope_adjustment(long x, float slope) { return (long)(x * slope); }

int FloatAutos::get_track_pixels(int zoom_track, int pixel, int &center, float &scale)
{
	center = pixel + zoom_track / 2;
	// Negative because y grows downwards: a 64-pixel track running from -1 to 1 gets -32 pixels a
	// unit.
	scale = -zoom_track / (max - min);
	return 0;
}

int FloatAutos::get_testy(float slope, int x, int x0, int y0)
{
	return (int)((x - x0) * slope) + y0;
}

float FloatAutos::fix_value(float value)
{
	// The casts cut toward zero, so 0.567 becomes 0.56 with rounding set. Clamping comes last to
	// keep the result in range.
	if(rounding)
		value = (float)(long)(value * 100) / 100;
	else
		value = (float)(long)value;
	if(value < min)
		value = min;
	else if(value > max)
		value = max;
	return value;
}

Auto *FloatAutos::add_auto(long position, float value)
{
	Auto *result = insert_at(new FloatAuto(this), position);
	result->value = value;
	return result;
}

Auto *FloatAutos::append_auto() { return append(new FloatAuto(this)); }

int FloatAutos::dump()
{
	printf("\tFloatAutos::dump\n");
	for(Auto *current = first; current; current = current->next)
		printf("\tposition %ld\n", current->position);
	return 0;
}
