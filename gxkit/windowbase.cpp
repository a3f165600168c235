/*
 * Implements the drawable object that the windows and widgets of the toolkit build on. An object
 * is linked into a tree with add_child(), and once its parent has a top-level window, realize()
 * makes its X window and pixmap and run_initializer() lets it fill itself. Drawing primitives
 * store colour, font and mode in the object, load them into the top-level window's graphics
 * context just before each X call, and change the pixmap alone until flash() copies it to the
 * screen. Sizes are kept at 1 or more, and the drawing calls do nothing while there is no pixmap.
 */
#include "gxkit/windowbase.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gxkit/window.h"

namespace {

// X carries positions as signed and sizes as unsigned 16-bit numbers: a
// value past them wraps around and lands somewhere on the drawable.  Drawing
// far outside a drawable (the tracks at the largest track heights lie tens
// of thousands of pixels away) is first cut down to what can show.
constexpr long x_coordinate_limit = 30000;

// A window's place as X can carry it; one past the limit lies outside any
// parent all the same.
int x_position(int value)
{
	// Example: 70000 becomes 30000, whereas cut to 16 bits it would arrive as 4464 and could put
	// the window back in view.
	return (int)std::clamp((long)value, -x_coordinate_limit, x_coordinate_limit);
}

// Cuts the segment to the rectangle lo..hi on both axes (Liang-Barsky);
// false when none of it lies inside.
bool clip_segment(double &x1, double &y1, double &x2, double &y2, double lo, double hi_x,
				  double hi_y)
{
	const double dx = x2 - x1, dy = y2 - y1;
	double t0 = 0, t1 = 1;
	// Each pair describes one edge: p is how fast the segment moves outward across it, q is how
	// far inside it the start lies. A negative p means the segment is entering through that edge,
	// a positive one that it is leaving.
	const double p[4] = { -dx, dx, -dy, dy };
	const double q[4] = { x1 - lo, hi_x - x1, y1 - lo, hi_y - y1 };
	for(int i = 0; i < 4; i++)
	{
		if(p[i] == 0)
		{
			// A segment parallel to this edge never crosses it, so the start alone decides; this
			// also keeps the division below from dividing by zero.
			if(q[i] < 0) return false;
			continue;
		}
		const double t = q[i] / p[i];
		if(p[i] < 0)
			t0 = std::max(t0, t);
		else
			t1 = std::min(t1, t);
		// The latest entry lies past the earliest exit, so no part is inside both axes at once.
		if(t0 > t1) return false;
	}
	// Both new ends are measured from the original start, which the next two lines overwrite.
	const double ox = x1, oy = y1;
	x1 = ox + t0 * dx;
	y1 = oy + t0 * dy;
	x2 = ox + t1 * dx;
	y2 = oy + t1 * dy;
	return true;
}

// Cuts the span start..start + size to -1..limit + 1, which looks the same
// on a drawable of that size; false when nothing is left.
bool clip_span(long &start, long &size, long limit)
{
	// Example with limit 100: start -50000 and size 100000 give from -1 and to 101, so the span
	// becomes -1 with size 102. One pixel is kept beyond each end so that a cut outline side stays
	// out of sight.
	const long from = std::max(start, -1L), to = std::min(start + size, limit + 1);
	if(to <= from) return false;
	start = from;
	size = to - from;
	return true;
}

} // namespace

// The object has no parent, top-level window or X resources yet; a size below 1 is raised to 1
// because X refuses windows and pixmaps of zero width or height.
GX_WindowBase::GX_WindowBase(int x, int y, int w, int h, int background)
	: x(x),
	  y(y),
	  w(std::max(w, 1)),
	  h(std::max(h, 1)),
	  background(background < 0 ? gx_resources().bg_color : background)
{
}

