// The chroma key picker's geometry on the window's 130 x 130 wheel and
// 130-row value bar.
#include <gtest/gtest.h>

#include "plugins/effects/chromakey/palette.h"

namespace {

TEST(ChromaKeyPalette, HueOfWheelPoints)
{
	struct Case
	{
		float x, y;
		int hue;
	} cases[] = {
		{ 65, 0, 0 },    // top of the centre column
		{ 129, 65, 90 }, // right edge at centre height
		{ 65, 129, 180 },
		{ 0, 65, 270 },
		{ 65, 65, 0 }, // the centre
		{ 130, 0, 45 },
		{ 130, 130, 135 },
		{ 0, 130, 225 },
		{ 0, 0, 315 },
		// Just left of straight up: almost a full turn, truncated.
		{ 64, 0, 359 },
	};
	for(const Case &test : cases)
		EXPECT_EQ(palette::wheel_hue(test.x, test.y, 130, 130), test.hue)
			<< test.x << "," << test.y;
}

TEST(ChromaKeyPalette, SaturationStopsAtTheRim)
{
	EXPECT_FLOAT_EQ(palette::wheel_saturation(65, 65, 130, 130), 0);
	EXPECT_FLOAT_EQ(palette::wheel_saturation(65, 0, 130, 130), 1);
	EXPECT_FLOAT_EQ(palette::wheel_saturation(129, 65, 130, 130), 64.0f / 65);
	// Outside the circle.
	EXPECT_FLOAT_EQ(palette::wheel_saturation(0, 0, 130, 130), 1);
	EXPECT_FLOAT_EQ(palette::wheel_saturation(-40, 300, 130, 130), 1);
}

TEST(ChromaKeyPalette, MarkerLiesOnTheAxesAtRightAngles)
{
	struct Case
	{
		float hue, saturation;
		int x, y;
	} cases[] = {
		{ 0, 1, 65, 0 },   { 90, 1, 130, 65 }, { 180, 1, 65, 130 }, { 270, 1, 0, 65 },
		{ 360, 1, 65, 0 }, { 0, 0, 65, 65 },   { 45, 1, 110, 19 },
	};
	for(const Case &test : cases)
	{
		int x = -1, y = -1;
		palette::wheel_marker(test.hue, test.saturation, 130, 130, x, y);
		EXPECT_EQ(x, test.x) << test.hue;
		EXPECT_EQ(y, test.y) << test.hue;
	}
}

TEST(ChromaKeyPalette, ValueBar)
{
	EXPECT_FLOAT_EQ(palette::bar_value(0, 130), 1);
	EXPECT_FLOAT_EQ(palette::bar_value(129, 130), 1.0f / 130);
	EXPECT_FLOAT_EQ(palette::bar_row_value(0, 130), 129.0f / 130);
	EXPECT_FLOAT_EQ(palette::bar_row_value(129, 130), 0);
	EXPECT_EQ(palette::bar_line(1, 130), 0);
	EXPECT_EQ(palette::bar_line(0, 130), 130);
	EXPECT_EQ(palette::bar_line(0.5f, 130), 65);
}

} // namespace
