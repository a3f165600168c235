#include "gxkit/textbox.h"

#include <algorithm>
#include <cstdio>

#include "gxkit/keys.h"
#include "gxkit/window.h"

namespace {

std::string int_text(long value) { return std::to_string(value); }

std::string float_text(float value)
{
	char buffer[64];
	snprintf(buffer, sizeof(buffer), "%g", value);
	return buffer;
}

constexpr int line_padding = 4;

}

GX_TextBox::GX_TextBox(int x, int y, int w, int rows, const char *value)
	: GX_WindowBase(x, y, w, 1, gx_resources().text_box_bg), rows(std::max(rows, 1))
{
	set_text(value ? value : "");
	cursor = static_cast<int>(text.size());
	h = this->rows * 16 + 2 * line_padding;
}

GX_TextBox::GX_TextBox(int x, int y, int w, int rows, int value)
	: GX_TextBox(x, y, w, rows, int_text(value).c_str()) {}
GX_TextBox::GX_TextBox(int x, int y, int w, int rows, long value)
	: GX_TextBox(x, y, w, rows, int_text(value).c_str()) {}
GX_TextBox::GX_TextBox(int x, int y, int w, int rows, float value)
	: GX_TextBox(x, y, w, rows, float_text(value).c_str()) {}
GX_TextBox::GX_TextBox(int x, int y, int w, int rows, double value)
	: GX_TextBox(x, y, w, rows, float_text(static_cast<float>(value)).c_str()) {}
GX_TextBox::GX_TextBox(int x, int y, int w, const char *value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, int value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, long value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, float value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, double value) : GX_TextBox(x, y, w, 1, value) {}

GX_TextBox::~GX_TextBox() = default;

int GX_TextBox::handle_event() { return 0; }

void GX_TextBox::compute_size()
{
	h = rows * get_text_height(MEDIUMFONT) + 2 * line_padding;
}

void GX_TextBox::set_text(const std::string &value)
{
	text = value.substr(0, static_cast<size_t>(max_length));
	// Text from outside never carries NULs into the buffer.
	text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
	cursor = std::min(cursor, static_cast<int>(text.size()));
}

int GX_TextBox::update(const char *value)
{
	set_text(value ? value : "");
	cursor = static_cast<int>(text.size());
	scroll_x = 0;
	if(xwindow) draw_face();
	return 0;
}

int GX_TextBox::update(int value) { return update(int_text(value).c_str()); }
int GX_TextBox::update(long value) { return update(int_text(value).c_str()); }
int GX_TextBox::update(float value) { return update(float_text(value).c_str()); }

int GX_TextBox::set_max_length(int length)
{
	max_length = std::max(length, 0);
	if(static_cast<int>(text.size()) > max_length)
	{
		set_text(text);
		if(xwindow) draw_face();
	}
	return 0;
}

int GX_TextBox::char_at_x(int px)
{
	// The character boundary nearest to px, on the caret's line.
	int line_start = static_cast<int>(text.rfind('\n', cursor > 0 ? cursor - 1 : 0));
	line_start = (line_start < 0 || line_start >= cursor) ? 0 : line_start + 1;
	if(rows == 1) line_start = 0;
	size_t line_end = text.find('\n', line_start);
	int end = line_end == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(line_end);
	int best = line_start;
	for(int i = line_start; i <= end; i++)
	{
		int cx = get_text_width(MEDIUMFONT, text.c_str() + line_start, i - line_start);
		if(cx + 4 - scroll_x <= px + 2) best = i;
	}
	return best;
}

int GX_TextBox::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	if(rows > 1)
	{
		// Find the line under the pointer first.
		int line_h = get_text_height(MEDIUMFONT);
		int line = std::max(0, (get_cursor_y() - line_padding) / std::max(line_h, 1));
		int position = 0;
		for(int i = 0; i < line; i++)
		{
			size_t next = text.find('\n', position);
			if(next == std::string::npos) break;
			position = static_cast<int>(next) + 1;
		}
		cursor = position;
	}
	cursor = char_at_x(get_cursor_x());
	draw_face();
	return 1;
}

void GX_TextBox::focus_changed(int)
{
	if(xwindow) draw_face();
}

