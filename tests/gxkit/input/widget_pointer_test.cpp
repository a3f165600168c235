// Widgets under the pointer: the drag-over rule of toggles, the order in
// which a release reaches the window and its widgets, list box selection
// and activation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gxkit/keys.h"
#include "gxkit/listbox.h"
#include "gxkit/pan.h"
#include "gxkit/pot.h"
#include "gxkit/slider.h"
#include "gxkit/toggle.h"
#include "gxkit/window.h"
#include "win_inpututil.h"

using wintest::Input;
using wintest::LoopThread;
using wintest::TestDisplay;

namespace {

std::vector<std::string> *journal = nullptr;

// A patch toggle that, like the patch bay's, sets itself to the value of the
// toggle the drag started on when the pointer passes over it.
class DragToggle : public GX_PlayPatch
{
public:
	DragToggle(const char *name, int x) : GX_PlayPatch(x, 20, 0), name(name) {}
	int handle_event() override
	{
		journal->push_back(name + " clicked " + std::to_string(get_value()));
		drag_value = get_value();
		dragging = 1;
		return 1;
	}
	int cursor_motion() override
	{
		if(dragging_any() && cursor_inside() && get_value() != drag_value)
		{
			update(drag_value);
			journal->push_back(name + " dragged " + std::to_string(get_value()));
		}
		return 0;
	}
	int button_release() override
	{
		journal->push_back(name + " release");
		dragging = 0;
		return 0;
	}
	static int dragging_any() { return dragging; }
	std::string name;
	static int dragging;
	static int drag_value;
};

int DragToggle::dragging = 0;
int DragToggle::drag_value = 0;

class ReleaseWindow : public GX_Window
{
public:
	ReleaseWindow() : GX_Window(nullptr, 0, "release", 300, 200, 0, 0, 0, 0) {}
	int button_release() override
	{
		journal->push_back("window release");
		return 1;
	}
};

} // namespace

TEST(WidgetPointer, TogglesSeeADragThatBeganOnAnotherAndEveryoneSeesTheRelease)
{
	std::vector<std::string> log;
	journal = &log;
	TestDisplay test;
	Input input(test);
	ReleaseWindow window;
	window.add_tool(new DragToggle("a", 10));
	window.add_tool(new DragToggle("b", 40));
	window.add_tool(new DragToggle("c", 70));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.move_to(xw, 18, 28);
	input.button(1, true);
	// Motions queued behind each other are merged: each one is handled
	// before the next, as a hand moves.
	for(int x : { 48, 60, 78 })
	{
		input.move_to(xw, x, 28);
		ASSERT_TRUE(test.ping(xw));
	}
	input.button(1, false);
	ASSERT_TRUE(test.ping(xw));
	const std::vector<std::string> expect = { "a clicked 1",    "b dragged 1", "c dragged 1",
											  "window release", "a release",   "b release",
											  "c release" };
	wintest::locked(&window, [&] { EXPECT_EQ(log, expect); });
	loop.stop(0);
	journal = nullptr;
}

namespace {

class ActivatedList : public GX_ListBox
{
public:
	ActivatedList(ArrayList<GX_ListBoxItem *> *items) : GX_ListBox(10, 10, 200, 120, items) {}
	int selection_changed() override
	{
		changes.push_back(get_selection_number());
		return 1;
	}
	int handle_event() override
	{
		activations.push_back(get_keypress() == GX_ESCAPE ? -2 : get_selection_number());
		return 1;
	}
	std::vector<int> changes, activations;
};

} // namespace

TEST(WidgetPointer, ListBoxSelectsOnClickAndActivatesOnDoubleClickOrKeys)
{
	TestDisplay test;
	Input input(test);
	ArrayList<GX_ListBoxItem *> items;
	for(const char *text :
		{ "zero", "one", "two", "three", "four", "five", "six", "seven", "eight" })
		items.append(new GX_ListBoxItem(text));
	GX_Window window(nullptr, 0, "list", 300, 200, 0, 0, 0, 0);
	ActivatedList *list = nullptr;
	window.add_tool(list = new ActivatedList(&items));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	input.focus(xw);
	int rh = wintest::locked(&window, [&] { return list->row_height(); });
	auto row_y = [&](int row) { return 10 + 2 + row * rh + rh / 2; };
	struct Step
	{
		const char *what;
		int click_row; // -1: none
		int double_click;
		KeySym keysym; // 0: none
		std::vector<int> changes, activations;
		int selection;
	};
	const Step steps[] = {
		{ "a click selects", 1, 0, 0, { 1 }, {}, 1 },
		{ "a double click activates", 3, 1, 0, { 3 }, { 3 }, 3 },
		{ "Down moves the selection", -1, 0, XK_Down, { 4 }, {}, 4 },
		{ "Home is not a list key", -1, 0, XK_Home, {}, {}, 4 },
		{ "Return activates", -1, 0, XK_Return, {}, { 4 }, 4 },
		{ "Escape activates with its key", -1, 0, XK_Escape, {}, { -2 }, 4 },
	};
	for(const Step &step : steps)
	{
		wintest::locked(&window, [&] {
			list->changes.clear();
			list->activations.clear();
		});
		// A middle click on the list (which ignores it) in between keeps
		// clicks from pairing into doubles; the list keeps the focus.
		input.click_at(xw, 50, 125, 2);
		if(step.click_row >= 0)
		{
			input.click_at(xw, 50, row_y(step.click_row));
			if(step.double_click) input.click_at(xw, 50, row_y(step.click_row));
		}
		if(step.keysym) input.key(step.keysym);
		ASSERT_TRUE(test.ping(xw)) << step.what;
		wintest::locked(&window, [&] {
			EXPECT_EQ(list->changes, step.changes) << step.what;
			EXPECT_EQ(list->activations, step.activations) << step.what;
			EXPECT_EQ(list->get_selection_number(), step.selection) << step.what;
		});
	}
	// The wheel scrolls three rows over the rows and one step (a tenth of
	// the handle, at least one row) over the scroll bar; the selection stays.
	wintest::locked(&window, [&] { list->set_top_row(0); });
	struct Wheel
	{
		int x;
		int button;
		int top_row;
	};
	for(Wheel wheel : { Wheel{ 50, 5, 3 }, Wheel{ 50, 4, 0 }, Wheel{ 200, 5, 1 } })
	{
		input.move_to(xw, wheel.x, 60);
		input.button(wheel.button, true);
		input.button(wheel.button, false);
		ASSERT_TRUE(test.ping(xw));
		wintest::locked(&window, [&] {
			EXPECT_EQ(list->get_top_row(), wheel.top_row) << wheel.x << " " << wheel.button;
			EXPECT_EQ(list->get_selection_number(), 4);
		});
	}
	// Rows below the visible ones are reached by scrolling.
	wintest::locked(&window, [&] {
		EXPECT_GT(list->total_rows(), list->visible_rows());
		list->set_selection(8);
		EXPECT_EQ(list->get_top_row(), 8 - list->visible_rows() + 1);
	});
	loop.stop(0);
	delete list;
	for(int i = 0; i < items.total; i++) delete items.values[i];
}

