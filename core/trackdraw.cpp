// A track's band on the track canvas: its line and edits, and the overlays
// drawn over them (keyframe lines, edit handles, edit titles), with the
// keyframe operations of the pointer.

#include "core/aedits.h"
#include "core/atrack.h"
#include "core/autoconf.h"
#include "core/bezierautos.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/toggleautos.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gxkit/canvas.h"

namespace {

// The result is null without a main window or track list, and also while the track list has no
// canvas, so drawing code tests it first.
GX_Canvas *canvas_of(Track *track)
{
	return track->mwindow && track->mwindow->tracks ? track->mwindow->tracks->canvas : nullptr;
}

// The lists of the base kinds that conf shows, in the order that draws and
// picks them: play, the four effect lists, mute, fade.
template <class Visit>
int each_shown_list(Track *track, const AutoConf &conf, Visit visit)
{
	// A kind that is hidden or has no list becomes a null entry and is skipped below.
	Autos *lists[] = { conf.play ? track->play_autos : nullptr,
					   conf.plugin[0] ? track->plugin_autos[0] : nullptr,
					   conf.plugin[1] ? track->plugin_autos[1] : nullptr,
					   conf.plugin[2] ? track->plugin_autos[2] : nullptr,
					   conf.plugin[3] ? track->plugin_autos[3] : nullptr,
					   conf.mute ? track->mute_autos : nullptr,
					   conf.fade ? track->fade_autos : nullptr };
	for(Autos *autos : lists)
		if(autos)
			if(int answer = visit(autos)) return answer;
	return 0;
}

// The view of the track in its own units.
struct View
{
	// zoom_units is track units per pixel. The defaults stay in force when the window has no track
	// list.
	float view_start = 0, zoom_units = 1;
	int vertical = 0, zoom_track = 0;
};

// The track's mwindow must be set; it is read here without a test.
View view_of(Track *track)
{
	View v;
	if(Tracks *tracks = track->mwindow->tracks)
		tracks->view_units(track, v.view_start, v.zoom_units);
	v.vertical = track->mwindow->tracks_vertical;
	v.zoom_track = (int)track->mwindow->zoom_track;
	return v;
}

// The band against the whole canvas.
int visible_on_canvas(Track *track, GX_Canvas *canvas)
{
	return track->track_visible(0, canvas->get_w(), 0, canvas->get_h());
}

} // namespace

int Track::track_visible(int x, int w, int y, int h)
{
	if(!mwindow) return 0;
	const int vertical = mwindow->tracks_vertical;
	// Only the axis across the tracks counts: x and w when time runs vertically, y and h
	// otherwise.
	const int a = vertical ? x : y, b = vertical ? w : h;
	const int e = pixel + (int)mwindow->zoom_track;
	// The band starts in the area, ends in it, or covers it on both sides. For a band from 100 to
	// 150, an area from 0 to 200 meets the first case, 120 to 220 the second and 120 to 130 the
	// third. An area starting at 150 only touches the band and does not count.
	return (pixel >= a && pixel < a + b) || (a < e && e <= a + b) || (pixel < a && e > a + b);
}

int Track::draw(int x, int w, int y, int h, int mode)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas || !track_visible(x, w, y, h)) return 0;
	// Drawn before the edits, so that the band's own line lies beneath them.
	draw_derived(x, w, y, h, mode);
	const int center = pixel + (int)mwindow->zoom_track / 2;
	// The caller flashes the area; the edits only draw.
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		// The transition's box lies under the media.
		if(edit->transition) edit->draw_transition(0, center, x, w, y, h, 0);
		// The casts rest on data_type: an audio track's list must hold AEdit objects and any other
		// track's list VEdit objects.
		if(data_type == TRACK_AUDIO)
			static_cast<AEdit *>(edit)->draw(0, center, x, w, y, h, 0);
		else
			static_cast<VEdit *>(edit)->draw(0, center, x, w, y, h, 0);
	}
	return 0;
}

int Track::draw_derived(int, int, int, int, int) { return 0; }

