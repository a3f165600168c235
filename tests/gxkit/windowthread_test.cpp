// A thread that owns a top-level window: the window starts as the flag says,
// show and hide keep flag and window together from any thread, the window
// manager's close hides the window without ending its loop, and deleting
// the owner ends the loop and joins.
#include <gtest/gtest.h>

#include "gxkit/windowthread.h"
#include "gxkit/windowlock.h"
#include "win_testutil.h"

#include <thread>
#include <vector>

using wintest::TestDisplay;

namespace {

class OwnedWindow : public GX_WindowThread<GX_ThreadWindow>
{
public:
	explicit OwnedWindow(int visible) : GX_WindowThread(visible) {}
	~OwnedWindow() override { end_window(); }
	void make_window() { gui = new GX_ThreadWindow(visible, nullptr, "owned", 120, 90); }
};

} // namespace

TEST(WindowThread, WithoutAWindowOnlyTheFlagChanges)
{
	OwnedWindow owner(1);
	owner.hide_window();
	EXPECT_EQ(owner.visible, 0);
	owner.show_window();
	EXPECT_EQ(owner.visible, 1);
	// The thread has no loop to run and ends at once.
	ASSERT_EQ(owner.start(), 0);
	EXPECT_EQ(owner.join(), 0);
}

TEST(WindowThread, WindowStartsAsTheFlagSays)
{
	TestDisplay test;
	ASSERT_NE(test.get(), nullptr);
	for(int visible : { 0, 1 })
	{
		OwnedWindow owner(visible);
		owner.make_window();
		EXPECT_EQ(owner.gui->get_hidden(), !visible) << "visible " << visible;
	}
}

TEST(WindowThread, FlagAndWindowAgreeAfterShowsAndHidesFromManyThreads)
{
	TestDisplay test;
	ASSERT_NE(test.get(), nullptr);
	OwnedWindow owner(0);
	owner.make_window();
	ASSERT_EQ(owner.start(), 0);
	std::vector<std::thread> threads;
	for(int t = 0; t < 8; t++)
		threads.emplace_back([&owner, t] {
			for(int i = 0; i < 20; i++) (i + t) % 2 ? owner.show_window() : owner.hide_window();
		});
	for(std::thread &thread : threads) thread.join();
	GX_WindowLock hold(owner.gui);
	EXPECT_EQ(owner.gui->get_hidden(), !owner.visible);
}

TEST(WindowThread, CloseHidesTheWindowAndTheLoopGoesOnUntilDeleted)
{
	TestDisplay test;
	ASSERT_NE(test.get(), nullptr);
	auto *owner = new OwnedWindow(1);
	owner->make_window();
	ASSERT_EQ(owner->start(), 0);
	Window xwindow = owner->gui->get_x_window();
	ASSERT_TRUE(test.ping(xwindow));
	test.send_close(xwindow);
	ASSERT_TRUE(test.ping(xwindow));
	EXPECT_EQ(owner->visible, 0);
	EXPECT_TRUE(owner->gui->get_hidden());
	EXPECT_TRUE(owner->gui->is_running());
	EXPECT_TRUE(owner->running());
	// Showing it again after a close works as before it.
	owner->show_window();
	EXPECT_EQ(owner->visible, 1);
	EXPECT_FALSE(owner->gui->get_hidden());
	delete owner;
}
