#include "headless_project.h"

#include "core/edit.h"
#include "core/edits.h"
#include "core/trackstrips.h"
#include "core/transition.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/plugin.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::HeadlessProject;

namespace {

TEST(Navigation, FitZoomIsThePowerOfTwoThatShowsTheLength)
{
	struct Case
	{
		long pixels, length;
		int inclusive;
		long zoom;
	} cases[] = {
		{ 1000, 0, 1, 1 },
		{ 1000, 1000, 1, 1 },
		{ 1000, 1000, 0, 2 },
		{ 1000, 1001, 1, 2 },
		{ 1133, 441000, 1, 512 },
		{ 1133, 441000, 0, 512 },
		{ 1000, 4000, 0, 8 },
		{ 1000, 4000, 1, 4 },
		// No canvas width, or a length past the widest zoom: the search
		// still ends at the zoom limit.
		{ 0, 44100, 1, MainWindow::max_zoom_sample },
		{ -147, 44100, 0, MainWindow::max_zoom_sample },
		{ 1, 1L << 40, 1, MainWindow::max_zoom_sample },
	};
	for(const Case &c : cases)
		EXPECT_EQ(MainWindow::fit_zoom(c.pixels, c.length, c.inclusive), c.zoom)
			<< c.pixels << " " << c.length << " " << c.inclusive;
}

// The canvas slides by the difference of the old and the new start's pixels.
TEST(Navigation, SlidePixelsComeFromTheOldAndTheNewStart)
{
	struct Case
	{
		long old_start, new_start, zoom, pixels;
	} cases[] = {
		{ 0, 640, 64, 10 }, { 640, 0, 64, -10 }, { 30, 94, 64, 1 }, { 63, 64, 64, 1 },
		{ 0, 63, 64, 0 },   { 100, 100, 1, 0 },  { 0, 100, 0, 0 },
	};
	for(const Case &c : cases)
		EXPECT_EQ(Tracks::slide_pixels(c.old_start, c.new_start, c.zoom), c.pixels)
			<< c.old_start << " " << c.new_start << " " << c.zoom;
}

TEST(Navigation, AffectedRangeAndFrameAlignment)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	struct Case
	{
		long start, end;
		int backward;
		long first, last;
	} cases[] = {
		{ 100, 200, 0, 100, 200 },
		{ 100, 200, 1, 100, 200 },
		{ 300, 300, 1, 0, 300 },
		// An empty project plays nothing: the range is empty, never reversed.
		{ 300, 300, 0, 300, 300 },
	};
	for(const Case &c : cases)
	{
		mw.selectionstart = c.start;
		mw.selectionend = c.end;
		long first = -1, last = -1;
		mw.get_affected_range(&first, &last, c.backward);
		EXPECT_EQ(first, c.first);
		EXPECT_EQ(last, c.last);
	}

	mw.sample_rate = 48000;
	mw.frame_rate = 25;
	const long aligned[][2] = { { 0, 0 }, { 1918, 0 }, { 1919, 1920 }, { 4000, 3840 } };
	for(const auto &a : aligned) EXPECT_EQ(mw.align_to_frames(a[0]), a[1]) << a[0];
	long samples = 0, frames = 0;
	mw.fix_timing(samples, frames, 4799);
	EXPECT_EQ(frames, 2);
	EXPECT_EQ(samples, 3840);
}

// Without a main window the view (of no width) moves to the work position but
// nothing else changes.
TEST(Navigation, WithoutAWindowOnlyFindCursorAndTheSelectionAct)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.selectionstart = 1001;
	mw.selectionend = 3001;
	mw.find_cursor();
	EXPECT_EQ(mw.view_start, 2000);
	mw.cursor_visible = 1;
	mw.playback_cursor_position = 5;
	mw.find_cursor();
	EXPECT_EQ(mw.view_start, 5);
	mw.playback_cursor_position = -5;
	mw.find_cursor();
	EXPECT_EQ(mw.view_start, 0);

	mw.zoom_sample = 64;
	mw.zoom_track = 64;
	mw.zoom_in_sample();
	mw.expand_sample();
	mw.fit_sample();
	mw.zoom_in_t();
	mw.move_right(0);
	EXPECT_EQ(mw.zoom_sample, 64);
	EXPECT_EQ(mw.zoom_track, 64);
	EXPECT_EQ(mw.view_start, 0);
	EXPECT_EQ(mw.selectionstart, 1001);
	// The selection belongs to the project: it is set without a window too.
	mw.set_selection(1, 2);
	EXPECT_EQ(mw.selectionstart, 1);
	EXPECT_EQ(mw.selectionend, 2);
}

