/*
 * Turns the selection into a range for the playback engine, runs the pass, and moves the cursor,
 * selection and view to match. A pass takes its range first (set_playback_range), is then armed
 * and then started; stop_playback or reset_transport ends it by clearing is_playing.
 * cursor_visible and playback_cursor_position record the cursor as last drawn, because it is
 * erased by drawing it again at that place. Without a window the drawing is skipped, but the
 * selection, the loop and the playing state still change. The navigation methods at the end change
 * the selection first, then scroll, then redraw.
 */
#include "core/labels.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "gui/buttonbar.h"
#include "devices/videowindow.h"
#include "gui/levelwindow.h"
#include "gui/mainmenu.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/statusbar.h"
#include "render/patchbay.h"
#include "gui/timebar.h"
#include "gui/projectlock.h"
#include "gui/trackcanvas.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/playbackengine.h"

#include <algorithm>

void MainWindow::frame_step_range(long current, int reverse, long rate, double fps, long &start,
								  long &end)
{
	PlaybackEngine::frame_step_range(current, reverse, rate, fps, start, end);
}

void MainWindow::next_frame_step(long start, int reverse, long rate, double fps, long &new_start,
								 long &new_end, long &new_current)
{
	PlaybackEngine::next_frame_step(start, reverse, rate, fps, new_start, new_end, new_current);
}

// A negative position means none was given, so the pass starts at the edge of the range: its end
// in reverse, its start otherwise. The engine's parameters are reset before the new range is set.
int MainWindow::set_playback_range(long position, int reverse, float speed)
{
	if(!playback_engine) return 0;
	playback_engine->reset_parameters();
	long start = selectionstart, end = selectionend;
	// An empty selection acts as a cursor: reverse plays from 0 up to it, forward plays from it to
	// the end of the playable material.
	if(start == end)
	{
		if(reverse)
			start = 0;
		else
			end = tracks ? tracks->total_playable_samples() : start;
	}
	// A cursor beyond the playable end would give a backward range; it becomes an empty one.
	if(end < start) end = start;
	// A step replaces the whole range by the single frame found from the current position.
	if(speed == frame_step_speed)
	{
		const long current = position >= 0 ? position : reverse ? end : start;
		long step_start, step_end;
		frame_step_range(current, reverse, sample_rate, frame_rate, step_start, step_end);
		return playback_engine->set_range(step_start, step_end, reverse ? step_end : step_start,
										  reverse, speed);
	}
	if(position < 0)
		return playback_engine->set_range(start, end, reverse ? end : start, reverse, speed);
	// A given position replaces the edge that playback leaves from. With a selection of 1000 to
	// 5000 and position 3000, reverse plays 1000 to 3000 starting at 3000, and forward plays 3000
	// to 5000.
	if(reverse) return playback_engine->set_range(start, position, position, 1, speed);
	return playback_engine->set_range(position, end, position, 0, speed);
}

// Arming while a pass is marked as playing changes nothing and still returns 0.
int MainWindow::arm_playback(int follow_loop, int pause_after_step, int infinite,
							 AudioDevice *audio)
{
	if(is_playing || !playback_engine) return 0;
	is_playing = 1;
	// The engine opens the playback device of the preferences for a pass
	// with sound, unless the caller brings one.
	playback_engine->arm_playback(follow_loop, pause_after_step, infinite, audio);
	// Comes after arming because show_playback_cursor does nothing while the engine is idle.
	if(gui) show_playback_cursor(playback_engine->current_position, 1);
	return 0;
}

int MainWindow::start_playback()
{
	if(!playback_engine) return 0;
	if(playback_engine->speed != frame_step_speed)
	{
		playback_engine->start_playback();
		return 0;
	}
	// A frame step plays its frame while the window is free to draw, then
	// waits armed at the next frame.
	if(gui) gui->unlock_window();
	const int refused = playback_engine->step_frame();
	if(gui) gui->lock_window();
	if(refused || !gui) return 0;
	move_playback_cursor(playback_engine->current_position, 0);
	if(playback_engine->pause_after_step && gui->buttonbar) gui->buttonbar->pause_transport();
	return 0;
}

