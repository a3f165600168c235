// libs: ostrel_mpegstream
// Decoding 1920x1080 MPEG-2 to RGB with one and four slice workers, next to
// ffmpeg decoding the same stream to rgb24 with one thread.  The stream is
// made at the first run in /tmp.
#include "dorv.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const int frames_in_stream = 100;

const char *stream()
{
	static const char *path = "/tmp/ostrel_bench_mpeg_video_1080.m2v";
	struct stat st;
	if(stat(path, &st))
	{
		std::string make = std::string("ffmpeg -y -loglevel error -f lavfi -i "
									   "testsrc2=size=1920x1080:rate=25:duration=4 -c:v mpeg2video "
									   "-b:v 15M -g 15 -bf 2 -slices 68 -f mpeg2video ") +
						   path;
		if(std::system(make.c_str())) return 0;
	}
	return path;
}

void decode(benchmark::State &state)
{
	const char *path = stream();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	int frames = 0;
	for(auto _ : state)
	{
		dorv_t *file = dorv_open(path);
		if(!file || !file->total_vstreams)
		{
			state.SkipWithError("cannot open the stream");
			return;
		}
		dorv_set_cpus(file, (int)state.range(0));
		int w = dorv_video_width(file, 0), h = dorv_video_height(file, 0);
		std::vector<uint8_t> rgb((size_t)w * h * 3);
		std::vector<uint8_t *> rows(h);
		for(int y = 0; y < h; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
		while(!dorv_read_frame(file, rows.data(), 0, 0, w, h, w, h, 3, 0)) frames++;
		dorv_close(file);
	}
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(decode)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void ffmpeg_decode(benchmark::State &state)
{
	const char *path = stream();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	std::string command = std::string("ffmpeg -loglevel error -threads 1 -i ") + path +
						  " -pix_fmt rgb24 -f rawvideo - > /dev/null";
	for(auto _ : state)
		if(std::system(command.c_str()))
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
	state.counters["fps"] = benchmark::Counter((double)frames_in_stream * state.iterations(),
											   benchmark::Counter::kIsRate);
}
BENCHMARK(ffmpeg_decode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
