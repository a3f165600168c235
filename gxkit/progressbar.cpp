/*
 * Holds a position between 0 and length and shows it as a filled box with a whole percentage.
 */
#include "gxkit/progressbar.h"

#include <algorithm>
#include <cstdio>

GX_ProgressBar::GX_ProgressBar(int x, int y, int w, int h, long length)
	: GX_WindowBase(x, y, w, h, gx_resources().text_box_bg), length(std::max(length, 0L))
{
}

int GX_ProgressBar::get_percent() const
{
	// An empty length counts as 0 percent, which also avoids dividing by zero.
	if(length <= 0) return 0;
	// The fraction is cut off, not rounded: 199 of 200 shows 99%, so 100% appears only at the end.
	return static_cast<int>(std::clamp(static_cast<double>(position) * 100.0 / length, 0.0, 100.0));
}

int GX_ProgressBar::update(long new_position)
{
	// Taken before position changes, for the comparison below. With length 1000, going from 500 to
	// 509 stays at 50% and draws nothing.
	int old = get_percent();
	position = std::clamp(new_position, 0L, std::max(length, 0L));
	// Redraw only when the picture changes: callers update very often.
	if(xwindow && get_percent() != old) draw_face();
	return 0;
}

int GX_ProgressBar::update_length(long new_length)
{
	length = std::max(new_length, 0L);
	// A shorter length pulls the position back: 80 with a new length of 50 becomes 50.
	position = std::min(position, length);
	if(xwindow) draw_face();
	return 0;
}

int GX_ProgressBar::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	set_opaque();
	set_color(r.text_box_bg);
	draw_box(0, 0, w, h);
	int filled =
		length > 0 ? static_cast<int>(static_cast<double>(position) * (w - 4) / length) : 0;
	set_color(get_enabled() ? r.progress_color : r.disabled_face);
	draw_box(2, 2, filled, h - 4);
	char text[16];
	snprintf(text, sizeof(text), "%d%%", get_percent());
	set_font(MEDIUMFONT);
	set_color(r.text_color);
	draw_center_text(w / 2, (h + get_text_ascent(MEDIUMFONT)) / 2 - 1, text);
	draw_3d_border(0, 0, w, h, 0);
	return flash();
}

void GX_ProgressBar::dump_state(std::string &out)
{
	out += " position=" + std::to_string(position) + " length=" + std::to_string(length);
	GX_WindowBase::dump_state(out);
}
