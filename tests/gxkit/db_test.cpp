/*
 * Checks DB's conversion of decibels to gain and back, including the floor, -40 unless the
 * constructor is given another, below which gain is exactly 0.
 */
#include "gxkit/db.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(DB, GainOfDecibels)
{
	DB db;
	struct Case
	{
		float db, gain;
	};
	const Case cases[] = {
		{ 0.0f, 1.0f },    { 20.0f, 10.0f }, { -20.0f, 0.1f },  { 6.0206f, 2.0f },
		{ -40.0f, 0.01f }, { -40.1f, 0.0f }, { -100.0f, 0.0f },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.db);
		// The tolerance scales with the expected gain, so the cases below the floor must give
		// exactly 0.
		EXPECT_NEAR(db.fromdb(c.db), c.gain, c.gain * 1e-4f);
	}
	DB deep(-96.0f);
	EXPECT_GT(deep.fromdb(-90.0f), 0.0f);
	EXPECT_EQ(deep.fromdb(-97.0f), 0.0f);
}

TEST(DB, GainRisesAndIsNeverNegativeOrInfinite)
{
	DB db;
	float previous = 0.0f;
	// The top, 1000 dB, would be a gain of 1e50, beyond a float, so staying finite needs a limit.
	for(float level = -60.0f; level <= 1000.0f; level += 0.25f)
	{
		float gain = db.fromdb(level);
		EXPECT_GE(gain, previous);
		EXPECT_TRUE(std::isfinite(gain));
		previous = gain;
	}
	EXPECT_EQ(db.fromdb(NAN), 0.0f);
}

TEST(DB, DecibelsOfGain)
{
	DB db;
	EXPECT_NEAR(db.todb(1.0f), 0.0f, 1e-5f);
	EXPECT_NEAR(db.todb(0.5f), -6.0206f, 1e-3f);
	EXPECT_EQ(db.todb(0.0f), -40.0f);
	EXPECT_EQ(db.todb(-1.0f), -40.0f);
	EXPECT_EQ(db.todb(1e-9f), -40.0f);
	EXPECT_NEAR(db.fromdb(db.todb(0.25f)), 0.25f, 1e-5f);
}
