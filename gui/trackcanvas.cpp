/*
 * Turns pointer and key events over the timeline into gestures and draws the marks that float over
 * the tracks. Pointer pixels become p along time and q across the tracks, so the gestures work the
 * same for horizontal and vertical tracks. A press records its gesture in the state fields, motion
 * carries it on and scrolls the view after the pointer, and release finishes it and resets the
 * state. Tracks finds what was hit, while MainWindow changes the selection and the edit handles.
 * Inverse lines need a second, identical drawing before the view or their position changes.
 */
#include "gui/trackcanvas.h"
#include "core/aedits.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/statusbar.h"
#include "gui/transitionpopup.h"
#include "gxkit/keys.h"

#include <algorithm>

TrackCanvas::TrackCanvas(MainWindow *mwindow, int x, int y, int w, int h)
	: GX_Canvas(x, y, w, h, background_color), mwindow(mwindow)
{
}

int TrackCanvas::draw(int flash)
{
	Tracks *tracks = mwindow->tracks;
	// Only the canvas that the track list draws into gets the tracks; any other one is blanked.
	if(!tracks || tracks->canvas != this)
	{
		clear_box(0, 0, get_w(), get_h());
		if(flash) GX_Canvas::flash();
		return 0;
	}
	// Neither call flashes, so the single flash below shows the finished picture.
	tracks->draw(0);
	tracks->show_overlays(0);
	if(flash) GX_Canvas::flash();
	return 0;
}

int TrackCanvas::draw_playback_cursor(int pixel, int flash)
{
	set_inverse();
	set_color(playback_cursor_color);
	if(mwindow->tracks_vertical)
	{
		draw_line(0, pixel, get_w(), pixel);
		// Inverse mode ends here, or whatever is drawn next would be inverted too.
		set_opaque();
		if(flash) GX_Canvas::flash(0, pixel, get_w(), 1);
	}
	else
	{
		draw_line(pixel, 0, pixel, get_h());
		set_opaque();
		if(flash) GX_Canvas::flash(pixel, 0, 1, get_h());
	}
	return 0;
}

int TrackCanvas::draw_loop_point(long position, int flash)
{
	// At least 1, so that a zoom of 0 cannot divide by zero.
	const long zoom = std::max(mwindow->zoom_sample, 1L);
	const long pixel = (position - mwindow->view_start) / zoom;
	const int vertical = mwindow->tracks_vertical;
	// A point outside the view draws nothing, so that a far-off one never
	// wraps into it.
	if(pixel >= 0 && pixel < (vertical ? get_h() : get_w()))
	{
		set_inverse();
		set_color(loop_color);
		if(vertical)
			draw_line(0, (int)pixel, get_w(), (int)pixel);
		else
			draw_line((int)pixel, 0, (int)pixel, get_h());
		set_opaque();
	}
	if(flash) GX_Canvas::flash();
	return 0;
}

int TrackCanvas::draw_loop_points(int flash)
{
	return mwindow->tracks ? mwindow->tracks->draw_loop_points(flash) : 0;
}

int TrackCanvas::resize_event(int, int) { return draw(1); }

void TrackCanvas::pointer_pq(int &p, int &q)
{
	const int x = get_cursor_x(), y = get_cursor_y();
	p = mwindow->tracks_vertical ? y : x;
	q = mwindow->tracks_vertical ? x : y;
}

long TrackCanvas::position_of(int p)
{
	// With view_start 1000 and 10 samples a pixel, pixel 5 is sample 1050. A pointer left of the
	// canvas has a negative p and gives an earlier sample, which may lie below 0; callers clamp it
	// where that matters.
	long position = mwindow->view_start + p * mwindow->zoom_sample;
	if(mwindow->cursor_on_frames) position = mwindow->align_to_frames(position);
	return position;
}

int TrackCanvas::edit_handle_mode(int button)
{
	static constexpr int defaults[3] = { 0, 1, 2 };
	// Mode 3 makes button_press skip the edit handles; buttons outside 1 to 3 have no preference
	// and get it too.
	if(button < 1 || button > 3) return 3;
	return mwindow->preferences ? mwindow->preferences->edit_handle_mode[button - 1]
								: defaults[button - 1];
}