// The caller holds the window's lock, which is given up for the engine call and taken again before
// the cursor is erased. A nonzero value also resets the transport buttons.
int MainWindow::stop_playback(int value)
{
	is_playing = 0;
	if(!playback_engine) return 0;
	// The engine's thread takes the window's lock to reset the transport
	// while the pass goes.
	if(gui) gui->unlock_window();
	playback_engine->stop_playback(value);
	if(gui) gui->lock_window();
	if(!gui) return 0;
	hide_playback_cursor(1);
	if(value && gui->buttonbar) gui->buttonbar->reset_buttons();
	return 0;
}

int MainWindow::reset_transport()
{
	// Nothing plays any more: labels go to the selection again.
	is_playing = 0;
	if(!gui) return 0;
	hide_playback_cursor(1);
	if(gui->statusbar) gui->statusbar->update_playback(playback_engine->get_position(0));
	if(gui->buttonbar) gui->buttonbar->reset_buttons();
	return 0;
}

int MainWindow::wait_for_playback()
{
	if(is_playing && playback_engine) playback_engine->wait_for_completion();
	return 0;
}

// Returns -1 when there is no engine or it is idle, so callers must test for that before using the
// result as a sample position.
long MainWindow::get_playback_position()
{
	if(!playback_engine || playback_engine->state == PlaybackEngine::IDLE) return -1;
	return playback_engine->get_position(0);
}

// Pairs with stop_reconfigure: unlock here and lock there must match. Both do nothing when
// is_playing is 0, so that flag must not change between the two calls, or the lock is left
// unbalanced.
int MainWindow::start_reconfigure(int unlock)
{
	if(!is_playing || !playback_engine) return 0;
	if(unlock && gui) gui->unlock_window();
	playback_engine->start_reconfigure();
	return 0;
}

int MainWindow::stop_reconfigure(int lock)
{
	if(!is_playing || !playback_engine) return 0;
	playback_engine->stop_reconfigure();
	if(lock && gui) gui->lock_window();
	return 0;
}

// Works as a toggle: if looping is on, it goes off and the old boundaries stay stored. Otherwise
// the selection becomes the loop, or the whole project if the selection is empty. An empty project
// leaves start equal to end, and looping stays off.
int MainWindow::set_loop_boundaries()
{
	long start = selectionstart, end = selectionend;
	if(start == end)
	{
		start = 0;
		end = tracks ? std::max(0L, tracks->total_samples()) : 0;
	}
	if(loop_playback)
		loop_playback = 0;
	else if(start != end)
	{
		loop_start = start;
		loop_end = end;
		loop_playback = 1;
	}
	if(gui)
	{
		if(timebar) timebar->draw();
		gui->draw_canvas();
	}
	return 0;
}

// With view_start 1000 and zoom_sample 200, position 5000 gives pixel 20. A zoom below 1 counts as
// 1, which avoids dividing by zero.
long MainWindow::playback_cursor_pixel(long position) const
{
	return (position - view_start) / std::max(zoom_sample, 1L);
}

namespace {

bool pixel_in_view(long pixel, MainWindow *mwindow)
{
	const int view_pixels = mwindow->tracks ? mwindow->tracks->view_pixels() : 0;
	return pixel >= 0 && pixel <= view_pixels;
}

// The same call draws and erases. The pixel comes from the current view, so an erase meets the
// earlier drawing only if view_start and zoom_sample have not changed in between.
void draw_cursor_at(MainWindow *mwindow, long position, int flash)
{
	const long pixel = mwindow->playback_cursor_pixel(position);
	if(!mwindow->gui || !mwindow->tracks || !pixel_in_view(pixel, mwindow)) return;
	mwindow->tracks->draw_playback_cursor((int)pixel, flash);
}

} // namespace

// Position -1 brings the cursor back at its last place. The stored position is replaced last,
// since hiding the old cursor still needs it.
int MainWindow::show_playback_cursor(long position, int flash)
{
	if(!playback_engine || playback_engine->state == PlaybackEngine::IDLE) return 0;
	if(position == -1) position = playback_cursor_position;
	// Drawn in XOR: a cursor already shown goes first.
	if(cursor_visible) hide_playback_cursor(0);
	cursor_visible = 1;
	draw_cursor_at(this, position, flash);
	playback_cursor_position = position;
	return 0;
}

