// Editing under typed and pointer input: multi-row text boxes, selections
// with the clipboard keys, Tab through the focusable widgets, list box and
// popup flags, and sliders' track length, live flag and value text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gxkit/keys.h"
#include "gxkit/listbox.h"
#include "gxkit/popupmenu.h"
#include "gxkit/slider.h"
#include "gxkit/textbox.h"
#include "gxkit/window.h"
#include "win_inpututil.h"

using wintest::Input;
using wintest::LoopThread;
using wintest::TestDisplay;

namespace {

class CountedBox : public GX_TextBox
{
public:
	CountedBox(int x, int y, int w, int rows, const char *text) : GX_TextBox(x, y, w, rows, text) {}
	int handle_event() override
	{
		events++;
		return 1;
	}
	int events = 0;
};

std::string clipboard_of(GX_Window *window)
{
	std::string buffer(4096, '\0');
	window->from_clipboard(buffer.data(), static_cast<long>(buffer.size()));
	return buffer.c_str();
}

struct KeyStep
{
	const char *what;
	std::function<void(Input &)> keys;
	const char *text;
	int cursor, selection_start, selection_end, top_line;
	int events; // handle_event calls of this step
};

void run_key_steps(TestDisplay &test, Input &input, GX_Window &window, CountedBox *box,
				   const std::vector<KeyStep> &steps)
{
	for(const KeyStep &step : steps)
	{
		int before = wintest::locked(&window, [&] { return box->events; });
		step.keys(input);
		ASSERT_TRUE(test.ping(window.get_x_window())) << step.what;
		wintest::locked(&window, [&] {
			EXPECT_STREQ(box->get_text(), step.text) << step.what;
			EXPECT_EQ(box->get_cursor_position(), step.cursor) << step.what;
			EXPECT_EQ(box->get_selection_start(), step.selection_start) << step.what;
			EXPECT_EQ(box->get_selection_end(), step.selection_end) << step.what;
			if(step.top_line >= 0)
			{
				EXPECT_EQ(box->get_top_line(), step.top_line) << step.what;
			}
			EXPECT_EQ(box->events - before, step.events) << step.what;
		});
	}
}

auto key(KeySym keysym, bool shift = false, bool ctrl = false)
{
	return [=](Input &input) { input.key(keysym, shift, ctrl); };
}

} // namespace

TEST(WidgetEditing, MultiRowBoxEditsSelectsAndUsesTheClipboard)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "rows", 300, 120, 0, 0, 0, 0);
	CountedBox *box = nullptr;
	window.add_tool(box = new CountedBox(10, 10, 250, 2, ""));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.focus(xw);
	input.click_at(xw, 100, 15);
	// Lines of equal prefixes keep the column whatever the font's widths.
	const std::vector<KeyStep> steps = {
		{ "typing with Return makes lines and scrolls", [](Input &i) { i.type("abc\nabd\nabe"); },
		  "abc\nabd\nabe", 11, 11, 11, 1, 11 },
		{ "Left", key(XK_Left), "abc\nabd\nabe", 10, 10, 10, 1, 0 },
		{ "Up keeps the column", key(XK_Up), "abc\nabd\nabe", 6, 6, 6, 1, 0 },
		{ "Up to the first line scrolls back", key(XK_Up), "abc\nabd\nabe", 2, 2, 2, 0, 0 },
		{ "Shift+Down selects across the line break", key(XK_Down, true), "abc\nabd\nabe", 6, 2, 6,
		  -1, 0 },
		{ "typing replaces the selection", key(XK_x, true), "abXd\nabe", 3, 3, 3, 0, 1 },
		{ "Ctrl+A selects all", key(XK_a, false, true), "abXd\nabe", 8, 0, 8, -1, 0 },
		{ "Ctrl+C copies without a change", key(XK_c, false, true), "abXd\nabe", 8, 0, 8, -1, 0 },
		{ "End drops the selection", key(XK_End), "abXd\nabe", 8, 8, 8, -1, 0 },
		{ "Return adds a line", key(XK_Return), "abXd\nabe\n", 9, 9, 9, 1, 1 },
		{ "Ctrl+V pastes both lines", key(XK_v, false, true), "abXd\nabe\nabXd\nabe", 17, 17, 17, 2,
		  1 },
		{ "Shift+Home selects to the line's start", key(XK_Home, true), "abXd\nabe\nabXd\nabe", 14,
		  14, 17, 2, 0 },
		{ "Ctrl+X cuts", key(XK_x, false, true), "abXd\nabe\nabXd\n", 14, 14, 14, 2, 1 },
		{ "BackSpace joins the lines", key(XK_BackSpace), "abXd\nabe\nabXd", 13, 13, 13, 2, 1 },
		{ "Up scrolls up one line", key(XK_Up), "abXd\nabe\nabXd", 8, 8, 8, 1, 0 },
		{ "Delete with nothing after the line joins it", key(XK_Delete), "abXd\nabeabXd", 8, 8, 8,
		  1, 1 },
	};
	run_key_steps(test, input, window, box, steps);
	wintest::locked(&window, [&] { EXPECT_EQ(clipboard_of(&window), "abe"); });
	loop.stop(0);
}

