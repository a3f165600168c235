// libs: ostrel_colormodels
// Colour-model conversion of 720x480 frames.  Compare the RGB to planar YUV
// cases with: ffmpeg -f rawvideo -pix_fmt rgb24 -s 720x480 -i in.rgb
//   -pix_fmt yuv422p -f null -   (frames a second from its -benchmark time);
// the pairs at the end measure ffmpeg themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/colormodels/colormodels.h"

namespace {

constexpr int width = 720;
constexpr int height = 480;

struct Frame
{
	Frame(int model, int w, int h) : model(model), w(w), h(h)
	{
		if(cmodel_is_planar(model))
		{
			size_t luma = static_cast<size_t>(w) * h;
			size_t chroma = model == CMODEL_YUV420P ? luma / 4 : luma / 2;
			data.resize(luma + 2 * chroma);
			y = data.data();
			u = y + luma;
			v = u + chroma;
		}
		else
		{
			size_t row_bytes = static_cast<size_t>(w) * cmodel_calculate_pixelsize(model);
			data.resize(row_bytes * h);
			for(int i = 0; i < h; i++) rows.push_back(data.data() + row_bytes * i);
		}
		std::mt19937 random(7);
		// Smooth content, like a picture, rather than noise.
		for(size_t k = 0; k < data.size(); k++)
			data[k] = static_cast<unsigned char>((k * 7 + (random() & 15)) >> 3);
	}

	int model, w, h;
	std::vector<unsigned char> data;
	std::vector<unsigned char *> rows;
	unsigned char *y = nullptr, *u = nullptr, *v = nullptr;
};

void convert(benchmark::State &state, int in_model, int out_model, int out_w, int out_h)
{
	Frame in(in_model, width, height);
	Frame out(out_model, out_w, out_h);
	for(auto _ : state)
	{
		cmodel_transfer(out.rows.data(), in.rows.data(), out.y, out.u, out.v, in.y, in.u, in.v, 0,
						0, width, height, 0, 0, out_w, out_h, in_model, out_model, 0, width, out_w);
		benchmark::DoNotOptimize(out.data.data());
		benchmark::ClobberMemory();
	}
	state.counters["frames/s"] =
		benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RGB888_to_YUV420P(benchmark::State &state)
{
	convert(state, CMODEL_RGB888, CMODEL_YUV420P, width, height);
}
void BM_RGB888_to_YUV422P(benchmark::State &state)
{
	convert(state, CMODEL_RGB888, CMODEL_YUV422P, width, height);
}
void BM_RGB888_to_YUV422P_half(benchmark::State &state)
{
	convert(state, CMODEL_RGB888, CMODEL_YUV422P, width / 2, height / 2);
}
void BM_YUV420P_to_RGB888(benchmark::State &state)
{
	convert(state, CMODEL_YUV420P, CMODEL_RGB888, width, height);
}
void BM_YUV422P_to_RGB888(benchmark::State &state)
{
	convert(state, CMODEL_YUV422P, CMODEL_RGB888, width, height);
}
void BM_YUV422_to_RGB888(benchmark::State &state)
{
	convert(state, CMODEL_YUV422, CMODEL_RGB888, width, height);
}
void BM_YUV422P_to_YUV422(benchmark::State &state)
{
	convert(state, CMODEL_YUV422P, CMODEL_YUV422, width, height);
}
void BM_YUV422_to_YUV420P(benchmark::State &state)
{
	convert(state, CMODEL_YUV422, CMODEL_YUV420P, width, height);
}
void BM_RGBA8888_to_BGR8888(benchmark::State &state)
{
	convert(state, CMODEL_RGBA8888, CMODEL_BGR8888, width, height);
}

BENCHMARK(BM_RGB888_to_YUV420P)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGB888_to_YUV422P)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGB888_to_YUV422P_half)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV420P_to_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422P_to_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422_to_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422P_to_YUV422)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422_to_YUV420P)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGBA8888_to_BGR8888)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- against ffmpeg
// The lagging pairs at 720x480, 720x576 (DV) and 1920x1080, each beside
// ffmpeg converting the same pair and size on one core in the same run.
// The ffmpeg cases take its -benchmark user time for a conversion run less a
// run that copies the same frames unconverted (reading and writing raw video,
// start-up), divided by the frames: the per-frame time of the conversion.
// Run them alone with --benchmark_filter=vs_ffmpeg.  ffmpeg's RGBA to BGR
// drops the alpha; ours lays the pixels over the background.

struct Pair
{
	int in_model, out_model;
	const char *in_format, *out_format;
};

const Pair yuv420p_rgb = { CMODEL_YUV420P, CMODEL_RGB888, "yuv420p", "rgb24" };
const Pair yuv422p_rgb = { CMODEL_YUV422P, CMODEL_RGB888, "yuv422p", "rgb24" };
const Pair yuv422_rgb = { CMODEL_YUV422, CMODEL_RGB888, "yuyv422", "rgb24" };
const Pair yuv422_yuv422p = { CMODEL_YUV422, CMODEL_YUV422P, "yuyv422", "yuv422p" };
const Pair rgba_bgr = { CMODEL_RGBA8888, CMODEL_BGR888, "rgba", "bgr24" };
const Pair rgba_bgrx = { CMODEL_RGBA8888, CMODEL_BGR8888, "rgba", "bgra" };

