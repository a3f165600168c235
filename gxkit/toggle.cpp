/*
 * Draws and flips two-state widgets. The base class handles clicks, hover, caption and size, and
 * its draw_face() paints the background, calls the virtual draw_indicator() for the box and then
 * adds the caption. The derived classes differ mainly in that indicator and reuse the rest. box_w
 * and box_h keep the size of the box alone, while w and h grow to take in the caption. Clicks,
 * updates and hover changes all end in draw_face(), which reads the shared value and hover fields.
 */
#include "gxkit/toggle.h"

#include <algorithm>

#include "gxkit/window.h"

GX_Toggle::GX_Toggle(int x, int y, int w, int h, int value, const char *caption)
	: GX_WindowBase(x, y, w, h, -1),
	  value(value ? 1 : 0),
	  caption(caption ? caption : ""),
	  box_w(w),
	  box_h(h)
{
}

int GX_Toggle::handle_event() { return 0; }

void GX_Toggle::compute_size()
{
	if(parent) background = parent->get_background();
	if(caption.empty())
	{
		w = box_w;
		h = box_h;
		return;
	}
	// The 5 is the gap that draw_face() leaves before the caption: a 16 pixel box with a 40 pixel
	// caption is 61 wide.
	w = box_w + 5 + get_text_width(MEDIUMFONT, caption.c_str());
	h = std::max(box_h, get_text_height(MEDIUMFONT));
}

int GX_Toggle::update(int new_value)
{
	value = new_value ? 1 : 0;
	if(xwindow) draw_face();
	return 0;
}

int GX_Toggle::set_caption(const char *text)
{
	caption = text ? text : "";
	if(xwindow) fit_content();
	return 0;
}

int GX_Toggle::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	// The value is flipped and drawn before handle_event(), so an override already reads the new
	// state from get_value(). Presses outside the widget or with another button return 0 and
	// change nothing.
	value = !value;
	draw_face();
	handle_event();
	return 1;
}

int GX_Toggle::cursor_motion()
{
	int now = cursor_inside();
	// Redraws only when the pointer crosses the edge, not on each motion. The return stays 0 so
	// that the motion is not consumed.
	if(now != hover)
	{
		hover = now;
		draw_face();
	}
	return 0;
}

void GX_Toggle::pointer_left()
{
	if(hover)
	{
		hover = 0;
		draw_face();
	}
}

int GX_Toggle::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	set_opaque();
	fill_background();
	// Centres the box when the caption is taller: h = 20 and box_h = 16 give by = 2.
	int by = (h - box_h) / 2;
	draw_indicator(0, by);
	if(!caption.empty())
	{
		set_font(MEDIUMFONT);
		set_color(get_enabled() ? r.text_color : r.disabled_text);
		// Centres the span from ascent to descent: with h = 20, ascent 12 and descent 4 the
		// baseline is 14, so the text covers 2 to 18.
		int baseline = (h + get_text_ascent(MEDIUMFONT) - get_text_descent(MEDIUMFONT)) / 2;
		draw_text(box_w + 5, baseline, caption.c_str());
	}
	return flash();
}

void GX_Toggle::draw_indicator(int bx, int by)
{
	const GX_Resources &r = gx_resources();
	// An on toggle keeps its colour under the pointer; hover shows only while it is off. The
	// border is raised when off and sunken when on.
	set_color(value ? r.button_down : (hover ? r.button_hover : r.button_face));
	draw_box(bx, by, box_w, box_h);
	draw_3d_border(bx, by, box_w, box_h, !value);
}

void GX_Toggle::dump_state(std::string &out)
{
	out += " value=" + std::to_string(value);
	if(!caption.empty()) out += " text=\"" + caption + "\"";
	GX_WindowBase::dump_state(out);
}

// ----------------------------------------------------------------------------

GX_CheckBox::GX_CheckBox(int x, int y, int value, const char *caption, const char *letter)
	: GX_Toggle(x, y, 16, 16, value, caption), letter(letter ? letter : "")
{
}