void GX_TextBox::focus_next()
{
	// The next enabled, visible text box in the window's creation order.
	std::vector<GX_WindowBase *> order;
	auto collect = [&](auto &self, GX_WindowBase *node) -> void {
		for(GX_WindowBase *child : node->get_children())
		{
			if(child->get_hidden() || !child->get_enabled()) continue;
			if(dynamic_cast<GX_TextBox *>(child)) order.push_back(child);
			self(self, child);
		}
	};
	collect(collect, top);
	auto found = std::find(order.begin(), order.end(), this);
	if(found == order.end() || order.size() < 2) return;
	++found;
	if(found == order.end()) found = order.begin();
	top->set_focus(*found);
}

int GX_TextBox::focus_keypress()
{
	int code = get_keypress();
	int length = static_cast<int>(text.size());
	if(code == GX_RETURN)
	{
		if(rows > 1)
		{
			if(length >= max_length) return 1;
			text.insert(text.begin() + cursor, '\n');
			cursor++;
			draw_face();
			handle_event();
			return 1;
		}
		handle_event();
		return 0;
	}
	if(code == GX_TAB)
	{
		focus_next();
		return 1;
	}
	if(gx_is_printable(code) && !ctrl_down() && !alt_down())
	{
		if(length < max_length)
		{
			text.insert(text.begin() + cursor, static_cast<char>(code));
			cursor++;
			keep_cursor_visible();
			draw_face();
			handle_event();
		}
		return 1;
	}
	switch(code)
	{
	case GX_BACKSPACE:
		if(cursor > 0)
		{
			text.erase(cursor - 1, 1);
			cursor--;
			keep_cursor_visible();
			draw_face();
			handle_event();
		}
		return 1;
	case GX_DELETE:
		if(cursor < length)
		{
			text.erase(cursor, 1);
			draw_face();
			handle_event();
		}
		return 1;
	case GX_LEFT:
		cursor = std::max(cursor - 1, 0);
		break;
	case GX_RIGHT:
		cursor = std::min(cursor + 1, length);
		break;
	case GX_HOME:
		cursor = 0;
		break;
	case GX_END:
		cursor = length;
		break;
	default:
		return 0;
	}
	keep_cursor_visible();
	draw_face();
	return 1;
}

void GX_TextBox::keep_cursor_visible()
{
	if(rows > 1) return;
	int cx = get_text_width(MEDIUMFONT, text.c_str(), cursor);
	int visible = w - 8;
	if(cx - scroll_x > visible) scroll_x = cx - visible;
	if(cx - scroll_x < 0) scroll_x = cx;
	scroll_x = std::max(scroll_x, 0);
}

int GX_TextBox::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	int enabled_now = get_enabled();
	set_opaque();
	set_color(enabled_now ? r.text_box_bg : r.disabled_face);
	draw_box(0, 0, w, h);
	draw_3d_border(0, 0, w, h, 0);
	if(has_focus())
	{
		set_color(r.focus_color);
		draw_rectangle(2, 2, w - 4, h - 4);
	}
	set_font(MEDIUMFONT);
	set_color(enabled_now ? r.text_color : r.disabled_text);
	int ascent = get_text_ascent(MEDIUMFONT);
	int line_h = get_text_height(MEDIUMFONT);
	int line = 0, start = 0, length = static_cast<int>(text.size());
	int caret_x = -1, caret_y = 0;
	for(int i = 0; i <= length; i++)
	{
		if(i == length || text[i] == '\n')
		{
			int ty = line_padding + line * line_h;
			draw_text(4 - scroll_x, ty + ascent, text.c_str() + start, i - start);
			if(cursor >= start && cursor <= i && caret_x < 0)
			{
				caret_x = 4 - scroll_x + get_text_width(MEDIUMFONT, text.c_str() + start, cursor - start);
				caret_y = ty;
			}
			line++;
			start = i + 1;
		}
	}
	if(has_focus() && caret_x >= 0)
	{
		set_color(r.text_color);
		draw_line(caret_x, caret_y, caret_x, caret_y + line_h - 1);
	}
	// The bevel again over text that ran past the edges.
	draw_3d_border(0, 0, w, h, 0);
	return flash();
}

void GX_TextBox::dump_state(std::string &out)
{
	out += " text=\"" + text + "\" focus=" + std::to_string(has_focus());
	GX_WindowBase::dump_state(out);
}
