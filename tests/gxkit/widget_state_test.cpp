// Widget state set by the program: scroll bar clamps, list contents,
// meters, progress, pan gains, toggles, and the distinct looks of the
// transport buttons and of disabled widgets.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "gxkit/button.h"
#include "gxkit/listbox.h"
#include "gxkit/meter.h"
#include "gxkit/pan.h"
#include "gxkit/popupmenu.h"
#include "gxkit/progressbar.h"
#include "gxkit/scrollbar.h"
#include "gxkit/slider.h"
#include "gxkit/subwindow.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/transport.h"
#include "gxkit/window.h"
#include "win_testutil.h"

using wintest::TestDisplay;

TEST(WidgetState, ScrollBarSetPositionClamps)
{
	struct Case
	{
		long length, position, handle;
		long want_length, want_position, want_handle;
	};
	// The length is limited to 0 or more first, then the handle to the length, then the position
	// to length - handle. Position 950 with handle 100 becomes 1000 - 100 = 900, and a handle of
	// 300 on a length of 100 becomes 100, which leaves only position 0. The last row needs more
	// than 32 bits and has to pass through unchanged.
	const Case cases[] = {
		{ 1000, 200, 100, 1000, 200, 100 },
		{ 1000, 950, 100, 1000, 900, 100 }, // the handle stays inside
		{ 1000, -5, 100, 1000, 0, 100 },
		{ 100, 50, 300, 100, 0, 100 }, // a handle longer than the bar
		{ -10, 5, 5, 0, 0, 0 },
		{ 5000000000L, 4000000000L, 1000000000L, 5000000000L, 4000000000L, 1000000000L },
	};
	// The bar is never added to a window, so these setters have to work without one. It is shared
	// by the cases, which also shows that no value lingers from the case before.
	GX_XScrollBar bar(0, 0, 200, 10, 0, 1);
	for(const Case &c : cases)
	{
		bar.set_position(c.length, c.position, c.handle);
		EXPECT_EQ(bar.get_length(), c.want_length) << c.length << " " << c.position;
		EXPECT_EQ(bar.get_position(), c.want_position) << c.length << " " << c.position;
		EXPECT_EQ(bar.get_handle_length(), c.want_handle) << c.length << " " << c.position;
		// A position set by the program does not count as the user holding the bar.
		EXPECT_EQ(bar.in_use(), 0);
	}
}

TEST(WidgetState, ListSetContentsKeepsTheSelectionValid)
{
	GX_Window window(nullptr, 0, "list", 200, 200, 0, 0, 0, 1);
	ArrayList<GX_ListBoxItem *> five, two;
	for(const char *text : { "a", "b", "c", "d", "e" }) five.append(new GX_ListBoxItem(text));
	for(const char *text : { "x", "y" }) two.append(new GX_ListBoxItem(text));
	GX_ListBox *list = nullptr;
	window.add_tool(list = new GX_ListBox(0, 0, 200, 60, &five));
	// A select of -2 means that the selection is left as the previous case had it, so the order of
	// the cases matters.
	struct Case
	{
		ArrayList<GX_ListBoxItem *> *rows;
		int select, want;
	};
	// Row 3 survives a reload of five rows, but is dropped to -1 when only two remain. Row 1 is
	// then chosen while the list still holds two rows, and survives both the change to five and
	// the change back to two. Row 9 exists in neither list.
	const Case cases[] = {
		{ &five, 3, 3 }, { &two, -2, -1 }, { &five, 1, 1 }, { &two, -2, 1 }, { &five, 9, -1 }
	};
	for(const Case &c : cases)
	{
		if(c.select >= 0) list->set_selection(c.select);
		list->set_contents(c.rows);
		// Row 9 is set again after the new contents, so that the -1 comes from set_selection()
		// itself and not from set_contents().
		if(c.select == 9) list->set_selection(9);
		EXPECT_EQ(list->get_selection_number(), c.want) << c.rows->total << " " << c.select;
	}
	list->set_selection(-1);
	EXPECT_EQ(list->get_selection_number(), -1);
	EXPECT_EQ(list->get_selection(), nullptr);
	// Five rows do not fit in 60 pixels: a scroll bar appears; two fit.
	list->set_contents(&five);
	// The scroll bar is the list's only child here, so the child count tells whether it is
	// present.
	EXPECT_EQ(list->get_children().size(), 1u);
	list->set_contents(&two);
	EXPECT_EQ(list->get_children().size(), 0u);
	// The list only points at the rows and does not own them. It goes first, and the test then
	// frees the rows itself.
	delete list;
	for(int i = 0; i < five.total; i++) delete five.values[i];
	for(int i = 0; i < two.total; i++) delete two.values[i];
}

