#ifndef GXKIT_WINDOW_H
#define GXKIT_WINDOW_H

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gxkit/mutex.h"
#include "gxkit/windowbase.h"

class GX_MenuBar;
class GX_MenuSession;

// A top-level window with an X connection and an event loop of its own.
//
// run_window() runs the loop in the calling thread until set_done(value),
// which any thread may call, and returns value.  The loop holds the window
// lock while it dispatches an event and releases it while it waits, so a
// handler may release and retake the lock itself (the lock is a plain,
// non-recursive one); other threads take it before touching the window.
//
// Dispatch order.  Pointer: a press and each motion are offered to the
// objects in creation order, children before their parent, the window's
// own handler last, until one returns 1 (during a drag the object that took
// the press sees motion first); a release goes to the window's own
// button_release first and then to every object.  A click on a text box or
// list box gives it the keyboard focus; a click elsewhere takes it away.
// The wheel goes to the object under the pointer, then to its parents.
// Keys: (1) the focused text box takes its editing keys; (2) menu shortcuts
// (code and Shift state must both match); (3) every object's keypress_event
// in creation order until one returns 1 or calls trap_keypress(); (4) the
// window's own keypress_event.
//
// The default close_event() ends the loop with 1 (Cancel).  A disabled
// window ignores the window manager's close as well as input.
//
// Delete a window only after its run_window() has returned (or when it
// never ran); its children go with it.
//
// Test hook: with the environment variable GX_TEST_HOOK set (or after
// gx_enable_test_hook(1)), a ClientMessage "GX_PING" n makes the loop, after
// all earlier events, write the widget tree to the file named by
// GX_TEST_DUMP (when set) and then set the property "GX_PONG" = n on the
// window.  Without it the hook does nothing.  The tree has one line per
// object: its toolkit class, the program's class when it is another
// ("class=OKButton"), its text or value, geometry and state; menus list
// every item with its key, Shift state and check.
class GX_Window : public GX_WindowBase
{
public:
	// display: null or "" for the default.  background 0 or -1: the
	// toolkit's default.  flag 1 marks the application's main window: it
	// leads the window group (WM_HINTS, WM_CLIENT_LEADER) that every window
	// made while it exists joins.  hidden 1: run_window() does not map it.
	// When the display cannot be opened the constructor says so on the
	// terminal and the creation fails: see create_failed().
	GX_Window(const char *display, int background, const char *title, int w, int h, int min_w = 0,
			  int min_h = 0, int flag = 0, int hidden = 0);
	~GX_Window() override;

	// 1 when the window could not be made because its display did not open,
	// else 0.  Such a window holds no X resource.  Objects may still be
	// added to it and updated (they draw nothing), it can be locked and
	// deleted, and run_window() returns 1 (Cancel) at once; the toolkit's
	// windows return 1 from their create_objects.  Code that creates a window
	// checks this before it relies on the window being seen.
	int create_failed() const { return display == nullptr; }

	// Maps the window unless it is hidden and runs its loop until
	// set_done(value); returns value, or 1 at once when create_failed().
	int run_window();
	int set_done(int value);
	// Hands a job to the window's own loop, which runs it under the window
	// lock after the events that came before; any thread may post.  For a
	// thread that holds another window's lock and must not take this one.
	// Jobs not yet run when the window is deleted are dropped.
	void post(std::function<void()> job);
	// 1 while run_window() runs.
	int is_running() const { return running.load(); }

	int lock_window();
	int unlock_window();
	// Waits at most `milliseconds` for the lock: 0 when taken, 1 on time-out.
	// For threads that must not wait on a window whose thread waits on them.
	int timed_lock_window(long milliseconds);
	// 1 when the calling thread holds the lock (the loop's thread while it
	// dispatches, or a thread inside lock_window ... unlock_window).
	int lock_held_here() const;

	int show_window() override;
	int hide_window() override;
	int get_hidden() const override;

	int set_title(const char *title);
	const char *get_title() const { return title.c_str(); }
	// A resize by the program: no resize_event follows, and a resize to the
	// current size does nothing.
	int resize_window(int w, int h);
	int get_root_w();
	int get_root_h();

	virtual int close_event();

	// Event state (see GX_WindowBase for the per-object forms).
	int get_keypress() const { return key_code; }
	int shift_down() const { return (modifiers & ShiftMask) != 0; }
	int ctrl_down() const { return (modifiers & ControlMask) != 0; }
	int alt_down() const { return (modifiers & Mod1Mask) != 0; }
	int trap_keypress();
	int get_buttonpress() const { return button_number; }
	int get_double_click() const { return double_click; }
	// Pointer position of the current event relative to the window.
	int get_event_x() const { return event_x; }
	int get_event_y() const { return event_y; }
	int get_event_root_x() const { return event_root_x; }
	int get_event_root_y() const { return event_root_y; }

	// Clipboard: PRIMARY and CLIPBOARD, STRING and UTF8_STRING.  While this
	// window owns the selection the local copy is read (its own loop never
	// has to answer itself); otherwise the owner is asked, waiting at most
	// one second for each answer.  Large texts travel in chunks both ways
	// (the INCR protocol); an incoming text is capped at 64 MiB.
	int to_clipboard(const char *text);
	long clipboard_len();
	// Fills data with at most size - 1 characters and a terminating NUL.
	int from_clipboard(char *data, long size);
	// The PRIMARY selection alone: text selected with the pointer or the
	// keyboard, pasted with the middle button.  to_clipboard sets it too.
	int to_primary(const char *text);
	long primary_len();
	int from_primary(char *data, long size);

