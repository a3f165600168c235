// The event loop of a top-level window: ending it from another thread, the
// window lock, resize and close events and the test hook.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "gxkit/canvas.h"
#include "gxkit/mutex.h"
#include "gxkit/title.h"
#include "gxkit/window.h"
#include "testhome.h"
#include "win_testutil.h"

using wintest::LoopThread;
using wintest::TestDisplay;

TEST(WinLoop, SetDoneFromAnotherThreadEndsABlockedLoopPromptly)
{
	TestDisplay test;
	ASSERT_TRUE(test.get());
	GX_Window window(nullptr, 0, "loop", 200, 100, 0, 0, 0, 1);
	// Declared after the window, so that on an early return its destructor ends and joins the loop
	// before the window is destroyed.
	LoopThread loop(&window);
	// The loop now waits for events: nothing else wakes it.
	ASSERT_TRUE(test.ping(window.get_x_window()));
	// The clock starts only after the pong, so the 200 ms below cover waking the loop and joining
	// its thread, not the window's start.
	long start = wintest::now_ms();
	window.set_done(7);
	EXPECT_EQ(loop.join(), 7);
	EXPECT_LT(wintest::now_ms() - start, 200);
}

TEST(WinLoop, SetDoneBeforeRunEndsAtOnceAndTheWindowRunsAgain)
{
	GX_Window window(nullptr, 0, "again", 100, 100, 0, 0, 0, 1);
	// The result is set while no loop runs: run_window has to find it and return 3 without
	// waiting. The second run has to start afresh, so its pong shows that the old 3 did not end
	// it, and it returns its own 4.
	window.set_done(3);
	EXPECT_EQ(window.run_window(), 3);
	TestDisplay test;
	LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	EXPECT_EQ(loop.stop(4), 4);
}

TEST(WinLoop, OtherThreadsDrawUnderTheLockWhileTheLoopDispatches)
{
	TestDisplay test;
	GX_Window window(nullptr, 0, "lock", 300, 100, 0, 0, 0, 0);
	GX_Title *title = nullptr;
	GX_Canvas *canvas = nullptr;
	window.add_tool(title = new GX_Title(5, 5, "0"));
	window.add_subwindow(canvas = new GX_Canvas(0, 40, 300, 60, 0));
	LoopThread loop(&window);
	std::atomic<int> stop{ 0 };
	std::thread drawer([&] {
		for(int i = 1; i <= 200; i++)
		{
			window.lock_window();
			title->update(std::to_string(i).c_str());
			// The product puts i into all three colour bytes, without a carry since i stays below
			// 256: the last round draws 0xC8C8C8, which is read back below.
			canvas->set_color(i * 0x010101);
			canvas->draw_box(0, 0, 300, 60);
			canvas->flash();
			window.unlock_window();
		}
		stop = 1;
	});
	// The loop keeps answering while the drawer holds and releases the lock.
	int pings = 0;
	while(!stop.load())
	{
		ASSERT_TRUE(test.ping(window.get_x_window()));
		pings++;
	}
	drawer.join();
	// The drawer has ended, so this pong comes after its last drawing. Only then are the text and,
	// over the test's own connection, the pixmap read.
	ASSERT_TRUE(test.ping(window.get_x_window()));
	wintest::locked(&window, [&] { EXPECT_STREQ(title->get_text(), "200"); });
	EXPECT_EQ(test.pixel(canvas->get_pixmap(), 10, 10), 200 * 0x010101);
	EXPECT_GT(pings, 0);
	EXPECT_EQ(loop.stop(0), 0);
}

namespace {

// A window whose resize handler gives its lock to another thread and takes
// it back, as handlers that wait for other threads do.
class HandOverWindow : public GX_Window
{
public:
	HandOverWindow() : GX_Window(nullptr, 0, "hand over", 200, 100, 0, 0, 0, 1) {}

	// Entered with the window's lock held. It waits with the lock released until the helper has
	// had its turn, and takes the lock back so that the caller finds it as it was.
	int resize_event(int w, int h) override
	{
		resized_w = w;
		resized_h = h;
		unlock_window();
		// The helper can take the lock only because the handler released it.
		got_lock.lock();
		lock_window();
		handler_done = 1;
		return 1;
	}