int Track::draw_clear(int x, int w, int y, int h, int flash)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas) return 0;
	const int zoom_track = (int)mwindow->zoom_track;
	// Across the tracks the box is always the whole band, whatever the area's extent there; only
	// the extent along the time axis is taken from the arguments.
	if(mwindow->tracks_vertical)
		canvas->clear_box(pixel, y, zoom_track, h);
	else
		canvas->clear_box(x, pixel, w, zoom_track);
	if(flash) canvas->flash(x, y, w, h);
	return 0;
}

int Track::draw_autos(AutoConf *conf)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas || !conf || !visible_on_canvas(this, canvas)) return 0;
	const View v = view_of(this);
	each_shown_list(this, *conf, [&](Autos *autos) {
		// The mode is set again for each list, so none depends on the mode the one before it left
		// behind.
		canvas->set_inverse();
		autos->draw(canvas, pixel, v.zoom_track, v.zoom_units, v.view_start, v.vertical);
		return 0;
	});
	// Needed even after the loop: it may have visited no list, and the video version of
	// draw_autos_derived sets no mode itself.
	canvas->set_inverse();
	draw_autos_derived(v.zoom_units, v.view_start, conf);
	// Later drawing on the shared canvas expects to overwrite, not to invert.
	canvas->set_opaque();
	return 0;
}

int Track::draw_autos_derived(float, float, AutoConf *) { return 0; }

int Track::draw_floating_autos(AutoConf *conf, int flash)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas || !conf || !visible_on_canvas(this, canvas)) return 0;
	const View v = view_of(this);
	// Unlike draw_autos, this sets no inverse mode; the lists get the canvas as it is, together
	// with the flash flag.
	each_shown_list(this, *conf, [&](Autos *autos) {
		autos->draw_floating_autos(canvas, pixel, v.zoom_track, v.zoom_units, v.view_start,
								   v.vertical, flash);
		return 0;
	});
	draw_floating_autos_derived(v.zoom_units, v.view_start, conf, flash);
	canvas->set_opaque();
	return 0;
}

int Track::draw_floating_autos_derived(float, float, AutoConf *, int) { return 0; }

int Track::draw_handles()
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas || !visible_on_canvas(this, canvas)) return 0;
	const View v = view_of(this);
	const int view_pixels = mwindow->tracks->view_pixels();
	// The same centre that Tracks::select_handle tests clicks against, so a change to one has to
	// be made in the other.
	const int center = pixel + v.zoom_track / 2;
	canvas->set_inverse();
	canvas->set_color(0xffffff);
	// The second view argument is the visible span in track units: 0.1 units a pixel over 800
	// pixels makes 80 units.
	for(Edit *edit = edits->first; edit; edit = edit->next)
		edit->draw_handles(canvas, v.view_start, v.zoom_units * view_pixels, v.zoom_units,
						   view_pixels, center);
	canvas->set_opaque();
	return 0;
}

int Track::draw_titles()
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas || !visible_on_canvas(this, canvas)) return 0;
	const View v = view_of(this);
	const int view_pixels = mwindow->tracks->view_pixels();
	const int center = pixel + v.zoom_track / 2;
	// Titles overwrite what is below them, so drawing them again does not remove them as it does
	// with the handles.
	canvas->set_opaque();
	for(Edit *edit = edits->first; edit; edit = edit->next)
		edit->draw_titles(canvas, v.view_start, v.zoom_units, view_pixels, center);
	return 0;
}

int Track::select_auto(AutoConf *conf, int x, int y)
{
	// Keyframes can be picked on armed tracks only.
	if(!conf || !is_armed()) return 0;
	GX_Canvas *canvas = canvas_of(this);
	const View v = view_of(this);
	// Where keyframes of several kinds overlap, the order of the lists decides: play wins over the
	// effect lists, then mute, then fade.
	const int answer = each_shown_list(this, *conf, [&](Autos *autos) {
		return autos->select_auto(canvas, pixel, v.zoom_track, v.zoom_units, v.view_start, x, y,
								  v.vertical);
	});
	if(answer) return answer;
	// The kind's own lists are asked last, so a pan, camera or projector keyframe is picked only
	// when no shown base list answered.
	return select_auto_derived(v.zoom_units, v.view_start, conf, x, y);
}

int Track::select_auto_derived(float, float, AutoConf *, int, int) { return 0; }

