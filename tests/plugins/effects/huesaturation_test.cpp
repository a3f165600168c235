// The hue-saturation effect through the editor's plug-in server.
#include "effect_host.h"

namespace {

struct HueCase
{
	int hue, saturation, value;
	Pixel in, out;
};

std::string hue_settings(int hue, int saturation, int value)
{
	return "<HUE VALUE=" + std::to_string(hue) +
		   "></HUE><SATURATION VALUE=" + std::to_string(saturation) +
		   "></SATURATION><VALUE VALUE=" + std::to_string(value) + "></VALUE>";
}

TEST(HueSaturationEffect, PixelTable)
{
	const HueCase cases[] = {
		// At 0/0/0 every byte comes back (rounded, not truncated).
		{ 0, 0, 0, { 255, 255, 255, 1 }, { 255, 255, 255, 1 } },
		{ 0, 0, 0, { 12, 200, 77, 2 }, { 12, 200, 77, 2 } },
		{ 0, 0, 0, { 0, 0, 0, 3 }, { 0, 0, 0, 3 } },
		{ 0, 0, 0, { 101, 37, 250, 4 }, { 101, 37, 250, 4 } },
		// No saturation: grey of the pixel's value.
		{ 0, -100, 0, { 200, 100, 50, 5 }, { 200, 200, 200, 5 } },
		// No value: black; double value clamped at 1.
		{ 0, 0, -100, { 200, 100, 50, 6 }, { 0, 0, 0, 6 } },
		{ 0, 0, 100, { 100, 50, 25, 7 }, { 200, 100, 50, 7 } },
		{ 0, 0, 100, { 200, 100, 50, 7 }, { 255, 128, 64, 7 } },
		// Red turned half way is cyan; cyan turned half way lands on a hue of
		// 360, which is red again.
		{ 180, 0, 0, { 255, 0, 0, 8 }, { 0, 255, 255, 8 } },
		{ 180, 0, 0, { 0, 255, 255, 8 }, { 255, 0, 0, 8 } },
		{ -180, 0, 0, { 0, 255, 255, 8 }, { 255, 0, 0, 8 } },
		{ 120, 0, 0, { 255, 0, 0, 9 }, { 0, 255, 0, 9 } },
	};
	VideoEffectRun run("huesaturation", 1, 3);
	for(const HueCase &test : cases)
	{
		SCOPED_TRACE(hue_settings(test.hue, test.saturation, test.value) + " " +
					 pixel_text(test.in));
		run.server->get_configuration_change(
			hue_settings(test.hue, test.saturation, test.value).c_str());
		// Three rows over two bands: the last band's rows are done too.
		std::vector<Pixel> out = run.process_one({ test.in, test.in, test.in });
		for(int row = 0; row < 3; row++)
			EXPECT_EQ(pixel_text(out[row]), pixel_text(test.out)) << row;
	}
}

TEST(HueSaturationEffect, AutomationIsClampedForTheFragmentOnly)
{
	VideoEffectRun run("huesaturation", 1, 1);
	run.server->get_configuration_change(
		(hue_settings(0, -80, 0) + "<AUTOMATED FUNCTION=1></AUTOMATED>").c_str());
	PluginAutomation autos;
	autos.keys = { { 0, -0.5f }, { 10, -0.5f } };
	// -80 - 50 is clamped to -100: grey.
	EXPECT_EQ(pixel_text(run.process_one({ { 200, 100, 50, 1 } }, &autos)[0]), "200,200,200,1");
	EXPECT_NE(pixel_text(run.process_one({ { 200, 100, 50, 1 } })[0]), "200,200,200,1");
	EXPECT_NE(std::string(run.server->save_data()).find("<SATURATION VALUE=-80>"),
			  std::string::npos);
}

} // namespace
