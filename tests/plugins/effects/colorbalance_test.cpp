// The color balance effect through the editor's plug-in server.
#include "effect_host.h"

namespace {

// Cyan acts on red, magenta on green and yellow on blue; a positive setting raises the channel.
std::string balance_settings(float cyan, float magenta, float yellow, int preserve)
{
	char text[256];
	snprintf(text, sizeof(text),
			 "<COLORBALANCE CYAN=%f MAGENTA=%f YELLOW=%f PRESERVELUMINOSITY=%d LOCKPARAMS=0>", cyan,
			 magenta, yellow, preserve);
	return text;
}

// A frame of one row, pixel i of level i in every channel.
std::vector<Pixel> ramp()
{
	std::vector<Pixel> frame(256);
	for(int i = 0; i < 256; i++)
		frame[i] = { (unsigned char)i, (unsigned char)i, (unsigned char)i,
					 (unsigned char)(255 - i) };
	return frame;
}

struct LevelCase
{
	float cyan, magenta, yellow;
	int channel, level, expected;
};

// The shift depends on the level: at 100 a level of 127 is pushed to 255, while 0 and 254 stay
// put. A setting of 50 lifts 64 to 128, and -50 takes 85 from 127. Luminosity is not preserved
// here, so the curve shows unaltered.
TEST(ColorBalanceEffect, LevelTable)
{
	const LevelCase cases[] = {
		{ 100, 0, 0, 0, 127, 255 },
		{ 100, 0, 0, 0, 0, 0 },
		{ 100, 0, 0, 0, 254, 254 },
		// The curve never goes below 0: full red stays full.
		{ 100, 0, 0, 0, 255, 255 },
		{ -100, 0, 0, 0, 127, 0 },
		{ -100, 0, 0, 0, 255, 255 },
		{ 0, 50, 0, 1, 64, 128 },
		{ 0, 50, 0, 0, 64, 64 },
		{ 0, 0, -50, 2, 127, 127 - 85 },
	};
	VideoEffectRun run("colorbalance", 256, 1);
	for(const LevelCase &test : cases)
	{
		std::string settings = balance_settings(test.cyan, test.magenta, test.yellow, 0);
		SCOPED_TRACE(settings + " level " + std::to_string(test.level));
		run.server->get_configuration_change(settings.c_str());
		std::vector<Pixel> out = run.process_one(ramp());
		// The ramp is a single row, so a pixel's index is also its input level.
		EXPECT_EQ(out[test.level][test.channel], test.expected);
		EXPECT_EQ(out[test.level][3], 255 - test.level);
	}
}

TEST(ColorBalanceEffect, NeutralPassesAndPreserveKeepsTheValue)
{
	VideoEffectRun run("colorbalance", 256, 1);
	run.server->get_configuration_change(balance_settings(0, 0, 0, 1).c_str());
	std::vector<Pixel> frame = ramp();
	// One coloured pixel among the greys, with 200 as its largest channel.
	frame[10] = { 200, 100, 50, 7 };
	std::vector<Pixel> out = run.process_one(frame);
	for(int i = 0; i < 256; i++) ASSERT_EQ(pixel_text(out[i]), pixel_text(frame[i])) << i;

	run.server->get_configuration_change(balance_settings(60, -40, 30, 1).c_str());
	out = run.process_one(frame);
	// With luminosity preserved the largest channel remains 200, while the next check makes sure
	// that the colour did change.
	EXPECT_EQ(std::max({ out[10][0], out[10][1], out[10][2] }), 200) << pixel_text(out[10]);
	EXPECT_NE(pixel_text(out[10]), pixel_text(frame[10]));
	EXPECT_EQ(out[10][3], 7);
}

} // namespace
