// libs: ostrel_core
// The automation readers of a render pass: the Bezier centre of every frame
// of a video edit, walked with the caller's search cursors, and the linear
// slopes of one audio fragment after another, over lists of many keyframes.
#include <benchmark/benchmark.h>

#include "core/bezierautos.h"
#include "core/floatautos.h"

// Each case builds its keyframe list once, then walks the timeline forward in every iteration. The
// cursor pair starts at null and is passed by address to each call, so one search can begin where
// the last one ended. The rates count frames or samples, not keyframes, so the runs with 10 and
// 1000 keys compare directly.
static void bezier_center_per_frame(benchmark::State &state)
{
	BezierAutos autos(nullptr, nullptr, 0, 0, 0, 1, 720, 480, 160, 160);
	for(long i = 0; i < state.range(0); i++)
	{
		// A key every 25 frames, with x, y and z cycling at different periods so that neighbouring
		// keys differ.
		BezierAuto *key = autos.add_auto(i * 25, i % 7, i % 5, 1 + (i % 3) * 0.5);
		key->control_out_x = 3;
		key->control_in_z = -0.25;
	}
	long frames = state.range(0) * 25;
	for(auto _ : state)
	{
		BezierAuto *previous = nullptr, *next = nullptr;
		float sum = 0;
		for(long frame = 0; frame < frames; frame++)
		{
			float x, y, z;
			autos.get_center(x, y, z, frame, 0, &previous, &next);
			sum += x + y + z;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(bezier_center_per_frame)->Arg(10)->Arg(1000);

static void fade_slopes_per_fragment(benchmark::State &state)
{
	FloatAutos autos(nullptr, 0, -46, 46, 160, 0);
	for(long i = 0; i < state.range(0); i++) autos.add_auto(i * 4410, (i % 9) - 4);
	const long fragment = 2048;
	long length = state.range(0) * 4410;
	for(auto _ : state)
	{
		Auto *before = nullptr, *after = nullptr;
		float sum = 0;
		for(long position = 0; position < length; position += fragment)
		{
			long buffer_position, input_start, input_end;
			// The call below may change this, so it is set again for each fragment.
			int automate = 1;
			float constant = 0;
			autos.init_automation(buffer_position, input_start, input_end, automate, constant,
								  position, fragment, &before, &after, 0);
			// A fragment without a change needs no slope, and the two calls below are skipped.
			if(!automate)
			{
				sum += constant;
				continue;
			}
			Auto *current = nullptr;
			float slope_start, slope_value, slope_position, segment, slope;
			autos.init_slope(&current, slope_start, slope_value, slope_position, input_start,
							 input_end, &before, &after, 0);
			autos.get_slope(&current, slope_start, segment, slope_value, slope, input_start,
							input_end, 0);
			// The line is evaluated for each sample, counting from slope_position.
			for(long i = 0; i < fragment; i++) sum += slope_value + slope * (slope_position + i);
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(fade_slopes_per_fragment)->Arg(10)->Arg(1000);
