/*
 * Implements push buttons that act on release. A press of button 1 arms the button, motion tracks
 * whether the pointer is over it, and a release inside calls handle_event, which subclasses
 * override. State changes repaint through draw_face, which paints background and border and leaves
 * the label or arrow to draw_content. Big and small buttons differ in how they derive their size
 * from the text, and triangle buttons replace the text with an arrow.
 */
#include "gxkit/button.h"

#include <algorithm>

#include "gxkit/window.h"

GX_Button::GX_Button(int x, int y, int w, int h, const char *text)
	: GX_WindowBase(x, y, w, h, -1), text(text ? text : "")
{
}

GX_Button::~GX_Button() = default;

int GX_Button::handle_event() { return 0; }

int GX_Button::set_text(const char *value)
{
	text = value ? value : "";
	// Before the window exists the text is only stored.
	if(xwindow) draw_face();
	return 0;
}

int GX_Button::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	down = 1;
	inside = 1;
	draw_face();
	return 1;
}

int GX_Button::button_release()
{
	if(!down) return 0;
	down = 0;
	// Releasing outside cancels the click. The face is redrawn as released before handle_event
	// runs, so a slow handler does not leave it looking pressed.
	int was_inside = cursor_inside();
	inside = was_inside;
	draw_face();
	if(was_inside)
	{
		handle_event();
		return 1;
	}
	return 0;
}

int GX_Button::cursor_motion()
{
	int now_inside = cursor_inside();
	// Redraws only when the pointer crosses the edge, not on every motion.
	if(now_inside != inside)
	{
		inside = now_inside;
		draw_face();
	}
	return down ? 1 : 0;
}

void GX_Button::pointer_left()
{
	// While the button is held, leaving is handled by cursor_motion and the release.
	if(inside && !down)
	{
		inside = 0;
		draw_face();
	}
}

int GX_Button::face_color(int pressed)
{
	const GX_Resources &r = gx_resources();
	// Disabled wins over pressed, and pressed over hover.
	if(!get_enabled()) return r.disabled_face;
	if(pressed) return r.button_down;
	return inside ? r.button_hover : r.button_face;
}

int GX_Button::draw_face()
{
	if(!pixmap) return 1;
	int pressed = is_down();
	set_opaque();
	set_color(face_color(pressed));
	draw_box(0, 0, w, h);
	draw_3d_border(0, 0, w, h, !pressed);
	draw_content(pressed);
	return flash();
}

void GX_Button::draw_content(int pressed)
{
	const GX_Resources &r = gx_resources();
	set_font(MEDIUMFONT);
	set_color(get_enabled() ? r.text_color : r.disabled_text);
	int tw = get_text_width(MEDIUMFONT, text.c_str());
	// Centres the text's full height: with h 30, ascent 11 and descent 3 the baseline is 19,
	// leaving 8 pixels above and below.
	int baseline = (h + get_text_ascent(MEDIUMFONT) - get_text_descent(MEDIUMFONT)) / 2;
	draw_text((w - tw) / 2 + pressed, baseline + pressed, text.c_str());
}

void GX_Button::dump_state(std::string &out)
{
	out += " text=\"" + text + "\"";
	GX_WindowBase::dump_state(out);
}

// ----------------------------------------------------------------------------

GX_BigButton::GX_BigButton(int x, int y, const char *text) : GX_Button(x, y, 70, 30, text) {}

void GX_BigButton::compute_size()
{
	// A text 60 pixels wide gives a width of 90; one of 20 pixels stays at the minimum of 70.
	w = std::max(70, get_text_width(MEDIUMFONT, text.c_str()) + 30);
	h = 30;
}

GX_SmallButton::GX_SmallButton(int x, int y, const char *text)
	: GX_Button(x, y, 40, 22, text), fixed_w(0)
{
}

GX_SmallButton::GX_SmallButton(int x, int y, int w, const char *text)
	: GX_Button(x, y, w, 22, text), fixed_w(w)
{
}

void GX_SmallButton::compute_size()
{
	// A width given to the constructor wins, even if the text is wider.
	w = fixed_w > 0 ? fixed_w : std::max(24, get_text_width(MEDIUMFONT, text.c_str()) + 12);
	h = 22;
}

// ----------------------------------------------------------------------------

GX_TriangleButton::GX_TriangleButton(Direction direction, int x, int y, int w, int h, int flag)
	: GX_Button(x, y, w, h, ""), direction(direction), flat(flag)
{
}

const char *GX_TriangleButton::gx_class() const
{
	static const char *const names[] = { "GX_UpTriangleButton", "GX_DownTriangleButton",
										 "GX_LeftTriangleButton", "GX_RightTriangleButton" };
	// Indexed by direction, so the names must keep the order of the enum.
	return names[direction];
}

int GX_TriangleButton::draw_face()
{
	if(!flat) return GX_Button::draw_face();
	if(!pixmap) return 1;
	int pressed = is_down();
	set_opaque();
	// A flat button blends into its parent and shows a border only under the pointer or while
	// pressed.
	set_color(parent ? parent->get_background() : background);
	draw_box(0, 0, w, h);
	if(inside || pressed) draw_3d_border(0, 0, w, h, !pressed);
	draw_content(pressed);
	return flash();
}

void GX_TriangleButton::draw_content(int pressed)
{
	const GX_Resources &r = gx_resources();
	set_color(get_enabled() ? r.text_color : r.disabled_text);
	int cx = w / 2 + pressed, cy = h / 2 + pressed;
	// A 20 x 20 button gives s = 5: the UP arrow then has its base at y 12 from x 5 to 15 and its
	// tip at (10, 5).
	int s = std::max(2, std::min(w, h) / 4);
	int xs[3], ys[3];
	switch(direction)
	{
		case UP:
			xs[0] = cx - s, ys[0] = cy + s / 2;
			xs[1] = cx + s, ys[1] = cy + s / 2;
			xs[2] = cx, ys[2] = cy - s;
			break;
		case DOWN:
			xs[0] = cx - s, ys[0] = cy - s / 2;
			xs[1] = cx + s, ys[1] = cy - s / 2;
			xs[2] = cx, ys[2] = cy + s;
			break;
		case LEFT:
			xs[0] = cx + s / 2, ys[0] = cy - s;
			xs[1] = cx + s / 2, ys[1] = cy + s;
			xs[2] = cx - s, ys[2] = cy;
			break;
		default:
			xs[0] = cx - s / 2, ys[0] = cy - s;
			xs[1] = cx - s / 2, ys[1] = cy + s;
			xs[2] = cx + s, ys[2] = cy;
			break;
	}
	draw_polygon(xs, ys, 3, 1);
}
