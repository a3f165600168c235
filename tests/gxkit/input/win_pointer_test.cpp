// Pointer events: a drag that leaves the canvas keeps reporting (negative)
// coordinates, double clicks, scroll bar drags and menus chosen with the
// pointer.
#include <gtest/gtest.h>

#include <vector>

#include "gxkit/canvas.h"
#include "gxkit/menu.h"
#include "gxkit/popupmenu.h"
#include "gxkit/scrollbar.h"
#include "gxkit/window.h"
#include "win_inpututil.h"

using wintest::Input;
using wintest::LoopThread;
using wintest::TestDisplay;

namespace {

// Real pointer input is played into canvases, scroll bars and menus, and their handlers note what
// they were told. Each widget under test is a small subclass that appends to a vector from the
// loop's thread; the test moves or clicks, pings until the loop has caught up, and compares under
// wintest::locked. Moves are given in window coordinates, so the expected values follow from where
// a widget sits. Button state carries over between calls: a press without a release starts a drag
// that lasts until the test lets go.
struct PointerRecord
{
	char kind; // 'p' press, 'm' motion, 'r' release
	int x, y, button, double_click;
};

class RecordingCanvas : public GX_Canvas
{
public:
	RecordingCanvas() : GX_Canvas(50, 40, 200, 100, 0) {}
	// Presses beside the canvas are turned down with 0 and start no drag, so the motion and
	// release that follow them are ignored too.
	int button_press() override
	{
		if(!cursor_inside()) return 0;
		record('p');
		dragging = 1;
		return 1;
	}
	int cursor_motion() override
	{
		// Without this check the move that leads up to a press would be recorded as well.
		if(!dragging) return 0;
		record('m');
		return 1;
	}
	int button_release() override
	{
		if(!dragging) return 0;
		record('r');
		dragging = 0;
		return 1;
	}
	// Reads the window's pointer state while the event is being handled, when it still belongs to
	// that event.
	void record(char kind)
	{
		records.push_back(
			{ kind, get_cursor_x(), get_cursor_y(), get_buttonpress(), get_double_click() });
	}
	std::vector<PointerRecord> records;
	int dragging = 0;
};

} // namespace

TEST(WinPointer, DragOutsideTheCanvasDeliversOutsideCoordinates)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "pointer", 400, 300, 0, 0, 0, 0);
	RecordingCanvas *canvas = nullptr;
	window.add_subwindow(canvas = new RecordingCanvas);
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	// Window coordinates of the moves, and what the canvas must see.
	struct Step
	{
		char action; // 'p' press, 'm' move, 'r' release
		int x, y;
		char kind;
		int cx, cy;
	};
	// The canvas starts at (50, 40), so its coordinates are the window's less that: (20, 15)
	// becomes (-30, -25). The window is 400 by 300, which puts x 450 and y 320 outside it; the
	// drag must go on there.
	const Step steps[] = {
		{ 'p', 60, 50, 'p', 10, 10 },
		{ 'm', 20, 15, 'm', -30, -25 },   // left of and above the canvas
		{ 'm', 5, 290, 'm', -45, 250 },   // below it
		{ 'm', 450, 100, 'm', 400, 60 },  // beyond the window's right edge
		{ 'r', 460, 320, 'r', 410, 280 }, // released outside the window
	};
	for(const Step &step : steps)
	{
		// The release step moves first too, so it records a motion and then the release. That is
		// why only the last record is compared.
		input.move_to(xw, step.x, step.y);
		if(step.action == 'p') input.button(1, true);
		if(step.action == 'r') input.button(1, false);
		ASSERT_TRUE(test.ping(xw));
		wintest::locked(&window, [&] {
			ASSERT_FALSE(canvas->records.empty());
			const PointerRecord &got = canvas->records.back();
			EXPECT_EQ(got.kind, step.kind) << step.x << "," << step.y;
			EXPECT_EQ(got.x, step.cx) << step.x << "," << step.y;
			EXPECT_EQ(got.y, step.cy) << step.x << "," << step.y;
			// The button must still be known during motion and at the release, not just at the
			// press.
			EXPECT_EQ(got.button, 1);
			canvas->records.clear();
		});
	}
	// A press outside the canvas is not its own.
	input.click_at(xw, 10, 10);
	ASSERT_TRUE(test.ping(xw));
	wintest::locked(&window, [&] { EXPECT_TRUE(canvas->records.empty()); });
	loop.stop(0);
}