TEST(WidgetEditing, PointerSelectionAndPasteInOneRow)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "select", 300, 80, 0, 0, 0, 0);
	CountedBox *box = nullptr;
	window.add_tool(box = new CountedBox(10, 10, 250, 1, "hello world"));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.focus(xw);
	int word_x = wintest::locked(
		&window, [&] { return 10 + 4 + box->get_text_width(MEDIUMFONT, "hello wo"); });
	const std::vector<KeyStep> steps = {
		{ "a drag from the end to outside the left edge selects all",
		  [&](Input &i) {
			  i.move_to(xw, 250, 18);
			  i.button(1, true);
			  i.move_to(xw, 100, 18);
			  i.move_to(xw, -30, 18);
			  i.button(1, false);
		  },
		  "hello world", 0, 0, 11, -1, 0 },
		{ "a double click selects the word",
		  [&](Input &i) {
			  i.click_at(xw, word_x, 18);
			  i.click_at(xw, word_x, 18);
		  },
		  "hello world", 11, 6, 11, -1, 0 },
		{ "Shift+Left shrinks it", key(XK_Left, true), "hello world", 10, 6, 10, -1, 0 },
		{ "Ctrl+X cuts it", key(XK_x, false, true), "hello d", 6, 6, 6, -1, 1 },
		{ "Shift+click extends from the caret",
		  [&](Input &i) {
			  i.move_to(xw, 250, 18);
			  KeyCode shift = XKeysymToKeycode(i.d, XK_Shift_L);
			  XTestFakeKeyEvent(i.d, shift, True, CurrentTime);
			  i.button(1, true);
			  i.button(1, false);
			  XTestFakeKeyEvent(i.d, shift, False, CurrentTime);
			  XFlush(i.d);
		  },
		  "hello d", 7, 6, 7, -1, 0 },
		{ "Right drops the selection at its end", key(XK_Right), "hello d", 7, 7, 7, -1, 0 },
		{ "the middle button pastes the last selection at the pointer",
		  [&](Input &i) { i.click_at(xw, 250, 18, 2); }, "hello dd", 8, 8, 8, -1, 1 },
		{ "Home", key(XK_Home), "hello dd", 0, 0, 0, -1, 0 },
	};
	run_key_steps(test, input, window, box, std::vector<KeyStep>(steps.begin(), steps.end() - 2));
	// Selections go to PRIMARY only: the clipboard still holds the cut.
	wintest::locked(&window, [&] {
		std::string primary(64, '\0');
		window.from_primary(primary.data(), 64);
		EXPECT_STREQ(primary.c_str(), "d");
		EXPECT_EQ(clipboard_of(&window), "worl");
	});
	run_key_steps(test, input, window, box, std::vector<KeyStep>(steps.end() - 2, steps.end()));
	// Pasted line breaks become spaces; the maximum length cuts a paste.
	wintest::locked(&window, [&] {
		window.to_clipboard("one\ntwo ");
		box->set_max_length(19);
	});
	const std::vector<KeyStep> paste = {
		{ "a paste of two lines", key(XK_v, false, true), "one two hello dd", 8, 8, 8, -1, 1 },
		{ "a paste cut at the maximum", key(XK_v, false, true), "one two onehello dd", 11, 11, 11,
		  -1, 1 },
		{ "a paste into a full box changes nothing", key(XK_v, false, true), "one two onehello dd",
		  11, 11, 11, -1, 0 },
	};
	run_key_steps(test, input, window, box, paste);
	loop.stop(0);
}

