/*
 * Runs a top-level X11 window: its display connection, event loop, input routing, selections and a
 * state dump for tests. run_window holds the window lock while it dispatches events, posted jobs
 * and repeats, and gives it up around poll, where other threads get their turn. Input goes to an
 * open menu session first, otherwise to the focus or down the tree of children. Handlers may
 * delete objects, so is_live is asked before many of the later uses. Other threads end the poll
 * with a byte in wake_pipe, which wake_lock guards against the destructor.
 */
#include "gxkit/window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>

#include "gxkit/keys.h"
#include "gxkit/menu.h"
#include "gxkit/menupane.h"

namespace {

std::once_flag x_threads_once;
// -1 until the environment has been read or gx_enable_test_hook has been called, then 0 or 1.
std::atomic<int> test_hook{ -1 };
// The application's main window while it exists: the leader of the window
// group that every other window of the process joins.
std::atomic<unsigned long> main_window_id{ 0 };

// Returning lets the program go on after a protocol error, for example when a requestor's window
// vanishes during a selection transfer; Xlib's default handler would exit.
int report_x_error(Display *display, XErrorEvent *error)
{
	char text[256];
	XGetErrorText(display, error->error_code, text, sizeof(text));
	fprintf(stderr, "GX_Window::x_error: %s (request %d)\n", text, error->request_code);
	return 0;
}

// The steady clock does not jump when the system time is set. Only differences are meaningful, and
// they cannot be mixed with the server times in X events.
long now_ms()
{
	using namespace std::chrono;
	return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int hook_enabled()
{
	int value = test_hook.load();
	if(value < 0)
	{
		value = getenv("GX_TEST_HOOK") ? 1 : 0;
		test_hook.store(value);
	}
	return value;
}

unsigned long self_thread() { return static_cast<unsigned long>(pthread_self()); }

// Double click: the second press of the same button within this time and distance.
constexpr unsigned long double_click_ms = 300;
constexpr int double_click_px = 4;

} // namespace

// XInitThreads has to come before other Xlib calls, so open_display calls this first. Repeated
// calls do nothing.
void gx_init_threads()
{
	std::call_once(x_threads_once, [] {
		XInitThreads();
		XSetErrorHandler(report_x_error);
	});
}

void gx_enable_test_hook(int on) { test_hook.store(on ? 1 : 0); }

GX_Window::GX_Window(const char *display_name, int bg, const char *window_title, int width,
					 int height, int min_w, int min_h, int flag, int start_hidden)
	: GX_WindowBase(0, 0, std::max(width, min_w), std::max(height, min_h), bg == 0 ? -1 : bg),
	  title(window_title ? window_title : ""),
	  min_w(std::max(min_w, 0)),
	  min_h(std::max(min_h, 0)),
	  main_flag(flag),
	  start_hidden(start_hidden)
{
	top = this;
	// A window that starts hidden is not mapped by run_window; it appears with show_window.
	hidden = start_hidden ? 1 : 0;
	open_display(display_name);
}

void GX_Window::open_display(const char *display_name)
{
	gx_init_threads();
	// An empty name would not select the default, while null makes Xlib use DISPLAY.
	if(display_name && !display_name[0]) display_name = nullptr;
	display = XOpenDisplay(display_name);
	// A server that is resetting (its last client just left) refuses
	// connections for a moment.
	for(int attempt = 0; !display && attempt < 10 && XDisplayName(display_name)[0]; attempt++)
	{
		// Ten tries of 50 ms add about half a second at most before the creation fails.
		usleep(50000);
		display = XOpenDisplay(display_name);
	}
	if(!display)
	{
		// The creation fails (create_failed()); the object stays whole, so
		// that its owner can still add to it and delete it.
		fprintf(stderr, "GX_Window::GX_Window: cannot open display \"%s\"\n",
				display_name ? display_name : (getenv("DISPLAY") ? getenv("DISPLAY") : ""));
		return;
	}
	screen = DefaultScreen(display);
	visual = DefaultVisual(display, screen);
	depth = DefaultDepth(display, screen);
	colormap = DefaultColormap(display, screen);

	XSetWindowAttributes attributes;
	// With no background the server does not paint exposed areas itself; they are filled from the
	// pixmap when Expose arrives.
	attributes.background_pixmap = None;
	attributes.border_pixel = 0;
	// StructureNotifyMask brings the ConfigureNotify for handle_configure, and PropertyChangeMask
	// the PropertyNotify events that read_incr waits for.
	attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
							ButtonReleaseMask | PointerMotionMask | StructureNotifyMask |
							LeaveWindowMask | FocusChangeMask | PropertyChangeMask;
	attributes.bit_gravity = NorthWestGravity;
	xwindow = XCreateWindow(display, RootWindow(display, screen), 0, 0, w, h, 0, depth, InputOutput,
							visual, CWBackPixmap | CWBorderPixel | CWEventMask | CWBitGravity,
							&attributes);

	XSizeHints *size_hints = XAllocSizeHints();
	size_hints->flags = PSize | PMinSize;
	size_hints->width = w;
	size_hints->height = h;
	size_hints->min_width = std::max(min_w, 1);
	size_hints->min_height = std::max(min_h, 1);
	XClassHint *class_hint = XAllocClassHint();
	char res_name[] = "ostrel", res_class[] = "Ostrel";
	class_hint->res_name = res_name;
	class_hint->res_class = res_class;
	XWMHints *wm_hints = XAllocWMHints();
	wm_hints->flags = InputHint | StateHint;
	wm_hints->input = True;
	wm_hints->initial_state = NormalState;
	// The main window leads the process's window group; the window manager
	// treats the others (dialogs, the console, the level window) as its
	// members, e.g. iconifying them together.
	unsigned long leader = main_flag ? xwindow : main_window_id.load();
	// Windows opened before this point find no leader and join no group. The destructor clears the
	// id again.
	if(main_flag) main_window_id.store(xwindow);
	if(leader)
	{
		wm_hints->flags |= WindowGroupHint;
		wm_hints->window_group = leader;
		Window client_leader = leader;
		XChangeProperty(display, xwindow, XInternAtom(display, "WM_CLIENT_LEADER", False),
						XA_WINDOW, 32, PropModeReplace,
						reinterpret_cast<unsigned char *>(&client_leader), 1);
	}
	// Xlib reads format 32 data as an array of long, even where long has 64 bits, so the pid is
	// widened first.
	long pid = static_cast<long>(getpid());
	XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
					PropModeReplace, reinterpret_cast<unsigned char *>(&pid), 1);
	XSetWMProperties(display, xwindow, nullptr, nullptr, nullptr, 0, size_hints, wm_hints,
					 class_hint);
	XFree(size_hints);
	XFree(class_hint);
	XFree(wm_hints);

