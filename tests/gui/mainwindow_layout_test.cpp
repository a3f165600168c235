// The main window's layout and the track canvas's cursor arithmetic, without X.
#include <gtest/gtest.h>

#include "gui/mainwindowlayout.h"
#include "gui/trackcanvas.h"

namespace {

using R = MainWindowRect;

// The first four fields go into compute(), the rest are what it must return. Top and bottom bound
// the canvas across the tracks: y 73 to 222 when horizontal, but x 605 down to 50 when vertical,
// where top is the larger number.
struct LayoutCase
{
	int w, h, menu_h, vertical;
	int top, bottom;
	R buttonbar, timebar, patchbay, canvas, track_scroll, time_scroll, statusbar;
};

TEST(MainWindowLayout, EveryPartInBothOrientations)
{
	// The canvas gets what the fixed parts leave. At 640 x 263 horizontal that is 640 - 130 - 17 =
	// 493 wide and 263 - 73 - 17 - 24 = 149 high. Vertically the two scroll bars trade sides: the
	// track scroll lies below the canvas and the time scroll at the right.
	const LayoutCase cases[] = {
		// The default size with a 25-pixel menu bar.
		{ 640,
		  263,
		  25,
		  0,
		  73,
		  222,
		  { 0, 25, 640, 30 },
		  { 0, 55, 640, 18 },
		  { 0, 73, 130, 149 },
		  { 130, 73, 493, 149 },
		  { 623, 73, 17, 149 },
		  { 0, 222, 640, 17 },
		  { 0, 239, 640, 24 } },
		{ 640,
		  263,
		  25,
		  1,
		  605,
		  50,
		  { 0, 25, 50, 214 },
		  { 605, 25, 18, 214 },
		  { 50, 25, 555, 45 },
		  { 50, 70, 555, 152 },
		  { 50, 222, 555, 17 },
		  { 623, 25, 17, 214 },
		  { 0, 239, 640, 24 } },
		// A resize to 1280 x 800.
		{ 1280,
		  800,
		  25,
		  0,
		  73,
		  759,
		  { 0, 25, 1280, 30 },
		  { 0, 55, 1280, 18 },
		  { 0, 73, 130, 686 },
		  { 130, 73, 1133, 686 },
		  { 1263, 73, 17, 686 },
		  { 0, 759, 1280, 17 },
		  { 0, 776, 1280, 24 } },
		{ 1280,
		  800,
		  25,
		  1,
		  1245,
		  50,
		  { 0, 25, 50, 751 },
		  { 1245, 25, 18, 751 },
		  { 50, 25, 1195, 45 },
		  { 50, 70, 1195, 689 },
		  { 50, 759, 1195, 17 },
		  { 1263, 25, 17, 751 },
		  { 0, 776, 1280, 24 } },
		// Below the minimum the parts keep the minimum's places.
		{ 10,
		  10,
		  0,
		  0,
		  48,
		  119,
		  { 0, 0, 240, 30 },
		  { 0, 30, 240, 18 },
		  { 0, 48, 130, 71 },
		  { 130, 48, 93, 71 },
		  { 223, 48, 17, 71 },
		  { 0, 119, 240, 17 },
		  { 0, 136, 240, 24 } },
	};
	for(const LayoutCase &c : cases)
	{
		const MainWindowLayout l = MainWindowLayout::compute(c.w, c.h, c.menu_h, c.vertical);
		SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " vertical " << c.vertical);
		EXPECT_EQ(l.top, c.top);
		EXPECT_EQ(l.bottom, c.bottom);
		EXPECT_EQ(l.buttonbar, c.buttonbar);
		EXPECT_EQ(l.timebar, c.timebar);
		EXPECT_EQ(l.patchbay, c.patchbay);
		EXPECT_EQ(l.canvas, c.canvas);
		EXPECT_EQ(l.track_scroll, c.track_scroll);
		EXPECT_EQ(l.time_scroll, c.time_scroll);
		EXPECT_EQ(l.statusbar, c.statusbar);
		for(const R *r : { &l.buttonbar, &l.timebar, &l.patchbay, &l.canvas, &l.track_scroll,
						   &l.time_scroll, &l.statusbar })
		{
			// X refuses windows of zero width or height, so each part must keep at least one
			// pixel.
			EXPECT_GT(r->w, 0);
			EXPECT_GT(r->h, 0);
			// The bound is the larger of window and minimum, since the 10 x 10 case is laid out to
			// 240 x 160, past the window's own edges.
			EXPECT_LE(r->x + r->w, std::max(c.w, MainWindowLayout::min_w));
			EXPECT_LE(r->y + r->h, std::max(c.h, MainWindowLayout::min_h));
		}
	}
}

} // namespace
