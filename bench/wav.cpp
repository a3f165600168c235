// libs: ostrel_media
// Reading a 10-minute 48 kHz stereo WAV file into floats, and building its
// waveform index.  The same run times `sox in.wav -t f32 /dev/null` and
// `sox in.wav -n stat` on the same file for comparison.
#include <benchmark/benchmark.h>

#include "core/asset.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "render/pluginhost/pluginbuffer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Times the project's WAV reader and index builder beside two sox runs on one generated file. The
// first benchmark to ask for the path makes the file, and later ones share it until the process
// exits. That call comes before each timing loop, so the sox synthesis is not part of a result.
const std::string &source()
{
	static const std::string path = [] {
		std::string dir = "/tmp/ostrel-bench-wav-" + std::to_string(getpid());
		std::string file = dir + "/in.wav";
		std::string command = "mkdir -p " + dir + " && sox -n -r 48000 -c 2 -b 16 " + file +
							  " synth 600 sine 440 sine 660 vol 0.8 2>/dev/null";
		if(system(command.c_str()) != 0) fprintf(stderr, "bench: sox failed\n");
		// atexit takes a plain function, so the lambda can't capture dir and builds the same path
		// again from the process id.
		atexit([] {
			std::string cleanup = "rm -rf /tmp/ostrel-bench-wav-" + std::to_string(getpid());
			if(system(cleanup.c_str()))
			{
			}
		});
		return file;
	}();
	return path;
}

// The argument is the block length in samples per channel: each block is read once for each
// channel into the same buffer, which holds 4-byte floats.
void BM_ReadWavToFloats(benchmark::State &state)
{
	const long block = state.range(0);
	Asset asset(source().c_str());
	File file;
	if(file.try_to_open_file(nullptr, &asset, 1, 0))
	{
		state.SkipWithError("can't open the source");
		return;
	}
	const long length = file.get_audio_length();
	PluginBuffer buffer(block, 4);
	for(auto _ : state)
	{
		for(long position = 0; position < length; position += block)
		{
			const long count = std::min(block, length - position);
			for(int channel = 0; channel < asset.channels; channel++)
			{
				// Set again for each channel, so that both read the same stretch of time.
				file.set_position(position);
				file.set_channel(channel);
				file.read_samples(&buffer, 0, count);
			}
		}
		benchmark::DoNotOptimize(buffer.get_data()[0]);
	}
	// Counts the 16-bit samples in the file, not the floats: 28,800,000 samples x 2 channels x 2
	// bytes is 115,200,000 bytes a pass.
	state.SetBytesProcessed(state.iterations() * length * asset.channels * 2);
	state.counters["x realtime"] = benchmark::Counter(
		(double)length / asset.sample_rate * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadWavToFloats)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildIndex(benchmark::State &state)
{
	MainWindow mwindow;
	Preferences preferences;
	std::string dir = source().substr(0, source().rfind('/'));
	snprintf(preferences.index_directory, sizeof(preferences.index_directory), "%s/", dir.c_str());
	preferences.index_size = 1000000;
	mwindow.preferences = &preferences;
	for(auto _ : state)
	{
		// A new Asset for each pass, so no index state carries over from the last one.
		Asset asset(source().c_str());
		IndexFile index(&mwindow);
		if(index.create_index(&mwindow, &asset, nullptr)) state.SkipWithError("no index built");
	}
	// preferences is declared after mwindow and so is destroyed first; the pointer must not
	// outlive it.
	mwindow.preferences = nullptr;
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time includes starting the shell and sox. Callers register with UseRealTime because the work
// happens in a child process, outside this one's CPU time.
void run_tool(benchmark::State &state, const std::string &arguments)
{
	const std::string command = "sox " + source() + " " + arguments + " >/dev/null 2>&1";
	for(auto _ : state)
		if(system(command.c_str()) != 0) state.SkipWithError("sox failed");
}

void BM_SoxToFloats(benchmark::State &state) { run_tool(state, "-t f32 /dev/null"); }
BENCHMARK(BM_SoxToFloats)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxStat(benchmark::State &state) { run_tool(state, "-n stat"); }
BENCHMARK(BM_SoxStat)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
