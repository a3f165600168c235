// libs: ostrel_mpegstream
// Decoding 60 seconds of 48 kHz stereo MPEG audio layer 2 at 192 kbit/s,
// and of 5.1 AC3 at 448 kbit/s, to floats, next to ffmpeg's decoders on the
// same streams.  The streams are made at the first run in /tmp.
#include "dorv.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const int seconds_in_stream = 60;

const char *stream()
{
	static const char *path = "/tmp/ostrel_bench_mpeg_audio_l2.mp2";
	struct stat st;
	if(stat(path, &st))
	{
		std::string make = "ffmpeg -y -loglevel error -f lavfi -i anoisesrc=r=48000:a=0.3:d=" +
						   std::to_string(seconds_in_stream) + " -ac 2 -c:a mp2 -b:a 192k " + path;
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
	std::vector<float> samples(48000 * seconds_in_stream);
	for(auto _ : state)
	{
		dorv_t *file = dorv_open(path);
		if(!file || !dorv_audio_streams(file))
		{
			state.SkipWithError("cannot open the stream");
			return;
		}
		// Both channels come out of one decode: the second read is served
		// from the decoder's buffer.
		dorv_read_audio(file, samples.data(), 0, (int64_t)samples.size(), 0);
		benchmark::DoNotOptimize(samples.data());
		dorv_close(file);
	}
	state.counters["x realtime"] = benchmark::Counter(
		(double)seconds_in_stream, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void ffmpeg_decode(benchmark::State &state)
{
	const char *path = stream();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	std::string command = std::string("ffmpeg -loglevel error -threads 1 -c:a mp2float -i ") +
						  path + " -f f32le - > /dev/null";
	for(auto _ : state)
		if(std::system(command.c_str()))
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
	state.counters["x realtime"] = benchmark::Counter(
		(double)seconds_in_stream, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ffmpeg_decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// AC3 5.1 at 448 kbit/s, the five full-bandwidth channels.
const char *ac3_stream()
{
	static const char *path = "/tmp/ostrel_bench_mpeg_audio_51.ac3";
	struct stat st;
	if(stat(path, &st))
	{
		std::string make = "ffmpeg -y -loglevel error -f lavfi -i anoisesrc=r=48000:a=0.3:d=" +
						   std::to_string(seconds_in_stream) +
						   " -af 'pan=5.1|c0=c0|c1=0.8*c0|c2=0.6*c0|c3=0.4*c0|c4=0.3*c0|c5=0.2*c0' "
						   "-c:a ac3 -b:a 448k " +
						   path;
		if(std::system(make.c_str())) return 0;
	}
	return path;
}

void ac3_decode(benchmark::State &state)
{
	const char *path = ac3_stream();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	std::vector<float> samples(48000 * seconds_in_stream);
	for(auto _ : state)
	{
		dorv_t *file = dorv_open(path);
		if(!file || !dorv_audio_streams(file))
		{
			state.SkipWithError("cannot open the stream");
			return;
		}
		// One read decodes every channel into the decoder's buffer.
		dorv_read_audio(file, samples.data(), 0, (int64_t)samples.size(), 0);
		benchmark::DoNotOptimize(samples.data());
		dorv_close(file);
	}
	state.counters["x realtime"] = benchmark::Counter(
		(double)seconds_in_stream, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ac3_decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void ffmpeg_ac3_decode(benchmark::State &state)
{
	const char *path = ac3_stream();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	std::string command =
		std::string("ffmpeg -loglevel error -threads 1 -drc_scale 0 -c:a ac3 -i ") + path +
		" -f f32le - > /dev/null";
	for(auto _ : state)
		if(std::system(command.c_str()))
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
	state.counters["x realtime"] = benchmark::Counter(
		(double)seconds_in_stream, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ffmpeg_ac3_decode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
