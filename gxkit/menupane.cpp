/*
 * Shows pull-down lists as X windows and runs the pointer and key dialogue on them. A pane
 * measures and draws its entries, and an entry asks its pane for a redraw when it changes. A
 * session keeps the open panes as a stack, root first, each later one opened from an entry of the
 * one before it. It registers with the top window and grabs the pointer before it opens the root.
 * Choosing an entry ends the session before the entry's handler runs.
 */
#include "gxkit/menupane.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gxkit/keys.h"
#include "gxkit/resources.h"
#include "gxkit/window.h"

// ----------------------------------------------------------------------------
// GX_MenuEntry

GX_MenuEntry::GX_MenuEntry(const char *text, const char *key_text, int key)
	: text(text ? text : ""), key_text(key_text ? key_text : ""), key(key)
{
}

GX_MenuEntry::~GX_MenuEntry()
{
	if(pane) pane->remove_entry(this);
}

int GX_MenuEntry::handle_event() { return 0; }

void GX_MenuEntry::changed()
{
	if(pane && pane->is_open()) pane->draw();
}

int GX_MenuEntry::set_text(const char *value)
{
	text = value ? value : "";
	changed();
	return 0;
}

int GX_MenuEntry::set_key_text(const char *value)
{
	key_text = value ? value : "";
	changed();
	return 0;
}

int GX_MenuEntry::set_key(int value)
{
	key = value;
	return 0;
}

// Stored as 0 or 1 because dispatch_shortcut compares it with a state reduced to the same two
// values.
int GX_MenuEntry::set_shift(int value)
{
	shift = value ? 1 : 0;
	return 0;
}

int GX_MenuEntry::set_checked(int value)
{
	checked = value ? 1 : 0;
	changed();
	return 0;
}

int GX_MenuEntry::enable()
{
	enabled = 1;
	changed();
	return 0;
}

int GX_MenuEntry::disable()
{
	enabled = 0;
	changed();
	return 0;
}

// Searches depth first and stops at the first match. A disabled entry also hides its whole submenu
// from the search, and key 0 means no shortcut, so code 0 never matches.
int GX_MenuEntry::dispatch_shortcut(int code, int shift_state)
{
	if(!enabled) return 0;
	if(key && key == code && shift == (shift_state ? 1 : 0) && !is_separator())
	{
		handle_event();
		return 1;
	}
	if(GX_MenuPane *sub = get_submenu_pane())
	{
		std::vector<GX_MenuEntry *> list = sub->get_entries();
		for(GX_MenuEntry *entry : list)
			if(entry->dispatch_shortcut(code, shift_state)) return 1;
	}
	return 0;
}

// ----------------------------------------------------------------------------
// GX_MenuPane

GX_MenuPane::GX_MenuPane() = default;

// Closing first keeps the deletions from resizing and redrawing the window for each entry. The
// session then drops this pane and the submenus above it, so its stack holds no deleted pane. Each
// deleted entry leaves entries through remove_entry, which is what ends the loop.
GX_MenuPane::~GX_MenuPane()
{
	if(is_open())
	{
		GX_Window *window = top;
		close();
		if(window && window->get_menu_session()) window->get_menu_session()->forget_pane(this);
	}
	while(!entries.empty()) delete entries.back();
}

void GX_MenuPane::add_entry(GX_MenuEntry *entry)
{
	if(!entry || entry->pane) return;
	entry->pane = this;
	entries.push_back(entry);
	if(is_open())
	{
		measure();
		XResizeWindow(top->get_display(), xwindow, w, h);
		draw();
	}
}

void GX_MenuPane::remove_entry(GX_MenuEntry *entry)
{
	auto found = std::find(entries.begin(), entries.end(), entry);
	if(found == entries.end()) return;
	entries.erase(found);
	entry->pane = nullptr;
	// The rows below have moved up, so the old index could point at another entry.
	highlighted = -1;
	if(is_open())
	{
		measure();
		XResizeWindow(top->get_display(), xwindow, w, h);
		draw();
	}
}

