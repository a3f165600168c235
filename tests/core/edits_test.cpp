/*
 * Checks the edit list operations by comparing short texts. EditTrack builds a list on an audio
 * track from a description such as "a0+100 b0+100", a table row runs one operation on it, and
 * describe turns the result back into the same notation. The edits in these tables report fixed
 * source lengths, so no media files are needed. Further tests compare saved and copied markup
 * literally, load it back, cover video edits, and repeat the drag limits and the choice of render
 * strategy with a real sound file.
 */
#include "headless_project.h"

#include "core/aedits.h"
#include "core/atrack.h"
#include "core/floatautos.h"
#include "core/transition.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "render/cache.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

using testing_support::HeadlessProject;
using testing_support::markup_text;
using testing_support::start_reading;

namespace {

// Audio edits whose sources have known lengths, as the media layer reports
// them: 1000 samples for a, 500 for b.
struct SizedEdit : AEdit
{
	using AEdit::AEdit;
	long get_source_end() override
	{
		// Silence and edits without an asset have no end to report, hence -1. For the others
		// path[3] is the letter in "/m/a.wav".
		if(!asset || asset->silence) return -1;
		return asset->path[3] == 'a' ? 1000 : 500;
	}
};

struct SizedEdits : AEdits
{
	using AEdits::AEdits;
	// Both ways of creating an edit are overridden, because operations that split or insert make
	// edits of their own, and those must report the fixed lengths too.
	Edit *append_new_edit() override { return append(new SizedEdit(mwindow, this)); }
	Edit *insert_edit_after(Edit *edit) override
	{
		Edit *result = new SizedEdit(mwindow, this);
		// A null edit means the front of the list.
		return edit ? insert_after(edit, result) : insert_before(first, result);
	}
};

struct EditTrack
{
	EditTrack()
	{
		project.mwindow.tracks->add_audio_track(0);
		track = (ATrack *)project.mwindow.tracks->first;
		// The list the track came with is replaced, so code that goes through the track reaches
		// the sized edits as well. The edits member is a second pointer to the same list, kept for
		// its type.
		delete track->edits;
		track->edits = edits = new SizedEdits(&project.mwindow, track);
	}

	Asset *asset_of(char letter)
	{
		Assets *assets = project.mwindow.assets;
		// Silence is an asset of its own, while a transition-only edit has none at all; describe
		// relies on that difference.
		if(letter == '-') return assets->get_silence();
		if(letter == 'T') return nullptr;
		return assets->update(letter == 'a' ? "/m/a.wav" : "/m/b.wav");
	}

	// Tokens like a100+50 (asset, source start, length), c1 for channel 1,
	// [l,r] for feathers; T is a transition-only edit.
	void build(const std::string &description)
	{
		while(edits->last) delete edits->last;
		std::istringstream in(description);
		std::string token;
		long position = 0;
		while(in >> token)
		{
			AEdit *edit = (AEdit *)edits->append_new_edit();
			edit->asset = asset_of(token[0]);
			if(token[0] == 'T') edit->transition = new Transition(&project.mwindow, edit, 1, 0);
			// strtol leaves rest at the first character it did not use, and rest + 1 steps over
			// the separator. For "a50+60[7,8]" it reads 50, skips the plus, reads 60, then takes 7
			// and 8 from the brackets. A channel has to come before the brackets.
			char *rest = token.data() + 1;
			edit->startsource = strtol(rest, &rest, 10);
			edit->length = strtol(rest + 1, &rest, 10);
			if(*rest == 'c') edit->channel = strtol(rest + 1, &rest, 10);
			if(*rest == '[')
			{
				edit->feather_left = strtol(rest + 1, &rest, 10);
				edit->feather_right = strtol(rest + 1, &rest, 10);
			}
			// Starts are summed from the lengths, so a built list never has gaps.
			edit->startproject = position;
			position += edit->length;
		}
	}

