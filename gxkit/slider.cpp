#include "gxkit/slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GX_Slider::GX_Slider(int x, int y, int w, int h, int, double value, double min, double max,
	int color, int background, int show_value, int, int integer)
	: GX_WindowBase(x, y, w, h, background), value(value), min(std::min(min, max)),
	  max(std::max(min, max)), knob_color(color), track_color(background),
	  show_value(show_value), integer(integer)
{
	this->value = std::clamp(value, this->min, this->max);
}

int GX_Slider::handle_event() { return 0; }

int GX_Slider::set_value(double new_value)
{
	if(integer) new_value = std::round(new_value);
	value = std::clamp(new_value, min, max);
	if(xwindow) draw_face();
	return 0;
}

int GX_Slider::knob_position() const
{
	int track = (vertical() ? h : w) - knob_size;
	if(max <= min || track <= 0) return 0;
	int offset = static_cast<int>(std::lround((value - min) / (max - min) * track));
	// Vertical sliders grow upwards.
	return vertical() ? track - offset : offset;
}

double GX_Slider::value_at_cursor() const
{
	int track = (vertical() ? h : w) - knob_size;
	if(track <= 0) return min;
	int a = (vertical() ? get_cursor_y() : get_cursor_x()) - knob_size / 2;
	double fraction = std::clamp(static_cast<double>(a) / track, 0.0, 1.0);
	if(vertical()) fraction = 1.0 - fraction;
	return min + fraction * (max - min);
}

int GX_Slider::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	dragging = 1;
	double old = value;
	set_value(value_at_cursor());
	if(value != old) handle_event();
	return 1;
}

int GX_Slider::cursor_motion()
{
	if(!dragging) return 0;
	double old = value;
	set_value(value_at_cursor());
	if(value != old) handle_event();
	return 1;
}

int GX_Slider::button_release()
{
	if(!dragging) return 0;
	dragging = 0;
	draw_face();
	return 1;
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
	if(vertical())
	{
		set_color(r.shadow2);
		draw_box(w / 2 - 2, knob_size / 2, 4, h - knob_size);
		set_color(enabled_now ? knob_color : r.disabled_face);
		draw_box(1, k, w - 2, knob_size);
		draw_3d_border(1, k, w - 2, knob_size, !dragging);
	}
	else
	{
		set_color(r.shadow2);
		draw_box(knob_size / 2, h / 2 - 2, w - knob_size, 4);
		set_color(enabled_now ? knob_color : r.disabled_face);
		draw_box(k, 1, knob_size, h - 2);
		draw_3d_border(k, 1, knob_size, h - 2, !dragging);
	}
	if(show_value)
	{
		char text[32];
		if(integer)
			snprintf(text, sizeof(text), "%d", static_cast<int>(value));
		else
			snprintf(text, sizeof(text), "%.1f", value);
		set_font(SMALLFONT);
		set_color(enabled_now ? r.text_color : r.disabled_text);
		if(vertical())
			draw_text(1, std::min(h - 2, k + knob_size + get_text_ascent(SMALLFONT)), text);
		else
			draw_text(std::min(w - get_text_width(SMALLFONT, text) - 1, k + knob_size + 2),
				h / 2 - 3, text);
	}
	draw_3d_border(0, 0, w, h, 0);
	return flash();
}

void GX_Slider::dump_state(std::string &out)
{
	char text[96];
	snprintf(text, sizeof(text), " value=%g min=%g max=%g", value, min, max);
	out += text;
	GX_WindowBase::dump_state(out);
}

GX_ISlider::GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max,
	int show_value, int flag)
	: GX_Slider(x, y, w, h, pixels, value, min, max, 0xE0E0E0, -1, show_value, flag, 1)
{
}

GX_ISlider::GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max,
	int color, int background, int show_value, int flag)
	: GX_Slider(x, y, w, h, pixels, value, min, max, color, background, show_value, flag, 1)
{
}

int GX_ISlider::get_value() const { return static_cast<int>(std::lround(value)); }
int GX_ISlider::update(int new_value) { return set_value(new_value); }

GX_FSlider::GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max,
	int show_value, int flag)
	: GX_Slider(x, y, w, h, pixels, value, min, max, 0xE0E0E0, -1, show_value, flag, 0)
{
}

GX_FSlider::GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max,
	int color, int background, int show_value, int flag)
	: GX_Slider(x, y, w, h, pixels, value, min, max, color, background, show_value, flag, 0)
{
}

int GX_FSlider::update(float new_value) { return set_value(new_value); }
