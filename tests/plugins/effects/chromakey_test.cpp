// The chroma key effect through the editor's plug-in server.
#include "effect_host.h"

namespace {

// The feather is fixed at 7, and no RED, GREEN or BLUE tag is sent.
std::string key_settings(float hue, float saturation, float value, float threshold)
{
	char text[512];
	snprintf(text, sizeof(text),
			 "<HUE VALUE=%f><SATURATION VALUE=%f><VALUE VALUE=%f><THRESHOLD VALUE=%f><FEATHER "
			 "VALUE=7.000000>",
			 hue, saturation, value, threshold);
	return text;
}

struct KeyCase
{
	const char *name;
	float hue, saturation, value, threshold;
	Pixel in;
	// Whether the effect should make the pixel transparent.
	bool keyed;
};

// Half the threshold is allowed on each side of the key colour, in each channel by itself. For
// blue with a threshold of 20 that means red up to 10 and blue from 245, so a red of 11 or a blue
// of 244 is kept.
TEST(ChromaKeyEffect, KnownKeyRange)
{
	const KeyCase cases[] = {
		{ "blue inside", 240, 1, 1, 20, { 5, 5, 250, 255 }, true },
		{ "blue edges inside", 240, 1, 1, 20, { 10, 0, 245, 200 }, true },
		{ "blue red past the edge", 240, 1, 1, 20, { 11, 5, 250, 255 }, false },
		{ "blue past the low edge", 240, 1, 1, 20, { 0, 0, 244, 255 }, false },
		{ "threshold 0 exact", 120, 1, 1, 0, { 0, 255, 0, 9 }, true },
		{ "threshold 0 one off", 120, 1, 1, 0, { 0, 254, 0, 9 }, false },
		// An odd threshold is one level wider on each side: 98..102.
		{ "odd threshold low", 0, 0, 100 / 255.0f, 3, { 98, 102, 100, 5 }, true },
		{ "odd threshold beyond", 0, 0, 100 / 255.0f, 3, { 97, 100, 100, 5 }, false },
		{ "grey whatever the hue", 200, 0, 0.5, 4, { 127, 125, 129, 5 }, true },
		// A key hue of 360 is red, as 0 is.
		{ "hue 360 is red", 360, 1, 1, 10, { 255, 0, 0, 5 }, true },
		{ "hue 360 is not magenta", 360, 1, 1, 10, { 255, 0, 255, 5 }, false },
	};
	VideoEffectRun run("chromakey", 1, 3);
	for(const KeyCase &test : cases)
	{
		SCOPED_TRACE(test.name);
		run.server->get_configuration_change(
			key_settings(test.hue, test.saturation, test.value, test.threshold).c_str());
		std::vector<Pixel> out = run.process_one({ test.in, test.in, test.in });
		Pixel expected = test.in;
		// Keying clears only the alpha; the colours stay. Other pixels keep the alpha they came
		// with, and the cases use values such as 9 and 200 to show it.
		if(test.keyed) expected[3] = 0;
		for(const Pixel &p : out) EXPECT_EQ(pixel_text(p), pixel_text(expected));
	}
}

// The second message carries the hue alone, yet the pixel is still keyed and the saved text still
// has the threshold of 20. RED, GREEN and BLUE are saved as 0 although the key is blue, so they do
// not follow the hue.
TEST(ChromaKeyEffect, MissingTagsKeepTheirValues)
{
	VideoEffectRun run("chromakey", 1, 1);
	run.server->get_configuration_change(key_settings(240, 1, 1, 20).c_str());
	run.server->get_configuration_change("<HUE VALUE=240.000000>");
	EXPECT_EQ(run.process_one({ { 5, 5, 250, 255 } })[0][3], 0);
	EXPECT_STREQ(run.server->save_data(), "<HUE VALUE=240.000000><SATURATION VALUE=1.000000><VALUE "
										  "VALUE=1.000000><RED VALUE=0.000000>"
										  "<GREEN VALUE=0.000000><BLUE VALUE=0.000000><THRESHOLD "
										  "VALUE=20.000000><FEATHER VALUE=7.000000>");
}

} // namespace
