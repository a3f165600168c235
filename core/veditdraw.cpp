// Video edits on the track canvas: their row of thumbnails and the pointer
// drag that moves or zooms their translation.

#include "core/asset.h"
#include "core/bezierautos.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gui/mainwindowgui.h"
#include "gxkit/bitmap.h"
#include "gxkit/canvas.h"
#include "gxkit/units.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/cache.h"
#include "render/patch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// The zoom a drag may give an edit: a picture that fills a pixel at most,
// and no more than the canvas can show sensibly.
constexpr float min_zoom = 1.0f / 64;
constexpr float max_zoom = 64.0f;

// The part (in) of a decoded frame scaled onto (out) of the canvas, nearest
// source pixel for each canvas pixel.  Only the part of out that lies on the
// canvas is made: at the largest track heights a thumbnail is far larger
// than the canvas.
void draw_scaled(GX_Canvas *canvas, VFrame *frame, int in_x1, int in_y1, int in_x2, int in_y2,
				 int out_x1, int out_y1, int out_x2, int out_y2, int use_alpha)
{
	// The widths are long so that the products below, an offset times a source size, are worked
	// out in long before the division.
	const long out_w = out_x2 - out_x1, out_h = out_y2 - out_y1;
	VPixel **source = frame->get_pixel_rows();
	if(out_w <= 0 || out_h <= 0 || !source) return;
	// The source part is limited to pixels the frame really has, since the loops index its rows
	// without further checks. An empty remainder draws nothing.
	in_x2 = std::min(in_x2, frame->get_w());
	in_y2 = std::min(in_y2, frame->get_h());
	in_x1 = std::max(in_x1, 0);
	in_y1 = std::max(in_y1, 0);
	if(in_x2 <= in_x1 || in_y2 <= in_y1) return;

	// Offsets are still measured from the unclipped edges of out, so a thumbnail that hangs off
	// the canvas shows its matching middle part and is not squeezed into what is left.
	const int x1 = std::max(out_x1, 0), x2 = std::min(out_x2, canvas->get_w());
	const int y1 = std::max(out_y1, 0), y2 = std::min(out_y2, canvas->get_h());
	const int w = x2 - x1, h = y2 - y1;
	if(w <= 0 || h <= 0) return;

	std::vector<unsigned char> pixels((size_t)w * h * 3);
	std::vector<unsigned char *> rows(h);
	for(int y = 0; y < h; y++)
	{
		rows[y] = &pixels[(size_t)y * w * 3];
		// With out_y1 at -100, a height of 200 and 50 source rows, the first visible row is 100
		// down and reads source row 100 * 50 / 200 = 25. The offset stays below out_h, so the
		// result stays below in_y2.
		const int sy = in_y1 + (int)((long)(y1 + y - out_y1) * (in_y2 - in_y1) / out_h);
		for(int x = 0; x < w; x++)
		{
			const int sx = in_x1 + (int)((long)(x1 + x - out_x1) * (in_x2 - in_x1) / out_w);
			const VPixel &p = source[sy][sx];
			// Scaling the colour by alpha amounts to blending over black: red 200 at alpha 128
			// becomes 100. Without use_alpha the stored alpha is ignored and the pixel is opaque.
			const int alpha = use_alpha ? p.alpha : 255;
			rows[y][x * 3] = (unsigned char)(p.red * alpha / 255);
			rows[y][x * 3 + 1] = (unsigned char)(p.green * alpha / 255);
			rows[y][x * 3 + 2] = (unsigned char)(p.blue * alpha / 255);
		}
	}
	std::unique_ptr<GX_Bitmap> bitmap(canvas->new_bitmap(w, h));
	if(!bitmap) return;
	bitmap->read_frame(rows.data(), w, h);
	// The bitmap goes into the canvas's pixmap; the caller flashes.
	bitmap->write_drawable(canvas->get_pixmap(), x1, y1, 0);
}

} // namespace

// With a picture of 30 frames, a view from 95 and an edit from 10, the edit's own grid gives 10 +
// 30 * 2 = 70, while the shared grid gives 90. Both are the last grid point at or before the view,
// so a thumbnail cut by its edge is still drawn. When a picture spans a frame or less, whole
// frames take the place of the grid.
double VEdit::first_thumbnail(double startproject, double view_start, double picture, int own_grid)
{
	const double v = view_start;
	if(own_grid)
	{
		if(startproject >= v) return startproject;
		return picture > 1 ? startproject + picture * std::trunc((v - startproject) / picture)
						   : std::trunc(v);
	}
	// On the shared grid the result may lie before the edit: a start at 92 with the view at 95
	// gives 90. The caller has to cope with a thumbnail that begins earlier than startproject.
	if(startproject < v) return picture > 1 ? picture * std::trunc(v / picture) : std::trunc(v);
	// An edit that starts inside the view leaves its first partial cell alone: a start at 10 with
	// a picture of 30 gives 30.
	return picture > 1 ? picture * std::ceil(startproject / picture) : startproject;
}

