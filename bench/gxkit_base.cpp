// libs: gxkit
// Per-sample decibel gain and per-frame alpha fades, as the audio and video
// mixing use them.  For a sense of scale, compare the gain loop with
// sox -r 48000 -n -b 32 -e float /tmp/in.wav synth 10 sine 440 followed by
// time sox /tmp/in.wav /tmp/out.wav vol -6dB on the same machine.
#include <benchmark/benchmark.h>

#include "gxkit/db.h"
#include "gxkit/vframe.h"

#include <vector>

static void BM_FromDbPerSample(benchmark::State &state)
{
	DB db;
	std::vector<float> input(4096, 0.5f), output(4096);
	float slope = 30.0f / 4096;
	for(auto _ : state)
	{
		for(size_t i = 0; i < input.size(); i++)
			output[i] = db.fromdb(-30.0f + slope * i) * input[i];
		benchmark::DoNotOptimize(output.data());
	}
	state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_FromDbPerSample);

static void BM_ReplaceFrom720x480(benchmark::State &state)
{
	VFrame input(nullptr, 720, 480, VFRAME_VPIXEL, -1),
		output(nullptr, 720, 480, VFRAME_VPIXEL, -1);
	for(auto _ : state)
	{
		output.replace_from(&input, 128, 1, 0);
		benchmark::DoNotOptimize(output.get_data());
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceFrom720x480);

static void BM_ApplyFade720x480(benchmark::State &state)
{
	VFrame frame(nullptr, 720, 480, VFRAME_VPIXEL, -1);
	for(auto _ : state)
	{
		frame.apply_fade(200);
		benchmark::DoNotOptimize(frame.get_data());
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyFade720x480);
