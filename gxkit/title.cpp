/*
 * Draws a text label sized by its text and font. Once a window exists, new text goes through
 * fit_content() and a new colour only redraws; before that, both are just stored.
 */
#include "gxkit/title.h"

#include <algorithm>

GX_Title::GX_Title(int x, int y, const char *text, int font, int color)
	: GX_WindowBase(x, y, 1, 1, -1),
	  text(text ? text : ""),
	  font(std::clamp(font, 0, 2)),
	  color(color)
{
}

void GX_Title::compute_size()
{
	// "a\nb" gives 2 lines, and an empty text still gives 1.
	int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
	// The 2 extra pixels leave one on each side, as draw_face() starts the text at x = 1.
	w = std::max(1, get_text_width(font, text.c_str()) + 2);
	h = std::max(1, get_text_height(font) * lines);
	if(parent) background = parent->get_background();
}

int GX_Title::update(const char *value)
{
	text = value ? value : "";
	if(xwindow) fit_content();
	return 0;
}

int GX_Title::set_color_value(int value)
{
	color = value;
	if(xwindow) draw_face();
	return 0;
}

int GX_Title::draw_face()
{
	if(!pixmap) return 1;
	set_opaque();
	fill_background();
	set_font(font);
	set_color(get_enabled() ? color : gx_resources().disabled_text);
	draw_text(1, get_text_ascent(font), text.c_str());
	return flash();
}

void GX_Title::dump_state(std::string &out)
{
	out += " text=\"" + text + "\"";
	GX_WindowBase::dump_state(out);
}