// The project's order as the patch titles tell it, checked against the
// tracks' kinds and the module titles so that the three lists stay together.
std::string order(MainWindow &mw)
{
	std::string text;
	int n = 0;
	for(Track *track = mw.tracks->first; track; track = track->next, n++)
	{
		Patch *patch = mw.patches->number(n);
		Module *module = mw.console->modules->module_number(n);
		EXPECT_STREQ(patch->title, module->title);
		EXPECT_EQ(track->data_type, module->data_type);
		text += patch->title;
		text += track->next ? "," : "";
	}
	return text;
}

struct Arranged
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;

	// Audio 1, Video 1, Audio 2, Video 2 with the named tracks armed.
	explicit Arranged(const std::string &armed)
	{
		mw.tracks->add_audio_track(0);
		mw.tracks->add_video_track(0);
		mw.tracks->add_audio_track(0);
		mw.tracks->add_video_track(0);
		for(int n = 0; n < 4; n++)
		{
			Patch *patch = mw.patches->number(n);
			patch->record = armed.find(patch->title) != std::string::npos;
		}
	}

	// Track n's transition shares module `module` and its console slot 0
	// shares module `module` too.
	void share(int n, int module)
	{
		Track *track = mw.tracks->number(n);
		Edit *edit = track->edits->append_new_edit();
		edit->transition = new Transition(&mw, edit, track->data_type == TRACK_AUDIO, 0);
		edit->transition->update(3, 0, 0, "M", nullptr, nullptr);
		edit->transition->shared_module_location.module = module;
		Plugin *slot = track->get_module_of()->plugins[0];
		slot->update(3, 0, 0, "M", nullptr, nullptr);
		slot->shared_module_location.module = module;
	}

	// The module numbers that track n's transition and slot 0 name, or -1
	// for an empty slot.
	std::pair<int, int> shared(int n)
	{
		Track *track = mw.tracks->number(n);
		Transition *transition = track->edits->last->transition;
		Plugin *slot = track->get_module_of()->plugins[0];
		return { transition->plugin_type ? transition->shared_module_location.module : -1,
				 slot->plugin_type ? slot->shared_module_location.module : -1 };
	}
};

TEST(Arrangement, MovingArmedTracks)
{
	struct Case
	{
		const char *armed;
		int up;
		const char *result;
		int changed;
	} cases[] = {
		{ "Video 1,Audio 2", 1, "Video 1,Audio 2,Audio 1,Video 2", 1 },
		{ "Audio 1", 1, "Audio 1,Video 1,Audio 2,Video 2", 0 },
		{ "Audio 1,Video 2", 1, "Audio 1,Video 1,Video 2,Audio 2", 1 },
		{ "Video 1,Audio 2", 0, "Audio 1,Video 2,Video 1,Audio 2", 1 },
		{ "Video 2", 0, "Audio 1,Video 1,Audio 2,Video 2", 0 },
		{ "", 0, "Audio 1,Video 1,Audio 2,Video 2", 0 },
	};
	for(const Case &c : cases)
	{
		Arranged a(c.armed);
		if(c.up)
			a.mw.tracks->move_tracks_up();
		else
			a.mw.tracks->move_tracks_down();
		EXPECT_EQ(order(a.mw), c.result) << c.armed << " " << c.up;
		EXPECT_EQ(a.mw.changes_made, c.changed) << c.armed;
		EXPECT_TRUE(TrackStrips::consistent(&a.mw));
	}
}