// Starts at 2 for the border. With an item, a separator and an item, row 2 begins at 2 + 20 + 8 =
// 30, and row_top(total()) gives the lower edge of the last row, 50.
int GX_MenuPane::row_top(int row) const
{
	int y = 2;
	for(int i = 0; i < row && i < total(); i++)
		y += entries[i]->is_separator() ? separator_h : row_h;
	return y;
}

// Without a font each character counts as 7 pixels. The old w is a lower limit, so an open pane
// can grow wider but not narrower; open() sets it to min_w first. Text of 70 pixels with a key
// text of 42 gives 22 + 70 + 24 + 42 + 22 = 180.
void GX_MenuPane::measure()
{
	XFontStruct *font = top->get_font(MEDIUMFONT);
	int text_w = 0, key_w = 0;
	for(GX_MenuEntry *entry : entries)
	{
		const char *text = entry->get_text();
		const char *key = entry->get_key_text();
		text_w = std::max(text_w, font ? XTextWidth(font, text, static_cast<int>(strlen(text)))
									   : static_cast<int>(strlen(text)) * 7);
		key_w = std::max(key_w, font ? XTextWidth(font, key, static_cast<int>(strlen(key)))
									 : static_cast<int>(strlen(key)) * 7);
	}
	w = std::max(w, 22 + text_w + (key_w ? 24 + key_w : 0) + 22);
	h = std::max(row_top(total()) + 2, 6);
}