void GX_CheckBox::draw_indicator(int bx, int by)
{
	const GX_Resources &r = gx_resources();
	int enabled_now = get_enabled();
	set_color(!enabled_now ? r.disabled_face : (hover ? 0xF0F0F0 : r.text_box_bg));
	draw_box(bx, by, box_w, box_h);
	draw_3d_border(bx, by, box_w, box_h, 0);
	int mark = enabled_now ? r.check_color : r.disabled_text;
	// With a letter the check mark is never drawn; an inset of 2 pixels keeps the on colour clear
	// of the border.
	if(!letter.empty())
	{
		// The letter shows the state: dark on light when on, faint when off.
		if(value)
		{
			set_color(r.button_down);
			draw_box(bx + 2, by + 2, box_w - 4, box_h - 4);
		}
		set_font(MEDIUMFONT);
		set_color(value ? mark : r.disabled_text);
		int tw = get_text_width(MEDIUMFONT, letter.c_str());
		draw_text(bx + (box_w - tw) / 2, by + (box_h + get_text_ascent(MEDIUMFONT)) / 2 - 2,
				  letter.c_str());
		return;
	}
	if(!value) return;
	set_color(mark);
	// A check mark two pixels thick.
	for(int t = 0; t < 2; t++)
	{
		// The strokes meet at (7, 10) in the box, and the second pass repeats them one pixel lower
		// for the thickness.
		draw_line(bx + 4, by + 7 + t, bx + 7, by + 10 + t);
		draw_line(bx + 7, by + 10 + t, bx + 12, by + 4 + t);
	}
}

GX_Radial::GX_Radial(int x, int y, int value, const char *caption)
	: GX_Toggle(x, y, 16, 16, value, caption)
{
}

void GX_Radial::draw_indicator(int bx, int by)
{
	const GX_Resources &r = gx_resources();
	int enabled_now = get_enabled();
	// The full disc is painted first and the smaller one over it, which leaves a one pixel rim. In
	// a 16 pixel box the mark is then 8 pixels wide.
	set_color(r.shadow1);
	draw_disc(bx, by, box_w, box_h);
	set_color(!enabled_now ? r.disabled_face : (hover ? 0xF0F0F0 : r.text_box_bg));
	draw_disc(bx + 1, by + 1, box_w - 2, box_h - 2);
	if(value)
	{
		set_color(enabled_now ? r.check_color : r.disabled_text);
		draw_disc(bx + 4, by + 4, box_w - 8, box_h - 8);
	}
}

GX_Label::GX_Label(int x, int y, int value) : GX_Toggle(x, y, 15, 15, value) {}

void GX_Label::draw_indicator(int bx, int by)
{
	const GX_Resources &r = gx_resources();
	// A flag shape: a pole and a pennant, filled when on.
	set_color(value ? 0xFFD040 : (hover ? r.button_hover : r.button_face));
	draw_box(bx, by, box_w, box_h);
	draw_3d_border(bx, by, box_w, box_h, !value);
	set_color(get_enabled() ? r.text_color : r.disabled_text);
	draw_line(bx + 4, by + 3, bx + 4, by + 11);
	// The pennant's base touches the pole at x = 5 and its tip reaches x = 11. Its colour depends
	// on enabled alone; the value shows in the face and border.
	int xs[] = { bx + 5, bx + 11, bx + 5 };
	int ys[] = { by + 3, by + 5, by + 8 };
	draw_polygon(xs, ys, 3, 1);
}

GX_PlayPatch::GX_PlayPatch(int x, int y, int value) : GX_Toggle(x, y, 16, 16, value) {}

void GX_PlayPatch::draw_indicator(int bx, int by)
{
	// The base box goes first, since it would cover the symbol. The value then shows twice, in the
	// box and in the symbol's colour.
	GX_Toggle::draw_indicator(bx, by);
	const GX_Resources &r = gx_resources();
	set_color(!get_enabled() ? r.disabled_text : (value ? 0x108030 : r.shadow1));
	int xs[] = { bx + 5, bx + 5, bx + 12 };
	int ys[] = { by + 3, by + 12, by + 8 };
	draw_polygon(xs, ys, 3, 1);
}

GX_RecordPatch::GX_RecordPatch(int x, int y, int value) : GX_Toggle(x, y, 16, 16, value) {}

void GX_RecordPatch::draw_indicator(int bx, int by)
{
	GX_Toggle::draw_indicator(bx, by);
	const GX_Resources &r = gx_resources();
	set_color(!get_enabled() ? r.disabled_text : (value ? 0xE02020 : r.shadow1));
	draw_disc(bx + 4, by + 4, 8, 8);
}
