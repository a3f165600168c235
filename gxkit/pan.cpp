/*
 * Turns a stick position into one gain per channel and draws the stick and the channel points.
 * Whatever changes the stick or the channels ends in compute_values, so values keeps the order and
 * number of positions. A press starts a drag, and both press and motion pass through
 * stick_from_cursor to update; only that path calls handle_event.
 */
#include "gxkit/pan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GX_Pan::GX_Pan(int x, int y, int size, int virtual_r, float max_value, int total_values,
			   const int *value_positions, int stick_x, int stick_y, const float *)
	: GX_WindowBase(x, y, size, size, -1),
	  virtual_r(std::max(virtual_r, 1)),
	  max_value(max_value),
	  stick_x(stick_x),
	  stick_y(stick_y)
{
	change_channels(total_values, value_positions);
}

int GX_Pan::handle_event() { return 0; }

float GX_Pan::gain(int sx, int sy, int angle, int r, float max_value)
{
	double a = angle * M_PI / 180.0;
	// Screen y grows downward, so the sine is negated: 90 degrees with r 10 gives the point 0,
	// -10.
	double px = r * std::cos(a), py = -r * std::sin(a);
	double d = std::hypot(sx - px, sy - py);
	double g = max_value * (1.0 - d / (2.0 * std::max(r, 1)));
	// The stick moves in a square, so its corners lie outside the circle. At 10, 10 with r 10, the
	// channel at 135 degrees is about 24.1 away, and the negative result becomes 0.
	return static_cast<float>(std::clamp(g, 0.0, static_cast<double>(max_value)));
}

void GX_Pan::compute_values()
{
	for(size_t i = 0; i < values.size(); i++)
		values[i] = gain(stick_x, stick_y, positions[i], virtual_r, max_value);
}

int GX_Pan::change_channels(int total_values, const int *value_positions)
{
	total_values = std::max(total_values, 0);
	positions.assign(total_values, 0);
	// With no position array every channel stays at angle 0.
	for(int i = 0; i < total_values && value_positions; i++) positions[i] = value_positions[i];
	// Resizing may move the storage, so a pointer from get_values must be fetched again
	// afterwards.
	values.assign(total_values, 0.0f);
	compute_values();
	if(xwindow) draw_face();
	return 0;
}

int GX_Pan::update(int new_x, int new_y)
{
	stick_x = std::clamp(new_x, -virtual_r, virtual_r);
	stick_y = std::clamp(new_y, -virtual_r, virtual_r);
	compute_values();
	if(xwindow) draw_face();
	return 0;
}

void GX_Pan::stick_from_cursor()
{
	int half = w / 2;
	// Multiplying before the integer division keeps precision: with w 100 and virtual_r 10, cursor
	// x 75 gives 25 * 10 / 50 = 5.
	int nx = (get_cursor_x() - half) * virtual_r / std::max(half, 1);
	int ny = (get_cursor_y() - h / 2) * virtual_r / std::max(h / 2, 1);
	int old_x = stick_x, old_y = stick_y;
	update(nx, ny);
	// The comparison uses the clamped stick, so dragging further past the edge reports nothing
	// new.
	if(stick_x != old_x || stick_y != old_y) handle_event();
}

int GX_Pan::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	dragging = 1;
	stick_from_cursor();
	return 1;
}

int GX_Pan::cursor_motion()
{
	if(!dragging) return 0;
	stick_from_cursor();
	return 1;
}

int GX_Pan::button_release()
{
	if(!dragging) return 0;
	dragging = 0;
	return 1;
}

int GX_Pan::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	draw_round_face(0, get_enabled() ? 0x506070 : r.disabled_face);
	int cx = w / 2, cy = h / 2, radius = w / 2 - 2;
	set_color(0xC0D0E0);
	for(int angle : positions)
	{
		double a = angle * M_PI / 180.0;
		int px = cx + static_cast<int>(radius * std::cos(a));
		int py = cy - static_cast<int>(radius * std::sin(a));
		draw_box(px - 1, py - 1, 3, 3);
	}
	int sx = cx + stick_x * (w / 2) / virtual_r;
	int sy = cy + stick_y * (h / 2) / virtual_r;
	set_color(get_enabled() ? 0xFFE040 : r.disabled_text);
	draw_line(sx - 3, sy, sx + 3, sy);
	draw_line(sx, sy - 3, sx, sy + 3);
	return flash();
}

void GX_Pan::dump_state(std::string &out)
{
	char text[64];
	snprintf(text, sizeof(text), " stick=%d,%d", stick_x, stick_y);
	out += text;
	for(float v : values)
	{
		snprintf(text, sizeof(text), " %.3f", v);
		out += text;
	}
	GX_WindowBase::dump_state(out);
}