TEST(WidgetState, MeterShowsDecibelsPercentPeaksAndOvers)
{
	GX_Meter meter(0, 0, 20, 200, -40, GX_Meter::METER_DB, 3, 2);
	struct Case
	{
		float level;
		float fraction;
	};
	// With the floor at -40 dB, the fraction is (dB + 40) / 40: level 0.1 is -20 dB and gives 0.5.
	// Level 0 has no finite decibel value and must read as the bottom, while 2.0, about +6 dB, is
	// held at the top.
	const Case db_cases[] = {
		{ 1.0f, 1.0f }, { 0.1f, 0.5f }, { 0.01f, 0.0f }, { 0.0f, 0.0f }, { 2.0f, 1.0f }
	};
	for(const Case &c : db_cases)
		EXPECT_NEAR(meter.level_fraction(c.level), c.fraction, 1e-4) << c.level;
	int offset;
	char text[16];
	// Marks 0 to 5 divide the 40 dB into steps of 8, so mark 4 reads -8 and lies below mark 5.
	meter.get_scale_mark(0, offset, text);
	EXPECT_STREQ(text, "-40");
	EXPECT_EQ(offset, 0);
	meter.get_scale_mark(5, offset, text);
	EXPECT_STREQ(text, "0");
	int top_offset = offset;
	meter.get_scale_mark(4, offset, text);
	EXPECT_STREQ(text, "-8");
	EXPECT_LT(offset, top_offset);
	// The over light holds for 3 updates, the peak for 2.
	meter.update(1.5f, 0);
	EXPECT_TRUE(meter.get_over());
	// Two quieter updates use up the hold of the 1.5 peak, so the peak falls to 0.1 while the over
	// light has one update left. The third quiet update puts it out.
	meter.update(0.1f, 0);
	meter.update(0.1f, 0);
	EXPECT_TRUE(meter.get_over());
	EXPECT_NEAR(meter.get_peak(), 0.1f, 1e-6);
	meter.update(0.1f, 0);
	EXPECT_FALSE(meter.get_over());
	// The second argument lights the over lamp by itself, although 0.5 is below full level.
	meter.update(0.5f, 1);
	EXPECT_TRUE(meter.get_over());
	meter.reset_over();
	EXPECT_FALSE(meter.get_over());
	// NaN compares false with everything and would slip through a plain range check, so it has to
	// be turned into 0.
	meter.update(NAN, 0);
	EXPECT_EQ(meter.get_level(), 0.0f);
	// In percent the level is its own fraction, without a logarithm, and the top mark reads 100.
	meter.change_format(GX_Meter::METER_PERCENT, -40);
	EXPECT_NEAR(meter.level_fraction(0.25f), 0.25f, 1e-6);
	meter.get_scale_mark(5, offset, text);
	EXPECT_STREQ(text, "100");
}

TEST(WidgetState, ProgressAndSliderClamp)
{
	GX_ProgressBar bar(0, 0, 100, 20, 1000);
	struct Case
	{
		long position;
		int percent;
	};
	// The percentage is rounded down, so 999 of 1000 shows 99 and 100 appears only at the end.
	for(Case c :
		{ Case{ 0, 0 }, Case{ 500, 50 }, Case{ 999, 99 }, Case{ 5000, 100 }, Case{ -3, 0 } })
	{
		bar.update(c.position);
		EXPECT_EQ(bar.get_percent(), c.percent) << c.position;
	}
	// A length of 0 leaves nothing to divide by and has to read as 0 percent.
	bar.update_length(0);
	EXPECT_EQ(bar.get_percent(), 0);
	// The starting value 150 lies outside 0 to 100 and is already limited by the constructor.
	GX_ISlider islider(0, 0, 100, 30, 200, 150, 0, 100);
	EXPECT_EQ(islider.get_value(), 100);
	islider.update(-5);
	EXPECT_EQ(islider.get_value(), 0);
	GX_FSlider fslider(0, 0, 30, 184, 200, 0.0f, -40.0f, 6.0f, 0xE0E0E0, 0xAFAFAF, 1, 1);
	fslider.update(3.5f);
	EXPECT_FLOAT_EQ(fslider.get_value(), 3.5f);
	fslider.update(10.0f);
	EXPECT_FLOAT_EQ(fslider.get_value(), 6.0f);
}

