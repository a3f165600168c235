// The render dialog as a real window: it opens on the render's choices,
// hands the changed ones over on OK and leaves the render alone on Cancel.

// Before the X headers, whose macros would clash with its names.
#include <gtest/gtest.h>

#include "../gxkit/win_testutil.h"
#include "core/mainwindow.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/toggle.h"
#include "gxkit/windowlock.h"
#include "media/file.h"
#include "render/render.h"
#include "render/renderwindow.h"
#include "wait_until.h"

#include <string>
#include <thread>

TEST(RenderWindow, OpensOnTheChoicesAndHandsThemOverOnOk)
{
	const struct
	{
		int answer;
		bool applied;
	} cases[] = { { 0, true }, { 1, false } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.answer ? "Cancel" : "OK");
		MainWindow mwindow;
		Render render(&mwindow, 0);
		render.settings.update_path("/tmp/out.wav");
		RenderWindow window(nullptr, &render);
		ASSERT_EQ(window.create_objects(), 0);
		EXPECT_STREQ(window.path->get_text(), "/tmp/out.wav");
		EXPECT_STREQ(window.format->get_text(), "WAV");
		EXPECT_EQ(window.list->get_value(), 0);
		EXPECT_EQ(window.to_tracks->get_value(), 1);
		EXPECT_EQ(window.format->total_items(), 4);

		wintest::LoopThread loop(&window);
		testing_support::wait_until([&] { return window.is_running() && window.get_x_window(); });
		ASSERT_TRUE(window.is_running());
		{
			GX_WindowLock hold(&window);
			window.path->update("/tmp/take001.mov");
			window.format->update("Quicktime");
			window.list->update(1);
			window.to_tracks->update(0);
		}
		const int answer = loop.stop(c.answer);
		EXPECT_EQ(answer, c.answer);
		if(!answer) window.apply();

		EXPECT_STREQ(render.settings.path, c.applied ? "/tmp/take001.mov" : "/tmp/out.wav");
		EXPECT_EQ(render.settings.format, c.applied ? FILE_MOV : FILE_WAV);
		EXPECT_EQ(render.list_mode, c.applied ? 1 : 0);
		EXPECT_EQ(render.render_to_tracks, c.applied ? 0 : 1);
	}
}
