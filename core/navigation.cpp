/*
 * Keeps the selection, the visible part of the project and the zooms, with positions counted in
 * samples. A mouse selection starts in init_selection, which hands the anchors and the edit mode
 * back to the caller; the caller passes them to update_selection for each further position.
 * Anything that moves the picture under the XOR overlays must take them off first and put them
 * back after. The zoom steps along time change zoom_sample first and then let find_cursor place
 * the view.
 */
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/statusbar.h"
#include "gui/timebar.h"
#include "render/playbackengine.h"

#include <algorithm>

// Doubles the zoom until the view covers the length; inclusive accepts an exact fit. For 800
// pixels and 1600 samples the result is 2 when inclusive and 4 when not. The limit ends the search
// even if the length still does not fit.
long MainWindow::fit_zoom(long view_pixels, long length, int inclusive)
{
	long zoom = 1;
	while(zoom < max_zoom_sample)
	{
		const long shown = view_pixels * zoom;
		if(inclusive ? shown >= length : shown > length) break;
		zoom *= 2;
	}
	return zoom;
}

// A start beyond the end takes the end along: 100..200 with a start of 300 becomes 300..300.
// Nothing is redrawn or clamped to the project.
int MainWindow::set_selectionstart(long position)
{
	if(!gui) return 0;
	selectionstart = position;
	if(selectionend < selectionstart) selectionend = selectionstart;
	return 0;
}

// The mirror case: 100..200 with an end of 50 becomes 50..50.
int MainWindow::set_selectionend(long position)
{
	if(!gui) return 0;
	selectionend = position;
	if(selectionstart > selectionend) selectionstart = selectionend;
	return 0;
}

int MainWindow::get_affected_range(long *start, long *end, int backward)
{
	if(selectionstart != selectionend)
	{
		*start = selectionstart;
		*end = selectionend;
	}
	else if(backward)
	{
		*start = 0;
		*end = selectionstart;
	}
	else
	{
		*start = selectionstart;
		*end = tracks ? tracks->total_playable_samples() : selectionstart;
	}
	// A cursor behind the last playable sample gives an empty range: cursor 5000 with 3000
	// playable samples yields 5000..5000.
	if(*end < *start) *end = *start;
	return 0;
}

long MainWindow::clamp_to_project(long position)
{
	const long total = tracks ? tracks->total_samples() : 0;
	// std::clamp needs a low bound no greater than the high one, hence the inner max.
	return std::clamp(position, 0L, std::max(total, 0L));
}

// The selection box is an XOR overlay: it is erased before the selection
// changes and drawn again after, while the overlays are on the canvas.
static int erase_cursor(MainWindow *m)
{
	// The answer goes on to draw_cursor_and_times, so the box is redrawn only if it was erased; an
	// unpaired XOR draw would leave a stray one.
	const int shown = m->gui && m->tracks && m->tracks->overlays_drawn;
	if(shown) m->tracks->draw_cursor(0);
	return shown;
}

static void draw_cursor_and_times(MainWindow *m, int shown)
{
	if(shown) m->tracks->draw_cursor(1);
	if(!m->gui) return;
	if(m->gui->statusbar) m->gui->statusbar->draw();
	if(m->timebar) m->timebar->draw();
}

int MainWindow::init_selection(long position, int p, int q, int &dragged_end, long &anchor_start,
							   long &anchor_end, int &edit_mode)
{
	if(playback_engine) playback_engine->stop_playback(1);
	position = clamp_to_project(position);
	const int shift = gui && gui->shift_down();
	const int shown = erase_cursor(this);
	long edit_start, edit_end;
	edit_mode = 0;
	if(gui && gui->get_double_click() && tracks->select_edit(position, p, q, edit_start, edit_end))
	{
		if(shift)
		{
			// The old selection becomes the anchor and the new one spans both: 100..200 with an
			// edit at 300..400 gives 100..400.
			anchor_start = selectionstart;
			anchor_end = selectionend;
			selectionstart = std::min(edit_start, selectionstart);
			selectionend = std::max(edit_end, selectionend);
		}
		else
		{
			anchor_start = edit_start;
			anchor_end = edit_end;
			selectionstart = edit_start;
			selectionend = edit_end;
		}
		edit_mode = 1;
	}
	else if(shift)
	{
		// The end nearer to the position moves and the other becomes the anchor: in 100..200,
		// position 160 moves the end. Halving before adding keeps the sum from overflowing.
		if(position > selectionstart / 2 + selectionend / 2)
		{
			selectionend = position;
			dragged_end = 2;
			anchor_start = anchor_end = selectionstart;
		}
		else
		{
			selectionstart = position;
			dragged_end = 1;
			anchor_start = anchor_end = selectionend;
		}
	}
	else
	{
		selectionstart = selectionend = position;
		anchor_start = anchor_end = position;
		dragged_end = 2;
	}
	draw_cursor_and_times(this, shown);
	return 0;
}

