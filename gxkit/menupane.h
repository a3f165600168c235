#ifndef GXKIT_MENUPANE_H
#define GXKIT_MENUPANE_H

#include <X11/Xlib.h>

#include <string>
#include <vector>

class GX_Window;
class GX_WindowBase;
class GX_MenuPane;

// One row of a pull-down list: the base of menu items, submenu items and
// popup items.  The text "-" makes a separator.  Deleting an entry removes
// it from its list.
class GX_MenuEntry
{
public:
	GX_MenuEntry(const char *text, const char *key_text = "", int key = 0);
	virtual ~GX_MenuEntry();

	GX_MenuEntry(const GX_MenuEntry &) = delete;
	GX_MenuEntry &operator=(const GX_MenuEntry &) = delete;

	// Called in the window's event thread when the entry is chosen.
	virtual int handle_event();

	int set_text(const char *text);
	const char *get_text() const { return text.c_str(); }
	int set_key_text(const char *key_text);
	const char *get_key_text() const { return key_text.c_str(); }
	int set_key(int key);
	int get_key() const { return key; }
	// The shortcut needs Shift held (1) or not held (0).
	int set_shift(int value = 1);
	int get_shift() const { return shift; }
	int set_checked(int value);
	int get_checked() const { return checked; }
	int enable();
	int disable();
	int get_enabled() const { return enabled; }
	int is_separator() const { return text == "-"; }

	// The list that opens from this entry, if any.
	virtual GX_MenuPane *get_submenu_pane() { return nullptr; }
	GX_MenuPane *get_pane() const { return pane; }

	// Runs handle_event when key and Shift match this entry or an entry of
	// its submenu.  1 when one matched.
	int dispatch_shortcut(int code, int shift_state);

protected:
	friend class GX_MenuPane;
	void changed();

	std::string text;
	std::string key_text;
	int key;
	int shift = 0;
	int checked = 0;
	int enabled = 1;
	GX_MenuPane *pane = nullptr;
};

// The list of entries of a menu, submenu or popup, and the override-redirect
// window that shows it while it is open.  The list deletes the entries that
// remain when it is deleted.
class GX_MenuPane
{
public:
	GX_MenuPane();
	~GX_MenuPane();

	GX_MenuPane(const GX_MenuPane &) = delete;
	GX_MenuPane &operator=(const GX_MenuPane &) = delete;

	void add_entry(GX_MenuEntry *entry);
	void remove_entry(GX_MenuEntry *entry);
	int total() const { return static_cast<int>(entries.size()); }
	GX_MenuEntry *get_entry(int i) const { return entries[i]; }
	const std::vector<GX_MenuEntry *> &get_entries() const { return entries; }

	// Opens at a point of the screen (the pane is kept on the screen).
	void open(GX_Window *top, int root_x, int root_y, int min_w = 0);
	void close();
	int is_open() const { return xwindow != 0; }
	void draw();
	// The row under a screen point: -1 outside the pane or on a separator.
	int entry_at(int root_x, int root_y) const;
	int contains(int root_x, int root_y) const;
	int get_root_x() const { return root_x; }
	int get_root_y() const { return root_y; }
	int get_w() const { return w; }
	int row_top(int row) const;
	unsigned long get_x_window() const { return xwindow; }
	void set_highlight(int row);
	int get_highlight() const { return highlighted; }
	void dump(std::string &out, int depth);

	static constexpr int row_h = 20;
	static constexpr int separator_h = 8;

private:
	void measure();

	std::vector<GX_MenuEntry *> entries;
	GX_Window *top = nullptr;
	Window xwindow = 0;
	int root_x = 0, root_y = 0, w = 0, h = 0;
	int highlighted = -1;
};

// The widget that opened a menu: the menu bar or a popup menu button.
class GX_MenuOpener
{
public:
	virtual ~GX_MenuOpener() = default;
	// The menu bar switches menus while the pointer crosses its titles:
	// returns the pane under the point and where it opens.
	virtual GX_MenuPane *pane_at(int root_x, int root_y, int &open_x, int &open_y)
	{
		(void)root_x, (void)root_y, (void)open_x, (void)open_y;
		return nullptr;
	}
	virtual int opener_contains(int root_x, int root_y) = 0;
	virtual void session_ended() {}
	virtual void session_switched(GX_MenuPane *pane) { (void)pane; }
};

// An open menu: the stack of open panes (the root pane and the submenus
// opened from it) with the pointer grabbed by the window, until an entry is
// chosen, Escape is typed or the pointer is pressed outside.
class GX_MenuSession
{
public:
	GX_MenuSession(GX_Window *top, GX_MenuOpener *opener, GX_MenuPane *root, int root_x, int root_y,
				   int min_w = 0, int opened_by_press = 1);
	~GX_MenuSession();

	GX_MenuSession(const GX_MenuSession &) = delete;
	GX_MenuSession &operator=(const GX_MenuSession &) = delete;

	int pointer_event(XEvent &event);
	int key_event(int code);
	int expose(unsigned long xwindow);
	// Closes every pane and releases the pointer.
	void finish();
	void forget_pane(GX_MenuPane *pane);
	void forget_opener(GX_MenuOpener *gone);
	GX_MenuPane *get_root() const { return stack.empty() ? nullptr : stack.front(); }

private:
	void motion(int root_x, int root_y);
	void choose(GX_MenuPane *pane, int row);
	void open_submenu(GX_MenuPane *pane, int row);
	void close_above(size_t depth);

	GX_Window *top;
	GX_MenuOpener *opener;
	std::vector<GX_MenuPane *> stack;
	int pressed_inside = 0;
	int start_x = 0, start_y = 0;
	int moved = 0;
	int waiting_first_release;
	int finished = 0;
};

#endif
