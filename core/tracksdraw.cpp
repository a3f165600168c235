// The track list on the track canvas: drawing the tracks, the overlays kept
// over them, scrolling by sliding the canvas's pixels, the track height and
// waveform zoom, and the switches of what is shown.

#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/trackcanvas.h"
#include "gxkit/canvas.h"
#include "render/cache.h"
#include "render/patchbay.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Gives null both for a null canvas and for one that is not a TrackCanvas, so one test by the
// caller covers both cases.
TrackCanvas *track_canvas(GX_Canvas *canvas) { return dynamic_cast<TrackCanvas *>(canvas); }

void update_track_scroll(MainWindow *mwindow)
{
	if(mwindow->gui && mwindow->gui->track_scroll) mwindow->gui->track_scroll->update();
}

void age_cache(MainWindow *mwindow)
{
	// One ageing step belongs to one drawing pass, so this runs after the tracks have been drawn
	// and not once per track.
	if(!mwindow->cache) return;
	mwindow->cache->age_audio();
	mwindow->cache->age_video();
}

} // namespace

// Clears the area and lets every track draw into it, nothing outside it.
static void draw_area(Tracks *tracks, int x, int w, int y, int h, int mode)
{
	GX_Canvas *canvas = tracks->canvas;
	canvas->set_clip(x, y, w, h);
	canvas->clear_strip(x, y, w, h);
	// The whole list is walked, including tracks that lie outside the area. The clip is what
	// protects the pixels beside a freshly bared strip after a slide.
	for(Track *track = tracks->first; track; track = track->next) track->draw(x, w, y, h, mode);
	canvas->set_opaque();
	canvas->clear_clip();
}

// The flash argument also reaches the tracks as their drawing mode, but only the value 1 flashes
// the area. A canvas without any area returns before the clear, so overlays_drawn keeps its value
// in that case.
int Tracks::draw(int x, int w, int y, int h, int flash)
{
	if(!canvas || canvas->get_w() * canvas->get_h() <= 0) return 0;
	draw_area(this, x, w, y, h, flash);
	if(flash == 1) canvas->flash(x, y, w, h);
	age_cache(mwindow);
	// The clear took the overlays away.
	overlays_drawn = 0;
	return 0;
}

int Tracks::draw(int flash)
{
	if(!canvas) return 0;
	return draw(0, canvas->get_w(), 0, canvas->get_h(), flash);
}

// Inverts the selection, so a second call with the same selection, view and zoom takes it away
// again. When start and end are equal the result is a line one pixel wide.
int Tracks::draw_cursor(int flash)
{
	if(!canvas) return 0;
	const int vertical = mwindow->tracks_vertical;
	const long length = vertical ? canvas->get_h() : canvas->get_w();
	const long zoom = std::max(mwindow->zoom_sample, 1L);
	const long view_start = mwindow->view_start, view_end = view_start + zoom * length;
	const long start = mwindow->selectionstart, end = mwindow->selectionend;
	auto in_view = [&](long position) { return position >= view_start && position <= view_end; };
	// The last test catches a selection that covers the whole view, where neither of its ends is
	// visible.
	if(in_view(start) || in_view(end) || (start <= view_start && end >= view_end))
	{
		// Both ends are inclusive pixels, hence the + 1 in size. With view_start 1000 and zoom
		// 100, a selection from 1500 to 2100 gives first 5, last 11 and size 7.
		const long first = start < view_start ? 0 : (start - view_start) / zoom;
		const long last = end > view_end ? length : (end - view_start) / zoom;
		const int size = (int)(last - first + 1);
		canvas->set_inverse();
		canvas->set_color(TrackCanvas::cursor_color);
		if(vertical)
			canvas->draw_box(0, (int)first, canvas->get_w(), size);
		else
			canvas->draw_box((int)first, 0, size, canvas->get_h());
		canvas->set_opaque();
	}
	if(flash) canvas->flash();
	return 0;
}

