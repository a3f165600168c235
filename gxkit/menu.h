#ifndef GXKIT_MENU_H
#define GXKIT_MENU_H

#include <string>
#include <vector>

#include "gxkit/menupane.h"
#include "gxkit/windowbase.h"

class GX_Menu;
class GX_SubMenu;

// An entry of a pull-down menu.  With a key, typing that key code with the
// item's Shift state (set_shift) runs handle_event as a click does; the key
// text is shown right-aligned.
class GX_MenuItem : public GX_MenuEntry
{
public:
	explicit GX_MenuItem(const char *text, const char *key_text = "", int key = 0);
	~GX_MenuItem() override;

	// The item owns the submenu and deletes it.
	int add_submenu(GX_SubMenu *submenu);
	GX_SubMenu *get_submenu() const { return submenu; }
	GX_MenuPane *get_submenu_pane() override;

private:
	friend class GX_SubMenu;
	GX_SubMenu *submenu = nullptr;
};

// An entry of a submenu; checkable.
class GX_SubMenuItem : public GX_MenuEntry
{
public:
	explicit GX_SubMenuItem(const char *text, const char *key_text = "", int key = 0);
};

// The list that opens beside a menu item.
class GX_SubMenu
{
public:
	GX_SubMenu();
	virtual ~GX_SubMenu();

	GX_SubMenu(const GX_SubMenu &) = delete;
	GX_SubMenu &operator=(const GX_SubMenu &) = delete;

	int add_submenuitem(GX_SubMenuItem *item);
	int total_items() const { return pane.total(); }
	GX_SubMenuItem *get_item(int i) const;
	GX_MenuPane *get_pane() { return &pane; }

private:
	friend class GX_MenuItem;
	GX_MenuPane pane;
	GX_MenuItem *owner = nullptr;
};

// One title of the menu bar and its list.  Deleting the menu removes it
// from the bar; the bar deletes the menus that remain.
class GX_Menu
{
public:
	explicit GX_Menu(const char *title);
	virtual ~GX_Menu();

	GX_Menu(const GX_Menu &) = delete;
	GX_Menu &operator=(const GX_Menu &) = delete;

	int add_item(GX_MenuItem *item);
	int total_items() const { return pane.total(); }
	GX_MenuItem *get_item(int i) const;
	int set_title(const char *title);
	const char *get_title() const { return title.c_str(); }
	GX_MenuPane *get_pane() { return &pane; }

private:
	friend class GX_MenuBar;
	std::string title;
	GX_MenuPane pane;
	class GX_MenuBar *bar = nullptr;
	int title_x = 0, title_w = 0;
};

// The menu bar at the top of a window, 25 pixels high.  Adding it runs its
// create_objects(), which adds the menus.
class GX_MenuBar : public GX_WindowBase, public GX_MenuOpener
{
public:
	GX_MenuBar(int x, int y, int w);
	~GX_MenuBar() override;

	int add_menu(GX_Menu *menu);
	void remove_menu(GX_Menu *menu);
	int total_menus() const { return static_cast<int>(menus.size()); }
	GX_Menu *get_menu(int i) const { return menus[i]; }

	// Runs the item whose key and Shift state match; 1 when one did.
	int dispatch_shortcut(int code, int shift);

	int button_press() override;
	int draw_face() override;
	const char *gx_class() const override { return "GX_MenuBar"; }
	void dump_menus(std::string &out, int depth);

	GX_MenuPane *pane_at(int root_x, int root_y, int &open_x, int &open_y) override;
	int opener_contains(int root_x, int root_y) override;
	void session_ended() override;
	void session_switched(GX_MenuPane *pane) override;

	static constexpr int bar_h = 25;

protected:
	int initialize() override;

private:
	friend class GX_Menu;
	void layout();
	void open_menu(GX_Menu *menu);

	std::vector<GX_Menu *> menus;
	GX_Menu *active = nullptr;
	int bar_root_x = 0, bar_root_y = 0;
};

#endif