TEST(WidgetState, PanGainsFollowTheStick)
{
	int angles[] = { 180, 0 }; // left, right
	struct Case
	{
		int x, y;
		float left, right;
	};
	// The expected gains fit 1 - distance / (2 * 150), with the speakers on a circle of radius
	// 150. A stick at 75 is 225 from the left speaker and 75 from the right, giving 0.25 and 0.75.
	const Case cases[] = {
		{ 0, 0, 0.5f, 0.5f },    { -150, 0, 1.0f, 0.0f }, { 150, 0, 0.0f, 1.0f },
		{ 75, 0, 0.25f, 0.75f }, { 900, 0, 0.0f, 1.0f }, // clamped to the circle's box
	};
	GX_Pan pan(0, 0, 30, 150, 1.0f, 2, angles, 0, 0);
	for(const Case &c : cases)
	{
		pan.update(c.x, c.y);
		EXPECT_NEAR(pan.get_values()[0], c.left, 1e-4) << c.x;
		EXPECT_NEAR(pan.get_values()[1], c.right, 1e-4) << c.x;
		// The tolerance above would accept a tiny negative gain left by rounding; this check does
		// not.
		for(int i = 0; i < 2; i++) EXPECT_GE(pan.get_values()[i], 0.0f);
	}
	int four[] = { 135, 45, 225, 315 };
	pan.change_channels(4, four);
	EXPECT_EQ(pan.get_total_values(), 4);
}

TEST(WidgetState, TogglesUpdateWithoutHandleEvent)
{
	// Counts the calls to handle_event(). A program that calls update() from its own handler would
	// otherwise trigger itself again.
	struct CountingCheck : GX_CheckBox
	{
		CountingCheck() : GX_CheckBox(0, 0, 0, "Check") {}
		int handle_event() override { return ++events; }
		int events = 0;
	};
	CountingCheck check;
	check.update(1);
	EXPECT_EQ(check.get_value(), 1);
	check.update(0);
	EXPECT_EQ(check.events, 0);
	GX_Label label(0, 0, 0);
	label.set_status(1);
	EXPECT_EQ(label.get_value(), 1);
}

TEST(WidgetState, ANewTextOfTheSameSizeIsDrawn)
{
	struct Case
	{
		const char *what;
		std::function<GX_WindowBase *(const char *)> make;
		std::function<void(GX_WindowBase *, const char *)> retext;
	};
	const Case cases[] = {
		{ "title", [](const char *text) { return new GX_Title(0, 0, text); },
		  [](GX_WindowBase *w, const char *text) { static_cast<GX_Title *>(w)->update(text); } },
		{ "check box", [](const char *text) { return new GX_CheckBox(0, 0, 0, text); },
		  [](GX_WindowBase *w, const char *text) {
			  static_cast<GX_CheckBox *>(w)->set_caption(text);
		  } },
	};
	TestDisplay test;
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		GX_Window window(nullptr, 0, "retext", 200, 100, 0, 0, 0, 1);
		// Both widgets sit at the same place, which does no harm because each one is read from its
		// own pixmap.
		GX_WindowBase *changed = window.add_tool(c.make("ab"));
		GX_WindowBase *fresh = window.add_tool(c.make("ba"));
		int w = changed->get_w(), h = changed->get_h();
		// The same letters in another order: the size stays, the pixels do not.
		c.retext(changed, "ba");
		// The test reads through a connection of its own, so the window's drawing has to reach the
		// server first.
		XSync(window.get_display(), False);
		EXPECT_EQ(changed->get_w(), w);
		EXPECT_EQ(changed->get_h(), h);
		std::vector<unsigned long> got = test.pixels(changed->get_pixmap(), 0, 0, w, h);
		// Two failed reads would both be empty and compare equal.
		ASSERT_FALSE(got.empty());
		EXPECT_EQ(got, test.pixels(fresh->get_pixmap(), 0, 0, w, h));
	}
}