TEST(WidgetEditing, TabMovesTheFocusThroughTextAndListBoxes)
{
	TestDisplay test;
	Input input(test);
	ArrayList<GX_ListBoxItem *> items;
	items.append(new GX_ListBoxItem("row"));
	GX_Window window(nullptr, 0, "tab", 300, 200, 0, 0, 0, 0);
	GX_TextBox *first = nullptr, *last = nullptr, *disabled = nullptr;
	GX_ListBox *list = nullptr;
	window.add_tool(first = new GX_TextBox(10, 10, 100, "first"));
	window.add_tool(list = new GX_ListBox(10, 40, 100, 60, &items));
	window.add_tool(disabled = new GX_TextBox(10, 110, 100, "disabled"));
	window.add_tool(last = new GX_TextBox(10, 140, 100, "last"));
	wintest::locked(&window, [&] { disabled->disable(); });
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.focus(xw);
	input.click_at(xw, 50, 15);
	struct Step
	{
		const char *what;
		bool shift;
		GX_WindowBase *want;
	};
	const Step steps[] = {
		{ "text box to list box", false, list }, { "list box past the disabled box", false, last },
		{ "wraps to the first", false, first },  { "Shift+Tab wraps back", true, last },
		{ "Shift+Tab again", true, list },
	};
	for(const Step &step : steps)
	{
		input.key(XK_Tab, step.shift);
		ASSERT_TRUE(test.ping(xw)) << step.what;
		wintest::locked(&window, [&] { EXPECT_EQ(window.get_focus(), step.want) << step.what; });
	}
	loop.stop(0);
	for(int i = 0; i < items.total; i++) delete items.values[i];
}

namespace {

class FlagList : public GX_ListBox
{
public:
	FlagList(int x, ArrayList<GX_ListBoxItem *> *items, int flags)
		: GX_ListBox(x, 10, 90, 150, items, flags)
	{
	}
	int handle_event() override { return ++activations; }
	int selection_changed() override { return ++changes; }
	int activations = 0, changes = 0;
};

class KindPopup : public GX_PopupMenu
{
public:
	KindPopup(int x, const char *text, int actions) : GX_PopupMenu(x, 170, 90, text, 0, actions) {}
	int add_items() override
	{
		for(const char *text : { "A", "B", "C" }) add_item(new GX_PopupItem(text));
		return 0;
	}
	int handle_event() override { return ++events; }
	int events = 0;
};

} // namespace

