#ifndef GXKIT_TEXTBOX_H
#define GXKIT_TEXTBOX_H

#include <algorithm>
#include <string>

#include "gxkit/windowbase.h"

// An editable text field.  A click gives it the keyboard focus.  While it
// has the focus it takes the printable keys, BackSpace, Delete, Left,
// Right, Home and End (they go no further), and Tab (Shift+Tab) moves the
// focus to the next (previous) object that takes it.  Return, Escape, Up
// and Down pass on to the window; Return first calls handle_event.
// handle_event runs after every change the user makes, never after
// update().  The text never exceeds the maximum length (1023 characters
// unless changed).  A box with several rows takes Return as a new line and
// Up and Down as moves between lines, and scrolls to keep the caret in view.
//
// Selection: dragging with the pointer or Shift with Left, Right, Home,
// End (and Up, Down in several rows) selects; a double click selects a
// word; Ctrl+A selects all.  The selection is drawn only while the box has
// the focus.  Ctrl+C copies, Ctrl+X cuts and Ctrl+V pastes
// through the window's clipboard; typing or pasting replaces the selection.
// A selection made by the user also becomes the PRIMARY selection, which
// the middle button pastes at the pointer.
// A single-row box pastes line breaks as spaces.
class GX_TextBox : public GX_WindowBase
{
public:
	GX_TextBox(int x, int y, int w, int rows, const char *text);
	GX_TextBox(int x, int y, int w, int rows, int value);
	GX_TextBox(int x, int y, int w, int rows, long value);
	GX_TextBox(int x, int y, int w, int rows, float value);
	GX_TextBox(int x, int y, int w, int rows, double value);
	GX_TextBox(int x, int y, int w, const char *text);
	GX_TextBox(int x, int y, int w, int value);
	GX_TextBox(int x, int y, int w, long value);
	GX_TextBox(int x, int y, int w, float value);
	GX_TextBox(int x, int y, int w, double value);
	~GX_TextBox() override;

	virtual int handle_event();

	char *get_text() { return text.data(); }
	int update(const char *text);
	int update(int value);
	int update(long value);
	int update(float value);
	int update(double value) { return update(static_cast<float>(value)); }

	int set_max_length(int length);
	int get_max_length() const { return max_length; }
	int get_cursor_position() const { return cursor; }
	// The selected range [start, end); start == end when nothing is selected.
	int get_selection_start() const { return std::min(anchor, cursor); }
	int get_selection_end() const { return std::max(anchor, cursor); }
	std::string get_selected_text() const;
	// Selects [start, end) (cut to the text) with the caret at end.
	int select_text(int start, int end);
	int select_all() { return select_text(0, static_cast<int>(text.size())); }
	int get_top_line() const { return top_line; }

	int button_press() override;
	int cursor_motion() override;
	int button_release() override;
	int accepts_focus() const override { return 1; }
	int draw_face() override;
	const char *gx_class() const override { return "GX_TextBox"; }
	void dump_state(std::string &out) override;

	static constexpr int default_max_length = 1023;

protected:
	void compute_size() override;
	int focus_keypress() override;
	void focus_changed(int focused) override;

private:
	void set_text(const std::string &value);
	int line_start(int position) const;
	int line_end(int position) const;
	int line_of(int position) const;
	int position_at(int px, int py);
	int move_vertically(int position, int lines);
	void keep_cursor_visible();
	// Editing the selection: each returns 1 when the text changed.
	int delete_selection();
	int insert_text(std::string value);
	int clipboard_key(int code);
	void move_cursor(int position, int extend);
	void focus_next();
	// A selection made by the user becomes the PRIMARY selection.
	void publish_selection();

	std::string text;
	int rows;
	int max_length = default_max_length;
	int cursor = 0;
	int anchor = 0;
	int scroll_x = 0;
	int top_line = 0;
	int dragging = 0;
};

#endif
