// The colour helpers the colour effects share.
#include <gtest/gtest.h>

#include "plugins/client/colorhelpers.h"

namespace {

struct HsvCase
{
	float r, g, b, h, s, v;
};

TEST(ColorHelpers, RgbToHsv)
{
	const HsvCase cases[] = {
		{ 1, 0, 0, 0, 1, 1 },
		{ 0, 0, 1, 240, 1, 1 },
		// -30 wrapped.
		{ 1, 0, 0.5f, 330, 1, 1 },
		{ 0, 0, 0, -1, 0, 0 },
		// A grey has no hue either.
		{ 0.5f, 0.5f, 0.5f, -1, 0, 0.5f },
		{ 0, 255, 0, 120, 1, 255 },
	};
	for(const HsvCase &test : cases)
	{
		float h, s, v;
		HSVConverter::rgb_to_hsv(test.r, test.g, test.b, h, s, v);
		EXPECT_FLOAT_EQ(h, test.h) << test.r << " " << test.g << " " << test.b;
		EXPECT_FLOAT_EQ(s, test.s);
		EXPECT_FLOAT_EQ(v, test.v);
	}
}

TEST(ColorHelpers, HsvToRgbWrapsHues)
{
	const HsvCase cases[] = {
		{ 0, 1, 0, 120, 1, 1 },
		{ 1, 0, 0, 0, 1, 1 },
		// 360 and beyond are red again, not magenta; below 0 wraps up.
		{ 1, 0, 0, 360, 1, 1 },
		{ 0, 1, 0, 480, 1, 1 },
		{ 0, 0, 1, -120, 1, 1 },
		{ 0.3f, 0.3f, 0.3f, 77, 0, 0.3f },
		{ 1, 0, 1, 300, 1, 1 },
	};
	for(const HsvCase &test : cases)
	{
		float r, g, b;
		HSVConverter::hsv_to_rgb(r, g, b, test.h, test.s, test.v);
		EXPECT_NEAR(r, test.r, 1e-6) << test.h;
		EXPECT_NEAR(g, test.g, 1e-6) << test.h;
		EXPECT_NEAR(b, test.b, 1e-6) << test.h;
	}
}

TEST(ColorHelpers, YuvTablesRoundTripEveryGrey)
{
	YUVTables t;
	// The rounded coefficients: white is Y 255, U 0, V 0 and red's V is 127.5.
	EXPECT_EQ((t.r_to_y[255] + t.g_to_y[255] + t.b_to_y[255] + 128) >> 8, 255);
	EXPECT_EQ((t.r_to_u[255] + t.g_to_u[255] + t.b_to_u[255] + 128) >> 8, 0);
	EXPECT_EQ((t.r_to_v[255] + t.g_to_v[255] + t.b_to_v[255] + 128) >> 8, 0);
	EXPECT_EQ(t.v_to_r[-128], -45941);
	EXPECT_EQ(t.u_to_b[127], 57611);
	for(int level = 0; level < 256; level++)
	{
		int y = (t.r_to_y[level] + t.g_to_y[level] + t.b_to_y[level] + 128) >> 8;
		int u = (t.r_to_u[level] + t.g_to_u[level] + t.b_to_u[level] + 128) >> 8;
		int v = (t.r_to_v[level] + t.g_to_v[level] + t.b_to_v[level] + 128) >> 8;
		ASSERT_EQ(y, level);
		ASSERT_EQ(u, 0);
		ASSERT_EQ(v, 0);
		ASSERT_EQ(((y << 8) + 128 + t.v_to_r[v]) >> 8, level);
	}
}

} // namespace