	wm_protocols = get_atom("WM_PROTOCOLS");
	wm_delete = get_atom("WM_DELETE_WINDOW");
	ping_atom = get_atom("GX_PING");
	pong_atom = get_atom("GX_PONG");
	// With this protocol set, closing by the window manager arrives as a ClientMessage instead of
	// cutting the connection.
	XSetWMProtocols(display, xwindow, &wm_delete, 1);
	set_title(title.c_str());

	gc = XCreateGC(display, xwindow, 0, nullptr);
	// Otherwise each copy from the pixmap to the window could send back GraphicsExpose or NoExpose
	// events.
	XSetGraphicsExposures(display, gc, False);
	load_fonts();
	pixmap = XCreatePixmap(display, xwindow, w, h, depth);
	register_object(this);
	fill_background();

	// Non-blocking on both ends: drain_wake_pipe stops when the pipe is empty, and a writer does
	// not hang on a full one. The close-on-exec flag keeps the pipe out of programs started from
	// here.
	if(pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
	{
		// -1 marks a missing pipe: run_window then polls the connection alone and write_wake_byte
		// does nothing.
		wake_pipe[0] = wake_pipe[1] = -1;
		perror("GX_Window::GX_Window: pipe");
	}
}

void GX_Window::load_fonts()
{
	for(int i = 0; i < 3; i++)
	{
		// The names are tried in order and the first that loads is kept. If none does, the slot
		// stays null, so users of get_font must expect null.
		for(const char *name : GX_Resources::font_names[i])
		{
			fonts[i] = XLoadQueryFont(display, name);
			if(fonts[i]) break;
		}
		if(!fonts[i]) fprintf(stderr, "GX_Window::load_fonts: no font for size %d\n", i);
	}
}

GX_Window::~GX_Window()
{
	// Sessions and children are destroyed while the display, gc and pixmap still exist.
	if(menu_session) ended_sessions.push_back(menu_session);
	menu_session = nullptr;
	for(GX_MenuSession *session : ended_sessions) delete session;
	ended_sessions.clear();
	destroy_children();
	if(display)
	{
		for(XFontStruct *&font : fonts)
		{
			if(font) XFreeFont(display, font);
			font = nullptr;
		}
		if(gc) XFreeGC(display, gc);
		if(pixmap) XFreePixmap(display, pixmap);
		if(xwindow)
		{
			unsigned long own = xwindow;
			// Clears the leader only when it is this window; closing a dialog leaves the main
			// window's id in place.
			main_window_id.compare_exchange_strong(own, 0);
			XDestroyWindow(display, xwindow);
		}
		pixmap = xwindow = 0;
		XCloseDisplay(display);
		display = nullptr;
	}
	{
		// A thread still inside set_done() or wake() writes before the
		// descriptors go, so no byte can land in a file that reuses the number.
		std::lock_guard<std::mutex> hold(wake_lock);
		for(int &fd : wake_pipe)
		{
			if(fd >= 0) close(fd);
			fd = -1;
		}
	}
	live.clear();
}

Atom GX_Window::get_atom(const char *name)
{
	return display ? XInternAtom(display, name, False) : 0;
}

XFontStruct *GX_Window::get_font(int font) const { return fonts[std::clamp(font, 0, 2)]; }

unsigned long GX_Window::get_pixel(int color) const
{
	// Without a TrueColor visual there are no masks to build a pixel from, and the colour number
	// itself is used.
	if(!visual || visual->c_class != TrueColor) return static_cast<unsigned long>(color);
	auto component = [](unsigned long mask, int value) {
		if(!mask) return 0UL;
		int shift = 0;
		while(!((mask >> shift) & 1)) shift++;
		int bits = 0;
		while((mask >> (shift + bits)) & 1) bits++;
		// Fits the 8-bit component to the width of its mask. For the mask 0xF800, shift is 11 and
		// bits is 5, so 255 becomes 31 and then 0xF800.
		unsigned long v = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
									: static_cast<unsigned long>(value) >> (8 - bits);
		return v << shift;
	};
	return component(visual->red_mask, (color >> 16) & 0xFF) |
		   component(visual->green_mask, (color >> 8) & 0xFF) |
		   component(visual->blue_mask, color & 0xFF);
}

void GX_Window::register_object(GX_WindowBase *object)
{
	live.insert(object);
	if(object->get_x_window()) by_xwindow[object->get_x_window()] = object;
}

// Drops the pointers that the event code keeps, so that no later event goes to a deleted object.
// It must be called while the object still has its X window id, which is the key in by_xwindow.
void GX_Window::unregister_object(GX_WindowBase *object)
{
	live.erase(object);
	by_xwindow.erase(object->get_x_window());
	if(pointer_owner == object) pointer_owner = nullptr;
	if(focus == object) focus = nullptr;
	if(repeater == object) repeater = nullptr;
}

void GX_Window::add_menubar(GX_MenuBar *bar)
{
	if(std::find(menubars.begin(), menubars.end(), bar) == menubars.end()) menubars.push_back(bar);
}

void GX_Window::remove_menubar(GX_MenuBar *bar)
{
	menubars.erase(std::remove(menubars.begin(), menubars.end(), bar), menubars.end());
}

// The window takes over the session and deletes it later. The previous session is only finished
// and queued, because this call may come from inside one of its own methods. Starting the current
// session again changes nothing.
void GX_Window::start_menu_session(GX_MenuSession *session)
{
	if(menu_session && menu_session != session)
	{
		menu_session->finish();
		ended_sessions.push_back(menu_session);
	}
	menu_session = session;
}

void GX_Window::end_menu_session()
{
	if(!menu_session) return;
	menu_session->finish();
	ended_sessions.push_back(menu_session);
	menu_session = nullptr;
}

void GX_Window::set_focus(GX_WindowBase *object)
{
	if(object == focus) return;
	GX_WindowBase *old = focus;
	// Changed before either object is told, so a handler that looks at the focus sees the new one.
	// The old object's handler may move it again, so focus is read afresh below.
	focus = object;
	if(old && is_live(old)) old->focus_changed(0);
	if(focus) focus->focus_changed(1);
}

void GX_Window::focus_next(int backward)
{
	// Depth first, each object before its children. A hidden or disabled object leaves out
	// everything below it as well.
	std::vector<GX_WindowBase *> order;
	auto collect = [&](auto &self, GX_WindowBase *node) -> void {
		for(GX_WindowBase *child : node->get_children())
		{
			if(child->get_hidden() || !child->get_enabled()) continue;
			if(child->accepts_focus()) order.push_back(child);
			self(self, child);
		}
	};
	collect(collect, this);
	if(order.empty()) return;
	auto found = std::find(order.begin(), order.end(), focus);
	// With three candidates and none focused, forward starts from -1 and lands on 0; backward
	// starts from 0 and lands on 2.
	long index = found == order.end() ? (backward ? 0 : -1) : found - order.begin();
	long count = static_cast<long>(order.size());
	// The remainder of a negative number is negative or 0 in C++, so count is added to wrap -1
	// round to the last entry.
	index = ((index + (backward ? -1 : 1)) % count + count) % count;
	set_focus(order[static_cast<size_t>(index)]);
}

void GX_Window::set_repeater(GX_WindowBase *object, int on)
{
	if(on)
	{
		repeater = object;
		// The first repeat comes after 300 ms; run_repeat then spaces them by 100 ms.
		repeat_due = now_ms() + 300;
		// The loop may be in a poll without a time limit and must work out a new timeout.
		wake();
	}
	else if(repeater == object)
		repeater = nullptr;
}

// ----------------------------------------------------------------------------
// Event loop

int GX_Window::run_window()
{
	if(!display) return 1;
	lock_window();
	// Lets unlock_window tell the loop's own thread from others, which have to wake the loop.
	loop_thread.store(self_thread());
	running.store(1);
	if(!hidden)
	{
		XMapRaised(display, xwindow);
		flash();
	}
	pollfd fds[2];
	fds[0].fd = ConnectionNumber(display);
	fds[0].events = POLLIN;
	fds[1].fd = wake_pipe[0];
	fds[1].events = POLLIN;
	// done is reset on leaving and not on entry, so a set_done() made before the loop starts ends
	// it at once.
	while(!done.load())
	{
		while(!done.load() && XPending(display))
		{
			XEvent event;
			XNextEvent(display, &event);
			dispatch_event(event);
			// Sessions that ended during the event are deleted only here, when the dispatch that
			// may have been running their methods has returned.
			for(GX_MenuSession *session : ended_sessions) delete session;
			ended_sessions.clear();
		}
		if(done.load()) break;
		run_posted();
		if(done.load()) break;
		run_repeat();
		// XFlush also reads what the server has sent; those events are
		// queued and poll() would not see them.
		XFlush(display);
		if(XEventsQueued(display, QueuedAlready)) continue;
		// -1 waits without limit. With a repeater the wait ends when the repeat is due, and an
		// overdue one gives 0.
		int timeout = -1;
		if(repeater) timeout = static_cast<int>(std::max(0L, repeat_due - now_ms()));
		// Other threads waiting for the window lock get in during the poll.
		unlock_window();
		poll(fds, wake_pipe[0] >= 0 ? 2 : 1, timeout);
		// Draining loses no job: post() queues the job before it writes the byte, and run_posted
		// comes after this.
		drain_wake_pipe();
		lock_window();
	}
	if(menu_session) end_menu_session();
	for(GX_MenuSession *session : ended_sessions) delete session;
	ended_sessions.clear();
	XFlush(display);
	int result = done_value.load();
	done.store(0);
	running.store(0);
	loop_thread.store(0);
	unlock_window();
	return result;
}

int GX_Window::set_done(int value)
{
	// The flag and the byte that wakes the loop go together under the wake
	// lock: once the loop has seen the flag the window may be deleted, and
	// its destructor takes the same lock before it closes the pipe.
	std::lock_guard<std::mutex> hold(wake_lock);
	// Stored before done, so that a loop that sees the flag also reads the right value.
	done_value.store(value);
	done.store(1);
	write_wake_byte();
	return 0;
}

void GX_Window::wake()
{
	std::lock_guard<std::mutex> hold(wake_lock);
	write_wake_byte();
}

// The caller must hold wake_lock, because the destructor closes the descriptor under the same
// lock.
void GX_Window::write_wake_byte()
{
	if(wake_pipe[1] < 0) return;
	char byte = 1;
	// A full pipe already wakes the loop.
	ssize_t ignored = write(wake_pipe[1], &byte, 1);
	(void)ignored;
}

// May be called from other threads; the job runs on the loop's thread with the window locked, in
// the order posted. A job that comes after the loop has ended waits for the next run_window.
void GX_Window::post(std::function<void()> job)
{
	{
		std::lock_guard<std::mutex> hold(posted_lock);
		posted.push_back(std::move(job));
	}
	wake();
}

void GX_Window::run_posted()
{
	std::vector<std::function<void()>> jobs;
	{
		std::lock_guard<std::mutex> hold(posted_lock);
		// The jobs are taken out first and run without posted_lock, so a job may call post()
		// itself. Such a new job runs in the next round, which its wake byte brings about.
		jobs.swap(posted);
	}
	for(std::function<void()> &job : jobs) job();
}

void GX_Window::drain_wake_pipe()
{
	if(wake_pipe[0] < 0) return;
	char buffer[64];
	while(read(wake_pipe[0], buffer, sizeof(buffer)) > 0)
	{
	}
}

int GX_Window::lock_window()
{
	window_lock.lock();
	lock_owner.store(self_thread());
	return 0;
}

int GX_Window::timed_lock_window(long milliseconds)
{
	// A nonzero result means the lock was not obtained, so the caller must not call unlock_window
	// after a 1.
	if(window_lock.timed_lock(milliseconds)) return 1;
	lock_owner.store(self_thread());
	return 0;
}

// The owner is stored after locking and cleared before unlocking, so a thread finds its own id
// here only while it holds the lock.
int GX_Window::lock_held_here() const { return lock_owner.load() == self_thread(); }

int GX_Window::unlock_window()
{
	// Another thread's Xlib calls may have queued events that the loop's
	// poll would not notice.  The loop is woken before the lock goes, so
	// that this thread never touches a window another thread may delete as
	// soon as it holds the lock.
	if(running.load() && loop_thread.load() != self_thread()) wake();
	lock_owner.store(0);
	window_lock.unlock();
	return 0;
}

void GX_Window::run_repeat()
{
	if(!repeater) return;
	long now = now_ms();
	if(now < repeat_due) return;
	// Counted from now and not from the old due time, so a slow handler causes no burst: due at
	// 1000 but reached at 1250, the next is due at 1350. Setting it before the call lets the
	// handler change it through set_repeater.
	repeat_due = now + 100;
	if(is_live(repeater) && repeater->get_enabled()) repeater->repeat_event_dispatch();
}

void GX_Window::dispatch_event(XEvent &event)
{
	switch(event.type)
	{
		case Expose:
		{
			auto found = by_xwindow.find(event.xexpose.window);
			if(found != by_xwindow.end())
			{
				GX_WindowBase *object = found->second;
				if(object->get_pixmap())
				{
					// The gc is shared by all drawing, and a function set earlier would otherwise
					// apply to this copy.
					XSetFunction(display, gc, GXcopy);
					XCopyArea(display, object->get_pixmap(), object->get_x_window(), gc,
							  event.xexpose.x, event.xexpose.y, event.xexpose.width,
							  event.xexpose.height, event.xexpose.x, event.xexpose.y);
				}
			}
			else if(menu_session)
				menu_session->expose(event.xexpose.window);
			break;
		}
		case ConfigureNotify:
			if(event.xconfigure.window == xwindow) handle_configure(event.xconfigure);
			break;
		case ClientMessage: handle_client_message(event.xclient); break;
		case KeyPress: handle_key(event); break;
		case KeyRelease: modifiers = event.xkey.state; break;
		case ButtonPress: handle_button_press(event); break;
		case ButtonRelease: handle_button_release(event); break;
		case MotionNotify: handle_motion(event); break;
		case LeaveNotify:
			// NotifyInferior means the pointer only went into a window inside this one, so it has
			// not left.
			if(event.xcrossing.window == xwindow && event.xcrossing.detail != NotifyInferior)
			{
				// A copy, because pointer_left may delete objects and so change live during the
				// walk.
				std::vector<GX_WindowBase *> objects(live.begin(), live.end());
				for(GX_WindowBase *object : objects)
					if(is_live(object)) object->pointer_left();
			}
			break;
		case SelectionRequest: handle_selection_request(event.xselectionrequest); break;
		case PropertyNotify: handle_property_notify(event.xproperty); break;
		case SelectionClear:
			if(event.xselectionclear.selection == get_atom("CLIPBOARD")) owns_selection = 0;
			break;
		default: break;
	}
}

void GX_Window::handle_configure(XConfigureEvent &event)
{
	// Moves report an unchanged size. The echo of resize_window ends here too, since it has
	// already stored the new size.
	if(event.width == w && event.height == h) return;
	w = std::max(event.width, 1);
	h = std::max(event.height, 1);
	reallocate_pixmap();
	draw_border_if_any();
	resize_event(w, h);
	flash();
}

void GX_Window::handle_client_message(XClientMessageEvent &event)
{
	if(event.message_type == wm_protocols && static_cast<Atom>(event.data.l[0]) == wm_delete)
	{
		// A disabled window ignores the close button.
		if(get_enabled()) close_event();
	}
	else if(event.message_type == ping_atom && hook_enabled())
	{
		answer_ping(event.data.l[0]);
	}
}

int GX_Window::close_event()
{
	set_done(1);
	return 1;
}

int GX_Window::trap_keypress()
{
	// offer_key tests this after each handler, so a handler can stop the key from going further
	// even when it returns 0. handle_key clears it for each key it passes on.
	key_trapped = 1;
	return 0;
}

// The key goes to the first taker: an open menu session, the focused object, menu shortcuts, the
// children through offer_key, and last the window's own keypress_event. The menu session comes
// before the enabled test, so it gets keys even in a disabled window.
void GX_Window::handle_key(XEvent &event)
{
	char buffer[16];
	KeySym keysym = 0;
	XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
	modifiers = event.xkey.state;
	// Kept for to_primary and to_clipboard, which claim selections with the time of the last
	// input.
	event_time = event.xkey.time;
	int code = gx_keysym_to_code(keysym);
	if(!code) return;
	key_code = code;
	key_trapped = 0;
	if(menu_session)
	{
		menu_session->key_event(code);
		return;
	}
	if(!get_enabled()) return;
	if(focus && is_live(focus) && focus->get_enabled() && focus->is_visible())
	{
		if(focus->focus_keypress()) return;
	}
	if(menu_shortcut(code, shift_down())) return;
	if(offer_key(this)) return;
	keypress_event();
}

int GX_Window::takes_input(GX_WindowBase *child) const
{
	// is_live comes first because the child may come from a copied list and be deleted already;
	// the later tests would then read freed memory.
	return is_live(child) && !child->get_hidden() && child->enabled;
}

int GX_Window::under_pointer(GX_WindowBase *child)
{
	return !child->get_hidden() && child->enabled && child->cursor_inside();
}

// A template because button and motion events are unrelated types with the same member names. X
// gives the state from before the event, so the modifiers of a press do not yet include its own
// button.
template <class PointerEvent>
void GX_Window::note_pointer(const PointerEvent &event)
{
	event_x = event.x;
	event_y = event.y;
	event_root_x = event.x_root;
	event_root_y = event.y_root;
	modifiers = event.state;
	event_time = event.time;
}

int GX_Window::menu_shortcut(int code, int shift)
{
	// A copy, so that a shortcut's handler may add or remove menu bars during the walk.
	std::vector<GX_MenuBar *> bars = menubars;
	for(GX_MenuBar *bar : bars)
	{
		if(!is_live(bar) || !bar->get_enabled() || !bar->is_visible()) continue;
		if(bar->dispatch_shortcut(code, shift)) return 1;
	}
	return 0;
}

int GX_Window::offer_key(GX_WindowBase *node)
{
	std::vector<GX_WindowBase *> list = node->get_children();
	for(GX_WindowBase *child : list)
	{
		if(!takes_input(child)) continue;
		// The parent is asked before its children, the reverse of offer_press. key_trapped belongs
		// to this window, so reading it is fine even if the handler deleted the child.
		if(child->keypress_event() || key_trapped) return 1;
		if(is_live(child) && offer_key(child)) return 1;
	}
	return 0;
}

// Walks backwards, so later children win where siblings overlap. The first child under the pointer
// decides: if nothing in it accepts the focus the result is null, and objects beneath it are not
// tried.
GX_WindowBase *GX_Window::focusable_under_pointer(GX_WindowBase *node)
{
	const auto &list = node->get_children();
	for(auto i = list.rbegin(); i != list.rend(); ++i)
	{
		GX_WindowBase *child = *i;
		if(!under_pointer(child)) continue;
		if(GX_WindowBase *inner = focusable_under_pointer(child)) return inner;
		if(child->accepts_focus()) return child;
		return nullptr;
	}
	return nullptr;
}

// Descends to the innermost object and gives the node itself when no child is under the pointer.
GX_WindowBase *GX_Window::object_under_pointer(GX_WindowBase *node)
{
	const auto &list = node->get_children();
	for(auto i = list.rbegin(); i != list.rend(); ++i)
	{
		GX_WindowBase *child = *i;
		if(!under_pointer(child)) continue;
		return object_under_pointer(child);
	}
	return node;
}

void GX_Window::handle_button_press(XEvent &event)
{
	XButtonEvent &b = event.xbutton;
	note_pointer(b);
	// Buttons 4 and 5 are the wheel. The step is offered to the innermost object and then to its
	// parents until one takes it, so a list inside a scrolled area is asked first.
	if(b.button == 4 || b.button == 5)
	{
		if(menu_session || !get_enabled()) return;
		for(GX_WindowBase *node = object_under_pointer(this); node && is_live(node);
			node = node->get_parent())
			if(node->wheel_event(b.button == 4 ? -1 : 1)) break;
		return;
	}
	if(b.button > 3) return;
	button_number = static_cast<int>(b.button);
	// A press straight after a double click starts afresh: four quick presses in one place count
	// as single, double, single, double.
	double_click = !last_press_was_double && last_press_button == button_number &&
				   b.time - last_press_time <= double_click_ms &&
				   std::abs(b.x - last_press_x) <= double_click_px &&
				   std::abs(b.y - last_press_y) <= double_click_px;
	last_press_was_double = double_click;
	last_press_button = button_number;
	last_press_time = b.time;
	last_press_x = b.x;
	last_press_y = b.y;
	if(menu_session)
	{
		menu_session->pointer_event(event);
		return;
	}
	if(!get_enabled()) return;
	// Clicking where nothing accepts the focus passes null and so takes the focus away. This
	// happens before the press is offered, so its handler sees the new focus.
	set_focus(focusable_under_pointer(this));
	pointer_owner = nullptr;
	offer_press(this);
}

// Children come before their parent, and the first to return nonzero ends the search. The position
// is not tested here, so button_press has to decide whether the press concerns the object.
int GX_Window::offer_press(GX_WindowBase *node)
{
	std::vector<GX_WindowBase *> list = node->get_children();
	for(GX_WindowBase *child : list)
	{
		if(!takes_input(child)) continue;
		if(offer_press(child)) return 1;
	}
	if(is_live(node) && node->button_press())
	{
		// The taker is asked first about motions until the button is released. Its handler may
		// have deleted it, hence the test.
		if(is_live(node)) pointer_owner = node;
		return 1;
	}
	return 0;
}

void GX_Window::handle_motion(XEvent &event)
{
	// Only the latest of several queued motions matters.
	while(XEventsQueued(display, QueuedAlready))
	{
		XEvent next;
		XPeekEvent(display, &next);
		// Stops at the first event of another kind, so a motion is not moved past a press or
		// release that came before it.
		if(next.type != MotionNotify || next.xmotion.window != event.xmotion.window) break;
		XNextEvent(display, &event);
	}
	XMotionEvent &m = event.xmotion;
	note_pointer(m);
	if(menu_session)
	{
		menu_session->pointer_event(event);
		return;
	}
	if(!get_enabled()) return;
	// An object that took the press keeps getting motions first, even when the pointer has left
	// it, which dragging needs.
	if(pointer_owner && is_live(pointer_owner) && pointer_owner->cursor_motion()) return;
	offer_motion(this);
}

int GX_Window::offer_motion(GX_WindowBase *node)
{
	std::vector<GX_WindowBase *> list = node->get_children();
	for(GX_WindowBase *child : list)
	{
		if(!takes_input(child)) continue;
		if(offer_motion(child)) return 1;
	}
	// handle_motion has already asked the pointer owner, so it is skipped here.
	if(node != pointer_owner && is_live(node) && node->cursor_motion()) return 1;
	return 0;
}

void GX_Window::handle_button_release(XEvent &event)
{
	XButtonEvent &b = event.xbutton;
	note_pointer(b);
	if(b.button > 3) return;
	button_number = static_cast<int>(b.button);
	if(menu_session)
	{
		menu_session->pointer_event(event);
		return;
	}
	if(get_enabled())
	{
		button_release();
		offer_release(this);
	}
	pointer_owner = nullptr;
}

// A release cannot be claimed: it goes to every child that takes input, so an object can end its
// pressed state wherever the pointer is.
void GX_Window::offer_release(GX_WindowBase *node)
{
	std::vector<GX_WindowBase *> list = node->get_children();
	for(GX_WindowBase *child : list)
	{
		if(!takes_input(child)) continue;
		child->button_release();
		if(is_live(child)) offer_release(child);
	}
}

// ----------------------------------------------------------------------------
// Showing, sizes, title

int GX_Window::show_window()
{
	hidden = 0;
	if(!display) return 1;
	XMapRaised(display, xwindow);
	flash();
	return 0;
}

int GX_Window::hide_window()
{
	hidden = 1;
	if(!display) return 1;
	XUnmapWindow(display, xwindow);
	XFlush(display);
	return 0;
}

int GX_Window::get_hidden() const { return hidden; }

int GX_Window::set_title(const char *text)
{
	title = text ? text : "";
	if(!display) return 1;
	// XStoreName sets the older WM_NAME, and _NET_WM_NAME carries the same bytes marked as UTF-8
	// for window managers that know it.
	XStoreName(display, xwindow, title.c_str());
	XChangeProperty(display, xwindow, get_atom("_NET_WM_NAME"), get_atom("UTF8_STRING"), 8,
					PropModeReplace, reinterpret_cast<const unsigned char *>(title.data()),
					static_cast<int>(title.size()));
	XFlush(display);
	return 0;
}

int GX_Window::resize_window(int new_w, int new_h)
{
	new_w = std::max(new_w, 1);
	new_h = std::max(new_h, 1);
	if(new_w == w && new_h == h) return 0;
	// Stored before the server answers, so the ConfigureNotify for this size is ignored and
	// resize_event does not run for a resize made by the program.
	w = new_w;
	h = new_h;
	if(!display) return 1;
	XResizeWindow(display, xwindow, w, h);
	reallocate_pixmap();
	draw_border_if_any();
	flash();
	return 0;
}

int GX_Window::get_root_w() { return display ? DisplayWidth(display, screen) : 0; }
int GX_Window::get_root_h() { return display ? DisplayHeight(display, screen) : 0; }

// ----------------------------------------------------------------------------
// Clipboard

int GX_Window::to_primary(const char *text)
{
	// The X server stores only who owns a selection, so the text stays here until
	// handle_selection_request is asked for it.
	primary_text = text ? text : "";
	if(!display) return 1;
	XSetSelectionOwner(display, XA_PRIMARY, xwindow, event_time ? event_time : CurrentTime);
	XFlush(display);
	// The server ignores a claim whose time is older than the current owner's, so the result is
	// checked by asking.
	return XGetSelectionOwner(display, XA_PRIMARY) == xwindow ? 0 : 1;
}

// Fetches the whole text to measure it. The ending zero is not counted, so from_primary needs a
// buffer one byte larger.
long GX_Window::primary_len()
{
	std::string text;
	fetch_selection(text, 1);
	return static_cast<long>(strnlen(text.c_str(), text.size()));
}

int GX_Window::from_primary(char *data, long size)
{
	if(!data || size <= 0) return 1;
	std::string text;
	fetch_selection(text, 1);
	// size includes the ending zero: "abcdefgh" with a size of 5 gives "abcd".
	long length = std::min(static_cast<long>(strnlen(text.c_str(), text.size())), size - 1);
	memcpy(data, text.data(), length);
	data[length] = 0;
	return 0;
}

int GX_Window::to_clipboard(const char *text)
{
	clipboard_text = primary_text = text ? text : "";
	if(!display) return 1;
	Time time = event_time ? event_time : CurrentTime;
	XSetSelectionOwner(display, XA_PRIMARY, xwindow, time);
	XSetSelectionOwner(display, get_atom("CLIPBOARD"), xwindow, time);
	// Only the clipboard decides the result; losing the claim on the primary selection is not
	// reported.
	owns_selection = XGetSelectionOwner(display, get_atom("CLIPBOARD")) == xwindow;
	XFlush(display);
	return owns_selection ? 0 : 1;
}

void GX_Window::handle_selection_request(XSelectionRequestEvent &request)
{
	XSelectionEvent reply = {};
	reply.type = SelectionNotify;
	reply.display = request.display;
	reply.requestor = request.requestor;
	reply.selection = request.selection;
	reply.target = request.target;
	reply.time = request.time;
	// None tells the requestor that the conversion was refused, and it stays so for targets not
	// handled below.
	reply.property = None;
	// Old clients send no property; the convention is then to use the target's name as the
	// property.
	Atom property = request.property != None ? request.property : request.target;
	Atom utf8 = get_atom("UTF8_STRING"), targets = get_atom("TARGETS"), text = get_atom("TEXT");
	if(request.target == targets)
	{
		Atom list[] = { targets, utf8, XA_STRING, text };
		XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
						reinterpret_cast<unsigned char *>(list), 4);
		reply.property = property;
	}
	else if(request.target == utf8 || request.target == XA_STRING || request.target == text)
	{
		Atom type = request.target == utf8 ? utf8 : XA_STRING;
		const std::string &source = request.selection == XA_PRIMARY ? primary_text : clipboard_text;
		long length = static_cast<long>(source.size());
		long units = std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display));
		// The request size is in units of four bytes, and 256 bytes are left for the request
		// itself: 65535 units allow 261884 bytes. The extended size is 0 when the server lacks it,
		// hence the larger of the two.
		long threshold = std::min(incr_threshold, units * 4 - 256);
		if(length <= threshold)
		{
			XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
							reinterpret_cast<const unsigned char *>(source.data()),
							static_cast<int>(length));
		}
		else
		{
			// In chunks: the INCR property gives the size, and each
			// deletion by the requestor asks for the next chunk.
			long now = now_ms();
			// Drops transfers that have had no progress for 10 seconds, and an older one to the
			// same property, whose chunks would mix with the new ones.
			std::erase_if(incr_transfers, [&](const IncrTransfer &t) {
				return now - t.started_ms > 10000 ||
					   (t.requestor == request.requestor && t.property == property);
			});
			// Selected before the property is written, since the requestor's first deletion would
			// otherwise go unnoticed and the transfer would not start.
			XSelectInput(display, request.requestor, PropertyChangeMask);
			long size = length;
			XChangeProperty(display, request.requestor, property, get_atom("INCR"), 32,
							PropModeReplace, reinterpret_cast<unsigned char *>(&size), 1);
			incr_transfers.push_back({ request.requestor, property, type, source, 0, now });
		}
		reply.property = property;
	}
	XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent *>(&reply));
	XFlush(display);
}

