/*
 * Shows a scrolling list of rows and turns clicks, wheel steps and keys into changes of one
 * selection. The box keeps only a pointer to the caller's rows and reads them at each redraw, so
 * they must live until set_contents() replaces them. selection (-1 for none) and top_row are row
 * numbers checked against total_rows(); after a change update_scroll() makes, removes or adjusts
 * the bar, and the bar writes top_row back when it is moved. User input is reported through
 * selection_changed() and handle_event(), which the setters do not call.
 */
#include "gxkit/listbox.h"

#include <algorithm>

#include "gxkit/keys.h"
#include "gxkit/scrollbar.h"
#include "gxkit/window.h"

GX_ListBoxItem::GX_ListBoxItem(const char *text, int color) : text(text ? text : ""), color(color)
{
}

GX_ListBoxItem::~GX_ListBoxItem() = default;

int GX_ListBoxItem::set_text(const char *value)
{
	text = value ? value : "";
	return 0;
}

class GX_ListBox::Scroll : public GX_YScrollBar
{
public:
	Scroll(GX_ListBox *list, int x, int h)
		: GX_YScrollBar(x, 0, h, list->total_rows(), list->top_row, list->visible_rows()),
		  list(list)
	{
	}
	int handle_event() override
	{
		// Sets top_row directly: set_top_row() would go back through update_scroll(), which
		// adjusts or deletes this very bar.
		list->top_row = static_cast<int>(get_position());
		list->draw_face();
		return 1;
	}
	GX_ListBox *list;
};

GX_ListBox::GX_ListBox(int x, int y, int w, int h, ArrayList<GX_ListBoxItem *> *items, int flags)
	: GX_WindowBase(x, y, w, h, gx_resources().text_box_bg), items(items), flags(std::max(flags, 0))
{
}

GX_ListBox::~GX_ListBox() = default;

int GX_ListBox::initialize()
{
	// update_scroll() does nothing while top is null, so rows given to the constructor get their
	// bar here.
	update_scroll();
	return 0;
}

int GX_ListBox::handle_event() { return 0; }
int GX_ListBox::selection_changed() { return 0; }

int GX_ListBox::row_height() { return get_text_height(MEDIUMFONT) + 4; }

// Counts whole rows inside a margin of 2 pixels at top and bottom: h 100 with a row height of 18
// gives 96 / 18 = 5. The result is at least 1, even in a tiny box.
int GX_ListBox::visible_rows() { return std::max(1, (h - 4) / std::max(row_height(), 1)); }

GX_ListBoxItem *GX_ListBox::get_selection() const
{
	return selection >= 0 && selection < total_rows() ? items->values[selection] : nullptr;
}

int GX_ListBox::set_contents(ArrayList<GX_ListBoxItem *> *new_items, int new_flags,
							 int keep_position)
{
	items = new_items;
	if(new_flags >= 0) flags = new_flags;
	// The selection is a row number, not an item, so the same number stays selected when other
	// rows take its place.
	if(selection >= total_rows()) selection = -1;
	if(!keep_position) top_row = 0;
	// With 10 rows and 4 visible the last allowed top row is 6; a list that fits always starts at
	// 0.
	top_row = std::clamp(top_row, 0, std::max(total_rows() - visible_rows(), 0));
	update_scroll();
	if(xwindow) draw_face();
	return 0;
}

int GX_ListBox::set_selection(int row)
{
	selection = row >= 0 && row < total_rows() ? row : -1;
	if(selection >= 0) make_visible(selection);
	if(xwindow) draw_face();
	return 0;
}

int GX_ListBox::set_top_row(int row)
{
	top_row = std::clamp(row, 0, std::max(total_rows() - visible_rows(), 0));
	update_scroll();
	if(xwindow) draw_face();
	return 0;
}

// Scrolls no further than needed: with 5 visible rows and top_row 0, row 7 gives top_row 3, which
// shows rows 3 to 7.
void GX_ListBox::make_visible(int row)
{
	if(row < top_row) top_row = row;
	if(row >= top_row + visible_rows()) top_row = row - visible_rows() + 1;
	top_row = std::clamp(top_row, 0, std::max(total_rows() - visible_rows(), 0));
	update_scroll();
}