int Track::move_auto(AutoConf *conf, int x, int y, int flag)
{
	if(!conf) return 0;
	GX_Canvas *canvas = canvas_of(this);
	const View v = view_of(this);
	each_shown_list(this, *conf, [&](Autos *autos) {
		return autos->move_auto(canvas, pixel, v.zoom_track, v.zoom_units, v.view_start, x, y, flag,
								v.vertical);
	});
	return move_auto_derived(v.zoom_units, v.view_start, conf, x, y, flag);
}

int Track::move_auto_derived(float, float, AutoConf *, int, int, int) { return 0; }

int Track::release_auto()
{
	// No conf is consulted here, so a drag can be ended even if its kind has been hidden since the
	// press. The first list that answers ends the search.
	Autos *lists[] = { play_autos,      plugin_autos[0], plugin_autos[1], plugin_autos[2],
					   plugin_autos[3], mute_autos,      fade_autos };
	for(Autos *autos : lists)
		if(autos)
			if(int answer = autos->release_auto()) return answer;
	return release_auto_derived();
}

int Track::release_auto_derived() { return 0; }

// ---------------------------------------------------------------------------
// Audio tracks: the centre line and the pan lists.

int ATrack::draw_derived(int x, int w, int y, int h, int)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas) return 0;
	const int center = pixel + (int)mwindow->zoom_track / 2;
	canvas->set_opaque();
	canvas->set_color(0xff0000);
	// The line follows the time axis over the given area: down the canvas when tracks are
	// vertical, across it otherwise.
	if(mwindow->tracks_vertical)
		canvas->draw_line(center, y, center, y + h);
	else
		canvas->draw_line(x, center, x + w, center);
	return 0;
}

int ATrack::draw_autos_derived(float zoom_units, float view_start, AutoConf *conf)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas) return 0;
	for(int i = 0; i < MAXCHANNELS; i++)
	{
		// A channel needs both a list and its own switch in conf, since slots of pan_autos may be
		// empty.
		if(!pan_autos[i] || !conf->pan[i]) continue;
		canvas->set_inverse();
		pan_autos[i]->draw(canvas, pixel, (int)mwindow->zoom_track, zoom_units, view_start,
						   mwindow->tracks_vertical);
	}
	return 0;
}

int ATrack::draw_floating_autos_derived(float zoom_units, float view_start, AutoConf *conf,
										int flash)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas) return 0;
	// The same two conditions as in draw_autos_derived, so the dragged keyframes appear for
	// exactly the channels whose lines are shown.
	for(int i = 0; i < MAXCHANNELS; i++)
		if(pan_autos[i] && conf->pan[i])
			pan_autos[i]->draw_floating_autos(canvas, pixel, (int)mwindow->zoom_track, zoom_units,
											  view_start, mwindow->tracks_vertical, flash);
	return 0;
}

int ATrack::select_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x, int y)
{
	GX_Canvas *canvas = canvas_of(this);
	// The highest channel's keyframe wins where two overlap.
	for(int i = MAXCHANNELS - 1; i >= 0; i--)
	{
		// Going down from the last channel matches the drawing order, in which the highest channel
		// is drawn last.
		if(!pan_autos[i] || !conf->pan[i]) continue;
		if(int answer =
			   pan_autos[i]->select_auto(canvas, pixel, (int)mwindow->zoom_track, zoom_units,
										 view_start, x, y, mwindow->tracks_vertical))
			return answer;
	}
	return 0;
}

int ATrack::move_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x, int y,
							  int flag)
{
	GX_Canvas *canvas = canvas_of(this);
	// Asks the channels from 0 upwards, and the first list that reports a move ends the walk.
	for(int i = 0; i < MAXCHANNELS; i++)
	{
		if(!pan_autos[i] || !conf->pan[i]) continue;
		if(int answer = pan_autos[i]->move_auto(canvas, pixel, (int)mwindow->zoom_track, zoom_units,
												view_start, x, y, flag, mwindow->tracks_vertical))
			return answer;
	}
	return 0;
}

int ATrack::release_auto_derived()
{
	// Asks every existing pan list, whether shown or not, as Track::release_auto does for the base
	// lists.
	for(FloatAutos *autos : pan_autos)
		if(autos)
			if(int answer = autos->release_auto()) return answer;
	return 0;
}