void ours(benchmark::State &state, Pair pair, int w, int h, bool fast)
{
	int was = cmodel_limit_rows(fast ? CMODEL_ROWS_AVX512 : CMODEL_ROWS_PLAIN);
	Frame in(pair.in_model, w, h);
	Frame out(pair.out_model, w, h);
	for(auto _ : state)
	{
		cmodel_transfer(out.rows.data(), in.rows.data(), out.y, out.u, out.v, in.y, in.u, in.v, 0,
						0, w, h, 0, 0, w, h, pair.in_model, pair.out_model, 0x102030, w, w);
		benchmark::DoNotOptimize(out.data.data());
		benchmark::ClobberMemory();
	}
	cmodel_limit_rows(was);
	state.counters["frames/s"] =
		benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ffmpeg's user seconds for `frames` frames of in_format at w x h into
// out_format, or a negative number when it cannot run.
double ffmpeg_user_seconds(const std::string &file, const char *in_format, const char *out_format,
						   int w, int h, int loops)
{
	std::string command = "ffmpeg -hide_banner -nostdin -threads 1 -benchmark -stream_loop " +
						  std::to_string(loops - 1) + " -f rawvideo -pix_fmt " + in_format +
						  " -s " + std::to_string(w) + "x" + std::to_string(h) + " -i " + file +
						  " -f rawvideo -pix_fmt " + out_format + " -y /dev/null 2>&1";
	FILE *pipe = popen(command.c_str(), "r");
	if(!pipe) return -1;
	double user = -1;
	char line[512];
	while(std::fgets(line, sizeof(line), pipe))
	{
		const char *found = std::strstr(line, "bench: utime=");
		if(found) user = std::atof(found + std::strlen("bench: utime="));
	}
	if(pclose(pipe) != 0) return -1;
	return user;
}

void vs_ffmpeg(benchmark::State &state, Pair pair, int w, int h)
{
	constexpr int stored = 10;
	const int loops = w * h > 1000000 ? 30 : 200;
	Frame in(pair.in_model, w, h);
	std::string file = "/tmp/ostrel_bench_colormodels_" + std::to_string(getpid()) + ".raw";
	FILE *f = std::fopen(file.c_str(), "wb");
	bool written = f != nullptr;
	for(int k = 0; written && k < stored; k++)
		written = std::fwrite(in.data.data(), 1, in.data.size(), f) == in.data.size();
	if(f) std::fclose(f);
	double converting = -1, copying = -1;
	if(written)
	{
		converting = ffmpeg_user_seconds(file, pair.in_format, pair.out_format, w, h, loops);
		copying = ffmpeg_user_seconds(file, pair.in_format, pair.in_format, w, h, loops);
	}
	std::remove(file.c_str());
	if(converting < 0 || copying < 0)
	{
		state.SkipWithError("ffmpeg did not run");
		return;
	}
	const double frames = static_cast<double>(stored) * loops;
	const double per_frame = std::max(converting - copying, 0.0) / frames;
	for(auto _ : state) state.SetIterationTime(per_frame);
	state.counters["frames/s"] = per_frame > 0 ? 1 / per_frame : 0;
	state.counters["with_io_us"] = converting / frames * 1e6;
}

#define OSTREL_VS_FFMPEG(pair, w, h)                                                               \
	BENCHMARK_CAPTURE(ours, pair##_##w##x##h, pair, w, h, true)->Unit(benchmark::kMicrosecond);    \
	BENCHMARK_CAPTURE(ours, pair##_##w##x##h##_plain, pair, w, h, false)                           \
		->Unit(benchmark::kMicrosecond);                                                           \
	BENCHMARK_CAPTURE(vs_ffmpeg, pair##_##w##x##h, pair, w, h)                                     \
		->UseManualTime()                                                                          \
		->Iterations(1)                                                                            \
		->Unit(benchmark::kMicrosecond)

OSTREL_VS_FFMPEG(yuv420p_rgb, 720, 480);
OSTREL_VS_FFMPEG(yuv420p_rgb, 1920, 1080);
OSTREL_VS_FFMPEG(yuv422p_rgb, 720, 480);
OSTREL_VS_FFMPEG(yuv422p_rgb, 1920, 1080);
OSTREL_VS_FFMPEG(yuv422_rgb, 720, 480);
OSTREL_VS_FFMPEG(yuv422_rgb, 720, 576);
OSTREL_VS_FFMPEG(yuv422_rgb, 1920, 1080);
OSTREL_VS_FFMPEG(yuv422_yuv422p, 720, 480);
OSTREL_VS_FFMPEG(yuv422_yuv422p, 720, 576);
OSTREL_VS_FFMPEG(yuv422_yuv422p, 1920, 1080);
OSTREL_VS_FFMPEG(rgba_bgr, 720, 480);
OSTREL_VS_FFMPEG(rgba_bgr, 1920, 1080);
OSTREL_VS_FFMPEG(rgba_bgrx, 720, 480);
OSTREL_VS_FFMPEG(rgba_bgrx, 1920, 1080);

} // namespace
