// The label list: its LABELS block and the operations on it.

#include "core/filehtal.h"
#include "core/labels.h"
#include "core/mainwindow.h"
#include "devices/recordlabels.h"
#include "gui/timebar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Positions = std::vector<long>;

// Follows only the next pointers from first, so the result shows the list's own order. Nothing is
// sorted here, and a label stored out of order would show up in the comparison.
Positions positions(Labels &labels)
{
	Positions result;
	for(Label *label = labels.first; label; label = label->next) result.push_back(label->position);
	return result;
}

// Fills the list as a project file would.
void fill(Labels &labels, const Positions &list)
{
	// The tests call fill repeatedly on one list, so the labels of the previous row have to go
	// first.
	labels.delete_all();
	for(long position : list)
	{
		// The label is appended before it gets its position, so the order of the list comes from
		// the order of the given positions. Callers pass them in ascending order, which lookups
		// such as label_of depend on.
		Label *label = labels.append(new Label);
		label->create_objects(labels.mwindow, &labels, position);
	}
}

std::string block(Labels &labels)
{
	FileHTAL file;
	labels.save(&file);
	// The length comes from position, so the string holds just what save wrote and needs no
	// terminating zero.
	return std::string(file.string, file.position);
}

// Reads markup that starts with the block's opening tag, as the project
// reader hands it over.
void load_text(Labels &labels, const std::string &text)
{
	FileHTAL file;
	file.read_from_string(text.c_str());
	// load expects the opening tag to be consumed already. A failed ASSERT returns from this
	// helper only: load is then skipped, but the calling test goes on and compares an unloaded
	// list.
	ASSERT_EQ(file.read_tag(), 0);
	labels.load(&file);
}

// gtest builds a new fixture for each test, so settings and labels do not carry over between
// tests. Within one test they do, which is why the table loops reset them.
struct LabelsTest : ::testing::Test
{
	MainWindow mwindow;
	// Declared after mwindow because it takes that object's address; members are built in this
	// order and destroyed in reverse.
	Labels labels{ &mwindow, nullptr };
};

} // namespace

// Fixes the layout of the block: a line break after the opening tag, none between the labels, and
// two after the closing tag. An empty list still writes both tags.
TEST_F(LabelsTest, TheBlockIsWrittenByteForByte)
{
	EXPECT_EQ(block(labels), "<LABELS>\n</LABELS>\n\n");
	fill(labels, { 48000 });
	EXPECT_EQ(block(labels), "<LABELS>\n<LABEL SAMPLE=48000></LABELS>\n\n");
	// 9000000000 does not fit in 32 bits, so this row fails if a position is narrowed to int on
	// its way to the text.
	fill(labels, { 0, 7, 9000000000L });
	EXPECT_EQ(block(labels),
			  "<LABELS>\n<LABEL SAMPLE=0><LABEL SAMPLE=7><LABEL SAMPLE=9000000000></LABELS>\n\n");
}

TEST_F(LabelsTest, ABlockLoadsAndSavesBackIdentically)
{
	const std::string text =
		"<LABELS>\n<LABEL SAMPLE=0><LABEL SAMPLE=100><LABEL SAMPLE=48000></LABELS>\n\n";
	load_text(labels, text);
	EXPECT_EQ(positions(labels), (Positions{ 0, 100, 48000 }));
	EXPECT_EQ(block(labels), text);
}

// Each row loads into a list that may already hold labels. In the third row </labels> differs in
// case and does not end the block, so 2 is still read, while 3 comes after the real closing tag
// and is left alone.
TEST_F(LabelsTest, LoadingSortsSkipsBadTagsAndStopsAtTheExactClosingTag)
{
	struct Case
	{
		const char *text;
		Positions before;
		Positions after;
	};
	const Case cases[] = {
		{ "<LABELS><LABEL SAMPLE=300><LABEL SAMPLE=200><LABEL SAMPLE=100></LABELS>",
		  {},
		  { 100, 200, 300 } },
		// Titles count with their case; other tags are read past.
		{ "<LABELS><label SAMPLE=5><NOTE SAMPLE=6><LABEL SAMPLE=7></LABELS>", {}, { 7 } },
		{ "<LABELS><LABEL SAMPLE=1></labels><LABEL SAMPLE=2></LABELS><LABEL SAMPLE=3>",
		  {},
		  { 1, 2 } },
		// No SAMPLE or a negative one makes no label.
		{ "<LABELS><LABEL><LABEL SAMPLE=-5><LABEL SAMPLE=4></LABELS>", {}, { 4 } },
		// Two tags at one position give two labels; loading calls no
		// optimize.
		{ "<LABELS><LABEL SAMPLE=50><LABEL SAMPLE=50><LABEL SAMPLE=60></LABELS>",
		  {},
		  { 50, 50, 60 } },
		// Without its closing tag the block is read to the end.
		{ "<LABELS><LABEL SAMPLE=10><LABEL SAMPLE=20>", {}, { 10, 20 } },
		// Labels already there stay.
		{ "<LABELS><LABEL SAMPLE=15></LABELS>", { 10, 20 }, { 10, 15, 20 } },
		{ "<LABELS><LABEL SAMPLE=20></LABELS>", { 10, 20 }, { 10, 20, 20 } },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.text);
		fill(labels, c.before);
		load_text(labels, c.text);
		EXPECT_EQ(positions(labels), c.after);
	}
}

