// libs: ostrel_core ostrel_render
// Mixing 32 mono tracks into stereo through the audio console nodes, one
// thread: per track a fade ramp in decibels (automation changing across
// every fragment) and a constant pan gain per channel, as a module node
// does.  The counter is the multiple of realtime at 48 kHz.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/floatautos.h"
#include "render/amodule.h"
#include "render/virtualanode.h"

namespace {

constexpr int tracks = 32;
constexpr long fragment = 4096;
constexpr long rate = 48000;

void mix_32_tracks(benchmark::State &state)
{
	struct Strip
	{
		std::unique_ptr<FloatAutos> fade;
		std::unique_ptr<VirtualANode> node;
		std::vector<float> input, faded;
		float pan[2];
	};
	std::vector<Strip> strips(tracks);
	for(int t = 0; t < tracks; t++)
	{
		Strip &s = strips[t];
		s.fade = std::make_unique<FloatAutos>(nullptr, 0, -40, 6, 0, 0);
		// A ramp from -40 dB to 0 dB and back over ten seconds.
		s.fade->add_auto(0, -40);
		s.fade->add_auto(5 * rate, 0);
		s.fade->add_auto(10 * rate, -40);
		s.node = std::make_unique<VirtualANode>(nullptr, nullptr, nullptr, nullptr, nullptr,
												nullptr, nullptr, nullptr, nullptr, fragment,
												fragment, 1, 1, 1, 1, 1, 2);
		s.input.resize(fragment);
		for(long i = 0; i < fragment; i++)
			s.input[i] = (float)((i * (t + 3)) % 200) / 100.0f - 1.0f;
		s.faded.resize(fragment);
		s.pan[0] = (float)t / tracks;
		s.pan[1] = 1 - s.pan[0];
	}
	std::vector<float> left(fragment), right(fragment);
	long position = 0;
	for(auto _ : state)
	{
		std::fill(left.begin(), left.end(), 0.0f);
		std::fill(right.begin(), right.end(), 0.0f);
		float *output[2] = { left.data(), right.data() };
		for(Strip &s : strips)
		{
			s.node->render_float_buffer(s.input.data(), s.faded.data(), fragment, position, 0, 1,
										s.fade.get(), &s.node->fade_auto_before,
										&s.node->fade_auto_after, 0, 1);
			for(int c = 0; c < 2; c++)
				s.node->render_float_buffer(s.faded.data(), output[c], fragment, position, s.pan[c],
											0, nullptr, &s.node->pan_auto_before[c],
											&s.node->pan_auto_after[c], 1, 0);
		}
		benchmark::DoNotOptimize(left.data());
		benchmark::DoNotOptimize(right.data());
		position = (position + fragment) % (10 * rate - fragment);
	}
	state.counters["x realtime"] = benchmark::Counter(state.iterations() * (double)fragment / rate,
													  benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(mix_32_tracks)->Unit(benchmark::kMicrosecond);
