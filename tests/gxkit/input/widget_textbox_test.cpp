// Text boxes under typed input: handle_event on every change and on Return,
// never on update, and the maximum length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gxkit/keys.h"
#include "gxkit/textbox.h"
#include "gxkit/window.h"
#include "win_inpututil.h"

using wintest::Input;
using wintest::LoopThread;
using wintest::TestDisplay;

namespace {

// Typed input is sent to text boxes in a live window, and the tests compare what their event
// handler saw with the text they end up holding. The handler runs in the loop's thread and appends
// to two vectors, so a test reads or clears them only under wintest::locked. Each round has the
// same order: send the input, ping so that the loop has caught up, then lock and compare. Boxes
// are added and set up before the loop starts, which is why that part takes no lock.
class WatchedBox : public GX_TextBox
{
public:
	WatchedBox(int y, const char *text) : GX_TextBox(10, y, 200, text) {}
	int handle_event() override
	{
		// The text is taken during the event, so the expected lists also prove that the change is
		// already in the box when the handler runs: typing 3 after "12" must record "123".
		texts.push_back(get_text());
		keys.push_back(get_keypress());
		return 1;
	}
	std::vector<std::string> texts;
	std::vector<int> keys;
};

} // namespace

TEST(WidgetTextBox, HandleEventFollowsEveryUserChange)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "text", 300, 120, 0, 0, 0, 0);
	WatchedBox *box = nullptr, *other = nullptr;
	window.add_tool(box = new WatchedBox(10, "12"));
	window.add_tool(other = new WatchedBox(50, ""));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.focus(xw);
	// Focusing the X window alone does not choose a box; this click does.
	input.click_at(xw, 150, 20); // right of the text: the caret goes to the end
	struct Step
	{
		const char *what;
		KeySym keysym;
		bool shift;
		// An empty list means that the step must not call the handler at all.
		std::vector<std::string> texts; // what handle_event saw, in order
		const char *final_text;
	};
	// The steps build on each other, text and caret alike. After "123A", Left puts the caret
	// before the A, so BackSpace removes the 3 and leaves "12A"; Home and Delete then take the 1.
	const Step steps[] = {
		{ "typing appends", XK_3, false, { "123" }, "123" },
		{ "Shift gives capitals", XK_a, true, { "123A" }, "123A" },
		{ "Left moves without an event", XK_Left, false, {}, "123A" },
		{ "BackSpace before the caret", XK_BackSpace, false, { "12A" }, "12A" },
		{ "Home then Delete", XK_Home, false, {}, "12A" },
		{ "Delete at the start", XK_Delete, false, { "2A" }, "2A" },
		{ "End moves to the end", XK_End, false, {}, "2A" },
		{ "Delete at the end changes nothing", XK_Delete, false, {}, "2A" },
		{ "Return calls once more", XK_Return, false, { "2A" }, "2A" },
		{ "Up passes on without an event", XK_Up, false, {}, "2A" },
	};
	for(const Step &step : steps)
	{
		wintest::locked(&window, [&] {
			box->texts.clear();
			box->keys.clear();
		});
		input.key(step.keysym, step.shift);
		ASSERT_TRUE(test.ping(xw)) << step.what;
		wintest::locked(&window, [&] {
			EXPECT_EQ(box->texts, step.texts) << step.what;
			EXPECT_STREQ(box->get_text(), step.final_text) << step.what;
			// The second box must stay silent, or the keys went to the wrong place.
			EXPECT_TRUE(other->texts.empty()) << step.what;
		});
	}
	wintest::locked(&window, [&] {
		// The last step was Up, which fires nothing, so keys is empty here. The Return check below
		// counts on that: its single entry can then only come from Return.
		EXPECT_EQ(box->keys.size(), 0u);
		box->texts.clear();
		// The three overloads take text, an integer and a float; the last one must leave "2.5".
		box->update("set by the program");
		box->update(42);
		box->update(2.5f);
		EXPECT_TRUE(box->texts.empty());
		EXPECT_STREQ(box->get_text(), "2.5");
	});
	// Return's event reports the key that caused it.
	input.key(XK_Return);
	ASSERT_TRUE(test.ping(xw));
	wintest::locked(&window, [&] {
		ASSERT_EQ(box->keys.size(), 1u);
		EXPECT_EQ(box->keys[0], GX_RETURN);
	});
	// Tab moves the focus to the next box.
	input.key(XK_Tab);
	// The text goes to the window, not to a box, so where the x lands shows where Tab moved the
	// focus.
	input.type("x");
	ASSERT_TRUE(test.ping(xw));
	wintest::locked(&window, [&] {
		EXPECT_STREQ(other->get_text(), "x");
		EXPECT_EQ(window.get_focus(), other);
	});
	loop.stop(0);
}