// Both ends of the range count here, unlike in clear, which spares a label at the end. From 100 to
// 200 the labels 100, 150 and 200 are written as 0, 50 and 100; 50 and 201 fall outside.
TEST_F(LabelsTest, CopyWritesTheRangeEndIncludedRelativeToItsStart)
{
	fill(labels, { 50, 100, 150, 200, 201 });
	FileHTAL file;
	labels.copy(100, 200, &file);
	EXPECT_EQ(std::string(file.string, file.position),
			  "<LABELS>\n<LABEL SAMPLE=0><LABEL SAMPLE=50><LABEL SAMPLE=100></LABELS>\n\n");
	// The result is the number of labels in the range, not a length in samples.
	EXPECT_EQ(labels.copy_length(100, 200), 3);
	EXPECT_EQ(labels.copy_length(300, 400), 0);
}

TEST_F(LabelsTest, OperationsChangeTheListAsTheTableSays)
{
	using Op = std::function<void(Labels &)>;
	auto paste = [](long start, long end, long length, std::string text) {
		// Captures by value, because the operation runs later from the table, when the arguments
		// of paste are gone.
		return [=](Labels &labels) {
			FileHTAL file;
			file.read_from_string(text.c_str());
			// Consumes the opening LABELS tag, so that paste starts at the first label as load
			// does.
			file.read_tag();
			labels.paste(start, end, length, &file);
		};
	};
	// A recording's labels: {position, 1} was taken over from the project.
	auto paste_output = [](long start, long end, long sample_start, long sample_end,
						   std::vector<std::pair<long, int>> recorded) {
		// A recorded position p lands at start + p - sample_start. With start 500 and sample_start
		// 100, the label at 100 goes to 500 and the one at 450 to 850, although it is past
		// sample_end; the one at 50 precedes the take and is dropped. Entries marked 1 add no
		// label.
		return [=](Labels &labels) {
			RecordLabels list;
			for(auto [position, project] : recorded)
				list.append(new RecordLabel(position, project));
			labels.paste_output(start, end, sample_start, sample_end, &list);
		};
	};
	struct Case
	{
		const char *name;
		// Goes to labels_follow_edits. With 1, clear(100, 200, 1) on 100, 199, 250 removes the
		// first two and moves 250 to 150; with 0 the same call changes nothing. A direct insert
		// and a clear with a last argument of 0 ignore it.
		int follow;
		// Goes to cursor_on_frames. With 1, toggling at 9000 hits the label at 10000, less than a
		// frame of 1920 samples ahead. At 11000 it makes a second label, because only labels at or
		// after the position are considered.
		int frames;
		Positions before;
		Op op;
		Positions after;
	};
	// Edits with following labels combine a removal and a shift. Pasting 300 samples over 1000 to
	// 1100 drops the labels at 1000 and 1050, moves 2000 back to 1900 and then on to 2200, and
	// adds the pasted 0 at 1000. For handles, 1 is the start and 2 the end: dragging either one
	// earlier or later by 100 shifts the later labels by 100, but a start dragged earlier makes
	// room while an end dragged earlier removes it.
	const Case cases[] = {
		{ "toggle removes both ends",
		  0,
		  0,
		  { 100, 200 },
		  [](Labels &l) { l.toggle_label(100, 200); },
		  {} },
		{ "toggle makes both ends",
		  0,
		  0,
		  {},
		  [](Labels &l) { l.toggle_label(100, 200); },
		  { 100, 200 } },
		{ "toggle at one position",
		  0,
		  0,
		  { 50 },
		  [](Labels &l) { l.toggle_label(70, 70); },
		  { 50, 70 } },
		{ "toggle within a frame before a label removes it",
		  0,
		  1,
		  { 10000 },
		  [](Labels &l) { l.toggle_label(9000, 9000); },
		  {} },
		{ "toggle within a frame after a label makes a second",
		  0,
		  1,
		  { 10000 },
		  [](Labels &l) { l.toggle_label(11000, 11000); },
		  { 10000, 11000 } },
		{ "toggle a frame away makes a label",
		  0,
		  1,
		  { 10000 },
		  [](Labels &l) { l.toggle_label(8080, 8080); },
		  { 8080, 10000 } },
		{ "clear labels moves nothing",
		  0,
		  0,
		  { 99, 100, 199, 200 },
		  [](Labels &l) { l.clear(100, 200, 0); },
		  { 99, 200 } },
		{ "clear labels moves nothing when following",
		  1,
		  0,
		  { 99, 100, 199, 200 },
		  [](Labels &l) { l.clear(100, 200, 0); },
		  { 99, 200 } },
		{ "delete range with labels following",
		  1,
		  0,
		  { 100, 199, 250 },
		  [](Labels &l) { l.clear(100, 200, 1); },
		  { 150 } },
		{ "delete range without following",
		  0,
		  0,
		  { 100, 199, 250 },
		  [](Labels &l) { l.clear(100, 200, 1); },
		  { 100, 199, 250 } },
		{ "delete range from the first label",
		  1,
		  0,
		  { 50, 150, 250 },
		  [](Labels &l) { l.clear(50, 150, 1); },
		  { 50, 150 } },
		{ "reversed range changes nothing",
		  1,
		  0,
		  { 100, 150, 250 },
		  [](Labels &l) { l.clear(200, 100, 1); },
		  { 100, 150, 250 } },
		{ "insert moves from start on",
		  0,
		  0,
		  { 99, 100, 200 },
		  [](Labels &l) { l.insert(100, 50); },
		  { 99, 150, 250 } },
		{ "insert of a negative length is ignored",
		  0,
		  0,
		  { 100, 200 },
		  [](Labels &l) { l.insert(0, -150); },
		  { 100, 200 } },
		{ "paste silence with labels following",
		  1,
		  0,
		  { 99, 100, 200 },
		  [](Labels &l) { l.paste_silence(100, 130); },
		  { 99, 130, 230 } },
		{ "paste silence without following",
		  0,
		  0,
		  { 99, 100, 200 },
		  [](Labels &l) { l.paste_silence(100, 130); },
		  { 99, 100, 200 } },
		{ "paste over a selection",
		  1,
		  0,
		  { 999, 1000, 1050, 2000 },
		  paste(1000, 1100, 300, "<LABELS><LABEL SAMPLE=0></LABELS>"),
		  { 999, 1000, 2200 } },
		{ "paste onto an existing label leaves one",
		  1,
		  0,
		  { 500, 700 },
		  paste(500, 500, 0, "<LABELS><LABEL SAMPLE=200></LABELS>"),
		  { 500, 700 } },
		{ "paste takes exact titles and skips bad positions",
		  1,
		  0,
		  {},
		  paste(100, 100, 1000,
				"<LABELS><LABEL><LABEL SAMPLE=-150><LABEL SAMPLE=-50>"
				"<label SAMPLE=5><LABEL SAMPLE=9223372036854775807><LABEL SAMPLE=10></LABELS>"),
		  { 50, 110 } },
		{ "paste without following pastes no label",
		  0,
		  0,
		  { 1000 },
		  paste(1000, 1100, 300, "<LABELS><LABEL SAMPLE=5></LABELS>"),
		  { 1000 } },
		{ "recorded labels over a selection",
		  1,
		  0,
		  { 999, 1000, 1050, 2000 },
		  paste_output(1000, 1100, 0, 300, { { 0, 0 }, { 120, 1 }, { 250, 0 } }),
		  { 999, 1000, 1250, 2200 } },
		{ "recorded labels from the take's start on",
		  1,
		  0,
		  {},
		  paste_output(500, 500, 100, 400, { { 50, 0 }, { 100, 0 }, { 450, 0 } }),
		  { 500, 850 } },
		{ "recorded labels without following",
		  0,
		  0,
		  { 1000, 2000 },
		  paste_output(1000, 1100, 0, 300, { { 10, 0 }, { 1000, 1 } }),
		  { 1000, 1010, 2000 } },
		{ "a recorded label on a project label leaves one",
		  0,
		  0,
		  { 1000 },
		  paste_output(1000, 1000, 0, 300, { { 0, 0 } }),
		  { 1000 } },
		{ "start handle dragged earlier",
		  1,
		  0,
		  { 100, 500, 600 },
		  [](Labels &l) { l.modify_handles(500, 400, 1); },
		  { 100, 600, 700 } },
		{ "start handle dragged later",
		  1,
		  0,
		  { 100, 500, 550, 600, 700 },
		  [](Labels &l) { l.modify_handles(500, 600, 1); },
		  { 100, 500, 600 } },
		{ "end handle dragged earlier",
		  1,
		  0,
		  { 400, 450, 500, 600 },
		  [](Labels &l) { l.modify_handles(500, 400, 2); },
		  { 400, 500 } },
		{ "end handle dragged later",
		  1,
		  0,
		  { 100, 500, 600 },
		  [](Labels &l) { l.modify_handles(500, 600, 2); },
		  { 100, 600, 700 } },
		{ "handles without following",
		  0,
		  0,
		  { 400, 450, 500 },
		  [](Labels &l) { l.modify_handles(500, 400, 2); },
		  { 400, 450, 500 } },
		{ "optimize keeps one of a run",
		  0,
		  0,
		  { 5, 5, 5, 6, 7, 7 },
		  [](Labels &l) { l.optimize(); },
		  { 5, 6, 7 } },
		{ "delete all", 0, 0, { 1, 2, 3 }, [](Labels &l) { l.delete_all(); }, {} },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// All four settings are written for every row, since the rows share one mwindow and would
		// otherwise depend on their order.
		mwindow.labels_follow_edits = c.follow;
		mwindow.cursor_on_frames = c.frames;
		mwindow.sample_rate = 48000;
		mwindow.frame_rate = 25;
		fill(labels, c.before);
		c.op(labels);
		EXPECT_EQ(positions(labels), c.after);
	}
}