	// Locked by the handler and unlocked by the helper, so it is a signal between two threads and
	// guards no data.
	Mutex got_lock{ 1 };
	// Set after resized_w and resized_h, so a thread that reads 1 here also sees both plain ints.
	std::atomic<int> handler_done{ 0 };
	int resized_w = 0, resized_h = 0;
};

} // namespace

TEST(WinLoop, AHandlerReleasesAndRetakesItsWindowLockWithoutDeadlock)
{
	TestDisplay test;
	HandOverWindow window;
	LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	std::thread helper([&] {
		window.lock_window();
		window.got_lock.unlock();
		window.unlock_window();
	});
	// Sent over the test's connection, so it reaches the window as a resize from outside. The next
	// ping is answered only after resize_event has returned.
	XResizeWindow(test.get(), window.get_x_window(), 250, 120);
	XFlush(test.get());
	ASSERT_TRUE(test.ping(window.get_x_window()));
	helper.join();
	EXPECT_EQ(window.handler_done.load(), 1);
	EXPECT_EQ(window.resized_w, 250);
	EXPECT_EQ(window.resized_h, 120);
	EXPECT_EQ(loop.stop(0), 0);
}

namespace {

class ResizeCounter : public GX_Window
{
public:
	// The minimum of 150x80 lies below every size in the steps, so it plays no part in the counts.
	ResizeCounter() : GX_Window(nullptr, 0, "resize", 200, 100, 150, 80, 0, 1) {}
	int resize_event(int w, int h) override
	{
		events++;
		last_w = w;
		last_h = h;
		return 1;
	}
	int events = 0, last_w = 0, last_h = 0;
};

} // namespace

TEST(WinLoop, ResizeEventsComeFromOutsideOnly)
{
	TestDisplay test;
	ResizeCounter window;
	LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	struct Step
	{
		const char *what;
		int by_program;
		int w, h;
		// A running total, not a count per step: the first step makes it 1, the two program
		// resizes and the request for the current 320x210 leave it there, and the last step makes
		// it 2.
		int events_after;
	};
	const Step steps[] = {
		{ "user makes it larger", 0, 300, 200, 1 },
		{ "program resizes", 1, 320, 210, 1 },
		{ "program resizes to the current size", 1, 320, 210, 1 },
		{ "user resizes to the program's size", 0, 320, 210, 1 },
		{ "user makes it smaller", 0, 160, 90, 2 },
	};
	for(const Step &step : steps)
	{
		if(step.by_program)
			wintest::locked(&window, [&] { window.resize_window(step.w, step.h); });
		else
		{
			XResizeWindow(test.get(), window.get_x_window(), step.w, step.h);
			XFlush(test.get());
		}
		ASSERT_TRUE(test.ping(window.get_x_window())) << step.what;
		// The loop's thread writes these fields in resize_event, so they are read under the lock.
		wintest::locked(&window, [&] {
			EXPECT_EQ(window.events, step.events_after) << step.what;
			EXPECT_EQ(window.get_w(), step.w) << step.what;
			EXPECT_EQ(window.get_h(), step.h) << step.what;
		});
	}
	EXPECT_EQ(window.last_w, 160);
	EXPECT_EQ(window.last_h, 90);
	loop.stop(0);
}

TEST(WinLoop, InitialSizeIsAtLeastTheMinimum)
{
	struct Case
	{
		// Width and height are raised independently: 375 becomes 415 while 260 stays, and 240
		// becomes 270 while 340 stays. A minimum of 0 changes nothing.
		int w, h, min_w, min_h, want_w, want_h;
	};
	const Case cases[] = {
		{ 375, 260, 415, 260, 415, 260 },
		{ 340, 240, 340, 270, 340, 270 },
		{ 600, 430, 0, 0, 600, 430 },
	};
	for(const Case &c : cases)
	{
		GX_Window window(nullptr, 0xAFAFAF, "size", c.w, c.h, c.min_w, c.min_h, 0, 1);
		EXPECT_EQ(window.get_w(), c.want_w);
		EXPECT_EQ(window.get_h(), c.want_h);
	}
}