// Sends one chunk for each deletion by the requestor. A text of two and a half chunks takes four
// writes: full, full, half and empty.
void GX_Window::handle_property_notify(XPropertyEvent &event)
{
	if(event.state != PropertyDelete || incr_transfers.empty()) return;
	for(size_t i = 0; i < incr_transfers.size(); i++)
	{
		IncrTransfer &t = incr_transfers[i];
		if(t.requestor != event.window || t.property != event.atom) continue;
		size_t left = t.text.size() - std::min(t.offset, t.text.size());
		size_t chunk = std::min(left, static_cast<size_t>(incr_chunk));
		// The last, empty chunk ends the transfer.
		XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
						reinterpret_cast<const unsigned char *>(t.text.data() + t.offset),
						static_cast<int>(chunk));
		t.offset += chunk;
		// Renewed with every chunk, so the 10-second limit measures silence and not the whole
		// transfer.
		t.started_ms = now_ms();
		if(chunk == 0)
		{
			// Copied out because the erase below invalidates t.
			Window requestor = t.requestor;
			incr_transfers.erase(incr_transfers.begin() + static_cast<long>(i));
			bool more =
				std::any_of(incr_transfers.begin(), incr_transfers.end(),
							[&](const IncrTransfer &o) { return o.requestor == requestor; });
			// Events from the requestor are still needed while another transfer to it runs, and
			// clearing the mask of one of this program's own windows would stop its input.
			if(!more && by_xwindow.find(requestor) == by_xwindow.end())
				XSelectInput(display, requestor, NoEventMask);
		}
		XFlush(display);
		return;
	}
}

