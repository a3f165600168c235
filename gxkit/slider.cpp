/*
 * Draws a slider and turns pointer positions into values and back. A press, and each motion while
 * dragging is set, runs follow_cursor(), which maps the pointer through value_at_cursor() and
 * stores the result with set_value(). Drawing goes the other way, from value through
 * knob_position(). Both directions share track_length() and track_start(), so a change to that
 * geometry must keep them inverse to each other.
 */
#include "gxkit/slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GX_Slider::GX_Slider(int x, int y, int w, int h, int pixels, double value, double min, double max,
					 int color, int background, int show_value, int live, int integer)
	: GX_WindowBase(x, y, w, h, background),
	  value(value),
	  min(std::min(min, max)),
	  max(std::max(min, max)),
	  knob_color(color),
	  track_color(background),
	  show_value(show_value),
	  integer(integer),
	  pixels(std::max(pixels, 0)),
	  live(live)
{
	// The parameters hide the members of the same name here; this-> picks the ordered limits, so
	// swapped min and max arguments still work.
	this->value = std::clamp(value, this->min, this->max);
}

int GX_Slider::handle_event() { return 0; }

int GX_Slider::set_value(double new_value)
{
	// Rounded before clamping, so that rounding cannot carry the value past a limit.
	if(integer) new_value = std::round(new_value);
	value = std::clamp(new_value, min, max);
	if(xwindow) draw_face();
	return 0;
}

// The knob's own size is taken off, because the result is the distance its leading edge can
// travel. A side of 100 with pixels 0 gives 88; with pixels 60 it gives 48.
int GX_Slider::track_length() const
{
	int side = vertical() ? h : w;
	int length = pixels > 0 ? std::min(pixels, side) : side;
	return length - knob_size;
}

int GX_Slider::track_start() const
{
	int side = vertical() ? h : w;
	// Adding knob_size back gives the full track, which is then centred: side 100 and pixels 60
	// start at (100 - 60) / 2 = 20.
	return (side - (track_length() + knob_size)) / 2;
}

int GX_Slider::knob_position() const
{
	int track = track_length();
	// An empty range or a box no longer than the knob would divide by zero or give no travel, so
	// the knob rests at the start.
	if(max <= min || track <= 0) return track_start();
	// With value 25 in 0 to 100 and a travel of 88 the offset is 22; a vertical slider turns that
	// into 88 - 22 = 66 from the top.
	int offset = static_cast<int>(std::lround((value - min) / (max - min) * track));
	// Vertical sliders grow upwards.
	return track_start() + (vertical() ? track - offset : offset);
}

double GX_Slider::value_at_cursor() const
{
	int track = track_length();
	if(track <= 0) return min;
	// Half the knob is subtracted so that its centre, not its edge, lands under the pointer. With
	// side 100 and pixels 0, a cursor at 50 gives 44, and 44 / 88 is the middle of the range.
	int a = (vertical() ? get_cursor_y() : get_cursor_x()) - knob_size / 2 - track_start();
	double fraction = std::clamp(static_cast<double>(a) / track, 0.0, 1.0);
	if(vertical()) fraction = 1.0 - fraction;
	return min + fraction * (max - min);
}

void GX_Slider::follow_cursor()
{
	double old = value;
	set_value(value_at_cursor());
	// Compared after set_value() has rounded and clamped, so an integer slider stays quiet while
	// the pointer moves within one step.
	if(live && value != old) handle_event();
}

int GX_Slider::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	dragging = 1;
	// Taken before follow_cursor() moves the knob, so that a plain click which changes the value
	// also counts as a change on release.
	value_at_press = value;
	follow_cursor();
	return 1;
}

int GX_Slider::cursor_motion()
{
	if(!dragging) return 0;
	follow_cursor();
	return 1;
}

int GX_Slider::button_release()
{
	if(!dragging) return 0;
	// Cleared before drawing, because draw_face() picks the knob's bevel from it.
	dragging = 0;
	draw_face();
	if(!live && value != value_at_press) handle_event();
	return 1;
}