TEST(WinLoop, CloseAnswersCancelUnlessTheWindowIsDisabled)
{
	TestDisplay test;
	struct Case
	{
		int disabled;
		int still_running_after_close;
	};
	const Case cases[] = { { 0, 0 }, { 1, 1 } };
	for(const Case &c : cases)
	{
		GX_Window window(nullptr, 0, "close", 200, 100, 0, 0, 0, 1);
		if(c.disabled) window.disable_window();
		LoopThread loop(&window);
		ASSERT_TRUE(test.ping(window.get_x_window()));
		test.send_close(window.get_x_window());
		if(c.still_running_after_close)
		{
			// This pong comes after the close message, so the disabled loop has already dealt with
			// it and gone on. That stop then returns 5 shows that the close left no answer behind.
			ASSERT_TRUE(test.ping(window.get_x_window()));
			EXPECT_TRUE(window.is_running());
			EXPECT_EQ(loop.stop(5), 5);
		}
		else
		{
			// The default answer is Cancel, never 0 (which means OK or
			// "overwrite" to the dialogs).
			EXPECT_EQ(loop.join(), 1);
		}
	}
}

TEST(WinLoop, TheHookIsInertUntilTurnedOn)
{
	TestDisplay test;
	GX_Window window(nullptr, 0, "hook", 100, 100, 0, 0, 0, 1);
	LoopThread loop(&window);
	Display *d = test.get();
	Atom ping_atom = XInternAtom(d, "GX_PING", False);
	Atom pong_atom = XInternAtom(d, "GX_PONG", False);
	XSelectInput(d, window.get_x_window(), PropertyChangeMask);
	// Written out here because TestDisplay::ping waits for an answer, and 1001 must not get one.
	auto send_ping = [&](long n) {
		XEvent event = {};
		event.xclient.type = ClientMessage;
		event.xclient.window = window.get_x_window();
		event.xclient.message_type = ping_atom;
		event.xclient.format = 32;
		event.xclient.data.l[0] = n;
		// With an event mask of 0 the server delivers the event to the client that created the
		// window, whatever that client has selected.
		XSendEvent(d, window.get_x_window(), False, 0, &event);
		XFlush(d);
	};
	// The TestDisplay constructor turned the hook on, so it has to be turned off first.
	gx_enable_test_hook(0);
	send_ping(1001);
	// A second connection's ping cannot overtake the first: make sure the
	// loop handled 1001 before the hook goes on, with a round trip through a
	// resize that the loop must see first.
	XResizeWindow(d, window.get_x_window(), 120, 120);
	XSync(d, False);
	bool handled = false;
	// Up to 500 rounds of at most 10 ms bound the wait to about 5 s. The poll only serves as a
	// pause between two looks at the width.
	for(int i = 0; i < 500 && !handled; i++)
	{
		handled = wintest::locked(&window, [&] { return window.get_w() == 120; });
		if(!handled)
		{
			pollfd fd = { ConnectionNumber(d), POLLIN, 0 };
			poll(&fd, 1, 10);
		}
	}
	ASSERT_TRUE(handled);
	gx_enable_test_hook(1);
	send_ping(1002);
	ASSERT_TRUE(test.wait_property(window.get_x_window(), pong_atom, 1002, 5000));
	// wait_property keeps the other values it reads on its way to 1002, so a 1001 here would mean
	// an answer given while the hook was off.
	EXPECT_TRUE(test.seen_values.empty());
	loop.stop(0);
}

TEST(WinLoop, ThePingWritesTheWidgetTree)
{
	TestDisplay test;
	std::string path = testing_support::test_home() + "/dump.txt";
	// Set before the loop's thread starts, so the environment does not change while that thread
	// may read it.
	setenv("GX_TEST_DUMP", path.c_str(), 1);
	// A subclass, so that the dump has to show the object's own class beside the toolkit's type.
	struct HelloTitle : GX_Title
	{
		HelloTitle() : GX_Title(10, 20, "Hello") {}
	};
	GX_Window window(nullptr, 0, "Ostrel: Dump", 200, 100, 0, 0, 0, 1);
	window.add_tool(new HelloTitle);
	window.add_subwindow(new GX_Canvas(0, 50, 200, 50, 0));
	LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	unsetenv("GX_TEST_DUMP");
	std::string dump = testing_support::read_file(path);
	EXPECT_NE(dump.find("GX_Window title=\"Ostrel: Dump\""), std::string::npos) << dump;
	EXPECT_NE(dump.find("  GX_Title class=HelloTitle text=\"Hello\" x=10 y=20"), std::string::npos)
		<< dump;
	EXPECT_NE(dump.find("  GX_Canvas x=0 y=50 w=200 h=50 enabled=1"), std::string::npos) << dump;
	loop.stop(0);
}