	std::string describe()
	{
		std::string text;
		long position = 0;
		for(Edit *edit = edits->first; edit; edit = edit->next)
		{
			AEdit *aedit = (AEdit *)edit;
			if(!text.empty()) text += " ";
			// A start is written only where it differs from the end of the edit before, so a hole
			// or an overlap shows up. An edit at 50 after "a0+40" gives "a0+40 @50 a40+60".
			if(edit->startproject != position)
				text += "@" + std::to_string(edit->startproject) + " ";
			// The null test comes first because the other branches look into the asset. A
			// transition on an edit that has an asset does not appear in the text.
			text += !edit->asset                  ? "T"
					: edit->asset->silence        ? "-"
					: edit->asset->path[3] == 'a' ? "a"
												  : "b";
			text += std::to_string(edit->startsource) + "+" + std::to_string(edit->length);
			if(aedit->channel) text += "c" + std::to_string(aedit->channel);
			if(edit->feather_left || edit->feather_right)
				text += "[" + std::to_string(edit->feather_left) + "," +
						std::to_string(edit->feather_right) + "]";
			// Continues from the real start, so a gap is reported once and not again for each
			// later edit.
			position = edit->startproject + edit->length;
		}
		return text;
	}

	HeadlessProject project;
	ATrack *track;
	SizedEdits *edits;
};

struct EditCase
{
	const char *before;
	const char *operation;
	std::function<void(EditTrack &)> run;
	const char *after;
};

// Replaces start to end with the block. The length is what the caller declares and may differ from
// what the block holds: with 50 declared and 30 in the block, the other 20 become silence, while a
// block longer than declared is kept whole.
void paste_block(EditTrack &t, long start, long end, long length, const char *block)
{
	FileHTAL clip;
	start_reading(clip, block);
	clip.read_tag();
	t.edits->paste(start, end, length, &clip);
}

// The source start of 5 makes the pasted piece easy to tell apart, as "b5+30".
const char *block_b30 =
	"<EDITS>\n<EDIT STARTSOURCE=5 FEATHERLEFT=0 FEATHERRIGHT=0 SAMPLES=30 CHANNEL=0>\n"
	"<FILE SRC=/m/b.wav></EDIT>\n</EDITS>\n";

TEST(Edits, OperationTable)
{
	// Inserting only makes room: 10 samples at 40 split the edit and move its second half to 50,
	// leaving a hole for the caller to fill. An insert beyond the end first pads with silence up
	// to that point. Clearing a handle joins two pieces of one file by bringing back the source
	// between them, here 50 samples, for a total of 250.
	const EditCase cases[] = {
		{ "a0+100 b0+100 a500+100", "clear one whole edit",
		  [](EditTrack &t) { t.edits->clear(100, 200); }, "a0+100 a500+100" },
		{ "a0+100[0,7]", "clear inside one edit", [](EditTrack &t) { t.edits->clear(20, 50); },
		  "a0+20[0,7] a50+50[7,7]" },
		{ "a0+100 b0+100", "clear past the end", [](EditTrack &t) { t.edits->clear(150, 500); },
		  "a0+100 b0+50" },
		{ "a0+100 b0+100", "clear after the end", [](EditTrack &t) { t.edits->clear(300, 400); },
		  "a0+100 b0+100" },
		{ "a0+100 b0+100", "clear across two edits", [](EditTrack &t) { t.edits->clear(50, 150); },
		  "a0+50 b50+50" },
		{ "a0+100", "clear an empty range", [](EditTrack &t) { t.edits->clear(40, 40); },
		  "a0+100" },
		{ "a0+100", "insert in the middle", [](EditTrack &t) { t.edits->insert(40, 10); },
		  "a0+40 @50 a40+60" },
		{ "a0+100", "insert at the end", [](EditTrack &t) { t.edits->insert(100, 50); },
		  "a0+100 @150 a100+0" },
		{ "a0+100", "insert after the end", [](EditTrack &t) { t.edits->insert(150, 20); },
		  "a0+100 -0+50" },
		{ "a0+100", "paste silence inside", [](EditTrack &t) { t.edits->paste_silence(40, 60); },
		  "a0+40 -0+20 a40+60" },
		{ "a0+100", "paste silence at the end",
		  [](EditTrack &t) { t.edits->paste_silence(100, 150); }, "a0+100" },
		{ "a0+100", "paste shorter than its length",
		  [](EditTrack &t) { paste_block(t, 40, 60, 50, block_b30); }, "a0+40 b5+30 -0+20 a60+40" },
		{ "a0+100", "paste of its exact length",
		  [](EditTrack &t) { paste_block(t, 40, 40, 30, block_b30); }, "a0+40 b5+30 a40+60" },
		{ "a0+100", "paste longer than its length",
		  [](EditTrack &t) { paste_block(t, 40, 40, 10, block_b30); }, "a0+40 b5+30 a40+60" },
		{ "a0+100", "paste of a negative length",
		  [](EditTrack &t) {
			  // An edit of negative length adds nothing, so the 10 declared samples are filled
			  // with silence.
			  paste_block(t, 40, 40, 10,
						  "<EDITS><EDIT STARTSOURCE=0 SAMPLES=-30 CHANNEL=0>"
						  "<FILE SRC=/m/b.wav></EDIT></EDITS>");
		  },
		  "a0+40 -0+10 a40+60" },
		{ "a0+50 a50+50", "optimize merges contiguous sources",
		  [](EditTrack &t) { t.edits->optimize(); }, "a0+100" },
		{ "a0+50 a60+50", "optimize keeps a gap in the source",
		  [](EditTrack &t) { t.edits->optimize(); }, "a0+50 a60+50" },
		{ "a0+50 a50+50c1", "optimize keeps channels apart",
		  [](EditTrack &t) { t.edits->optimize(); }, "a0+50 a50+50c1" },
		{ "a0+50 -0+20 -7+30 b0+10", "optimize merges silence",
		  [](EditTrack &t) { t.edits->optimize(); }, "a0+50 -0+50 b0+10" },
		{ "a0+50 b0+0 -0+10", "optimize drops empty and trailing silence",
		  [](EditTrack &t) { t.edits->optimize(); }, "a0+50" },
		{ "T0+50 T0+50", "optimize merges equal transitions",
		  [](EditTrack &t) { t.edits->optimize(); }, "T0+100" },
		{ "a0+100 a150+100", "clear a handle", [](EditTrack &t) { t.edits->clear_handle(100, 0); },
		  "a0+250" },
		{ "a0+100 b150+100", "clear a handle between two files",
		  [](EditTrack &t) { t.edits->clear_handle(100, 0); }, "a0+100 b150+100" },
	};
	for(const EditCase &c : cases)
	{
		EditTrack t;
		t.build(c.before);
		c.run(t);
		EXPECT_EQ(t.describe(), c.after) << c.operation;
	}
}

struct HandleCase
{
	const char *before;
	long oldposition, newposition;
	// Handle 1 is the start of an edit and 2 is its end. Mode 0 resizes the edit and shifts what
	// follows, 1 moves the boundary against the neighbour, 2 slides the source under an edit that
	// stays in place, and 3 changes nothing.
	int handle, mode;
	const char *after;
};

// Every cell of the handle table: the boundary at 100 is b's start (P before
// it), the one at 200 its end (N after it).
TEST(Edits, HandleTable)
{
	// In base, b begins at source 0 and cannot grow to the left; in source50 it has 50 samples in
	// hand before its start.
	const char *base = "a100+100 b0+100 a300+100";
	const char *source50 = "a100+100 b50+100 a300+100";
	// Drags stop at the limits of the source: "b380+100" pulled out by 30 gains 20, since b ends
	// at 500. Dragging over a whole edit removes it. In base, moving 100 to 250 in mode 1 swallows
	// b, the first edit grows to source 300 where the last one begins, and the two merge into
	// "a100+300".
	const HandleCase cases[] = {
		// start in
		{ base, 100, 130, 1, 0, "a100+100 b30+70 a300+100" },
		{ base, 100, 250, 1, 0, "a100+100 a300+100" },
		{ base, 100, 130, 1, 1, "a100+130 b30+70 a300+100" },
		{ base, 101, 130, 1, 1, "a100+130 b30+70 a300+100" },
		{ "a950+50 b0+100", 50, 80, 1, 1, "a950+50 b0+100" },
		{ base, 100, 250, 1, 1, "a100+300" },
		{ base, 0, 30, 1, 1, base },
		{ base, 100, 130, 1, 2, "a100+100 b30+100 a300+100" },
		{ "a100+100 b400+100", 100, 130, 1, 2, "a100+100 b400+100" },
		{ base, 100, 130, 1, 3, base },
		// start out
		{ base, 100, 70, 1, 0, base },
		{ source50, 100, 70, 1, 0, "a100+100 b20+130 a300+100" },
		{ "a100+100 -0+100 a300+100", 100, 70, 1, 0, "a100+100 -0+130 a300+100" },
		{ source50, 100, 70, 1, 1, "a100+70 b20+130 a300+100" },
		{ "a100+100 b200+100", 100, 0, 1, 1, "b100+200" },
		{ "b0+100 a100+100", 0, -20, 1, 1, "b0+100 a100+100" },
		{ source50, 100, 70, 1, 2, "a100+100 b20+100 a300+100" },
		{ source50, 100, 70, 1, 3, source50 },
		// end in
		{ base, 200, 170, 2, 0, "a100+100 b0+70 a300+100" },
		{ base, 200, 170, 2, 1, "a100+100 b0+70 a270+130" },
		{ base, 200, 50, 2, 1, "a100+300" },
		{ "a100+100 b0+100 a10+100", 200, 170, 2, 1, "a100+100 b0+90 a0+110" },
		{ "a100+100 b0+100", 200, 170, 2, 1, "a100+100 b0+70" },
		{ "a100+100 b0+100", 200, 50, 2, 1, "a100+100" },
		{ base, 200, 170, 2, 2, base },
		{ source50, 200, 170, 2, 2, "a100+100 b20+100 a300+100" },
		{ base, 200, 170, 2, 3, base },
		// end out
		{ base, 200, 230, 2, 0, "a100+100 b0+130 a300+100" },
		{ "a100+100 b380+100 a300+100", 200, 230, 2, 0, "a100+100 b380+120 a300+100" },
		{ base, 200, 230, 2, 1, "a100+100 b0+130 a330+70" },
		{ base, 200, 350, 2, 1, "a100+100 b0+200" },
		{ "a100+100 b0+100", 200, 230, 2, 1, "a100+100 b0+130" },
		{ base, 200, 230, 2, 2, "a100+100 b30+100 a300+100" },
		{ base, 200, 230, 2, 3, base },
		// no boundary there
		{ base, 150, 160, 1, 0, base },
		{ base, 150, 160, 2, 0, base },
	};
	for(const HandleCase &c : cases)
	{
		EditTrack t;
		t.build(c.before);
		t.edits->modify_handles(c.oldposition, c.newposition, c.handle, c.mode);
		EXPECT_EQ(t.describe(), c.after)
			<< c.before << " " << c.oldposition << "->" << c.newposition << " handle " << c.handle
			<< " mode " << c.mode;
	}
}

// Moving a boundary in mode 0 moves the automation with the edits.
TEST(Edits, HandleDragsMoveAutomation)
{
	EditTrack t;
	t.build("a100+100 b0+100 a300+100");
	t.track->fade_autos->add_auto(250, 1);
	t.track->pan_autos[0]->add_auto(250, 1);
	// The last edit starts at 230 instead of 200, so a keyframe 50 samples into it goes from 250
	// to 280. The opposite drag below must restore both the keyframes and the edits.
	t.edits->modify_handles(200, 230, 2, 0);
	EXPECT_EQ(t.track->fade_autos->first->position, 280);
	EXPECT_EQ(t.track->pan_autos[0]->first->position, 280);
	t.edits->modify_handles(230, 200, 2, 0);
	EXPECT_EQ(t.track->fade_autos->first->position, 250);
	EXPECT_EQ(t.describe(), "a100+100 b0+100 a300+100");
}

// With armed video tracks an audio boundary within half a frame counts.
TEST(Edits, AudioBoundariesFollowArmedVideo)
{
	EditTrack t;
	t.project.mwindow.sample_rate = 44100;
	t.project.mwindow.frame_rate = 25;
	// Without video, a difference of one sample still counts as the same place and two do not.
	EXPECT_TRUE(t.edits->identical(1000, 1001));
	EXPECT_FALSE(t.edits->identical(1000, 1002));
	t.project.mwindow.tracks->add_video_track(0);
	// At 44100 samples and 25 frames a second a frame is 1764 samples and half of it 882. A
	// distance of 881 is accepted and 882 is not, so the limit itself is excluded.
	EXPECT_TRUE(t.edits->identical(1000, 1881));
	EXPECT_FALSE(t.edits->identical(1000, 1882));
}

TEST(Edits, MarkupIsExact)
{
	EditTrack t;
	t.build("a100+100[3,4] -0+50 b0+30c1");
	t.edits->first->transition = new Transition(&t.project.mwindow, t.edits->first, 1, 0);
	FileHTAL file;
	t.edits->save(&file);
	EXPECT_EQ(markup_text(file),
			  "<EDITS>\n"
			  "<EDIT STARTSOURCE=100 FEATHERLEFT=3 FEATHERRIGHT=4 SAMPLES=100 CHANNEL=0>\n"
			  "<FILE SRC=/m/a.wav><TRANSITION TYPE=0>\n\n</TRANSITION>\n</EDIT>\n"
			  "<EDIT STARTSOURCE=0 FEATHERLEFT=0 FEATHERRIGHT=0 SAMPLES=50 CHANNEL=0>\n"
			  "<SILENCE></EDIT>\n"
			  "<EDIT STARTSOURCE=0 FEATHERLEFT=0 FEATHERRIGHT=0 SAMPLES=30 CHANNEL=1>\n"
			  "<FILE SRC=/m/b.wav></EDIT>\n"
			  "</EDITS>\n");

	// A copy that starts where an edit ends writes that edit with length 0.
	FileHTAL range;
	// The range takes the 50 samples of silence from 100 to 150 and the first 10 of b. The
	// zero-length edit in front has its source start moved to its end, 100 + 100 = 200, and keeps
	// its transition.
	t.edits->copy(100, 160, &range);
	EXPECT_EQ(markup_text(range),
			  "<EDITS>\n"
			  "<EDIT STARTSOURCE=200 FEATHERLEFT=3 FEATHERRIGHT=4 SAMPLES=0 CHANNEL=0>\n"
			  "<FILE SRC=/m/a.wav><TRANSITION TYPE=0>\n\n</TRANSITION>\n</EDIT>\n"
			  "<EDIT STARTSOURCE=0 FEATHERLEFT=0 FEATHERRIGHT=0 SAMPLES=50 CHANNEL=0>\n"
			  "<SILENCE></EDIT>\n"
			  "<EDIT STARTSOURCE=0 FEATHERLEFT=0 FEATHERRIGHT=0 SAMPLES=10 CHANNEL=1>\n"
			  "<FILE SRC=/m/b.wav></EDIT>\n"
			  "</EDITS>\n");

	// Loading it back gives the same list; inner titles in any case.
	EditTrack loaded;
	FileHTAL in;
	std::string text = markup_text(file);
	text.replace(text.find("<SILENCE>"), 9, "<silence>");
	start_reading(in, text);
	// load expects to start inside the block, after the EDITS tag.
	in.read_tag();
	loaded.edits->load(&in, 0);
	EXPECT_EQ(loaded.describe(), "a100+100[3,4] -0+50 b0+30c1");
	// The description does not show this transition, so it is checked separately.
	ASSERT_NE(loaded.edits->first->transition, nullptr);
	// The markup holds only the transition's type, so the audio flag has to be set by the audio
	// list while loading.
	EXPECT_EQ(loaded.edits->first->transition->audio, 1);
}

TEST(Edits, VideoMarkupAndMerging)
{
	HeadlessProject project;
	project.mwindow.tracks->add_video_track(0);
	VTrack *track = (VTrack *)project.mwindow.tracks->first;
	VEdits *edits = (VEdits *)track->edits;
	Asset *asset = project.mwindow.assets->update("/m/v.mov");
	// The 10 and 25 become the source start and the length in frames; 3 and -2 become the centre.
	edits->paste_edit(0, 0, 10, 25, 1, 3, -2, 1, asset);
	FileHTAL file;
	edits->save(&file);
	EXPECT_EQ(markup_text(file),
			  "<EDITS>\n"
			  "<EDIT STARTSOURCE=10 FEATHERLEFT=0 FEATHERRIGHT=0 FRAMES=25 CENTERX=3 CENTERY=-2 "
			  "CENTERZ=1.000000 LAYER=1>\n"
			  "<FILE SRC=/m/v.mov></EDIT>\n"
			  "</EDITS>\n");

	// An EDIT tag without CENTERZ plays at zoom 1; contiguous pieces merge.
	FileHTAL in;
	start_reading(in, "<EDIT STARTSOURCE=0 FRAMES=10><FILE SRC=/m/v.mov></EDIT>"
					  "<EDIT STARTSOURCE=10 FRAMES=5 LAYER=1><FILE SRC=/m/v.mov></EDIT>"
					  "<EDIT STARTSOURCE=0 FRAMES=-5><FILE SRC=/m/v.mov></EDIT></EDITS>");
	// The text begins with the first EDIT tag, so no opening tag is read here. Loading replaces
	// the 25-frame edit from above, the pieces of 10 and 5 frames join into 15, and the one of
	// negative length disappears.
	edits->load(&in, 0);
	ASSERT_EQ(edits->total(), 1);
	EXPECT_EQ(edits->first->length, 15);
	EXPECT_EQ(((VEdit *)edits->first)->center_z, 1.0f);
	EXPECT_EQ(edits->first->asset, asset);
}

} // namespace

