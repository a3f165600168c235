/*
 * Declares automation whose value moves continuously between two limits. FloatAutos overrides the
 * list's creation, drawing and value-fitting methods and makes its entries FloatAuto objects,
 * which supply the text for a value.
 */
#ifndef OSTREL_FLOATAUTOS_H
#define OSTREL_FLOATAUTOS_H

#include "core/auto.h"
#include "core/autos.h"

// A keyframe of continuous automation.
class FloatAuto : public Auto
{
public:
	FloatAuto(Autos *autos);
	int value_to_str(char *text, float value) override;
};

// Continuous automation joined by straight lines.
class FloatAutos : public Autos
{
public:
	FloatAutos(Track *track, int color, float min, float max, int height, int rounding);

	long slope_adjustment(long x, float slope) override;
	int get_track_pixels(int zoom_track, int pixel, int &center, float &scale) override;
	int draw_joining_line(GX_Canvas *canvas, int vertical, int center, int x1, int y1, int x2,
						  int y2) override;
	int get_testy(float slope, int x, int x0, int y0) override;
	float fix_value(float value) override;
	Auto *add_auto(long position, float value) override;
	Auto *append_auto() override;
	int dump();

	// Nonzero makes fix_value keep two decimals; 0 makes it keep whole numbers.
	int rounding;
};

#endif
