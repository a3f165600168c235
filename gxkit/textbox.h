#ifndef GXKIT_TEXTBOX_H
#define GXKIT_TEXTBOX_H

#include <string>

#include "gxkit/windowbase.h"

// An editable text field.  A click gives it the keyboard focus.  While it
// has the focus it takes the printable keys, BackSpace, Delete, Left,
// Right, Home and End (they go no further), and Tab moves the focus to the
// next text box.  Return, Escape, Up and Down pass on to the window; Return
// first calls handle_event.  handle_event runs after every change the user
// makes, never after update().  The text never exceeds the maximum length
// (1023 characters unless changed).  A box with several rows takes Return
// as a new line.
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

	int button_press() override;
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
	int char_at_x(int px);
	void keep_cursor_visible();
	void focus_next();

	std::string text;
	int rows;
	int max_length = default_max_length;
	int cursor = 0;
	int scroll_x = 0;
};

#endif
