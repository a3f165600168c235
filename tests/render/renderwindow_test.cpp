// The render dialog as a real window: its title and controls where the
// dialog's table puts them, opening on the render's choices.  Clicks, keys
// and the dialog's loop are driven through the program in
// tests/gui/render_program_test.cpp.

// Before the X headers, whose macros would clash with its names.
#include <gtest/gtest.h>

#include "../gxkit/win_testutil.h"
#include "core/mainwindow.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/windowlock.h"
#include "render/render.h"
#include "render/renderwindow.h"
#include "wait_until.h"

#include <string>

TEST(RenderWindow, HasTheControlsOfItsTableOnTheRendersChoices)
{
	const struct
	{
		int list_mode;
		const char *title;
	} cases[] = { { 0, "Select a file to render to:" },
				  { 1, "Select the first file to render to:" } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.title);
		MainWindow mwindow;
		Render render(&mwindow, c.list_mode);
		render.settings.update_path("/tmp/out.wav");
		RenderWindow window(nullptr, &render);
		ASSERT_EQ(window.create_objects(), 0);
		EXPECT_STREQ(window.get_title(), "Ostrel: Render");
		EXPECT_EQ(window.get_w(), 410);
		EXPECT_EQ(window.get_h(), 350);
		EXPECT_STREQ(window.path->get_text(), "/tmp/out.wav");
		EXPECT_STREQ(window.format->get_text(), "WAV");

		const struct
		{
			GX_WindowBase *control;
			int x, y;
		} places[] = { { window.to_tracks, 5, 280 },
					   { window.ok, 80, 305 },
					   { window.cancel, 280, 305 } };
		for(const auto &p : places)
		{
			EXPECT_EQ(p.control->get_x(), p.x);
			EXPECT_EQ(p.control->get_y(), p.y);
		}
		EXPECT_STREQ(window.to_tracks->get_caption(), "Overwrite project with output");
		EXPECT_GE(window.to_tracks->get_h(), 17);
		EXPECT_EQ(window.to_tracks->get_value(), 1);
		EXPECT_STREQ(window.ok->get_text(), "Make it so!");
		EXPECT_STREQ(window.cancel->get_text(), "Cancel");

		wintest::LoopThread loop(&window);
		testing_support::wait_until([&] { return window.is_running() && window.get_x_window(); });
		ASSERT_TRUE(window.is_running());
		{
			GX_WindowLock hold(&window);
			const std::string tree = window.dump_tree();
			EXPECT_NE(tree.find(std::string("text=\"") + c.title + "\""), std::string::npos)
				<< tree;
			// The two menu items choose the mode: the dialog has no switch
			// for it, and no toggle but the paste switch and the format
			// tools' own.
			EXPECT_EQ(tree.find("stretch"), std::string::npos) << tree;
			EXPECT_NE(tree.find("class=RenderToTracks"), std::string::npos) << tree;
			EXPECT_NE(tree.find("class=RenderOK"), std::string::npos) << tree;
			EXPECT_NE(tree.find("class=RenderCancel"), std::string::npos) << tree;
		}
		EXPECT_EQ(loop.stop(1), 1);
		EXPECT_EQ(render.list_mode, c.list_mode);
	}
}
