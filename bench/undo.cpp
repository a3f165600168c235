// libs: ostrel_core
// One cut, one paste and one undo on a project of 1000 edits over 8 tracks
// with keyframes and labels, each with its whole-project snapshots.
#include <benchmark/benchmark.h>

#include "core/aedits.h"
#include "core/asset.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/bezierautos.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/filehtal.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gui/timebar.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/patchbay.h"

#include <cstdio>
#include <memory>

namespace {

constexpr long rate = 48000;
// Whole video frames at 25 a second.
constexpr long edit_samples = 12 * rate / 25;
constexpr int edits_per_track = 125;

// The application object without a main window, as the loader sees it.
struct BenchProject
{
	BenchProject()
	{
		mwindow.preferences = new Preferences;
		snprintf(mwindow.preferences->index_directory, sizeof(mwindow.preferences->index_directory),
				 "/tmp/");
		mwindow.assets = new Assets;
		mwindow.assets->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.console = new Console(&mwindow);
		mwindow.console->create_objects(400, 181, 0, 0);
		mwindow.cache = new Cache(&mwindow);
		mwindow.timebar = new TimeBar(&mwindow, nullptr);
		mwindow.timebar->create_objects();
		mwindow.undo = new MainUndo(&mwindow);
		mwindow.sample_rate = rate;
		mwindow.frame_rate = 25;
		mwindow.labels_follow_edits = 1;
		mwindow.tracks->auto_conf.set_all();

		// A source the edits name; nothing is read from it.
		Asset *asset = mwindow.assets->update("/nonexistent/bench-source.mov");
		asset->audio_data = asset->video_data = 1;
		asset->channels = 1;
		asset->layers = 1;
		asset->sample_rate = rate;
		asset->frame_rate = 25;

		for(int n = 0; n < 8; n++)
		{
			if(n < 4)
				mwindow.tracks->add_audio_track(0);
			else
				mwindow.tracks->add_video_track(0);
			Track *track = mwindow.tracks->last;
			for(int i = 0; i < edits_per_track; i++)
			{
				long start = i * edit_samples;
				// Sources that do not follow on, so that neighbours stay apart.
				long source = (i % 2) * 10 * edit_samples;
				if(track->data_type == TRACK_AUDIO)
				{
					static_cast<AEdits *>(track->edits)
						->paste_edit(start, start, source, edit_samples, 0, asset);
					track->fade_autos->add_auto(start, -(i % 20));
				}
				else
				{
					long frame = start, length = edit_samples;
					track->samples_to_units(frame, length);
					static_cast<VEdits *>(track->edits)
						->paste_edit(frame, frame, source / 1920, length, 0, 0, 0, 1, asset);
					static_cast<VTrack *>(track)->camera_autos->add_auto(frame, i % 7, i % 5, 1);
				}
			}
		}
		for(int i = 0; i < edits_per_track; i += 5)
			mwindow.timebar->toggle_label(i * edit_samples + 100);
		mwindow.set_selection(10 * edit_samples + 300, 20 * edit_samples + 700);
	}

	~BenchProject()
	{
		delete mwindow.cache;
		mwindow.cache = nullptr;
	}

	// Edits with a source, keyframes, and the size of one snapshot.
	void count(benchmark::State &state)
	{
		long edits = 0, keys = 0;
		for(Track *track = mwindow.tracks->first; track; track = track->next)
		{
			for(Edit *edit = track->edits->first; edit; edit = edit->next)
				if(edit->asset && !edit->asset->silence) edits++;
			keys += track->fade_autos->total();
			if(track->data_type == TRACK_VIDEO)
				keys += static_cast<VTrack *>(track)->camera_autos->total();
		}
		FileHTAL file('<', '>');
		mwindow.save(&file, 0);
		state.counters["edits"] = edits;
		state.counters["keyframes"] = keys;
		state.counters["snapshot_bytes"] = file.position;
	}

	void cut()
	{
		mwindow.undo->record("Cut", "EDITS",
							 [&] { mwindow.cut(mwindow.selectionstart, mwindow.selectionend); });
	}

	MainWindow mwindow;
};

// Each iteration cuts the selection as one step; the undo that restores
// the project for the next iteration is not counted.
void cut_with_undo_step(benchmark::State &state)
{
	BenchProject p;
	p.count(state);
	const long start = p.mwindow.selectionstart, end = p.mwindow.selectionend;
	for(auto _ : state)
	{
		p.cut();
		state.PauseTiming();
		p.mwindow.undo->undo();
		p.mwindow.set_selection(start, end);
		state.ResumeTiming();
	}
}
BENCHMARK(cut_with_undo_step)->Unit(benchmark::kMillisecond);

void paste_with_undo_step(benchmark::State &state)
{
	BenchProject p;
	p.count(state);
	p.mwindow.tracks->copy(p.mwindow.selectionstart, p.mwindow.selectionend);
	const long at = 40 * edit_samples + 50;
	for(auto _ : state)
	{
		p.mwindow.undo->record("Paste", "EDITS", [&] { p.mwindow.paste(at, at); });
		state.PauseTiming();
		p.mwindow.undo->undo();
		state.ResumeTiming();
	}
}
BENCHMARK(paste_with_undo_step)->Unit(benchmark::kMillisecond);

void undo_of_a_cut(benchmark::State &state)
{
	BenchProject p;
	p.count(state);
	const long start = p.mwindow.selectionstart, end = p.mwindow.selectionend;
	for(auto _ : state)
	{
		state.PauseTiming();
		p.mwindow.set_selection(start, end);
		p.cut();
		state.ResumeTiming();
		p.mwindow.undo->undo();
	}
}
BENCHMARK(undo_of_a_cut)->Unit(benchmark::kMillisecond);

} // namespace
