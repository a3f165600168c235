// Key codes and the order in which keys reach text boxes, menus, widgets
// and the window.
#include <gtest/gtest.h>

#include <vector>

#include "gxkit/keys.h"
#include "gxkit/menu.h"
#include "gxkit/textbox.h"
#include "gxkit/window.h"
#include "win_inpututil.h"

using wintest::Input;
using wintest::LoopThread;
using wintest::TestDisplay;

namespace {

// Key presses are followed from the X server to the handler that ends up with them. One group of
// tests checks which code a keysym becomes, both through a live window and by calling the
// conversion directly; the other checks who gets a key first when a menu bar, a text box and plain
// widgets share a window. The handlers only record or count, in the loop's thread, and the tests
// read the results under wintest::locked after a ping. A handler that returns 0 lets the key
// travel on, so the window's own handler comes last.
class KeyWindow : public GX_Window
{
public:
	KeyWindow() : GX_Window(nullptr, 0, "keys", 300, 200, 0, 0, 0, 0) {}
	int keypress_event() override
	{
		codes.push_back(get_keypress());
		shifts.push_back(shift_down());
		return 1;
	}
	std::vector<int> codes, shifts;
};

// NumLock is a toggle kept by the server and shared by its clients, so it can't be set directly:
// the key is pressed only when the present state differs from the wanted one. Pressing it
// regardless would turn a correct state into the wrong one.
void set_numlock(Display *d, bool on)
{
	XKeyboardState state;
	XGetKeyboardControl(d, &state);
	// Bit 1 of the LED mask is NumLock on the usual keymaps; ask the
	// modifier state instead, which does not depend on LEDs.
	Window root, child;
	int rx, ry, wx, wy;
	unsigned int mask = 0;
	// Only the mask is of interest here; the pointer position comes along with it.
	XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
	bool is_on = (mask & Mod2Mask) != 0;
	if(is_on != on)
	{
		KeyCode code = XKeysymToKeycode(d, XK_Num_Lock);
		XTestFakeKeyEvent(d, code, True, CurrentTime);
		XTestFakeKeyEvent(d, code, False, CurrentTime);
		// Waits until the server has handled the toggle, so that the caller's next key is already
		// read under the new state.
		XSync(d, False);
	}
}

} // namespace

TEST(WinKeys, KeysymsGiveTheirCodes)
{
	struct Case
	{
		KeySym keysym;
		bool shift;
		// With -1 the state stays as the previous case left it.
		int numlock; // -1: either
		int code;
		int shift_down;
	};
	// Shift is reported apart from the code: Shift+a gives 'A' and 1, while Shift+space keeps the
	// code ' ' and still gives 1. The keypad's 1 arrives as a different keysym with and without
	// NumLock, yet both must end as 265.
	const Case cases[] = {
		{ XK_a, false, -1, 'a', 0 },
		{ XK_a, true, -1, 'A', 1 },
		{ XK_z, true, -1, 'Z', 1 },
		{ XK_space, true, -1, ' ', 1 },
		{ XK_1, false, -1, '1', 0 },
		{ XK_Return, false, -1, 13, 0 },
		{ XK_KP_Enter, false, -1, 13, 0 },
		{ XK_Escape, false, -1, 263, 0 },
		{ XK_Left, false, -1, 258, 0 },
		{ XK_Right, false, -1, 259, 0 },
		{ XK_Up, false, -1, 260, 0 },
		{ XK_Down, false, -1, 261, 0 },
		{ XK_Delete, false, -1, 262, 0 },
		{ XK_Delete, true, -1, 262, 1 },
		{ XK_Page_Up, false, -1, 256, 0 },
		{ XK_Page_Down, false, -1, 257, 0 },
		// The keypad's transport codes, the same whatever NumLock says.
		{ XK_KP_1, false, 0, 265, 0 },
		{ XK_KP_1, false, 1, 265, 0 },
		{ XK_KP_2, false, 0, 266, 0 },
		{ XK_KP_2, false, 1, 266, 0 },
		{ XK_KP_3, false, 1, 267, 0 },
		{ XK_KP_4, false, 0, 268, 0 },
		{ XK_KP_5, false, 1, 269, 0 },
		{ XK_KP_5, false, 0, 269, 0 },
		{ XK_KP_6, false, 0, 270, 0 },
		{ XK_KP_7, false, 1, 271, 0 },
		{ XK_KP_8, false, 0, 272, 0 },
		{ XK_KP_8, false, 1, 272, 0 },
		{ XK_KP_0, false, 0, 273, 0 },
		{ XK_KP_0, false, 1, 273, 0 },
	};
	TestDisplay test;
	Input input(test);
	KeyWindow window;
	LoopThread loop(&window);
	ASSERT_TRUE(input.place(window.get_x_window()));
	input.focus(window.get_x_window());
	for(const Case &c : cases)
	{
		if(c.numlock >= 0) set_numlock(test.get(), c.numlock == 1);
		input.key(c.keysym, c.shift);
		ASSERT_TRUE(test.ping(window.get_x_window()));
		wintest::locked(&window, [&] {
			// Guards the back() calls below, which are undefined on an empty vector. A failed
			// ASSERT in a lambda leaves only the lambda, not the test.
			ASSERT_FALSE(window.codes.empty()) << XKeysymToString(c.keysym);
			// The last entry is the key under test, even if a Shift or NumLock press was recorded
			// before it.
			EXPECT_EQ(window.codes.back(), c.code)
				<< XKeysymToString(c.keysym) << " numlock " << c.numlock;
			EXPECT_EQ(window.shifts.back(), c.shift_down) << XKeysymToString(c.keysym);
			// Emptying codes makes the check above meaningful for the next case. shifts may keep
			// growing, since both vectors gain one entry per key and their last entries stay
			// paired.
			window.codes.clear();
		});
	}
	// Leaves NumLock off for whatever uses the display next.
	set_numlock(test.get(), false);
	loop.stop(0);
}

