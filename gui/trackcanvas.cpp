#include "gui/trackcanvas.h"
#include "core/aedits.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"

#include <algorithm>

TrackCanvas::TrackCanvas(MainWindow *mwindow, int x, int y, int w, int h)
	: GX_Canvas(x, y, w, h, background_color), mwindow(mwindow)
{
}

void TrackCanvas::cursor_extent(long selectionstart, long selectionend, long view_start,
								long zoom_sample, int view_pixels, int &first, int &last)
{
	const long z = std::max(zoom_sample, 1L);
	const long a = (selectionstart - view_start) / z;
	const long b = (selectionend - view_start) / z;
	if(b < 0 || a > view_pixels)
	{
		first = last = -1;
		return;
	}
	first = (int)std::max(a, 0L);
	last = (int)std::min(b, (long)view_pixels);
}

void TrackCanvas::draw_track(Track *track, int view_pixels)
{
	const int vertical = mwindow->tracks_vertical;
	const int zoom_track = (int)mwindow->zoom_track;
	const int center = track->pixel + zoom_track / 2;
	// Each track counts in its own units (samples or frames).
	long start = mwindow->view_start, span = mwindow->zoom_sample * 1000;
	track->samples_to_units(start, span);
	const float view_start = (float)start;
	const float zoom_units = span / 1000.0f;

	set_color(band_color);
	if(vertical)
		draw_box(track->pixel + 1, 0, zoom_track - 2, get_h());
	else
		draw_box(0, track->pixel + 1, get_w(), zoom_track - 2);

	for(Edit *edit = track->edits->first; edit; edit = edit->next)
	{
		if(track->data_type == TRACK_AUDIO)
			static_cast<AEdit *>(edit)->draw(0, center, 0, get_w(), 0, get_h(), 0);
		if(mwindow->tracks->show_handles)
			edit->draw_handles(this, view_start, 0, zoom_units, view_pixels, center);
		if(mwindow->tracks->show_titles)
			edit->draw_titles(this, view_start, zoom_units, view_pixels, center);
	}
	if(track->fade_autos)
		track->fade_autos->draw(this, track->pixel, zoom_track, zoom_units, view_start, vertical);
}

int TrackCanvas::draw(int flash)
{
	clear_box(0, 0, get_w(), get_h());
	Tracks *tracks = mwindow->tracks;
	const int view_pixels = tracks ? tracks->view_pixels() : 0;
	const int across = tracks ? tracks->vertical_pixels() : 0;
	if(tracks)
		for(Track *track = tracks->first; track; track = track->next)
			if(track->pixel + mwindow->zoom_track > 0 && track->pixel < across)
				draw_track(track, view_pixels);
	draw_cursor();
	if(flash) GX_Canvas::flash();
	return 0;
}

int TrackCanvas::draw_cursor()
{
	Tracks *tracks = mwindow->tracks;
	const int view_pixels = tracks ? tracks->view_pixels() : get_w();
	int first, last;
	cursor_extent(mwindow->selectionstart, mwindow->selectionend, mwindow->view_start,
				  mwindow->zoom_sample, view_pixels, first, last);
	if(first < 0) return 0;
	set_inverse();
	set_color(cursor_color);
	const int width = std::max(last - first, 1);
	if(mwindow->tracks_vertical)
		draw_box(0, first, get_w(), width);
	else
		draw_box(first, 0, width, get_h());
	set_opaque();
	return 0;
}

int TrackCanvas::resize_event(int, int) { return draw(1); }
