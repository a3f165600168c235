// The transport's states and positions.
#include <gtest/gtest.h>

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
	EXPECT_EQ(engine.stop_reconfigure(), 0);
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
	EXPECT_EQ(engine.reconfigure, 1);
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
	EXPECT_EQ(engine.reconfigure, 0);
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
