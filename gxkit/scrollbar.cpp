/*
 * Maps a range of length, of which handle_length is covered by the handle, onto a trough between
 * two arrow buttons. The program sets values through set_position, which clamps and redraws
 * silently; user actions go through move_to, which also calls handle_event when the position
 * really changes. A press on an arrow or the trough sets arrow_held and starts repeating, while a
 * press on the handle starts a drag. Drawing and hit testing share handle_offset and
 * handle_pixels, so the two agree.
 */
#include "gxkit/scrollbar.h"

#include <algorithm>

GX_ScrollBar::GX_ScrollBar(int vertical, int x, int y, int size, long length, long position,
						   long handle_length)
	: GX_WindowBase(x, y, vertical ? thickness : size, vertical ? size : thickness, -1),
	  vertical(vertical),
	  length(0),
	  position(0),
	  handle_length(0)
{
	// The members start at 0 and the real values pass through set_position, so they get the same
	// clamping as later ones.
	set_position(length, position, handle_length);
}

int GX_ScrollBar::handle_event() { return 0; }

const char *GX_ScrollBar::gx_class() const { return vertical ? "GX_YScrollBar" : "GX_XScrollBar"; }

int GX_ScrollBar::set_position(long new_length, long new_position, long new_handle)
{
	// Each limit depends on the one before, so the order matters: length 100, position 95 and
	// handle 20 give position 80.
	length = std::max(new_length, 0L);
	handle_length = std::clamp(new_handle, 0L, length);
	position = std::clamp(new_position, 0L, length - handle_length);
	if(xwindow) draw_face();
	return 0;
}

int GX_ScrollBar::set_position(long new_position)
{
	return set_position(length, new_position, handle_length);
}

int GX_ScrollBar::reposition_window(int x, int y, int w, int h)
{
	return GX_WindowBase::reposition_window(x, y, w, h);
}

int GX_ScrollBar::reposition_window(int new_x, int new_y, int size)
{
	return GX_WindowBase::reposition_window(new_x, new_y, vertical ? thickness : size,
											vertical ? size : thickness);
}

int GX_ScrollBar::trough_pixels() const { return std::max(bar_pixels() - 2 * thickness, 0); }

int GX_ScrollBar::handle_pixels() const
{
	int trough = trough_pixels();
	// With nothing to scroll, the handle fills the trough.
	if(length <= 0) return trough;
	long pixels = static_cast<long>(static_cast<double>(handle_length) * trough / length);
	// The handle stays at least 12 pixels long so that it can be grabbed: length 1000, handle 10
	// and trough 200 give 2, raised to 12. In a trough shorter than 12 it takes the whole trough,
	// which keeps the lower bound from passing the upper.
	return static_cast<int>(
		std::clamp(pixels, std::min(12L, static_cast<long>(trough)), static_cast<long>(trough)));
}

int GX_ScrollBar::handle_offset() const
{
	long range = length - handle_length;
	int movable = trough_pixels() - handle_pixels();
	if(range <= 0 || movable <= 0) return 0;
	// Scaling by the free pixels, not the trough, lets an enlarged handle still end exactly at the
	// far arrow. In that example range is 990 and movable 188, so position 495 gives 94 and 990
	// gives 188.
	return static_cast<int>(static_cast<double>(position) * movable / range);
}

void GX_ScrollBar::move_to(long new_position)
{
	new_position = std::clamp(new_position, 0L, std::max(length - handle_length, 0L));
	// Holds the signed step and is set before handle_event so the handler can read it. At either
	// end it becomes 0 and no event follows.
	distance = new_position - position;
	if(!distance) return;
	position = new_position;
	draw_face();
	handle_event();
}

int GX_ScrollBar::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	int a = along();
	int start = thickness + handle_offset();
	// The sign of arrow_held is the direction; 1 means an arrow and 2 the trough beside the
	// handle. The arrows are tested first, so the later comparisons concern only the trough.
	if(a < thickness)
		arrow_held = -1;
	else if(a >= bar_pixels() - thickness)
		arrow_held = 1;
	else if(a < start)
		arrow_held = -2;
	else if(a >= start + handle_pixels())
		arrow_held = 2;
	else
	{
		dragging = 1;
		drag_start_cursor = a;
		drag_start_position = position;
		distance = 0;
		draw_face();
		return 1;
	}
	// The first step is made at once, without waiting for the repeat.
	repeat_event_dispatch();
	set_repeat(1);
	return 1;
}

