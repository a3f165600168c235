// Picking and dragging keyframes with the pointer.

#include "core/autos.h"
#include "core/bezierautos.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/toggleautos.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "gxkit/canvas.h"

#include <algorithm>
#include <cstdlib>

// First looks for a keyframe under the cursor, the earliest in the list winning, and then for the
// line itself. Whatever was selected before is dropped even when nothing is hit.
int Autos::select_auto(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
					   float view_start, int cursor_x, int cursor_y, int vertical)
{
	int center;
	float scale;
	get_track_pixels(zoom_track, pixel, center, scale);
	// From here heights are offsets from the track's centre, mirrored for a vertical canvas just
	// as Auto::draw mirrors them.
	int cy = cursor_y - center;
	auto x_of = [&](Auto *a) { return (int)((a->position - view_start) / zoom_units); };
	auto y_of = [&](Auto *a) {
		int y = (int)(a->value * scale);
		return vertical ? -y : y;
	};

	selected = nullptr;
	for(Auto *current = first; current; current = current->next)
	{
		if(current->selected(x_of(current), y_of(current), cursor_x, cy, 0, zoom_track))
		{
			selected = current;
			current->skip = 0;
			break;
		}
	}

	// Rebuilds the line under the cursor as a start point and a slope, and lets get_testy give its
	// height there, as the shape depends on the kind. The line is level for an empty list, past
	// the last keyframe and before the first one.
	if(!selected)
	{
		long cursor_position = (long)(view_start + zoom_units * cursor_x);
		int x0 = 0, y0;
		float slope = 0;
		Auto *after = autoof(cursor_position);
		if(!first)
			y0 = (int)(default_value * scale);
		else if(!after)
			y0 = (int)(last->value * scale);
		else if(!after->previous || after->position <= view_start)
			y0 = (int)(after->value * scale);
		else
		{
			Auto *before = after->previous;
			x0 = x_of(before);
			y0 = (int)(before->value * scale);
			int x1 = x_of(after);
			// Keyframes on the same pixel leave the slope at 0 instead of dividing by 0.
			if(x1 != x0) slope = ((int)(after->value * scale) - y0) / (float)(x1 - x0);
		}
		int offset = get_testy(slope, cursor_x, x0, y0);
		if(vertical) offset = -offset;
		// A press less than 5 pixels from the line makes a keyframe. Its value comes from the line
		// and not from the cursor, so the curve keeps its height to within a pixel. A scale of 0
		// is excluded because the value is found by dividing by it.
		if(abs(cy - offset) < 5 && scale != 0)
		{
			float value = (vertical ? -offset : offset) / scale;
			selected = add_auto(cursor_position, value);
			// Autos::draw leaves the new keyframe out while skip is set; draw_floating shows it
			// regardless. Picking it again clears the flag.
			if(selected) selected->skip = 1;
		}
	}
	if(!selected) return 0;

	selected_position = selected->position;
	selected_value = selected->value;
	// drag_origin is the cursor height that stands for value 0, so the keyframe does not jump when
	// the drag begins. With value 25, range 100 and virtual_h 200 the lift is 50, and a press at
	// 80 gives origin 130. move_auto then reads 80 as (80 - 130) / -2 = 25, and 70 as 30.
	float range = max - min;
	float lift = range != 0 ? selected_value * virtual_h / range : 0;
	drag_origin = vertical ? cursor_y - (int)lift : (int)(cursor_y + lift);
	if(canvas) draw_floating(canvas, pixel, zoom_track, zoom_units, view_start, vertical, 1);
	return 1;
}

