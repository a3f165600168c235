// Pasting transitions into the edits of the armed tracks, and where the
// transition box of an edit lies on the canvas.

#include "core/transition.h"
#include "edit_project.h"

#include <gtest/gtest.h>

#include <string>

using namespace testing_support;

namespace {

// Pastes a transition into the selection of a small project and reads the outcome back from the
// edits, the undo stack and the saved text. The result is looked up by position, because the
// project holds copies and not the transition that was handed in. Refused pastes are checked by
// comparing the text before and after, and the last test turns an edit's samples into pixels for
// views that show it whole, in part or not at all.
constexpr long S = EditProject::second;

// The position goes into the track's own units before the lookup, so callers give samples for
// audio and video tracks alike. Null means that no edit lies there or that the edit has no
// transition.
Transition *transition_at(Track *track, long samples)
{
	track->samples_to_units(samples);
	Edit *edit = track->edits->editof(samples);
	return edit ? edit->transition : nullptr;
}

} // namespace

TEST(TransitionPaste, ServesTheArmedTracksOfItsKindAsOneStep)
{
	struct Case
	{
		int audio, video;
		// The list does not own its elements: the array behind it lives as long as cases does, and
		// a copied Case would not extend that.
		std::initializer_list<int> armed;
		const char *step;
		int pasted[3];
	};
	const Case cases[] = {
		{ 1, 0, { 0, 1, 2 }, "Audio Transition", { 1, 1, 0 } },
		{ 0, 1, { 0, 1, 2 }, "Video Transition", { 0, 0, 1 } },
		{ 1, 0, { 1 }, "Audio Transition", { 0, 1, 0 } },
		// No track of its kind is armed: nothing changes, the step is there.
		{ 1, 0, { 2 }, "Audio Transition", { 0, 0, 0 } },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.step);
		EditProject p;
		p.arm(c.armed);
		Transition transition(&p.mwindow, nullptr, c.audio, c.video);
		transition.set_title("Crossfade");
		PasteTransition paste(&p.mwindow, c.audio, c.video);
		EXPECT_EQ(paste.paste(&transition), 0);
		ASSERT_EQ(p.mwindow.undo->total(), 1);
		EXPECT_STREQ(p.mwindow.undo->last->description.get(), c.step);
		for(int n = 0; n < 3; n++)
		{
			// 1.5 s, or 72000 samples, lies inside the edit from 1 s to 2 s that the selection
			// covers.
			Transition *pasted = transition_at(p.track(n), 3 * S / 2);
			EXPECT_EQ(pasted != nullptr, c.pasted[n] == 1) << "track " << n;
			if(!pasted) continue;
			// Each edit holds a copy of its own that knows the edit.
			EXPECT_NE(pasted, &transition);
			ASSERT_NE(pasted->edit, nullptr);
			EXPECT_EQ(pasted->edit->transition, pasted);
			EXPECT_EQ(pasted->edit->edits, p.track(n)->edits);
			EXPECT_STREQ(pasted->title, "Crossfade");
			EXPECT_EQ(pasted->audio, c.audio);
			EXPECT_EQ(pasted->video, c.video);
		}
		// A transition takes no time of its own, so every track keeps its 5 s.
		EXPECT_EQ(p.lengths(), (std::vector<long>{ 5 * S, 5 * S, 5 * S }));
	}
}

TEST(TransitionPaste, AnEmptySelectionChangesNothingAndRecordsNoStep)
{
	EditProject p;
	// Start and end are equal, so paste has no range to work on and returns 1, not 0.
	p.mwindow.set_selection(S, S);
	const std::string before = p.text();
	Transition transition(&p.mwindow, nullptr, 1, 0);
	PasteTransition paste(&p.mwindow, 1, 0);
	EXPECT_EQ(paste.paste(&transition), 1);
	EXPECT_EQ(p.mwindow.undo->total(), 0);
	EXPECT_EQ(p.text(), before);
	EXPECT_EQ(p.mwindow.changes_made, 0);
}

