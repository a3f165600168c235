/*
 * Declares a keyframe and its list for automation that has two states. The list overrides the
 * creation methods of Autos so that what it holds are ToggleAuto objects, and the geometry methods
 * so that values fit its track row.
 */
#ifndef OSTREL_TOGGLEAUTOS_H
#define OSTREL_TOGGLEAUTOS_H

#include "core/auto.h"
#include "core/autos.h"

// A keyframe of on/off automation: 1.0 on, -1.0 off.
class ToggleAuto : public Auto
{
public:
	ToggleAuto(Autos *autos);
	int value_to_str(char *text, float value) override;
};

// On/off automation joined by steps.
class ToggleAutos : public Autos
{
public:
	ToggleAutos(Track *track, int color, int default_value, int row, int rows);

	int get_track_pixels(int zoom_track, int pixel, int &center, float &scale) override;
	int draw_joining_line(GX_Canvas *canvas, int vertical, int center, int x1, int y1, int x2,
						  int y2) override;
	int get_testy(float slope, int x, int x0, int y0) override;
	// Negative input gives -1.0; zero and above give 1.0.
	float fix_value(float value) override;
	Auto *add_auto(long position, float value) override;
	Auto *append_auto() override;
};

#endif