void GX_ListBox::update_scroll()
{
	if(!top) return;
	// The bar takes width but no height, so adding it cannot change visible_rows() and this
	// answer.
	int need = total_rows() > visible_rows();
	if(need && !scroll)
		add_tool(scroll = new Scroll(this, w - GX_ScrollBar::thickness, h));
	else if(!need && scroll)
	{
		delete scroll;
		scroll = nullptr;
	}
	if(scroll) scroll->set_position(total_rows(), top_row, visible_rows());
}

int GX_ListBox::reposition_window(int new_x, int new_y, int new_w, int new_h)
{
	// Goes first because the code below reads the members w and h; the arguments may be -1.
	GX_WindowBase::reposition_window(new_x, new_y, new_w, new_h);
	if(scroll) scroll->reposition_window(w - GX_ScrollBar::thickness, 0, h);
	// Passing the current value clamps it to the new height, adds or removes the bar and redraws.
	set_top_row(top_row);
	return 0;
}

int GX_ListBox::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	// With top_row 3 and a row height of 18, y 40 gives 38 / 18 = 2 and so row 5.
	int row = top_row + (get_cursor_y() - 2) / std::max(row_height(), 1);
	if(scroll && get_cursor_x() >= w - GX_ScrollBar::thickness) return 1;
	if(row < 0 || row >= total_rows())
	{
		if((flags & GX_LISTBOX_CLEAR_ON_EMPTY) && row >= total_rows() && selection >= 0)
		{
			selection = -1;
			draw_face();
			selection_changed();
		}
		return 1;
	}
	// On a double click the first press selects the row here; the second finds it already selected
	// and takes the branch below.
	if(row != selection)
	{
		selection = row;
		draw_face();
		selection_changed();
		if((flags & GX_LISTBOX_ACTIVATE_ON_CLICK) && top->is_live(this)) handle_event();
	}
	else if(get_double_click() || (flags & GX_LISTBOX_ACTIVATE_ON_CLICK))
		handle_event();
	return 1;
}

int GX_ListBox::wheel_event(int direction)
{
	if(total_rows() <= visible_rows()) return 0;
	set_top_row(top_row + 3 * direction);
	return 1;
}

void GX_ListBox::focus_changed(int)
{
	if(xwindow) draw_face();
}

int GX_ListBox::focus_keypress()
{
	int code = get_keypress();
	if(code == GX_UP || code == GX_DOWN)
	{
		if(!total_rows()) return 1;
		// Without a selection either key picks row 0. At the ends the clamp gives the same row
		// again, and nothing is reported.
		int next = selection < 0 ? 0 : selection + (code == GX_DOWN ? 1 : -1);
		next = std::clamp(next, 0, total_rows() - 1);
		if(next != selection)
		{
			set_selection(next);
			selection_changed();
		}
		return 1;
	}
	if(code == GX_TAB)
	{
		top->focus_next(shift_down());
		return 1;
	}
	if(code == GX_RETURN || code == GX_ESCAPE) handle_event();
	return 0;
}

int GX_ListBox::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	int enabled_now = get_enabled();
	set_opaque();
	set_color(enabled_now ? r.text_box_bg : r.disabled_face);
	draw_box(0, 0, w, h);
	int rh = row_height();
	int text_w = w - (scroll ? GX_ScrollBar::thickness : 0);
	set_font(MEDIUMFONT);
	int ascent = get_text_ascent(MEDIUMFONT);
	// Goes one row past the whole ones so that a partly visible row at the bottom is drawn too.
	for(int i = 0; i < visible_rows() + 1; i++)
	{
		int row = top_row + i;
		if(row >= total_rows()) break;
		int ry = 2 + i * rh;
		int text_color = items->values[row]->get_color();
		if(row == selection)
		{
			set_color(has_focus() ? r.focus_color : r.shadow1);
			draw_box(2, ry, text_w - 4, rh);
			text_color = r.selected_text;
		}
		set_color(enabled_now ? text_color : r.disabled_text);
		draw_text(6, ry + 2 + ascent, items->values[row]->get_text());
	}
	// Drawn last so that the border covers whatever that bottom row put on the edge.
	draw_3d_border(0, 0, w, h, 0);
	return flash();
}

void GX_ListBox::dump_state(std::string &out)
{
	out += " selection=" + std::to_string(selection) + " rows=" + std::to_string(total_rows()) +
		   " flags=" + std::to_string(flags);
	GX_WindowBase::dump_state(out);
	for(int i = 0; i < total_rows(); i++)
		out += " [" + std::string(items->values[i]->get_text()) + "]";
}