// The limit is exclusive and works in both directions. A frame is 48000 / 25 = 1920 samples, so
// 100 and 2019, 1919 apart, match, while 100 and 2020 do not.
TEST_F(LabelsTest, EquivalentPositionsLieWithinOneFrameWhenTheCursorSnaps)
{
	mwindow.sample_rate = 48000;
	mwindow.frame_rate = 25;
	mwindow.cursor_on_frames = 0;
	EXPECT_EQ(labels.equivalent(100, 100), 1);
	EXPECT_EQ(labels.equivalent(100, 101), 0);
	mwindow.cursor_on_frames = 1;
	EXPECT_EQ(labels.equivalent(100, 2019), 1);
	EXPECT_EQ(labels.equivalent(2019, 100), 1);
	EXPECT_EQ(labels.equivalent(100, 2020), 0);
	// Without a frame length only equal positions match.
	mwindow.frame_rate = 0;
	EXPECT_EQ(labels.equivalent(100, 101), 0);
	EXPECT_EQ(labels.equivalent(100, 100), 1);
}

// A position past the last label gives null, so callers have to check the result before using it.
TEST_F(LabelsTest, LabelOfFindsTheFirstAtOrAfter)
{
	fill(labels, { 100, 200 });
	EXPECT_EQ(labels.label_of(0), labels.first);
	EXPECT_EQ(labels.label_of(100), labels.first);
	EXPECT_EQ(labels.label_of(101), labels.last);
	EXPECT_EQ(labels.label_of(201), nullptr);
}

