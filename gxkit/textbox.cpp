/*
 * Implements an editable text field of one or more rows, kept as a single string with '\n' between
 * lines. The cursor and the anchor are byte offsets into that string, and the text between them is
 * the selection. Keys, the mouse and pastes change text through insert_text() and
 * delete_selection(), which neither draw nor report; their callers then run keep_cursor_visible(),
 * draw_face() and handle_event() in that order. update() and set_max_length() change the text
 * without calling handle_event().
 */
#include "gxkit/textbox.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>

#include "gxkit/keys.h"
#include "gxkit/window.h"

namespace {

std::string int_text(long value) { return std::to_string(value); }

// %g keeps six significant digits and drops trailing zeros, so 0.5 gives "0.5" and 1234567 gives
// "1.23457e+06".
std::string float_text(float value)
{
	char buffer[64];
	snprintf(buffer, sizeof(buffer), "%g", value);
	return buffer;
}

constexpr int line_padding = 4;

} // namespace

GX_TextBox::GX_TextBox(int x, int y, int w, int rows, const char *value)
	: GX_WindowBase(x, y, w, 1, gx_resources().text_box_bg), rows(std::max(rows, 1))
{
	set_text(value ? value : "");
	cursor = static_cast<int>(text.size());
	// An estimate of 16 pixels a row, so 3 rows give 56; compute_size() replaces it with the real
	// font height.
	h = this->rows * 16 + 2 * line_padding;
}

// The temporary string lives until the delegated constructor has returned, and set_text() has
// copied it by then.
GX_TextBox::GX_TextBox(int x, int y, int w, int rows, int value)
	: GX_TextBox(x, y, w, rows, int_text(value).c_str())
{
}
GX_TextBox::GX_TextBox(int x, int y, int w, int rows, long value)
	: GX_TextBox(x, y, w, rows, int_text(value).c_str())
{
}
GX_TextBox::GX_TextBox(int x, int y, int w, int rows, float value)
	: GX_TextBox(x, y, w, rows, float_text(value).c_str())
{
}
GX_TextBox::GX_TextBox(int x, int y, int w, int rows, double value)
	: GX_TextBox(x, y, w, rows, float_text(static_cast<float>(value)).c_str())
{
}
GX_TextBox::GX_TextBox(int x, int y, int w, const char *value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, int value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, long value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, float value) : GX_TextBox(x, y, w, 1, value) {}
GX_TextBox::GX_TextBox(int x, int y, int w, double value) : GX_TextBox(x, y, w, 1, value) {}

GX_TextBox::~GX_TextBox() = default;

int GX_TextBox::handle_event() { return 0; }

void GX_TextBox::compute_size() { h = rows * get_text_height(MEDIUMFONT) + 2 * line_padding; }

void GX_TextBox::set_text(const std::string &value)
{
	// substr() makes a copy first, so set_max_length() can pass text itself to have it cut.
	text = value.substr(0, static_cast<size_t>(max_length));
	// Text from outside never carries NULs into the buffer.
	text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
	// Both offsets must stay within the text, since later calls index and erase with them
	// unchecked.
	cursor = std::min(cursor, static_cast<int>(text.size()));
	anchor = std::min(anchor, static_cast<int>(text.size()));
}