int TrackCanvas::button_press()
{
	const int button = get_buttonpress();
	const int mode = edit_handle_mode(button);
	const int x = get_cursor_x(), y = get_cursor_y();
	if(x <= 0 || x >= get_w() || y <= 0 || y >= get_h()) return 0;
	Tracks *tracks = mwindow->tracks;
	if(!tracks) return 0;
	int p, q;
	pointer_pq(p, q);

	if(mode != 3)
	{
		handle_selected =
			tracks->select_handle(p, q, handle_oldposition, handle_position, handle_pixel);
		if(handle_selected)
		{
			// A result of 3 uses up the press without a drag: handle_state stays 0, so motion and
			// release ignore it.
			if(handle_selected == 3)
				handle_selected = 0;
			else
			{
				// State 1 only arms the drag; cursor_motion moves on to state 2 once the pointer
				// leaves the slack around handle_pixel.
				handle_state = 1;
				handle_pixel = p;
				handle_mode = mode;
			}
			return 1;
		}
	}
	if(button == 2)
	{
		translation_selected = tracks->select_translation(p, q);
		return 1;
	}
	if(button == 3 && !ctrl_down() && !shift_down()) return tracks->popup_transition(p, q), 1;

	// Button 3 gets this far only with Ctrl or Shift held.
	auto_selected = tracks->select_auto(p, q);
	if(auto_selected) return 1;

	mwindow->init_selection(position_of(p), p, q, selection_drag_end, selection_anchor_start,
							selection_anchor_end, selecting_edits);
	selecting = 1;
	return 1;
}

int TrackCanvas::cursor_motion()
{
	const int x = get_cursor_x(), y = get_cursor_y();
	MainWindowGUI *gui = mwindow->gui;
	Tracks *tracks = mwindow->tracks;
	if(!selecting && !auto_selected && !handle_state && !translation_selected)
	{
		// With no gesture running, the status bar shows the time under the pointer, except during
		// playback.
		if(x > 0 && x < get_w() && y > 0 && y < get_h() && !mwindow->is_playing && gui &&
		   gui->statusbar)
		{
			int p, q;
			pointer_pq(p, q);
			gui->statusbar->update_playback(mwindow->clamp_to_project(position_of(p)));
		}
		return 0;
	}
	int p, q;
	pointer_pq(p, q);
	// Taken before any scrolling. It is a sample and not a pixel, so it stays right when
	// auto_reposition moves the view and corrects p and q.
	const long position = position_of(p);

	if(translation_selected)
		tracks->update_translation(p, q, gui && gui->shift_down());
	else if(selecting)
	{
		auto_reposition(p, q, position);
		mwindow->update_selection(position, p, q, selection_drag_end, selection_anchor_start,
								  selection_anchor_end, selecting_edits);
	}
	else if(auto_selected)
	{
		// This call comes before the view and the keyframe move, its partner after both have
		// settled.
		tracks->draw_floating_autos(0);
		auto_reposition(p, q, position);
		// The keyframe stays inside the project along the time axis.
		const long limit = mwindow->clamp_to_project(position);
		// At 10 samples a pixel, a pointer 200 samples past the project's end takes 20 pixels off
		// p; one before the start adds pixels.
		if(limit != position && mwindow->zoom_sample > 0)
			p -= (int)((position - limit) / mwindow->zoom_sample);
		tracks->move_auto(p, q, gui && gui->shift_down());
		tracks->draw_floating_autos(1);
	}
	else if(handle_state == 1)
	{
		// With a press at pixel 100, motion from 95 to 105 changes nothing, so a slightly shaky
		// click does not move an edit.
		if(p < handle_pixel - handle_slack || p > handle_pixel + handle_slack)
		{
			handle_state = 2;
			handle_position = std::max(position, 0L);
			draw_floating_handle(1);
		}
	}
	else if(handle_state == 2)
	{
		// Removes the line while handle_position and view_start still give the pixel it was drawn
		// at. After the scroll it would be inverted elsewhere and leave a stray line behind.
		draw_floating_handle(0);
		auto_reposition(p, q, position);
		update_handle_selection(std::max(position, 0L));
	}
	return 1;
}