int MainWindow::hide_playback_cursor(int flash)
{
	if(!cursor_visible) return 0;
	cursor_visible = 0;
	draw_cursor_at(this, playback_cursor_position, flash);
	return 0;
}

// Returns 1 when nothing was drawn. Without a window the position is still stored; when the lock
// is not obtained it is not, so it keeps matching the cursor on screen.
int MainWindow::update_playback_cursor(long position, int view_follows)
{
	if(!gui)
	{
		playback_cursor_position = position;
		return 1;
	}
	// Called from cursor threads, which the window's thread may be joining
	// while it holds its lock (arming over a pass that ended by itself): a
	// turn that cannot have the window soon is skipped, never waited out.
	if(gui->timed_lock_window(50)) return 1;
	move_playback_cursor(position, view_follows);
	gui->unlock_window();
	return 0;
}

// The caller must hold the window's lock. The cursor is redrawn only when its pixel changes: with
// view_start 0 and zoom_sample 200, positions 1000 and 1100 both fall on pixel 5. The status bar
// is updated either way.
int MainWindow::move_playback_cursor(long position, int view_follows)
{
	if(!gui) return 1;
	const long new_pixel = playback_cursor_pixel(position);
	if(new_pixel != playback_cursor_pixel(playback_cursor_position) || !cursor_visible)
	{
		if(cursor_visible) draw_cursor_at(this, playback_cursor_position, 0);
		draw_cursor_at(this, position, 0);
		cursor_visible = 1;
		playback_cursor_position = position;
		// The view does not follow while the time scroll bar is in use, so the two do not pull
		// against each other.
		const int in_use = gui->time_scroll && gui->time_scroll->in_use();
		if(view_follows && !in_use && tracks && playback_engine)
		{
			const long view_pixels = tracks->view_pixels();
			const long view_samples = view_pixels * std::max(zoom_sample, 1L);
			const long range_start = loop_playback ? loop_start : playback_engine->start_position;
			const long range_end = loop_playback ? loop_end : playback_engine->end_position;
			if(playback_engine->reverse)
			{
				// Follows by one full view only when the cursor has just left it, within a quarter
				// of its width, and the range goes on that way. For 800 pixels that is -1 to -199
				// in reverse and 801 to 999 forward; a cursor further off leaves the view alone.
				if(new_pixel < 0 && new_pixel > -(view_pixels / 4) && range_start < view_start)
					move_left(view_samples);
			}
			else if(new_pixel > view_pixels && new_pixel < view_pixels * 5 / 4 &&
					range_end > view_start + view_samples)
				move_right(view_samples);
		}
		if(gui->track_canvas) gui->track_canvas->flash();
	}
	if(gui->statusbar) gui->statusbar->update_playback(position);
	return 0;
}

int MainWindow::shows_windows() { return gui && !gui->create_failed(); }

void MainWindow::update_undo_captions()
{
	if(gui && gui->mainmenu) gui->mainmenu->update_undo_captions();
}

// The label key counts as handled whatever the button bar returns for it; other keys give the
// button bar's result.
int MainWindow::video_window_key(int key)
{
	if(!gui) return 0;
	MainWindowLock hold(this);
	if(key == 'l')
	{
		toggle_label();
		draw();
		if(gui->mainmenu) gui->mainmenu->update_undo_captions();
	}
	const int result = gui->buttonbar ? gui->buttonbar->transport_keys(key) : 0;
	return key == 'l' ? 1 : result;
}

int MainWindow::video_window_hidden(VideoWindow *video)
{
	if(!gui) return 0;
	// The menu is updated when the posted call runs, and visible is read only then, so the video
	// window must still exist at that time.
	gui->post([this, video] {
		if(gui->mainmenu) gui->mainmenu->set_show_video(video->visible);
	});
	return 0;
}