int GX_TextBox::update(const char *value)
{
	set_text(value ? value : "");
	cursor = anchor = static_cast<int>(text.size());
	scroll_x = 0;
	top_line = 0;
	keep_cursor_visible();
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

std::string GX_TextBox::get_selected_text() const
{
	return text.substr(static_cast<size_t>(get_selection_start()),
					   static_cast<size_t>(get_selection_end() - get_selection_start()));
}

int GX_TextBox::select_text(int start, int end)
{
	int length = static_cast<int>(text.size());
	anchor = std::clamp(start, 0, length);
	cursor = std::clamp(end, 0, length);
	keep_cursor_visible();
	if(xwindow) draw_face();
	return 0;
}

// The search begins one before position, so a cursor standing on a line break still belongs to the
// line that the break ends. In "ab\ncd" position 2 gives 0 and position 3 gives 3.
int GX_TextBox::line_start(int position) const
{
	if(position <= 0) return 0;
	size_t found = text.rfind('\n', static_cast<size_t>(position - 1));
	return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

// Returns the offset of the line break itself, or the text's size on the last line: in "ab\ncd"
// position 0 gives 2 and position 3 gives 5.
int GX_TextBox::line_end(int position) const
{
	size_t found = text.find('\n', static_cast<size_t>(position));
	return found == std::string::npos ? static_cast<int>(text.size()) : static_cast<int>(found);
}

// Counts the line breaks before position, so lines number from 0. The position must lie within 0
// to the text's size.
int GX_TextBox::line_of(int position) const
{
	return static_cast<int>(std::count(text.begin(), text.begin() + position, '\n'));
}

int GX_TextBox::position_at(int px, int py)
{
	// The line under the pointer (the nearest one when outside), then the
	// character boundary nearest to px on it.
	int line = top_line;
	if(rows > 1)
	{
		int line_h = std::max(get_text_height(MEDIUMFONT), 1);
		int offset = py - line_padding;
		// Rounds down for negative offsets, where plain division would round towards zero. With a
		// line height of 16, offsets -1 to -16 give the line above top_line and -17 the one above
		// that.
		line = top_line + (offset < 0 ? -1 - (-offset - 1) / line_h : offset / line_h);
	}
	int lines = line_of(static_cast<int>(text.size())) + 1;
	line = std::clamp(line, 0, lines - 1);
	int start = 0;
	// One past a line's end is the start of the next; the clamp above keeps this from stepping
	// beyond the last line.
	for(int i = 0; i < line; i++) start = line_end(start) + 1;
	int end = line_end(start);
	int best = start;
	for(int i = start; i <= end; i++)
	{
		int cx = get_text_width(MEDIUMFONT, text.c_str() + start, i - start);
		// The last boundary at most 2 pixels right of the pointer wins, and start is the fallback
		// for a pointer left of the text. With boundaries drawn at 4, 12 and 20, px 10 picks the
		// one at 12 and px 9 the one at 4.
		if(i == start || cx + 4 - scroll_x <= px + 2) best = i;
	}
	return best;
}

// Finds the new position by aiming position_at() at the cursor's x on the target line. Moving
// above the first line gives the start of the text, and below the last line its end.
int GX_TextBox::move_vertically(int position, int lines)
{
	int start = line_start(position);
	int px = 4 - scroll_x + get_text_width(MEDIUMFONT, text.c_str() + start, position - start);
	int line_h = get_text_height(MEDIUMFONT);
	int line = line_of(position) + lines;
	int total = line_of(static_cast<int>(text.size())) + 1;
	if(line < 0) return 0;
	if(line >= total) return static_cast<int>(text.size());
	return position_at(px, line_padding + (line - top_line) * line_h + line_h / 2);
}

// Callers may pass a position one step outside the text, such as cursor - 1 at the start. With
// extend the anchor stays where it is, which is what grows or shrinks the selection.
void GX_TextBox::move_cursor(int position, int extend)
{
	cursor = std::clamp(position, 0, static_cast<int>(text.size()));
	if(!extend) anchor = cursor;
	keep_cursor_visible();
	draw_face();
	if(extend) publish_selection();
}

void GX_TextBox::publish_selection()
{
	// An empty selection leaves PRIMARY as it was, so a simple click does not wipe it.
	if(get_selection_end() > get_selection_start()) top->to_primary(get_selected_text().c_str());
}

int GX_TextBox::button_press()
{
	if(!cursor_inside()) return 0;
	if(get_buttonpress() == 2)
	{
		// The middle button pastes the PRIMARY selection at the pointer.
		cursor = anchor = position_at(get_cursor_x(), get_cursor_y());
		// No more than max_length is fetched, and the extra byte leaves room for the terminating
		// NUL.
		long length = std::min(top->primary_len(), static_cast<long>(max_length));
		std::string buffer(static_cast<size_t>(std::max(length, 0L)) + 1, '\0');
		top->from_primary(buffer.data(), static_cast<long>(buffer.size()));
		// Cuts the buffer at the first NUL, dropping the unused zero bytes behind the pasted text.
		buffer.resize(strlen(buffer.c_str()));
		int changed = insert_text(buffer);
		keep_cursor_visible();
		draw_face();
		if(changed) handle_event();
		return 1;
	}
	if(get_buttonpress() != 1) return 0;
	int position = position_at(get_cursor_x(), get_cursor_y());
	if(get_double_click())
	{
		// The word under the pointer.
		auto word = [&](int i) {
			unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
			// isalnum() needs an unsigned value. Bytes from 0x80 up count as part of a word, so a
			// double click does not split a word at a non-ASCII character.
			return std::isalnum(c) || c == '_' || c >= 0x80;
		};
		int start = position, end = position;
		while(start > 0 && word(start - 1)) start--;
		while(end < static_cast<int>(text.size()) && word(end)) end++;
		anchor = start;
		cursor = end;
	}
	else
	{
		cursor = position;
		// Shift keeps the old anchor, so the click extends the selection to the pointer.
		if(!shift_down()) anchor = cursor;
	}
	dragging = 1;
	keep_cursor_visible();
	draw_face();
	return 1;
}

int GX_TextBox::cursor_motion()
{
	if(!dragging) return 0;
	int position = position_at(get_cursor_x(), get_cursor_y());
	// Motion within the same character changes nothing, so the redraw is skipped.
	if(position != cursor)
	{
		cursor = position;
		keep_cursor_visible();
		draw_face();
	}
	return 1;
}

int GX_TextBox::button_release()
{
	// The selection goes to PRIMARY once, when the drag ends, rather than at each motion.
	if(dragging) publish_selection();
	dragging = 0;
	return 0;
}

void GX_TextBox::focus_changed(int)
{
	dragging = 0;
	if(xwindow) draw_face();
}

void GX_TextBox::focus_next() { top->focus_next(shift_down()); }

int GX_TextBox::delete_selection()
{
	int start = get_selection_start(), end = get_selection_end();
	if(start == end) return 0;
	text.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
	cursor = anchor = start;
	return 1;
}

// Replaces the selection, if there is one, with the cleaned and shortened value and leaves the
// cursor behind it. Returns 1 when the text was touched, which tells the caller to redraw and
// report.
int GX_TextBox::insert_text(std::string value)
{
	value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
	// Turns "\r\n" line ends into plain "\n".
	value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
	if(rows == 1) std::replace(value.begin(), value.end(), '\n', ' ');
	int selected = get_selection_end() - get_selection_start();
	// The selected text is about to go, so its space counts as free: with max_length 10, 8
	// characters and 3 selected there is room for 5.
	int room = max_length - (static_cast<int>(text.size()) - selected);
	if(static_cast<int>(value.size()) > room) value.resize(static_cast<size_t>(std::max(room, 0)));
	// An empty value still goes on when something is selected, because the selection is then
	// deleted.
	if(value.empty() && !selected) return 0;
	// Must run before the insert, since it moves the cursor to where the selection began.
	delete_selection();
	text.insert(static_cast<size_t>(cursor), value);
	cursor += static_cast<int>(value.size());
	anchor = cursor;
	return 1;
}

// Returns 1 for the four letters it knows even when nothing was selected or pasted, and 0 for
// others.
int GX_TextBox::clipboard_key(int code)
{
	switch(code)
	{
		case 'a':
		case 'A':
			select_all();
			publish_selection();
			return 1;
		case 'c':
		case 'C':
			if(get_selection_end() > get_selection_start())
				top->to_clipboard(get_selected_text().c_str());
			return 1;
		case 'x':
		case 'X':
			if(get_selection_end() > get_selection_start())
			{
				// Copied before the deletion, which collapses the selection.
				top->to_clipboard(get_selected_text().c_str());
				delete_selection();
				keep_cursor_visible();
				draw_face();
				handle_event();
			}
			return 1;
		case 'v':
		case 'V':
		{
			long length = std::min(top->clipboard_len(), static_cast<long>(max_length));
			std::string buffer(static_cast<size_t>(std::max(length, 0L)) + 1, '\0');
			top->from_clipboard(buffer.data(), static_cast<long>(buffer.size()));
			buffer.resize(strlen(buffer.c_str()));
			if(insert_text(buffer))
			{
				keep_cursor_visible();
				draw_face();
				handle_event();
			}
			return 1;
		}
		default: return 0;
	}
}

int GX_TextBox::focus_keypress()
{
	int code = get_keypress();
	int length = static_cast<int>(text.size());
	int shift = shift_down();
	int selected = get_selection_end() > get_selection_start();
	// Tested first, so that a letter held with Ctrl acts as a command and is not typed into the
	// text.
	if(ctrl_down() && !alt_down() && gx_is_printable(code)) return clipboard_key(code);
	if(code == GX_RETURN)
	{
		if(rows > 1)
		{
			if(insert_text("\n"))
			{
				keep_cursor_visible();
				draw_face();
				handle_event();
			}
			return 1;
		}
		// In a single row Return reports through handle_event() although the text is unchanged,
		// and gives 0, unlike the other keys that act here.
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
		if(insert_text(std::string(1, static_cast<char>(code))))
		{
			keep_cursor_visible();
			draw_face();
			handle_event();
		}
		return 1;
	}
	switch(code)
	{
		case GX_BACKSPACE:
		case GX_DELETE:
		{
			// With a selection both keys remove just that; a single character goes only when there
			// was none.
			int changed = delete_selection();
			if(!changed && code == GX_BACKSPACE && cursor > 0)
			{
				text.erase(static_cast<size_t>(cursor - 1), 1);
				cursor = anchor = cursor - 1;
				changed = 1;
			}
			else if(!changed && code == GX_DELETE && cursor < length)
			{
				text.erase(static_cast<size_t>(cursor), 1);
				changed = 1;
			}
			if(changed)
			{
				keep_cursor_visible();
				draw_face();
				handle_event();
			}
			return 1;
		}
		case GX_LEFT:
			// Without Shift a selection collapses to its near edge and the cursor does not step
			// further.
			if(selected && !shift)
				move_cursor(get_selection_start(), 0);
			else
				move_cursor(cursor - 1, shift);
			return 1;
		case GX_RIGHT:
			if(selected && !shift)
				move_cursor(get_selection_end(), 0);
			else
				move_cursor(cursor + 1, shift);
			return 1;
		case GX_HOME: move_cursor(ctrl_down() ? 0 : line_start(cursor), shift); return 1;
		case GX_END: move_cursor(ctrl_down() ? length : line_end(cursor), shift); return 1;
		case GX_UP:
		case GX_DOWN:
			// A single row has no line to move to, so the key is left unhandled.
			if(rows == 1) return 0;
			move_cursor(move_vertically(cursor, code == GX_UP ? -1 : 1), shift);
			return 1;
		default: return 0;
	}
}

// Scrolls just far enough to show the cursor, so it must run after each change of the text or the
// cursor and before drawing.
void GX_TextBox::keep_cursor_visible()
{
	int start = line_start(cursor);
	int cx = get_text_width(MEDIUMFONT, text.c_str() + start, cursor - start);
	// Leaves 4 pixels on each side, matching the 4 at which draw_face() starts the text. With w
	// 100 and a cursor at 120, scroll_x becomes 120 - 92 = 28.
	int visible = w - 8;
	if(cx - scroll_x > visible) scroll_x = cx - visible;
	if(cx - scroll_x < 0) scroll_x = cx;
	scroll_x = std::max(scroll_x, 0);
	int line = line_of(cursor);
	if(line < top_line) top_line = line;
	if(line >= top_line + rows) top_line = line - rows + 1;
	top_line = std::max(top_line, 0);
}

int GX_TextBox::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	int enabled_now = get_enabled();
	int focused = has_focus();
	set_opaque();
	set_color(enabled_now ? r.text_box_bg : r.disabled_face);
	draw_box(0, 0, w, h);
	draw_3d_border(0, 0, w, h, 0);
	if(focused)
	{
		set_color(r.focus_color);
		draw_rectangle(2, 2, w - 4, h - 4);
	}
	set_font(MEDIUMFONT);
	int ascent = get_text_ascent(MEDIUMFONT);
	int line_h = get_text_height(MEDIUMFONT);
	int sel_start = get_selection_start(), sel_end = get_selection_end();
	int line = 0, start = 0, length = static_cast<int>(text.size());
	// Stays -1 when the cursor's line is outside the visible rows, and then no caret is drawn.
	int caret_x = -1, caret_y = 0;
	// Runs to length inclusive, because the last line has no line break to end it; an empty text
	// still gives one line, and so a caret.
	for(int i = 0; i <= length; i++)
	{
		if(i != length && text[static_cast<size_t>(i)] != '\n') continue;
		if(line >= top_line && line < top_line + rows)
		{
			int ty = line_padding + (line - top_line) * line_h;
			const char *line_text = text.c_str() + start;
			set_color(enabled_now ? r.text_color : r.disabled_text);
			draw_text(4 - scroll_x, ty + ascent, line_text, i - start);
			// The part of the selection on this line: a is not below b when none of the line's
			// characters are selected.
			int a = std::max(sel_start, start), b = std::min(sel_end, i);
			// The selection shows only while the box has the focus.
			if(focused && (a < b || (sel_start <= i && sel_end > i)))
			{
				// The selected part, and a little box for a selected line break.
				int x1 = 4 - scroll_x + get_text_width(MEDIUMFONT, line_text, a - start);
				int x2 =
					4 - scroll_x + get_text_width(MEDIUMFONT, line_text, std::max(b, a) - start);
				// The selection goes on past this line's end, so the box is widened by 4 pixels to
				// show the selected break.
				if(sel_end > i) x2 += 4;
				set_color(r.focus_color);
				draw_box(x1, ty, x2 - x1, line_h);
				set_color(r.selected_text);
				// Draws the selected characters a second time, since the box has just covered
				// them.
				if(b > a) draw_text(x1, ty + ascent, text.c_str() + a, b - a);
			}
			if(cursor >= start && cursor <= i && caret_x < 0)
			{
				caret_x = 4 - scroll_x + get_text_width(MEDIUMFONT, line_text, cursor - start);
				caret_y = ty;
			}
		}
		line++;
		start = i + 1;
	}
	if(focused && caret_x >= 0)
	{
		set_color(r.text_color);
		draw_line(caret_x, caret_y, caret_x, caret_y + line_h - 1);
	}
	// The bevel again over text that ran past the edges.
	set_color(enabled_now ? r.text_box_bg : r.disabled_face);
	draw_3d_border(0, 0, w, h, 0);
	return flash();
}

void GX_TextBox::dump_state(std::string &out)
{
	std::string shown;
	// Line breaks are written as a backslash and an n, which keeps the dump on one line.
	for(char c : text) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
	out += " text=\"" + shown + "\" focus=" + std::to_string(has_focus()) +
		   " cursor=" + std::to_string(cursor) +
		   " selection=" + std::to_string(get_selection_start()) + "," +
		   std::to_string(get_selection_end()) + " top_line=" + std::to_string(top_line);
	GX_WindowBase::dump_state(out);
}
