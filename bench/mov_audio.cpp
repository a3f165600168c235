// libs: ostrel_mov
// Decoding a 10-minute stereo track of "ulaw" and "ima4" through the MOV
// library, beside ffmpeg decoding the same file with one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/mov/quicktime.h"

namespace {

constexpr int kRate = 44100;
// This makes 26,460,000 frames, a whole multiple of the one-second piece that movie() encodes, so
// its loop of 600 pieces ends exactly on this count.
constexpr int64_t kFrames = (int64_t)kRate * 600;

// The test file of a code, written once per run.
const std::string &movie(const char *code)
{
	// Slot 0 is for a code that begins with u and slot 1 for any other, so two codes without that
	// letter would share one path in a process.
	static std::string paths[2];
	std::string &path = paths[code[0] == 'u' ? 0 : 1];
	if(!path.empty()) return path;
	path = std::string("/tmp/ostrel_bench_") + code + ".mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	quicktime_set_audio(file, 2, kRate, 16, code);
	const int64_t piece = kRate;
	std::vector<int16_t> left(piece), right(piece);
	for(int64_t done = 0; done < kFrames; done += piece)
	{
		for(int64_t i = 0; i < piece; i++)
		{
			// Time counts from the start of the track, not of the piece, so the sines run on
			// without a jump where two pieces meet.
			double t = (double)(done + i) / kRate;
			// The two amplitudes add up to at most 15000, inside the 16-bit range, so the cast
			// cannot overflow.
			left[i] = (int16_t)(12000 * sin(2 * M_PI * 440 * t) + 3000 * sin(2 * M_PI * 3100 * t));
			right[i] = (int16_t)(9000 * sin(2 * M_PI * 660 * t));
		}
		int16_t *inputs[2] = { left.data(), right.data() };
		quicktime_encode_audio(file, inputs, nullptr, piece);
	}
	quicktime_close(file);
	return path;
}

// Both channels to floats in pieces, as the file layer reads them.
void decode_library(benchmark::State &state, const char *code)
{
	// The first call for a code encodes the whole file, so it has to come before the timed loop.
	const std::string &path = movie(code);
	std::vector<float> output(65536);
	for(auto _ : state)
	{
		quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
		int64_t length = quicktime_audio_length(file, 0);
		for(int64_t done = 0; done < length; done += (int64_t)output.size())
		{
			// The last piece is shorter: 26,460,000 frames give 403 full pieces of 65536 and one
			// of 48,992.
			int64_t len = std::min<int64_t>((int64_t)output.size(), length - done);
			for(int channel = 0; channel < 2; channel++)
			{
				// The channels are read one after the other over the same range, so the position
				// is set to the start of the piece for each of them.
				quicktime_set_audio_position(file, done, 0);
				quicktime_decode_audio(file, nullptr, output.data(), len, channel);
			}
			benchmark::DoNotOptimize(output.data());
		}
		quicktime_close(file);
	}
	// An item is one sample of one channel, 52,920,000 per pass, counted the same way in
	// decode_ffmpeg so that the two rates compare.
	state.SetItemsProcessed(state.iterations() * kFrames * 2);
}

void decode_ffmpeg(benchmark::State &state, const char *code)
{
	const std::string &path = movie(code);
	std::string command =
		"ffmpeg -nostdin -v error -threads 1 -i " + path + " -f s16le -y /dev/null";
	for(auto _ : state)
	{
		if(system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
	}
	state.SetItemsProcessed(state.iterations() * kFrames * 2);
}

void BM_UlawLibrary(benchmark::State &state) { decode_library(state, "ulaw"); }
void BM_UlawFfmpeg(benchmark::State &state) { decode_ffmpeg(state, "ulaw"); }
void BM_Ima4Library(benchmark::State &state) { decode_library(state, "ima4"); }
void BM_Ima4Ffmpeg(benchmark::State &state) { decode_ffmpeg(state, "ima4"); }

// Wall time is needed for the ffmpeg rows, whose work happens in a child process, and the library
// rows use it too so that both are measured alike.
BENCHMARK(BM_UlawLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UlawFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ima4Library)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ima4Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
