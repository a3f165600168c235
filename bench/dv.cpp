// libs: ostrel_dv ostrel_colormodels
// DV decoding of NTSC and PAL frames.  Compare by hand with
// ffmpeg -threads 1 -i a.dv -f null - on the same stream.  The repack of
// libdv's Y0 U Y1 V picture into each model is the converter's; its cases
// beside ffmpeg are in bench_colormodels (yuv422_rgb_720x480, _720x576,
// yuv422_yuv422p_...): bench_colormodels --benchmark_filter='yuv422_'.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/dv/dv.h"

namespace {

// One frame of a stream that ffmpeg makes; empty when it cannot.
std::vector<unsigned char> make_frame(bool pal)
{
	std::string path = std::string("/tmp/ostrel_bench_dv_") + (pal ? "pal" : "ntsc") + ".dv";
	std::string command = std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=720x") +
						  (pal ? "576:rate=25" : "480:rate=30000/1001") +
						  " -f lavfi -i sine=sample_rate=48000 -t 0.1 -target " +
						  (pal ? "pal-dv " : "ntsc-dv ") + path;
	std::vector<unsigned char> frame(pal ? DV_PAL_SIZE : DV_NTSC_SIZE);
	if(std::system(command.c_str()) != 0) return {};
	FILE *f = std::fopen(path.c_str(), "rb");
	if(!f) return {};
	size_t got = std::fread(frame.data(), 1, frame.size(), f);
	std::fclose(f);
	std::remove(path.c_str());
	return got == frame.size() ? frame : std::vector<unsigned char>();
}

void decode_video(benchmark::State &state)
{
	bool pal = state.range(0);
	int model = static_cast<int>(state.range(1));
	std::vector<unsigned char> frame = make_frame(pal);
	if(frame.empty())
	{
		state.SkipWithError("ffmpeg could not make a DV frame");
		return;
	}
	dv_decoder *decoder = dv_new();
	std::vector<unsigned char> picture(size_t(720) * 576 * 3);
	unsigned char *rows[3] = { picture.data(), picture.data() + 720 * 576,
							   picture.data() + 720 * 576 + 360 * 576 };
	for(auto _ : state) dv_read_video(decoder, rows, frame.data(), frame.size(), model);
	state.counters["frames/s"] =
		benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
	dv_delete(decoder);
}

void decode_audio(benchmark::State &state)
{
	std::vector<unsigned char> frame = make_frame(true);
	if(frame.empty())
	{
		state.SkipWithError("ffmpeg could not make a DV frame");
		return;
	}
	dv_decoder *decoder = dv_new();
	std::vector<int16_t> sound(2 * 1920);
	for(auto _ : state)
		benchmark::DoNotOptimize(dv_read_audio(decoder, sound.data(), frame.data(), frame.size()));
	dv_delete(decoder);
}

} // namespace

// 625 lines?, colour model
BENCHMARK(decode_video)
	->Args({ 0, CMODEL_RGB888 })
	->Args({ 0, CMODEL_YUV422P })
	->Args({ 0, CMODEL_YUV888 })
	->Args({ 1, CMODEL_RGB888 })
	->Args({ 1, CMODEL_YUV422P })
	->Unit(benchmark::kMillisecond)
	->UseRealTime();
BENCHMARK(decode_audio);
