// libs: ostrel_colormodels
// Colour-model conversion of 720x480 frames.  Compare the RGB to planar YUV
// cases with: ffmpeg -f rawvideo -pix_fmt rgb24 -s 720x480 -i in.rgb
//   -pix_fmt yuv422p -f null -   (frames a second from its -benchmark time)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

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
		for(size_t k = 0; k < data.size(); k++) data[k] = static_cast<unsigned char>((k * 7 + (random() & 15)) >> 3);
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
		cmodel_transfer(out.rows.data(), in.rows.data(), out.y, out.u, out.v, in.y, in.u, in.v,
			0, 0, width, height, 0, 0, out_w, out_h, in_model, out_model, 0, width, out_w);
		benchmark::DoNotOptimize(out.data.data());
		benchmark::ClobberMemory();
	}
	state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RGB888_to_YUV420P(benchmark::State &state) { convert(state, CMODEL_RGB888, CMODEL_YUV420P, width, height); }
void BM_RGB888_to_YUV422P(benchmark::State &state) { convert(state, CMODEL_RGB888, CMODEL_YUV422P, width, height); }
void BM_RGB888_to_YUV422P_half(benchmark::State &state) { convert(state, CMODEL_RGB888, CMODEL_YUV422P, width / 2, height / 2); }
void BM_YUV420P_to_RGB888(benchmark::State &state) { convert(state, CMODEL_YUV420P, CMODEL_RGB888, width, height); }
void BM_YUV422P_to_RGB888(benchmark::State &state) { convert(state, CMODEL_YUV422P, CMODEL_RGB888, width, height); }
void BM_YUV422_to_RGB888(benchmark::State &state) { convert(state, CMODEL_YUV422, CMODEL_RGB888, width, height); }
void BM_YUV422P_to_YUV422(benchmark::State &state) { convert(state, CMODEL_YUV422P, CMODEL_YUV422, width, height); }
void BM_YUV422_to_YUV420P(benchmark::State &state) { convert(state, CMODEL_YUV422, CMODEL_YUV420P, width, height); }
void BM_RGBA8888_to_BGR8888(benchmark::State &state) { convert(state, CMODEL_RGBA8888, CMODEL_BGR8888, width, height); }

BENCHMARK(BM_RGB888_to_YUV420P)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGB888_to_YUV422P)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGB888_to_YUV422P_half)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV420P_to_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422P_to_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422_to_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422P_to_YUV422)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YUV422_to_YUV420P)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGBA8888_to_BGR8888)->Unit(benchmark::kMicrosecond);

}