TEST(WinKeys, KeysymTableWithoutX)
{
	struct Case
	{
		unsigned long keysym;
		int code;
	};
	// Keypad keysyms without NumLock share the codes of their digits, as End does with 1.
	// Modifiers and F1 have no code and give 0, and a printable character stands for itself.
	const Case cases[] = { { XK_KP_End, 265 },
						   { XK_KP_Insert, 273 },
						   { XK_KP_Up, 272 },
						   { XK_KP_Delete, 262 },
						   { XK_BackSpace, GX_BACKSPACE },
						   { XK_Shift_L, 0 },
						   { XK_F1, 0 },
						   { '~', '~' },
						   { XK_Tab, GX_TAB } };
	for(const Case &c : cases) EXPECT_EQ(gx_keysym_to_code(c.keysym), c.code) << c.keysym;
}

namespace {

// The window owns these counters and the widgets hold pointers into them. They are never reset, so
// expected values are running totals.
struct Counts
{
	int clear = 0, clear_auto = 0, trapped = 0, after_trap = 0, box_events = 0;
	std::vector<int> window_keys;
};

class CountItem : public GX_MenuItem
{
public:
	CountItem(const char *text, int key, int shift, int *counter)
		: GX_MenuItem(text, shift ? "Shift+Del" : "Del", key), counter(counter)
	{
		// Both items use the same key; this flag alone tells Delete from Shift+Delete.
		set_shift(shift);
	}
	int handle_event() override
	{
		(*counter)++;
		return 1;
	}
	int *counter;
};

class EditBar : public GX_MenuBar
{
public:
	EditBar(Counts *counts, int w) : GX_MenuBar(0, 0, w), counts(counts) {}
	int create_objects() override
	{
		GX_Menu *edit = new GX_Menu("Edit");
		add_menu(edit);
		edit->add_item(new CountItem("Clear", GX_DELETE, 0, &counts->clear));
		edit->add_item(new CountItem("Clear Auto", GX_DELETE, 1, &counts->clear_auto));
		return 0;
	}
	Counts *counts;
};

// Swallows "t" the way OK buttons swallow keys: trap_keypress, then 0.
class Trapper : public GX_WindowBase
{
public:
	Trapper(int *count) : GX_WindowBase(0, 180, 10, 10), count(count) {}
	int keypress_event() override
	{
		if(get_keypress() != 't') return 0;
		(*count)++;
		trap_keypress();
		// The 0 alone would let the key go on to the next widget and to the window; the trap is
		// what stops it.
		return 0;
	}
	int *count;
};

// Has to be added after the trapper, as its count staying at 0 is the proof that a trapped key
// goes no further.
class Listener : public GX_WindowBase
{
public:
	Listener(int *count) : GX_WindowBase(20, 180, 10, 10), count(count) {}
	int keypress_event() override
	{
		if(get_keypress() == 't') (*count)++;
		return 0;
	}
	int *count;
};

class CountBox : public GX_TextBox
{
public:
	CountBox(int *count) : GX_TextBox(10, 60, 150, ""), count(count) {}
	int handle_event() override
	{
		(*count)++;
		return 1;
	}
	int *count;
};

class DispatchWindow : public GX_Window
{
public:
	DispatchWindow() : GX_Window(nullptr, 0, "dispatch", 300, 200, 0, 0, 0, 0) {}
	int keypress_event() override
	{
		counts.window_keys.push_back(get_keypress());
		return 1;
	}
	Counts counts;
};

} // namespace