// Works in project frames along the time axis and turns each thumbnail's frame back into a pixel
// only when drawing it. The same code serves both track directions, with a and span standing for y
// and h when tracks are vertical and for x and w otherwise.
int VEdit::draw(int flash, int center, int x, int w, int y, int h, int)
{
	if(!mwindow || !mwindow->tracks || !mwindow->tracks->canvas) return 0;
	if(!asset || asset->silence) return 0;
	VTrack *track = vedits ? vedits->vtrack : nullptr;
	Patch *patch = track ? track->get_patch_of() : nullptr;
	if(patch && !patch->draw) return 0;
	GX_Canvas *canvas = mwindow->tracks->canvas;

	float frame_w, frame_h, scale, x_scale, y_scale;
	if(get_frame_dimensions(frame_w, frame_h, scale, x_scale, y_scale)) return 0;
	const int vertical = mwindow->tracks_vertical;
	// At least one sample per pixel, so that the frames per pixel derived from it do not drop to
	// zero through an unset zoom.
	const long z = std::max(mwindow->zoom_sample, 1L);
	const int a = vertical ? y : x;
	const int span = vertical ? h : w;
	const int rate = mwindow->sample_rate;
	const float frame_rate = mwindow->frame_rate;
	if(rate <= 0 || !(frame_rate > 0)) return 0;

	// The view is counted from the left or top of the redrawn area, not of the canvas, so a
	// partial redraw visits only the thumbnails it needs.
	const double v = toframes(z * a + mwindow->view_start, rate, frame_rate);
	const double view_end = v + toframes(z * span, rate, frame_rate);
	const double f = toframes(z, rate, frame_rate);
	if(!(f > 0) || view_end < startproject) return 0;
	// Frames per pixel times the thumbnail's length in pixels: at half a frame per pixel, a
	// thumbnail 80 pixels long spans 40 frames.
	const double picture = f * scale * (vertical ? frame_h * y_scale : frame_w * x_scale);
	// An edit that ended before the view may still have a thumbnail reaching into it, so it is
	// dropped only when it ended more than one picture earlier.
	if(end() < v - picture) return 0;

	// The first thumbnail: at the edit's start, or on the grid that the
	// pieces of one file share along the timeline.
	const bool own_grid = !previous || !previous->asset || previous->asset->silence ||
						  previous->transition || startproject - previous->end() >= picture;
	// An edit shares the grid only when it follows an edit with media, without a transition on
	// that edit and with a gap shorter than one picture. This keeps the thumbnails evenly spaced
	// across a cut.
	double p = first_thumbnail(startproject, v, picture, own_grid);

	// The source frame that belongs to p. It advances in step with p, so the two must change
	// together.
	double s = p - startproject + startsource;
	const double stop = std::min((double)end(), view_end);
	// Close zooms, where a frame is wider than a thumbnail, get one thumbnail per frame, since a
	// smaller step would draw the same frame again and again.
	const double step = picture > 1 ? picture : 1;
	const int zoom_track = (int)mwindow->zoom_track;
	const int top = center - zoom_track / 2;
	const int thumb_w = (int)(scale * frame_w * x_scale);
	const int thumb_h = (int)(scale * frame_h * y_scale);
	const int show_output = mwindow->tracks->show_output;
	Preferences *prefs = mwindow->preferences;
	const int use_alpha = prefs ? prefs->video_use_alpha : 0;
	const int use_float = prefs ? prefs->video_floatingpoint : 0;

	// A file that is gone was reported when the project was loaded; its
	// edits show empty frames rather than a message at every redraw.
	const bool missing = access(asset->path, R_OK) != 0;
	CacheCheckout out(mwindow->cache, missing ? nullptr : asset);
	if(!out.file && !missing)
	{
		fprintf(stderr, "VEdit::draw: Couldn't check out %s for drawing.\n", asset->path);
		return 1;
	}
	// Declared outside the loop so that the keyframe pointers carry over from one thumbnail to the
	// next.
	BezierAuto *previous_keys[3] = {}, *next_keys[3] = {};
	int first_pixel = -1, last_pixel = -1;
	for(; p < stop; p += step, s += step)
	{
		// A thumbnail that starts before the view gets a pixel ahead of a, which is how its
		// visible remainder ends up in the right place.
		const int pixel = a + (int)std::trunc((p - v) / f);
		if(first_pixel < 0) first_pixel = pixel;
		last_pixel = pixel;
		float in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2;
		// When there is no file, nothing visible at this frame, or a source frame before the start
		// of the file, the picture is skipped and just the white frame below is drawn.
		if(out.file &&
		   !get_bounding_box(in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2,
							 (long)std::trunc(p), scale, show_output, previous_keys, next_keys,
							 1) &&
		   s >= 0)
		{
			// The box already carries the thumbnail scale, so what remains is the aspect
			// correction and the shift to the thumbnail's corner. Time runs down the canvas when
			// tracks are vertical, so pixel moves to y.
			const float dx = vertical ? top : pixel, dy = vertical ? pixel : top;
			out_x1 = out_x1 * x_scale + dx;
			out_x2 = out_x2 * x_scale + dx;
			out_y1 = out_y1 * y_scale + dy;
			out_y2 = out_y2 * y_scale + dy;
			// Position and layer are state of the checked-out file, which other edits may have
			// left elsewhere, so both are set before the read.
			out.file->set_video_position((long)std::trunc(s), frame_rate);
			out.file->set_layer(layer);
			// Parts of a pixel or less are skipped, because they could become empty once the edges
			// are cut to whole numbers.
			if(in_x1 + 1 < in_x2 && in_y1 + 1 < in_y2 && out_x1 + 1 < out_x2 && out_y1 + 1 < out_y2)
			{
				if(VFrame *frame = out.file->read_frame(use_alpha, use_float))
					draw_scaled(canvas, frame, (int)in_x1, (int)in_y1, (int)in_x2, (int)in_y2,
								(int)out_x1, (int)out_y1, (int)out_x2, (int)out_y2, use_alpha);
			}
		}
		// Drawn after the picture so that the outline stays on top of it.
		canvas->set_color(0xffffff);
		if(vertical)
			canvas->draw_rectangle(top, pixel, thumb_w, thumb_h);
		else
			canvas->draw_rectangle(pixel, top, thumb_w, thumb_h);
	}

	if(flash && first_pixel >= 0)
	{
		const int from = std::max(first_pixel, a);
		const int to = std::min(last_pixel + (vertical ? thumb_h : thumb_w), a + span);
		if(to > from)
		{
			if(vertical)
				canvas->flash(top, from, zoom_track, to - from);
			else
				canvas->flash(from, top, to - from, zoom_track);
		}
	}
	return 0;
}

