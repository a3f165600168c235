/*
 * Holds the menu bar with its menus, items and submenus, and opens a menu by starting a
 * GX_MenuSession on its pane. A bar owns its menus and an item owns its submenu; links run both
 * ways, and destructors clear the other side, so a menu or submenu may also be deleted on its own.
 * During a session the bar converts screen positions to titles with the root coordinates that
 * open_menu() saved, and the active menu is the one drawn highlighted.
 */
#include "gxkit/menu.h"

#include <algorithm>

#include "gxkit/window.h"

// ----------------------------------------------------------------------------
// Items and submenus

GX_MenuItem::GX_MenuItem(const char *text, const char *key_text, int key)
	: GX_MenuEntry(text, key_text, key)
{
}

GX_MenuItem::~GX_MenuItem() { delete submenu; }

int GX_MenuItem::add_submenu(GX_SubMenu *menu)
{
	// Without this test, passing the current submenu again would delete it and then store the dead
	// pointer.
	if(submenu == menu) return 0;
	delete submenu;
	submenu = menu;
	if(submenu)
	{
		// A submenu taken from another item is unhooked there first, so that two items never
		// delete the same one.
		if(submenu->owner) submenu->owner->submenu = nullptr;
		submenu->owner = this;
	}
	changed();
	return 0;
}

GX_MenuPane *GX_MenuItem::get_submenu_pane() { return submenu ? submenu->get_pane() : nullptr; }

GX_SubMenuItem::GX_SubMenuItem(const char *text, const char *key_text, int key)
	: GX_MenuEntry(text, key_text, key)
{
}

GX_SubMenu::GX_SubMenu() = default;

GX_SubMenu::~GX_SubMenu()
{
	// A submenu deleted by the program leaves its item without one.
	if(owner) owner->submenu = nullptr;
}

int GX_SubMenu::add_submenuitem(GX_SubMenuItem *item)
{
	pane.add_entry(item);
	return 0;
}

GX_SubMenuItem *GX_SubMenu::get_item(int i) const
{
	// The cast relies on the entries having come in through add_submenuitem().
	return static_cast<GX_SubMenuItem *>(pane.get_entry(i));
}

// ----------------------------------------------------------------------------
// GX_Menu

GX_Menu::GX_Menu(const char *title) : title(title ? title : "") {}

GX_Menu::~GX_Menu()
{
	// Besides closing the gap in the bar, this shortens the bar's list, which is what ends the
	// delete loop in ~GX_MenuBar().
	if(bar) bar->remove_menu(this);
}

int GX_Menu::add_item(GX_MenuItem *item)
{
	pane.add_entry(item);
	return 0;
}

GX_MenuItem *GX_Menu::get_item(int i) const
{
	return static_cast<GX_MenuItem *>(pane.get_entry(i));
}

int GX_Menu::set_title(const char *text)
{
	title = text ? text : "";
	if(bar)
	{
		bar->layout();
		bar->draw_face();
	}
	return 0;
}

// ----------------------------------------------------------------------------
// GX_MenuBar

GX_MenuBar::GX_MenuBar(int x, int y, int w) : GX_WindowBase(x, y, w, bar_h, -1) {}

GX_MenuBar::~GX_MenuBar()
{
	if(top)
	{
		if(GX_MenuSession *session = top->get_menu_session())
		{
			session->forget_opener(this);
			for(GX_Menu *menu : menus)
				if(session->get_root() == menu->get_pane()) top->end_menu_session();
		}
		// Undoes the add_menubar() of initialize(), before the menus go.
		top->remove_menubar(this);
	}
	while(!menus.empty()) delete menus.back();
}

int GX_MenuBar::initialize()
{
	top->add_menubar(this);
	return create_objects();
}

int GX_MenuBar::add_menu(GX_Menu *menu)
{
	// A menu that is already in a bar, even this one, is refused with 1. Each menu thus has a
	// single owner to delete it.
	if(!menu || menu->bar) return 1;
	menu->bar = this;
	menus.push_back(menu);
	layout();
	if(xwindow) draw_face();
	return 0;
}

void GX_MenuBar::remove_menu(GX_Menu *menu)
{
	menus.erase(std::remove(menus.begin(), menus.end(), menu), menus.end());
	menu->bar = nullptr;
	if(active == menu) active = nullptr;
	layout();
	if(xwindow) draw_face();
}