TEST(WinLoop, HiddenCreationShowHideAndTitle)
{
	TestDisplay test;
	// Asks the server over the test's connection, so it checks what is really on the screen and
	// not the window's own hidden flag.
	auto map_state = [&](Window w) {
		XWindowAttributes attributes;
		XGetWindowAttributes(test.get(), w, &attributes);
		return attributes.map_state;
	};
	struct Case
	{
		int hidden;
		int mapped_when_running;
	};
	for(Case c : { Case{ 1, IsUnmapped }, Case{ 0, IsViewable } })
	{
		GX_Window window(nullptr, 0, "Ostrel", 200, 100, 0, 0, 1, c.hidden);
		EXPECT_EQ(window.get_hidden(), c.hidden);
		LoopThread loop(&window);
		ASSERT_TRUE(test.ping(window.get_x_window()));
		EXPECT_EQ(map_state(window.get_x_window()), c.mapped_when_running) << c.hidden;
		wintest::locked(&window, [&] {
			window.show_window();
			window.set_title("Ostrel: x.htal");
		});
		ASSERT_TRUE(test.ping(window.get_x_window()));
		EXPECT_EQ(map_state(window.get_x_window()), IsViewable);
		char *name = nullptr;
		XFetchName(test.get(), window.get_x_window(), &name);
		ASSERT_TRUE(name);
		EXPECT_STREQ(name, "Ostrel: x.htal");
		XFree(name);
		wintest::locked(&window, [&] { window.hide_window(); });
		ASSERT_TRUE(test.ping(window.get_x_window()));
		EXPECT_EQ(map_state(window.get_x_window()), IsUnmapped);
		EXPECT_EQ(window.get_hidden(), 1);
		loop.stop(0);
	}
}

TEST(WinLoop, AWindowWithoutAServerFailsCleanly)
{
	GX_Window window(":9999", 0, "nowhere", 200, 100, 0, 0, 0, 0);
	EXPECT_EQ(window.get_display(), nullptr);
	GX_Title *title = nullptr;
	window.add_tool(title = new GX_Title(0, 0, "text"));
	title->update("still text");
	window.set_title("x");
	EXPECT_EQ(window.clipboard_len(), 0);
	// Without a display there are no events to wait for, so the loop returns 1 at once, the same
	// answer as a close.
	EXPECT_EQ(window.run_window(), 1);
}

// A thread that ends the loop may still be inside set_done when the window's
// owner deletes it: the wake pipe is closed only after that thread's byte
// went out, so no byte lands in a file that reuses the descriptor.
TEST(WinLoop, AWindowDeletedRightAfterSetDoneGetsNoLateByte)
{
	TestDisplay test;
	ASSERT_TRUE(test.get());
	// The overlap of set_done and delete depends on timing, so it gets many chances.
	for(int round = 0; round < 40; round++)
	{
		SCOPED_TRACE(round);
		auto *window = new GX_Window(nullptr, 0, "late", 50, 50, 0, 0, 0, 1);
		std::thread loop([window] { window->run_window(); });
		ASSERT_TRUE(test.ping(window->get_x_window()));
		std::thread ender([window] { window->set_done(0); });
		// The loop can end as soon as it sees the result, while ender is still inside set_done;
		// the delete below then meets that call.
		loop.join();
		delete window;
		// Descriptors just freed are the lowest: a new pipe likely takes them.
		int fds[2];
		// Non-blocking, so that reading the empty pipe gives -1 instead of waiting.
		ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
		// Joined before the read: a byte that set_done wrote late would be in the pipe by now.
		ender.join();
		char byte;
		EXPECT_EQ(read(fds[0], &byte, 1), -1);
		close(fds[0]);
		close(fds[1]);
	}
}
