// The video output window: its thread and window with and without the main
// window, its size from the project's aspect ratio, its rc keys.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "devices/videowindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"
#include "testhome.h"

#include <memory>
#include <string>

using testing_support::make_temp_dir;
using testing_support::write_file;

TEST(VideoWindow, WithoutTheMainWindowItHasNoWindow)
{
	MainWindow mwindow;
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	ASSERT_TRUE(write_file(path, "VIDEOVISIBLE 0\nPLAYVIDEOW 400\n"));
	Defaults defaults(path.c_str());
	defaults.load();
	VideoWindow window(&mwindow);
	window.load_defaults(&defaults);
	EXPECT_EQ(window.visible, 0);
	EXPECT_EQ(window.width, 400);
	window.create_objects();
	EXPECT_EQ(window.gui, nullptr);
	EXPECT_EQ(window.start(), 0);
	EXPECT_EQ(window.join(), 0);
	EXPECT_EQ(window.get_w(), 0);
	EXPECT_EQ(window.resize_window(), 0);
	window.update_defaults(&defaults);
	EXPECT_EQ(defaults.get("PLAYVIDEOW", 0), 400);
	EXPECT_EQ(defaults.get("VIDEOVISIBLE", -1), 0);
}

TEST(VideoWindow, WindowFollowsTheAspectRatioAndEndsWithItsThread)
{
	gx_init_threads();
	MainWindow mwindow;
	mwindow.gui = new MainWindowGUI("", 200, 100);
	ASSERT_NE(mwindow.gui->get_display(), nullptr);
	mwindow.output_w = 720;
	mwindow.output_h = 480;
	mwindow.aspect_w = 4;
	mwindow.aspect_h = 3;
	{
		VideoWindow window(&mwindow);
		Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
		window.load_defaults(&defaults);
		EXPECT_EQ(window.visible, 1);
		window.create_objects();
		ASSERT_NE(window.gui, nullptr);
		EXPECT_EQ(window.get_w(), 320);
		// 320 over 4:3 held in single precision falls just short of 240.
		EXPECT_EQ(window.get_h(), 239);
		// 320 of the 720 pixels the output shows at 4:3.
		EXPECT_STREQ(window.gui->get_title(), "Ostrel: Video out 44%");
		ASSERT_EQ(window.start(), 0);

		mwindow.aspect_w = 16;
		mwindow.aspect_h = 9;
		window.width = 640;
		window.resize_window();
		EXPECT_EQ(window.get_w(), 640);
		EXPECT_EQ(window.get_h(), 359);
		// 16:9 shows 853 pixels across.
		EXPECT_STREQ(window.gui->get_title(), "Ostrel: Video out 75%");
		window.hide_window();
		EXPECT_EQ(window.visible, 0);
		EXPECT_TRUE(window.gui->get_hidden());
		window.update_defaults(&defaults);
		EXPECT_EQ(defaults.get("VIDEOVISIBLE", -1), 0);
		// Leaving the scope ends the window's loop and joins the thread.
	}
	delete mwindow.gui;
	mwindow.gui = nullptr;
}