GX_WindowBase::~GX_WindowBase()
{
	// Children go first, while this object's X window still exists: destroying an X window also
	// destroys its subwindows, and the children would then free ids that are gone.
	destroy_children();
	if(top && top != this)
	{
		// The top-level window must drop its focus and repeat entries for this object, or it would
		// later call through a dangling pointer.
		if(top->get_focus() == this) top->set_focus(nullptr);
		top->set_repeater(this, 0);
		// Unregistered while the X window id is still known, so that events
		// already queued for it find no object.
		top->unregister_object(this);
		unrealize();
	}
	if(parent)
	{
		auto &list = parent->children;
		list.erase(std::remove(list.begin(), list.end(), this), list.end());
	}
}

// Each child's destructor takes it out of this list, which is what ends the loop. Taking the last
// one deletes in reverse order of creation and keeps the list valid between steps.
void GX_WindowBase::destroy_children()
{
	while(!children.empty()) delete children.back();
}

int GX_WindowBase::create_objects() { return 0; }

GX_WindowBase *GX_WindowBase::add_tool(GX_WindowBase *widget)
{
	add_child(widget);
	return widget;
}

int GX_WindowBase::cursor_motion() { return 0; }
int GX_WindowBase::button_release() { return 0; }
int GX_WindowBase::button_press() { return 0; }
int GX_WindowBase::resize_event(int, int) { return 0; }
int GX_WindowBase::repeat_event_dispatch() { return 0; }
int GX_WindowBase::keypress_event() { return 0; }
int GX_WindowBase::initialize() { return create_objects(); }

void GX_WindowBase::add_child(GX_WindowBase *child)
{
	// A child that already has a parent is ignored, so adding it twice cannot list it twice.
	if(!child || child->parent) return;
	child->parent = this;
	children.push_back(child);
	// Without a top-level window the child is only linked; realize() picks it up when this object
	// gets one. With one, the X window comes first so that the initializer can draw and add
	// children of its own.
	if(top)
	{
		child->realize();
		child->run_initializer();
	}
}

void GX_WindowBase::run_initializer()
{
	if(initialized) return;
	// Set before the call, so that an initializer which leads back here does not run a second
	// time.
	initialized = 1;
	initialize();
}

// Makes the X window and pixmap of this object and of its children, which
// may have been added before this object had a top-level window.
void GX_WindowBase::realize()
{
	// Runs once per object and only below a parent that has its top-level window; otherwise it
	// leaves everything as it is for a later call.
	if(xwindow || !parent || !parent->top || top) return;
	top = parent->top;
	// Has to come before the window and pixmap are made, since both take their size from w and h.
	compute_size();
	Display *display = top->get_display();
	if(!display)
	{
		// A window whose display did not open: the object belongs to it as
		// anywhere else and its initializer runs, but it has no X window
		// and draws nothing.
		top->register_object(this);
		std::vector<GX_WindowBase *> pending = children;
		for(GX_WindowBase *child : pending)
		{
			child->realize();
			child->run_initializer();
		}
		return;
	}
	XSetWindowAttributes attributes;
	// Without a background the server does not paint exposed areas itself, so there is no flicker
	// before the pixmap is copied back. The border pixel is given because X would otherwise copy
	// the parent's border, which fails if the depths differ.
	attributes.background_pixmap = None;
	attributes.border_pixel = 0;
	attributes.event_mask = ExposureMask;
	attributes.bit_gravity = NorthWestGravity;
	xwindow = XCreateWindow(display, parent->xwindow, x_position(x), x_position(y), w, h, 0,
							top->get_depth(), InputOutput, top->get_visual(),
							CWBackPixmap | CWBorderPixel | CWEventMask | CWBitGravity, &attributes);
	pixmap = XCreatePixmap(display, xwindow, w, h, top->get_depth());
	// Registered only now that the X window id is known. The face is drawn before mapping, so the
	// pixmap has its content by the time the window can be exposed.
	top->register_object(this);
	draw_face();
	if(!hidden) XMapWindow(display, xwindow);
	// Children added while this object had no window get theirs now, and
	// their initializers run.
	std::vector<GX_WindowBase *> pending = children;
	// Walks a copy because an initializer may add children, which can move the list's storage.
	// Children waiting here are initialized before this object, whose own initializer runs after
	// realize() returns.
	for(GX_WindowBase *child : pending)
	{
		child->realize();
		child->run_initializer();
	}
}

