#ifndef GXKIT_WINDOWBASE_H
#define GXKIT_WINDOWBASE_H

#include <atomic>
#include <string>
#include <vector>

#include "gxkit/resources.h"

class GX_Window;

// The common base of top-level windows, subwindows, canvases and widgets.
//
// Every object is an X window of its own with a pixmap behind it: drawing
// goes to the pixmap and becomes visible with flash(); an Expose copies the
// pixmap back.  Children are kept in creation order.  Deleting a child
// unlinks it from its parent; a parent deletes the children that remain.
//
// Pointer and key events arrive at the top-level window, which offers them
// to the objects (see GX_Window for the order).  Handlers return 1 when they
// used the event.  Coordinates from get_cursor_x()/get_cursor_y() are
// relative to the object that asks and lie outside it during a drag.
//
// Other threads take the top-level window's lock (GX_Window::lock_window)
// before calling anything here.
class GX_WindowBase
{
public:
	// background: 0xRRGGBB; -1 means the toolkit's default.
	GX_WindowBase(int x, int y, int w, int h, int background = -1);
	virtual ~GX_WindowBase();

	GX_WindowBase(const GX_WindowBase &) = delete;
	GX_WindowBase &operator=(const GX_WindowBase &) = delete;

	// Virtual hooks; each returns 1 when it used the event.
	virtual int create_objects();
	// Adds and shows a widget and runs its initializer.  Returns the widget.
	virtual GX_WindowBase *add_tool(GX_WindowBase *widget);
	virtual int cursor_motion();
	virtual int button_release();
	virtual int button_press();
	virtual int resize_event(int w, int h);
	// Called every 100 ms while the object asked for repeats (set_repeat).
	virtual int repeat_event_dispatch();
	virtual int keypress_event();

	// Adds a subwindow (or canvas), runs its create_objects() and returns it.
	template <class T>
	T *add_subwindow(T *subwindow)
	{
		add_child(subwindow);
		return subwindow;
	}

	int get_x() const { return x; }
	int get_y() const { return y; }
	int get_w() const { return w; }
	int get_h() const { return h; }
	// Position relative to the top-level window.
	int get_absolute_x() const;
	int get_absolute_y() const;
	int get_background() const { return background; }
	void set_background(int color);

	// Moves and resizes; w or h below 0 keep the size.  A new size gives a
	// new pixmap filled with the background, and the object redraws itself.
	virtual int reposition_window(int x, int y, int w = -1, int h = -1);

	// A disabled object and its children ignore pointer and key input and
	// draw greyed.
	virtual int disable_window();
	virtual int enable_window();
	int disable() { return disable_window(); }
	int enable() { return enable_window(); }
	// 1 when this object and all its parents are enabled.
	int get_enabled() const;

	virtual int show_window();
	virtual int hide_window();
	virtual int get_hidden() const;
	// 1 when this object and all its parents are shown.
	int is_visible() const;

	// Copies the pixmap to the screen and flushes.
	virtual int flash();
	int flash(int x, int y, int w, int h);

	// A raised border of the object's full size in the given colours (the
	// colour scheme's shadow, background and light); kept on redraws.
	int add_border(int shadow = -1, int background = -1, int light = -1);

	// Drawing state and primitives, in coordinates of this object.
	int set_color(int color);
	int get_color() const { return current_color; }
	int set_inverse(); // XOR drawing with the current colour
	int set_opaque();
	int set_font(int font);
	// Whether X can carry the value as a position without it wrapping
	// around; drawing past that is cut to what shows.
	static bool x_coordinate_fits(long value);
	int draw_line(int x1, int y1, int x2, int y2);
	int draw_box(int x, int y, int w, int h);
	int draw_rectangle(int x, int y, int w, int h);
	int draw_circle(int x, int y, int w, int h);
	int draw_disc(int x, int y, int w, int h);
	int draw_polygon(const int *xs, const int *ys, int n, int filled = 1);
	// y is the baseline.
	int draw_text(int x, int y, const char *text, int length = -1);
	int draw_center_text(int x, int y, const char *text);
	int clear_box(int x, int y, int w, int h);
	// The four-line bevel: light 1 and light 2 top-left, shadow 2 and
	// shadow 1 bottom-right; raised 0 swaps them (pressed look).
	int draw_3d_border(int x, int y, int w, int h, int raised = 1);
	int draw_3d_border(int x, int y, int w, int h, int light1, int light2, int shadow1,
					   int shadow2);