int Tracks::draw_playback_cursor(int pixel, int flash)
{
	if(!canvas || canvas->get_w() * canvas->get_h() <= 0) return 0;
	if(TrackCanvas *c = track_canvas(canvas)) c->draw_playback_cursor(pixel, flash);
	return 0;
}

int Tracks::draw_loop_points(long start, long end, int flash)
{
	TrackCanvas *c = track_canvas(canvas);
	if(!c || c->get_w() * c->get_h() <= 0) return 0;
	c->draw_loop_point(start, 0);
	// Both points on one pixel would cancel out in XOR.
	if(end != start) c->draw_loop_point(end, 0);
	if(flash) c->flash();
	return 0;
}

int Tracks::draw_loop_points(int flash)
{
	if(!mwindow->gui) return 0;
	return draw_loop_points(mwindow->loop_start, mwindow->loop_end, flash);
}

int Tracks::draw_autos(int flash)
{
	if(!canvas) return 0;
	for(Track *track = first; track; track = track->next) track->draw_autos(&auto_conf);
	if(flash == 1) canvas->flash();
	return 0;
}

int Tracks::draw_handles(int flash)
{
	if(!canvas) return 0;
	for(Track *track = first; track; track = track->next) track->draw_handles();
	if(flash == 1) canvas->flash();
	return 0;
}

int Tracks::draw_titles(int flash)
{
	if(!mwindow->gui || !canvas) return 0;
	for(Track *track = first; track; track = track->next) track->draw_titles();
	if(flash == 1) canvas->flash();
	return 0;
}

int Tracks::draw_floating_handle(int flash)
{
	if(TrackCanvas *c = track_canvas(canvas)) c->draw_floating_handle(flash);
	return 0;
}

// The playback cursor in XOR at its stored position, while it is shown.
static void toggle_playback_cursor(Tracks *tracks)
{
	// The same call shows the cursor and removes it, so the stored position must stay as it is for
	// as long as the cursor is on the canvas.
	MainWindow *mwindow = tracks->mwindow;
	if(!mwindow->cursor_visible) return;
	const long pixel = mwindow->playback_cursor_pixel(mwindow->playback_cursor_position);
	if(pixel >= 0 && pixel <= tracks->view_pixels()) tracks->draw_playback_cursor((int)pixel, 0);
}

// Removes the XOR items by drawing them a second time. That works only while the state they are
// drawn from (selection, loop points, auto_conf, show_handles, track pixels) is the same as when
// they were shown, so hide first and change afterwards. Titles are opaque and stay on the canvas.
int Tracks::hide_overlays(int flash)
{
	if(!mwindow->gui || !overlays_drawn) return 0;
	toggle_playback_cursor(this);
	draw_autos(0);
	if(show_handles) draw_handles(0);
	if(mwindow->loop_playback) draw_loop_points(0);
	// The selection comes last because it carries the caller's flash, which then shows the removal
	// of all the items at once.
	draw_cursor(flash);
	overlays_drawn = 0;
	return 0;
}

int Tracks::show_overlays(int flash)
{
	if(!mwindow->gui || overlays_drawn) return 0;
	// The titles are opaque: under the XOR items, so that those always
	// invert what they were drawn over.
	if(show_titles) draw_titles(0);
	toggle_playback_cursor(this);
	draw_autos(0);
	if(show_handles) draw_handles(0);
	if(mwindow->loop_playback) draw_loop_points(0);
	draw_cursor(flash);
	overlays_drawn = 1;
	return 0;
}

