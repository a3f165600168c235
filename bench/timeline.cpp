// libs: ostrel_gui ostrel_core ostrel_render ostrel_media ostrel_pluginhost ostrel_devices
// Drawing the track canvas of a 16-track project of 1000 edits at a 1280 x 800
// main window, and scrolling it by sliding pixels.  Run under Xvfb.
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/trackstrips.h"
#include "gui/mainwindowlayout.h"
#include "gui/trackcanvas.h"
#include "gxkit/window.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Timeline
{
	Timeline()
	{
		gx_init_threads();
		window = std::make_unique<GX_Window>("", 0, "Ostrel bench", 1280, 800, 240, 160, 1, 0);
		const MainWindowLayout l = MainWindowLayout::compute(1280, 800, 0, 0);
		canvas = window->add_subwindow(
			new TrackCanvas(&mwindow, l.canvas.x, l.canvas.y, l.canvas.w, l.canvas.h));
		mwindow.zoom_track = 40;
		mwindow.zoom_sample = 256;
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.tracks->canvas = canvas;
		mwindow.tracks->show_handles = 1;
		mwindow.tracks->show_titles = 1;
		for(int t = 0; t < 16; t++)
		{
			Track *track = TrackStrips::add(&mwindow, 0, 0);
			// 62 or 63 edits a track, 1000 in all, spread over the view.
			const int count = t < 8 ? 63 : 62;
			const long step = 1133L * 256 / count;
			for(int e = 0; e < count; e++)
				track->edits->paste_edit_base(e * step, (e + 1) * step, 0, step, nullptr);
		}
	}
	~Timeline()
	{
		delete mwindow.tracks;
		mwindow.tracks = nullptr;
	}

	MainWindow mwindow;
	std::unique_ptr<GX_Window> window;
	TrackCanvas *canvas = nullptr;
};

Timeline &timeline()
{
	static Timeline instance;
	return instance;
}

void BM_DrawWholeCanvas(benchmark::State &state)
{
	Timeline &t = timeline();
	for(auto _ : state)
	{
		t.canvas->draw(1);
		XSync(t.window->get_display(), False);
	}
	long edits = 0;
	for(Track *track = t.mwindow.tracks->first; track; track = track->next)
		edits += track->edits->total();
	state.counters["edits"] = (double)edits;
}
BENCHMARK(BM_DrawWholeCanvas)->Unit(benchmark::kMillisecond);

void BM_SlideCanvas(benchmark::State &state)
{
	Timeline &t = timeline();
	for(auto _ : state)
	{
		t.canvas->slide_left(16);
		t.canvas->clear_box(t.canvas->get_w() - 16, 0, 16, t.canvas->get_h());
		t.canvas->flash();
		XSync(t.window->get_display(), False);
	}
}
BENCHMARK(BM_SlideCanvas)->Unit(benchmark::kMillisecond);

} // namespace