TEST(WidgetState, TransportLooksAndDisabledStateAreDistinct)
{
	TestDisplay test;
	GX_Window window(nullptr, 0, "looks", 300, 100, 0, 0, 0, 1);
	GX_ForwardButton *idle = nullptr, *running = nullptr, *stopped = nullptr;
	GX_BigButton *enabled = nullptr, *disabled = nullptr;
	window.add_tool(idle = new GX_ForwardButton(0, 0));
	window.add_tool(running = new GX_ForwardButton(30, 0));
	window.add_tool(stopped = new GX_ForwardButton(60, 0));
	window.add_tool(enabled = new GX_BigButton(0, 40, "OK"));
	window.add_tool(disabled = new GX_BigButton(100, 40, "OK"));
	running->update(2);
	stopped->update(0);
	disabled->disable();
	XSync(window.get_display(), False);
	// One pixel near the corner stands for the whole look, so the colours have to differ at (4,
	// 4).
	auto face = [&](GX_WindowBase *w) { return test.pixel(w->get_pixmap(), 4, 4); };
	std::set<int> looks = { face(idle), face(running), face(stopped) };
	EXPECT_EQ(looks.size(), 3u);
	EXPECT_NE(face(enabled), face(disabled));
	EXPECT_EQ(running->get_look(), GX_PlayButton::RUNNING);
	running->reset_button();
	XSync(window.get_display(), False);
	EXPECT_EQ(face(running), face(idle));
	EXPECT_EQ(enabled->get_h(), 30);
	EXPECT_GE(enabled->get_w(), 70);
}

namespace {

// Counts how often add_items() runs, in a counter that belongs to the test and outlives the popup.
struct CountingPopup : GX_PopupMenu
{
	CountingPopup(int *runs) : GX_PopupMenu(0, 0, 100, "x"), runs(runs) {}
	int add_items() override
	{
		(*runs)++;
		add_item(new GX_PopupItem("one"));
		return 0;
	}
	int *runs;
};

// Adds a child of its own from create_objects(), next to any child added from outside before the
// subwindow had a window.
struct CountingSub : GX_SubWindow
{
	CountingSub(int *runs) : GX_SubWindow(0, 0, 100, 100), runs(runs) {}
	int create_objects() override
	{
		(*runs)++;
		add_tool(new GX_CheckBox(5, 5, 0, "inner"));
		return 0;
	}
	int *runs;
};

} // namespace

TEST(WidgetState, AddingRunsInitializersOnceAndParentsDeleteTheirChildren)
{
	GX_Window window(nullptr, 0, "tree", 200, 200, 0, 0, 0, 1);
	int popup_runs = 0, sub_runs = 0;
	// Built before it is added: the popup's items come when the subwindow
	// joins the window.
	CountingSub *sub = new CountingSub(&sub_runs);
	CountingPopup *popup = new CountingPopup(&popup_runs);
	sub->add_tool(popup);
	// The subwindow has no window yet, so the popup's initializer has to wait.
	EXPECT_EQ(popup_runs, 0);
	window.add_subwindow(sub);
	EXPECT_EQ(popup_runs, 1);
	EXPECT_EQ(sub_runs, 1);
	EXPECT_NE(popup->get_x_window(), 0u);
	EXPECT_EQ(popup->total_items(), 1);
	// The popup added from outside and the check box from create_objects() make two.
	ASSERT_EQ(sub->get_children().size(), 2u);
	// A deleted child leaves its parent's list; the rest go with the parent.
	delete popup;
	EXPECT_EQ(sub->get_children().size(), 1u);
	window.add_tool(new GX_Title(0, 150, "stays with the window"));
	// Deleting the subwindow takes its check box along and removes it from the window's list,
	// which leaves only the title.
	delete sub;
	EXPECT_EQ(window.get_children().size(), 1u);
}
