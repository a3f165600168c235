// The main window flips between the two orientations in place: the track
// canvas and the scroll bars move to the other layout's places.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "core/tracks.h"
#include "gui/buttonbar.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/timebar.h"
#include "gui/trackcanvas.h"
#include "gxkit/button.h"
#include "gxkit/title.h"
#include "gxkit/transport.h"
#include "gxkit/defaults.h"
#include "testhome.h"
#include "timeline_window.h"

namespace {

// Gathers position and size into the type the layout uses, so one EXPECT_EQ compares all four
// numbers.
MainWindowRect rect_of(GX_WindowBase *w)
{
	return { w->get_x(), w->get_y(), w->get_w(), w->get_h() };
}

TEST(MainWindowGUI, FlipAndResizeMoveTheCanvasAndScrollBars)
{
	TimelineWindow window(0);
	ASSERT_TRUE(window.ready());
	MainWindow &mwindow = window.mwindow;
	MainWindowGUI *gui = window.gui;

	// The second step only flips, the third resizes while already vertical, and the fourth flips
	// back at the larger size.
	struct Step
	{
		int vertical, w, h;
	} steps[] = { { 0, 640, 263 }, { 1, 640, 263 }, { 1, 900, 500 }, { 0, 900, 500 } };
	for(const Step &s : steps)
	{
		SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " vertical " << s.vertical);
		// The resize handler is called directly, so the checks need not wait for an event from the
		// X server.
		if(s.w != gui->get_w() || s.h != gui->get_h())
		{
			gui->reposition_window(0, 0, s.w, s.h);
			gui->resize_event(s.w, s.h);
		}
		mwindow.flip_vertical(s.vertical);
		// The window's real menu height goes in, so the expected places hold whatever height the
		// menu bar has.
		const MainWindowLayout l = MainWindowLayout::compute(s.w, s.h, gui->menu_h(), s.vertical);
		EXPECT_EQ(rect_of(gui->track_canvas), l.canvas);
		EXPECT_EQ(rect_of(gui->time_scroll->bar()), l.time_scroll);
		EXPECT_EQ(rect_of(gui->track_scroll->bar()), l.track_scroll);
		EXPECT_EQ(mwindow.get_top(), l.top);
		EXPECT_EQ(mwindow.get_bottom(), l.bottom);
		// Time runs along the canvas's height when vertical and its width otherwise: with a
		// 25-pixel menu at 640 x 263 that is 152 or 493 pixels.
		EXPECT_EQ(mwindow.tracks->view_pixels(), s.vertical ? l.canvas.h : l.canvas.w);
	}
}