namespace {

struct PropertyMatch
{
	Window window;
	Atom atom;
};

// Filter for XCheckIfEvent, which must not call Xlib itself. It tests for a new value because
// deleting the property also sends a PropertyNotify.
Bool is_new_value(Display *, XEvent *event, XPointer arg)
{
	auto *match = reinterpret_cast<PropertyMatch *>(arg);
	return event->type == PropertyNotify && event->xproperty.window == match->window &&
		   event->xproperty.atom == match->atom && event->xproperty.state == PropertyNewValue;
}

} // namespace

int GX_Window::read_incr(Atom property, std::string &out)
{
	// The INCR property was deleted by the caller's read, which asks the
	// owner for the first chunk; each chunk read and deleted asks for the next.
	out.clear();
	PropertyMatch match = { xwindow, property };
	long give_up = now_ms() + 30000;
	while(true)
	{
		XEvent event;
		// Each chunk has one second to arrive; give_up limits the whole transfer.
		long deadline = now_ms() + 1000;
		int got = 0;
		while(!(
			got = XCheckIfEvent(display, &event, is_new_value, reinterpret_cast<XPointer>(&match))))
		{
			long left = deadline - now_ms();
			if(left <= 0) break;
			pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
			// Slices of 50 ms at most, because poll cannot see events that are already in Xlib's
			// queue.
			poll(&fd, 1, static_cast<int>(std::min(left, 50L)));
			XEventsQueued(display, QueuedAfterReading);
		}
		if(!got)
		{
			fprintf(stderr, "GX_Window::from_clipboard: the selection owner stopped sending\n");
			return 1;
		}
		Atom type = 0;
		int format = 0;
		unsigned long items = 0, after = 0;
		unsigned char *data = nullptr;
		// Reads the whole property and deletes it in one request; the deletion is what asks for
		// the next chunk.
		if(XGetWindowProperty(display, xwindow, property, 0, LONG_MAX / 4, True, AnyPropertyType,
							  &type, &format, &items, &after, &data) != Success)
			return 1;
		// The property was already gone, so this notice belonged to a value read before; wait for
		// the next.
		if(type == None)
		{
			if(data) XFree(data);
			continue;
		}
		if(data && format == 8 && out.size() < max_incoming)
			out.append(reinterpret_cast<char *>(data),
					   std::min<size_t>(items, max_incoming - out.size()));
		if(data) XFree(data);
		// An empty chunk is the owner's sign that the text is complete.
		if(items == 0) return 0;
		// An owner that never stops is cut off at the cap or after 30 s.
		if(out.size() >= max_incoming || now_ms() > give_up)
		{
			fprintf(stderr, "GX_Window::from_clipboard: the text was cut at %zu bytes\n",
					out.size());
			return 0;
		}
	}
}

