/*
 * Keeps the editor's two scroll bars in step with the view, one along time in samples and one
 * across the tracks in pixels. Each holder has at most one bar, whose direction depends on
 * tracks_vertical, and a flip or a repeated create_objects replaces it. Data runs both ways:
 * set_position and update push the project's extent and the view into the bar, while a bar's
 * handle_event turns a move into samplemovement or trackmovement. Time bars go through their
 * holder because the position is rounded to the zoom first; track bars call Tracks directly.
 */
#include "gui/mainscrolls.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "gui/mainwindowgui.h"
#include "gui/mainwindowlayout.h"

#include <algorithm>

MainXScrollBar::MainXScrollBar(MainWindowGUI *gui, MainSampleScroll *scroll, int x, int y, int w)
	: GX_XScrollBar(x, y, w, 0, 0, 0), gui(gui), scroll(scroll)
{
}

int MainXScrollBar::handle_event() { return scroll->handle_event(this); }

MainYScrollBar::MainYScrollBar(MainWindowGUI *gui, MainSampleScroll *scroll, int x, int y, int h)
	: GX_YScrollBar(x, y, h, 0, 0, 0), gui(gui), scroll(scroll)
{
}

int MainYScrollBar::handle_event() { return scroll->handle_event(this); }

TrackXScroll::TrackXScroll(MainWindow *mwindow, int x, int y, int w)
	: GX_XScrollBar(x, y, w, 0, 0, 0), mwindow(mwindow)
{
}

int TrackXScroll::handle_event()
{
	if(mwindow->tracks) mwindow->tracks->trackmovement(get_distance());
	return 1;
}

TrackYScroll::TrackYScroll(MainWindow *mwindow, int x, int y, int h)
	: GX_YScrollBar(x, y, h, 0, 0, 0), mwindow(mwindow)
{
}

int TrackYScroll::handle_event()
{
	if(mwindow->tracks) mwindow->tracks->trackmovement(get_distance());
	return 1;
}

MainSampleScroll::MainSampleScroll(MainWindowGUI *gui) : gui(gui), mwindow(gui->mwindow) {}

MainSampleScroll::~MainSampleScroll()
{
	delete xscroll;
	delete yscroll;
}

// At most one of the two pointers is set, since create_objects clears both before it makes a bar.
// The result is null until then, and the callers test for it.
GX_ScrollBar *MainSampleScroll::bar() const
{
	if(xscroll) return xscroll;
	return yscroll;
}

int MainSampleScroll::create_objects()
{
	// The orientation may have changed since the last call, so either kind can be the old one.
	// Both pointers are cleared as well, or bar() could return a deleted bar.
	delete xscroll;
	delete yscroll;
	xscroll = nullptr;
	yscroll = nullptr;
	const MainWindowRect r = gui->layout().time_scroll;
	if(mwindow->tracks_vertical)
		yscroll = gui->add_subwindow(new MainYScrollBar(gui, this, r.x, r.y, r.h));
	else
		xscroll = gui->add_subwindow(new MainXScrollBar(gui, this, r.x, r.y, r.w));
	return set_position();
}

int MainSampleScroll::flip_vertical() { return create_objects(); }

int MainSampleScroll::set_position()
{
	GX_ScrollBar *bar = this->bar();
	if(!bar || !mwindow->tracks) return 0;
	const long view = mwindow->tracks->view_samples();
	// The bar reaches a view past the project's end, as far as the view is.
	const long length = std::max(mwindow->tracks->total_samples(), mwindow->view_start) + view;
	// With 1000 samples in the project, a view start of 1500 and a view of 400 the length is 1900,
	// so the handle still fits and ends exactly at the bar's end.
	bar->set_position(length, mwindow->view_start, view);
	// The next event of the bar is measured from here, so a move made by the program is not
	// counted again as one of the user's.
	old_position = mwindow->view_start;
	return 0;
}

int MainSampleScroll::resize_event(const MainWindowLayout &layout)
{
	GX_ScrollBar *bar = this->bar();
	if(!bar) return 0;
	const MainWindowRect &r = layout.time_scroll;
	bar->reposition_window(r.x, r.y, mwindow->tracks_vertical ? r.h : r.w);
	return set_position();
}

int MainSampleScroll::in_use() { return bar() ? bar()->in_use() : 0; }

int MainSampleScroll::handle_event(GX_ScrollBar *moved)
{
	long position = moved->get_position();
	if(position == old_position) return 1;
	// The view starts on a whole multiple of the zoom.
	const long zoom = std::max(mwindow->zoom_sample, 1L);
	// The integer division drops the remainder: at a zoom of 300 the position 1000 becomes 900.
	position = position / zoom * zoom;
	const long view = mwindow->tracks ? mwindow->tracks->view_samples() : 0;
	const long total = mwindow->tracks ? mwindow->tracks->total_samples() : 0;
	// The bar goes back to the rounded position so that it shows where the view really starts. The
	// length is worked out again because it grows with a position past the project's end.
	moved->set_position(std::max(total, position) + view, position, view);
	const long delta = position - old_position;
	old_position = position;
	mwindow->samplemovement(delta);
	return 1;
}

// The gui is read once, here. If the main window has none at this moment, create_objects returns
// without making a bar.
TrackScroll::TrackScroll(MainWindow *mwindow) : gui(mwindow->gui), mwindow(mwindow) {}

TrackScroll::~TrackScroll()
{
	delete xscroll;
	delete yscroll;
}

GX_ScrollBar *TrackScroll::bar() const
{
	if(xscroll) return xscroll;
	return yscroll;
}

int TrackScroll::create_objects()
{
	if(!gui) return 0;
	delete xscroll;
	delete yscroll;
	xscroll = nullptr;
	yscroll = nullptr;
	const MainWindowRect r = gui->layout().track_scroll;
	if(mwindow->tracks_vertical)
		xscroll = gui->add_subwindow(new TrackXScroll(mwindow, r.x, r.y, r.w));
	else
		yscroll = gui->add_subwindow(new TrackYScroll(mwindow, r.x, r.y, r.h));
	return update();
}

int TrackScroll::flip_vertical() { return create_objects(); }

int TrackScroll::resize_event(const MainWindowLayout &layout)
{
	GX_ScrollBar *bar = this->bar();
	if(!bar) return 0;
	const MainWindowRect &r = layout.track_scroll;
	bar->reposition_window(r.x, r.y, mwindow->tracks_vertical ? r.w : r.h);
	return update();
}

int TrackScroll::update()
{
	GX_ScrollBar *bar = this->bar();
	if(!bar || !mwindow->tracks) return 0;
	Tracks *tracks = mwindow->tracks;
	// All tracks and one track more.
	bar->set_position(tracks->totalpixels() + mwindow->zoom_track, tracks->track_offset,
					  tracks->vertical_pixels());
	return 0;
}

// Passes on the difference from the present offset: going from 120 to 200 moves by 80, going from
// 120 to 0 by -120.
int TrackScroll::scroll_to(long offset)
{
	Tracks *tracks = mwindow->tracks;
	if(!tracks) return 1;
	return tracks->trackmovement(offset - tracks->track_offset);
}
