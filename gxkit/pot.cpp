/*
 * Keeps a value between min and max and lets a drag change it. The press stores the pointer and
 * the value, and every motion is computed from that start, so rounding does not build up. Motion
 * goes through set_value and calls handle_event only if the value changed; setting the value from
 * the program does not call it.
 */
#include "gxkit/pot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GX_Pot::GX_Pot(int x, int y, double value, double min, double max, int integer)
	: GX_WindowBase(x, y, size, size, -1),
	  value(value),
	  min(std::min(min, max)),
	  max(std::max(min, max)),
	  integer(integer)
{
	// Swapped limits were put in order above, so the members are used here: min 10 and max 0 act
	// as 0 to 10.
	this->value = std::clamp(value, this->min, this->max);
}

int GX_Pot::handle_event() { return 0; }

int GX_Pot::set_value(double new_value)
{
	if(integer) new_value = std::round(new_value);
	value = std::clamp(new_value, min, max);
	if(xwindow) draw_face();
	return 0;
}

int GX_Pot::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	dragging = 1;
	start_x = get_cursor_x();
	start_y = get_cursor_y();
	start_value = value;
	draw_face();
	return 1;
}

int GX_Pot::cursor_motion()
{
	if(!dragging) return 0;
	// Screen y grows downward, so upward movement counts as positive. Moving 10 right and 20 up
	// gives 30, which on a range of 0 to 100 adds 30 * 100 / 150 = 20.
	int moved = (get_cursor_x() - start_x) - (get_cursor_y() - start_y);
	double old = value;
	set_value(start_value + moved * (max - min) / 150.0);
	if(value != old) handle_event();
	return 1;
}

int GX_Pot::button_release()
{
	if(!dragging) return 0;
	dragging = 0;
	draw_face();
	return 1;
}

int GX_Pot::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	int face = !get_enabled() ? r.disabled_face : (dragging ? r.button_hover : r.button_face);
	draw_round_face(2, face);
	set_color(r.light1);
	draw_circle(4, 4, w - 8, h - 8);
	// The pointer line sweeps 270 degrees, from lower left to lower right.
	double fraction = max > min ? (value - min) / (max - min) : 0;
	// The angle is 225 degrees at min, 90 (straight up) halfway and -45 at max, so the pointer
	// turns clockwise as the value rises.
	double angle = (225.0 - fraction * 270.0) * M_PI / 180.0;
	int cx = w / 2, cy = h / 2;
	int radius = w / 2 - 6;
	set_color(get_enabled() ? r.text_color : r.disabled_text);
	// Three lines, each one pixel further right, make the pointer thicker.
	for(int t = -1; t <= 1; t++)
		draw_line(cx + t, cy, cx + t + static_cast<int>(radius * std::cos(angle)),
				  cy - static_cast<int>(radius * std::sin(angle)));
	return flash();
}

void GX_Pot::dump_state(std::string &out)
{
	char text[96];
	snprintf(text, sizeof(text), " value=%g min=%g max=%g", value, min, max);
	out += text;
	GX_WindowBase::dump_state(out);
}

GX_IPot::GX_IPot(int x, int y, int value, int min, int max) : GX_Pot(x, y, value, min, max, 1) {}
int GX_IPot::get_value() const { return static_cast<int>(std::lround(value)); }

GX_FPot::GX_FPot(int x, int y, float value, float min, float max) : GX_Pot(x, y, value, min, max, 0)
{
}
