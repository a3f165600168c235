// Drawing of keyframe lists on the track canvas.

#include "core/autos.h"
#include "core/bezierautos.h"
#include "core/floatautos.h"
#include "core/toggleautos.h"
#include "gxkit/canvas.h"

#include <algorithm>

// x runs along time and y is an offset from center across the track. The box is limited to the
// track's band: with zoom_track 64, height 10 and y -30 it spans -32 to -25 instead of starting at
// -35. A keyframe with skip set draws nothing and answers 1.
int Auto::draw(GX_Canvas *canvas, int x, int y, int center, int zoom_track, int vertical,
			   int show_value)
{
	if(skip) return 1;
	int x1 = x - width / 2, x2 = x + width / 2;
	int y1 = std::max(y - height / 2, -zoom_track / 2);
	int y2 = std::min(y + height / 2, zoom_track / 2);
	// On a vertical canvas the offset is mirrored, a larger y lying further left: y1 1 and y2 7
	// around center 100 cover 93 to 99.
	if(vertical)
		canvas->draw_box(center - y2, x1, y2 - y1, x2 - x1);
	else
		canvas->draw_box(x1, center + y1, x2 - x1, y2 - y1);

	// The label is placed on the side of the box that faces the centre line, which keeps it
	// towards the middle of the band.
	if(show_value)
	{
		char text[32] = {};
		value_to_str(text, value);
		if(vertical)
			canvas->draw_text(y < 1 ? center - y - 50 : center - y, x, text);
		else
			canvas->draw_text(x + 5, y < 1 ? center + y + 20 : center + y - 5, text);
	}
	return 0;
}

// The base list has no line shape of its own. Autos::draw calls this anyway, and a kind that wants
// lines overrides it.
int Autos::draw_joining_line(GX_Canvas *, int, int, int, int, int, int) { return 0; }

int FloatAutos::draw_joining_line(GX_Canvas *canvas, int vertical, int center, int x1, int y1,
								  int x2, int y2)
{
	if(vertical)
		canvas->draw_line(center - y1, x1, center - y2, x2);
	else
		canvas->draw_line(x1, center + y1, x2, center + y2);
	return 0;
}

// A toggle holds its value up to the next keyframe, so the line runs level at y1 and steps to y2
// at x2.
int ToggleAutos::draw_joining_line(GX_Canvas *canvas, int vertical, int center, int x1, int y1,
								   int x2, int y2)
{
	if(vertical)
	{
		canvas->draw_line(center - y1, x1, center - y1, x2);
		if(y1 != y2) canvas->draw_line(center - y1, x2, center - y2, x2);
	}
	else
	{
		canvas->draw_line(x1, center + y1, x2, center + y1);
		if(y1 != y2) canvas->draw_line(x2, center + y1, x2, center + y2);
	}
	return 0;
}

namespace {

// The band of the track, zoom_track pixels from pixel on, shown.
void flash_band(GX_Canvas *canvas, int pixel, int zoom_track, int vertical)
{
	if(vertical)
		canvas->flash(pixel, 0, zoom_track, canvas->get_h());
	else
		canvas->flash(0, pixel, canvas->get_w(), zoom_track);
}

// Both conversions cut the fraction, so different positions can share a pixel: with view_start 100
// and zoom_units 4, units 108 and 110 both give x 2. That is why slopes are guarded against equal
// x before dividing. scale starts at 0 and is filled in by get_track_pixels.
struct Mapping
{
	float view_start, zoom_units, scale;
	int x(long position) const { return (int)((position - view_start) / zoom_units); }
	int y(float value) const { return (int)(value * scale); }
};

} // namespace

