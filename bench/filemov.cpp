// libs: ostrel_media ostrel_core
// Writing 720x480 motion-JPEG frames through the MOV format class with 1 to 8
// compressor threads (the frames a second should grow with the threads up to
// the cores), and the frame conversions of the format base on the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "media/filebase.h"

namespace {

// Both halves draw their test picture with fill(). BM_WriteMjpa opens a movie, writes the same
// batch of frames in every iteration, then closes and deletes it. The conversion cases each build
// a Conversion, which holds a FileBase, a frame and a raw buffer, and move pixels between the last
// two with no movie opened.
constexpr int kWidth = 720, kHeight = 480, kBatch = 16;

// The seed makes the frames of a batch differ. The top four bits of the noise add 0 to 15 to the
// first channel, which may wrap: at x = 719 with noise 15 and seed 15, 254 + 15 + 15 = 284 is
// stored as 28.
void fill(VFrame &frame, int seed)
{
	uint32_t noise = 12345 + seed;
	const int bytes = frame.get_color_model() == VFRAME_RAW ? 3 : 4;
	for(int y = 0; y < kHeight; y++)
		for(int x = 0; x < kWidth; x++)
		{
			noise = noise * 1103515245 + 12345;
			unsigned char *p = frame.get_rows()[y] + bytes * x;
			p[0] = static_cast<unsigned char>(x * 255 / kWidth + (noise >> 28) + seed);
			p[1] = static_cast<unsigned char>(y * 255 / kHeight);
			// Squares of 40 pixels alternate between 200 and 40, which gives the compressor hard
			// edges.
			p[2] = static_cast<unsigned char>(((x / 40 + y / 40) & 1) ? 200 : 40);
			if(bytes == 4) p[3] = 255;
		}
}

void BM_WriteMjpa(benchmark::State &state)
{
	const int processors = static_cast<int>(state.range(0));
	std::string path = "/tmp/ostrel-bench-filemov-" + std::to_string(getpid()) + ".mov";
	Asset asset(path.c_str());
	asset.format = FILE_MOV;
	asset.video_data = 1;
	asset.layers = 1;
	asset.width = kWidth;
	asset.height = kHeight;
	asset.frame_rate = 30;
	asset.quality = 80;
	strcpy(asset.compression, "mjpa");
	File file;
	// The thread count is set before the file is opened for writing.
	file.set_processors(processors);
	if(file.try_to_open_file(nullptr, &asset, 0, 1))
	{
		state.SkipWithError("cannot open the movie");
		return;
	}
	std::vector<std::unique_ptr<VFrame>> frames;
	// These pointers are borrowed from frames, which must live until the last write.
	std::vector<VFrame *> layer;
	for(int i = 0; i < kBatch; i++)
	{
		frames.push_back(std::make_unique<VFrame>(nullptr, kWidth, kHeight, VFRAME_RAW, -1));
		fill(*frames.back(), i);
		layer.push_back(frames.back().get());
	}
	VFrame **layers[] = { layer.data() };
	for(auto _ : state)
		if(file.write_frames(layers, nullptr, kBatch, 0, 0)) state.SkipWithError("write failed");
	// An item is one frame, so an iteration counts 16.
	state.SetItemsProcessed(state.iterations() * kBatch);
	// Closing lies outside the loop, so finishing the movie is not in the measured time.
	file.close_file();
	unlink(path.c_str());
}
BENCHMARK(BM_WriteMjpa)
	->Arg(1)
	->Arg(2)
	->Arg(4)
	->Arg(8)
	->Unit(benchmark::kMillisecond)
	->UseRealTime();

struct Conversion
{
	Asset asset{ "/nonexistent" };
	std::unique_ptr<FileBase> base;
	VFrame frame{ nullptr, kWidth, kHeight, VFRAME_VPIXEL, -1 };
	std::vector<unsigned char> raw = std::vector<unsigned char>(size_t(kWidth) * kHeight * 4);
	Conversion()
	{
		// The size is set before the FileBase is built on this asset, which is why base is made
		// here and not in its initializer.
		asset.width = kWidth;
		asset.height = kHeight;
		base = std::make_unique<FileBase>(&asset, nullptr);
		fill(frame, 0);
	}
};

void BM_FrameToRaw(benchmark::State &state)
{
	Conversion c;
	const int kind = static_cast<int>(state.range(0));
	for(auto _ : state)
		benchmark::DoNotOptimize(
			c.base->frame_to_raw(c.raw.data(), &c.frame, kWidth, kHeight, 1, 0, kind));
	// Four bytes a pixel are counted for every kind, so the rates compare by pixels converted.
	state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 4);
}
BENCHMARK(BM_FrameToRaw)->Arg(3)->Arg(4);

void BM_RawToFrame(benchmark::State &state)
{
	Conversion c;
	const int kind = static_cast<int>(state.range(0));
	const int alpha = static_cast<int>(state.range(1));
	const float w = kWidth, h = kHeight;
	for(auto _ : state)
		c.base->raw_to_frame(c.raw.data(), &c.frame, 0.f, 0.f, w, h, 0.f, 0.f, w, h, alpha, 0, 0,
							 kind, 0, kWidth, kHeight);
	state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 4);
}
// The first and third cases differ only in alpha, 255 against 128, so their gap is the cost of
// that argument.
BENCHMARK(BM_RawToFrame)->Args({ 3, 255 })->Args({ 4, 255 })->Args({ 3, 128 });

} // namespace
