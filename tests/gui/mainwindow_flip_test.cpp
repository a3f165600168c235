// The main window flips between the two orientations in place: the track
// canvas and the scroll bars move to the other layout's places.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "core/tracks.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/timebar.h"
#include "gui/trackcanvas.h"
#include "gxkit/defaults.h"
#include "testhome.h"

using testing_support::make_temp_dir;

namespace {

MainWindowRect rect_of(GX_WindowBase *w)
{
	return { w->get_x(), w->get_y(), w->get_w(), w->get_h() };
}

TEST(MainWindowGUI, FlipAndResizeMoveTheCanvasAndScrollBars)
{
	gx_init_threads();
	MainWindow mwindow;
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	mwindow.defaults = &defaults;
	auto *gui = new MainWindowGUI("", 640, 263);
	mwindow.gui = gui;
	gui->create_objects(&mwindow);
	mwindow.tracks = new Tracks(&mwindow);
	mwindow.tracks->canvas = gui->track_canvas;

	struct Step
	{
		int vertical, w, h;
	} steps[] = { { 0, 640, 263 }, { 1, 640, 263 }, { 1, 900, 500 }, { 0, 900, 500 } };
	for(const Step &s : steps)
	{
		SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " vertical " << s.vertical);
		if(s.w != gui->get_w() || s.h != gui->get_h())
		{
			gui->reposition_window(0, 0, s.w, s.h);
			gui->resize_event(s.w, s.h);
		}
		mwindow.flip_vertical(s.vertical);
		const MainWindowLayout l = MainWindowLayout::compute(s.w, s.h, gui->menu_h(), s.vertical);
		EXPECT_EQ(rect_of(gui->track_canvas), l.canvas);
		EXPECT_EQ(rect_of(gui->time_scroll->bar()), l.time_scroll);
		EXPECT_EQ(rect_of(gui->track_scroll->bar()), l.track_scroll);
		EXPECT_EQ(mwindow.get_top(), l.top);
		EXPECT_EQ(mwindow.get_bottom(), l.bottom);
		EXPECT_EQ(mwindow.tracks->view_pixels(), s.vertical ? l.canvas.h : l.canvas.w);
	}

	delete mwindow.tracks;
	mwindow.tracks = nullptr;
	delete mwindow.timebar;
	mwindow.timebar = nullptr;
	delete gui;
	mwindow.gui = nullptr;
	mwindow.defaults = nullptr;
}

} // namespace