void GX_WindowBase::unrealize()
{
	if(!top || !top->get_display()) return;
	Display *display = top->get_display();
	if(pixmap) XFreePixmap(display, pixmap);
	if(xwindow) XDestroyWindow(display, xwindow);
	// Cleared ids make later drawing calls return early and a second unrealize() harmless.
	pixmap = 0;
	xwindow = 0;
}

// Expects w and h to hold the new size already. A new pixmap has undefined content, hence the
// fill; the old picture is lost and the caller has to draw it again.
void GX_WindowBase::reallocate_pixmap()
{
	if(!top || !xwindow) return;
	Display *display = top->get_display();
	if(pixmap) XFreePixmap(display, pixmap);
	pixmap = XCreatePixmap(display, xwindow, w, h, top->get_depth());
	fill_background();
}

int GX_WindowBase::get_absolute_x() const
{
	int result = 0;
	// Stops before the top-level window, whose own screen position does not count. An object at x
	// 5 inside a subwindow at x 20 yields 25.
	for(const GX_WindowBase *node = this; node && node != top; node = node->parent)
		result += node->x;
	return result;
}

int GX_WindowBase::get_absolute_y() const
{
	int result = 0;
	for(const GX_WindowBase *node = this; node && node != top; node = node->parent)
		result += node->y;
	return result;
}

void GX_WindowBase::set_background(int color)
{
	// Changes only the stored colour; the pixmap shows it after the next redraw.
	background = color < 0 ? gx_resources().bg_color : color;
}

int GX_WindowBase::reposition_window(int new_x, int new_y, int new_w, int new_h)
{
	if(new_w < 0) new_w = w;
	if(new_h < 0) new_h = h;
	new_w = std::max(new_w, 1);
	new_h = std::max(new_h, 1);
	// Compared before the fields are overwritten. A pure move keeps the pixmap and its content,
	// while a new size needs both made again.
	int resized = new_w != w || new_h != h;
	x = new_x;
	y = new_y;
	w = new_w;
	h = new_h;
	// Before the X window exists the new place and size are just remembered, and realize() uses
	// them.
	if(!xwindow || !top) return 0;
	XMoveResizeWindow(top->get_display(), xwindow, x_position(x), x_position(y), w, h);
	if(resized)
	{
		reallocate_pixmap();
		draw_face();
	}
	return 0;
}

int GX_WindowBase::disable_window()
{
	if(!enabled) return 0;
	enabled = 0;
	// The flag is already cleared, so get_enabled() also reports 0 for a focused object deeper in
	// this tree, and the focus is taken from it too.
	if(top && top->get_focus() && (top->get_focus() == this || !top->get_focus()->get_enabled()))
		top->set_focus(nullptr);
	redraw_tree();
	return 0;
}

void GX_WindowBase::redraw_tree()
{
	if(xwindow) draw_face();
	for(GX_WindowBase *child : children) child->redraw_tree();
}

// Only this object's flag is set: a child that was disabled by itself stays disabled, and so does
// everything below a disabled parent.
int GX_WindowBase::enable_window()
{
	if(enabled) return 0;
	enabled = 1;
	redraw_tree();
	return 0;
}

int GX_WindowBase::get_enabled() const
{
	for(const GX_WindowBase *node = this; node; node = node->parent)
		if(!node->enabled) return 0;
	return 1;
}

int GX_WindowBase::show_window()
{
	// Remembered even without an X window, because realize() reads it to decide whether to map.
	hidden = 0;
	if(xwindow && top)
	{
		XMapWindow(top->get_display(), xwindow);
		XFlush(top->get_display());
	}
	return 0;
}

int GX_WindowBase::hide_window()
{
	hidden = 1;
	if(top && top->get_focus() == this) top->set_focus(nullptr);
	if(xwindow && top)
	{
		XUnmapWindow(top->get_display(), xwindow);
		XFlush(top->get_display());
	}
	return 0;
}

