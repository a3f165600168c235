// Every editing command as one undoable step: the saved markup after the
// command, after its undo and after its redo.

#include "core/transition.h"
#include "edit_project.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Runs a table of editing commands, each on a fresh project, through the same round of run, check,
// undo, redo and undo. The saved text is the measure: undo must bring back the text from before
// the command and redo the text from after it. Each row adds its own check of lengths, labels,
// keyframes or selection, made while the command's result is still in place. All positions are in
// samples, worked out from the project's known start.
constexpr long S = EditProject::second;
const std::vector<long> start_lengths = { 5 * S, 5 * S, 5 * S };
const std::vector<long> start_labels = { 3 * S / 2, 5 * S / 2, 7 * S / 2 };

struct Command
{
	// Also the step's description: the captions are compared with it, so a row whose kind is null
	// must use the name its command records.
	const char *name;
	// The kind of step the menu records; null when the command records its own.
	const char *kind;
	std::function<void(EditProject &)> run;
	std::function<void(EditProject &)> check;
};

// Works on a copy, so the shared start values stay as they are for later rows.
std::vector<long> plus(std::vector<long> v, long amount)
{
	for(long &x : v) x += amount;
	return v;
}

using Positions = std::vector<long>;

// The selection is 1 s to 2 s throughout.
const Command commands[] = {
	{ "Cut", "EDITS", [](EditProject &p) { p.mwindow.cut(S, 2 * S); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.lengths(), plus(start_lengths, -S));
		  // The label at 1.5 s goes with the cut range, and those at 2.5 s and 3.5 s move back by
		  // 1 s.
		  EXPECT_EQ(p.labels(), (Positions{ 3 * S / 2, 5 * S / 2 }));
		  EXPECT_EQ(p.fades(), (Positions{ 2 * S }));
		  EXPECT_NE(p.mwindow.clipboard_text().find("<CLIPBOARD SAMPLES=48000>"),
					std::string::npos);
	  } },
	{ "Clear", "EDITS", [](EditProject &p) { p.mwindow.clear(S, 2 * S); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.lengths(), plus(start_lengths, -S));
		  EXPECT_EQ(p.mwindow.selectionend, p.mwindow.selectionstart);
	  } },
	{ "Paste", "EDITS",
	  [](EditProject &p) {
		  p.mwindow.tracks->copy(S, 2 * S);
		  p.mwindow.paste(5 * S, 5 * S);
	  },
	  [](EditProject &p) {
		  EXPECT_EQ(p.lengths(), plus(start_lengths, S));
		  EXPECT_EQ(p.mwindow.selectionstart, 5 * S);
		  EXPECT_EQ(p.mwindow.selectionend, 6 * S);
		  // The copied label lay 0.5 s into the range, so it arrives at 5 s + 0.5 s = 11 * S / 2.
		  EXPECT_EQ(p.labels(), (Positions{ 3 * S / 2, 5 * S / 2, 7 * S / 2, 11 * S / 2 }));
		  EXPECT_EQ(p.fades(), (Positions{ S, 3 * S, 5 * S }));
	  } },
	{ "Silence", "EDITS", [](EditProject &p) { p.mwindow.paste_silence(); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.lengths(), plus(start_lengths, S));
		  EXPECT_EQ(p.labels(), (Positions{ 5 * S / 2, 7 * S / 2, 9 * S / 2 }));
		  // A keyframe exactly at the insertion point moves too: the one at 1 s goes to 2 s.
		  EXPECT_EQ(p.fades(), (Positions{ 2 * S, 4 * S }));
	  } },
	{ "Mute", "EDITS", [](EditProject &p) { p.mwindow.mute_audio(); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.lengths(), start_lengths);
		  EXPECT_EQ(p.labels(), start_labels);
		  EXPECT_TRUE(p.track(0)->edits->editof(3 * S / 2)->is_silence());
	  } },
	{ "Trim Selection", "EDITS", [](EditProject &p) { p.mwindow.trim_selection(); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.lengths(), (Positions{ S, S, S }));
		  EXPECT_EQ(p.mwindow.selectionstart, 0);
		  EXPECT_EQ(p.mwindow.selectionend, S);
		  EXPECT_EQ(p.labels(), (Positions{ S / 2 }));
		  // The keyframe at 1 s, the start of the selection, is kept and becomes 0; the one at 3 s
		  // is dropped.
		  EXPECT_EQ(p.fades(), (Positions{ 0 }));
	  } },
	{ "Feather", "EDITS", [](EditProject &p) { p.mwindow.feather_edits(100, 1, 0); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.mwindow.get_feather(1, 0), 100);
		  EXPECT_EQ(p.lengths(), start_lengths);
	  } },
	{ "Automation", "AUTOMATION", [](EditProject &p) { p.mwindow.clear_automation(); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.fades(), (Positions{ 3 * S }));
		  EXPECT_EQ(p.lengths(), start_lengths);
	  } },
	{ "Automation", "AUTOMATION",
	  [](EditProject &p) {
		  p.mwindow.copy_automation();
		  p.mwindow.set_selection(2 * S, 2 * S);
		  p.mwindow.paste_automation();
	  },
	  [](EditProject &p) {
		  // The keyframe copied from 1 s lands at 2 s, and the one at 3 s stays put: pasting
		  // automation shifts nothing.
		  EXPECT_EQ(p.fades(), (Positions{ S, 2 * S, 3 * S }));
		  EXPECT_EQ(p.mwindow.selectionend, 3 * S);
		  EXPECT_EQ(p.lengths(), start_lengths);
	  } },
	{ "Automation", "AUTOMATION", [](EditProject &p) { p.mwindow.cut_automation(); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.fades(), (Positions{ 3 * S }));
		  EXPECT_NE(p.mwindow.clipboard_text().find("<AUTOCLIPBOARD SAMPLES=48000>"),
					std::string::npos);
	  } },
	{ "Audio Transition", nullptr,
	  [](EditProject &p) {
		  // This transition is gone when run returns, so what the check finds must be the
		  // project's own copies, one for each of the two audio tracks.
		  Transition transition(&p.mwindow, nullptr, 1, 0);
		  PasteTransition paste(&p.mwindow, 1, 0);
		  EXPECT_EQ(paste.paste(&transition), 0);
	  },
	  [](EditProject &p) {
		  EXPECT_EQ(p.transitions(), 2);
		  EXPECT_EQ(p.lengths(), start_lengths);
		  // No time is inserted, so the labels stay.
		  EXPECT_EQ(p.labels(), start_labels);
		  EXPECT_NE(p.text().find("<TRANSITION"), std::string::npos);
	  } },
	{ "Drag Handle", nullptr,
	  [](EditProject &p) { p.mwindow.modify_handles(2 * S, 2 * S - S / 5, 1, EDIT_HANDLE_ALL); },
	  [](EditProject &p) {
		  // The silence starts earlier and everything after it moves later.
		  EXPECT_EQ(p.lengths(), plus(start_lengths, S / 5));
		  // A fifth of a second is 9600 samples: the label at 120000 moves to 129600, while the
		  // one at 72000 lies before the handle and stays.
		  EXPECT_EQ(p.labels(), (Positions{ 3 * S / 2, 5 * S / 2 + S / 5, 7 * S / 2 + S / 5 }));
	  } },
	{ "Label", nullptr, [](EditProject &p) { p.mwindow.toggle_label(); },
	  [](EditProject &p) {
		  // Both ends of the selection get a label, since neither had one.
		  EXPECT_EQ(p.labels(), (Positions{ S, 3 * S / 2, 2 * S, 5 * S / 2, 7 * S / 2 }));
		  EXPECT_EQ(p.lengths(), start_lengths);
	  } },
	{ "Add track", "AUDIO", [](EditProject &p) { p.mwindow.add_audio_track(); },
	  [](EditProject &p) { EXPECT_EQ(p.mwindow.tracks->total(), 4); } },
};

} // namespace

