// libs: ostrel_mpegstream
// Decoding 1920x1080 and 720x480 MPEG-2, to RGB and alone, with one and
// four slice workers, next to ffmpeg decoding the same streams with one
// thread (to rgb24, and to nothing).  The streams are made at the first run
// in /tmp.
#include "dorv.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const int frames_in_stream = 100;

// The 1080p stream (size 0) or a 480p one (size 1).
const char *stream(int size = 0)
{
	static const char *paths[2] = { "/tmp/ostrel_bench_mpeg_video_1080.m2v",
									"/tmp/ostrel_bench_mpeg_video_480.m2v" };
	static const char *sizes[2] = { "1920x1080", "720x480" };
	const char *path = paths[size];
	struct stat st;
	if(stat(path, &st))
	{
		std::string make = std::string("ffmpeg -y -loglevel error -f lavfi -i testsrc2=size=") +
						   sizes[size] + ":rate=25:duration=4 -c:v mpeg2video -b:v " +
						   (size ? "6M" : "15M") + " -g 15 -bf 2 -slices " + (size ? "30" : "68") +
						   " -f mpeg2video " + path;
		if(std::system(make.c_str())) return 0;
	}
	return path;
}

// range(0): slice workers; range(1): the stream; range(2): 1 to convert
// whole pictures to RGB, 0 to decode alone (a 16 x 16 output).
void decode(benchmark::State &state)
{
	const char *path = stream((int)state.range(1));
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
		const int out_w = state.range(2) ? w : 16, out_h = state.range(2) ? h : 16;
		std::vector<uint8_t> rgb((size_t)out_w * out_h * 3);
		std::vector<uint8_t *> rows(out_h);
		for(int y = 0; y < out_h; y++) rows[y] = rgb.data() + (size_t)y * out_w * 3;
		while(!dorv_read_frame(file, rows.data(), 0, 0, w, h, out_w, out_h, 3, 0)) frames++;
		dorv_close(file);
	}
	state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(decode)
	->ArgsProduct({ { 1, 4 }, { 0, 1 }, { 1, 0 } })
	->Unit(benchmark::kMillisecond)
	->UseRealTime();

// ffmpeg with as many threads as the decoder above on the same streams: to
// rgb24, or decoding alone.
void ffmpeg_decode(benchmark::State &state)
{
	const char *path = stream((int)state.range(1));
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	std::string command =
		"ffmpeg -loglevel error -threads " + std::to_string(state.range(0)) + " -i " + path +
		(state.range(2) ? " -pix_fmt rgb24 -f rawvideo - > /dev/null" : " -f null - > /dev/null");
	for(auto _ : state)
		if(std::system(command.c_str()))
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
	state.counters["fps"] = benchmark::Counter((double)frames_in_stream * state.iterations(),
											   benchmark::Counter::kIsRate);
}
BENCHMARK(ffmpeg_decode)
	->ArgsProduct({ { 1, 4 }, { 0, 1 }, { 1, 0 } })
	->Unit(benchmark::kMillisecond)
	->UseRealTime();

} // namespace

namespace {

// Seeking by 100 frames back and forth in the middle of a two-hour program
// stream (176x144, made at the first run in /tmp): each seek starts decoding
// again at the group before its target.  The first seek there, which reads
// ahead for the entry points without decoding, is timed apart.
const int two_hours = 2 * 60 * 60 * 25;

const char *long_stream()
{
	static const char *path = "/tmp/ostrel_bench_mpeg_two_hours.mpg";
	struct stat st;
	if(stat(path, &st))
	{
		std::string make =
			std::string("ffmpeg -y -loglevel error -f lavfi -i "
						"testsrc2=size=176x144:rate=25:duration=7200 -f lavfi -i "
						"sine=r=32000:d=7200 -ac 1 -c:v mpeg1video -b:v 200k -g 12 -bf 2 -c:a mp2 "
						"-b:a 32k -f mpeg ") +
			path;
		if(std::system(make.c_str())) return 0;
	}
	return path;
}

struct long_file_t
{
	dorv_t *file = 0;
	std::vector<uint8_t> rgb;
	std::vector<uint8_t *> rows;
	int w = 0, h = 0;
	explicit long_file_t(const char *path) : file(dorv_open(path))
	{
		if(!file || !file->total_vstreams) return;
		dorv_set_cpus(file, 1);
		w = dorv_video_width(file, 0), h = dorv_video_height(file, 0);
		rgb.resize((size_t)w * h * 3);
		for(int y = 0; y < h; y++) rows.push_back(rgb.data() + (size_t)y * w * 3);
	}
	~long_file_t()
	{
		if(file) dorv_close(file);
	}
	int read_at(int frame)
	{
		dorv_set_video_position(file, frame, 0);
		return dorv_read_frame(file, rows.data(), 0, 0, w, h, w, h, 3, 0);
	}
};

void seek_first_far(benchmark::State &state)
{
	const char *path = long_stream();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	for(auto _ : state)
	{
		long_file_t f(path);
		if(!f.file || f.read_at(two_hours / 2))
		{
			state.SkipWithError("cannot read the stream");
			return;
		}
	}
}
BENCHMARK(seek_first_far)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void seek_back_100(benchmark::State &state)
{
	const char *path = long_stream();
	long_file_t f(path ? path : "");
	const int middle = two_hours / 2;
	if(!f.file || f.read_at(middle))
	{
		state.SkipWithError("cannot read the stream");
		return;
	}
	int k = 0;
	for(auto _ : state)
	{
		// 100 frames back, then 100 forward again to where it was.
		if(f.read_at(k++ % 2 ? middle : middle - 100))
		{
			state.SkipWithError("a read failed");
			return;
		}
	}
}
BENCHMARK(seek_back_100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// ffmpeg reading one frame at the same place, one thread: its time includes
// starting the program and opening the file.
void ffmpeg_seek_one_frame(benchmark::State &state)
{
	const char *path = long_stream();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	const std::string command = std::string("ffmpeg -loglevel error -threads 1 -ss ") +
								std::to_string((two_hours / 2 - 100) / 25.0) + " -i " + path +
								" -frames:v 1 -pix_fmt rgb24 -f rawvideo - > /dev/null";
	for(auto _ : state)
		if(std::system(command.c_str()))
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
}
BENCHMARK(ffmpeg_seek_one_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
