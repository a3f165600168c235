// The transport's states and positions.
#include <gtest/gtest.h>

#include "render/playbackengine.h"

#include <chrono>
#include <future>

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
	engine.stop_reconfigure();
	EXPECT_EQ(engine.start_reconfigure(), 0);
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);

	engine.set_range(0, 100, 0, 0, 1.0);
	engine.arm_playback(0, 0, 0, nullptr);
	engine.stop_reconfigure();
	EXPECT_EQ(engine.state, PlaybackEngine::IDLE);
	EXPECT_EQ(engine.start_reconfigure(), 0);
	// The restarted pass ran to the end of its range.
	EXPECT_EQ(engine.get_position(), 100);
	engine.reset_parameters();
	EXPECT_EQ(engine.get_position(), 0);
}