// Places the titles side by side with 10 pixels on each side of the text: text widths 30 and 40
// give a title at 2 that is 50 wide and one at 52 that is 60 wide. Drawing and hit tests share
// these numbers.
void GX_MenuBar::layout()
{
	int x = 2;
	for(GX_Menu *menu : menus)
	{
		menu->title_x = x;
		menu->title_w = get_text_width(MEDIUMFONT, menu->title.c_str()) + 20;
		x += menu->title_w;
	}
}

int GX_MenuBar::draw_face()
{
	const GX_Resources &r = gx_resources();
	layout();
	set_opaque();
	set_color(background);
	draw_box(0, 0, w, h);
	draw_3d_border(0, 0, w, h, 1);
	set_font(MEDIUMFONT);
	int baseline = (h + get_text_ascent(MEDIUMFONT)) / 2 - 1;
	for(GX_Menu *menu : menus)
	{
		if(menu == active)
		{
			set_color(r.menu_highlight);
			draw_box(menu->title_x, 3, menu->title_w, h - 6);
			set_color(r.selected_text);
		}
		else
			set_color(get_enabled() ? r.text_color : r.disabled_text);
		draw_text(menu->title_x + 10, baseline, menu->title.c_str());
	}
	return flash();
}

void GX_MenuBar::open_menu(GX_Menu *menu)
{
	if(!top || !top->get_display()) return;
	// The root position is stored, not just used here, because pane_at() and opener_contains() get
	// root coordinates while the session runs.
	get_root_coordinates(bar_root_x, bar_root_y);
	// Set before drawing so that the title is already highlighted when its pane opens.
	active = menu;
	draw_face();
	new GX_MenuSession(top, this, menu->get_pane(), bar_root_x + menu->title_x, bar_root_y + h - 2,
					   0, 1);
}

int GX_MenuBar::button_press()
{
	if(!cursor_inside()) return 0;
	int cx = get_cursor_x();
	for(GX_Menu *menu : menus)
	{
		if(cx >= menu->title_x && cx < menu->title_x + menu->title_w)
		{
			open_menu(menu);
			return 1;
		}
	}
	// A click on the bar beside the titles is taken as well, but opens nothing.
	return 1;
}

// Finds the title under a screen position and where its pane should open. With the bar at root x
// 100 and a title at 52 that is 60 wide, root_x 160 gives cx 60, a hit, and open_x 152. Outside
// the titles it returns null and leaves open_x and open_y alone.
GX_MenuPane *GX_MenuBar::pane_at(int root_x, int root_y, int &open_x, int &open_y)
{
	int cx = root_x - bar_root_x, cy = root_y - bar_root_y;
	if(cy < 0 || cy >= h) return nullptr;
	for(GX_Menu *menu : menus)
	{
		if(cx >= menu->title_x && cx < menu->title_x + menu->title_w)
		{
			open_x = bar_root_x + menu->title_x;
			open_y = bar_root_y + h - 2;
			return menu->get_pane();
		}
	}
	return nullptr;
}

int GX_MenuBar::opener_contains(int root_x, int root_y)
{
	int cx = root_x - bar_root_x, cy = root_y - bar_root_y;
	return cx >= 0 && cx < w && cy >= 0 && cy < h;
}

void GX_MenuBar::session_ended()
{
	active = nullptr;
	if(xwindow) draw_face();
}

void GX_MenuBar::session_switched(GX_MenuPane *pane)
{
	// A pane that belongs to none of this bar's menus leaves active as it was.
	for(GX_Menu *menu : menus)
		if(menu->get_pane() == pane) active = menu;
	draw_face();
}

int GX_MenuBar::dispatch_shortcut(int code, int shift)
{
	// Both lists are copied because a shortcut's action may add or remove menus or entries, which
	// would invalidate the iterators of these loops. The first entry that accepts the code ends
	// the search, so bar order decides between duplicates.
	std::vector<GX_Menu *> list = menus;
	for(GX_Menu *menu : list)
	{
		std::vector<GX_MenuEntry *> entries = menu->get_pane()->get_entries();
		for(GX_MenuEntry *entry : entries)
			if(entry->dispatch_shortcut(code, shift)) return 1;
	}
	return 0;
}

void GX_MenuBar::dump_menus(std::string &out, int depth)
{
	for(GX_Menu *menu : menus)
	{
		// Each depth level indents by two spaces, and the entries of a menu go one level deeper.
		out.append(depth * 2, ' ');
		out += "GX_Menu title=\"" + menu->title + "\"\n";
		menu->get_pane()->dump(out, depth + 1);
	}
}
