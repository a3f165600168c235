// The synthesis filter bank on its own: silence stays exactly silent, the
// output after a history reset depends only on what came after it, and the
// two channels of a stereo buffer and a mono buffer get their places.  Its
// accuracy against mpg123 is the layer 2 and layer 3 tests' concern.
#include "audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

std::unique_ptr<dorvaudio_t> new_synthesis()
{
	auto audio = std::make_unique<dorvaudio_t>();
	dorvaudio_build_tables(audio.get());
	dorvaudio_reset_synthesis(audio.get());
	return audio;
}

std::vector<float> random_subbands(std::mt19937 &random, int sets)
{
	std::uniform_real_distribution<float> any(-1.0f, 1.0f);
	std::vector<float> s(32 * sets);
	for(float &x : s) x = any(random);
	return s;
}

TEST(Synthesis, SilenceGivesExactZeros)
{
	auto audio = new_synthesis();
	const float silence[32] = {};
	float out[64];
	for(int call = 0; call < 40; call++)
	{
		std::fill(out, out + 64, 1.0f);
		dorvaudio_synth(audio.get(), silence, 0, out, 2);
		dorvaudio_synth(audio.get(), silence, 1, out + 1, 2);
		for(float s : out) ASSERT_EQ(s, 0.0f) << call;
	}
}

TEST(Synthesis, AfterAResetOnlyTheNewSamplesCount)
{
	std::mt19937 random(5);
	const std::vector<float> before = random_subbands(random, 30);
	const std::vector<float> after = random_subbands(random, 30);
	auto used = new_synthesis();
	float scratch[32];
	for(int i = 0; i < 30; i++) dorvaudio_synth(used.get(), &before[32 * i], 0, scratch, 1);
	dorvaudio_reset_synthesis(used.get());
	auto fresh = new_synthesis();
	for(int i = 0; i < 30; i++)
	{
		float a[32], b[32];
		dorvaudio_synth(used.get(), &after[32 * i], 0, a, 1);
		dorvaudio_synth(fresh.get(), &after[32 * i], 0, b, 1);
		for(int j = 0; j < 32; j++) ASSERT_EQ(a[j], b[j]) << i << " " << j;
	}
}

// Channel 1 writes one float on from channel 0, every second float; each
// channel keeps its own history; mono output is consecutive.
TEST(Synthesis, StereoInterleavesAndMonoIsConsecutive)
{
	std::mt19937 random(9);
	const std::vector<float> left = random_subbands(random, 20);
	const std::vector<float> right = random_subbands(random, 20);
	auto stereo = new_synthesis();
	auto left_alone = new_synthesis();
	auto mono = new_synthesis();
	std::vector<float> interleaved(64 * 20), alone(32 * 20), consecutive(32 * 20);
	int64_t index = 0;
	for(int i = 0; i < 20; i++)
	{
		dorvaudio_synth(stereo.get(), &left[32 * i], 0, &interleaved[64 * i], 2);
		dorvaudio_synth(stereo.get(), &right[32 * i], 1, &interleaved[64 * i + 1], 2);
		dorvaudio_synth(left_alone.get(), &left[32 * i], 0, &alone[32 * i], 1);
		dorvaudio_synth_mono(mono.get(), &left[32 * i], consecutive.data(), &index);
	}
	EXPECT_EQ(index, 32 * 20);
	EXPECT_TRUE(consecutive == alone);
	double right_energy = 0;
	for(int i = 0; i < 32 * 20; i++)
	{
		ASSERT_EQ(interleaved[2 * i], alone[i]) << i;
		right_energy += interleaved[2 * i + 1] * interleaved[2 * i + 1];
	}
	EXPECT_GT(right_energy, 0);
}

} // namespace

namespace {

// The plain form, which processors without AVX2 run, gives the samples the
// AVX2 form gives, call after call on both channels (the history rings turn
// through every offset), and dorvaudio_synth is one of the two.
TEST(Synthesis, PlainAndAvx2FormsGiveTheSameSamples)
{
	if(!dorvaudio_synth_avx2_available()) GTEST_SKIP() << "no AVX2 here";
	std::mt19937 random(11);
	const int sets = 100;
	const std::vector<float> input = random_subbands(random, 2 * sets);
	auto plain = new_synthesis(), wide = new_synthesis(), chosen = new_synthesis();
	for(int i = 0; i < sets; i++)
	{
		float a[64], b[64], c[64];
		for(int ch = 0; ch < 2; ch++)
		{
			const float *in = &input[32 * (2 * i + ch)];
			dorvaudio_synth_plain(plain.get(), in, ch, a + ch, 2);
			dorvaudio_synth_avx2(wide.get(), in, ch, b + ch, 2);
			dorvaudio_synth(chosen.get(), in, ch, c + ch, 2);
		}
		for(int j = 0; j < 64; j++)
		{
			ASSERT_EQ(a[j], b[j]) << i << " " << j;
			ASSERT_EQ(a[j], c[j]) << i << " " << j;
		}
	}
	// Something came out.
	float energy = 0, last[32];
	dorvaudio_synth_plain(plain.get(), &input[0], 0, last, 1);
	for(float x : last) energy += x * x;
	EXPECT_GT(energy, 0.0f);
}

} // namespace