// Scrolls along the time axis. view_start must already hold the new position, since the old one is
// worked out as view_start - delta. The overlays are not taken off here: any still drawn would
// have their inverted pixels carried along by the slide.
int Tracks::samplemovement(long delta)
{
	if(!canvas) return 1;
	if(!delta) return 0;
	const int w = canvas->get_w(), h = canvas->get_h();
	const int vertical = mwindow->tracks_vertical;
	const long length = vertical ? h : w;
	const long zoom = std::max(mwindow->zoom_sample, 1L);
	// The pixels the content moves: the difference of the old and the new
	// start's pixels, so that the slid content lands where a redraw puts it.
	long n = length;
	// A jump of a full view or more leaves nothing to reuse, so n stays at length and the whole
	// canvas is drawn. With zoom 100 and 800 pixels, that starts at a delta of 80000.
	if(labs(delta) / zoom < length)
		n = labs(slide_pixels(mwindow->view_start - delta, mwindow->view_start, zoom));
	const int s = (int)std::min(n, length);
	if(s > 0)
	{
		// A positive delta moves the content towards the start of the view and bares a strip at
		// the far end, and only that strip is drawn. Time runs downwards in the vertical layout,
		// so there the slide goes up.
		if(delta > 0)
		{
			if(vertical)
			{
				canvas->slide_up(s);
				draw_area(this, 0, w, h - s, s, 2);
			}
			else
			{
				canvas->slide_left(s);
				draw_area(this, w - s, s, 0, h, 2);
			}
		}
		else if(vertical)
		{
			canvas->slide_down(s);
			draw_area(this, 0, w, 0, s, 2);
		}
		else
		{
			canvas->slide_right(s);
			draw_area(this, 0, s, 0, h, 2);
		}
	}
	age_cache(mwindow);
	overlays_drawn = 0;
	return 0;
}

int Tracks::trackmovement(long distance)
{
	// Has to come before the track pixels change, because the removal must repeat what was drawn
	// at the old places.
	if(mwindow->gui && overlays_drawn) hide_overlays(0);
	track_offset += (int)distance;
	if(!canvas) return 1;
	const int w = canvas->get_w(), h = canvas->get_h();
	const int vertical = mwindow->tracks_vertical;
	const long across = vertical_pixels();
	if(distance != 0 && h > 0)
	{
		// The cap limits only the slide and the strip to draw. The track pixels below still move
		// by the full distance.
		const int n = (int)std::min(labs(distance), across);
		for(Track *track = first; track; track = track->next) track->pixel -= (int)distance;
		// Tracks stand side by side in the vertical layout, so the slide directions are swapped
		// compared with samplemovement().
		if(distance > 0)
		{
			if(vertical)
			{
				canvas->slide_left(n);
				draw_area(this, w - n, n, 0, h, 0);
			}
			else
			{
				canvas->slide_up(n);
				draw_area(this, 0, w, h - n, n, 0);
			}
		}
		else if(vertical)
		{
			canvas->slide_right(n);
			draw_area(this, 0, n, 0, h, 0);
		}
		else
		{
			canvas->slide_down(n);
			draw_area(this, 0, w, 0, n, 0);
		}
		age_cache(mwindow);
		overlays_drawn = 0;
	}
	if(mwindow->patches) mwindow->patches->trackmovement((int)distance);
	if(mwindow->gui && !overlays_drawn) show_overlays(1);
	update_track_scroll(mwindow);
	return 0;
}

// Zero pixels means one track height. With totalpixels() 1000, 300 pixels in view and an offset of
// 680, the limit is 700, so a step of 64 is cut to 20. Returns 1 at the limit, and also when all
// tracks fit and the limit is negative.
int Tracks::move_down(long pixels)
{
	const long limit = (long)totalpixels() - vertical_pixels();
	if(track_offset >= limit) return 1;
	if(!pixels) pixels = mwindow->zoom_track;
	if(track_offset + pixels > limit) pixels = limit - track_offset;
	trackmovement(pixels);
	return 0;
}

int Tracks::move_up(long pixels)
{
	if(!pixels) pixels = mwindow->zoom_track;
	// The step is cut so that the offset stops at 0: an offset of 40 with a step of 64 moves by
	// -40.
	trackmovement(-std::min((long)track_offset, pixels));
	return 0;
}

int Tracks::redo_pixels()
{
	int i = 0;
	for(Track *track = first; track; track = track->next, i++)
		track->pixel = i * (int)mwindow->zoom_track - track_offset;
	update_track_scroll(mwindow);
	return 0;
}