// Changes the selected keyframe in place and does not reorder the list, even when it is dragged
// past a neighbour. Positions stop at 0.
int Autos::move_auto(GX_Canvas *, int, int, float zoom_units, float view_start, int cursor_x,
					 int cursor_y, int snap, int vertical)
{
	if(!selected) return 0;
	long position = std::max(0L, (long)(zoom_units * cursor_x + view_start));
	float value;
	if(!snap)
	{
		float range = max - min;
		float k = range != 0 ? virtual_h / range : 1;
		if(!vertical) k = -k;
		value = fix_value((cursor_y - drag_origin) / k);
	}
	else
	{
		// Snapping ignores the cursor's height and takes a neighbour's value. The previous one
		// counts unless it is 0, min or max, then the next one unless it is min or max: previous 0
		// and next 3 give 3 when 3 is not a limit.
		Auto *p = selected->previous, *n = selected->next;
		if(p && p->value != 0 && p->value != min && p->value != max)
			value = p->value;
		else if(n && n->value != min && n->value != max)
			value = n->value;
		else
			value = 0;
	}
	selected->position = position;
	selected->value = value;
	return 0;
}

// The mode decides what BezierAutos::move_auto changes: 1 the position, 2 the centre, 3 the zoom,
// 4 and 5 the in and out controls, 6 and 7 their zooms. Without shift just the centre can be hit.
// Shift reaches the controls even when they are 0 and lie under it, the in control winning where
// both overlap.
int BezierAuto::select(GX_Canvas *, int x, int y, float scale, int cursor_x, int cursor_y,
					   int shift, int ctrl, int button, int vertical)
{
	int xs[5], ys[5];
	get_control_points(x, y, scale, xs, ys, vertical);
	int cx = vertical ? cursor_y : cursor_x, cy = vertical ? cursor_x : cursor_y;
	auto on = [&](int i) { return test_control_point(0, 0, xs[i], ys[i], cx, cy); };
	if(!shift)
	{
		if(on(0))
		{
			if(button == 1) return ctrl ? 2 : 1;
			if(button == 3 && ctrl) return 3;
		}
		return 0;
	}
	if(button == 1)
	{
		if(on(1)) return 4;
		if(on(2)) return 5;
	}
	if(button == 3)
	{
		if(on(3)) return 6;
		if(on(4)) return 7;
	}
	return 0;
}

int BezierAutos::select_auto(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
							 float view_start, int cursor_x, int cursor_y, int shift, int ctrl,
							 int button, int vertical)
{
	selection_mode = 0;
	selected = nullptr;
	float across = vertical ? frame_w : frame_h;
	float along = vertical ? frame_h : frame_w;
	float scale = across > 0 ? zoom_track / across : 0;
	int center = pixel + zoom_track / 2;
	int half = std::min((int)(along * scale * 0.5), (int)(0.5 / zoom_units));
	// Without a canvas the length is 0, so the search ends at view_start.
	int length = canvas ? (vertical ? canvas->get_h() : canvas->get_w()) : 0;
	float view_end = view_start + zoom_units * length;

	for(Auto *current = autoof((long)view_start); current && current->position <= view_end;
		current = current->next)
	{
		int x = (int)((current->position - view_start) / zoom_units) + half;
		int mode = ((BezierAuto *)current)
					   ->select(canvas, x, center, scale, cursor_x, cursor_y, shift, ctrl, button,
								vertical);
		if(mode)
		{
			selection_mode = mode;
			selected = current;
			break;
		}
	}

	// A press near the centre line that hits no keyframe makes one, unless shift asks for a
	// control. It takes the centre and zoom of the previous keyframe, or of the next if it is the
	// first, and the defaults if it is alone. Its controls stay 0.
	if(!selected && !shift && abs(cursor_y - center) < 5)
	{
		BezierAuto *created =
			add_auto((long)(zoom_units * cursor_x + view_start), default_x, default_y, default_z);
		BezierAuto *source = (BezierAuto *)(created->previous ? created->previous : created->next);
		if(source)
		{
			created->center_x = source->center_x;
			created->center_y = source->center_y;
			created->center_z = source->center_z;
		}
		created->skip = 1;
		selected = created;
		selection_mode = 1;
	}
	if(!selection_mode) return 0;

	// The values from before the drag, which saving and normal drawing show.
	picked->copy_values(*(BezierAuto *)selected);
	if(canvas) draw_floating_autos(canvas, pixel, zoom_track, zoom_units, view_start, vertical, 1);

	// Works out the reference that move_auto subtracts from the cursor. Zooms are multiplied by
	// virtual_h here and divided by it there: with default_y 0, virtual_h 100, zoom 1.5 and a
	// press at 90, reference_y is -60, and a drag to 100 gives 160 / 100 = 1.6. Mode 1 needs no
	// value, as the position is taken straight from the cursor.
	BezierAuto *key = (BezierAuto *)selected;
	float a = 0, b = 0;
	switch(selection_mode)
	{
		case 2:
			a = key->center_x;
			b = key->center_y;
			break;
		case 3: b = key->center_z * virtual_h; break;
		case 4:
			a = key->control_in_x;
			b = key->control_in_y;
			break;
		case 5:
			a = key->control_out_x;
			b = key->control_out_y;
			break;
		case 6: b = key->control_in_z * virtual_h; break;
		case 7: b = key->control_out_z * virtual_h; break;
	}
	int px = vertical ? cursor_y : cursor_x, py = vertical ? cursor_x : cursor_y;
	reference_x = default_x + px - a;
	reference_y = default_y + py - b;
	return selection_mode;
}

