#ifndef GXKIT_POPUPMENU_H
#define GXKIT_POPUPMENU_H

#include <string>

#include "gxkit/menupane.h"
#include "gxkit/windowbase.h"

class GX_PopupMenu;

// An entry of a popup menu.  Choosing it closes the popup and calls
// handle_event(); the default shows the item's text on the popup and calls
// the popup's handle_event().
class GX_PopupItem : public GX_MenuEntry
{
public:
	explicit GX_PopupItem(const char *text, int checked = 0);
	int handle_event() override;
	GX_PopupMenu *get_popup() const { return popup; }

private:
	friend class GX_PopupMenu;
	GX_PopupMenu *popup = nullptr;
};

// A button showing a text that opens a list of items.  Adding the popup
// runs add_items().  no_button 1 makes it invisible (it is opened by the
// program with activate_menu).  actions 0 makes a choice popup: choosing an
// item shows its text on the popup (the default item handler), and the list
// opens with the item of the shown text highlighted.  actions 1 makes a
// menu of commands: the popup's text stays as it is and the list opens with
// nothing highlighted.
class GX_PopupMenu : public GX_WindowBase, public GX_MenuOpener
{
public:
	GX_PopupMenu(int x, int y, int w, const char *text, int no_button = 0, int actions = 0);
	~GX_PopupMenu() override;

	virtual int add_items();
	virtual int handle_event();

	int add_item(GX_PopupItem *item);
	int total_items() const { return pane.total(); }
	GX_PopupItem *get_item(int i) const;
	void remove_item(GX_PopupItem *item);
	int update(const char *text);
	const char *get_text() const { return text.c_str(); }

	// Opens the list at (x, y) of the popup's parent.
	int activate_menu(int x, int y);
	// Opens the list under the button.
	int activate_menu();
	int is_open() const { return pane.is_open(); }
	int is_action_menu() const { return actions; }
	// The highlighted row of the open list, -1 for none.
	int get_highlight() const { return pane.get_highlight(); }

	int button_press() override;
	int draw_face() override;
	const char *gx_class() const override { return "GX_PopupMenu"; }
	void dump_state(std::string &out) override;

	int opener_contains(int root_x, int root_y) override;
	void session_ended() override;

protected:
	int initialize() override;

private:
	std::string text;
	int no_button;
	int actions;
	void highlight_current();
	GX_MenuPane pane;
	int button_root_x = -10000, button_root_y = -10000;
};

#endif
