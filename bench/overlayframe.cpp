// libs: ostrel_overlay gxkit
// Compositing with OverlayFrame against ffmpeg doing the same work in the
// same run: a 1920x1080 RGBA frame over another (Normal with alpha), and a
// 2x interpolated enlargement of 960x540 to 1920x1080.  The ffmpeg figures
// are per frame, from the difference of two runs of different length, so
// that start-up and input set-up drop out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/overlayframe.h"

namespace {

const std::string dir = "/tmp/ostrel_bench_overlay";

// Raw RGBA pictures that ffmpeg makes: a test card, and one whose alpha
// runs along the diagonals.
bool make_inputs()
{
	// Holds -1 before the first call, then 0 for failure or 1 for success. Later calls return the
	// stored result, so a failure is not tried again in the same process.
	static int made = -1;
	if(made >= 0) return made;
	// The order matters, as the directory must exist before the pictures are written. The sizes
	// must match the frames that read_into() fills: 8,294,400 bytes for 1920x1080 and 2,073,600
	// for 960x540. The alpha of fg.rgba takes every value from 0 to 255 and wraps, so that X=200,
	// Y=100 gives 44.
	const std::string commands[] = {
		"mkdir -p " + dir,
		"ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 -pix_fmt rgba -f "
		"rawvideo " +
			dir + "/bg.rgba",
		"ffmpeg -v error -y -f lavfi -i "
		"\"testsrc=s=1920x1080,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
		"a='mod(X+Y,256)'\" -frames:v 1 -pix_fmt rgba -f rawvideo " +
			dir + "/fg.rgba",
		"ffmpeg -v error -y -f lavfi -i testsrc2=s=960x540 -frames:v 1 -pix_fmt rgba -f rawvideo " +
			dir + "/small.rgba",
	};
	made = 1;
	for(const std::string &c : commands)
		if(std::system(c.c_str()) != 0) made = 0;
	return made;
}

// Reads the picture as one block, so the rows of the frame must follow each other without padding,
// as they do in the file. A file too short for the frame counts as a failure.
bool read_into(const std::string &path, VFrame &frame)
{
	FILE *f = std::fopen(path.c_str(), "rb");
	if(!f) return false;
	const size_t size = frame.get_data_size();
	const size_t got = std::fread(frame.get_data(), 1, size, f);
	std::fclose(f);
	return got == size;
}

// Seconds per frame of an ffmpeg command line run for n frames (its
// "%d" is the frame count), from runs of 10 and 110 frames.
double ffmpeg_seconds_per_frame(const char *command)
{
	// Returns wall seconds, or -1 when the command fails. The command is used as a format, so the
	// frame count must be its only percent sequence.
	auto run = [&](int frames) {
		char line[2048];
		snprintf(line, sizeof(line), command, frames);
		const auto start = std::chrono::steady_clock::now();
		if(std::system(line) != 0) return -1.0;
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	};
	const double short_run = run(10), long_run = run(110);
	if(short_run < 0 || long_run < 0) return -1;
	// The cost common to both runs cancels and 100 frames remain: 0.5 s and 2.5 s give 0.02 s per
	// frame.
	return (long_run - short_run) / 100;
}

void overlay_normal_alpha(benchmark::State &state)
{
	// The benchmark's argument picks the integer (0) or the float (1) path of OverlayFrame.
	const int use_float = (int)state.range(0);
	VFrame output(nullptr, 1920, 1080, VFRAME_VPIXEL, -1),
		background(nullptr, 1920, 1080, VFRAME_VPIXEL, -1),
		input(nullptr, 1920, 1080, VFRAME_VPIXEL, -1);
	if(!make_inputs() || !read_into(dir + "/bg.rgba", background) ||
	   !read_into(dir + "/fg.rgba", input))
	{
		state.SkipWithError("ffmpeg could not make the pictures");
		return;
	}
	OverlayFrame overlay(1, use_float, 0, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
	for(auto _ : state)
	{
		// The overlay is composited into output itself, so the background is put back before each
		// pass, outside the timing. Without this, every pass would blend over the result of the
		// one before.
		state.PauseTiming();
		memcpy(output.get_data(), background.get_data(), output.get_data_size());
		state.ResumeTiming();
		overlay.overlay(&output, &input, 0, 0, 1920, 1080, 0, 0, 1920, 1080, 255);
		benchmark::DoNotOptimize(output.get_data());
	}
	// One pass is 2.0736 million pixels, so 2 ms per pass would show as about 1037 Mpix/s.
	state.counters["Mpix/s"] =
		benchmark::Counter(state.iterations() * 1920.0 * 1080 / 1e6, benchmark::Counter::kIsRate);
}

void ffmpeg_overlay(benchmark::State &state)
{
	if(!make_inputs())
	{
		state.SkipWithError("ffmpeg could not make the pictures");
		return;
	}
	// Raw video has no header, so the format and size stand before each input. Both one-picture
	// files repeat without end, which leaves -frames:v alone to set the length of a run.
	const std::string command =
		"ffmpeg -v error -threads 1 -filter_threads 1 -filter_complex_threads 1 "
		"-stream_loop -1 -f rawvideo -pix_fmt rgba -s 1920x1080 -i " +
		dir + "/bg.rgba -stream_loop -1 -f rawvideo -pix_fmt rgba -s 1920x1080 -i " + dir +
		"/fg.rgba -filter_complex \"[0:v][1:v]overlay=format=rgb\" -pix_fmt rgba -frames:v %d -f "
		"null -";
	for(auto _ : state)
	{
		const double seconds = ffmpeg_seconds_per_frame(command.c_str());
		if(seconds < 0)
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
		// An iteration runs ffmpeg twice, for 120 frames in all, but reports the time of one
		// frame. That is why the counter below multiplies the iterations by a single frame's
		// pixels.
		state.SetIterationTime(seconds);
	}
	state.counters["Mpix/s"] =
		benchmark::Counter(state.iterations() * 1920.0 * 1080 / 1e6, benchmark::Counter::kIsRate);
}

void interpolated_enlargement(benchmark::State &state)
{
	VFrame output(nullptr, 1920, 1080, VFRAME_VPIXEL, -1),
		input(nullptr, 960, 540, VFRAME_VPIXEL, -1);
	if(!make_inputs() || !read_into(dir + "/small.rgba", input))
	{
		state.SkipWithError("ffmpeg could not make the pictures");
		return;
	}
	// The output is neither filled beforehand nor restored between passes, since the target
	// rectangle below covers all of it.
	OverlayFrame overlay(0, 1, 1, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
	for(auto _ : state)
	{
		overlay.overlay(&output, &input, 0, 0, 960, 540, 0, 0, 1920, 1080, 255);
		benchmark::DoNotOptimize(output.get_data());
	}
	// Counts the pixels written, not the 0.5184 million read, as ffmpeg_bilinear_scale does too.
	state.counters["Mpix/s"] =
		benchmark::Counter(state.iterations() * 1920.0 * 1080 / 1e6, benchmark::Counter::kIsRate);
}

void ffmpeg_bilinear_scale(benchmark::State &state)
{
	if(!make_inputs())
	{
		state.SkipWithError("ffmpeg could not make the pictures");
		return;
	}
	// Set up like the command in ffmpeg_overlay(), with one endlessly repeated picture and the
	// frame count left as %d for ffmpeg_seconds_per_frame().
	const std::string command =
		"ffmpeg -v error -threads 1 -filter_threads 1 -stream_loop -1 -f rawvideo "
		"-pix_fmt rgba -s 960x540 -i " +
		dir + "/small.rgba -vf scale=1920:1080:flags=bilinear -pix_fmt rgba -frames:v %d -f null -";
	for(auto _ : state)
	{
		const double seconds = ffmpeg_seconds_per_frame(command.c_str());
		if(seconds < 0)
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
		state.SetIterationTime(seconds);
	}
	state.counters["Mpix/s"] =
		benchmark::Counter(state.iterations() * 1920.0 * 1080 / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(overlay_normal_alpha)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The fixed count keeps the run short. The library would otherwise repeat until the reported times
// add up to its minimum, and at 10 ms per frame half a second would take 50 iterations, or 100
// runs of ffmpeg.
BENCHMARK(ffmpeg_overlay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(interpolated_enlargement)->Unit(benchmark::kMillisecond);
BENCHMARK(ffmpeg_bilinear_scale)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
