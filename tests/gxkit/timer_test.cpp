/*
 * A measured delay must show in milliseconds and, scaled by 48000, in samples: 120 ms are at least
 * 120 * 48 = 5760.
 */
#include "gxkit/timer.h"

#include <gtest/gtest.h>

TEST(Timer, DifferencesFollowTheClock)
{
	Timer timer;
	Timer::delay(120);
	long ms = timer.get_difference();
	EXPECT_GE(ms, 120);
	EXPECT_LT(ms, 2000);
	long samples = timer.get_scaled_difference(48000);
	EXPECT_GE(samples, 120 * 48);
	EXPECT_LT(samples, 2000 * 48);
	timer.update();
	EXPECT_LT(timer.get_difference(), 100);
	EXPECT_EQ(timer.get_scaled_difference(0), 0);
	EXPECT_EQ(Timer::delay(0), 0);
	EXPECT_EQ(Timer::delay(-5), 0);
}
