/*
 * Draws the time ruler with its ticks and loop points, and lets the user jump between labels or
 * select the region between two of them. TimeBar owns both the widget, TimeBarGUI, and the Labels
 * list, and either may be absent: drawing then does nothing, and label calls return 0, except
 * save(), which writes an empty list. The widget places a canvas between two arrows, along or down
 * the window according to tracks_vertical. A double click on the canvas comes back to
 * TimeBar::select_region() as a sample position.
 */
#include "gui/timebar.h"

#include "core/labels.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "gui/mainwindowgui.h"
#include "gxkit/button.h"
#include "gxkit/units.h"

#include <algorithm>

namespace {

// An arrow of the time bar: stops playback, then jumps to a label.
class TimeBarArrow : public GX_TriangleButton
{
public:
	TimeBarArrow(MainWindow *mwindow, Direction direction, int x, int y, int size)
		: GX_TriangleButton(direction, x, y, size, size, 1), mwindow(mwindow)
	{
	}
	int handle_event() override
	{
		mwindow->stop_playback(1);
		// The first arrow is LEFT in the horizontal layout and UP in the vertical one, and means
		// the previous label in both.
		if(direction == LEFT || direction == UP)
			mwindow->prev_label();
		else
			mwindow->next_label();
		return 1;
	}

	MainWindow *mwindow;
};

} // namespace

TimeBarCanvas::TimeBarCanvas(MainWindow *mwindow, int x, int y, int w, int h)
	: GX_Canvas(x, y, w, h, 0xAFAFAF), mwindow(mwindow)
{
}

int TimeBarCanvas::button_press()
{
	// Single clicks return 0 and are left to others.
	if(!get_double_click() || !cursor_inside()) return 0;
	const int p =
		mwindow->tracks_vertical ? get_cursor_y() + get_w() - 45 : get_cursor_x() + get_h() - 130;
	// Pixels along the ruler become samples: with view_start 1000, zoom_sample 10 and p = 50 the
	// position is 1500.
	if(mwindow->timebar)
		mwindow->timebar->select_region(mwindow->view_start + mwindow->zoom_sample * p);
	return 1;
}

TimeBarGUI::TimeBarGUI(MainWindow *mwindow, int x, int y, int w, int h)
	: GX_SubWindow(x, y, w, h, 0xAFAFAF), mwindow(mwindow)
{
}

TimeBarGUI::~TimeBarGUI() = default;

// Replaces both arrows, because their direction is fixed when they are built and a change of
// layout needs new ones. On the first call the pointers are null and the deletes do nothing.
void TimeBarGUI::make_arrows()
{
	delete back_arrow;
	delete forward_arrow;
	using D = GX_TriangleButton;
	const int vertical = mwindow->tracks_vertical;
	const int s = vertical ? get_w() : get_h();
	back_arrow =
		static_cast<D *>(add_tool(new TimeBarArrow(mwindow, vertical ? D::UP : D::LEFT, 0, 0, s)));
	forward_arrow = static_cast<D *>(
		add_tool(new TimeBarArrow(mwindow, vertical ? D::DOWN : D::RIGHT,
								  vertical ? 0 : get_w() - s, vertical ? get_h() - s : 0, s)));
}

// Needs the canvas and both arrows to exist. The arrows are squares as wide as the bar is thick: a
// bar of 800 x 18 has its canvas at 18, 764 wide, and the forward arrow at 782. The canvas never
// shrinks below 1 pixel.
void TimeBarGUI::place()
{
	const int w = get_w(), h = get_h();
	if(mwindow->tracks_vertical)
	{
		canvas->reposition_window(0, w, w, std::max(h - 2 * w, 1));
		back_arrow->reposition_window(0, 0, w, w);
		forward_arrow->reposition_window(0, h - w, w, w);
	}
	else
	{
		canvas->reposition_window(h, 0, std::max(w - 2 * h, 1), h);
		back_arrow->reposition_window(0, 0, h, h);
		forward_arrow->reposition_window(w - h, 0, h, h);
	}
}

int TimeBarGUI::create_objects()
{
	const int w = get_w(), h = get_h();
	if(mwindow->tracks_vertical)
		canvas = add_subwindow(new TimeBarCanvas(mwindow, 0, w, w, std::max(h - 2 * w, 1)));
	else
		canvas = add_subwindow(new TimeBarCanvas(mwindow, h, 0, std::max(w - 2 * h, 1), h));
	make_arrows();
	return 0;
}

int TimeBarGUI::resize_event(int, int)
{
	if(canvas) place();
	return 0;
}

// Expects tracks_vertical to hold the new layout already. The bar is moved first, as make_arrows()
// and place() both work from its new width and height.
int TimeBarGUI::flip_vertical(int w, int h)
{
	const int menu_h = mwindow->gui ? mwindow->gui->menu_h() : 0;
	if(mwindow->tracks_vertical)
		reposition_window(w - 35, menu_h, 18, h - menu_h - 24);
	else
		reposition_window(0, menu_h + 30, w, 18);
	make_arrows();
	place();
	return 0;
}