int Autos::draw(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units, float view_start,
				int vertical)
{
	// While a keyframe is being dragged the list is drawn with its earlier values, and
	// draw_floating shows the live ones on top. Each return below must first call
	// swap_in_selected, or the drag would be lost.
	swap_out_selected();
	canvas->set_color(color);
	int length = vertical ? canvas->get_h() : canvas->get_w();
	float view_end = view_start + zoom_units * length;
	int center;
	Mapping map = { view_start, zoom_units, 0 };
	get_track_pixels(zoom_track, pixel, center, map.scale);

	Auto *current = first;
	while(current && current->position < view_start) current = current->next;
	// With no keyframe at or after the view's start, one level line at the last value, or at the
	// default for an empty list, fills the canvas.
	if(!first || !current)
	{
		int y = map.y(first ? last->value : default_value);
		draw_joining_line(canvas, vertical, center, 0, y, length, y);
		swap_in_selected();
		return 0;
	}

	int x = map.x(current->position), y = map.y(current->value);
	int previous_x = 0, previous_y = y;
	// The line enters the canvas at the height it has on the edge. With the previous keyframe at x
	// -10, y 60 and the current one at x 30, y 20, slope_adjustment gets 10 pixels and slope -1.
	// Without a previous keyframe the line starts level with the current one.
	if(current->position > view_start && current->previous)
	{
		int px = map.x(current->previous->position), py = map.y(current->previous->value);
		if(x != px) previous_y = py + slope_adjustment(-px, (float)(y - py) / (x - px));
	}

	Auto *drawn = nullptr;
	for(; current && current->position <= view_end; current = current->next)
	{
		x = map.x(current->position);
		y = map.y(current->value);
		draw_joining_line(canvas, vertical, center, previous_x, previous_y, x, y);
		current->draw(canvas, x, y, center, zoom_track, vertical, 0);
		previous_x = x;
		previous_y = y;
		drawn = current;
	}

	// The line leaves towards the first keyframe beyond the view, worked back from that keyframe:
	// from x 80, y 0 to x 120, y 40 on a canvas 100 long, slope_adjustment gets 20 and slope 1.
	// After the last keyframe it stays level.
	Auto *following = drawn ? drawn->next : nullptr;
	int end_y = previous_y;
	if(following)
	{
		int fx = map.x(following->position), fy = map.y(following->value);
		if(fx != previous_x)
			end_y =
				fy - slope_adjustment(fx - length, (float)(fy - previous_y) / (fx - previous_x));
	}
	draw_joining_line(canvas, vertical, center, previous_x, previous_y, length, end_y);
	swap_in_selected();
	return 0;
}

// Uses the live values, without the swap of Autos::draw. To erase, the second call must come
// before the keyframe, the view or the zoom changes, as XOR cancels only on the same pixels.
int Autos::draw_floating(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
						 float view_start, int vertical, int flash)
{
	if(!selected) return 0;
	int length = vertical ? canvas->get_h() : canvas->get_w();
	int center;
	Mapping map = { view_start, zoom_units, 0 };
	get_track_pixels(zoom_track, pixel, center, map.scale);

	canvas->set_inverse();
	canvas->set_color(0xffffff);
	int x = map.x(selected->position), y = map.y(selected->value);

	// From the previous keyframe, cut at the canvas edge.
	int x0 = 0, y0 = y;
	if(Auto *p = selected->previous)
	{
		x0 = map.x(p->position);
		y0 = map.y(p->value);
		if(x0 < 0 && x != x0)
		{
			y0 = y0 + slope_adjustment(-x0, (float)(y - y0) / (x - x0));
			x0 = 0;
		}
	}
	draw_joining_line(canvas, vertical, center, x0, y0, x, y);

	// Without a next keyframe the line runs level to the canvas edge. Otherwise a far end beyond
	// the edge is pulled back to it along the slope.
	int x1 = length, y1 = y;
	if(Auto *n = selected->next)
	{
		x1 = map.x(n->position);
		y1 = map.y(n->value);
		if(x1 > length && x1 != x)
		{
			y1 = y1 - slope_adjustment(x1 - length, (float)(y1 - y) / (x1 - x));
			x1 = length;
		}
	}
	draw_joining_line(canvas, vertical, center, x, y, x1, y1);

	// A keyframe just made by select_auto has skip set, which would make Auto::draw return early.
	// The flag is lifted for this one call and then put back.
	int skip = selected->skip;
	selected->skip = 0;
	selected->draw(canvas, x, y, center, zoom_track, vertical, 1);
	selected->skip = skip;
	canvas->set_opaque();

	if(flash) flash_band(canvas, pixel, zoom_track, vertical);
	return 0;
}

int Autos::draw_floating_autos(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
							   float view_start, int vertical, int flash)
{
	if(selected) draw_floating(canvas, pixel, zoom_track, zoom_units, view_start, vertical, flash);
	return 0;
}

// Fills five points: 0 the centre, 1 and 2 the in and out controls, 3 and 4 the in and out zoom
// controls. xs and ys must hold five entries each, and drawing and picking both rely on this
// order. The results are canvas coordinates, hence the exchange of x and y when vertical.
int BezierAuto::get_control_points(int x, int y, float scale, int *xs, int *ys, int vertical)
{
	int px = vertical ? y : x, py = vertical ? x : y;
	float frame_h = autos ? ((BezierAutos *)autos)->frame_h : 0;
	// A zoom is a factor, so it is measured in frame heights to give pixels: control_in_z 0.5 with
	// frame_h 480 and scale 0.125 lies 30 pixels from the centre. A keyframe without a list gets 0
	// here, which puts both zoom handles on the centre.
	float zs = frame_h * scale;
	xs[0] = px;
	ys[0] = py;
	xs[1] = (int)(control_in_x * scale + px);
	ys[1] = (int)(control_in_y * scale + py);
	xs[2] = (int)(control_out_x * scale + px);
	ys[2] = (int)(control_out_y * scale + py);
	xs[3] = px;
	ys[3] = (int)(control_in_z * zs + py);
	xs[4] = px;
	ys[4] = (int)(control_out_z * zs + py);
	return 0;
}