int GX_WindowBase::get_hidden() const { return hidden; }

int GX_WindowBase::is_visible() const
{
	for(const GX_WindowBase *node = this; node; node = node->parent)
		if(node->get_hidden()) return 0;
	return 1;
}

int GX_WindowBase::flash() { return flash(0, 0, w, h); }

// Cuts the area to the object before copying: with w 100, fx -5 and fw 20, columns 0 to 14 are
// copied. Returns 1 when there is no X window, 0 otherwise, even if nothing was left to copy.
int GX_WindowBase::flash(int fx, int fy, int fw, int fh)
{
	if(!xwindow || !top) return 1;
	int x1 = std::max(fx, 0), y1 = std::max(fy, 0);
	int x2 = std::min(fx + fw, w), y2 = std::min(fy + fh, h);
	if(x2 > x1 && y2 > y1)
	{
		GC gc = top->get_gc();
		// The graphics context is shared and may still be in XOR mode from an earlier primitive,
		// which would mix the pixmap with what the screen shows.
		XSetFunction(top->get_display(), gc, GXcopy);
		XCopyArea(top->get_display(), pixmap, xwindow, gc, x1, y1, x2 - x1, y2 - y1, x1, y1);
	}
	XFlush(top->get_display());
	return 0;
}

int GX_WindowBase::add_border(int shadow, int bg, int light)
{
	const GX_Resources &r = gx_resources();
	has_border = 1;
	border_shadow = shadow < 0 ? r.shadow1 : shadow;
	// The default is the background at the time of this call; a later set_background() does not
	// change the border.
	border_bg = bg < 0 ? background : bg;
	border_light = light < 0 ? r.light1 : light;
	if(xwindow)
	{
		draw_border_if_any();
		flash();
	}
	return 0;
}

void GX_WindowBase::draw_border_if_any()
{
	if(!has_border) return;
	// Saved and put back so that a redraw does not disturb the colour and mode a caller has set
	// for its own drawing.
	int saved_color = current_color, saved_inverse = inverse;
	inverse = 0;
	draw_3d_border(0, 0, w, h, border_light, border_bg, border_shadow, gx_resources().shadow2);
	current_color = saved_color;
	inverse = saved_inverse;
}

// Fills the pixmap only, in copy mode whatever mode is set, and restores the drawing state
// afterwards.
void GX_WindowBase::fill_background()
{
	int saved_color = current_color, saved_inverse = inverse;
	inverse = 0;
	set_color(background);
	draw_box(0, 0, w, h);
	current_color = saved_color;
	inverse = saved_inverse;
}

void GX_WindowBase::fit_content()
{
	int old_w = w, old_h = h;
	compute_size();
	int new_w = w, new_h = h;
	// compute_size() wrote its result into w and h. The old values go back first, since
	// reposition_window() compares against them and would otherwise see no change and keep a
	// pixmap of the wrong size.
	w = old_w;
	h = old_h;
	// A new size redraws through the new pixmap; the same size keeps the
	// pixmap, which still shows the old content.
	if(new_w != w || new_h != h)
		reposition_window(x, y, new_w, new_h);
	else
		draw_face();
}

void GX_WindowBase::draw_round_face(int inset, int face)
{
	// The corners outside the disc show this fill, so it takes the parent's colour to blend in.
	if(parent) background = parent->get_background();
	set_opaque();
	fill_background();
	set_color(gx_resources().shadow2);
	draw_disc(inset, inset, w - 2 * inset, h - 2 * inset);
	set_color(face);
	// With w 20 and inset 2 the outer disc is 16 wide at 2 and this one 14 wide at 3, which leaves
	// the ring. Nothing is flashed here; the caller adds its details first.
	draw_disc(inset + 1, inset + 1, w - 2 * inset - 2, h - 2 * inset - 2);
}

int GX_WindowBase::draw_face()
{
	fill_background();
	draw_border_if_any();
	return flash();
}

