// Drawing of edit handles and titles on the track canvas.

#include "core/asset.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "gxkit/canvas.h"
#include "gxkit/filesystem.h"

#include <cstring>
#include <utility>

int Edit::draw_handles(GX_Canvas *canvas, float view_start, float, float zoom_units,
					   int view_pixels, int center)
{
	long left_pixel, right_pixel, left_position, right_position;
	get_handle_parameters(left_pixel, right_pixel, left_position, right_position, view_start,
						  zoom_units);
	// The handle pixels run along the time axis, so the vertical layout swaps the two coordinates
	// in the calls below.
	int vertical = mwindow ? mwindow->tracks_vertical : 0;
	// The margin of 5 pixels keeps a handle drawn while its position is just outside the view.
	auto visible = [&](long p) { return p >= -5 && p <= view_pixels + 5; };
	if(visible(left_pixel))
	{
		if(vertical)
			canvas->draw_start_edit(center, left_pixel, vertical);
		else
			canvas->draw_start_edit(left_pixel, center, vertical);
	}
	if(visible(right_pixel))
	{
		if(vertical)
			canvas->draw_end_edit(center, right_pixel, vertical);
		else
			canvas->draw_end_edit(right_pixel, center, vertical);
	}
	return 0;
}

int Edit::draw_titles(GX_Canvas *canvas, float view_start, float zoom_units, int view_pixels,
					  int center)
{
	if(!asset || asset->silence) return 0;
	// A run of pieces of one file carries one title.
	if(previous && previous->asset && !strcmp(previous->asset->path, asset->path)) return 0;

	// The title is placed by the edit's middle and left out when that is off the view. With start
	// 1000, length 400, view start 800 and zoom 10, the middle is pixel 40.
	float middle = (startproject - view_start) / zoom_units + (length / zoom_units) * 0.5;
	if(middle < 0 || middle > view_pixels) return 0;

	canvas->set_color(0x0000ff);
	char text[GX_PATH_LENGTH];
	FileSystem::extract_name(text, asset->path);
	int zoom_track = mwindow ? (int)mwindow->zoom_track : 0;
	// Half a track height back from the centre is the track's edge, where the text begins.
	int edge = center - zoom_track / 2;
	if(mwindow && mwindow->tracks_vertical)
		canvas->draw_text(edge, (int)middle, text);
	else
		canvas->draw_vertical_text((int)middle, edge, text, 0xff, 0);
	return 0;
}

int Edit::popup_transition(float view_start, float zoom_units, int x, int y)
{
	if(!transition || zoom_units <= 0) return 0;
	// These are the unclipped pixels, rounded as in transition_box, so the clickable span matches
	// the drawn one.
	const long start = (long)((startproject - view_start) / zoom_units);
	const long stop = (long)((end() - view_start) / zoom_units);
	if(x <= start || x >= stop) return 0;
	transition->popup_transition(x, y);
	return 1;
}

int Edit::draw_transition(int flash, int, int x, int w, int y, int h, int index_update)
{
	// Index updates leave the transition box alone.
	if(index_update || !transition || !mwindow || !mwindow->tracks) return 0;
	Tracks *tracks = mwindow->tracks;
	GX_Canvas *canvas = tracks->canvas;
	if(!canvas || !edits || !edits->track) return 0;
	float view_start, zoom_units;
	tracks->view_units(edits->track, view_start, zoom_units);
	const TransitionBox box = transition_box(view_start, zoom_units, tracks->view_pixels());
	if(!box.drawn) return 0;

	// Along the time axis a and b, across it c and d, swapped for the
	// vertical layout.
	const int vertical = mwindow->tracks_vertical;
	// Takes time axis coordinates first, so the outline below is written once for both layouts.
	auto line = [&](int a1, int c1, int a2, int c2) {
		if(vertical)
			canvas->draw_line(c1, a1, c2, a2);
		else
			canvas->draw_line(a1, c1, a2, c2);
	};
	canvas->set_color(0x000000);
	if(vertical)
		canvas->draw_box(box.t0, box.start, box.t1 - box.t0, box.end - box.start);
	else
		canvas->draw_box(box.start, box.t0, box.end - box.start, box.t1 - box.t0);
	// The outline has to follow the filled box, which would otherwise cover it.
	canvas->set_color(0x00ff00);
	if(box.start_line) line(box.start, box.t0, box.start, box.t1);
	if(box.end_line) line(box.end, box.t0, box.end, box.t1);
	line(box.start, box.t0, box.end, box.t0);
	line(box.start, box.t1, box.end, box.t1);
	canvas->set_color(0x0000ff);
	// The vertical layout centres the title in the visible part of the box. The horizontal one
	// puts it at the unclipped start, so it scrolls away with the edit.
	if(vertical)
		canvas->draw_text(box.t0, (box.start + box.end) / 2, transition->title);
	else
		canvas->draw_text(box.title_at, (box.t0 + box.t1) / 2, transition->title);
	// The flashed area is the one the caller gave, not the box.
	if(flash) canvas->flash(x, y, w, h);
	return 0;
}
