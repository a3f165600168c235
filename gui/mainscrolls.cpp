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
	int handle_event() override { return owner->handle_event(this); }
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
	old_position = mwindow->view_start;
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

int MainSampleScroll::handle_event(GX_ScrollBar *moved)
{
	long position = moved->get_position();
	if(position == old_position) return 1;
	// The view starts on a whole multiple of the zoom.
	const long zoom = std::max(mwindow->zoom_sample, 1L);
	position = position / zoom * zoom;
	const long view = mwindow->tracks ? mwindow->tracks->view_samples() : 0;
	const long total = mwindow->tracks ? mwindow->tracks->total_samples() : 0;
	moved->set_position(std::max(total, position) + view, position, view);
	const long delta = position - old_position;
	old_position = position;
	mwindow->samplemovement(delta);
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
	Tracks *tracks = mwindow->tracks;
	// All tracks and one track more.
	bar->set_position(tracks->totalpixels() + mwindow->zoom_track, tracks->track_offset,
					  tracks->vertical_pixels());
	return 0;
}

int TrackScroll::handle_event(GX_ScrollBar *moved)
{
	if(mwindow->tracks) mwindow->tracks->trackmovement(moved->get_distance());
	return 1;
}

int TrackScroll::scroll_to(long offset)
{
	Tracks *tracks = mwindow->tracks;
	if(!tracks) return 1;
	return tracks->trackmovement(offset - tracks->track_offset);
}