TEST(Arrangement, MovingRenumbersSharedReferences)
{
	Arranged a("Audio 2");
	a.share(0, 2);
	a.share(3, 1);
	a.mw.tracks->move_tracks_up();
	EXPECT_EQ(order(a.mw), "Audio 1,Audio 2,Video 1,Video 2");
	// Audio 2 went from 2 to 1 and Video 1 from 1 to 2.
	EXPECT_EQ(a.shared(0), std::make_pair(1, 1));
	EXPECT_EQ(a.shared(3), std::make_pair(2, 2));
}

TEST(Arrangement, DeletingArmedTracksRenumbersAndEmptiesReferences)
{
	Arranged a("Audio 1,Audio 2");
	a.share(1, 3);
	a.share(3, 2);
	a.mw.tracks->delete_tracks();
	EXPECT_EQ(order(a.mw), "Video 1,Video 2");
	EXPECT_TRUE(a.mw.changes_made);
	// Video 2 (3) is now 1; the reference to the deleted Audio 2 is empty.
	EXPECT_EQ(a.shared(0), std::make_pair(1, 1));
	EXPECT_EQ(a.shared(1), std::make_pair(-1, -1));

	Arranged none("");
	none.mw.tracks->delete_tracks();
	EXPECT_EQ(none.mw.tracks->total(), 4);
	EXPECT_FALSE(none.mw.changes_made);
}

// Joining tracks: the playing, unarmed tracks of a kind go to the end of
// the armed tracks of that kind, one after another and in turn.
TEST(Arrangement, ConcatenatingAppendsPlayingTracksToArmedOnes)
{
	struct Strip
	{
		int type;
		int record, play;
		long length;
	};
	struct Case
	{
		const char *what;
		std::vector<Strip> strips;
		std::vector<long> lengths;
		int changed;
	} cases[] = {
		{ "one armed, three playing",
		  { { TRACK_AUDIO, 1, 1, 100 },
			{ TRACK_AUDIO, 0, 1, 10 },
			{ TRACK_AUDIO, 0, 1, 20 },
			{ TRACK_AUDIO, 0, 1, 30 } },
		  { 160, 10, 20, 30 },
		  1 },
		{ "two armed take sources 1 and 3, and 2",
		  { { TRACK_AUDIO, 1, 1, 100 },
			{ TRACK_AUDIO, 1, 0, 200 },
			{ TRACK_AUDIO, 0, 1, 10 },
			{ TRACK_AUDIO, 0, 1, 20 },
			{ TRACK_AUDIO, 0, 1, 30 } },
		  { 140, 220, 10, 20, 30 },
		  1 },
		{ "silent tracks and the other kind stay out",
		  { { TRACK_AUDIO, 1, 1, 100 },
			{ TRACK_AUDIO, 0, 0, 10 },
			{ TRACK_VIDEO, 0, 1, 5 },
			{ TRACK_VIDEO, 1, 1, 8 } },
		  { 100, 10, 5, 13 },
		  1 },
		{ "no source", { { TRACK_AUDIO, 1, 1, 100 }, { TRACK_VIDEO, 0, 1, 5 } }, { 100, 5 }, 0 },
		{ "no destination",
		  { { TRACK_AUDIO, 0, 1, 100 }, { TRACK_AUDIO, 0, 1, 5 } },
		  { 100, 5 },
		  0 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		HeadlessProject project;
		MainWindow &mw = project.mwindow;
		for(const Strip &s : c.strips)
		{
			if(s.type == TRACK_AUDIO)
				mw.tracks->add_audio_track(0);
			else
				mw.tracks->add_video_track(0);
			Track *track = mw.tracks->last;
			// Each track plays a file of its own, so that no edits merge.
			Edit *edit = track->edits->append_new_edit();
			const std::string name = "/media/track" + std::to_string(mw.tracks->total()) + ".wav";
			edit->asset = mw.assets->update(name.c_str());
			edit->length = s.length;
			Patch *patch = track->get_patch_of();
			patch->record = s.record;
			patch->play = s.play;
		}
		mw.tracks->concatenate_tracks();
		std::vector<long> lengths;
		for(Track *track = mw.tracks->first; track; track = track->next)
			lengths.push_back(track->edits->end());
		EXPECT_EQ(lengths, c.lengths);
		EXPECT_EQ(mw.changes_made, c.changed);
	}
}

} // namespace
