#ifndef GXKIT_SCROLLBAR_H
#define GXKIT_SCROLLBAR_H

#include "gxkit/windowbase.h"

// A scroll bar 17 pixels thick with an arrow at each end.  Values are
// 64-bit: length is the whole range, handle_length the visible part and
// position the start of the visible part, 0 to length - handle_length.
// A drag of the handle, an arrow (repeating while held) or a click in the
// trough moves the position and calls handle_event(); get_distance() is the
// movement of that event and in_use() is 1 while the pointer holds the bar.
class GX_ScrollBar : public GX_WindowBase
{
public:
	GX_ScrollBar(int vertical, int x, int y, int size, long length, long position,
				 long handle_length);

	virtual int handle_event();

	// Clamps: length >= 0, 0 <= handle_length <= length and
	// 0 <= position <= length - handle_length.  No handle_event.
	int set_position(long length, long position, long handle_length);
	int set_position(long position);
	long get_position() const { return position; }
	long get_length() const { return length; }
	long get_handle_length() const { return handle_length; }
	long get_distance() const { return distance; }
	int in_use() const { return dragging || arrow_held; }

	// Moves the bar and sets its length in pixels.
	int reposition_window(int x, int y, int size);
	// The window's own form, without its default arguments here, so that a
	// call with three arguments always means the one above.
	int reposition_window(int x, int y, int w, int h) override;

	int button_press() override;
	int button_release() override;
	int cursor_motion() override;
	int repeat_event_dispatch() override;
	int wheel_event(int direction) override;
	int draw_face() override;
	const char *gx_class() const override;
	void dump_state(std::string &out) override;

	static constexpr int thickness = 17;

private:
	int along() const { return vertical ? get_cursor_y() : get_cursor_x(); }
	int bar_pixels() const { return vertical ? h : w; }
	int trough_pixels() const;
	int handle_pixels() const;
	int handle_offset() const;
	void move_to(long new_position);

	int vertical;
	long length, position, handle_length;
	long distance = 0;
	int dragging = 0;
	int arrow_held = 0; // -1 back arrow, 1 forward arrow, -2/2 trough pages
	int drag_start_cursor = 0;
	long drag_start_position = 0;
};

class GX_XScrollBar : public GX_ScrollBar
{
public:
	GX_XScrollBar(int x, int y, int w, long length, long position, long handle_length)
		: GX_ScrollBar(0, x, y, w, length, position, handle_length)
	{
	}
};

class GX_YScrollBar : public GX_ScrollBar
{
public:
	GX_YScrollBar(int x, int y, int h, long length, long position, long handle_length)
		: GX_ScrollBar(1, x, y, h, length, position, handle_length)
	{
	}
};

#endif
