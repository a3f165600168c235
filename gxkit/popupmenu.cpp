/*
 * Opens a list of items from a button or from the program and carries the choice back to the
 * popup. Both forms of activate_menu record where the button lies on the screen, start a
 * GX_MenuSession on the pane and then highlight the row of the current text. A chosen item updates
 * that text, unless the menu holds commands, and then calls the popup's handle_event.
 */
#include "gxkit/popupmenu.h"

#include "gxkit/window.h"

GX_PopupItem::GX_PopupItem(const char *text, int checked) : GX_MenuEntry(text)
{
	this->checked = checked ? 1 : 0;
}

int GX_PopupItem::handle_event()
{
	// An item that was never added, or was removed, has no popup to report to.
	if(!popup) return 0;
	// The text changes first, so the popup's handler can read the choice with get_text.
	if(!popup->is_action_menu()) popup->update(get_text());
	return popup->handle_event();
}

GX_PopupMenu::GX_PopupMenu(int x, int y, int w, const char *text, int no_button, int actions)
	: GX_WindowBase(x, y, w, 24, -1),
	  text(text ? text : ""),
	  no_button(no_button),
	  actions(actions ? 1 : 0)
{
	if(no_button) hidden = 1;
}

GX_PopupMenu::~GX_PopupMenu()
{
	// The pane is a member and is destroyed right after this body, so a session rooted in it must
	// end here. A session with another root goes on and only forgets this opener.
	if(top)
	{
		if(GX_MenuSession *session = top->get_menu_session())
		{
			session->forget_opener(this);
			if(session->get_root() == &pane) top->end_menu_session();
		}
	}
}

int GX_PopupMenu::initialize() { return add_items(); }
int GX_PopupMenu::add_items() { return 0; }
int GX_PopupMenu::handle_event() { return 0; }

int GX_PopupMenu::add_item(GX_PopupItem *item)
{
	if(!item) return 1;
	item->popup = this;
	pane.add_entry(item);
	return 0;
}

GX_PopupItem *GX_PopupMenu::get_item(int i) const
{
	// The cast relies on add_item, which accepts only GX_PopupItem, being the way entries enter
	// the pane.
	return static_cast<GX_PopupItem *>(pane.get_entry(i));
}

void GX_PopupMenu::remove_item(GX_PopupItem *item)
{
	pane.remove_entry(item);
	// The item is still used after leaving the pane, so it must be a valid, non-null item.
	item->popup = nullptr;
}

int GX_PopupMenu::update(const char *value)
{
	text = value ? value : "";
	if(xwindow) draw_face();
	return 0;
}

int GX_PopupMenu::activate_menu(int px, int py)
{
	// Nothing opens on a window whose display did not open.
	if(!top || !top->get_display() || !parent || !pane.total()) return 1;
	int root_x, root_y;
	parent->get_root_coordinates(root_x, root_y);
	// Without a button, the recorded corner is put far off the screen so that opener_contains does
	// not match a pointer position there.
	if(no_button)
		button_root_x = button_root_y = -10000;
	else
		get_root_coordinates(button_root_x, button_root_y);
	new GX_MenuSession(top, this, &pane, root_x + px, root_y + py, 0, 1);
	highlight_current();
	return 0;
}

int GX_PopupMenu::activate_menu()
{
	if(!top || !top->get_display() || !pane.total()) return 1;
	get_root_coordinates(button_root_x, button_root_y);
	// The list starts at the button's lower edge: a button at root y 200 and 24 high opens it at
	// 224.
	new GX_MenuSession(top, this, &pane, button_root_x, button_root_y + h, w, 1);
	highlight_current();
	if(xwindow) draw_face();
	return 0;
}

void GX_PopupMenu::highlight_current()
{
	// This must run after the session is created, since a closed pane is skipped. With duplicate
	// texts the first row wins; with no match the highlight is left alone.
	if(actions || !pane.is_open()) return;
	for(int i = 0; i < pane.total(); i++)
	{
		if(text == pane.get_entry(i)->get_text())
		{
			pane.set_highlight(i);
			return;
		}
	}
}

int GX_PopupMenu::button_press()
{
	if(no_button || !cursor_inside() || get_buttonpress() != 1) return 0;
	activate_menu();
	return 1;
}

int GX_PopupMenu::opener_contains(int root_x, int root_y)
{
	// The right and lower edges are excluded: a button at x 100 with w 80 covers 100 to 179. The
	// corner is the one recorded at opening.
	return root_x >= button_root_x && root_x < button_root_x + w && root_y >= button_root_y &&
		   root_y < button_root_y + h;
}

void GX_PopupMenu::session_ended()
{
	if(xwindow && top && top->is_live(this)) draw_face();
}

int GX_PopupMenu::draw_face()
{
	if(!pixmap) return 1;
	const GX_Resources &r = gx_resources();
	int open = pane.is_open();
	set_opaque();
	set_color(!get_enabled() ? r.disabled_face : (open ? r.button_down : r.button_face));
	draw_box(0, 0, w, h);
	draw_3d_border(0, 0, w, h, !open);
	set_font(MEDIUMFONT);
	set_color(get_enabled() ? r.text_color : r.disabled_text);
	int baseline = (h + get_text_ascent(MEDIUMFONT) - get_text_descent(MEDIUMFONT)) / 2;
	// The text is cut to leave room for the arrow.
	int room = w - 24;
	// Bytes are dropped from the end until the text fits; if none fits, only the arrow is drawn.
	int length = static_cast<int>(text.size());
	while(length > 0 && get_text_width(MEDIUMFONT, text.c_str(), length) > room) length--;
	draw_text(6, baseline, text.c_str(), length);
	int xs[] = { w - 16, w - 8, w - 12 };
	int ys[] = { h / 2 - 2, h / 2 - 2, h / 2 + 3 };
	draw_polygon(xs, ys, 3, 1);
	return flash();
}

void GX_PopupMenu::dump_state(std::string &out)
{
	out += " text=\"" + text + "\"" + (actions ? " actions=1" : "");
	GX_WindowBase::dump_state(out);
	out += " items=" + std::to_string(pane.total());
	for(int i = 0; i < pane.total(); i++)
	{
		out += " [" + std::string(pane.get_entry(i)->get_text()) + "|" +
			   std::to_string(pane.get_entry(i)->get_checked()) + "]";
	}
}