int MainWindow::update_selection(long position, int p, int q, int &dragged_end, long anchor_start,
								 long anchor_end, int edit_mode)
{
	position = clamp_to_project(position);
	long start = selectionstart, end = selectionend;
	long edit_start, edit_end;
	if(edit_mode)
	{
		if(!tracks->select_edit(position, p, q, edit_start, edit_end)) return 0;
		// Grows from the anchor to the edit under the pointer. With anchor 100..200, an edit at
		// 300..400 gives 100..400 and one at 0..50 gives 0..200.
		if(edit_start < anchor_start)
		{
			start = edit_start;
			if(edit_end <= anchor_end) end = anchor_end;
		}
		if(edit_end > anchor_end)
		{
			end = edit_end;
			if(edit_start >= anchor_start) start = anchor_start;
		}
	}
	else if(position > anchor_start)
	{
		// Crossing the anchor swaps the dragged end: from anchor 500, position 800 gives 500..800
		// and position 300 gives 300..500.
		start = anchor_start;
		end = position;
		dragged_end = 2;
	}
	else
	{
		start = position;
		end = anchor_start;
		dragged_end = 1;
	}
	if(start == selectionstart && end == selectionend) return 0;
	const int shown = erase_cursor(this);
	selectionstart = start;
	selectionend = end;
	draw_cursor_and_times(this, shown);
	return 0;
}

// With shift the nearer end moves and 3 is returned in place of the handle; otherwise the
// selection collapses to the position.
int MainWindow::init_handle_selection(long position, int, int handle)
{
	if(playback_engine) playback_engine->stop_playback(1);
	if(gui && gui->shift_down())
	{
		if(position > selectionstart / 2 + selectionend / 2)
			selectionend = position;
		else
			selectionstart = position;
		draw();
		return 3;
	}
	set_selection(position, position);
	draw();
	return handle;
}

long MainWindow::align_to_frames(long sample)
{
	// The added sample makes up for truncation. At 44100 Hz and 29.97 frames, frame 1 starts at
	// 1471, which alone would compute as frame 0.99 and fall back to 0.
	const long frame = (long)((double)(sample + 1) / sample_rate * frame_rate);
	return (long)((double)frame / frame_rate * sample_rate);
}

int MainWindow::fix_timing(long &samples, long &frames, long position)
{
	// Counts whole frames up to the position, then their samples: at 44100 Hz and 10 frames,
	// position 10000 gives 2 frames and 8820 samples.
	frames = (long)((double)position / sample_rate * frame_rate);
	samples = (long)((double)frames / frame_rate * sample_rate);
	return 0;
}

int MainWindow::samplemovement(long distance)
{
	if(!gui) return 0;
	const long old_start = view_start;
	// Must come before view_start changes, or the overlays would be erased at the wrong place.
	if(tracks) tracks->hide_overlays(0);
	view_start += distance;
	if(tracks)
	{
		tracks->samplemovement(distance);
		tracks->show_overlays(1);
	}
	return gui->view_moved(old_start);
}

int MainWindow::move_right(long distance)
{
	if(!gui) return 0;
	if(!distance) distance = tracks->view_samples() / 5;
	return samplemovement(distance);
}

int MainWindow::move_left(long distance)
{
	if(!gui) return 0;
	if(!distance) distance = tracks->view_samples() / 5;
	// Stops at the project's start: with view_start 300, a distance of 1000 moves by 300.
	return samplemovement(-std::min(distance, view_start));
}

int MainWindow::find_cursor()
{
	const long view_samples = tracks ? tracks->view_samples() : 0;
	// The playback cursor lands a quarter into the view, leaving more room ahead; otherwise the
	// selection's middle is centred.
	if(cursor_visible)
		view_start = playback_cursor_position - view_samples / 4;
	else
		view_start = selectionend / 2 + selectionstart / 2 - view_samples / 2;
	if(view_start < 0) view_start = 0;
	return 0;
}

int MainWindow::zoom_in_sample()
{
	if(!gui || zoom_sample <= 1) return 0;
	zoom_sample /= 2;
	return find_cursor();
}

int MainWindow::expand_sample()
{
	// Doubling from 1, 1048576 still passes and 2097152 is the last step.
	if(!gui || zoom_sample > 1999999) return 0;
	zoom_sample *= 2;
	return find_cursor();
}

int MainWindow::fit_sample()
{
	if(!gui) return 0;
	const long length = selectionend - selectionstart;
	// Without a selection the whole project is fitted from its start.
	if(length <= 0)
	{
		zoom_sample = fit_zoom(tracks->view_pixels(), tracks->total_samples(), 1);
		view_start = 0;
	}
	else
	{
		zoom_sample = fit_zoom(tracks->view_pixels(), length, 0);
		find_cursor();
	}
	return 0;
}

int MainWindow::zoom_in_t()
{
	if(!gui || zoom_track > 65535) return 0;
	tracks->hide_overlays(0);
	zoom_track *= 2;
	// zoom_y has its own limit, so it can stop while zoom_track still grows.
	if(zoom_y <= 65535) zoom_y *= 2;
	tracks->zoom_t();
	if(gui->statusbar) gui->statusbar->draw();
	tracks->show_overlays(1);
	return 0;
}

int MainWindow::expand_t()
{
	if(!gui || zoom_track <= 1) return 0;
	tracks->hide_overlays(0);
	zoom_track /= 2;
	if(zoom_y > 1) zoom_y /= 2;
	tracks->expand_t();
	if(gui->statusbar) gui->statusbar->draw();
	tracks->show_overlays(1);
	return 0;
}

int MainWindow::flip_vertical(int vertical)
{
	tracks_vertical = vertical ? 1 : 0;
	if(!gui) return 0;
	return gui->flip_vertical();
}

int MainWindow::get_top() { return gui ? gui->layout().top : 0; }

int MainWindow::get_bottom() { return gui ? gui->layout().bottom : 0; }