int GX_Window::fetch_selection(std::string &out, int primary_only)
{
	out.clear();
	if(!display) return 1;
	Atom selection = primary_only ? XA_PRIMARY : get_atom("CLIPBOARD");
	Window owner = XGetSelectionOwner(display, selection);
	// With no clipboard owner the primary selection is used instead.
	if(owner == None && !primary_only)
	{
		selection = XA_PRIMARY;
		owner = XGetSelectionOwner(display, selection);
	}
	if(owner == None) return 1;
	// The own text is taken directly. Asking the server would send a SelectionRequest to this same
	// window, which nobody answers while this function waits.
	if(owner == xwindow)
	{
		out = selection == XA_PRIMARY ? primary_text : clipboard_text;
		return 0;
	}
	Atom property = get_atom("GX_SELECTION");
	// UTF-8 is asked for first; plain STRING serves owners that refuse it.
	Atom targets[] = { get_atom("UTF8_STRING"), XA_STRING };
	for(Atom target : targets)
	{
		XConvertSelection(display, selection, target, property, xwindow, CurrentTime);
		XFlush(display);
		XEvent event;
		int got = 0;
		long deadline = now_ms() + 1000;
		while(!got)
		{
			// Takes only the SelectionNotify and leaves other events queued for the loop. The
			// caller is blocked for up to a second per target.
			if(XCheckTypedWindowEvent(display, xwindow, SelectionNotify, &event))
			{
				got = 1;
				break;
			}
			long left = deadline - now_ms();
			if(left <= 0) break;
			pollfd fd = { ConnectionNumber(display), POLLIN, 0 };
			poll(&fd, 1, static_cast<int>(left));
		}
		if(!got)
		{
			fprintf(stderr, "GX_Window::from_clipboard: the selection owner did not answer\n");
			return 1;
		}
		// The owner refused this target, so the next one is tried.
		if(event.xselection.property == None) continue;
		Atom type = 0;
		int format = 0;
		unsigned long items = 0, after = 0;
		unsigned char *data = nullptr;
		// The property's own PropertyNotify came before the SelectionNotify:
		// drop it so that only the chunks of an INCR transfer are waited for.
		PropertyMatch match = { xwindow, property };
		XEvent stale;
		while(XCheckIfEvent(display, &stale, is_new_value, reinterpret_cast<XPointer>(&match)))
		{
		}
		// Deleting the property while reading it also starts an INCR transfer, which read_incr
		// then continues.
		if(XGetWindowProperty(display, xwindow, property, 0, LONG_MAX / 4, True, AnyPropertyType,
							  &type, &format, &items, &after, &data) == Success)
		{
			int incr = type == get_atom("INCR");
			if(data && format == 8 && !incr)
				out.assign(reinterpret_cast<char *>(data), std::min<size_t>(items, max_incoming));
			if(data) XFree(data);
			if(incr) return read_incr(property, out);
		}
		return 0;
	}
	return 1;
}