namespace {

// The media layer bounds the drags by the source's real length.
TEST(Edits, HandlesStopAtTheEndOfARealFile)
{
	// An eighth of a second at 8000 samples a second gives exactly 1000 samples, the limit the
	// drags below run into.
	std::string path = testing_support::make_temp_dir("media") + "/tone.wav";
	ASSERT_EQ(testing_support::run_command("sox -n -r 8000 -c 1 -b 16 '" + path +
										   "' synth 0.125 sine 440"),
			  0);
	HeadlessProject project;
	project.mwindow.tracks->add_audio_track(0);
	ATrack *track = (ATrack *)project.mwindow.tracks->first;
	Asset *asset = project.mwindow.assets->update(path.c_str());
	track->paste_output(0, 0, 0, 500, 0, asset);
	track->edits->insert(0, 0);
	track->edits->paste_silence(0, 100);
	ASSERT_EQ(track->edits->total(), 2);
	// After the silence is put in front, this edit covers 100 to 600 and plays the first 500
	// samples of the file.
	Edit *file_edit = track->edits->last;

	// The edit already begins at source 0, so pulling its start out to the left changes nothing.
	track->edits->modify_handles(100, 70, 1, EDIT_HANDLE_ALL);
	EXPECT_EQ(file_edit->startsource, 0);
	EXPECT_EQ(file_edit->length, 500);
	track->edits->modify_handles(600, 700, 2, EDIT_HANDLE_ALL);
	EXPECT_EQ(file_edit->length, 600);
	// The drag asks for 600 more on top of 600, but the file ends at 1000.
	track->edits->modify_handles(700, 1300, 2, EDIT_HANDLE_ALL);
	EXPECT_EQ(file_edit->length, 1000);

	// Which edit plays alone, and its file's strategy through the project's cache.
	track->edits->first->feather_right = 20;
	ArrayList<int> strategies;
	strategies.append(2);
	int strategy = -1;
	EXPECT_EQ(track->edits->get_render_strategy(50, &strategies, strategy), nullptr);
	EXPECT_EQ(strategy, 4);
	// The silence's right feather reaches 20 samples past the boundary at 100. At 110 no single
	// edit plays alone, so the result is null; 130 lies beyond the feather.
	EXPECT_EQ(track->edits->get_render_strategy(110, nullptr, strategy), nullptr);
	EXPECT_EQ(track->edits->get_render_strategy(130, nullptr, strategy), file_edit);
	// Reset so that the check below shows this call wrote a strategy, and not that the 4 from
	// before was left over.
	strategy = -1;
	EXPECT_EQ(track->edits->get_render_strategy(130, &strategies, strategy), file_edit);
	EXPECT_NE(strategy, -1);
	// Finding the strategy went through the project's cache, which now holds one entry for the
	// file.
	EXPECT_EQ(project.mwindow.cache->total(), 1);
}

} // namespace