// Answers 1 when the keyframe was set and 0 when there is nothing to do, which includes a time
// drag that stays on the same frame.
int BezierAutos::move_auto(GX_Canvas *, int, int, float zoom_units, float view_start, int cursor_x,
						   int cursor_y, int, int vertical)
{
	if(!selected) return 0;
	BezierAuto *key = (BezierAuto *)selected;
	if(selection_mode == 1)
	{
		long frame = std::max(0L, (long)(cursor_x * zoom_units + view_start));
		if(frame == key->position) return 0;
		key->position = frame;
		return 1;
	}
	int px = vertical ? cursor_y : cursor_x, py = vertical ? cursor_x : cursor_y;
	float dx = px - reference_x, dy = py - reference_y;
	float zoom = virtual_h != 0 ? dy / virtual_h : 0;
	switch(selection_mode)
	{
		case 2:
			key->center_x = dx;
			key->center_y = dy;
			break;
		// The keyframe's own zoom is held at the minimum. The control zooms below are offsets
		// added to it, so they may be 0 or negative.
		case 3: key->center_z = std::max(zoom, BEZIER_MIN_ZOOM); break;
		case 4:
			key->control_in_x = dx;
			key->control_in_y = dy;
			break;
		case 5:
			key->control_out_x = dx;
			key->control_out_y = dy;
			break;
		case 6: key->control_in_z = zoom; break;
		case 7: key->control_out_z = zoom; break;
		default: return 0;
	}
	return 1;
}

// Tracks are asked in list order, and the first that answers non-zero takes the press; its answer
// is passed on.
int Tracks::select_auto(int p, int q)
{
	for(Track *track = first; track; track = track->next)
		if(int answer = track->select_auto(&auto_conf, p, q)) return answer;
	return 0;
}

int Tracks::move_auto(int p, int q, int shift)
{
	for(Track *track = first; track; track = track->next)
		if(track->move_auto(&auto_conf, p, q, shift)) break;
	return 0;
}

// The tracks are told not to flash themselves, so that the canvas is shown once after all of them
// have drawn.
int Tracks::draw_floating_autos(int flash)
{
	if(!canvas) return 0;
	for(Track *track = first; track; track = track->next) track->draw_floating_autos(&auto_conf, 0);
	if(flash) canvas->flash();
	return 0;
}

// The two undo calls must enclose the release: the first runs while the drag is still pending, the
// second once a track has settled it.
int Tracks::release_auto()
{
	mwindow->changes_made = 1;
	// Saving shows a dragged keyframe where it was, so the step before is
	// still the project before the drag.
	if(mwindow->undo) mwindow->undo->update_undo_automation("Automation", 0);
	hide_overlays(0);
	for(Track *track = first; track; track = track->next)
		if(track->release_auto()) break;
	if(mwindow->undo) mwindow->undo->update_undo_automation("", 1);
	mwindow->draw();
	return 0;
}