int GX_ScrollBar::repeat_event_dispatch()
{
	if(!arrow_held) return 0;
	// A tenth of the handle, but at least 1: a handle of 50 steps by 5, while 5 would give 0 and
	// never move.
	long step = std::max(handle_length / 10, 1L);
	long page = std::max(handle_length, 1L);
	switch(arrow_held)
	{
		case -1: move_to(position - step); break;
		case 1: move_to(position + step); break;
		case -2:
			// Paging stops once the handle reaches the pointer.
			if(along() < thickness + handle_offset()) move_to(position - page);
			break;
		case 2:
			if(along() >= thickness + handle_offset() + handle_pixels()) move_to(position + page);
			break;
	}
	return 1;
}

int GX_ScrollBar::wheel_event(int direction)
{
	move_to(position + direction * std::max(handle_length / 10, 1L));
	return 1;
}

int GX_ScrollBar::cursor_motion()
{
	if(!dragging) return 0;
	long range = length - handle_length;
	int movable = trough_pixels() - handle_pixels();
	// A handle that fills the trough cannot be dragged, and movable 0 must not reach the division.
	if(range > 0 && movable > 0)
	{
		// The reverse of handle_offset, measured from the press: with range 990 and movable 188,
		// 94 pixels move the position by 495.
		long moved =
			static_cast<long>(static_cast<double>(along() - drag_start_cursor) * range / movable);
		move_to(drag_start_position + moved);
	}
	return 1;
}

int GX_ScrollBar::button_release()
{
	if(!dragging && !arrow_held) return 0;
	dragging = 0;
	arrow_held = 0;
	set_repeat(0);
	draw_face();
	return 1;
}

int GX_ScrollBar::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	int enabled_now = get_enabled();
	set_opaque();
	set_color(r.shadow1 + 0x202020);
	draw_box(0, 0, w, h);
	draw_3d_border(0, 0, w, h, 0);
	// Here a runs along the bar, so the same calls place the arrows and the handle in both
	// orientations.
	auto box = [&](int a, int size, int raised) {
		if(vertical)
		{
			set_color(enabled_now ? r.button_face : r.disabled_face);
			draw_box(1, a, w - 2, size);
			draw_3d_border(1, a, w - 2, size, raised);
		}
		else
		{
			set_color(enabled_now ? r.button_face : r.disabled_face);
			draw_box(a, 1, size, h - 2);
			draw_3d_border(a, 1, size, h - 2, raised);
		}
	};
	int n = bar_pixels();
	// An arrow looks sunken only while it is held itself; paging in the trough leaves both raised.
	box(0, thickness, arrow_held != -1);
	box(n - thickness, thickness, arrow_held != 1);
	if(trough_pixels() > 0) box(thickness + handle_offset(), handle_pixels(), !dragging);
	// Arrows.
	set_color(enabled_now ? r.text_color : r.disabled_text);
	int c = thickness / 2, s = 4;
	if(vertical)
	{
		int xs1[] = { c - s, c + s, c }, ys1[] = { c + 2, c + 2, c - 3 };
		int xs2[] = { c - s, c + s, c }, ys2[] = { n - c - 2, n - c - 2, n - c + 3 };
		draw_polygon(xs1, ys1, 3);
		draw_polygon(xs2, ys2, 3);
	}
	else
	{
		int xs1[] = { c + 2, c + 2, c - 3 }, ys1[] = { c - s, c + s, c };
		int xs2[] = { n - c - 2, n - c - 2, n - c + 3 }, ys2[] = { c - s, c + s, c };
		draw_polygon(xs1, ys1, 3);
		draw_polygon(xs2, ys2, 3);
	}
	return flash();
}

void GX_ScrollBar::dump_state(std::string &out)
{
	out += " length=" + std::to_string(length) + " position=" + std::to_string(position) +
		   " handle=" + std::to_string(handle_length);
	GX_WindowBase::dump_state(out);
}