TEST(WinPointer, DoubleClickNeedsTheSameButtonSoonAndNear)
{
	struct Case
	{
		const char *what;
		int second_dx;
		// Handed to the server, which holds the press back for that time. The gap therefore shows
		// in the event times and the test does not have to sleep.
		unsigned long second_delay_ms;
		int second_button;
		int expect_double;
	};
	// These cases fix the limits only loosely: 3 pixels still count as near and 8 do not, and 400
	// ms is too late.
	const Case cases[] = {
		{ "quick and on the spot", 0, 0, 1, 1 },
		{ "quick, 3 pixels away", 3, 0, 1, 1 },
		{ "quick but 8 pixels away", 8, 0, 1, 0 },
		{ "on the spot but after 400 ms", 0, 400, 1, 0 },
		{ "other button", 0, 0, 3, 0 },
	};
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "double", 400, 300, 0, 0, 0, 0);
	RecordingCanvas *canvas = nullptr;
	window.add_subwindow(canvas = new RecordingCanvas);
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	for(const Case &c : cases)
	{
		// A middle click in between keeps the cases apart.
		input.click_at(xw, 10, 10, 2);
		// The middle click before this was outside the canvas and left no record, but it was the
		// latest press, so this one can't pair with the previous case's.
		input.click_at(xw, 100, 80);
		input.move_to(xw, 100 + c.second_dx, 80);
		input.button(c.second_button, true, c.second_delay_ms);
		input.button(c.second_button, false);
		ASSERT_TRUE(test.ping(xw)) << c.what;
		wintest::locked(&window, [&] {
			std::vector<PointerRecord> presses;
			// Releases are recorded too; only the presses carry the answer.
			for(const PointerRecord &r : canvas->records)
				if(r.kind == 'p') presses.push_back(r);
			ASSERT_EQ(presses.size(), 2u) << c.what;
			EXPECT_EQ(presses[0].double_click, 0) << c.what;
			EXPECT_EQ(presses[1].double_click, c.expect_double) << c.what;
			EXPECT_EQ(presses[1].button, c.second_button) << c.what;
			canvas->records.clear();
		});
	}
	loop.stop(0);
}