unsigned long GX_WindowBase::pixel_of(int color) const { return top ? top->get_pixel(color) : 0; }

// Needs a top-level window; the primitives make sure of it by testing the pixmap first. Every
// setting is loaded each time, because another object may have used the shared context in between.
void GX_WindowBase::apply_gc()
{
	Display *display = top->get_display();
	GC gc = top->get_gc();
	XSetFunction(display, gc, inverse ? GXxor : GXcopy);
	XSetForeground(display, gc, pixel_of(current_color));
	XFontStruct *font = top->get_font(current_font);
	if(font) XSetFont(display, gc, font->fid);
}

int GX_WindowBase::set_color(int color)
{
	// Keeps the 24 colour bits, so -1 turns into white here rather than a default.
	current_color = color & 0xFFFFFF;
	return 0;
}

int GX_WindowBase::set_inverse()
{
	inverse = 1;
	return 0;
}

int GX_WindowBase::set_opaque()
{
	inverse = 0;
	return 0;
}

int GX_WindowBase::set_font(int font)
{
	current_font = std::clamp(font, 0, 2);
	return 0;
}

bool GX_WindowBase::x_coordinate_fits(long value)
{
	// The limits themselves do not fit, so exactly 30000 is already treated as too far.
	return value > -x_coordinate_limit && value < x_coordinate_limit;
}

int GX_WindowBase::draw_line(int x1, int y1, int x2, int y2)
{
	if(!pixmap) return 1;
	// Ordinary lines skip the cutting, because rounded cut ends could shift a slanted line by a
	// pixel. In a pixmap 100 wide, a line from (0, 10) to (40000, 10) is cut to end at x 101, just
	// out of sight.
	if(!GX_WindowBase::x_coordinate_fits(x1) || !GX_WindowBase::x_coordinate_fits(y1) ||
	   !GX_WindowBase::x_coordinate_fits(x2) || !GX_WindowBase::x_coordinate_fits(y2))
	{
		double ax = x1, ay = y1, bx = x2, by = y2;
		if(!clip_segment(ax, ay, bx, by, -2, w + 1, h + 1)) return 0;
		x1 = (int)std::lround(ax);
		y1 = (int)std::lround(ay);
		x2 = (int)std::lround(bx);
		y2 = (int)std::lround(by);
	}
	apply_gc();
	XDrawLine(top->get_display(), pixmap, top->get_gc(), x1, y1, x2, y2);
	return 0;
}

int GX_WindowBase::draw_box(int bx, int by, int bw, int bh)
{
	if(!pixmap || bw <= 0 || bh <= 0) return 1;
	long lx = bx, ly = by, lw = bw, lh = bh;
	// A box wholly outside is no error and returns 0; a missing pixmap or an empty size returns 1.
	if(!clip_span(lx, lw, w) || !clip_span(ly, lh, h)) return 0;
	apply_gc();
	XFillRectangle(top->get_display(), pixmap, top->get_gc(), (int)lx, (int)ly, (unsigned)lw,
				   (unsigned)lh);
	return 0;
}

int GX_WindowBase::draw_rectangle(int rx, int ry, int rw, int rh)
{
	if(!pixmap || rw <= 0 || rh <= 0) return 1;
	// The outline's cut sides fall just outside the drawable.
	long lx = rx, ly = ry, lw = rw, lh = rh;
	if(!clip_span(lx, lw, w) || !clip_span(ly, lh, h)) return 0;
	apply_gc();
	// X draws an outline one pixel wider and higher than the size given, so 1 is taken off: a
	// width of 10 at 0 covers columns 0 to 9.
	XDrawRectangle(top->get_display(), pixmap, top->get_gc(), (int)lx, (int)ly, (unsigned)lw - 1,
				   (unsigned)lh - 1);
	return 0;
}

int GX_WindowBase::draw_circle(int cx, int cy, int cw, int ch)
{
	if(!pixmap || cw <= 0 || ch <= 0) return 1;
	apply_gc();
	// The arc outline also covers one pixel more than its size, unlike the filled arc in
	// draw_disc(). X counts angles in 64ths of a degree, so 360 * 64 is the full circle.
	XDrawArc(top->get_display(), pixmap, top->get_gc(), cx, cy, cw - 1, ch - 1, 0, 360 * 64);
	return 0;
}