int Tracks::zoom_t()
{
	// Keeps the same track at the top while the height doubles. zoom_track is not changed here, so
	// it must hold the new height before redo_pixels() reads it. Going from 64 to 128, an offset
	// of 128 becomes 256 and the third track stays at pixel 0.
	track_offset *= 2;
	if(mwindow->patches) mwindow->patches->zoom_in_t(track_offset);
	redo_pixels();
	draw(1);
	update_track_scroll(mwindow);
	return 0;
}

int Tracks::expand_t()
{
	// The counterpart for a halved height, with the same need for zoom_track to be set beforehand.
	// An odd offset loses its remainder: 65 becomes 32.
	track_offset /= 2;
	if(mwindow->patches) mwindow->patches->expand_t(track_offset);
	redo_pixels();
	draw(1);
	update_track_scroll(mwindow);
	return 0;
}

int Tracks::zoom_y()
{
	// Starting from 1, the doubling ends at 65536, the first power of two that this test stops.
	if(mwindow->zoom_y > 65535) return 0;
	mwindow->zoom_y *= 2;
	draw(1);
	update_track_scroll(mwindow);
	return 0;
}

int Tracks::expand_y()
{
	if(mwindow->zoom_y <= 1) return 0;
	mwindow->zoom_y /= 2;
	draw(1);
	update_track_scroll(mwindow);
	return 0;
}

// ---------------------------------------------------------------------------
// Display switches: the overlays go, the setting changes, the canvas is
// drawn as the switch needs and the overlays come back.

template <class Change>
static int switch_display(Tracks *tracks, int needs_gui, Change change)
{
	MainWindow *mwindow = tracks->mwindow;
	// With needs_gui set, a missing window leaves the setting unchanged. Otherwise the setting
	// changes even without one, and hiding and showing do nothing.
	if(needs_gui && !mwindow->gui) return 0;
	if(tracks->overlays_drawn) tracks->hide_overlays(0);
	change();
	if(!tracks->overlays_drawn) tracks->show_overlays(1);
	return 0;
}

int Tracks::toggle_handles()
{
	// Flipping the flag is enough: the hide still sees the old value and the show sees the new
	// one.
	return switch_display(this, 1, [this] { show_handles = !show_handles; });
}

int Tracks::toggle_titles()
{
	return switch_display(this, 1, [this] {
		show_titles = !show_titles;
		// Titles are opaque: taking them away needs the tracks again.
		if(!show_titles)
			draw(1);
		else
			draw_titles(1);
	});
}

int Tracks::set_draw_output()
{
	return switch_display(this, 0, [this] {
		show_output = !show_output;
		// No flash here, since the show_overlays(1) that follows flashes the finished canvas.
		draw(0);
	});
}

int Tracks::set_show_autos(int camera, int projector)
{
	// This redraw clears overlays_drawn, so switch_display() skips the hide and only draws the
	// overlays again with the new settings.
	if(auto_conf.camera || auto_conf.projector) draw(1);
	return switch_display(this, 0, [&] {
		auto_conf.camera = camera;
		auto_conf.projector = projector;
	});
}

template <class Change>
static int toggle_auto(Tracks *tracks, Change change)
{
	return switch_display(tracks, 1, [&] {
		change();
		tracks->draw(1);
	});
}

int Tracks::toggle_auto_fade()
{
	return toggle_auto(this, [this] { auto_conf.fade = !auto_conf.fade; });
}

int Tracks::toggle_auto_play()
{
	return toggle_auto(this, [this] { auto_conf.play = !auto_conf.play; });
}

int Tracks::toggle_auto_mute()
{
	return toggle_auto(this, [this] { auto_conf.mute = !auto_conf.mute; });
}

int Tracks::toggle_auto_pan(int channel)
{
	// Tested before the switch starts, so a bad index changes neither the canvas nor the setting.
	if(channel < 0 || channel >= 10) return 1;
	return toggle_auto(this, [&] { auto_conf.pan[channel] = !auto_conf.pan[channel]; });
}

int Tracks::toggle_auto_plugin(int slot)
{
	if(slot < 0 || slot >= 4) return 1;
	return toggle_auto(this, [&] { auto_conf.plugin[slot] = !auto_conf.plugin[slot]; });
}
