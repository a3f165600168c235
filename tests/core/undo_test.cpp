// Every editing command as one undoable step: the saved markup after the
// command, after its undo and after its redo.

#include "core/atrack.h"
#include "core/bezierautos.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/labels.h"
#include "core/transition.h"
#include "core/undo.h"
#include "core/vtrack.h"
#include "headless_project.h"
#include "render/patch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Where two markup texts part, with a little of each; empty when equal.
std::string difference(const std::string &a, const std::string &b)
{
	if(a == b) return "";
	size_t at = 0;
	while(at < a.size() && at < b.size() && a[at] == b[at]) at++;
	size_t from = at > 200 ? at - 200 : 0;
	return "texts part at byte " + std::to_string(at) + ":\n---\n" + a.substr(from, 400) +
		   "\n---\n" + b.substr(from, 400);
}

// Two audio tracks and a video track, each with two stretches of media
// around a second of silence, keyframes of several kinds and three
// labels.  Positions are in samples at 48000 a second; video runs at 25
// frames a second.
struct EditProject : HeadlessProject
{
	static constexpr long second = 48000;

	EditProject()
	{
		add_timebar();
		mwindow.undo = new MainUndo(&mwindow);
		mwindow.labels_follow_edits = 1;
		mwindow.tracks->auto_conf.set_all();
		mwindow.frame_rate = 25;
		EXPECT_EQ(mwindow.load(media().wav.c_str(), 0), 0);
		EXPECT_EQ(mwindow.load(media().movie.c_str(), 1), 0);
		mwindow.tracks->paste_silence(2 * second, 3 * second);
		track(0)->fade_autos->add_auto(second, -10);
		track(0)->fade_autos->add_auto(3 * second, -20);
		static_cast<ATrack *>(track(1))->pan_autos[0]->add_auto(second + second / 2, 0.5);
		VTrack *video = static_cast<VTrack *>(track(2));
		video->camera_autos->add_auto(30, 10, 20, 1);
		video->projector_autos->add_auto(60, -5, 5, 1);
		for(long position : { 3 * second / 2, 5 * second / 2, 7 * second / 2 })
			mwindow.timebar->toggle_label(position);
		mwindow.set_selection(second, 2 * second);
		mwindow.changes_made = 0;
		// The loads above are steps of their own.
		while(mwindow.undo->last) delete mwindow.undo->last;
		mwindow.undo->current = nullptr;
		mwindow.undo->entry = nullptr;
	}

	struct Media
	{
		std::string wav, movie;
	};

	// Made once: a stereo WAV by sox and a motion-JPEG movie by ffmpeg, both
	// four seconds long.
	static const Media &media()
	{
		static Media made = [] {
			Media m;
			const std::string dir = make_temp_dir("undo_media");
			m.wav = dir + "/tone.wav";
			m.movie = dir + "/bars.mov";
			EXPECT_EQ(run_command("sox -n -r 48000 -c 2 -b 16 '" + m.wav + "' synth 4 sine 440"),
					  0);
			EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 4 "
								  "-c:v mjpeg -q:v 5 '" +
								  m.movie + "'"),
					  0);
			return m;
		}();
		return made;
	}

	Track *track(int n) { return mwindow.tracks->number(n); }

	// Each track's length in samples.
	std::vector<long> lengths()
	{
		std::vector<long> result;
		for(Track *t = mwindow.tracks->first; t; t = t->next)
		{
			long end = t->edits->end();
			t->units_to_samples(end);
			result.push_back(end);
		}
		return result;
	}

	std::vector<long> labels()
	{
		std::vector<long> result;
		for(Label *label = mwindow.timebar->labels->first; label; label = label->next)
			result.push_back(label->position);
		return result;
	}

	std::vector<long> fades()
	{
		std::vector<long> result;
		for(Auto *a = track(0)->fade_autos->first; a; a = a->next) result.push_back(a->position);
		return result;
	}

	int transitions()
	{
		int count = 0;
		for(Track *t = mwindow.tracks->first; t; t = t->next)
			for(Edit *edit = t->edits->first; edit; edit = edit->next)
				if(edit->transition) count++;
		return count;
	}

	void arm(std::initializer_list<int> armed)
	{
		for(int n = 0; n < mwindow.tracks->total(); n++) track(n)->get_patch_of()->record = 0;
		for(int n : armed) track(n)->get_patch_of()->record = 1;
	}
};

constexpr long S = EditProject::second;
const std::vector<long> start_lengths = { 5 * S, 5 * S, 5 * S };
const std::vector<long> start_labels = { 3 * S / 2, 5 * S / 2, 7 * S / 2 };

struct Command
{
	const char *name;
	// The kind of step the menu records; null when the command records its own.
	const char *kind;
	std::function<void(EditProject &)> run;
	std::function<void(EditProject &)> check;
};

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
		  EXPECT_EQ(p.labels(), (Positions{ 3 * S / 2, 5 * S / 2, 7 * S / 2, 11 * S / 2 }));
		  EXPECT_EQ(p.fades(), (Positions{ S, 3 * S, 5 * S }));
	  } },
	{ "Silence", "EDITS", [](EditProject &p) { p.mwindow.paste_silence(); },
	  [](EditProject &p) {
		  EXPECT_EQ(p.lengths(), plus(start_lengths, S));
		  EXPECT_EQ(p.labels(), (Positions{ 5 * S / 2, 7 * S / 2, 9 * S / 2 }));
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
		  EXPECT_EQ(p.labels(), (Positions{ 3 * S / 2, 5 * S / 2 + S / 5, 7 * S / 2 + S / 5 }));
	  } },
	{ "Label", nullptr, [](EditProject &p) { p.mwindow.toggle_label(); },
	  [](EditProject &p) {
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
		ASSERT_EQ(p.lengths(), start_lengths);
		ASSERT_EQ(p.labels(), start_labels);
		const std::string before = p.text();
		if(command.kind)
			p.mwindow.undo->record(command.name, command.kind, [&] { command.run(p); });
		else
			command.run(p);
		const std::string after = p.text();
		command.check(p);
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
		p.mwindow.undo->undo();
		EXPECT_EQ(difference(p.text(), before), "");
	}
}