// ----------------------------------------------------------------------------
// Translation drags

int VTrack::get_virtual_center(VEdit *edit, int x, int y, float width, float, float)
{
	// Finds the pointer position that would stand for a value of zero, so that the drag starts
	// from the present value. With the pointer at 300, zoom 2 and center_x 20 it is 260, and
	// moving to 310 gives (310 - 260) / 2 = 25.
	const float z = edit->center_z;
	float aspect = mwindow ? mwindow->get_aspect_ratio() : 1;
	if(!(aspect > 0)) aspect = 1;
	// A zoom drag uses only the vertical axis. For a width of 720 and an aspect of 4/3, one unit
	// of zoom is 540 pixels of movement.
	if(zooming)
		virtual_center_y = (int)(y - z * width / aspect);
	else
	{
		virtual_center_x = (int)(x - z * edit->center_x);
		virtual_center_y = (int)(y - z * edit->center_y);
	}
	return 0;
}

// Begins a drag when the pointer lies strictly between the edit's edges and the edit has media.
// The drag state is kept on the track, not the edit, because the track's other edits follow the
// same drag.
int VEdit::select_translation(int t, int c, float view_start, float zoom_units)
{
	VTrack *track = vedits ? vedits->vtrack : nullptr;
	if(!track) return 0;
	long left, right, left_position, right_position;
	get_handle_parameters(left, right, left_position, right_position, view_start, zoom_units);
	if(t <= left || t >= right || !asset || asset->silence)
	{
		track->translating = 0;
		return 0;
	}
	track->translating = 1;
	// A drag starts out as a move; update_translation switches to zooming when asked.
	track->zooming = 0;
	float frame_w, frame_h, scale, x_scale, y_scale;
	get_frame_dimensions(frame_w, frame_h, scale, x_scale, y_scale);
	const int vertical = mwindow && mwindow->tracks_vertical;
	// The reference point is kept in canvas x and y, so the time and track axes are swapped for
	// vertical tracks.
	track->get_virtual_center(this, vertical ? c : t, vertical ? t : c, frame_w, frame_h, scale);
	return 1;
}