TimeBar::TimeBar(MainWindow *mwindow, MainWindowGUI *window) : mwindow(mwindow), window(window) {}

TimeBar::~TimeBar()
{
	// The labels' toggles live in the main window; they go with the list.
	delete labels;
	delete gui;
}

int TimeBar::create_objects()
{
	// Safe to repeat in the sense that an existing widget or list is kept. Without a window there
	// is no ruler, but the label list is still made.
	if(window && !gui)
	{
		const MainWindowLayout l = window->layout();
		gui = window->add_subwindow(
			new TimeBarGUI(mwindow, l.timebar.x, l.timebar.y, l.timebar.w, l.timebar.h));
	}
	if(!labels) labels = new Labels(mwindow, this);
	return 0;
}

// Gives the samples between two ticks, so that their times do not run into each other. The
// smallest base that covers 100 pixels is halved until it is no longer above that, then doubled
// once. At rate 48000 and zoom 1000 the 100 pixels are 100000 samples; base 480000 falls to 60000
// and doubles to 120000, a tick every 120 pixels.
long TimeBar::tick_spacing(long sample_rate, long zoom_sample)
{
	const long z = 100 * zoom_sample;
	const long r = sample_rate;
	const long bases[] = { r / 4, r / 2, r, 10 * r, 60 * r, 600 * r, 3600 * r };
	long base = 3600 * r;
	for(long b : bases)
		if(b >= z)
		{
			base = b;
			break;
		}
	// Halved in single precision, as the ruler always has been: the ticks of
	// a zoom then fall on the same samples whatever else changes.
	float spacing = (float)base;
	if(base > z)
		while(spacing > (float)z) spacing /= 2;
	spacing *= 2;
	// At least 1, because draw() divides by the result.
	return std::max(1L, (long)spacing);
}

int TimeBar::draw()
{
	if(!gui || !gui->canvas) return 0;
	if(labels)
	{
		labels->samplemovement();
		labels->draw();
	}
	TimeBarCanvas *c = gui->canvas;
	const int w = c->get_w(), h = c->get_h();
	c->clear_box(0, 0, w, h);
	const long zoom = std::max(mwindow->zoom_sample, 1L);
	const long spacing = tick_spacing(mwindow->sample_rate, zoom);
	const int vertical = mwindow->tracks_vertical;
	// Starts at the last tick at or before the view's start, so the text of a tick just off the
	// edge can still reach into view. With a spacing of 120000 a view from 130000 starts at
	// 120000.
	long sample = mwindow->view_start / spacing * spacing;
	long pixel =
		(sample - mwindow->view_start) / zoom + (vertical ? vertical_offset : horizontal_offset);
	const Preferences *p = mwindow->preferences;
	// A step of 0 would keep the tick loop from ever ending.
	const long step = std::max(spacing / zoom, 1L);
	// Loop points first, so that the ticks stay readable over them.
	if(mwindow->loop_playback)
		for(long at : { mwindow->loop_start, mwindow->loop_end })
		{
			const long x = (at - mwindow->view_start) / zoom +
						   (vertical ? vertical_offset : horizontal_offset);
			// A loop point outside the canvas is skipped; one inside is drawn 3 pixels thick with
			// its sample in the middle.
			if(x < 0 || x >= (vertical ? h : w)) continue;
			c->set_color(0x00C000);
			if(vertical)
				c->draw_box(0, (int)x - 1, w, 3);
			else
				c->draw_box((int)x - 1, 0, 3, h);
		}
	while(pixel < (vertical ? h : w))
	{
		char text[GX_TIMETEXT_LENGTH];
		totext(text, sample, (int)mwindow->sample_rate, p ? p->time_format : TIME_HMS,
			   mwindow->frame_rate, p ? p->frames_per_foot : 16);
		const int at = (int)pixel;
		if(vertical)
		{
			c->draw_vertical_text(0, at + 4, text, 0, 0xAFAFAF);
			// A dark line with a light one beside it makes the tick look engraved.
			c->set_color(0x4B4B4B);
			c->draw_line(3, at, w - 4, at);
			c->set_color(0xFFFFFF);
			c->draw_line(3, at + 1, w - 4, at + 1);
		}
		else
		{
			c->set_color(0);
			c->draw_text(at + 4, h - 4, text);
			c->set_color(0x4B4B4B);
			c->draw_line(at, 3, at, h - 4);
			c->set_color(0xFFFFFF);
			c->draw_line(at + 1, 3, at + 1, h - 4);
		}
		pixel += step;
		sample += spacing;
	}
	// The bevel comes after the ticks so that they do not cut through the edge, and flash() comes
	// last, once the picture is complete.
	draw_bevel();
	c->flash();
	return 0;
}

