// libs: ostrel_pluginhost gxkit
// The effect programs on 1920x1080 RGBA frames, one processor, each through
// the plug-in server as playback runs it (one frame a fragment), against
// the ffmpeg filter doing the like work in the same run: ffmpeg -threads 1
// with the filter minus ffmpeg copying the same frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "render/pluginhost/pluginserver.h"

namespace {

// Two kinds of case share one frame size and one fill pattern. effect() queries a plug-in, builds
// the server it times from the queried one, attaches the buffers and measures one process_realtime
// call per iteration. ffmpeg_filter() stores the same picture in a raw file, runs ffmpeg with and
// without the filter, and reports the difference in user time as a manual time. OSTREL_EFFECT_VS
// registers both under one label, so that their rows can be read as a pair.
constexpr int W = 1920, H = 1080;

// GLOBAL_PLUGIN_DIR wins when it is set. Otherwise the directory is found from the running binary
// and not from the working directory: /a/bin/effects gives /a/bin/../plugins.
std::string plugin_dir()
{
	if(const char *dir = getenv("GLOBAL_PLUGIN_DIR")) return dir;
	char path[PATH_MAX];
	// readlink writes no terminating zero, so one byte of the buffer is held back for the one
	// added below.
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if(length <= 0) return "plugins";
	path[length] = 0;
	std::string exe(path);
	return exe.substr(0, exe.rfind('/')) + "/../plugins";
}

void fill(unsigned char *data, int64_t bytes)
{
	// The first term alone repeats every 251 bytes; i / 4096 shifts it by one more every 4096
	// bytes. The pattern also runs through the alpha bytes, so the frame is not opaque.
	for(int64_t i = 0; i < bytes; i++) data[i] = (unsigned char)((i * 7 + i / 4096) % 251);
}

// in_place: one ring is both input and output, as a console hands it.
void effect(benchmark::State &state, const char *name, const char *settings, bool in_place = false)
{
	PluginServer queried((plugin_dir() + "/" + name + ".plugin").c_str());
	PluginHostSettings project;
	project.track_w = W;
	project.track_h = H;
	project.frame_rate = 25;
	project.sample_rate = 48000;
	project.smp = 1;
	queried.set_settings(project);
	if(queried.query_plugin())
	{
		state.SkipWithError("the effect did not start");
		return;
	}
	// The copy is made only after query_plugin() has returned zero; a non-zero result ends the
	// case above.
	PluginServer server(queried);
	const int64_t bytes = (int64_t)W * H * 4;
	PluginBuffer *in = new PluginBuffer(1, bytes);
	// In place, both pointers name one buffer, so what the effect writes is the input of the next
	// iteration.
	PluginBuffer *out = in_place ? in : new PluginBuffer(1, bytes);
	fill(in->get_data(), bytes);
	// All the set-up from here to the loop runs once and stays out of the measured time.
	server.open_plugin();
	server.attach_input_buffer(&in, 1, 1, 1);
	server.attach_output_buffer(&out, 1, 1, 1);
	server.init_realtime(0);
	server.get_configuration_change(settings);
	server.arm_buffer(0, 0, 0, 0, 0);
	server.set_automation(nullptr, 0);
	int64_t position = 0;
	for(auto _ : state)
	{
		// The position moves on by one frame a call, so an effect that works over time is given
		// consecutive frames.
		server.process_realtime(1, position++, 1);
		benchmark::DoNotOptimize(out->get_data());
	}
	server.realtime_stop();
	server.close_plugin();
	// The buffers go after the server has closed, and a shared one must be deleted only once.
	if(out != in) delete out;
	delete in;
	state.counters["frames/s"] =
		benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// User seconds of a whole ffmpeg run, or -1 when the pipe fails, ffmpeg exits with an error or no
// bench line appears. An empty filter leaves out -vf, which gives the plain copy. -stream_loop
// counts the extra passes, hence loops - 1.
double ffmpeg_user_seconds(const std::string &file, const char *filter, int loops)
{
	std::string command =
		"ffmpeg -hide_banner -nostdin -threads 1 -filter_threads 1 -benchmark -stream_loop " +
		std::to_string(loops - 1) + " -f rawvideo -pix_fmt rgba -s " + std::to_string(W) + "x" +
		std::to_string(H) + " -i " + file + (filter[0] ? std::string(" -vf ") + filter : "") +
		" -f rawvideo -pix_fmt rgba -y /dev/null 2>&1";
	FILE *pipe = popen(command.c_str(), "r");
	if(!pipe) return -1;
	double user = -1;
	char line[512];
	// ffmpeg logs to stderr, which the command sends into the pipe. atof stops at the unit after
	// the number.
	while(fgets(line, sizeof(line), pipe))
		if(const char *found = strstr(line, "bench: utime="))
			user = atof(found + strlen("bench: utime="));
	if(pclose(pipe) != 0) return -1;
	return user;
}

void ffmpeg_filter(benchmark::State &state, const char *filter)
{
	constexpr int stored = 5, loops = 8;
	std::string file = "/tmp/ostrel_bench_effects_" + std::to_string(getpid()) + ".raw";
	std::vector<unsigned char> frame((size_t)W * H * 4);
	fill(frame.data(), frame.size());
	FILE *f = fopen(file.c_str(), "wb");
	bool written = f != nullptr;
	// The first short write clears the flag, which ends the loop and skips both ffmpeg runs.
	for(int k = 0; written && k < stored; k++)
		written = fwrite(frame.data(), 1, frame.size(), f) == frame.size();
	if(f) fclose(f);
	double filtering = written ? ffmpeg_user_seconds(file, filter, loops) : -1;
	double copying = written ? ffmpeg_user_seconds(file, "", loops) : -1;
	remove(file.c_str());
	if(filtering < 0 || copying < 0)
	{
		state.SkipWithError("ffmpeg did not run");
		return;
	}
	// Timing noise can make the copy the slower run, so the difference is held at zero and the
	// counter then shows 0 instead of dividing by it. With 2.0 s filtering and 0.8 s copying over
	// 5 * 8 = 40 frames, a frame takes 0.03 s.
	double per_frame = std::max(filtering - copying, 0.0) / (stored * loops);
	for(auto _ : state) state.SetIterationTime(per_frame);
	state.counters["frames/s"] = per_frame > 0 ? 1 / per_frame : 0;
}

// One iteration is enough for ffmpeg, as its time is already known before the loop starts. The
// last statement has no semicolon because the caller supplies it.
#define OSTREL_EFFECT_VS(label, name, settings, filter)                                            \
	BENCHMARK_CAPTURE(effect, label, name, settings)                                               \
		->Unit(benchmark::kMillisecond)                                                            \
		->MinTime(1)                                                                               \
		->UseRealTime();                                                                           \
	BENCHMARK_CAPTURE(ffmpeg_filter, label, filter)                                                \
		->UseManualTime()                                                                          \
		->Iterations(1)                                                                            \
		->Unit(benchmark::kMillisecond)

OSTREL_EFFECT_VS(colorbalance, "colorbalance",
				 "<COLORBALANCE CYAN=30.000000 MAGENTA=-20.000000 YELLOW=10.000000 "
				 "PRESERVELUMINOSITY=0 LOCKPARAMS=0>",
				 "lutrgb=r='val*1.1':g='val*0.9':b='val*1.05'");
OSTREL_EFFECT_VS(chromakey, "chromakey",
				 "<HUE VALUE=240.000000><SATURATION VALUE=1.000000><VALUE "
				 "VALUE=1.000000><THRESHOLD VALUE=40.000000>",
				 "colorkey=0x0000ff:0.1:0");
OSTREL_EFFECT_VS(rotate90, "rotate", "<ROTATE ANGLE=90.000000>", "transpose=1");
BENCHMARK_CAPTURE(effect, rotate90_in_place, "rotate", "<ROTATE ANGLE=90.000000>", true)
	->Unit(benchmark::kMillisecond)
	->MinTime(1)
	->UseRealTime();
OSTREL_EFFECT_VS(rotate30, "rotate", "<ROTATE ANGLE=30.000000>", "rotate=30*PI/180");
OSTREL_EFFECT_VS(yuv, "yuv", "<Y VALUE=10></Y><U VALUE=-20></U><V VALUE=30></V>",
				 "colorchannelmixer=rr=0.9:rg=0.1:gg=0.8:gb=0.2:bb=0.7:br=0.3");
OSTREL_EFFECT_VS(huesaturation, "huesaturation",
				 "<HUE VALUE=30></HUE><SATURATION VALUE=20></SATURATION><VALUE VALUE=0></VALUE>",
				 "hue=h=30:s=1.2");
OSTREL_EFFECT_VS(scale_half, "scale", "<SCALE WIDTH=0.500000 HEIGHT=0.500000>",
				 "scale=960:540:flags=bilinear");
OSTREL_EFFECT_VS(timeaverage10, "timeaverage", "<TIME_AVERAGE TOTAL_FRAMES=10>", "tmix=frames=10");

} // namespace
