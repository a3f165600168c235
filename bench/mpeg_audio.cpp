// libs: ostrel_mpegstream
// Decoding 60 seconds of MPEG audio to floats: stereo layer 2 at 48 kHz and
// 192 kbit/s, stereo layer 3 at 44.1 kHz and 192 kbit/s, and 5.1 AC3 at
// 48 kHz and 448 kbit/s, next to ffmpeg's decoders (one thread) and, for
// layers 2 and 3, mpg123 on the same streams.  The streams are made at the
// first run in /tmp.
#include "dorv.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const int seconds_in_stream = 60;

struct Stream
{
	const char *path;
	int rate;
	// The channel layout, the encoder's options and ffmpeg's decoder with
	// its options.
	const char *channels;
	const char *encoder;
	const char *ffmpeg_decoder;
};

const Stream layer2{ "/tmp/ostrel_bench_mpeg_audio_l2.mp2", 48000, "-ac 2", "-c:a mp2 -b:a 192k",
					 "mp2float" };
const Stream layer3{ "/tmp/ostrel_bench_mpeg_audio_l3.mp3", 44100, "-ac 2",
					 "-c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0", "mp3float" };
// AC3: the five full-bandwidth channels, with no dynamic range applied.
const Stream ac3{ "/tmp/ostrel_bench_mpeg_audio_51.ac3", 48000,
				  "-af 'pan=5.1|c0=c0|c1=0.8*c0|c2=0.6*c0|c3=0.4*c0|c4=0.3*c0|c5=0.2*c0'",
				  "-c:a ac3 -b:a 448k", "ac3 -drc_scale 0" };

const char *make(const Stream &s)
{
	struct stat st;
	if(stat(s.path, &st))
	{
		std::string command =
			"ffmpeg -y -loglevel error -f lavfi -i anoisesrc=r=" + std::to_string(s.rate) +
			":a=0.3:d=" + std::to_string(seconds_in_stream) + " " + s.channels + " " + s.encoder +
			" " + s.path;
		if(std::system(command.c_str())) return 0;
	}
	return s.path;
}

void realtime(benchmark::State &state)
{
	state.counters["x realtime"] = benchmark::Counter(
		(double)seconds_in_stream, benchmark::Counter::kIsIterationInvariantRate);
}

void decode(benchmark::State &state, const Stream &s)
{
	const char *path = make(s);
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	std::vector<float> samples((size_t)s.rate * seconds_in_stream);
	for(auto _ : state)
	{
		dorv_t *file = dorv_open(path);
		if(!file || !dorv_audio_streams(file))
		{
			state.SkipWithError("cannot open the stream");
			return;
		}
		// Every channel comes out of one decode: the other channels' reads
		// are served from the decoder's buffer.
		dorv_read_audio(file, samples.data(), 0, (int64_t)samples.size(), 0);
		benchmark::DoNotOptimize(samples.data());
		dorv_close(file);
	}
	realtime(state);
}
BENCHMARK_CAPTURE(decode, layer2, layer2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decode, layer3, layer3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decode, ac3, ac3)->Unit(benchmark::kMillisecond)->UseRealTime();

void run(benchmark::State &state, const Stream &s, const std::string &command)
{
	if(!make(s))
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	for(auto _ : state)
		if(std::system(command.c_str()))
		{
			state.SkipWithError("the decoder failed");
			return;
		}
	realtime(state);
}

void ffmpeg_decode(benchmark::State &state, const Stream &s)
{
	run(state, s,
		std::string("ffmpeg -loglevel error -threads 1 -c:a ") + s.ffmpeg_decoder + " -i " +
			s.path + " -f f32le - > /dev/null");
}
BENCHMARK_CAPTURE(ffmpeg_decode, layer2, layer2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg_decode, layer3, layer3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg_decode, ac3, ac3)->Unit(benchmark::kMillisecond)->UseRealTime();

void mpg123_decode(benchmark::State &state, const Stream &s)
{
	run(state, s, std::string("mpg123 -q --no-gapless -e f32 -s ") + s.path + " > /dev/null");
}
BENCHMARK_CAPTURE(mpg123_decode, layer2, layer2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mpg123_decode, layer3, layer3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
