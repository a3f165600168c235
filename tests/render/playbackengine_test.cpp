// The transport's states and positions.
#include <gtest/gtest.h>

#include "headless_project.h"
#include "render/renderengine.h"
#include "wait_until.h"
#include "render/playbackengine.h"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

TEST(PlaybackEngine, PassRunsThroughItsRangeAndRemembersWhereItEnded)
{
	PlaybackEngine engine(nullptr);
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);
	engine.set_range(100, 500, 100, 0, 1.0);
	EXPECT_EQ(engine.start_playback(), 1);
	EXPECT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
	EXPECT_EQ(engine.state, PlaybackEngine::ARMED);
	EXPECT_EQ(engine.arm_playback(0, 0, 0, nullptr), 1);
	EXPECT_EQ(engine.start_playback(), 0);
	auto done = std::async(std::launch::async, [&engine] { return engine.wait_for_completion(); });
	ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);
	EXPECT_EQ(engine.get_position(), 500);
}

TEST(PlaybackEngine, StoppingAnArmedPassMovesTheRangeEdge)
{
	PlaybackEngine engine(nullptr);
	engine.set_range(0, 1000, 250, 0, 1.0);
	engine.arm_playback(0, 0, 0, nullptr);
	EXPECT_EQ(engine.stop_playback(1), 0);
	EXPECT_EQ(engine.start_position, 250);
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);

	engine.set_range(0, 1000, 600, 1, 1.0);
	engine.arm_playback(0, 0, 0, nullptr);
	engine.stop_playback(1);
	EXPECT_EQ(engine.end_position, 600);
	EXPECT_EQ(engine.start_position, 0);
	// Stopping when idle changes nothing.
	EXPECT_EQ(engine.stop_playback(0), 0);
	EXPECT_EQ(engine.end_position, 600);
}

TEST(PlaybackEngine, ReconfigureRestartsOnlyARunningPass)
{
	PlaybackEngine engine(nullptr);
	engine.start_reconfigure();
	EXPECT_EQ(engine.stop_reconfigure(), 0);
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);

	engine.set_range(0, 100, 0, 0, 1.0);
	engine.arm_playback(0, 0, 0, nullptr);
	engine.start_reconfigure();
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);
	EXPECT_EQ(engine.reconfigure_state, PlaybackEngine::ARMED);
	EXPECT_EQ(engine.stop_reconfigure(), 0);
	EXPECT_EQ(engine.reconfigure_state, PlaybackEngine::IDLE);
	engine.wait_for_completion();
	// The restarted pass ran to the end of its range.
	EXPECT_EQ(engine.get_position(), 100);
	engine.reset_parameters();
	EXPECT_EQ(engine.get_position(), 0);
}

TEST(PlaybackEngine, OfSeveralThreadsRestartingAtOnceOneRestartsThePass)
{
	PlaybackEngine engine(nullptr);
	engine.set_range(0, 100, 40, 0, 1.0);
	engine.arm_playback(0, 0, 0, nullptr);
	engine.start_reconfigure();
	EXPECT_EQ(engine.reconfigure_state, PlaybackEngine::ARMED);
	EXPECT_EQ(engine.start_position, 40);

	constexpr int restarters = 8;
	std::latch gate(restarters);
	std::atomic<int> refused{ 0 };
	std::vector<std::thread> threads;
	for(int i = 0; i < restarters; i++)
		threads.emplace_back([&] {
			gate.arrive_and_wait();
			if(engine.stop_reconfigure() != 0) refused++;
		});
	for(std::thread &thread : threads) thread.join();
	// A second restart would have met the first one's pass and failed to arm.
	EXPECT_EQ(refused.load(), 0);
	EXPECT_EQ(engine.reconfigure_state, PlaybackEngine::IDLE);
	engine.wait_for_completion();
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);
	EXPECT_EQ(engine.get_position(), 100);
}

// Threads arming, starting and stopping at once, while passes also end by
// themselves: every start that was accepted belongs to the one pass armed,
// and the engine ends idle with nothing left running.
TEST(PlaybackEngine, ConcurrentStartsAndStopsRaceNaturalEndsSafely)
{
	PlaybackEngine engine(nullptr);
	constexpr int workers = 6;
	std::latch gate(workers);
	std::atomic<int> started{ 0 };
	std::vector<std::thread> threads;
	for(int i = 0; i < workers; i++)
		threads.emplace_back([&, i] {
			gate.arrive_and_wait();
			for(int k = 0; k < 50; k++)
			{
				engine.set_range(0, 40 + k, 0, (i + k) % 2, 1.0);
				engine.arm_playback(0, 0, 0, nullptr);
				if(engine.start_playback() == 0) started++;
				if((i + k) % 3 == 0) engine.stop_playback(0);
			}
		});
	for(std::thread &thread : threads) thread.join();
	EXPECT_GT(started.load(), 0);
	engine.stop_playback(0);
	engine.wait_for_completion();
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);
}