// ---------------------------------------------------------------------------
// Video tracks: the camera and the projector lists.

int VTrack::draw_autos_derived(float zoom_units, float view_start, AutoConf *conf)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas) return 0;
	const int zoom_track = (int)mwindow->zoom_track, vertical = mwindow->tracks_vertical;
	// Both lists must exist on a video track; they are tested only against conf, not for null. The
	// inverse mode comes from Track::draw_autos, which sets it just before this call.
	if(conf->camera)
		camera_autos->draw(canvas, pixel, zoom_track, zoom_units, view_start, vertical);
	if(conf->projector)
		projector_autos->draw(canvas, pixel, zoom_track, zoom_units, view_start, vertical);
	return 0;
}

int VTrack::draw_floating_autos_derived(float zoom_units, float view_start, AutoConf *conf,
										int flash)
{
	GX_Canvas *canvas = canvas_of(this);
	if(!canvas) return 0;
	const int zoom_track = (int)mwindow->zoom_track, vertical = mwindow->tracks_vertical;
	// The mode is not set here either, and Track::draw_floating_autos puts the canvas back to
	// opaque afterwards.
	if(conf->camera)
		camera_autos->draw_floating_autos(canvas, pixel, zoom_track, zoom_units, view_start,
										  vertical, flash);
	if(conf->projector)
		projector_autos->draw_floating_autos(canvas, pixel, zoom_track, zoom_units, view_start,
											 vertical, flash);
	return 0;
}

int VTrack::select_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x, int y)
{
	GX_Canvas *canvas = canvas_of(this);
	// The video lists also take the modifier keys and the mouse button. Without a canvas the press
	// counts as button 1 with no keys held.
	const int shift = canvas ? canvas->shift_down() : 0;
	const int ctrl = canvas ? canvas->ctrl_down() : 0;
	const int button = canvas ? canvas->get_buttonpress() : 1;
	const int zoom_track = (int)mwindow->zoom_track, vertical = mwindow->tracks_vertical;
	int answer = 0;
	if(conf->camera)
		answer = camera_autos->select_auto(canvas, pixel, zoom_track, zoom_units, view_start, x, y,
										   shift, ctrl, button, vertical);
	// The projector is tried only when the camera gave no answer, so the camera wins where both
	// have a keyframe under the pointer.
	if(!answer && conf->projector)
		answer = projector_autos->select_auto(canvas, pixel, zoom_track, zoom_units, view_start, x,
											  y, shift, ctrl, button, vertical);
	return answer;
}

int VTrack::move_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x, int y,
							  int flag)
{
	GX_Canvas *canvas = canvas_of(this);
	const int zoom_track = (int)mwindow->zoom_track, vertical = mwindow->tracks_vertical;
	int moved = 0;
	if(conf->camera)
		moved = camera_autos->move_auto(canvas, pixel, zoom_track, zoom_units, view_start, x, y,
										flag, vertical);
	// One drag step moves a keyframe in one list at most: once the camera list reports a move, the
	// projector list is not asked.
	if(!moved && conf->projector)
		moved = projector_autos->move_auto(canvas, pixel, zoom_track, zoom_units, view_start, x, y,
										   flag, vertical);
	if(moved && canvas && mwindow->tracks)
	{
		Tracks *tracks = mwindow->tracks;
		// The order matters because overlays drawn in XOR are removed by drawing them a second
		// time. They have to come off before the band is cleared; otherwise the second drawing
		// would leave marks on the fresh band instead of erasing the old ones.
		tracks->hide_overlays(0);
		// The whole canvas is passed as the area, but only this track's band is cleared and
		// redrawn, without a flash.
		draw_clear(0, canvas->get_w(), 0, canvas->get_h(), 0);
		draw(0, canvas->get_w(), 0, canvas->get_h(), 0);
		tracks->show_overlays(0);
	}
	return moved;
}

int VTrack::release_auto_derived()
{
	// Both lists are asked regardless of conf, the camera first; the projector's answer counts
	// only when the camera had nothing to release.
	if(int answer = camera_autos->release_auto()) return answer;
	return projector_autos->release_auto();
}
