// The YUV effect through the editor's plug-in server.
#include "effect_host.h"
#include "plugins/client/colorhelpers.h"

#include <algorithm>

namespace {

struct YUVCase
{
	const char *settings;
	Pixel in, out;
};

TEST(YUVEffect, PixelTable)
{
	const YUVCase cases[] = {
		// At 0/0/0 the conversion there and back is an identity.
		{ "<Y VALUE=0></Y><U VALUE=0></U><V VALUE=0></V>",
		  { 255, 255, 255, 9 },
		  { 255, 255, 255, 9 } },
		{ "<Y VALUE=0></Y><U VALUE=0></U><V VALUE=0></V>",
		  { 128, 128, 128, 255 },
		  { 128, 128, 128, 255 } },
		{ "<Y VALUE=0></Y><U VALUE=0></U><V VALUE=0></V>", { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
		// Full red has V of 127.5, clamped to 127: half a step of red is lost.
		{ "<Y VALUE=0></Y><U VALUE=0></U><V VALUE=0></V>", { 255, 0, 0, 1 }, { 254, 0, 0, 1 } },
		{ "<Y VALUE=0></Y><U VALUE=0></U><V VALUE=0></V>", { 12, 200, 77, 2 }, { 12, 200, 77, 2 } },
		// No chroma leaves the pixel's luma as grey.
		{ "<Y VALUE=0></Y><U VALUE=-100></U><V VALUE=-100></V>",
		  { 255, 0, 0, 7 },
		  { 76, 76, 76, 7 } },
		{ "<Y VALUE=0></Y><U VALUE=-100></U><V VALUE=-100></V>",
		  { 0, 0, 255, 7 },
		  { 29, 29, 29, 7 } },
		// No luma: grey becomes black, red keeps its chroma part.
		{ "<Y VALUE=-100></Y><U VALUE=0></U><V VALUE=0></V>",
		  { 200, 200, 200, 3 },
		  { 0, 0, 0, 3 } },
		{ "<Y VALUE=-100></Y><U VALUE=0></U><V VALUE=0></V>", { 255, 0, 0, 3 }, { 178, 0, 0, 3 } },
		// Double luma, clamped.
		{ "<Y VALUE=100></Y><U VALUE=0></U><V VALUE=0></V>",
		  { 100, 100, 100, 4 },
		  { 200, 200, 200, 4 } },
		{ "<Y VALUE=100></Y><U VALUE=0></U><V VALUE=0></V>",
		  { 200, 200, 200, 4 },
		  { 255, 255, 255, 4 } },
	};
	VideoEffectRun run("yuv", 2, 1);
	for(const YUVCase &test : cases)
	{
		SCOPED_TRACE(test.settings + std::string(" ") + pixel_text(test.in));
		run.server->get_configuration_change(test.settings);
		std::vector<Pixel> out = run.process_one({ test.in, { 10, 20, 30, 40 } });
		EXPECT_EQ(pixel_text(out[0]), pixel_text(test.out));
	}
}

TEST(YUVEffect, IdentityOverTheWholeCubeAtZero)
{
	const int w = 256, h = 64;
	VideoEffectRun run("yuv", w, h);
	run.server->get_configuration_change("<Y VALUE=0></Y><U VALUE=0></U><V VALUE=0></V>");
	int worst = 0;
	for(int r = 0; r < 256; r += 4)
	{
		std::vector<Pixel> frame(w * h);
		for(int g = 0; g < 64; g++)
			for(int b = 0; b < 256; b++)
				frame[g * w + b] = { (unsigned char)r, (unsigned char)(g * 4 + 3), (unsigned char)b,
									 255 };
		std::vector<Pixel> out = run.process_one(frame);
		for(int i = 0; i < w * h; i++)
			for(int c = 0; c < 3; c++) worst = std::max(worst, std::abs(out[i][c] - frame[i][c]));
	}
	// The integer tables are exact to one step where they are not exact.
	EXPECT_LE(worst, 1);
}

// Every pixel of a sampling of the cube, at several settings, comes out as
// the conversion's steps give it through the integer tables: the three
// sums rounded by 128 and shifted, each scaled by its factor and clamped,
// and back.
TEST(YUVEffect, EveryPixelFollowsTheTables)
{
	YUVTables t;
	auto expected = [&](Pixel in, const int factor[3]) {
		int r = in[0], g = in[1], b = in[2];
		int Y = (t.r_to_y[r] + t.g_to_y[g] + t.b_to_y[b] + 128) >> 8;
		int U = (t.r_to_u[r] + t.g_to_u[g] + t.b_to_u[b] + 128) >> 8;
		int V = (t.r_to_v[r] + t.g_to_v[g] + t.b_to_v[b] + 128) >> 8;
		Y = std::clamp((Y * factor[0] + 128) >> 8, 0, 255);
		U = std::clamp((U * factor[1] + 128) >> 8, -127, 127);
		V = std::clamp((V * factor[2] + 128) >> 8, -127, 127);
		const int base = (Y << 8) + 128;
		return Pixel{ (unsigned char)std::clamp((base + t.v_to_r[V]) >> 8, 0, 255),
					  (unsigned char)std::clamp((base + t.u_to_g[U] + t.v_to_g[V]) >> 8, 0, 255),
					  (unsigned char)std::clamp((base + t.u_to_b[U]) >> 8, 0, 255), in[3] };
	};
	const int w = 256, h = 64;
	VideoEffectRun run("yuv", w, h);
	const int settings[][3] = {
		{ 0, 0, 0 }, { -100, 100, -100 }, { 37, -63, 100 }, { 100, -1, 1 }
	};
	for(const auto &setting : settings)
	{
		const std::string text = "<Y VALUE=" + std::to_string(setting[0]) +
								 "></Y><U VALUE=" + std::to_string(setting[1]) +
								 "></U><V VALUE=" + std::to_string(setting[2]) + "></V>";
		SCOPED_TRACE(text);
		run.server->get_configuration_change(text.c_str());
		int factor[3];
		for(int i = 0; i < 3; i++) factor[i] = (int)((setting[i] + 100) / 100.0 * 256);
		int differing = 0;
		for(int r = 0; r < 256; r += 15)
		{
			std::vector<Pixel> frame(w * h);
			for(int g = 0; g < 64; g++)
				for(int b = 0; b < 256; b++)
					frame[g * w + b] = { (unsigned char)r, (unsigned char)(g * 4 + (r & 3)),
										 (unsigned char)b, (unsigned char)(g + b) };
			std::vector<Pixel> out = run.process_one(frame);
			for(int i = 0; i < w * h; i++)
				differing += pixel_text(out[i]) != pixel_text(expected(frame[i], factor));
		}
		EXPECT_EQ(differing, 0);
	}
}

TEST(YUVEffect, AutomationDrivesTheChosenParameterAndSettingsReadBack)
{
	VideoEffectRun run("yuv", 1, 1);
	// Automation of -1 on U and V (V chosen) against U at -100.
	run.server->get_configuration_change(
		"<Y VALUE=0></Y><U VALUE=-100></U><V VALUE=0></V><AUTOMATED FUNCTION=2></AUTOMATED>");
	PluginAutomation autos;
	autos.keys = { { 0, -1.0f }, { 100, -1.0f } };
	autos.default_value = 0;
	EXPECT_EQ(pixel_text(run.process_one({ { 255, 0, 0, 5 } }, &autos)[0]), "76,76,76,5");
	// Without automation the stored V of 0 is back.
	EXPECT_NE(pixel_text(run.process_one({ { 255, 0, 0, 5 } })[0]), "76,76,76,5");
	EXPECT_STREQ(
		run.server->save_data(),
		"<Y VALUE=0></Y><U VALUE=-100></U><V VALUE=0></V><AUTOMATED FUNCTION=2></AUTOMATED>");
}

} // namespace