// Recomputes the value from the reference point at each pointer step and does not add up small
// moves, so rounding errors do not build up.
int VEdit::update_translation(int t, int c, int zoom, float, float)
{
	VTrack *track = vedits ? vedits->vtrack : nullptr;
	if(!track || !track->translating || !asset || asset->silence) return 0;
	float frame_w, frame_h, scale, x_scale, y_scale;
	get_frame_dimensions(frame_w, frame_h, scale, x_scale, y_scale);
	const int vertical = mwindow && mwindow->tracks_vertical;
	const int px = vertical ? c : t, py = vertical ? t : c;
	if(!zoom)
	{
		// Changing between zooming and moving in mid-drag takes a new reference point at the
		// present pointer; otherwise the picture would jump, as the old point was computed for the
		// other mode.
		if(track->zooming)
		{
			track->zooming = 0;
			track->get_virtual_center(this, px, py, frame_w, frame_h, scale);
		}
		// The pointer distance is divided by the zoom, so at zoom 2 a move of 10 pixels shifts the
		// centre by 5 source pixels.
		const float z = center_z > 0 ? center_z : 1;
		// Further than a frame off the picture shows nothing more.
		const int limit_x = std::max(asset->width, 1), limit_y = std::max(asset->height, 1);
		center_x = std::clamp((int)((px - track->virtual_center_x) / z), -limit_x, limit_x);
		center_y = std::clamp((int)((py - track->virtual_center_y) / z), -limit_y, limit_y);
	}
	else
	{
		if(!track->zooming)
		{
			track->zooming = 1;
			track->get_virtual_center(this, px, py, frame_w, frame_h, scale);
		}
		float aspect = mwindow ? mwindow->get_aspect_ratio() : 1;
		if(!(aspect > 0)) aspect = 1;
		if(frame_w > 0)
			center_z =
				std::clamp((py - track->virtual_center_y) / (frame_w / aspect), min_zoom, max_zoom);
	}
	return 1;
}

int VEdit::end_translation()
{
	VTrack *track = vedits ? vedits->vtrack : nullptr;
	if(!track || !track->translating) return 0;
	track->translating = 0;
	return 1;
}

int VTrack::select_translation(int p, int q)
{
	// The pointer must lie inside the track's own band of zoom_track pixels, counted across the
	// tracks.
	if(q <= pixel || q >= pixel + (int)mwindow->zoom_track || !tracks) return 0;
	float view_start, zoom_units;
	tracks->view_units(this, view_start, zoom_units);
	for(Edit *edit = edits->first; edit; edit = edit->next)
		if(static_cast<VEdit *>(edit)->select_translation(p, q, view_start, zoom_units)) return 1;
	return 0;
}

int VTrack::update_translation(int p, int q, int flag)
{
	if(!translating || !tracks) return 0;
	float view_start, zoom_units;
	tracks->view_units(this, view_start, zoom_units);
	// Every edit with media on the track takes the same translation.
	auto translation = [this] {
		for(Edit *edit = edits->first; edit; edit = edit->next)
			if(edit->asset && !edit->asset->silence)
			{
				auto *vedit = static_cast<VEdit *>(edit);
				return std::make_tuple(vedit->center_x, vedit->center_y, vedit->center_z);
			}
		return std::make_tuple(0, 0, 1.0f);
	};
	// Compared again after the update so that the canvas is redrawn only when the drag really
	// changed something. A pointer step too small to move the centre by a whole pixel costs no
	// redraw.
	const auto before = translation();
	int result = 0;
	for(Edit *edit = edits->first; edit; edit = edit->next)
		result = static_cast<VEdit *>(edit)->update_translation(p, q, flag, view_start, zoom_units);
	if(translation() != before && mwindow->gui) mwindow->gui->draw_canvas();
	return result;
}

// The flag belongs to the track, so the first edit that clears it ends the drag for the whole
// track and the search can stop.
int VTrack::end_translation()
{
	for(Edit *edit = edits->first; edit; edit = edit->next)
		if(static_cast<VEdit *>(edit)->end_translation()) return 1;
	return 0;
}

// Starts a drag on the first armed track that accepts the pointer. The undo call comes before any
// edit's centre or zoom has changed, and its counterpart is made in end_translation, so the whole
// drag lies between the two.
int Tracks::select_translation(int p, int q)
{
	for(Track *track = first; track; track = track->next)
	{
		if(!track->is_armed()) continue;
		if(int result = track->select_translation(p, q))
		{
			if(mwindow->undo) mwindow->undo->update_undo_edits("Translation", 0);
			return result;
		}
	}
	return 0;
}

int Tracks::update_translation(int p, int q, int flag)
{
	for(Track *track = first; track; track = track->next)
		if(int result = track->update_translation(p, q, flag)) return result;
	return 0;
}

int Tracks::end_translation()
{
	int ended = 0;
	// Visits each track even after one has ended its drag, so no translating flag is left set.
	for(Track *track = first; track; track = track->next) ended |= track->end_translation();
	if(ended)
	{
		mwindow->changes_made = 1;
		if(mwindow->undo) mwindow->undo->update_undo_edits("", 1);
	}
	return 0;
}