namespace {

template <class Base>
struct Watched : Base
{
	using Base::Base;
	int handle_event() override
	{
		events++;
		return 1;
	}
	int events = 0;
};

} // namespace

TEST(WidgetPointer, SlidersPotsAndThePanFollowADrag)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "drag", 320, 300, 0, 0, 0, 0);
	Watched<GX_ISlider> *slider = nullptr, *vslider = nullptr;
	Watched<GX_IPot> *pot = nullptr;
	Watched<GX_Pan> *pan = nullptr;
	int angles[] = { 180, 0 };
	// A 212-pixel track with a 12-pixel knob: 200 pixels for 0 to 200.
	window.add_tool(slider = new Watched<GX_ISlider>(10, 10, 212, 25, 212, 0, 0, 200));
	window.add_tool(vslider = new Watched<GX_ISlider>(250, 10, 25, 112, 200, 0, 0, 100));
	window.add_tool(pot = new Watched<GX_IPot>(10, 60, 0, 0, 150));
	window.add_tool(pan = new Watched<GX_Pan>(100, 60, 30, 150, 1.0f, 2, angles, 0, 0));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	struct Step
	{
		const char *what;
		int press_x, press_y, drag_x, drag_y;
		std::function<int()> value;
		int want;
	};
	const Step steps[] = {
		{ "slider: press at 50", 10 + 6 + 50, 20, -1, -1, [&] { return slider->get_value(); }, 50 },
		{ "slider: drag to 130", 10 + 6 + 50, 20, 10 + 6 + 130, 20,
		  [&] { return slider->get_value(); }, 130 },
		{ "slider: drag past the end", 10 + 6 + 50, 20, 300, 20,
		  [&] { return slider->get_value(); }, 200 },
		{ "slider: drag before the start", 10 + 6 + 50, 20, 0, 20,
		  [&] { return slider->get_value(); }, 0 },
		// Vertical sliders grow upwards: 100 pixels for 0 to 100.
		{ "vertical slider: press near the bottom", 260, 10 + 6 + 90, -1, -1,
		  [&] { return vslider->get_value(); }, 10 },
		{ "vertical slider: drag to the top", 260, 10 + 6 + 90, 260, 0,
		  [&] { return vslider->get_value(); }, 100 },
		{ "pot: drag up 75 pixels", 30, 80, 30, 5, [&] { return pot->get_value(); }, 75 },
		{ "pan: press in the centre", 115, 75, -1, -1, [&] { return pan->get_stick_x(); }, 0 },
		{ "pan: drag to the right edge", 115, 75, 130, 75, [&] { return pan->get_stick_x(); },
		  150 },
	};
	for(const Step &step : steps)
	{
		input.move_to(xw, step.press_x, step.press_y);
		input.button(1, true);
		if(step.drag_x >= 0) input.move_to(xw, step.drag_x, step.drag_y);
		input.button(1, false);
		ASSERT_TRUE(test.ping(xw)) << step.what;
		wintest::locked(&window, [&] { EXPECT_EQ(step.value(), step.want) << step.what; });
	}
	wintest::locked(&window, [&] {
		EXPECT_GT(slider->events, 0);
		EXPECT_GT(pot->events, 0);
		EXPECT_GT(pan->events, 0);
		// The stick on the right channel: all of it there, none on the left.
		EXPECT_NEAR(pan->get_values()[1], 1.0f, 1e-4);
		EXPECT_NEAR(pan->get_values()[0], 0.0f, 1e-4);
		int before = slider->events;
		slider->update(7);
		EXPECT_EQ(slider->events, before);
	});
	loop.stop(0);
}
