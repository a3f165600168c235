#ifndef GXKIT_LISTBOX_H
#define GXKIT_LISTBOX_H

#include <string>

#include "core/arraylist.h"
#include "gxkit/windowbase.h"

// One row of a list box; the caller owns it.
class GX_ListBoxItem
{
public:
	explicit GX_ListBoxItem(const char *text, int color = 0);
	virtual ~GX_ListBoxItem();

	const char *get_text() const { return text.c_str(); }
	int set_text(const char *text);
	int get_color() const { return color; }

private:
	std::string text;
	int color;
};

// Flags of a list box (or-ed).
enum
{
	// A single click on a row also calls handle_event().
	GX_LISTBOX_ACTIVATE_ON_CLICK = 1,
	// A click below the last row clears the selection (selection_changed()).
	GX_LISTBOX_CLEAR_ON_EMPTY = 2,
};

// A list of rows with one selection that stays highlighted.  A click
// selects a row and calls selection_changed(); a double click on a row
// calls handle_event().  With the keyboard focus (after a click), Up and
// Down move the selection, and Return and Escape call handle_event() (the
// handler reads get_keypress()) before they go on to the window.  A scroll
// bar appears when the rows do not fit.  The rows belong to the caller;
// after changing them the caller passes them again with set_contents.
class GX_ListBox : public GX_WindowBase
{
public:
	GX_ListBox(int x, int y, int w, int h, ArrayList<GX_ListBoxItem *> *items = nullptr,
			   int flags = 0);
	~GX_ListBox() override;

	virtual int handle_event();
	virtual int selection_changed();

	// A selection beyond the new rows becomes -1.  flags -1 keeps the box's
	// flags, another value replaces them.
	int set_contents(ArrayList<GX_ListBoxItem *> *items, int flags = -1, int keep_position = 1);
	int get_flags() const { return flags; }
	int get_selection_number() const { return selection; }
	GX_ListBoxItem *get_selection() const;
	// -1 clears it.  No handle_event.
	int set_selection(int row);
	int total_rows() const { return items ? items->total : 0; }
	int get_top_row() const { return top_row; }
	int set_top_row(int row);
	int row_height();
	int visible_rows();

	using GX_WindowBase::reposition_window;
	int reposition_window(int x, int y, int w = -1, int h = -1) override;

	int button_press() override;
	int wheel_event(int direction) override;
	int accepts_focus() const override { return 1; }
	int draw_face() override;
	const char *gx_class() const override { return "GX_ListBox"; }
	void dump_state(std::string &out) override;

protected:
	int initialize() override;
	int focus_keypress() override;
	void focus_changed(int focused) override;

private:
	class Scroll;
	void update_scroll();
	void make_visible(int row);

	ArrayList<GX_ListBoxItem *> *items;
	int flags;
	int selection = -1;
	int top_row = 0;
	Scroll *scroll = nullptr;
};

#endif
