// libs: ostrel_gui ostrel_core ostrel_render ostrel_media ostrel_pluginhost ostrel_devices
// The editor's scroll paths on a 50-track project of 1000 edits of one mono
// WAV that sox made, their waveforms drawn from the file, in a 1280 x 800
// main window, against the whole-canvas redraw they avoid: a time scroll
// (MainWindow::move_right and move_left, as the arrow keys and the time
// scroll bar do) and a track scroll (Tracks::move_down and move_up, as Up
// and Down do) slide the canvas and draw only the uncovered strip.  Run
// under Xvfb.
#include "core/asset.h"
#include "core/assets.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/trackstrips.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/timebar.h"
#include "gui/trackcanvas.h"
#include "gxkit/defaults.h"
#include "media/file.h"
#include "render/cache.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string temporary(const char *name)
{
	return std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/" + name;
}

struct Timeline
{
	Timeline() : defaults(temporary("ostrel_bench_timeline_rc").c_str())
	{
		gx_init_threads();
		const std::string wav = temporary("ostrel_bench_timeline.wav");
		if(std::system(
			   ("sox -n -r 44100 -b 16 -c 1 " + wav + " synth 20 sine 220 vol 0.7").c_str()))
			fprintf(stderr, "bench_timeline: sox made no %s\n", wav.c_str());
		mwindow.preferences = new Preferences;
		mwindow.assets = new Assets;
		mwindow.assets->create_objects(&mwindow);
		mwindow.cache = new Cache(&mwindow);
		Asset *asset = mwindow.assets->update(wav.c_str());
		File probe;
		probe.try_to_open_file(nullptr, asset, 1, 0);
		probe.close_file();
		// Waveforms from the file itself.
		asset->index_status = INDEX_NOT_NEEDED;
		mwindow.defaults = &defaults;
		mwindow.zoom_track = 40;
		mwindow.zoom_sample = 256;
		gui = new MainWindowGUI("", 1280, 800);
		mwindow.gui = gui;
		gui->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.patches->create_objects(0, 0);
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.tracks->canvas = gui->track_canvas;
		mwindow.tracks->show_handles = 1;
		mwindow.tracks->show_titles = 1;
		mwindow.tracks->auto_conf.fade = 1;
		for(int t = 0; t < 50; t++)
		{
			Track *track = TrackStrips::add(&mwindow, 0, 0);
			// 20 edits a track, 1000 in all, spread over twice the view.
			const long step = 2 * 1133L * 256 / 20;
			for(int e = 0; e < 20; e++)
				track->edits->paste_edit_base(e * step, (e + 1) * step, e * 1000, step, asset);
			mwindow.patches->last->draw = 1;
		}
		mwindow.draw();
	}
	~Timeline()
	{
		delete mwindow.tracks;
		mwindow.tracks = nullptr;
		delete mwindow.patches;
		mwindow.patches = nullptr;
		delete mwindow.timebar;
		mwindow.timebar = nullptr;
		delete gui;
		mwindow.gui = nullptr;
		mwindow.defaults = nullptr;
		// The open files close before their assets go.
		delete mwindow.cache;
		mwindow.cache = nullptr;
	}
	void sync() { XSync(gui->get_display(), False); }

	Defaults defaults;
	MainWindow mwindow;
	MainWindowGUI *gui = nullptr;
};

Timeline &timeline()
{
	static Timeline instance;
	return instance;
}

// What a scroll would cost without sliding: the tracks and the overlays
// drawn again over the whole canvas.
void BM_RedrawWholeCanvas(benchmark::State &state)
{
	Timeline &t = timeline();
	for(auto _ : state)
	{
		t.gui->track_canvas->draw(1);
		t.sync();
	}
	state.counters["tracks"] = t.mwindow.tracks->total();
}
BENCHMARK(BM_RedrawWholeCanvas)->Unit(benchmark::kMillisecond);

// A time scroll by 16 pixels, one step right and one back per iteration
// counted as two scrolls.
void BM_TimeScroll16Pixels(benchmark::State &state)
{
	Timeline &t = timeline();
	const long distance = 16 * t.mwindow.zoom_sample;
	for(auto _ : state)
	{
		t.mwindow.move_right(distance);
		t.sync();
		t.mwindow.move_left(distance);
		t.sync();
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TimeScroll16Pixels)->Unit(benchmark::kMillisecond);

// A track scroll by one track (Down, then Up).
void BM_TrackScrollOneTrack(benchmark::State &state)
{
	Timeline &t = timeline();
	for(auto _ : state)
	{
		t.mwindow.tracks->move_down(0);
		t.sync();
		t.mwindow.tracks->move_up(0);
		t.sync();
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_TrackScrollOneTrack)->Unit(benchmark::kMillisecond);

} // namespace