// Runs the same list through the time bar, which takes the positions from the selection and snaps
// them before toggling.
TEST(TimeBarLabels, TheTimeBarTogglesAtTheSelectionSnappedToFrames)
{
	MainWindow mwindow;
	mwindow.timebar = new TimeBar(&mwindow, nullptr);
	mwindow.timebar->create_objects();
	Labels &labels = *mwindow.timebar->labels;
	mwindow.sample_rate = 48000;
	mwindow.frame_rate = 25;
	mwindow.selectionstart = 1000;
	mwindow.selectionend = 5000;
	mwindow.timebar->toggle_label();
	EXPECT_EQ(positions(labels), (Positions{ 1000, 5000 }));
	// The selection is unchanged and both its ends now carry labels, so the second call removes
	// them.
	mwindow.timebar->toggle_label();
	EXPECT_EQ(positions(labels), Positions{});

	// Snapped: the first sample of the frame holding position + 1.
	mwindow.cursor_on_frames = 1;
	// 1001 / 1920 rounds down to frame 0 and 5001 / 1920 to frame 2, giving 0 and 3840.
	mwindow.timebar->toggle_label();
	EXPECT_EQ(positions(labels), (Positions{ 0, 3840 }));
	// 1919 + 1 is exactly one frame, so the label goes to 1920 and not to 0.
	mwindow.timebar->toggle_label(1919);
	EXPECT_EQ(positions(labels), (Positions{ 0, 1920, 3840 }));
	// The labels at 0 and 1920 lie before 2000 and go; 3840 keeps its position because clearing
	// labels shifts nothing.
	mwindow.timebar->clear_labels(0, 2000);
	EXPECT_EQ(positions(labels), Positions{ 3840 });
	// The labels reference is read again afterwards, so this call may empty the list but must
	// leave the Labels object alive.
	mwindow.timebar->delete_project();
	EXPECT_EQ(positions(labels), Positions{});
}