TEST(Undo, EveryCommandIsOneStepThatUndoAndRedoRestoreByteForByte)
{
	for(const Command &command : commands)
	{
		SCOPED_TRACE(command.name);
		EditProject p;
		// The rows' expected values are counted from this start, so a different one would make
		// their checks meaningless.
		ASSERT_EQ(p.lengths(), start_lengths);
		ASSERT_EQ(p.labels(), start_labels);
		const std::string before = p.text();
		// A command that records its own step runs bare; wrapped in a second one it would break
		// the count of one step below.
		if(command.kind)
			p.mwindow.undo->record(command.name, command.kind, [&] { command.run(p); });
		else
			command.run(p);
		const std::string after = p.text();
		command.check(p);
		// Without a real change, the comparisons after undo and redo would pass for a command that
		// did nothing.
		EXPECT_FALSE(difference(after, before).empty());
		EXPECT_EQ(p.mwindow.changes_made, 1);
		ASSERT_EQ(p.mwindow.undo->total(), 1);
		EXPECT_EQ(p.mwindow.undo->undo_caption(), std::string("Undo ") + command.name);

		p.mwindow.undo->undo();
		EXPECT_EQ(difference(p.text(), before), "");
		EXPECT_EQ(p.mwindow.undo->redo_caption(), std::string("Redo ") + command.name);
		EXPECT_EQ(p.mwindow.undo->undo_caption(), "Undo ");
		p.mwindow.undo->redo();
		EXPECT_EQ(difference(p.text(), after), "");
		// A second undo shows that the step still works after the project has been rebuilt by
		// redo.
		p.mwindow.undo->undo();
		EXPECT_EQ(difference(p.text(), before), "");
	}
}