namespace {

struct ScrollEvent
{
	long position, distance;
	int in_use;
};

// One recorder serves both directions. The members are called through this-> because the base
// class depends on the template parameter, and plain names would not be looked up in it.
template <class Bar>
class RecordingScroll : public Bar
{
public:
	// 200 trough pixels with a 100-pixel handle over 1000 units: 10 units a pixel.
	RecordingScroll() : Bar(10, 10, 234, 2000, 0, 1000) {}
	int handle_event() override
	{
		events.push_back({ this->get_position(), this->get_distance(), this->in_use() });
		return 1;
	}
	std::vector<ScrollEvent> events;
};

// The same numbers hold for both bars, since each starts at (10, 10) and only the direction
// differs. Of its 234 pixels 200 are trough, which leaves 17 for each arrow, so the trough begins
// at 27.
template <class Bar>
void check_scroll_bar(int vertical)
{
	TestDisplay test;
	Input input(test);
	GX_Window window(nullptr, 0, "scroll", 300, 300, 0, 0, 0, 0);
	RecordingScroll<Bar> *bar = nullptr;
	window.add_tool(bar = new RecordingScroll<Bar>);
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	// along: the position along the bar in window pixels; across: its middle.
	auto point = [&](int along) {
		if(vertical)
			input.move_to(xw, 18, along);
		else
			input.move_to(xw, along, 18);
	};
	point(70); // on the handle, which spans 27 to 126
	input.button(1, true);
	struct Step
	{
		int along;
		long position, distance;
	};
	// The drag began at 70 with position 0. At 85 the pointer is 15 pixels on, so the position is
	// 150; at 90 it is 200, 50 more than before. Position 0 is the lower bound, and at 400 the
	// 3300 units are cut to 1000, the length 2000 less the handle's 1000. Each distance is
	// measured from the last position after such cuts.
	const Step steps[] = {
		{ 85, 150, 150 }, { 90, 200, 50 }, { 80, 100, -100 }, { 0, 0, -100 }, { 400, 1000, 1000 }
	};
	for(const Step &step : steps)
	{
		// One move per step keeps the distance exact: split in two, the last event would report
		// just its own part.
		point(step.along);
		ASSERT_TRUE(test.ping(xw));
		wintest::locked(&window, [&] {
			ASSERT_FALSE(bar->events.empty()) << step.along;
			EXPECT_EQ(bar->events.back().position, step.position) << step.along;
			EXPECT_EQ(bar->events.back().distance, step.distance) << step.along;
			EXPECT_EQ(bar->events.back().in_use, 1) << step.along;
			EXPECT_EQ(bar->get_position(), step.position);
			bar->events.clear();
		});
	}
	input.button(1, false);
	ASSERT_TRUE(test.ping(xw));
	// Letting go must clear the in-use state, which a handler can use to tell a running drag from
	// a finished one.
	wintest::locked(&window, [&] { EXPECT_EQ(bar->in_use(), 0); });
	// An arrow click moves by a tenth of the handle.
	point(15);
	input.button(1, true);
	input.button(1, false);
	ASSERT_TRUE(test.ping(xw));
	wintest::locked(&window, [&] {
		ASSERT_FALSE(bar->events.empty());
		// The drag ended at 1000, so the first arrow step leads to 900. The first event is
		// compared, in case the arrow had time to repeat.
		EXPECT_EQ(bar->events.front().position, 900);
		EXPECT_EQ(bar->events.front().distance, -100);
		bar->events.clear();
	});
	// Holding the arrow repeats the step until the release.
	point(15);
	input.button(1, true);
	size_t seen = 0;
	// The repeat rate is not assumed: the loop polls until three steps have come and gives up
	// after five seconds. From 900 there is room for nine steps of 100 before the bar reaches its
	// start.
	for(long deadline = wintest::now_ms() + 5000; seen < 3 && wintest::now_ms() < deadline;)
	{
		ASSERT_TRUE(test.ping(xw));
		seen = wintest::locked(&window, [&] { return bar->events.size(); });
	}
	input.button(1, false);
	ASSERT_TRUE(test.ping(xw));
	wintest::locked(&window, [&] {
		ASSERT_GE(bar->events.size(), 3u);
		for(const ScrollEvent &e : bar->events)
		{
			// Repeated steps must all be whole ones, and must count as in use as a drag does.
			EXPECT_EQ(e.distance, -100);
			EXPECT_EQ(e.in_use, 1);
		}
		EXPECT_EQ(bar->in_use(), 0);
	});
	loop.stop(0);
}

} // namespace

TEST(WinPointer, ScrollBarDragGivesInUseAndTheDistanceMoved)
{
	// The flag must match the bar type, or the pointer would move across the bar instead of along
	// it.
	check_scroll_bar<GX_XScrollBar>(0);
	check_scroll_bar<GX_YScrollBar>(1);
}

