// Layout and looks without input: edit markers in both layouts, subwindows
// moved by distances, the main window's group, and what pots and the pan
// control draw for their values.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cmath>
#include <vector>

#include "gxkit/canvas.h"
#include "gxkit/pan.h"
#include "gxkit/pot.h"
#include "gxkit/subwindow.h"
#include "gxkit/window.h"
#include "win_testutil.h"

using wintest::TestDisplay;

namespace {

constexpr int side = 40;

// Returns the widget's whole pixmap row by row, so pixel (x, y) is at y * width + x. The sync
// comes first because the test reads over a different connection from the one that draws.
std::vector<unsigned long> read_back(TestDisplay &test, GX_Window &window, GX_WindowBase *object)
{
	XSync(window.get_display(), False);
	return test.pixels(object->get_pixmap(), 0, 0, object->get_w(), object->get_h());
}

} // namespace

TEST(WinLayout, VerticalEditMarkersAreTheHorizontalOnesTransposed)
{
	TestDisplay test;
	GX_Window window(nullptr, 0, "markers", side, side, 0, 0, 0, 1);
	GX_Canvas *canvas = window.add_subwindow(new GX_Canvas(0, 0, side, side, 0));
	using Draw = int (GX_Canvas::*)(int, int, int);
	struct Case
	{
		const char *what;
		Draw draw;
	};
	const Case cases[] = {
		{ "start marker", &GX_Canvas::draw_start_edit },
		{ "end marker", &GX_Canvas::draw_end_edit },
	};
	for(const Case &c : cases)
	{
		// Index 0 holds the horizontal marker and index 1 the vertical one.
		std::vector<unsigned long> layouts[2];
		for(int vertical = 0; vertical < 2; vertical++)
		{
			canvas->clear_box(0, 0, side, side);
			canvas->set_opaque();
			canvas->set_color(0xFFFFFF);
			(canvas->*c.draw)(20, 20, vertical);
			layouts[vertical] = read_back(test, window, canvas);
		}
		int lit = 0;
		for(int y = 0; y < side; y++)
			for(int x = 0; x < side; x++)
			{
				lit += layouts[0][y * side + x] != 0;
				// The second index swaps x and y: a pixel at (22, 20) in the horizontal marker
				// must appear at (20, 22) in the vertical one. This works because the canvas is
				// square and the marker is drawn at (20, 20), a point on the diagonal.
				ASSERT_EQ(layouts[1][y * side + x], layouts[0][x * side + y])
					<< c.what << " at " << x << "," << y;
			}
		// Two blank pictures are also transposes of each other, so some pixels have to be lit.
		EXPECT_GT(lit, 20) << c.what;
		// In XOR mode the vertical marker drawn twice leaves a pattern intact.
		for(int y = 0; y < side; y++)
			for(int x = 0; x < side; x++)
			{
				// With side 40 the red and green parts reach at most 195 and 234, so neither
				// spills into the next colour byte.
				canvas->set_color((x * 5) << 16 | (y * 6) << 8 | 0x33);
				canvas->draw_box(x, y, 1, 1);
			}
		std::vector<unsigned long> before = read_back(test, window, canvas);
		canvas->set_inverse();
		canvas->set_color(0xFFFFFF);
		(canvas->*c.draw)(20, 20, 1);
		// A single draw must change something, or the restoration below would prove nothing.
		EXPECT_NE(read_back(test, window, canvas), before) << c.what;
		(canvas->*c.draw)(20, 20, 1);
		canvas->set_opaque();
		EXPECT_EQ(read_back(test, window, canvas), before) << c.what;
	}
}

TEST(WinLayout, ChangeXAndChangeYMoveByDistances)
{
	TestDisplay test;
	GX_Window window(nullptr, 0, "strips", 400, 300, 0, 0, 0, 1);
	GX_SubWindow *strip = window.add_subwindow(new GX_SubWindow(10, 20, 50, 60, -1));
	struct Step
	{
		int dx, dy;
		int x, y;
	};
	// Every step starts where the last one ended: 10 + 70 = 80, and later 5 - 20 = -15, so a strip
	// may lie partly outside its parent.
	const Step steps[] = {
		{ 70, 0, 80, 20 }, { 0, 35, 80, 55 },      { -75, 0, 5, 55 },
		{ 0, -55, 5, 0 },  { -20, -10, -15, -10 }, { 0, 0, -15, -10 },
	};
	for(const Step &step : steps)
	{
		// An axis without a distance is skipped, except that the step of 0, 0 still calls
		// change_x(0) to show that it moves nothing.
		if(step.dx || !step.dy) strip->change_x(step.dx);
		if(step.dy) strip->change_y(step.dy);
		XSync(window.get_display(), False);
		Window root;
		int gx = 0, gy = 0;
		unsigned int gw = 0, gh = 0, border = 0, depth = 0;
		// Asks the server for the real position, since the toolkit's own record could be right
		// while the X window stayed behind.
		ASSERT_TRUE(XGetGeometry(test.get(), strip->get_x_window(), &root, &gx, &gy, &gw, &gh,
								 &border, &depth));
		EXPECT_EQ(strip->get_x(), step.x) << step.dx << "," << step.dy;
		EXPECT_EQ(strip->get_y(), step.y) << step.dx << "," << step.dy;
		EXPECT_EQ(gx, step.x);
		EXPECT_EQ(gy, step.y);
		// The size stays.
		EXPECT_EQ(gw, 50u);
		EXPECT_EQ(gh, 60u);
	}
}