std::string GX_Slider::get_value_text() const
{
	if(!show_value) return "";
	char text[32];
	if(integer)
		snprintf(text, sizeof(text), "%d", static_cast<int>(std::lround(value)));
	else
		snprintf(text, sizeof(text), "%.1f", value);
	return text;
}

int GX_Slider::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	int enabled_now = get_enabled();
	set_opaque();
	set_color(track_color);
	draw_box(0, 0, w, h);
	int k = knob_position();
	int t0 = track_start(), tl = track_length();
	if(vertical())
	{
		set_color(r.shadow2);
		draw_box(w / 2 - 2, t0 + knob_size / 2, 4, tl);
		set_color(enabled_now ? knob_color : r.disabled_face);
		draw_box(1, k, w - 2, knob_size);
		draw_3d_border(1, k, w - 2, knob_size, !dragging);
	}
	else
	{
		set_color(r.shadow2);
		draw_box(t0 + knob_size / 2, h / 2 - 2, tl, 4);
		set_color(enabled_now ? knob_color : r.disabled_face);
		draw_box(k, 1, knob_size, h - 2);
		draw_3d_border(k, 1, knob_size, h - 2, !dragging);
	}
	if(show_value)
	{
		std::string text = get_value_text();
		set_font(SMALLFONT);
		set_color(enabled_now ? r.text_color : r.disabled_text);
		int ascent = get_text_ascent(SMALLFONT);
		if(vertical())
		{
			// Below the knob, or above it when the knob sits at the bottom.
			int ty = k + knob_size + ascent + 1;
			// The text's baseline would fall outside the box, so it goes 3 pixels above the knob
			// instead.
			if(ty > h - 2) ty = k - 3;
			int tw = get_text_width(SMALLFONT, text.c_str());
			int tx = std::max(1, (w - tw) / 2);
			// On the track's colour, so that the track line does not cross it.
			set_color(track_color);
			draw_box(tx - 1, ty - ascent, tw + 2, ascent + 1);
			set_color(enabled_now ? r.text_color : r.disabled_text);
			draw_text(tx, ty, text.c_str());
		}
		else
		{
			int tx = k + knob_size + 2;
			int tw = get_text_width(SMALLFONT, text.c_str());
			// Text that would run past the right edge moves to the left of the knob, and the next
			// line keeps it at least 1 pixel inside the box.
			if(tx + tw > w - 1) tx = k - tw - 2;
			tx = std::max(tx, 1);
			int ty = (h + ascent) / 2;
			set_color(track_color);
			draw_box(tx - 1, ty - ascent, tw + 2, ascent + 1);
			set_color(enabled_now ? r.text_color : r.disabled_text);
			draw_text(tx, ty, text.c_str());
		}
	}
	draw_3d_border(0, 0, w, h, 0);
	return flash();
}

void GX_Slider::dump_state(std::string &out)
{
	char text[96];
	snprintf(text, sizeof(text), " value=%g min=%g max=%g pixels=%d live=%d", value, min, max,
			 pixels, live);
	out += text;
	if(show_value) out += " shown=\"" + get_value_text() + "\"";
	GX_WindowBase::dump_state(out);
}

GX_ISlider::GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max,
					   int show_value, int live)
	: GX_Slider(x, y, w, h, pixels, value, min, max, 0xE0E0E0, -1, show_value, live, 1)
{
}

GX_ISlider::GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max,
					   int color, int background, int show_value, int live)
	: GX_Slider(x, y, w, h, pixels, value, min, max, color, background, show_value, live, 1)
{
}

// The value is stored as a double even here; rounding avoids the loss of one that a plain cast
// could cause.
int GX_ISlider::get_value() const { return static_cast<int>(std::lround(value)); }
int GX_ISlider::update(int new_value) { return set_value(new_value); }

GX_FSlider::GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max,
					   int show_value, int live)
	: GX_Slider(x, y, w, h, pixels, value, min, max, 0xE0E0E0, -1, show_value, live, 0)
{
}

GX_FSlider::GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max,
					   int color, int background, int show_value, int live)
	: GX_Slider(x, y, w, h, pixels, value, min, max, color, background, show_value, live, 0)
{
}

int GX_FSlider::update(float new_value) { return set_value(new_value); }
