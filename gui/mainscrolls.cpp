#include "gui/mainscrolls.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "gui/mainwindowgui.h"
#include "gui/mainwindowlayout.h"

#include <algorithm>

namespace {

// A bar that reports every movement to its owner.
template <typename Owner, typename Base>
class OwnedBar : public Base
{
public:
	OwnedBar(Owner *owner, const MainWindowRect &r, int vertical)
		: Base(r.x, r.y, vertical ? r.h : r.w, 0, 0, 0), owner(owner)
	{
	}
	int handle_event() override { return owner->handle_event(this->get_position()); }
	Owner *owner;
};

template <typename Owner>
GX_ScrollBar *new_bar(Owner *owner, const MainWindowRect &r, int vertical)
{
	if(vertical) return new OwnedBar<Owner, GX_YScrollBar>(owner, r, 1);
	return new OwnedBar<Owner, GX_XScrollBar>(owner, r, 0);
}

MainWindowLayout layout_of(MainWindowGUI *gui) { return gui->layout(); }

} // namespace

MainSampleScroll::MainSampleScroll(MainWindowGUI *gui) : gui(gui), mwindow(gui->mwindow) {}

MainSampleScroll::~MainSampleScroll() { delete bar; }

int MainSampleScroll::create_objects()
{
	delete bar;
	const int vertical = mwindow->tracks_vertical;
	bar = gui->add_subwindow(new_bar(this, layout_of(gui).time_scroll, vertical));
	return set_position();
}

int MainSampleScroll::flip_vertical() { return create_objects(); }

int MainSampleScroll::set_position()
{
	if(!bar || !mwindow->tracks) return 0;
	const long view = mwindow->tracks->view_samples();
	// The bar reaches a view past the project's end, as far as the view is.
	const long length = std::max(mwindow->tracks->total_samples(), mwindow->view_start) + view;
	bar->set_position(length, mwindow->view_start, view);
	old_position = bar->get_position();
	return 0;
}

int MainSampleScroll::resize_event(const MainWindowLayout &layout)
{
	if(!bar) return 0;
	const MainWindowRect &r = layout.time_scroll;
	bar->reposition_window(r.x, r.y, mwindow->tracks_vertical ? r.h : r.w);
	return set_position();
}

int MainSampleScroll::in_use() { return bar ? bar->in_use() : 0; }

int MainSampleScroll::handle_event(long position)
{
	const long distance = MainWindow::aligned_distance(
		mwindow->view_start, position - mwindow->view_start, mwindow->zoom_sample);
	if(distance) mwindow->samplemovement(distance);
	old_position = mwindow->view_start;
	return 1;
}

TrackScroll::TrackScroll(MainWindow *mwindow) : gui(mwindow->gui), mwindow(mwindow) {}

TrackScroll::~TrackScroll() { delete bar; }

int TrackScroll::create_objects()
{
	if(!gui) return 0;
	delete bar;
	const int vertical = mwindow->tracks_vertical;
	bar = gui->add_subwindow(new_bar(this, layout_of(gui).track_scroll, !vertical));
	return update();
}

int TrackScroll::flip_vertical() { return create_objects(); }

int TrackScroll::resize_event(const MainWindowLayout &layout)
{
	if(!bar) return 0;
	const MainWindowRect &r = layout.track_scroll;
	bar->reposition_window(r.x, r.y, mwindow->tracks_vertical ? r.w : r.h);
	return update();
}

int TrackScroll::update()
{
	if(!bar || !mwindow->tracks) return 0;
	const long across = mwindow->tracks->vertical_pixels();
	const long total = mwindow->tracks->total() * mwindow->zoom_track;
	bar->set_position(std::max(total, (long)mwindow->tracks->pixel_start) + across,
					  mwindow->tracks->pixel_start, across);
	return 0;
}

int TrackScroll::handle_event(long position)
{
	Tracks *tracks = mwindow->tracks;
	if(!tracks) return 1;
	const int distance = (int)position - tracks->pixel_start;
	tracks->pixel_start += distance;
	for(Track *track = tracks->first; track; track = track->next) track->pixel -= distance;
	if(gui) gui->draw_canvas();
	return 1;
}