int MainWindow::reset_meters()
{
	if(!gui) return 0;
	if(level_window && level_window->gui)
	{
		GX_WindowLock hold(level_window->gui);
		level_window->gui->reset_over();
	}
	// The console's strips clear theirs under the console window's lock.
	if(console && console->modules)
	{
		GX_WindowLock hold(console->gui);
		console->modules->reset_meters();
	}
	return 0;
}

// ----------------------------------------------------------------------------
// Navigation by the transport and the time bar

namespace {

void redraw_displays(MainWindow *m)
{
	if(!m->gui) return;
	if(m->timebar) m->timebar->draw();
	if(m->gui->statusbar) m->gui->statusbar->draw();
	m->gui->draw_canvas();
}

// Scrolls by distance without going before the project start.
void scroll_by(MainWindow *m, long distance)
{
	if(!distance) return;
	// With view_start 300, a distance of -500 becomes -300.
	if(m->view_start + distance < 0) distance = -m->view_start;
	m->samplemovement(distance);
}

} // namespace

int MainWindow::goto_start()
{
	const int shift = gui && gui->shift_down();
	selectionstart = 0;
	if(!shift) selectionend = 0;
	if(view_start) scroll_by(this, -view_start);
	redraw_displays(this);
	return 0;
}

// With shift, the nearer edge of the selection moves to the project end; if the end lies inside
// the selection, nothing changes.
int MainWindow::goto_end()
{
	const long total = tracks ? tracks->total_samples() : 0;
	const int shift = gui && gui->shift_down();
	if(shift)
	{
		if(total < selectionstart)
			selectionstart = total;
		else if(total > selectionend)
			selectionend = total;
	}
	else
		selectionstart = selectionend = total;
	const long half = tracks ? tracks->view_samples() / 2 : 0;
	// Puts the project end in the middle of the view: a total of 10000 with 4000 samples in view
	// scrolls to 8000. A project shorter than half a view scrolls back to 0.
	if(gui) scroll_by(this, total < half ? -view_start : total - view_start - half);
	redraw_displays(this);
	return 0;
}

// Searches from the selection end and passes over labels equivalent to it, otherwise a repeated
// call would stay on the same label. With shift the start stays, so the selection grows.
int MainWindow::next_label()
{
	if(!timebar || !timebar->labels) return 0;
	Labels *labels = timebar->labels;
	Label *label = labels->label_of(selectionend);
	while(label && labels->equivalent(label->position, selectionend)) label = label->next;
	if(!label) return 0;
	selectionend = label->position;
	if(!(gui && gui->shift_down())) selectionstart = selectionend;
	const long view = tracks ? tracks->view_samples() : 0;
	if(gui && (selectionend < view_start || selectionend > view_start + view))
		scroll_by(this, selectionend - view_start - view / 2);
	redraw_displays(this);
	return 0;
}

// Walks back from the last label to the first one clearly before the selection start. With shift
// the selection end stays.
int MainWindow::prev_label()
{
	if(!timebar || !timebar->labels) return 0;
	Labels *labels = timebar->labels;
	Label *label = labels->last;
	while(label &&
		  (label->position > selectionstart || labels->equivalent(label->position, selectionstart)))
		label = label->previous;
	if(!label) return 0;
	selectionstart = label->position;
	if(!(gui && gui->shift_down())) selectionend = selectionstart;
	const long view = tracks ? tracks->view_samples() : 0;
	if(gui && selectionstart <= view_start)
		scroll_by(this, selectionstart - view / 2 < 0 ? -view_start
													  : selectionstart - view_start - view / 2);
	redraw_displays(this);
	return 0;
}

// The overlays come off before the track heights change, while they can still be erased where they
// were drawn, and return at the new layout.
int MainWindow::zoom_in_y()
{
	if(!gui || !tracks) return 0;
	tracks->hide_overlays(0);
	tracks->zoom_y();
	if(gui->statusbar) gui->statusbar->draw();
	tracks->show_overlays(1);
	return 0;
}

int MainWindow::expand_y()
{
	if(!gui || !tracks) return 0;
	tracks->hide_overlays(0);
	tracks->expand_y();
	if(gui->statusbar) gui->statusbar->draw();
	tracks->show_overlays(1);
	return 0;
}
