// libs: ostrel_mov ostrel_colormodels
// Motion-JPEG compression and decompression of 720x480 frames.  Compare by
// hand with cjpeg -sample 2x1 -quality 80 and djpeg on the same picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/mjpeg.h"

namespace {

// A synthetic RGB frame feeds all the cases. compress() times the encoder with colour conversion,
// compress_planar() times it on planes converted beforehand, and decompress() encodes once and
// then times decoding of that result. Each case keeps one engine for all its iterations and
// deletes it after reading the results.
constexpr int WIDTH = 720, HEIGHT = 480;

// The rows point into pixels, so a copied Frame would still refer to the memory of the first one.
struct Frame
{
	std::vector<unsigned char> pixels = std::vector<unsigned char>(size_t(WIDTH) * HEIGHT * 3);
	std::vector<unsigned char *> rows = std::vector<unsigned char *>(HEIGHT);
	Frame()
	{
		uint32_t noise = 12345;
		for(int y = 0; y < HEIGHT; y++)
		{
			rows[y] = pixels.data() + size_t(y) * WIDTH * 3;
			for(int x = 0; x < WIDTH; x++)
			{
				noise = noise * 1103515245 + 12345;
				unsigned char *p = rows[y] + 3 * x;
				// The noise adds 0 to 15 and may wrap in the cast: 254 + 15 = 269 is stored as 13.
				p[0] = static_cast<unsigned char>(x * 255 / WIDTH + (noise >> 28));
				p[1] = static_cast<unsigned char>(y * 255 / HEIGHT);
				p[2] = static_cast<unsigned char>(((x / 40 + y / 40) & 1) ? 200 : 40);
			}
		}
	}
};

void compress(benchmark::State &state)
{
	int fields = static_cast<int>(state.range(0));
	int cpus = static_cast<int>(state.range(1));
	Frame frame;
	mjpeg_t *engine = mjpeg_new(WIDTH, HEIGHT, fields);
	for(auto _ : state)
	{
		mjpeg_compress(engine, frame.rows.data(), nullptr, nullptr, nullptr, CMODEL_RGB888, cpus);
		benchmark::DoNotOptimize(mjpeg_output_size(engine));
	}
	// The size left by the last compression stands for all of them, as the input never changes.
	state.counters["bytes"] = mjpeg_output_size(engine);
	state.counters["frames/s"] =
		benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
	mjpeg_delete(engine);
}

// Planar input of the JPEG layout: no colour conversion at all.
void compress_planar(benchmark::State &state)
{
	int fields = static_cast<int>(state.range(0));
	// One field takes 4:2:0 and two fields take 4:2:2. For 345600 luma bytes that is 86400 or
	// 172800 bytes in each chroma plane.
	int model = fields == 1 ? CMODEL_YUV420P : CMODEL_YUV422P;
	Frame frame;
	size_t luma = size_t(WIDTH) * HEIGHT;
	size_t chroma = fields == 1 ? luma / 4 : luma / 2;
	std::vector<unsigned char> y(luma), u(chroma), v(chroma);
	// This runs once before the timing starts. The output is planar, so its row pointers are null.
	cmodel_transfer(nullptr, frame.rows.data(), y.data(), u.data(), v.data(), nullptr, nullptr,
					nullptr, 0, 0, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, CMODEL_RGB888, model, 0,
					WIDTH, WIDTH);
	mjpeg_t *engine = mjpeg_new(WIDTH, HEIGHT, fields);
	for(auto _ : state) mjpeg_compress(engine, nullptr, y.data(), u.data(), v.data(), model, 1);
	state.counters["frames/s"] =
		benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
	mjpeg_delete(engine);
}

void decompress(benchmark::State &state)
{
	int fields = static_cast<int>(state.range(0));
	int cpus = static_cast<int>(state.range(1));
	int model = static_cast<int>(state.range(2));
	Frame frame;
	mjpeg_t *engine = mjpeg_new(WIDTH, HEIGHT, fields);
	mjpeg_compress(engine, frame.rows.data(), nullptr, nullptr, nullptr, CMODEL_RGB888, 1);
	// The compressed data is copied out because the same engine is used for decoding below.
	std::vector<unsigned char> data(mjpeg_output_buffer(engine),
									mjpeg_output_buffer(engine) + mjpeg_output_size(engine));
	// Only two-field data has a second field to pass on; otherwise zero is given.
	int second = fields == 2 ? engine->output_second_field : 0;
	size_t luma = size_t(WIDTH) * HEIGHT;
	// The chroma planes are sized for 4:2:2, the larger of the planar outputs used here, so 4:2:0
	// fits as well. RGB output goes into the source frame, which is no longer needed once it has
	// been compressed.
	std::vector<unsigned char> y(luma), u(luma / 2), v(luma / 2);
	for(auto _ : state)
		mjpeg_decompress(engine, data.data(), static_cast<int>(data.size()), second,
						 frame.rows.data(), y.data(), u.data(), v.data(), model, cpus);
	state.counters["frames/s"] =
		benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
	mjpeg_delete(engine);
}

} // namespace

// fields, processors
BENCHMARK(compress)
	->Args({ 1, 1 })
	->Args({ 2, 1 })
	->Args({ 2, 2 })
	->Unit(benchmark::kMillisecond)
	->UseRealTime();
// The argument is the number of fields; the processor count is fixed at one in the call.
BENCHMARK(compress_planar)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// fields, processors, colour model of the output
BENCHMARK(decompress)
	->Args({ 1, 1, CMODEL_RGB888 })
	->Args({ 2, 1, CMODEL_RGB888 })
	->Args({ 2, 2, CMODEL_RGB888 })
	->Args({ 1, 1, CMODEL_YUV420P })
	->Args({ 2, 1, CMODEL_YUV422P })
	->Unit(benchmark::kMillisecond)
	->UseRealTime();