	Display *get_display() const { return display; }
	int get_screen() const { return screen; }
	Visual *get_visual() const { return visual; }
	int get_depth() const { return depth; }
	GC get_gc() const { return gc; }
	XFontStruct *get_font(int font) const;
	unsigned long get_pixel(int color) const;

	GX_WindowBase *get_focus() const { return focus; }
	void set_focus(GX_WindowBase *object);
	// Moves the focus to the next (backward: previous) enabled, shown
	// object that takes it, in creation order, wrapping around (Tab).
	void focus_next(int backward = 0);

	const char *gx_class() const override { return "GX_Window"; }
	void dump_state(std::string &out) override;
	// The widget tree as the test hook writes it.
	std::string dump_tree();

	// Internal services for the toolkit's own classes.
	void register_object(GX_WindowBase *object);
	void unregister_object(GX_WindowBase *object);
	int is_live(GX_WindowBase *object) const { return live.count(object) != 0; }
	void add_menubar(GX_MenuBar *bar);
	void remove_menubar(GX_MenuBar *bar);
	void start_menu_session(GX_MenuSession *session);
	void end_menu_session();
	GX_MenuSession *get_menu_session() const { return menu_session; }
	void set_repeater(GX_WindowBase *object, int on);
	Atom get_atom(const char *name);
	unsigned long get_time() const { return event_time; }

private:
	void open_display(const char *display_name);
	void load_fonts();
	void dispatch_event(XEvent &event);
	void handle_key(XEvent &event);
	void handle_button_press(XEvent &event);
	void handle_button_release(XEvent &event);
	void handle_motion(XEvent &event);
	void handle_configure(XConfigureEvent &event);
	void handle_client_message(XClientMessageEvent &event);
	void handle_selection_request(XSelectionRequestEvent &request);
	void handle_property_notify(XPropertyEvent &event);
	int read_incr(Atom property, std::string &out);
	void answer_ping(long serial);
	void wake();
	void write_wake_byte();
	void drain_wake_pipe();
	void run_posted();
	void run_repeat();
	int fetch_selection(std::string &out, int primary_only = 0);
	GX_WindowBase *focusable_under_pointer(GX_WindowBase *node);
	GX_WindowBase *object_under_pointer(GX_WindowBase *node);
	int offer_press(GX_WindowBase *node);
	int offer_motion(GX_WindowBase *node);
	void offer_release(GX_WindowBase *node);
	int offer_key(GX_WindowBase *node);
	// A child that is still there, shown and enabled: events go on to it.
	int takes_input(GX_WindowBase *child) const;
	// A shown, enabled child with the pointer inside it.
	static int under_pointer(GX_WindowBase *child);
	// The position, modifiers and time of a button or motion event.
	template <class PointerEvent>
	void note_pointer(const PointerEvent &event);
	int menu_shortcut(int code, int shift);

	Display *display = nullptr;
	int screen = 0;
	Visual *visual = nullptr;
	int depth = 24;
	Colormap colormap = 0;
	GC gc = nullptr;
	XFontStruct *fonts[3] = { nullptr, nullptr, nullptr };
	Atom wm_protocols = 0, wm_delete = 0, ping_atom = 0, pong_atom = 0;
	std::string title;
	int min_w, min_h;
	int main_flag;
	int start_hidden;

	Mutex window_lock;
	std::atomic<int> done{ 0 };
	std::atomic<int> done_value{ 0 };
	std::atomic<int> running{ 0 };
	std::atomic<unsigned long> loop_thread{ 0 };
	std::atomic<unsigned long> lock_owner{ 0 };
	// Guards the write end of the wake pipe against its closing.
	std::mutex wake_lock;
	int wake_pipe[2] = { -1, -1 };
	std::mutex posted_lock;
	std::vector<std::function<void()>> posted;

	// Event state.
	int key_code = 0;
	unsigned int modifiers = 0;
	int key_trapped = 0;
	int button_number = 0;
	int double_click = 0;
	int event_x = 0, event_y = 0;
	int event_root_x = 0, event_root_y = 0;
	unsigned long event_time = 0;
	unsigned long last_press_time = 0;
	int last_press_button = 0, last_press_x = -1000, last_press_y = -1000;
	int last_press_was_double = 0;

	GX_WindowBase *focus = nullptr;
	GX_WindowBase *pointer_owner = nullptr;
	GX_WindowBase *repeater = nullptr;
	long repeat_due = 0; // milliseconds on the monotonic clock
	std::unordered_map<unsigned long, GX_WindowBase *> by_xwindow;
	std::unordered_set<GX_WindowBase *> live;
	std::vector<GX_MenuBar *> menubars;
	GX_MenuSession *menu_session = nullptr;
	std::vector<GX_MenuSession *> ended_sessions;

	// Clipboard.  Texts above incr_threshold go out in chunks (INCR): each
	// deletion of the property by the requestor asks for the next chunk.
	struct IncrTransfer
	{
		Window requestor;
		Atom property;
		Atom type;
		std::string text;
		size_t offset;
		long started_ms;
	};
	std::string clipboard_text;
	std::string primary_text;
	int owns_selection = 0;
	std::vector<IncrTransfer> incr_transfers;
	static constexpr long incr_threshold = 256 * 1024;
	static constexpr long incr_chunk = 64 * 1024;
	// Text taken from another program is capped here.
	static constexpr size_t max_incoming = 64 * 1024 * 1024;
};

// Turns the test hook on or off for every window of the process.
void gx_enable_test_hook(int on);

// XInitThreads, once, before the first connection is opened; also installs
// an X error handler that reports errors instead of ending the program.
void gx_init_threads();

#endif