TEST(WidgetTextBox, TheMaximumLengthHolds)
{
	struct Case
	{
		int max_length;
		const char *initial;
		const char *typed;
		const char *final_text;
		// Calls of handle_event, not keys typed: a refused character must not raise an event. With
		// a limit of 5, "abcdefgh" gives five events and f, g and h give none.
		int events;
	};
	// In the second case the box is full after the cut to "abc", so x and y are both refused. A
	// limit of 0 means that nothing fits, not that there is no limit.
	const Case cases[] = {
		{ 5, "", "abcdefgh", "abcde", 5 },
		{ 3, "abcdef", "xy", "abc", 0 }, // update() cuts as well
		{ 0, "", "q", "", 0 },
	};
	TestDisplay test;
	Input input(test);
	for(const Case &c : cases)
	{
		// A new window and box for each case start the event count at zero.
		GX_Window window(nullptr, 0, "max", 300, 60, 0, 0, 0, 0);
		WatchedBox *box = nullptr;
		window.add_tool(box = new WatchedBox(10, ""));
		// The limit has to be set before the update, so that the initial text is measured against
		// it.
		box->set_max_length(c.max_length);
		box->update(c.initial);
		LoopThread loop(&window);
		Window xw = window.get_x_window();
		ASSERT_TRUE(input.place(xw));
		input.focus(xw);
		input.click_at(xw, 150, 20);
		input.type(c.typed);
		ASSERT_TRUE(test.ping(xw));
		wintest::locked(&window, [&] {
			EXPECT_STREQ(box->get_text(), c.final_text) << c.max_length;
			EXPECT_EQ(static_cast<int>(box->texts.size()), c.events) << c.max_length;
		});
		loop.stop(0);
	}
	// This box belongs to no window; its text and its limit work all the same.
	GX_TextBox plain(0, 0, 100, "");
	EXPECT_EQ(plain.get_max_length(), 1023);
	std::string long_text(5000, 'z');
	plain.update(long_text.c_str());
	EXPECT_EQ(strlen(plain.get_text()), 1023u);
}

// A box draws its selection only while it has the keyboard focus: a box
// built with a text, or one that lost the focus, shows the text unmarked.
TEST(WidgetTextBox, TheSelectionShowsOnlyWithTheFocus)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "text", 300, 120, 0, 0, 0, 0);
	WatchedBox *box = nullptr, *other = nullptr;
	window.add_tool(box = new WatchedBox(10, "selected text"));
	window.add_tool(other = new WatchedBox(50, "other"));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.focus(xw);
	const int focus_color = gx_resources().focus_color;
	// The marked colour inside the text area, away from the focus ring.
	auto marked = [&](GX_TextBox *b) {
		int count = 0;
		// Only the low 24 bits hold the colour, so the others are masked off before comparing.
		for(unsigned long pixel : test.pixels(b->get_x_window(), 4, 5, 100, 10))
			count += (int)(pixel & 0xffffff) == focus_color;
		return count;
	};
	auto check = [&](GX_TextBox *b, bool expect_marked, const char *what) {
		ASSERT_TRUE(test.ping(xw)) << what;
		int count = 0;
		wintest::locked(&window, [&] { count = marked(b); });
		// The glyphs cover part of the marking, so a marked box needs only more than 50 matching
		// pixels, while an unmarked one must have none.
		if(expect_marked)
			EXPECT_GT(count, 50) << what;
		else
			EXPECT_EQ(count, 0) << what;
	};
	wintest::locked(&window, [&] { box->select_all(); });
	check(box, false, "selected, without the focus");
	// These points are relative to each box's own window. Visiting the other box first makes the
	// second click a real change of focus.
	input.click_at(other->get_x_window(), 150, 10);
	input.click_at(box->get_x_window(), 150, 10);
	input.key(XK_a, false, true);
	check(box, true, "selected with Ctrl+A, focused");
	input.key(XK_Tab);
	check(box, false, "the focus went on with Tab");
	// Losing the focus hides the marking but keeps the selection itself.
	wintest::locked(&window, [&] { EXPECT_EQ(box->get_selected_text(), "selected text"); });
	loop.stop(0);
}