// With loop playback over 1000..2000 a pass that follows the loop turns its
// clock back by the loop's length each time it passes the loop point ahead,
// and counts the turns in loop_adjustment: forward from 1000, 1500 samples
// played read 1500 and 1600 read 1600; backwards from 2000 the mirror.
TEST(PlaybackEngine, TheClockTurnsAtTheLoopByItsAdjustment)
{
	struct Case
	{
		const char *name;
		int reverse;
		long start, end, current;
		long played, position, adjustment;
	};
	const Case cases[] = {
		{ "forward, at the loop end", 0, 1000, 5000, 1000, 1000, 2000, 0 },
		{ "forward, first turn", 0, 1000, 5000, 1000, 1500, 1500, 1000 },
		{ "forward, after it", 0, 1000, 5000, 1000, 1600, 1600, 1000 },
		{ "forward, second turn", 0, 1000, 5000, 1000, 2600, 1600, 2000 },
		{ "reverse, first turn", 1, 0, 2000, 2000, 1500, 1500, 1000 },
		{ "reverse, after it", 1, 0, 2000, 2000, 1600, 1400, 1000 },
	};
	testing_support::HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.loop_playback = 1;
	mw.loop_start = 1000;
	mw.loop_end = 2000;
	PlaybackEngine engine(&mw);
	int reverse = -1;
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// The clock read so far is kept: a new pass for each direction.
		if(c.reverse != reverse)
		{
			engine.stop_playback(0);
			engine.set_range(c.start, c.end, c.current, c.reverse, 1.0f);
			ASSERT_EQ(engine.arm_playback(1, 0, 0, nullptr), 0);
			ASSERT_EQ(engine.start_playback(), 0);
			reverse = c.reverse;
		}
		EXPECT_EQ(engine.clock_position(c.played), c.position);
		EXPECT_EQ(engine.loop_adjustment, c.adjustment);
	}
	// A looping pass plays until it is stopped.
	EXPECT_EQ(engine.state.load(), PlaybackEngine::PLAYING);
	engine.stop_playback(0);
}

// The lengths a start gives the pass: the device buffer holds a fragment
// at the pass's speed, never less than the fragment; the read length grows
// by whole fragments up to PLAYBACK_READ_LENGTH.
TEST(PlaybackEngine, StartComputesTheReadAndDeviceLengths)
{
	struct Case
	{
		float speed;
		long fragment, read_preference, read_length, output_length;
	};
	const Case cases[] = {
		{ 2.0f, 4096, 131072, 131072, 4096 },
		{ 0.5f, 4096, 131072, 131072, 8208 },
		{ 1.0f, 4096, 10000, 12288, 4096 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.speed);
		testing_support::HeadlessProject project;
		project.preferences().audio_module_fragment = c.fragment;
		project.preferences().playback_read_length = c.read_preference;
		PlaybackEngine engine(&project.mwindow);
		engine.set_range(0, 100, 0, 0, c.speed);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		EXPECT_EQ(engine.module_render_fragment, c.fragment);
		EXPECT_EQ(engine.playback_buffer, c.fragment);
		EXPECT_EQ(engine.read_length, c.read_length);
		EXPECT_EQ(engine.output_length, c.output_length);
		EXPECT_EQ(engine.shared_audio, 0);
		engine.stop_playback(0);
		engine.wait_for_completion();
		EXPECT_EQ(engine.reset_buttons, 0);
	}
}

// A pass that plays to no device keeps time by the engine's timer, reset
// as the pass starts: forward the clock is the start plus the timer's
// samples at the speed, in reverse the end minus them.
TEST(PlaybackEngine, WithoutADeviceTheClockIsTheTimerSinceTheStart)
{
	struct Case
	{
		int reverse;
		float speed;
	};
	const Case cases[] = { { 0, 2.0f }, { 1, 1.0f } };
	testing_support::HeadlessProject project;
	MainWindow &mw = project.mwindow;
	const long rate = mw.sample_rate;
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.reverse);
		PlaybackEngine engine(&mw);
		engine.set_range(1000, 1000000, c.reverse ? 1000000 : 1000, c.reverse, c.speed);
		ASSERT_EQ(engine.arm_playback(0, 0, 1, nullptr), 0);
		EXPECT_EQ(engine.get_position(), c.reverse ? 1000000 : 1000);
		ASSERT_EQ(engine.start_playback(), 0);
		ASSERT_NE(engine.current_pass(), nullptr);
		EXPECT_EQ(engine.current_pass()->audio, nullptr);
		ASSERT_TRUE(testing_support::wait_until(
			[&] { return engine.timer.get_scaled_difference(rate) > rate / 10; }));
		for(const int no_video_clock : { 0, 1 })
		{
			const long before = engine.timer.get_scaled_difference(rate);
			const long position = engine.get_position(no_video_clock);
			const long after = engine.timer.get_scaled_difference(rate);
			const long moved = c.reverse ? 1000000 - position : position - 1000;
			EXPECT_GE(moved, static_cast<long>(c.speed * before));
			EXPECT_LE(moved, static_cast<long>(c.speed * after));
		}
		engine.stop_playback(0);
	}
}
