// libs: ostrel_core ostrel_render ostrel_media
// Render to file of a 20-second 720x480 project of two tracks of each kind:
// the upper movie composited at half opacity over the lower, the two sounds
// mixed, written to a jpeg MOV and a WAV; against ffmpeg doing the same work
// (overlay, amix, mjpeg encode) with the same number of threads, in the same
// run.  The counter "ratio" is our time over ffmpeg's: below 1 is faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/aedits.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "media/file.h"
#include "render/amodule.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patchbay.h"
#include "render/render.h"
#include "render/vmodule.h"

namespace {

constexpr int W = 720, H = 480, SECONDS = 20, FPS = 25;
constexpr long RATE = 48000;

int shell(const std::string &command) { return std::system((command + " </dev/null").c_str()); }

// The sources, made once per run by ffmpeg and sox.
struct Sources
{
	Sources()
	{
		char pattern[] = "/tmp/ostrel-bench-render-XXXXXX";
		if(!mkdtemp(pattern)) return;
		dir = pattern;
		const char *pictures[] = { "testsrc2", "mandelbrot" };
		const char *tones[] = { "sine 440", "pinknoise" };
		for(int i = 0; i < 2; i++)
		{
			movies[i] = dir + "/v" + std::to_string(i) + ".mov";
			sounds[i] = dir + "/a" + std::to_string(i) + ".wav";
			ok = ok &&
				 !shell("ffmpeg -v error -y -f lavfi -i " + std::string(pictures[i]) +
						"=size=" + std::to_string(W) + "x" + std::to_string(H) +
						":rate=" + std::to_string(FPS) + " -t " + std::to_string(SECONDS) +
						" -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -tag:v jpeg '" + movies[i] + "'") &&
				 !shell("sox -n -r " + std::to_string(RATE) + " -c 2 -b 16 '" + sounds[i] +
						"' synth " + std::to_string(SECONDS) + " " + tones[i] + " vol 0.4");
		}
	}
	~Sources()
	{
		if(!dir.empty()) shell("rm -rf '" + dir + "'");
	}
	std::string dir, movies[2], sounds[2];
	bool ok = true;
};

Sources &sources()
{
	static Sources made;
	return made;
}

// The project as the editor holds it without its window.
struct Project
{
	explicit Project(const Sources &from, int threads)
	{
		mwindow.sample_rate = RATE;
		mwindow.frame_rate = FPS;
		mwindow.track_w = mwindow.output_w = W;
		mwindow.track_h = mwindow.output_h = H;
		mwindow.output_channels = 2;
		mwindow.preferences = new Preferences;
		snprintf(mwindow.preferences->index_directory, sizeof(mwindow.preferences->index_directory),
				 "%s/", from.dir.c_str());
		// Render hands one processor to the program and the rest to the
		// track readers and the compressors; one thread is one processor.
		mwindow.preferences->smp = threads > 1 ? threads + 1 : 0;
		mwindow.assets = new Assets;
		mwindow.assets->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.console = new Console(&mwindow);
		mwindow.console->create_objects(400, 181, 0, 0);
		mwindow.cache = new Cache(&mwindow);
		const long frames = SECONDS * FPS, samples = SECONDS * RATE;
		for(int i = 0; i < 2; i++)
		{
			Asset *movie = mwindow.assets->update(from.movies[i].c_str());
			Asset *sound = mwindow.assets->update(from.sounds[i].c_str());
			File probe;
			probe.try_to_open_file(nullptr, movie, 1, 0);
			File probe_sound;
			probe_sound.try_to_open_file(nullptr, sound, 1, 0);
			mwindow.tracks->add_video_track(0);
			VEdit *picture = (VEdit *)mwindow.tracks->last->edits->append_new_edit();
			picture->asset = movie;
			picture->startproject = picture->startsource = 0;
			picture->length = frames;
		}
		for(int i = 0; i < 2; i++)
			for(int channel = 0; channel < 2; channel++)
			{
				mwindow.tracks->add_audio_track(0);
				AEdit *edit = (AEdit *)mwindow.tracks->last->edits->append_new_edit();
				edit->asset = mwindow.assets->update(from.sounds[i].c_str());
				edit->startproject = edit->startsource = 0;
				edit->length = samples;
				edit->channel = channel;
			}
		// The upper movie at half opacity over the lower.
		for(int n = 0;; n++)
		{
			Module *module = mwindow.console->modules->module_number(n);
			if(!module) break;
			if(module->data_type == TRACK_VIDEO && n == 1) module->fade = 50;
		}
		mwindow.set_selection(0, samples);
	}
	~Project()
	{
		delete mwindow.cache;
		mwindow.cache = nullptr;
	}
	MainWindow mwindow;
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int render_file(MainWindow &mwindow, const std::string &path, int format, int audio, int video)
{
	Render render(&mwindow, 0);
	render.settings.update_path(path.c_str());
	render.settings.format = format;
	strcpy(render.settings.compression, "jpeg");
	render.settings.quality = 80;
	render.render_to_tracks = 0;
	render.render_audio = audio;
	render.render_video = video;
	return render.run();
}

void BM_RenderAgainstFfmpeg(benchmark::State &state)
{
	const int threads = static_cast<int>(state.range(0));
	Sources &from = sources();
	if(!from.ok)
	{
		state.SkipWithError("the sources could not be made");
		return;
	}
	const std::string movie = from.dir + "/out.mov", sound = from.dir + "/out.wav";
	const std::string theirs = from.dir + "/ff.mov", theirs_sound = from.dir + "/ff.wav";
	// -threads binds to the input or output that follows it: each gets it.
	const std::string threads_option = " -threads " + std::to_string(threads) + " ";
	std::string ffmpeg = "ffmpeg -v error -y -filter_complex_threads " + std::to_string(threads);
	for(const std::string *input :
		{ &from.movies[0], &from.movies[1], &from.sounds[0], &from.sounds[1] })
		ffmpeg += threads_option + "-i '" + *input + "'";
	ffmpeg += " -filter_complex '[1:v]format=yuva420p,colorchannelmixer=aa=0.5[o];"
			  "[0:v][o]overlay=format=auto[v];[2:a][3:a]amix=inputs=2:normalize=0[a]'" +
			  threads_option + "-map '[v]' -c:v mjpeg -q:v 3 -tag:v jpeg '" + theirs + "'" +
			  threads_option + "-map '[a]' -c:a pcm_s16le '" + theirs_sound + "'";
	double ours = 0, ffmpeg_time = 0;
	for(auto _ : state)
	{
		Project project(from, threads);
		auto start = std::chrono::steady_clock::now();
		if(render_file(project.mwindow, movie, FILE_MOV, 0, 1) ||
		   render_file(project.mwindow, sound, FILE_WAV, 1, 0))
		{
			state.SkipWithError("the render failed");
			return;
		}
		const double took = seconds_since(start);
		ours += took;
		state.SetIterationTime(took);
		start = std::chrono::steady_clock::now();
		if(shell(ffmpeg))
		{
			state.SkipWithError("ffmpeg failed");
			return;
		}
		ffmpeg_time += seconds_since(start);
	}
	state.counters["ffmpeg_s"] = ffmpeg_time / state.iterations();
	state.counters["ratio"] = ffmpeg_time > 0 ? ours / ffmpeg_time : 0;
	state.counters["frames_per_s"] = benchmark::Counter(
		static_cast<double>(SECONDS * FPS) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderAgainstFfmpeg)
	->Arg(1)
	->Arg(4)
	->Iterations(1)
	->UseManualTime()
	->Unit(benchmark::kSecond);

} // namespace