namespace {

class ChoiceItem : public GX_MenuItem
{
public:
	// The list belongs to the test. All the menu classes here append to the same one, so a single
	// vector shows what was chosen and how often.
	ChoiceItem(const char *text, std::vector<std::string> *chosen)
		: GX_MenuItem(text), chosen(chosen)
	{
	}
	int handle_event() override
	{
		chosen->push_back(get_text());
		return 1;
	}
	std::vector<std::string> *chosen;
};

class ChoiceSubItem : public GX_SubMenuItem
{
public:
	ChoiceSubItem(const char *text, std::vector<std::string> *chosen)
		: GX_SubMenuItem(text), chosen(chosen)
	{
	}
	int handle_event() override
	{
		chosen->push_back(get_text());
		return 1;
	}
	std::vector<std::string> *chosen;
};

class ChoicePopup : public GX_PopupMenu
{
public:
	ChoicePopup(std::vector<std::string> *chosen)
		: GX_PopupMenu(10, 100, 120, "Normal"), chosen(chosen)
	{
	}
	int add_items() override
	{
		add_item(new GX_PopupItem("Normal"));
		add_item(new GX_PopupItem("Addition"));
		add_item(new GX_PopupItem("Subtract"));
		return 0;
	}
	// Runs for the menu as a whole, after the chosen text has become its own. The prefix tells
	// this call apart from one made by a menu item.
	int handle_event() override
	{
		chosen->push_back(std::string("popup:") + get_text());
		return 1;
	}
	std::vector<std::string> *chosen;
};

class ChoiceBar : public GX_MenuBar
{
public:
	ChoiceBar(std::vector<std::string> *chosen) : GX_MenuBar(0, 0, 400), chosen(chosen) {}
	// Channels is item 3, because the "-" entry, which becomes the separator, counts as an item
	// too.
	int create_objects() override
	{
		GX_Menu *file = new GX_Menu("File");
		add_menu(file);
		file->add_item(new ChoiceItem("New", chosen));
		file->add_item(new ChoiceItem("-", chosen));
		file->add_item(new ChoiceItem("Load", chosen));
		GX_MenuItem *channels = new ChoiceItem("Channels", chosen);
		file->add_item(channels);
		GX_SubMenu *sub = new GX_SubMenu;
		channels->add_submenu(sub);
		sub->add_submenuitem(new ChoiceSubItem("Left", chosen));
		sub->add_submenuitem(new ChoiceSubItem("Right", chosen));
		add_menu(new GX_Menu("Edit"));
		return 0;
	}
	std::vector<std::string> *chosen;
};

} // namespace