int TrackCanvas::auto_reposition(int &p, int &q, long position)
{
	Tracks *tracks = mwindow->tracks;
	const int across = tracks->vertical_pixels();
	// The track scroll bar is the only thing that moves across the tracks
	// here; it follows track_offset.
	if(!auto_selected && mwindow->gui && mwindow->gui->track_scroll)
	{
		// With track_offset 50 and q at -20, the bar scrolls to 30 and q becomes 0. The correction
		// below uses the change in track_offset, so a bar that did not move leaves q alone.
		const int before = tracks->track_offset;
		const int limit = tracks->totalpixels() - across;
		if(q < 0 && before > 0)
			mwindow->gui->track_scroll->scroll_to(std::max(before + q, 0));
		else if(q > across && before < limit)
			mwindow->gui->track_scroll->scroll_to(std::min(before + q - across, limit));
		q += before - tracks->track_offset;
	}
	// Control points of camera and projector keyframes (2 to 7) do not scroll the time axis.
	if(auto_selected <= 1)
	{
		const long clamped = mwindow->clamp_to_project(position);
		const long zoom = std::max(mwindow->zoom_sample, 1L);
		if(clamped < mwindow->view_start && mwindow->view_start > 0)
		{
			// With view_start 1000, clamped 900 and 10 samples a pixel, the view moves 100 samples
			// left and p rises from -10 to 0.
			const long d = mwindow->view_start - clamped;
			mwindow->move_left(d);
			p += (int)(d / zoom);
		}
		else if(clamped > mwindow->view_start + tracks->view_samples())
		{
			const long old_start = mwindow->view_start;
			mwindow->move_right(clamped - mwindow->view_start - tracks->view_samples());
			// Measured from view_start before and after, so p follows the distance the view really
			// moved.
			p -= (int)((mwindow->view_start - old_start) / zoom);
		}
	}
	if(mwindow->gui && mwindow->gui->statusbar)
		mwindow->gui->statusbar->update_playback(mwindow->clamp_to_project(position));
	return 0;
}

int TrackCanvas::button_release()
{
	selecting = 0;
	if(auto_selected)
	{
		auto_selected = 0;
		mwindow->tracks->release_auto();
	}
	// A handle still in state 1 never left the slack, so its release edits nothing.
	if(handle_state == 2) end_handle_selection();
	handle_state = 0;
	if(translation_selected)
	{
		translation_selected = 0;
		mwindow->tracks->end_translation();
	}
	return 0;
}

int TrackCanvas::draw_floating_handle(int flash)
{
	set_inverse();
	set_color(cursor_color);
	const long zoom = std::max(mwindow->zoom_sample, 1L);
	const int pixel = (int)((handle_position - mwindow->view_start) / zoom);
	const int vertical = mwindow->tracks_vertical;
	const int x = vertical ? get_w() / 2 : pixel, y = vertical ? pixel : get_h() / 2;
	if(vertical)
		draw_line(0, pixel, get_w(), pixel);
	else
		draw_line(pixel, 0, pixel, get_h());
	if(handle_selected == 1)
		draw_start_edit(x, y, vertical);
	else
		draw_end_edit(x, y, vertical);
	set_opaque();
	if(flash) GX_Canvas::flash();
	return 0;
}

int TrackCanvas::update_handle_selection(long position)
{
	handle_position = position;
	return draw_floating_handle(1);
}

int TrackCanvas::end_handle_selection()
{
	handle_state = 0;
	// The second drawing at the same position removes the line before the edit changes the tracks.
	draw_floating_handle(1);
	// An end dragged from 1000 to 1500 leaves the cursor at 1500, while a start dragged from 1000
	// to 800 leaves it at 1000.
	const long at = handle_selected == 2 ? handle_position : handle_oldposition;
	mwindow->set_selection(at, at);
	return mwindow->modify_handles(handle_oldposition, handle_position, handle_selected,
								   handle_mode);
}

int TrackCanvas::keypress_event()
{
	// Both deletions go through the undo list, so without one the key does nothing.
	if(get_keypress() != GX_DELETE || ctrl_down() || !mwindow->undo) return 0;
	MainWindow *m = mwindow;
	if(shift_down())
		m->undo->record("Automation", "AUTOMATION", [m] { m->clear_automation(); });
	else
		m->undo->record("Clear", "EDITS", [m] { m->clear(m->selectionstart, m->selectionend); });
	return 1;
}