TEST(WinLayout, WindowsJoinTheMainWindowsGroupWhileItExists)
{
	TestDisplay test;
	// Returns 0 both when the window has no hints and when the hints name no group. Xlib allocates
	// the hints, so they are freed here after the group is read.
	auto group_of = [&](GX_Window &window) -> unsigned long {
		XSync(window.get_display(), False);
		XWMHints *hints = XGetWMHints(test.get(), window.get_x_window());
		if(!hints) return 0;
		unsigned long group = (hints->flags & WindowGroupHint) ? hints->window_group : 0;
		XFree(hints);
		return group;
	};
	auto *main_window = new GX_Window(nullptr, 0, "main", 100, 100, 0, 0, 1, 1);
	GX_Window dialog(nullptr, 0, "dialog", 100, 100, 0, 0, 0, 1);
	unsigned long leader = main_window->get_x_window();
	EXPECT_EQ(group_of(*main_window), leader);
	EXPECT_EQ(group_of(dialog), leader);
	// The main window is deleted before the next one is made, because a window created now must
	// not name a leader that no longer exists.
	delete main_window;
	GX_Window later(nullptr, 0, "later", 100, 100, 0, 0, 0, 1);
	EXPECT_EQ(group_of(later), 0u);
}

TEST(WinLayout, PotsAndThePanDrawTheirValues)
{
	TestDisplay test;
	GX_Window window(nullptr, 0xAFAFAF, "knobs", 200, 100, 0, 0, 0, 1);
	GX_IPot *pot = nullptr;
	int angles[] = { 180, 0 };
	GX_Pan *pan = nullptr;
	window.add_tool(pot = new GX_IPot(10, 10, 0, 0, 100));
	window.add_tool(pan = new GX_Pan(100, 10, 50, 150, 1.0f, 2, angles, 0, 0));
	int pw = pot->get_w(), ph = pot->get_h();
	// Points on the pointer line two thirds out, for the angle of a value.
	auto line_point = [&](double degrees, int &x, int &y) {
		double a = degrees * M_PI / 180.0;
		double r = (pw / 2 - 6) * 2.0 / 3.0;
		x = pw / 2 + static_cast<int>(std::lround(r * std::cos(a)));
		y = ph / 2 - static_cast<int>(std::lround(r * std::sin(a)));
	};
	struct PotCase
	{
		int value;
		double on_degrees, off_degrees; // the line lies at the first, not at the second
	};
	// The pointer sweeps 270 degrees clockwise from 225, so 50 of 100 stands at 225 - 135 = 90,
	// straight up.
	const PotCase pot_cases[] = { { 0, 225, -45 }, { 100, -45, 225 }, { 50, 90, 225 } };
	for(const PotCase &c : pot_cases)
	{
		pot->update(c.value);
		std::vector<unsigned long> pixels = read_back(test, window, pot);
		int x, y;
		line_point(c.on_degrees, x, y);
		EXPECT_EQ(pixels[y * pw + x], 0x000000u) << c.value;
		line_point(c.off_degrees, x, y);
		EXPECT_NE(pixels[y * pw + x], 0x000000u) << c.value;
	}

	// The stick's cross follows update(); the channel marks sit at their angles.
	struct PanCase
	{
		int stick_x, stick_y;
		int cross_x, cross_y; // in the control: centre + stick * (size / 2) / virtual_r
	};
	// Stick -90 moves the cross by -90 * 25 / 150 = -15 pixels, and 60 moves it 10 pixels down.
	// Full right would be column 50, one past the edge, so the last column is used.
	const PanCase pan_cases[] = { { 0, 0, 25, 25 },
								  { 150, 0, 50 - 1, 25 },
								  { -90, 60, 25 - 15, 25 + 10 } };
	for(const PanCase &c : pan_cases)
	{
		pan->update(c.stick_x, c.stick_y);
		std::vector<unsigned long> pixels = read_back(test, window, pan);
		int x = std::min(c.cross_x, 49);
		EXPECT_EQ(pixels[c.cross_y * 50 + x], 0xFFE040u) << c.stick_x << "," << c.stick_y;
		// Once the stick has moved, the old cross must be gone from the centre.
		if(c.stick_x || c.stick_y)
		{
			EXPECT_NE(pixels[25 * 50 + 25], 0xFFE040u);
		}
		// Marks at 180 and 0 degrees, on the radius size / 2 - 2.
		EXPECT_EQ(pixels[24 * 50 + 2], 0xC0D0E0u);
		// The radius is 50 / 2 - 2 = 23, which puts the marks at columns 25 - 23 = 2 and 25 + 23 =
		// 48.
		EXPECT_EQ(pixels[24 * 50 + 48], 0xC0D0E0u);
	}
	// The vector lives only until the end of this statement, so a control that kept the pointer
	// would be left with a dangling one. The mark for 90 degrees appears at the top, and the old
	// one at 180 has to vanish.
	pan->change_channels(2, std::vector<int>{ 90, 270 }.data());
	std::vector<unsigned long> pixels = read_back(test, window, pan);
	EXPECT_EQ(pixels[2 * 50 + 25], 0xC0D0E0u);
	EXPECT_NE(pixels[24 * 50 + 2], 0xC0D0E0u);
}
