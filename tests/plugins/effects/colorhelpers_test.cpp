// The colour helpers the colour effects share.
#include <gtest/gtest.h>

#include "plugins/client/colorhelpers.h"

#include <random>
#include <vector>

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

// The four-pixel path gives every byte the one-pixel path gives, for every
// setting kind and for greys, primaries, the colour cube's edges and random
// pixels, in place as well as into another buffer.
TEST(ColorHelpers, AdjustPixelsMatchesThePixelByPixelConversion)
{
	std::vector<unsigned char> pixels;
	auto add = [&](int r, int g, int b, int a) {
		pixels.insert(pixels.end(),
					  { (unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a });
	};
	for(int i = 0; i < 256; i++)
	{
		add(i, i, i, i);
		add(i, 0, 0, 255 - i);
		add(0, i, 255, i);
		add(255, 255 - i, i, 7);
		add(i, (i * 3) & 255, (i * 7) & 255, 1);
	}
	std::mt19937 random(17);
	for(int i = 0; i < 50000; i++)
		add(random() & 255, random() & 255, random() & 255, random() & 255);
	// An odd count leaves pixels for the one-pixel tail.
	add(1, 2, 3, 4);
	const int count = (int)pixels.size() / 4;
	const struct
	{
		int hue, saturation, value;
	} settings[] = { { 0, 0, 0 },      { 180, 0, 0 },      { -180, 0, 0 },   { 1, 0, 0 },
					 { -1, 0, 0 },     { 60, 0, 0 },       { 179, -37, 21 }, { -97, 100, -100 },
					 { 30, 20, 0 },    { 0, -100, 0 },     { 0, 0, 100 },    { 120, 50, -50 },
					 { -150, -1, 99 }, { 359 - 360, 7, 7 } };
	for(const auto &setting : settings)
	{
		SCOPED_TRACE(std::to_string(setting.hue) + " " + std::to_string(setting.saturation) + " " +
					 std::to_string(setting.value));
		const float hue = setting.hue;
		const float s_factor = (setting.saturation + 100) / 100.0f;
		const float v_factor = (setting.value + 100) / 100.0f;
		std::vector<unsigned char> expected(pixels.size()), fast(pixels.size());
		for(int i = 0; i < count; i++)
			HSVConverter::adjust_pixel(&pixels[4 * i], &expected[4 * i], hue, s_factor, v_factor);
		HSVConverter::adjust_pixels(pixels.data(), fast.data(), count, hue, s_factor, v_factor);
		std::vector<unsigned char> in_place = pixels;
		HSVConverter::adjust_pixels(in_place.data(), in_place.data(), count, hue, s_factor,
									v_factor);
		int differing = 0;
		for(size_t i = 0; i < pixels.size(); i++) differing += fast[i] != expected[i];
		EXPECT_EQ(differing, 0);
		EXPECT_EQ(in_place, expected);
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