void GX_MenuPane::open(GX_Window *window, int x, int y, int min_w)
{
	if(is_open()) close();
	top = window;
	Display *display = top->get_display();
	if(!display) return;
	w = min_w;
	measure();
	// Keep the pane on the screen.
	int screen_w = top->get_root_w(), screen_h = top->get_root_h();
	// On a screen 1920 wide, a pane 180 wide asked for at 1900 opens at 1740. The limit 0 is
	// applied last, so a pane larger than the screen starts at its left or top edge.
	root_x = std::max(0, std::min(x, screen_w - w));
	root_y = std::max(0, std::min(y, screen_h - h));
	highlighted = -1;
	XSetWindowAttributes attributes;
	// The window manager leaves such a window alone, so it stays at root_x, root_y, which the hit
	// tests rely on.
	attributes.override_redirect = True;
	attributes.save_under = True;
	attributes.background_pixel = top->get_pixel(gx_resources().menu_bg);
	attributes.border_pixel = 0;
	attributes.event_mask = ExposureMask;
	xwindow = XCreateWindow(
		display, RootWindow(display, top->get_screen()), root_x, root_y, w, h, 0, CopyFromParent,
		InputOutput, CopyFromParent,
		CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
	XMapRaised(display, xwindow);
	draw();
}

void GX_MenuPane::close()
{
	if(!xwindow) return;
	XDestroyWindow(top->get_display(), xwindow);
	XFlush(top->get_display());
	xwindow = 0;
	highlighted = -1;
}

int GX_MenuPane::contains(int x, int y) const
{
	return is_open() && x >= root_x && x < root_x + w && y >= root_y && y < root_y + h;
}

// Borders and separators give -1. With an item followed by a separator, local y 2 to 21 is row 0
// and 22 to 29 is the separator.
int GX_MenuPane::entry_at(int x, int y) const
{
	if(!contains(x, y)) return -1;
	int local_y = y - root_y;
	for(int i = 0; i < total(); i++)
	{
		int top_y = row_top(i);
		int bottom = top_y + (entries[i]->is_separator() ? separator_h : row_h);
		if(local_y >= top_y && local_y < bottom) return entries[i]->is_separator() ? -1 : i;
	}
	return -1;
}

void GX_MenuPane::set_highlight(int row)
{
	if(row == highlighted) return;
	highlighted = row;
	draw();
}

void GX_MenuPane::draw()
{
	if(!is_open()) return;
	const GX_Resources &r = gx_resources();
	Display *display = top->get_display();
	GC gc = top->get_gc();
	XFontStruct *font = top->get_font(MEDIUMFONT);
	// The list is painted off screen and copied in one step, so no half-drawn state shows.
	Pixmap buffer = XCreatePixmap(display, xwindow, w, h, top->get_depth());
	auto color = [&](int c) {
		XSetFunction(display, gc, GXcopy);
		XSetForeground(display, gc, top->get_pixel(c));
	};
	color(r.menu_bg);
	XFillRectangle(display, buffer, gc, 0, 0, w, h);
	if(font) XSetFont(display, gc, font->fid);
	int ascent = font ? font->ascent : 10;
	for(int i = 0; i < total(); i++)
	{
		GX_MenuEntry *entry = entries[i];
		int y = row_top(i);
		if(entry->is_separator())
		{
			color(r.shadow1);
			XDrawLine(display, buffer, gc, 4, y + 3, w - 5, y + 3);
			color(r.light1);
			XDrawLine(display, buffer, gc, 4, y + 4, w - 5, y + 4);
			continue;
		}
		int text_color = entry->get_enabled() ? r.text_color : r.disabled_text;
		if(i == highlighted && entry->get_enabled())
		{
			color(r.menu_highlight);
			XFillRectangle(display, buffer, gc, 2, y, w - 4, row_h);
			text_color = r.selected_text;
		}
		color(text_color);
		int baseline = y + (row_h + ascent) / 2 - 1;
		if(entry->get_checked())
		{
			XPoint mark[] = { { 5, static_cast<short>(y + 10) },
							  { 8, static_cast<short>(y + 14) },
							  { 15, static_cast<short>(y + 5) } };
			XSetLineAttributes(display, gc, 2, LineSolid, CapRound, JoinRound);
			XDrawLines(display, buffer, gc, mark, 3, CoordModeOrigin);
			// The wide line is undone because the separators and the border are drawn with the
			// same GC.
			XSetLineAttributes(display, gc, 0, LineSolid, CapButt, JoinMiter);
		}
		const char *text = entry->get_text();
		XDrawString(display, buffer, gc, 22, baseline, text, static_cast<int>(strlen(text)));
		const char *key = entry->get_key_text();
		if(key[0])
		{
			int kw = font ? XTextWidth(font, key, static_cast<int>(strlen(key))) : 0;
			XDrawString(display, buffer, gc, w - 10 - kw, baseline, key,
						static_cast<int>(strlen(key)));
		}
		if(entry->get_submenu_pane())
		{
			XPoint arrow[] = { { static_cast<short>(w - 14), static_cast<short>(y + 5) },
							   { static_cast<short>(w - 14), static_cast<short>(y + 15) },
							   { static_cast<short>(w - 8), static_cast<short>(y + 10) } };
			XFillPolygon(display, buffer, gc, arrow, 3, Convex, CoordModeOrigin);
		}
	}
	// Raised border.
	int x2 = w - 1, y2 = h - 1;
	color(r.light1);
	XDrawLine(display, buffer, gc, 0, 0, x2, 0);
	XDrawLine(display, buffer, gc, 0, 0, 0, y2);
	color(r.shadow2);
	XDrawLine(display, buffer, gc, x2, 0, x2, y2);
	XDrawLine(display, buffer, gc, 0, y2, x2, y2);
	XCopyArea(display, buffer, xwindow, gc, 0, 0, w, h, 0, 0);
	XFreePixmap(display, buffer);
	XFlush(display);
}

void GX_MenuPane::dump(std::string &out, int depth)
{
	for(GX_MenuEntry *entry : entries)
	{
		out.append(depth * 2, ' ');
		out += "GX_MenuItem text=\"" + std::string(entry->get_text()) + "\" key_text=\"" +
			   entry->get_key_text() + "\" key=" + std::to_string(entry->get_key()) +
			   " shift=" + std::to_string(entry->get_shift()) +
			   " checked=" + std::to_string(entry->get_checked()) +
			   " enabled=" + std::to_string(entry->get_enabled()) + "\n";
		if(GX_MenuPane *sub = entry->get_submenu_pane()) sub->dump(out, depth + 1);
	}
}

// ----------------------------------------------------------------------------
// GX_MenuSession

GX_MenuSession::GX_MenuSession(GX_Window *top, GX_MenuOpener *opener, GX_MenuPane *root, int root_x,
							   int root_y, int min_w, int opened_by_press)
	: top(top), opener(opener), waiting_first_release(opened_by_press)
{
	top->start_menu_session(this);
	// The pointer is taken before the list is mapped: a click on a list
	// that shows reaches the session, however soon it comes.
	XGrabPointer(top->get_display(), top->get_x_window(), False,
				 ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
				 GrabModeAsync, None, None, CurrentTime);
	root->open(top, root_x, root_y, min_w);
	stack.push_back(root);
	// Where the pointer was at the event that opened the list.
	start_x = top->get_event_root_x();
	start_y = top->get_event_root_y();
	XFlush(top->get_display());
}

GX_MenuSession::~GX_MenuSession() { finish(); }

// The flag is set first, so a second call, such as the one from the destructor, does nothing. The
// panes are closed before the opener is told.
void GX_MenuSession::finish()
{
	if(finished) return;
	finished = 1;
	close_above(0);
	if(top->get_display())
	{
		XUngrabPointer(top->get_display(), CurrentTime);
		XFlush(top->get_display());
	}
	if(opener) opener->session_ended();
}

void GX_MenuSession::forget_pane(GX_MenuPane *pane)
{
	auto found = std::find(stack.begin(), stack.end(), pane);
	if(found == stack.end()) return;
	size_t depth = found - stack.begin();
	close_above(depth);
}

// Keeps finish() from calling an opener that no longer exists.
void GX_MenuSession::forget_opener(GX_MenuOpener *gone)
{
	if(opener == gone) opener = nullptr;
}

void GX_MenuSession::close_above(size_t depth)
{
	while(stack.size() > depth)
	{
		stack.back()->close();
		stack.pop_back();
	}
}

int GX_MenuSession::expose(unsigned long xwindow)
{
	for(GX_MenuPane *pane : stack)
	{
		if(pane->get_x_window() == xwindow)
		{
			pane->draw();
			return 1;
		}
	}
	return 0;
}

// The new pane overlaps its parent by 4 pixels: a parent at x 100 that is 180 wide puts it at 276.
// The 2 taken off y cancel the border, so its first row lines up with the parent's row unless the
// screen edge moves it.
void GX_MenuSession::open_submenu(GX_MenuPane *pane, int row)
{
	GX_MenuPane *sub = pane->get_entry(row)->get_submenu_pane();
	if(!sub || sub->is_open()) return;
	sub->open(top, pane->get_root_x() + pane->get_w() - 4,
			  pane->get_root_y() + pane->row_top(row) - 2);
	stack.push_back(sub);
}

// The deepest pane is tested first because a submenu lies over its parent. Moving into a parent
// closes what was opened from it; a disabled or separator row opens nothing.
void GX_MenuSession::motion(int x, int y)
{
	for(size_t depth = stack.size(); depth-- > 0;)
	{
		GX_MenuPane *pane = stack[depth];
		if(!pane->contains(x, y)) continue;
		int row = pane->entry_at(x, y);
		pane->set_highlight(row);
		close_above(depth + 1);
		if(row >= 0 && pane->get_entry(row)->get_enabled()) open_submenu(pane, row);
		return;
	}
	if(opener)
	{
		int open_x = 0, open_y = 0;
		GX_MenuPane *other = opener->pane_at(x, y, open_x, open_y);
		// The current root is skipped, so moving along the open menu's own title does not reopen
		// it.
		if(other && other != get_root())
		{
			close_above(0);
			other->open(top, open_x, open_y);
			stack.push_back(other);
			opener->session_switched(other);
			return;
		}
	}
	// Outside every pane: only the deepest list loses its highlight.
	if(!stack.empty()) stack.back()->set_highlight(-1);
}

void GX_MenuSession::choose(GX_MenuPane *pane, int row)
{
	GX_MenuEntry *entry = pane->get_entry(row);
	if(!entry->get_enabled()) return;
	if(entry->get_submenu_pane())
	{
		open_submenu(pane, row);
		return;
	}
	// No member is used after this call, so the session may be deleted by it; the entry to run was
	// fetched before.
	top->end_menu_session();
	entry->handle_event();
}

// A press inside a pane is only noted; the choice is made at the release, so pressing a title,
// dragging to a row and letting go also works.
int GX_MenuSession::pointer_event(XEvent &event)
{
	if(finished) return 1;
	int x, y;
	if(event.type == MotionNotify)
	{
		// Up to 3 pixels on either axis count as a still hand: a press at (100, 10) and a release
		// at (102, 12), still on the title, leave moved at 0 and the list open.
		if(std::abs(event.xmotion.x_root - start_x) > 3 ||
		   std::abs(event.xmotion.y_root - start_y) > 3)
			moved = 1;
		motion(event.xmotion.x_root, event.xmotion.y_root);
		return 1;
	}
	x = event.xbutton.x_root;
	y = event.xbutton.y_root;
	GX_MenuPane *hit = nullptr;
	for(size_t depth = stack.size(); depth-- > 0;)
	{
		if(stack[depth]->contains(x, y))
		{
			hit = stack[depth];
			break;
		}
	}
	if(event.type == ButtonPress)
	{
		if(hit)
		{
			pressed_inside = 1;
			return 1;
		}
		int open_x, open_y;
		GX_MenuPane *other = opener ? opener->pane_at(x, y, open_x, open_y) : nullptr;
		if(other && other != get_root())
		{
			close_above(0);
			other->open(top, open_x, open_y);
			stack.push_back(other);
			opener->session_switched(other);
			// This press opened another list, so its release is treated like that of the press
			// that started the session.
			waiting_first_release = 1;
			start_x = x;
			start_y = y;
			moved = 0;
			return 1;
		}
		top->end_menu_session();
		return 1;
	}
	// Release.  The release of the press that opened the list chooses
	// nothing unless the pointer was dragged onto an entry.
	int first = waiting_first_release;
	waiting_first_release = 0;
	int was_inside = pressed_inside;
	pressed_inside = 0;
	int row = hit ? hit->entry_at(x, y) : -1;
	if(row >= 0)
	{
		if(!first || was_inside || moved) choose(hit, row);
		return 1;
	}
	// A drag that ends outside both the panes and the opener closes the menu; on the opener the
	// list stays open for a separate click.
	if(first && moved && !hit && !(opener && opener->opener_contains(x, y)))
		top->end_menu_session();
	return 1;
}

// Keys act on the deepest pane, and 1 is returned for unknown codes too.
int GX_MenuSession::key_event(int code)
{
	if(finished || stack.empty()) return 1;
	GX_MenuPane *pane = stack.back();
	int row = pane->get_highlight();
	switch(code)
	{
		case GX_ESCAPE: top->end_menu_session(); break;
		case GX_UP:
		case GX_DOWN:
		{
			int n = pane->total();
			if(!n) break;
			int step = code == GX_DOWN ? 1 : -1;
			int next = row;
			// At most n steps, so a list of separators cannot loop for ever. With n = 4, down from
			// row 3 gives (3 + 1 + 4) % 4 = 0 and up from row 0 gives (0 - 1 + 4) % 4 = 3; adding
			// n keeps the operand from going negative.
			for(int i = 0; i < n; i++)
			{
				next = next < 0 ? (step > 0 ? 0 : n - 1) : (next + step + n) % n;
				if(!pane->get_entry(next)->is_separator()) break;
			}
			pane->set_highlight(next);
			break;
		}
		case GX_RIGHT:
			if(row >= 0) open_submenu(pane, row);
			break;
		case GX_LEFT:
			if(stack.size() > 1) close_above(stack.size() - 1);
			break;
		case GX_RETURN:
			if(row >= 0) choose(pane, row);
			break;
		default: break;
	}
	return 1;
}