int GX_WindowBase::draw_disc(int cx, int cy, int cw, int ch)
{
	if(!pixmap || cw <= 0 || ch <= 0) return 1;
	apply_gc();
	XFillArc(top->get_display(), pixmap, top->get_gc(), cx, cy, cw, ch, 0, 360 * 64);
	return 0;
}

int GX_WindowBase::draw_polygon(const int *xs, const int *ys, int n, int filled)
{
	if(!pixmap || n < 2) return 1;
	std::vector<XPoint> points(n);
	for(int i = 0; i < n; i++)
	{
		points[i].x = static_cast<short>(xs[i]);
		points[i].y = static_cast<short>(ys[i]);
	}
	apply_gc();
	// Complex tells X that the sides may cross each other, so points may come in any order.
	if(filled)
		XFillPolygon(top->get_display(), pixmap, top->get_gc(), points.data(), n, Complex,
					 CoordModeOrigin);
	else
	{
		// XDrawLines leaves the path open; repeating the first point closes it.
		points.push_back(points[0]);
		XDrawLines(top->get_display(), pixmap, top->get_gc(), points.data(), n + 1,
				   CoordModeOrigin);
	}
	return 0;
}

int GX_WindowBase::draw_text(int tx, int ty, const char *text, int length)
{
	if(!pixmap || !text) return 1;
	if(length < 0) length = static_cast<int>(strlen(text));
	apply_gc();
	// Lines are drawn one below the other.
	int line_h = get_text_height(current_font);
	int start = 0;
	// Runs one step past the text so that the last line, which has no newline, is drawn too. For
	// "ab\ncd" it draws 2 characters from 0 at i = 2, then 2 from 3 at i = 5.
	for(int i = 0; i <= length; i++)
	{
		if(i == length || text[i] == '\n')
		{
			// A line that far off the drawable cannot show.
			if(GX_WindowBase::x_coordinate_fits(tx) && GX_WindowBase::x_coordinate_fits(ty))
				XDrawString(top->get_display(), pixmap, top->get_gc(), tx, ty, text + start,
							i - start);
			// Moves down for skipped lines as well, so a text that starts far above the drawable
			// still has its later lines in the right place.
			ty += line_h;
			start = i + 1;
		}
	}
	return 0;
}

int GX_WindowBase::draw_center_text(int cx, int ty, const char *text)
{
	// With several lines the widest one is centred and the others share its left edge. A null text
	// measures 0 and draw_text() then returns 1.
	return draw_text(cx - get_text_width(current_font, text) / 2, ty, text);
}

int GX_WindowBase::clear_box(int bx, int by, int bw, int bh)
{
	int saved_color = current_color, saved_inverse = inverse;
	inverse = 0;
	set_color(background);
	draw_box(bx, by, bw, bh);
	current_color = saved_color;
	inverse = saved_inverse;
	return 0;
}

int GX_WindowBase::draw_3d_border(int bx, int by, int bw, int bh, int raised)
{
	const GX_Resources &r = gx_resources();
	if(raised) return draw_3d_border(bx, by, bw, bh, r.light1, r.light2, r.shadow1, r.shadow2);
	return draw_3d_border(bx, by, bw, bh, r.shadow2, r.shadow1, r.light2, r.light1);
}