	int get_text_width(int font, const char *text, int length = -1);
	int get_text_ascent(int font);
	int get_text_descent(int font);
	int get_text_height(int font);

	const GX_Resources *get_resources() const { return &gx_resources(); }

	// State of the event being handled, from the top-level window.
	int get_cursor_x() const;
	int get_cursor_y() const;
	int get_buttonpress() const;
	int get_double_click() const;
	int get_keypress() const;
	int shift_down() const;
	int ctrl_down() const;
	int alt_down() const;
	int trap_keypress();
	// 1 when the pointer lies inside this object.
	int cursor_inside() const;
	// The screen position of this object's top-left corner (a server round trip).
	void get_root_coordinates(int &root_x, int &root_y) const;

	// Asks for repeat_event_dispatch() every 100 ms (after a first delay of
	// 300 ms) until set_repeat(0).
	int set_repeat(int on);

	GX_Window *get_top_level() const { return top; }
	GX_WindowBase *get_parent() const { return parent; }
	const std::vector<GX_WindowBase *> &get_children() const { return children; }
	unsigned long get_x_window() const { return xwindow; }
	unsigned long get_pixmap() const { return pixmap; }

	// The class name and state written by the test hook's widget dump.
	virtual const char *gx_class() const { return "GX_WindowBase"; }
	virtual void dump_state(std::string &out);

	// 1 for objects that take the keyboard focus when clicked.
	virtual int accepts_focus() const { return 0; }
	int has_focus() const;

	// Redraws the object into its pixmap and flashes it.  Widgets override
	// this; plain windows and canvases draw only their background and border.
	virtual int draw_face();

protected:
	friend class GX_Window;

	// Runs when the object has been added and realized: create_objects() by
	// default.
	virtual int initialize();
	// Before the X window is made: widgets that size themselves from their
	// text set w and h here.
	virtual void compute_size() {}
	// After a change of what the object shows: sizes it again with
	// compute_size() and draws it, whether or not the size changed.
	void fit_content();
	// The focus moved away from or to this object.
	virtual void focus_changed(int focused) { (void)focused; }
	// A key while this object has the focus: 1 when it used the key, which
	// then goes no further.
	virtual int focus_keypress() { return 0; }
	// The pointer left the top-level window.
	virtual void pointer_left() {}
	// The wheel under the pointer turned: -1 up, 1 down.  1 when used; an
	// unused turn goes to the parent.
	virtual int wheel_event(int direction)
	{
		(void)direction;
		return 0;
	}

	void add_child(GX_WindowBase *child);
	void run_initializer();
	// Draws this object and everything inside it again.
	void redraw_tree();
	void realize();
	void unrealize();
	void destroy_children();
	void apply_gc();
	unsigned long pixel_of(int color) const;
	void fill_background();
	// The start of a round widget's face on its parent's background: a disc
	// of `face` in a one-pixel ring of the dark shadow, `inset` pixels in
	// from the edges.
	void draw_round_face(int inset, int face);
	void draw_border_if_any();
	void reallocate_pixmap();

	int x, y, w, h;
	int background;
	GX_Window *top = nullptr;
	GX_WindowBase *parent = nullptr;
	std::vector<GX_WindowBase *> children;
	unsigned long xwindow = 0;
	unsigned long pixmap = 0;
	int enabled = 1;
	// Read by other threads without the window lock (a thread-owned window's
	// state for the rc file), so it is atomic.
	std::atomic<int> hidden{ 0 };
	int initialized = 0;
	int current_color = 0;
	int inverse = 0;
	int current_font = MEDIUMFONT;
	int has_border = 0;
	int border_shadow = 0, border_bg = 0, border_light = 0;
};

#endif