long GX_Window::clipboard_len()
{
	// The server says who owns the selection now: a SelectionClear may still
	// be on its way.
	std::string text;
	fetch_selection(text);
	return static_cast<long>(strnlen(text.c_str(), text.size()));
}

int GX_Window::from_clipboard(char *data, long size)
{
	if(!data || size <= 0) return 1;
	std::string text;
	fetch_selection(text);
	// Text from other programs may hold NULs; it ends at the first.
	long length = std::min(static_cast<long>(strnlen(text.c_str(), text.size())), size - 1);
	memcpy(data, text.data(), length);
	data[length] = 0;
	return 0;
}

// ----------------------------------------------------------------------------
// Test hook

namespace {

// The program's class of an object, when it is not the toolkit's own.
std::string program_class(GX_WindowBase *node)
{
	int status = 0;
	char *name = abi::__cxa_demangle(typeid(*node).name(), nullptr, nullptr, &status);
	std::string result = status == 0 && name ? name : "";
	// __cxa_demangle returns memory from malloc, which the caller must free; null is harmless
	// here.
	free(name);
	// The toolkit's own helper classes are not the program's.
	if(result.rfind("GX_", 0) == 0) return "";
	size_t scope = result.rfind("::");
	// Names with template arguments are left whole, because the last "::" may lie inside them:
	// "A<b::C>" would be cut to "C>".
	if(scope != std::string::npos && result.find('<') == std::string::npos)
		result = result.substr(scope + 2);
	if(result == node->gx_class() || result.rfind("GX_", 0) == 0) return "";
	return result;
}

// Writes one line per object, indented by two spaces a level, so the indentation alone gives the
// tree. A menu bar's menus come before its children, one level below it.
void dump_node(GX_WindowBase *node, int depth, std::string &out)
{
	out.append(depth * 2, ' ');
	out += node->gx_class();
	std::string derived = program_class(node);
	if(!derived.empty()) out += " class=" + derived;
	node->dump_state(out);
	out += '\n';
	if(GX_MenuBar *bar = dynamic_cast<GX_MenuBar *>(node)) bar->dump_menus(out, depth + 1);
	for(GX_WindowBase *child : node->get_children()) dump_node(child, depth + 1, out);
}

} // namespace