// The borders are excluded: a handle 10 wide at px 50 is hit from 46 to 54.
int BezierAuto::test_control_point(int, int, int px, int py, int cursor_x, int cursor_y)
{
	return cursor_x > px - handle_w / 2 && cursor_x < px + handle_w / 2 &&
		   cursor_y > py - handle_h / 2 && cursor_y < py + handle_h / 2;
}

int BezierAuto::draw(GX_Canvas *canvas, int x, int y, float scale, int vertical, int)
{
	int xs[5], ys[5];
	get_control_points(x, y, scale, xs, ys, vertical);
	int w = handle_w, h = handle_h;
	canvas->draw_disc(xs[0] - w / 2, ys[0] - h / 2, w, h);
	for(int i = 1; i <= 2; i++) canvas->draw_box(xs[i] - w / 2, ys[i] - h / 2, w, h);
	for(int i = 3; i <= 4; i++) canvas->draw_rectangle(xs[i] - w / 2, ys[i] - h / 2, w, h);
	// Each handle is tied to the centre. Controls that are 0 coincide with it, so their handles
	// lie on top of each other.
	for(int i = 1; i <= 4; i++) canvas->draw_line(xs[i], ys[i], xs[0], ys[0]);
	return 0;
}

namespace {

// scale turns picture units into pixels so that the frame fills the band across the track. half
// shifts a keyframe's centre along time from the start of its unit.
struct BezierView
{
	float scale;
	float center;
	int half;
};

BezierView bezier_view(BezierAutos *autos, int pixel, int zoom_track, float zoom_units,
					   int vertical)
{
	float across = vertical ? autos->frame_w : autos->frame_h;
	float along = vertical ? autos->frame_h : autos->frame_w;
	BezierView view;
	view.scale = across > 0 ? zoom_track / across : 0;
	view.center = pixel + zoom_track / 2;
	// The shift is half the picture's length, but at most half a unit's width on the canvas. With
	// a 640 by 480 frame, zoom_track 60 and zoom_units 0.125, scale is 0.125 and the shift is the
	// smaller of 40 and 4 pixels. BezierAutos::select_auto repeats this sum and must agree with
	// it, or presses would miss the drawn handles.
	view.half = std::min((int)(along * view.scale * 0.5), (int)(0.5 / zoom_units));
	return view;
}

} // namespace

// Draws one centre line and the handles of the keyframes in view, with no curve between them. As
// in Autos::draw, the selected keyframe appears with its values from before the drag.
int BezierAutos::draw(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
					  float view_start, int vertical)
{
	swap_out_selected();
	BezierView view = bezier_view(this, pixel, zoom_track, zoom_units, vertical);
	int length = vertical ? canvas->get_h() : canvas->get_w();
	float view_end = view_start + zoom_units * length;
	canvas->set_inverse();
	canvas->set_color(color);
	if(vertical)
		canvas->draw_line((int)view.center, 0, (int)view.center, length);
	else
		canvas->draw_line(0, (int)view.center, length, (int)view.center);
	for(Auto *current = autoof((long)view_start); current && current->position <= view_end;
		current = current->next)
	{
		if(current->skip) continue;
		int x = (int)((current->position - view_start) / zoom_units) + view.half;
		((BezierAuto *)current)->draw(canvas, x, (int)view.center, view.scale, vertical, 0);
	}
	canvas->set_opaque();
	swap_in_selected();
	return 0;
}

// Draws the selected keyframe with its live values in XOR, so an identical second call erases it.
// skip is lifted meanwhile and restored, so that normal drawing still leaves out a new keyframe.
int BezierAutos::draw_floating_autos(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
									 float view_start, int vertical, int flash)
{
	if(!selected) return 0;
	BezierView view = bezier_view(this, pixel, zoom_track, zoom_units, vertical);
	int skip = selected->skip;
	selected->skip = 0;
	canvas->set_inverse();
	canvas->set_color(0xffffff);
	int x = (int)((selected->position - view_start) / zoom_units) + view.half;
	((BezierAuto *)selected)->draw(canvas, x, (int)view.center, view.scale, vertical, 0);
	canvas->set_opaque();
	selected->skip = skip;
	if(flash) flash_band(canvas, pixel, zoom_track, vertical);
	return 0;
}