TEST(WinKeys, DispatchOrderTextBoxMenuWidgetsWindow)
{
	TestDisplay test;
	Input input(test);
	DispatchWindow window;
	Counts &counts = window.counts;
	window.add_tool(new EditBar(&counts, 300));
	CountBox *box = nullptr;
	window.add_tool(box = new CountBox(&counts.box_events));
	window.add_tool(new Trapper(&counts.trapped));
	window.add_tool(new Listener(&counts.after_trap));
	LoopThread loop(&window);
	ASSERT_TRUE(input.place(window.get_x_window()));
	input.focus(window.get_x_window());
	Window xw = window.get_x_window();

	struct Step
	{
		const char *what;
		// The click comes before the key and decides whether the box has the focus; with 0 the
		// focus stays as it was.
		int click; // 1 into the text box, 2 outside it, 0 none
		KeySym keysym;
		bool shift;
		const char *box_text;
		int box_events, clear, clear_auto, trapped, after_trap;
		std::vector<int> window_keys;
	};
	// In the second step the caret stands after the p, so Delete changes nothing and fires no
	// event, but the box still keeps the key from the Clear item. Once the box has lost the focus,
	// the same key raises clear from 0 to 1. Keys taken by a menu never show up in window_keys.
	const Step steps[] = {
		{ "p in the focused box stays there", 1, XK_p, false, "p", 1, 0, 0, 0, 0, {} },
		{ "Delete edits the box, no menu", 0, XK_Delete, false, "p", 1, 0, 0, 0, 0, {} },
		{ "BackSpace edits the box", 0, XK_BackSpace, false, "", 2, 0, 0, 0, 0, {} },
		{ "Return calls the box and goes on", 0, XK_Return, false, "", 3, 0, 0, 0, 0, { 13 } },
		{ "p without focus reaches the window", 2, XK_p, false, "", 3, 0, 0, 0, 0, { 13, 'p' } },
		{ "Delete picks Clear", 0, XK_Delete, false, "", 3, 1, 0, 0, 0, { 13, 'p' } },
		{ "Shift+Delete picks Clear Auto", 0, XK_Delete, true, "", 3, 1, 1, 0, 0, { 13, 'p' } },
		{ "a trapped key stops", 0, XK_t, false, "", 3, 1, 1, 1, 0, { 13, 'p' } },
		{ "other keys pass the trapper", 0, XK_x, false, "", 3, 1, 1, 1, 0, { 13, 'p', 'x' } },
	};
	for(const Step &step : steps)
	{
		if(step.click == 1) input.click_at(xw, 20, 68);
		// This point lies right of the box, which ends at x 160, and above the small widgets at y
		// 180.
		if(step.click == 2) input.click_at(xw, 250, 150);
		input.key(step.keysym, step.shift);
		ASSERT_TRUE(test.ping(xw)) << step.what;
		wintest::locked(&window, [&] {
			EXPECT_STREQ(box->get_text(), step.box_text) << step.what;
			EXPECT_EQ(counts.box_events, step.box_events) << step.what;
			EXPECT_EQ(counts.clear, step.clear) << step.what;
			EXPECT_EQ(counts.clear_auto, step.clear_auto) << step.what;
			EXPECT_EQ(counts.trapped, step.trapped) << step.what;
			EXPECT_EQ(counts.after_trap, step.after_trap) << step.what;
			// Comparing the whole list also catches a key that arrives twice or out of order.
			EXPECT_EQ(counts.window_keys, step.window_keys) << step.what;
		});
	}
	loop.stop(0);
}