// Takes no lock while walking the tree. answer_ping calls it from the event loop, which holds the
// window lock.
std::string GX_Window::dump_tree()
{
	std::string out;
	dump_node(this, 0, out);
	return out;
}

void GX_Window::dump_state(std::string &out)
{
	out += " title=\"" + title + "\"";
	GX_WindowBase::dump_state(out);
	out += " hidden=" + std::to_string(hidden);
}

// The ping comes through the event queue, so events queued ahead of it have been handled by the
// time of the dump. The serial is written to the property last, so whoever sees it there finds the
// dump already in place.
void GX_Window::answer_ping(long serial)
{
	if(const char *path = getenv("GX_TEST_DUMP"))
	{
		std::string temporary = std::string(path) + ".tmp";
		if(FILE *file = fopen(temporary.c_str(), "w"))
		{
			std::string text = dump_tree();
			fwrite(text.data(), 1, text.size(), file);
			fclose(file);
			// Renaming replaces the old dump in one step, so a reader does not meet a half-written
			// file.
			rename(temporary.c_str(), path);
		}
	}
	long value = serial;
	XChangeProperty(display, xwindow, pong_atom, XA_CARDINAL, 32, PropModeReplace,
					reinterpret_cast<unsigned char *>(&value), 1);
	XFlush(display);
}
