/*
 * Draws the transport buttons as one class whose kind picks the symbol and whose look picks the
 * colours. update() and reset_button() set the look and redraw once a window exists; pressing and
 * events are left to GX_Button. face_color() chooses the face and draw_content() puts the symbol
 * on it, built from a few shapes scaled to the button's width.
 */
#include "gxkit/transport.h"

#include <algorithm>

namespace {

// Indexed by Kind, so the order must match the enum exactly.
const char *const kind_names[] = {
	"GX_RewindButton", "GX_FastReverseButton",  "GX_ReverseButton", "GX_FrameReverseButton",
	"GX_StopButton",   "GX_FrameForwardButton", "GX_ForwardButton", "GX_FastForwardButton",
	"GX_EndButton",    "GX_RecButton",          "GX_DuplexButton",  "GX_FrameRecButton"
};

constexpr int stopped_face = 0xE0B040;

} // namespace

GX_PlayButton::GX_PlayButton(Kind kind, int x, int y, int size)
	: GX_Button(x, y, size, size, ""), kind(kind)
{
}

const char *GX_PlayButton::gx_class() const { return kind_names[kind]; }

int GX_PlayButton::update(int value)
{
	look = value == 2 ? RUNNING : (value == 0 ? STOPPED : IDLE);
	if(xwindow) draw_face();
	return 0;
}

int GX_PlayButton::reset_button()
{
	look = IDLE;
	if(xwindow) draw_face();
	return 0;
}

int GX_PlayButton::face_color(int pressed)
{
	const GX_Resources &r = gx_resources();
	// The order matters: disabled hides every look, and running ignores pressed.
	if(!get_enabled()) return r.disabled_face;
	if(look == RUNNING) return r.play_running;
	if(look == STOPPED) return pressed ? r.button_down : stopped_face;
	return GX_Button::face_color(pressed);
}

void GX_PlayButton::draw_content(int pressed)
{
	const GX_Resources &r = gx_resources();
	if(look == RUNNING)
	{
		// Running: sunken, whatever the pointer does.
		draw_3d_border(0, 0, w, h, 0);
		// Shifts the symbol by one pixel, as for a pressed button.
		pressed = 1;
	}
	int symbol = !get_enabled() ? r.disabled_text : (look == RUNNING ? 0xFFFFFF : r.text_color);
	// At size 24, s = 6 and the centre is 12, so a triangle is 6 wide and 13 high; the minimum of
	// 3 keeps tiny buttons readable.
	int s = std::max(3, w / 4); // half height of a triangle
	int cx = w / 2 + pressed, cy = h / 2 + pressed;
	auto right = [&](int left) { // triangle pointing right
		int xs[] = { left, left, left + s };
		int ys[] = { cy - s, cy + s, cy };
		draw_polygon(xs, ys, 3, 1);
	};
	auto left_tri = [&](int leftmost) { // triangle pointing left
		int xs[] = { leftmost + s, leftmost + s, leftmost };
		int ys[] = { cy - s, cy + s, cy };
		draw_polygon(xs, ys, 3, 1);
	};
	auto bar = [&](int bx) { draw_box(bx, cy - s, 2, 2 * s + 1); };
	auto dot = [&](int dx, int radius) {
		set_color(!get_enabled() ? r.disabled_text : 0xD01010);
		draw_disc(dx - radius, cy - radius, 2 * radius + 1, 2 * radius + 1);
		// Restores the symbol colour for shapes drawn after the dot, such as the DUPLEX triangle.
		set_color(symbol);
	};
	set_color(symbol);
	switch(kind)
	{
		case REWIND:
			// At size 24 the bar takes x = 4 and 5, and the triangles run from 6 to 12 and from 12
			// to 18.
			bar(cx - s - 2);
			left_tri(cx - s);
			left_tri(cx);
			break;
		case FAST_REVERSE:
			left_tri(cx - s);
			left_tri(cx);
			break;
		case REVERSE: left_tri(cx - s / 2); break;
		case FRAME_REVERSE:
			left_tri(cx - s / 2 - 2);
			bar(cx + s / 2);
			break;
		case STOP: draw_box(cx - s + 1, cy - s + 1, 2 * s - 1, 2 * s - 1); break;
		case FRAME_FORWARD:
			bar(cx - s / 2 - 2);
			right(cx - s / 2 + 1);
			break;
		case FORWARD: right(cx - s / 2); break;
		case FAST_FORWARD:
			right(cx - s);
			right(cx);
			break;
		case END:
			right(cx - s - 1);
			right(cx - 1);
			bar(cx + s);
			break;
		case RECORD: dot(cx, s); break;
		case DUPLEX:
			dot(cx - s / 2 - 1, s * 2 / 3);
			right(cx + 1);
			break;
		case FRAME_RECORD:
			dot(cx - 2, s * 2 / 3);
			bar(cx + s / 2 + 1);
			break;
	}
}

void GX_PlayButton::dump_state(std::string &out)
{
	out += " look=" +
		   std::string(look == RUNNING ? "running" : (look == STOPPED ? "stopped" : "idle"));
	GX_WindowBase::dump_state(out);
}