// Two nested frames, light at the top and left, dark at the bottom and right. The shadow lines are
// drawn later and so take the corners they share with the light ones. It does not flash; draw()
// does that.
int TimeBar::draw_bevel()
{
	if(!gui || !gui->canvas) return 0;
	TimeBarCanvas *c = gui->canvas;
	const GX_Resources *r = c->get_resources();
	const int w = c->get_w(), h = c->get_h();
	c->set_color(r->light1);
	c->draw_line(0, 0, w - 1, 0);
	c->draw_line(0, 0, 0, h - 1);
	c->set_color(r->light2);
	c->draw_line(1, 1, w - 2, 1);
	c->draw_line(1, 1, 1, h - 2);
	c->set_color(r->shadow2);
	c->draw_line(w - 1, 0, w - 1, h - 1);
	c->draw_line(0, h - 1, w - 1, h - 1);
	c->set_color(r->shadow1);
	c->draw_line(w - 2, 1, w - 2, h - 2);
	c->draw_line(1, h - 2, w - 2, h - 2);
	return 0;
}

int TimeBar::resize_event(int w, int h)
{
	if(!gui) return 0;
	const int menu_h = window ? window->menu_h() : 0;
	if(mwindow->tracks_vertical)
		gui->reposition_window(w - gui->get_w() - 17, gui->get_y(), gui->get_w(), h - menu_h - 24);
	else
		gui->reposition_window(0, gui->get_y(), w, gui->get_h());
	// Called directly so that the canvas and arrows have their new places before the labels and
	// draw() use them.
	gui->resize_event(gui->get_w(), gui->get_h());
	if(labels) labels->resize_event(mwindow->tracks_vertical ? gui->get_x() : 0);
	return draw();
}

int TimeBar::flip_vertical()
{
	if(!gui || !window) return 0;
	gui->flip_vertical(window->get_w(), window->get_h());
	if(labels) labels->flip_vertical();
	return draw();
}

int TimeBar::samplemovement()
{
	if(!gui) return 0;
	return draw();
}

// Selects from the label before the position to the one that label_of() gives. With labels at 1000
// and 5000 and that call returning the second, the selection is 1000 to 5000. Without a label
// before, it starts at 0; without one after, it runs to the end of the tracks. With no labels at
// all the selection stays, but playback still stops.
int TimeBar::select_region(long position)
{
	if(!labels) return 0;
	Label *after = labels->label_of(position);
	Label *before = after ? after->previous : labels->last;
	const long total = mwindow->tracks ? mwindow->tracks->total_samples() : 0;
	if(before)
	{
		// With empty tracks there is no end to select up to.
		if(!after && total == 0) return 0;
		mwindow->set_selection(before->position, after ? after->position : total);
	}
	else if(after)
		mwindow->set_selection(0, after->position);
	mwindow->stop_playback(1);
	return mwindow->draw();
}

int TimeBar::load(FileHTAL *file) { return labels ? labels->load(file) : 0; }

int TimeBar::save(FileHTAL *file)
{
	if(labels) return labels->save(file);
	// Before the list exists the block is written empty.
	Labels none(mwindow, this);
	return none.save(file);
}

int TimeBar::delete_project() { return labels ? labels->delete_all() : 0; }

// Differs from clear_labels() only in the last argument given to the list, 1 here and 0 there.
int TimeBar::clear(long start, long end) { return labels ? labels->clear(start, end, 1) : 0; }

int TimeBar::clear_labels(long start, long end)
{
	return labels ? labels->clear(start, end, 0) : 0;
}

int TimeBar::paste_silence(long start, long end)
{
	return labels ? labels->paste_silence(start, end) : 0;
}

int TimeBar::modify_handles(long old_position, long new_position, int handle)
{
	return labels ? labels->modify_handles(old_position, new_position, handle) : 0;
}

int TimeBar::copy(long start, long end, FileHTAL *file)
{
	return labels ? labels->copy(start, end, file) : 0;
}

int TimeBar::paste(long start, long end, long length, FileHTAL *file)
{
	return labels ? labels->paste(start, end, length, file) : 0;
}

// The first sample of the video frame that holds position + 1, when the
// cursor snaps to frames.
long TimeBar::snap(long position) const
{
	if(!mwindow || !mwindow->cursor_on_frames) return position;
	if(!(mwindow->frame_rate > 0) || mwindow->sample_rate <= 0) return position;
	const double rate = (double)mwindow->sample_rate;
	// The added 1 keeps a snapped position stable at fractional rates. At 48000 and 29.97 frames,
	// frame 1 starts at 1601.6, stored as 1601; snapping 1601 again gives frame 1 through 1602,
	// where 1601 itself would fall back to frame 0.
	const long frame = (long)((double)(position + 1) / rate * mwindow->frame_rate);
	return (long)((double)frame / mwindow->frame_rate * rate);
}

int TimeBar::toggle_label()
{
	if(!labels || !mwindow) return 0;
	// Both ends are snapped separately, so each lands on the start of its own frame.
	return labels->toggle_label(snap(mwindow->selectionstart), snap(mwindow->selectionend));
}

int TimeBar::toggle_label(long position)
{
	if(!labels) return 0;
	const long snapped = snap(position);
	// The same position is passed as start and end, so this call concerns one point rather than a
	// range.
	return labels->toggle_label(snapped, snapped);
}