TEST(WidgetEditing, ListBoxFlagsAndPopupKinds)
{
	TestDisplay test;
	Input input(test);
	ArrayList<GX_ListBoxItem *> items;
	for(const char *text : { "zero", "one", "two" }) items.append(new GX_ListBoxItem(text));
	GX_Window window(nullptr, 0, "flags", 320, 220, 0, 0, 0, 0);
	FlagList *plain = nullptr, *click = nullptr, *clear = nullptr;
	KindPopup *choice = nullptr, *actions = nullptr;
	window.add_tool(plain = new FlagList(10, &items, 0));
	window.add_tool(click = new FlagList(110, &items, GX_LISTBOX_ACTIVATE_ON_CLICK));
	window.add_tool(clear = new FlagList(210, &items, GX_LISTBOX_CLEAR_ON_EMPTY));
	window.add_tool(choice = new KindPopup(10, "B", 0));
	window.add_tool(actions = new KindPopup(110, "Actions", 1));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.focus(xw);
	int rh = wintest::locked(&window, [&] { return plain->row_height(); });
	struct Step
	{
		const char *what;
		FlagList *list;
		int y; // in the list
		int selection, activations, changes;
	};
	const Step steps[] = {
		{ "plain list: a click only selects", plain, 2 + rh / 2, 0, 0, 1 },
		{ "plain list: a click below the rows keeps it", plain, 140, 0, 0, 1 },
		{ "click list: a click selects and activates", click, 2 + rh + rh / 2, 1, 1, 1 },
		{ "click list: again on the same row activates again", click, 2 + rh + rh / 2, 1, 2, 1 },
		{ "clearing list: a click selects", clear, 2 + rh / 2, 0, 0, 1 },
		{ "clearing list: a click below the rows clears", clear, 140, -1, 0, 2 },
		{ "clearing list: a second empty click changes nothing", clear, 140, -1, 0, 2 },
	};
	for(const Step &step : steps)
	{
		// Far apart in time from any earlier press at the same point: a
		// motion elsewhere first, then the click.
		input.click_at(xw, step.list->get_x() + 20, step.y + 10);
		ASSERT_TRUE(test.ping(xw)) << step.what;
		input.move_to(xw, 300, 210);
		wintest::locked(&window, [&] {
			EXPECT_EQ(step.list->get_selection_number(), step.selection) << step.what;
			EXPECT_EQ(step.list->activations, step.activations) << step.what;
			EXPECT_EQ(step.list->changes, step.changes) << step.what;
		});
	}
	wintest::locked(&window, [&] {
		clear->set_contents(&items);
		EXPECT_EQ(clear->get_flags(), GX_LISTBOX_CLEAR_ON_EMPTY);
		clear->set_contents(&items, 0);
		EXPECT_EQ(clear->get_flags(), 0);
	});

	struct PopupCase
	{
		const char *what;
		KindPopup *popup;
		int highlight_on_open;
		const char *text_after; // after Down and Return
	};
	const PopupCase cases[] = {
		{ "a choice popup opens on its shown item and shows the choice", choice, 1, "C" },
		{ "an action popup opens on nothing and keeps its text", actions, -1, "Actions" },
	};
	for(const PopupCase &c : cases)
	{
		input.click_at(xw, c.popup->get_x() + 20, 180);
		ASSERT_TRUE(test.ping(xw)) << c.what;
		wintest::locked(&window, [&] {
			EXPECT_TRUE(c.popup->is_open()) << c.what;
			EXPECT_EQ(c.popup->get_highlight(), c.highlight_on_open) << c.what;
		});
		input.key(XK_Down);
		input.key(XK_Return);
		ASSERT_TRUE(test.ping(xw)) << c.what;
		wintest::locked(&window, [&] {
			EXPECT_FALSE(c.popup->is_open()) << c.what;
			EXPECT_STREQ(c.popup->get_text(), c.text_after) << c.what;
			EXPECT_EQ(c.popup->events, 1) << c.what;
		});
	}
	loop.stop(0);
	for(int i = 0; i < items.total; i++) delete items.values[i];
}

namespace {

template <class Base>
class CountedSlider : public Base
{
public:
	using Base::Base;
	int handle_event() override { return ++events; }
	int events = 0;
};

} // namespace