int GX_WindowBase::draw_3d_border(int bx, int by, int bw, int bh, int light1, int light2,
								  int shadow1, int shadow2)
{
	// The last column and row inside the box: bx 0 and bw 20 give x2 19.
	int x2 = bx + bw - 1, y2 = by + bh - 1;
	set_color(light1);
	draw_line(bx, by, x2, by);
	draw_line(bx, by, bx, y2);
	set_color(light2);
	draw_line(bx + 1, by + 1, x2 - 1, by + 1);
	draw_line(bx + 1, by + 1, bx + 1, y2 - 1);
	// Drawn after the light lines, so the shadows own the top-right and bottom-left corners where
	// both meet. The current colour is left at shadow1.
	set_color(shadow2);
	draw_line(x2, by, x2, y2);
	draw_line(bx, y2, x2, y2);
	set_color(shadow1);
	draw_line(x2 - 1, by + 1, x2 - 1, y2 - 1);
	draw_line(bx + 1, y2 - 1, x2 - 1, y2 - 1);
	return 0;
}

int GX_WindowBase::get_text_width(int font, const char *text, int length)
{
	if(!text) return 0;
	if(length < 0) length = static_cast<int>(strlen(text));
	XFontStruct *f = top ? top->get_font(font) : nullptr;
	// Without a font, or before the object has a top-level window, the width is estimated at 7
	// pixels a character: 5 characters give 35.
	if(!f) return length * 7;
	// The widest line of a text with several lines.
	int widest = 0, start = 0;
	for(int i = 0; i <= length; i++)
	{
		if(i == length || text[i] == '\n')
		{
			widest = std::max(widest, XTextWidth(f, text + start, i - start));
			start = i + 1;
		}
	}
	return widest;
}

int GX_WindowBase::get_text_ascent(int font)
{
	XFontStruct *f = top ? top->get_font(font) : nullptr;
	// Together with the descent of 3 below, text without a font counts as 13 pixels high.
	return f ? f->ascent : 10;
}

int GX_WindowBase::get_text_descent(int font)
{
	XFontStruct *f = top ? top->get_font(font) : nullptr;
	return f ? f->descent : 3;
}

int GX_WindowBase::get_text_height(int font)
{
	return get_text_ascent(font) + get_text_descent(font);
}

// The event position is relative to the top-level window: an event at 120 over an object at 100
// gives 20, and one at 90 gives -10.
int GX_WindowBase::get_cursor_x() const { return top ? top->get_event_x() - get_absolute_x() : 0; }

int GX_WindowBase::get_cursor_y() const { return top ? top->get_event_y() - get_absolute_y() : 0; }

int GX_WindowBase::get_buttonpress() const { return top ? top->get_buttonpress() : 0; }
int GX_WindowBase::get_double_click() const { return top ? top->get_double_click() : 0; }
int GX_WindowBase::get_keypress() const { return top ? top->get_keypress() : 0; }
int GX_WindowBase::shift_down() const { return top ? top->shift_down() : 0; }
int GX_WindowBase::ctrl_down() const { return top ? top->ctrl_down() : 0; }
int GX_WindowBase::alt_down() const { return top ? top->alt_down() : 0; }
int GX_WindowBase::trap_keypress() { return top ? top->trap_keypress() : 0; }

int GX_WindowBase::cursor_inside() const
{
	int cx = get_cursor_x(), cy = get_cursor_y();
	return cx >= 0 && cx < w && cy >= 0 && cy < h;
}

void GX_WindowBase::get_root_coordinates(int &root_x, int &root_y) const
{
	// Callers get 0, 0 when there is no X window to ask about.
	root_x = root_y = 0;
	if(!top || !xwindow || !top->get_display()) return;
	Display *display = top->get_display();
	Window child;
	XTranslateCoordinates(display, xwindow, RootWindow(display, top->get_screen()), 0, 0, &root_x,
						  &root_y, &child);
}

int GX_WindowBase::set_repeat(int on)
{
	// Nothing is remembered without a top-level window, so a request made before the object is
	// added has no effect.
	if(top) top->set_repeater(this, on);
	return 0;
}

int GX_WindowBase::has_focus() const { return top && top->get_focus() == this; }

void GX_WindowBase::dump_state(std::string &out)
{
	char line[160];
	// Appended with a leading space, so an override can add its own fields before or after these.
	snprintf(line, sizeof(line), " x=%d y=%d w=%d h=%d enabled=%d visible=%d", x, y, w, h,
			 get_enabled(), is_visible());
	out += line;
}
