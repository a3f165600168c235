/*
 * Shows a linear level as a bar with a held peak mark and an over light. Each update() stores the
 * level, advances both hold counters and redraws, so the holds last a number of updates, not a
 * time. Bar, peak mark and scale share one span: the length less the room for the over light.
 */
#include "gxkit/meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GX_Meter::GX_Meter(int x, int y, int w, int h, float min_db, int format, int over_delay,
				   int peak_delay)
	: GX_WindowBase(x, y, w, h, gx_resources().meter_back),
	  min_db(std::min(min_db, -1.0f)),
	  format(format),
	  over_delay(std::max(over_delay, 1)),
	  peak_delay(std::max(peak_delay, 1))
{
}

// The first test also catches NaN, and min_db is at most -1, so the divisor is not zero. With
// min_db -60, a level of 0.5 is about -6 dB and fills (-6 + 60) / 60 = 0.9.
float GX_Meter::level_fraction(float value) const
{
	if(!(value > 0)) return 0;
	if(format == METER_PERCENT) return std::min(value, 1.0f);
	float db = 20.0f * std::log10(value);
	return std::clamp((db - min_db) / -min_db, 0.0f, 1.0f);
}

int GX_Meter::update(float new_level, int over)
{
	level = std::isfinite(new_level) ? std::fabs(new_level) : 0;
	// A lower level counts the hold down; with peak_delay 15, the fifteenth lower one in a row
	// becomes the new peak.
	if(level >= peak || --peak_count <= 0)
	{
		peak = level;
		peak_count = peak_delay;
	}
	if(over || level > 1.0f)
		over_count = over_delay;
	else if(over_count > 0)
		over_count--;
	if(xwindow) draw_face();
	return 0;
}

int GX_Meter::reset_over()
{
	over_count = 0;
	if(xwindow) draw_face();
	return 0;
}

int GX_Meter::set_delays(int over, int peak_hold)
{
	over_delay = std::max(over, 1);
	peak_delay = std::max(peak_hold, 1);
	return 0;
}

int GX_Meter::change_format(int new_format, float new_min_db)
{
	format = new_format;
	min_db = std::min(new_min_db, -1.0f);
	if(xwindow) draw_face();
	return 0;
}

int GX_Meter::get_scale_mark(int k, int &offset, char *text)
{
	k = std::clamp(k, 0, 5);
	// Must match the room in draw_face(), or the marks drift from the bar. A length of 200 gives
	// over_room 10 and span 189; with min_db -60, mark 3 gets offset 113 and label -24.
	int over_room = std::min(10, length() / 10);
	int span = length() - over_room - 1;
	offset = span * k / 5;
	if(format == METER_PERCENT)
		snprintf(text, 16, "%d", k * 20);
	else
		snprintf(text, 16, "%d", static_cast<int>(std::lround(min_db * (5 - k) / 5)));
	return 0;
}

int GX_Meter::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	set_opaque();
	set_color(r.meter_back);
	draw_box(0, 0, w, h);
	int horizontal = w > h;
	int over_room = std::min(10, length() / 10);
	int span = length() - over_room - 1;
	int filled = static_cast<int>(level_fraction(level) * span);
	int peak_at = static_cast<int>(level_fraction(peak) * span);
	// Green, then yellow above 70 %, red above 90 % of the span.
	auto segment = [&](int from, int to, int color) {
		if(to <= from) return;
		set_color(get_enabled() ? color : r.disabled_text);
		if(horizontal)
			draw_box(1 + from, 2, to - from, h - 4);
		else
			draw_box(2, h - 1 - to, w - 4, to - from);
	};
	// With span 189, yellow is 132 and red 170: a fill of 150 draws green to 132, yellow to 150
	// and no red, as that range is empty.
	int yellow = span * 7 / 10, red = span * 9 / 10;
	segment(0, std::min(filled, yellow), r.meter_low);
	segment(yellow, std::min(filled, red), r.meter_mid);
	segment(red, filled, r.meter_high);
	if(peak_at > 0)
	{
		set_color(0xFFFFFF);
		if(horizontal)
			draw_box(peak_at, 1, 2, h - 2);
		else
			draw_box(1, h - 1 - peak_at - 2, w - 2, 2);
	}
	set_color(over_count > 0 ? 0xFF2020 : 0x502020);
	if(horizontal)
		draw_box(w - over_room, 1, over_room - 1, h - 2);
	else
		draw_box(1, 1, w - 2, over_room - 1);
	draw_3d_border(0, 0, w, h, 0);
	return flash();
}

void GX_Meter::dump_state(std::string &out)
{
	char text[128];
	snprintf(text, sizeof(text), " level=%.4f peak=%.4f over=%d format=%d min_db=%.1f", level, peak,
			 get_over(), format, min_db);
	out += text;
	GX_WindowBase::dump_state(out);
}