TEST(TransitionPaste, ABusyProjectChangesNothingAndRecordsNoStep)
{
	EditProject p;
	p.arm({ 0 });
	const std::string before = p.text();
	Transition transition(&p.mwindow, nullptr, 1, 0);
	PasteTransition paste(&p.mwindow, 1, 0);
	// With a track armed and a selection set, the raised counter is the only reason left for paste
	// to refuse.
	p.mwindow.busy++;
	EXPECT_EQ(paste.paste(&transition), 1);
	p.mwindow.busy--;
	EXPECT_EQ(p.mwindow.undo->total(), 0);
	EXPECT_EQ(p.text(), before);
	EXPECT_EQ(p.mwindow.changes_made, 0);
}

// A pasted transition read back from the project serves the kind of its
// track, whatever it served before.
TEST(TransitionPaste, ReadBackTransitionsServeTheirTracksKind)
{
	EditProject p;
	Transition audio(&p.mwindow, nullptr, 1, 0);
	Transition video(&p.mwindow, nullptr, 0, 1);
	PasteTransition(&p.mwindow, 1, 0).paste(&audio);
	PasteTransition(&p.mwindow, 0, 1).paste(&video);
	EXPECT_FALSE(*transition_at(p.track(0), 3 * S / 2) == *transition_at(p.track(2), 3 * S / 2));
	// Undo takes back only the video paste, and redo rebuilds it from saved text, so the
	// transitions are looked up again afterwards.
	p.mwindow.undo->undo();
	p.mwindow.undo->redo();
	Transition *on_video = transition_at(p.track(2), 3 * S / 2);
	ASSERT_NE(on_video, nullptr);
	EXPECT_EQ(on_video->audio, 0);
	EXPECT_EQ(on_video->video, 1);
	Transition *on_audio = transition_at(p.track(0), 3 * S / 2);
	ASSERT_NE(on_audio, nullptr);
	EXPECT_EQ(on_audio->audio, 1);
	EXPECT_EQ(on_audio->video, 0);
}

TEST(TransitionBox, ClipsToTheViewAndDrawsOnlyTheVisibleSides)
{
	EditProject p;
	Transition transition(&p.mwindow, nullptr, 1, 0);
	PasteTransition(&p.mwindow, 1, 0).paste(&transition);
	Track *track = p.track(0);
	track->pixel = 64;
	p.mwindow.zoom_track = 40;
	Edit *edit = transition.edit ? transition.edit : track->edits->editof(3 * S / 2);
	ASSERT_NE(edit->transition, nullptr);
	struct Case
	{
		// A pixel is the distance from view_start divided by zoom_units. With the view at 72000
		// the edit would run from (48000 - 72000) / 480 = -50 to 50, so its start is cut to 0 and
		// that side gets no line.
		float view_start, zoom_units;
		int view_pixels;
		bool drawn;
		int start, end;
		bool start_line, end_line;
	};
	// The edit runs from 1 s to 2 s: 48000 to 96000 samples.
	const Case cases[] = {
		{ 0, 480, 400, true, 100, 200, true, true },
		{ 72000, 480, 400, true, 0, 50, false, true },
		{ 0, 480, 150, true, 100, 150, true, false },
		{ 0, 480, 100, false, 100, 100, false, false },
		{ 120000, 480, 400, false, 0, -50, false, false },
	};
	for(const Case &c : cases)
	{
		TransitionBox box = edit->transition_box(c.view_start, c.zoom_units, c.view_pixels);
		SCOPED_TRACE(std::to_string(c.view_start) + " " + std::to_string(c.view_pixels));
		EXPECT_EQ(box.drawn, c.drawn);
		if(!c.drawn) continue;
		EXPECT_EQ(box.start, c.start);
		EXPECT_EQ(box.end, c.end);
		EXPECT_EQ(box.start_line, c.start_line);
		EXPECT_EQ(box.end_line, c.end_line);
		EXPECT_EQ(box.t0, 64);
		EXPECT_EQ(box.t1, 104);
		// The title's place is not clipped: in the view from 72000 it is -50 while the box starts
		// at 0.
		EXPECT_EQ(box.title_at, (int)((48000 - c.view_start) / c.zoom_units));
	}
	// An edit without a transition has no box.
	EXPECT_FALSE(track->edits->first->transition_box(0, 480, 400).drawn);
}