// The button bar's widgets in the order they are made, each at its place in
// the horizontal and in the vertical bar; -1 marks the edit buttons' "after
// the previous one", checked apart below.
TEST(ButtonBar, EveryWidgetAtItsPlaceInBothOrientations)
{
	TimelineWindow window(0);
	ASSERT_TRUE(window.ready());
	MainWindow &mwindow = window.mwindow;
	MainWindowGUI *gui = window.gui;
	ButtonBar *bar = gui->buttonbar;
	ASSERT_NE(bar, nullptr);

	// The h pair is the place in the horizontal bar, the v pair the one in the vertical bar. A w
	// or h of -1 leaves that size unchecked.
	struct Place
	{
		const char *kind;
		const char *text;
		int hx, hy, vx, vy, w, h;
	};
	// Each triangle pair lies side by side in both bars, so it takes 40 pixels of the horizontal
	// bar's length but 20 of the vertical one's. Three pairs bring Fit from 428 down to 368.
	const Place places[] = {
		{ "GX_RecButton", "", 3, 3, 3, 3, 24, 24 },
		{ "GX_RewindButton", "", 33, 3, 3, 33, 24, 24 },
		{ "GX_FastReverseButton", "", 58, 3, 3, 58, 24, 24 },
		{ "GX_ReverseButton", "", 83, 3, 3, 83, 24, 24 },
		{ "GX_FrameReverseButton", "", 108, 3, 3, 108, 24, 24 },
		{ "GX_StopButton", "", 133, 3, 3, 133, 24, 24 },
		{ "GX_FrameForwardButton", "", 158, 3, 3, 158, 24, 24 },
		{ "GX_ForwardButton", "", 183, 3, 3, 183, 24, 24 },
		{ "GX_FastForwardButton", "", 208, 3, 3, 208, 24, 24 },
		{ "GX_EndButton", "", 233, 3, 3, 233, 24, 24 },
		{ "GX_Title", "X:", 258, 6, 6, 258, -1, -1 },
		{ "GX_UpTriangleButton", "", 273, 5, 3, 273, 20, 20 },
		{ "GX_DownTriangleButton", "", 293, 5, 23, 273, 20, 20 },
		{ "GX_Title", "Y:", 313, 6, 6, 293, -1, -1 },
		{ "GX_UpTriangleButton", "", 328, 5, 3, 308, 20, 20 },
		{ "GX_DownTriangleButton", "", 348, 5, 23, 308, 20, 20 },
		{ "GX_Title", "T:", 368, 6, 6, 328, -1, -1 },
		{ "GX_UpTriangleButton", "", 383, 5, 3, 343, 20, 20 },
		{ "GX_DownTriangleButton", "", 403, 5, 23, 343, 20, 20 },
		{ "GX_SmallButton", "Fit", 428, 5, 3, 368, 40, -1 },
		{ "GX_SmallButton", "Label", -1, 5, 3, -1, 45, -1 },
		{ "GX_SmallButton", "Cut", -1, 5, 3, -1, 40, -1 },
		{ "GX_SmallButton", "Copy", -1, 5, 3, -1, 45, -1 },
		{ "GX_SmallButton", "Paste", -1, 5, 3, -1, 45, -1 },
	};
	const std::vector<GX_WindowBase *> &widgets = bar->get_children();
	// Widgets and places are matched by index below, so unequal counts must end the test here.
	ASSERT_EQ(widgets.size(), std::size(places));
	auto text_of = [](GX_WindowBase *w) -> std::string {
		if(auto *title = dynamic_cast<GX_Title *>(w)) return title->get_text();
		if(auto *button = dynamic_cast<GX_Button *>(w)) return button->get_text();
		return "";
	};
	// The second horizontal pass shows that flipping back restores the first places.
	for(int vertical : { 0, 1, 0 })
	{
		mwindow.flip_vertical(vertical);
		int after = 0;
		for(size_t i = 0; i < widgets.size(); i++)
		{
			const Place &p = places[i];
			GX_WindowBase *w = widgets[i];
			SCOPED_TRACE(testing::Message()
						 << p.kind << " \"" << p.text << "\" vertical " << vertical);
			EXPECT_STREQ(w->gx_class(), p.kind);
			EXPECT_EQ(text_of(w), p.text);
			if(p.w > 0)
			{
				EXPECT_EQ(w->get_w(), p.w);
			}
			if(p.h > 0)
			{
				EXPECT_EQ(w->get_h(), p.h);
			}
			const int x = vertical ? p.vx : (p.hx < 0 ? after : p.hx);
			const int y = vertical ? (p.vy < 0 ? after : p.vy) : p.hy;
			EXPECT_EQ(w->get_x(), x);
			EXPECT_EQ(w->get_y(), y);
			// The next edit button follows this one; the label button keeps
			// a further 5 pixels from Fit.
			const int gap = std::string(p.text) == "Fit" ? 5 : 0;
			// Adds the real size to the expected place, so one misplaced button does not shift the
			// places expected of those after it. Horizontally Fit ends at 428 + 40, and the gap
			// puts Label at 473; Cut follows at 518, Copy at 558 and Paste at 603.
			after = vertical ? y + w->get_h() + gap : x + w->get_w() + gap;
		}
	}
	// The named buttons are the bar's own.
	EXPECT_EQ(bar->record_button, widgets[0]);
	EXPECT_EQ(bar->rewind_button, widgets[1]);
	EXPECT_EQ(bar->stop_button, widgets[5]);
	EXPECT_EQ(bar->end_button, widgets[9]);
	// Play buttons count from fast reverse to fast forward and skip the stop button, widget 5, so
	// button 3 is widget 6, frame forward.
	const int play_widget[] = { 2, 3, 4, 6, 7, 8 };
	for(int b = 0; b < 6; b++) EXPECT_EQ(bar->play_button_of(b), widgets[play_widget[b]]) << b;
}

} // namespace
