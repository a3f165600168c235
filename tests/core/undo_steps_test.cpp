// The undo stack's own rules, what each kind of step reloads, and the
// clipboard as outside input.

#include "core/clipboard.h"
#include "core/transition.h"
#include "edit_project.h"
#include "gui/timebar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

// After the test framework: it names what the X headers define as macros.
#include "canvas_window.h"

using namespace testing_support;

namespace {

constexpr long S = EditProject::second;

// A project of one audio track whose only changes are labels: each step
// toggles the label at its own position.
struct LabelSteps : HeadlessProject
{
	LabelSteps()
	{
		add_timebar();
		mwindow.undo = new MainUndo(&mwindow);
		mwindow.tracks->add_audio_track(0);
	}

	void step(long position)
	{
		std::string name = "Label " + std::to_string(position);
		mwindow.undo->update_undo_timebar(name.c_str(), 0);
		mwindow.timebar->toggle_label(position);
		mwindow.undo->update_undo_timebar("", 1);
	}

	std::vector<long> labels()
	{
		std::vector<long> result;
		for(Label *label = mwindow.timebar->labels->first; label; label = label->next)
			result.push_back(label->position);
		return result;
	}

	std::vector<std::string> steps()
	{
		std::vector<std::string> result;
		for(UndoStackItem *item = mwindow.undo->first; item; item = item->next)
			result.push_back(item->description.get());
		return result;
	}
};

std::string printed(const std::function<void()> &f)
{
	testing::internal::CaptureStdout();
	f();
	return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(UndoStack, RecordingAfterUndoDropsTheUndoneSteps)
{
	LabelSteps p;
	for(long position : { 100, 200, 300 }) p.step(position);
	p.mwindow.undo->undo();
	p.mwindow.undo->undo();
	EXPECT_EQ(p.labels(), (std::vector<long>{ 100 }));
	EXPECT_EQ(p.mwindow.undo->undo_caption(), "Undo Label 100");
	EXPECT_EQ(p.mwindow.undo->redo_caption(), "Redo Label 200");
	p.step(400);
	EXPECT_EQ(p.steps(), (std::vector<std::string>{ "Label 100", "Label 400" }));
	EXPECT_EQ(p.mwindow.undo->current, p.mwindow.undo->last);
	const std::string text = p.text();
	p.mwindow.undo->redo();
	EXPECT_EQ(p.text(), text);
	EXPECT_EQ(p.labels(), (std::vector<long>{ 100, 400 }));
}

TEST(UndoStack, TheFiveHundredAndFirstStepDropsTheOldestAndTheEndsAreQuiet)
{
	LabelSteps p;
	const std::string empty = p.text();
	for(long n = 1; n <= 501; n++) p.step(n * 10);
	EXPECT_EQ(p.mwindow.undo->total(), 500);
	EXPECT_EQ(p.steps().front(), "Label 20");
	EXPECT_EQ(p.steps().back(), "Label 5010");
	const std::string newest = p.text();

	// Redo past the newest step does nothing and says nothing.
	std::string said = printed([&] { p.mwindow.undo->redo(); });
	EXPECT_EQ(said, "");
	EXPECT_EQ(p.text(), newest);
	EXPECT_EQ(p.mwindow.undo->undo_caption(), "Undo Label 5010");

	for(int n = 0; n < 500; n++) p.mwindow.undo->undo();
	EXPECT_EQ(p.mwindow.undo->current, nullptr);
	// The label of the dropped first step stays: its step is gone.
	EXPECT_EQ(p.labels(), (std::vector<long>{ 10 }));
	EXPECT_EQ(p.mwindow.undo->undo_caption(), "Undo ");
	EXPECT_EQ(p.mwindow.undo->redo_caption(), "Redo Label 20");
	const std::string oldest = p.text();
	said = printed([&] { p.mwindow.undo->undo(); });
	EXPECT_EQ(said, "");
	EXPECT_EQ(p.text(), oldest);
	EXPECT_EQ(p.mwindow.undo->redo_caption(), "Redo Label 20");

	for(int n = 0; n < 500; n++) p.mwindow.undo->redo();
	EXPECT_EQ(p.text(), newest);
	EXPECT_EQ(p.mwindow.undo->current, p.mwindow.undo->last);
	EXPECT_NE(empty, oldest);
}

TEST(UndoStack, StepsAtTheLimitAfterAnUndoKeepCurrentOnALiveStep)
{
	LabelSteps p;
	for(long n = 1; n <= 500; n++) p.step(n);
	// Undo all but the oldest, then record: the undone tail goes first, and
	// then the stack is under its limit.
	for(int n = 0; n < 499; n++) p.mwindow.undo->undo();
	p.step(1000);
	EXPECT_EQ(p.steps(), (std::vector<std::string>{ "Label 1", "Label 1000" }));
	// Undo everything, then record: the new step is the only one.
	p.mwindow.undo->undo();
	p.mwindow.undo->undo();
	p.step(2000);
	EXPECT_EQ(p.steps(), (std::vector<std::string>{ "Label 2000" }));
	EXPECT_EQ(p.mwindow.undo->current, p.mwindow.undo->first);
	p.mwindow.undo->undo();
	EXPECT_EQ(p.labels(), std::vector<long>{});
}

// A step of each kind around one change, then a change that no step
// records: undo brings back what the kind names and nothing else.
TEST(UndoKinds, EachKindReloadsOnlyWhatItNames)
{
	struct Case
	{
		const char *kind;
		std::function<void(EditProject &)> change;
		std::function<void(EditProject &)> unrecorded;
		// Whether the unrecorded change survives the undo.
		bool survives;
	};
	auto title = [](EditProject &p) { p.track(1)->get_patch_of()->set_title("Renamed"); };
	auto label = [](EditProject &p) { p.mwindow.timebar->toggle_label(4 * S); };
	auto fade = [](EditProject &p) { p.track(0)->fade_autos->add_auto(4 * S, -3); };
	auto feather = [](EditProject &p) { p.track(0)->edits->first->feather_left = 7; };
	const Case cases[] = {
		{ "EDITS", [](EditProject &p) { p.mwindow.clear(S, 2 * S); }, title, true },
		{ "AUTOMATION", [](EditProject &p) { p.mwindow.clear_automation(); }, feather, true },
		{ "TIMEBAR", [](EditProject &p) { p.mwindow.timebar->toggle_label(S); }, fade, true },
		{ "PATCHES", title, label, true },
		{ "ALL", [](EditProject &p) { p.mwindow.add_video_track(); }, label, false },
		{ "AUDIO", [](EditProject &p) { p.mwindow.add_audio_track(); }, title, false },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.kind);
		EditProject p;
		p.mwindow.undo->record("Step", c.kind, [&] { c.change(p); });
		const std::string changed = p.text();
		c.unrecorded(p);
		const std::string outside = p.text();
		ASSERT_NE(outside, changed);

		// Undo of the step, then the same unrecorded change on the state
		// before the step, gives the state the kind promises.
		p.mwindow.undo->undo();
		EditProject expected;
		if(c.survives) c.unrecorded(expected);
		EXPECT_EQ(difference(p.text(), expected.text()), "");
	}
}

TEST(UndoLoad, LoadingAFileIsOneStepThatUndoTakesBack)
{
	HeadlessProject p;
	p.add_timebar();
	p.mwindow.undo = new MainUndo(&p.mwindow);
	const std::string empty = p.text();
	ASSERT_EQ(p.mwindow.load(EditProject::media().wav.c_str(), 0), 0);
	p.mwindow.interrupt_indexes();
	ASSERT_EQ(p.mwindow.undo->total(), 1);
	// The step's after text is the project as loading left it.
	const std::string loaded = std::string(p.mwindow.undo->first->data_after.get()) + '\0';
	ASSERT_NE(loaded.find("tone.wav"), std::string::npos);
	EXPECT_STREQ(p.mwindow.undo->first->description.get(), "Load");
	EXPECT_STREQ(p.mwindow.undo->first->type.get(), "ALL");
	EXPECT_EQ(p.mwindow.undo->undo_caption(), "Undo Load");
	p.mwindow.undo->undo();
	EXPECT_EQ(p.text(), empty);
	p.mwindow.undo->redo();
	EXPECT_EQ(p.text(), loaded);
}

// A camera keyframe dragged with the pointer: the step's "before" is saved
// while the drag runs, as the track canvas records it at the release.
TEST(UndoDrag, UndoingABezierKeyframeDragKeepsTheKeyframe)
{
	EditProject p;
	VTrack *video = static_cast<VTrack *>(p.track(2));
	BezierAutos *camera = video->camera_autos;
	BezierAuto *key = static_cast<BezierAuto *>(camera->first);
	ASSERT_EQ(key->position, 30);
	const std::string before = p.text();

	// Ctrl and the first button on the keyframe drag its centre.
	CanvasWindow view(200, 48);
	int mode = 0;
	view.draw([&] { mode = camera->select_auto(view.canvas, 0, 48, 1, 0, 30, 24, 0, 1, 1, 0); });
	ASSERT_EQ(mode, 2);
	ASSERT_EQ(camera->move_auto(view.canvas, 0, 48, 1, 0, 35, 27, 0, 0), 1);
	p.mwindow.undo->update_undo_automation("Camera", 0);
	view.draw([&] { camera->release_auto(); });
	p.mwindow.undo->update_undo_automation("", 1);
	const std::string after = p.text();
	ASSERT_NE(after, before);

	p.mwindow.undo->undo();
	EXPECT_EQ(difference(p.text(), before), "");
	ASSERT_EQ(camera->total(), 1);
	EXPECT_EQ(camera->first->position, 30);
	EXPECT_FLOAT_EQ(static_cast<BezierAuto *>(camera->first)->center_x, 10);
	p.mwindow.undo->redo();
	EXPECT_EQ(difference(p.text(), after), "");
}

// Copy from one armed audio track, then paste over a second of selection
// with every track armed: the track without a block loses the selection
// and takes silence of the clipboard's length, like the filled one.
TEST(Paste, OverASelectionKeepsEveryArmedTrackInStep)
{
	// Whole video frames, so that every track counts the same time.
	for(long selection : { 0L, S / 5, S })
	{
		SCOPED_TRACE(selection);
		EditProject p;
		p.arm({ 0 });
		p.mwindow.tracks->copy(0, 2 * S);
		p.arm({ 0, 1, 2 });
		p.mwindow.undo->record("Paste", "EDITS", [&] { p.mwindow.paste(S, S + selection); });
		const long grown = 5 * S + 2 * S - selection;
		EXPECT_EQ(p.lengths(), (std::vector<long>{ grown, grown, grown }));
		// The labels after the selection move by the same amount.
		EXPECT_EQ(p.labels().back(), 7 * S / 2 + 2 * S - selection);
		EXPECT_EQ(p.mwindow.selectionend, 3 * S);
	}
}

TEST(AspectRatio, SmallWholeNumbersAndNoDivisionByZero)
{
	struct Case
	{
		int width, height;
		float w, h;
	};
	const Case cases[] = {
		{ 720, 480, 3, 2 },
		{ 640, 480, 4, 3 },
		{ 768, 576, 4, 3 },
		{ 720, 576, 5, 4 },
		{ 1000, 999, 100, 100 },
		{ 1920, 1080, 16, 9 },
		// Sizes of 0 or less leave the ratio as it was.
		{ 720, 0, 7, 5 },
		{ 0, 480, 7, 5 },
		{ -4, 3, 7, 5 },
		{ 4, -3, 7, 5 },
	};
	MainWindow mwindow;
	for(const Case &c : cases)
	{
		float w = 7, h = 5;
		mwindow.create_aspect_ratio(w, h, c.width, c.height);
		EXPECT_EQ(w, c.w) << c.width << "x" << c.height;
		EXPECT_EQ(h, c.h) << c.width << "x" << c.height;
	}
}

// Texts from other programs on the clipboard: each is refused with one
// message and the project stays as it was.
TEST(ClipboardInput, DamagedTextsAreRefusedWithOneMessage)
{
	const std::string track =
		"<TRACK TYPE=AUDIO>\n<EDITS>\n<EDIT STARTSOURCE=0 FEATHERLEFT=0 "
		"FEATHERRIGHT=0 SAMPLES=100 CHANNEL=0>\n<SILENCE></EDIT>\n</EDITS>\n</TRACK>\n";
	struct Case
	{
		const char *what;
		std::string text;
		bool automation;
	};
	const Case cases[] = {
		{ "a negative length", "<HTAL><CLIPBOARD SAMPLES=-48000>" + track + "</CLIPBOARD></HTAL>",
		  false },
		{ "a huge length",
		  "<HTAL><CLIPBOARD SAMPLES=9223372036854775807>" + track + "</CLIPBOARD></HTAL>", false },
		{ "a negative edit",
		  "<HTAL><CLIPBOARD SAMPLES=100><TRACK TYPE=AUDIO><EDITS><EDIT STARTSOURCE=0 "
		  "SAMPLES=-5><SILENCE></EDIT></EDITS></TRACK></CLIPBOARD></HTAL>",
		  false },
		{ "reversed keyframes",
		  "<HTAL><CLIPBOARD SAMPLES=100><TRACK TYPE=AUDIO><FADEAUTOS><AUTO SAMPLE=90 VALUE=1>"
		  "<AUTO SAMPLE=10 VALUE=2></FADEAUTOS></TRACK></CLIPBOARD></HTAL>",
		  false },
		{ "reversed labels",
		  "<HTAL><CLIPBOARD SAMPLES=100><LABELS><LABEL SAMPLE=50><LABEL SAMPLE=5></LABELS>"
		  "</CLIPBOARD></HTAL>",
		  false },
		{ "a keyframe past what a shift can hold",
		  "<HTAL><CLIPBOARD SAMPLES=100><TRACK TYPE=AUDIO><FADEAUTOS><AUTO SAMPLE=1099511627777 "
		  "VALUE=1></FADEAUTOS></TRACK></CLIPBOARD></HTAL>",
		  false },
		// The paste ends only at the exact closing title: the block after
		// a closing tag in another case is the clipboard's too, and checked.
		{ "a huge keyframe after a closing tag in another case",
		  "<HTAL><CLIPBOARD SAMPLES=100>" + track +
			  "</CLIPBoARD><TRACK TYPE=AUDIO><FADEAUTOS><AUTO SAMPLE=25000000000000000000000 "
			  "VALUE=1></FADEAUTOS></TRACK></CLIPBOARD></HTAL>",
		  false },
		{ "a huge position in a tag the paste passes over",
		  "<HTAL><AUTOCLIPBOARD SAMPLES=100><TRACK><FADEAUTOS></FADEAUTOS></TRACK>"
		  "<AUTO SAMPLE=9223372036854775807 VALUE=1></AUTOCLIPBOARD></HTAL>",
		  true },
		{ "a missing end", "<HTAL><CLIPBOARD SAMPLES=100>" + track, false },
		{ "a block left open",
		  "<HTAL><CLIPBOARD SAMPLES=100><TRACK TYPE=AUDIO><EDITS></TRACK></CLIPBOARD></HTAL>",
		  false },
		{ "a tag cut short", "<HTAL><CLIPBOARD SAMPLES=100>" + track + "<TRACK TYPE=AUD", false },
		{ "no clipboard at all", "plain words", false },
		{ "lower-case titles", "<HTAL><clipboard SAMPLES=100>" + track + "</clipboard></HTAL>",
		  false },
		{ "a negative automation length",
		  "<HTAL><AUTOCLIPBOARD SAMPLES=-1><TRACK><FADEAUTOS></FADEAUTOS></TRACK>"
		  "</AUTOCLIPBOARD></HTAL>",
		  true },
		{ "an automation text without its end",
		  "<HTAL><AUTOCLIPBOARD SAMPLES=100><TRACK><FADEAUTOS><AUTO SAMPLE=1 VALUE=2>", true },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		EditProject p;
		const std::string before = p.text();
		p.mwindow.to_clipboard(c.text.c_str());
		std::string said = printed([&] {
			if(c.automation)
				p.mwindow.paste_automation();
			else
				p.mwindow.paste(S, 2 * S);
		});
		EXPECT_EQ(difference(p.text(), before), "");
		const char *who = c.automation ? "MainWindow::paste_automation: the clipboard is refused: "
									   : "Tracks::paste: the clipboard is refused: ";
		EXPECT_EQ(said.rfind(who, 0), 0u) << said;
		EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
		EXPECT_EQ(p.mwindow.changes_made, 0);
	}
}

// Tags the paste does not know and blocks where it does not look for them
// are passed over: the rest pastes as it would without them.  Nothing after
// the clipboard block is pasted.
TEST(ClipboardInput, UnknownTagsAndBlocksOutOfPlaceArePassedOver)
{
	const std::string track =
		"<TRACK TYPE=AUDIO>\n<EDITS>\n<EDIT STARTSOURCE=0 FEATHERLEFT=0 "
		"FEATHERRIGHT=0 SAMPLES=100 CHANNEL=0>\n<SILENCE></EDIT>\n</EDITS>\n<FADEAUTOS><AUTO "
		"SAMPLE=10 VALUE=3></FADEAUTOS></TRACK>\n";
	const std::string clean = "<HTAL><CLIPBOARD SAMPLES=100>" + track + "</CLIPBOARD></HTAL>";
	const std::string clean_automation =
		"<HTAL><AUTOCLIPBOARD SAMPLES=100><TRACK><FADEAUTOS><AUTO SAMPLE=10 VALUE=3></FADEAUTOS>"
		"</TRACK></AUTOCLIPBOARD></HTAL>";
	struct Case
	{
		const char *what;
		std::string text, same_as;
		bool automation;
	};
	const Case cases[] = {
		{ "an unknown tag",
		  "<HTAL><CLIPBOARD SAMPLES=100><WIDGET SIZE=3>" + track + "</CLIPBOARD></HTAL>", clean,
		  false },
		{ "edits outside a track",
		  "<HTAL><CLIPBOARD SAMPLES=100><EDITS><EDIT SAMPLES=5><SILENCE></EDIT></EDITS>" + track +
			  "</CLIPBOARD></HTAL>",
		  clean, false },
		{ "keyframes outside a track",
		  "<HTAL><CLIPBOARD SAMPLES=100>" + track +
			  "<FADEAUTOS><AUTO SAMPLE=20 VALUE=1></FADEAUTOS></CLIPBOARD></HTAL>",
		  clean, false },
		{ "a track after the clipboard block",
		  "<HTAL><CLIPBOARD SAMPLES=100>" + track + "</CLIPBOARD>" + track + "</HTAL>", clean,
		  false },
		{ "edits in an automation track",
		  "<HTAL><AUTOCLIPBOARD SAMPLES=100><TRACK><EDITS></EDITS><FADEAUTOS><AUTO SAMPLE=10 "
		  "VALUE=3></FADEAUTOS></TRACK></AUTOCLIPBOARD></HTAL>",
		  clean_automation, true },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		EXPECT_EQ(clipboard_damage(c.text.c_str(), c.automation), "");
		auto pasted = [&](const std::string &text) {
			EditProject p;
			p.mwindow.to_clipboard(text.c_str());
			if(c.automation)
			{
				p.mwindow.set_selection(S, S);
				p.mwindow.paste_automation();
			}
			else
				p.mwindow.paste(S, 2 * S);
			EXPECT_EQ(p.mwindow.changes_made, 1);
			return p.text();
		};
		const std::string expected = pasted(c.same_as);
		EXPECT_EQ(difference(pasted(c.text), expected), "");
	}
}

// What the system writes reads back whole, automation clipboards compared
// without regard to case.
TEST(ClipboardInput, TheSystemsOwnTextsAndCaselessAutomationPass)
{
	EditProject p;
	p.mwindow.tracks->copy(S / 2, 4 * S);
	EXPECT_EQ(clipboard_damage(p.mwindow.clipboard_text().c_str(), false), "");
	p.mwindow.copy_automation();
	std::string automation = p.mwindow.clipboard_text();
	EXPECT_EQ(clipboard_damage(automation.c_str(), true), "");
	for(char &ch : automation) ch = (char)tolower((unsigned char)ch);
	EXPECT_EQ(clipboard_damage(automation.c_str(), true), "");
}

// Clipboard blocks go to the armed tracks of their kind in order; armed
// tracks without a block take silence of the clipboard's length.
TEST(Paste, BlocksMatchTheArmedTracksOfTheirKind)
{
	EditProject p;
	p.arm({ 2 });
	p.mwindow.tracks->copy(S, 2 * S);
	p.arm({ 0, 1 });
	p.mwindow.paste(0, 0);
	EXPECT_EQ(p.lengths(), (std::vector<long>{ 6 * S, 6 * S, 5 * S }));
	EXPECT_TRUE(p.track(0)->edits->first->is_silence());
	EXPECT_EQ(p.track(0)->edits->first->length, S);
	EXPECT_EQ(p.fades(), (std::vector<long>{ 2 * S, 4 * S }));
}

TEST(Paste, WithoutAutomationFollowingEditsOnlyTheEditsArrive)
{
	EditProject p;
	p.mwindow.tracks->copy(S, 2 * S);
	ASSERT_NE(p.mwindow.clipboard_text().find("<FADEAUTOS>"), std::string::npos);
	p.mwindow.autos_follow_edits = 0;
	p.mwindow.paste(5 * S, 5 * S);
	EXPECT_EQ(p.lengths(), (std::vector<long>{ 6 * S, 6 * S, 6 * S }));
	EXPECT_EQ(p.fades(), (std::vector<long>{ S, 3 * S }));
}

TEST(PasteAutomation, TheNthBlockGoesToTheNthArmedTrack)
{
	EditProject p;
	p.mwindow.copy_automation();
	// Three TRACK blocks; the first armed track takes the first, the
	// unarmed one between is passed over and the third takes the second.
	p.arm({ 0, 2 });
	p.mwindow.set_selection(4 * S, 4 * S);
	FloatAutos *pan = static_cast<ATrack *>(p.track(1))->pan_autos[0];
	const int pans = pan->total();
	p.mwindow.paste_automation();
	EXPECT_EQ(p.fades(), (std::vector<long>{ S, 3 * S, 4 * S }));
	EXPECT_EQ(pan->total(), pans);
	EXPECT_EQ(p.mwindow.selectionend, 5 * S);
}