TEST(WinPointer, MenusAndPopupsChooseWithThePointer)
{
	TestDisplay test;
	Input input(test);
	// Declared before the window, so it outlives the widgets that point to it.
	std::vector<std::string> chosen;
	GX_Window window(nullptr, 0, "menus", 400, 300, 0, 0, 0, 0);
	ChoiceBar *bar = nullptr;
	ChoicePopup *popup = nullptr;
	window.add_tool(bar = new ChoiceBar(&chosen));
	window.add_tool(popup = new ChoicePopup(&chosen));
	LoopThread loop(&window);
	Window xw = window.get_x_window();
	ASSERT_TRUE(input.place(xw));
	// Taken from the menu code, so that the click points follow if the heights change.
	int row = GX_MenuPane::row_h, sep = GX_MenuPane::separator_h;
	// Rows of the File menu: New, separator, Load, Channels; the list opens
	// at the bar's bottom (y 23) and its rows start 2 pixels lower.
	auto row_y = [&](int index, int separators) {
		return 23 + 2 + index * row + separators * sep + row / 2;
	};
	struct Step
	{
		const char *what;
		std::vector<std::pair<int, int>> clicks; // window points clicked in turn
		const char *expect;
	};
	// The separator click lands 3 pixels below the end of the first row. In the last step the
	// third click goes where New was; it must choose nothing, as the list is gone by then.
	const Step steps[] = {
		{ "click title, click item", { { 15, 12 }, { 30, row_y(1, 1) } }, "Load" },
		{ "click on the separator keeps the menu",
		  { { 15, 12 }, { 30, 23 + 2 + row + 3 }, { 30, row_y(0, 0) } },
		  "New" },
		{ "click outside closes", { { 15, 12 }, { 350, 250 }, { 30, row_y(0, 0) } }, nullptr },
	};
	for(const Step &step : steps)
	{
		chosen.clear();
		for(auto [x, y] : step.clicks)
		{
			input.click_at(xw, x, y);
			ASSERT_TRUE(test.ping(xw)) << step.what;
		}
		wintest::locked(&window, [&] {
			if(step.expect)
			{
				ASSERT_EQ(chosen.size(), 1u) << step.what;
				EXPECT_EQ(chosen[0], step.expect) << step.what;
			}
			else
				EXPECT_TRUE(chosen.empty()) << step.what;
			// No session may be left open, whether something was chosen or not, or the next step's
			// title click would meet an open menu.
			EXPECT_EQ(window.get_menu_session(), nullptr) << step.what;
		});
	}
	// Press on the title and drag through Channels into its submenu.
	chosen.clear();
	input.move_to(xw, 15, 12);
	input.button(1, true);
	input.move_to(xw, 30, row_y(2, 1));
	// The button is still down; the ping gives the loop time to open the submenu before its
	// position is read.
	ASSERT_TRUE(test.ping(xw));
	int sub_x = 0, sub_y = 0;
	wintest::locked(&window, [&] {
		// Menu 0 is File and item 3 is Channels.
		GX_MenuPane *pane = bar->get_menu(0)->get_item(3)->get_submenu_pane();
		ASSERT_TRUE(pane->is_open());
		int rx, ry;
		input.root_of(xw, 0, 0, rx, ry);
		// The pane knows its place on the screen, while move_to wants window coordinates, so the
		// window's own origin is taken off. Downwards, 2 pixels of edge and one whole row skip
		// Left, and half a row more reaches the middle of Right.
		sub_x = pane->get_root_x() - rx + 20;
		sub_y = pane->get_root_y() - ry + 2 + row + row / 2;
	});
	input.move_to(xw, sub_x, sub_y);
	input.button(1, false);
	ASSERT_TRUE(test.ping(xw));
	wintest::locked(&window, [&] {
		// Exactly one entry: passing over Channels with the button held must not choose it.
		ASSERT_EQ(chosen.size(), 1u);
		EXPECT_EQ(chosen[0], "Right");
	});
	// The keyboard inside an open menu: Down skips the separator, Return
	// chooses, Escape closes without choosing.
	input.focus(xw);
	struct KeyCase
	{
		std::vector<KeySym> keys;
		const char *expect;
	};
	// Two Downs go to New and then Load; two Ups start from the end with Channels and also reach
	// Load.
	const KeyCase key_cases[] = {
		{ { XK_Down, XK_Down, XK_Return }, "Load" },
		{ { XK_Up, XK_Up, XK_Return }, "Load" }, // from the bottom, past Channels
		{ { XK_Down, XK_Escape }, nullptr },
	};
	for(const KeyCase &k : key_cases)
	{
		chosen.clear();
		input.click_at(xw, 15, 12);
		for(KeySym keysym : k.keys) input.key(keysym);
		ASSERT_TRUE(test.ping(xw));
		wintest::locked(&window, [&] {
			if(k.expect)
			{
				ASSERT_EQ(chosen.size(), 1u) << k.expect;
				EXPECT_EQ(chosen[0], k.expect);
			}
			else
				EXPECT_TRUE(chosen.empty());
			EXPECT_EQ(window.get_menu_session(), nullptr);
		});
	}
	// The popup: its item shows on the button and reaches the popup's handler.
	chosen.clear();
	input.click_at(xw, 40, 110);
	// The list opens 24 pixels below the popup's top at y 100, and two full rows down is Subtract,
	// the third item.
	input.click_at(xw, 40, 100 + 24 + 2 + 2 * row + row / 2);
	ASSERT_TRUE(test.ping(xw));
	wintest::locked(&window, [&] {
		ASSERT_EQ(chosen.size(), 1u);
		EXPECT_EQ(chosen[0], "popup:Subtract");
		EXPECT_STREQ(popup->get_text(), "Subtract");
	});
	loop.stop(0);
}