TEST(WidgetEditing, SlidersTrackLengthLiveFlagAndValueText)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "sliders", 400, 300, 0, 0, 0, 0);
	CountedSlider<GX_ISlider> *short_track = nullptr, *on_release = nullptr, *vertical = nullptr;
	CountedSlider<GX_FSlider> *vertical_float = nullptr;
	// A 112-pixel track centred in a 212-pixel box: the knob travels 100
	// pixels from x 50 + 6 of the box.
	window.add_tool(short_track =
						new CountedSlider<GX_ISlider>(10, 10, 212, 25, 112, 0, 0, 100, 0, 1));
	window.add_tool(on_release =
						new CountedSlider<GX_ISlider>(10, 50, 112, 25, 112, 0, 0, 100, 0, 0));
	window.add_tool(vertical =
						new CountedSlider<GX_ISlider>(250, 10, 30, 112, 200, 0, 0, 100, 1, 1));
	window.add_tool(vertical_float = new CountedSlider<GX_FSlider>(
						300, 10, 30, 112, 0, -40.0f, -40.0f, 6.0f, 0xE0E0E0, 0xAFAFAF, 1, 1));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	wintest::locked(&window, [&] {
		EXPECT_EQ(vertical->get_value_text(), "0");
		EXPECT_EQ(vertical_float->get_value_text(), "-40.0");
		EXPECT_EQ(short_track->get_value_text(), "");
	});
	struct Step
	{
		const char *what;
		std::vector<std::pair<int, int>> path; // press at the first point, release at the last
		std::function<std::string()> state;
		std::string want;
	};
	auto value_and_events = [](auto *slider) {
		return [slider] {
			return std::to_string(slider->get_value()) + " " + std::to_string(slider->events);
		};
	};
	const Step steps[] = {
		{ "short track: a press 30 pixels in",
		  { { 10 + 50 + 6 + 30, 20 } },
		  value_and_events(short_track),
		  "30 1" },
		{ "short track: left of the track is the minimum",
		  { { 15, 20 } },
		  value_and_events(short_track),
		  "0 2" },
		{ "short track: right of the track is the maximum",
		  { { 10 + 205, 20 } },
		  value_and_events(short_track),
		  "100 3" },
		{ "release-only slider: one event after a long drag",
		  { { 10 + 6, 60 }, { 10 + 6 + 20, 60 }, { 10 + 6 + 40, 60 }, { 10 + 6 + 50, 60 } },
		  value_and_events(on_release),
		  "50 1" },
		{ "release-only slider: a press that changes nothing gives none",
		  { { 10 + 6 + 50, 60 } },
		  value_and_events(on_release),
		  "50 1" },
		{ "vertical: the shown text follows a drag to the top",
		  { { 265, 100 }, { 265, 0 } },
		  [&] { return vertical->get_value_text(); },
		  "100" },
		{ "vertical: and to the bottom",
		  { { 265, 20 }, { 265, 200 } },
		  [&] { return vertical->get_value_text(); },
		  "0" },
		{ "vertical float: the middle shows one decimal",
		  { { 315, 10 + 6 + 50 } },
		  [&] { return vertical_float->get_value_text(); },
		  "-17.0" },
	};
	for(const Step &step : steps)
	{
		input.move_to(xw, step.path.front().first, step.path.front().second);
		input.button(1, true);
		for(size_t i = 1; i < step.path.size(); i++)
		{
			input.move_to(xw, step.path[i].first, step.path[i].second);
			ASSERT_TRUE(test.ping(xw)) << step.what;
		}
		input.button(1, false);
		ASSERT_TRUE(test.ping(xw)) << step.what;
		wintest::locked(&window, [&] { EXPECT_EQ(step.state(), step.want) << step.what; });
	}
	wintest::locked(&window, [&] {
		vertical_float->update(1.25f);
		EXPECT_EQ(vertical_float->get_value_text(), "1.2");
		EXPECT_NE(window.dump_tree().find("shown=\"1.2\""), std::string::npos);
	});
	loop.stop(0);
}
