// The time average effect through the editor's plug-in server.
#include "effect_host.h"

namespace {

std::vector<Pixel> flat(int w, int h, int level)
{
	return std::vector<Pixel>(w * h, Pixel{ (unsigned char)level, (unsigned char)level,
											(unsigned char)level, (unsigned char)level });
}

std::string frames_setting(int n)
{
	return "<TIME_AVERAGE TOTAL_FRAMES=" + std::to_string(n) + ">";
}

struct SequenceCase
{
	const char *name;
	// Settings before each fragment of one frame (empty: none).
	std::vector<int> frames_setting;
	std::vector<int> levels;
	std::vector<int> expected;
};

TEST(TimeAverageEffect, KnownSequences)
{
	const SequenceCase cases[] = {
		{ "one frame copies", { 1, 0, 0 }, { 7, 200, 13 }, { 7, 200, 13 } },
		// The history starts as the first frame, not as unset memory.
		{ "three frames", { 3, 0, 0, 0 }, { 0, 30, 60, 90 }, { 0, 10, 30, 60 } },
		{ "integer division", { 2, 0 }, { 1, 2 }, { 1, 1 } },
		// 2 -> 4 keeps the two frames; the two new ones take the next frame.
		{ "raised", { 2, 0, 4, 0 }, { 40, 80, 120, 160 }, { 40, 60, 110, 130 } },
		// 4 -> 2 keeps the first two history frames.
		{ "lowered", { 4, 0, 0, 0, 2, 0 }, { 10, 20, 30, 40, 50, 60 }, { 10, 12, 17, 25, 35, 55 } },
		{ "out of range", { 99, 0 }, { 10, 20 }, { 10, 20 } },
	};
	for(const SequenceCase &test : cases)
	{
		SCOPED_TRACE(test.name);
		VideoEffectRun run("timeaverage", 3, 2);
		for(size_t i = 0; i < test.levels.size(); i++)
		{
			if(test.frames_setting[i])
				run.server->get_configuration_change(
					frames_setting(test.frames_setting[i]).c_str());
			std::vector<Pixel> out = run.process_one(flat(3, 2, test.levels[i]));
			for(const Pixel &p : out)
				ASSERT_EQ(pixel_text(p), pixel_text(flat(1, 1, test.expected[i])[0])) << i;
		}
	}
}

TEST(TimeAverageEffect, FramesOfOneFragmentAndVaryingPixels)
{
	const int w = 4, h = 3;
	VideoEffectRun run("timeaverage", w, h, 3);
	run.server->get_configuration_change(frames_setting(2).c_str());
	std::vector<std::vector<Pixel>> input(3, std::vector<Pixel>(w * h));
	for(int k = 0; k < 3; k++)
		for(int i = 0; i < w * h; i++)
			input[k][i] = { (unsigned char)(i * 20 + k), (unsigned char)(k * 100),
							(unsigned char)(255 - i), (unsigned char)(k * 51) };
	auto out = run.process(input);
	for(int k = 0; k < 3; k++)
		for(int i = 0; i < w * h; i++)
			for(int c = 0; c < 4; c++)
			{
				int previous = input[k == 0 ? 0 : k - 1][i][c];
				ASSERT_EQ(out[k][i][c], (previous + input[k][i][c]) / 2)
					<< k << " " << i << " " << c;
			}
}

// A stop ends the history with what it held: the next start fills it from its
// first input again, with no fade from black.
TEST(TimeAverageEffect, ARestartFillsTheHistoryAgain)
{
	VideoEffectRun run("timeaverage", 3, 2);
	run.server->get_configuration_change(frames_setting(3).c_str());
	run.process_one(flat(3, 2, 30));
	run.process_one(flat(3, 2, 60));
	run.server->realtime_stop();
	run.server->attach_input_buffer(&run.in, 1, 1, 1);
	run.server->attach_output_buffer(&run.out, 1, 1, 1);
	ASSERT_EQ(run.server->init_realtime(0), 0);
	const int expected[] = { 90, 90, 100 };
	const int levels[] = { 90, 90, 120 };
	for(int i = 0; i < 3; i++)
	{
		std::vector<Pixel> out = run.process_one(flat(3, 2, levels[i]));
		EXPECT_EQ(pixel_text(out[0]), pixel_text(flat(1, 1, expected[i])[0])) << i;
	}
}

} // namespace
