// The label list of a recording.
#include <gtest/gtest.h>

#include "core/labels.h"
#include "core/mainwindow.h"
#include "devices/recordlabels.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

// Positions, with 1 for a label taken over from the project.
using Marks = std::vector<std::pair<long, int>>;

// Reads the list through its forward links, so a comparison checks the order and the project flags
// as well as the positions.
Marks marks(RecordLabels &labels)
{
	Marks result;
	for(RecordLabel *label = labels.first; label; label = label->next)
		result.emplace_back(label->position, label->project_label);
	return result;
}

// Empties the list from its end, which relies on each deleted label unlinking itself so that last
// moves back to null. The new labels are appended as given, without sorting, so the caller must
// list positions in ascending order.
void fill(RecordLabels &labels, const Marks &list)
{
	while(labels.last) delete labels.last;
	for(auto [position, project] : list) labels.append(new RecordLabel(position, project));
}

} // namespace

TEST(RecordLabels, ToggleKeepsProjectLabelsAndTheOrder)
{
	struct Case
	{
		const char *name;
		Marks before;
		std::function<void(RecordLabels &)> op;
		Marks after;
	};
	const Case cases[] = {
		{ "a project label stays",
		  { { 100, 1 }, { 200, 0 } },
		  [](RecordLabels &l) { l.toggle_label(100); },
		  { { 100, 1 }, { 200, 0 } } },
		{ "a new label goes",
		  { { 100, 1 }, { 200, 0 } },
		  [](RecordLabels &l) { l.toggle_label(200); },
		  { { 100, 1 } } },
		{ "twice at an empty place",
		  { { 100, 1 } },
		  [](RecordLabels &l) {
			  // The first call adds a new label at 150 and the second finds it there and removes
			  // it, leaving only the project label at 100.
			  l.toggle_label(150);
			  l.toggle_label(150);
		  },
		  { { 100, 1 } } },
		{ "between two, before a project label",
		  { { 120, 0 }, { 130, 1 } },
		  [](RecordLabels &l) { l.toggle_label(125); },
		  { { 120, 0 }, { 125, 0 }, { 130, 1 } } },
		{ "after the last",
		  { { 120, 0 } },
		  [](RecordLabels &l) { l.toggle_label(500); },
		  { { 120, 0 }, { 500, 0 } } },
		{ "into an empty list", {}, [](RecordLabels &l) { l.toggle_label(0); }, { { 0, 0 } } },
		{ "delete the new ones",
		  { { 10, 0 }, { 20, 1 }, { 30, 0 }, { 40, 1 } },
		  [](RecordLabels &l) { l.delete_new_labels(); },
		  { { 20, 1 }, { 40, 1 } } },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		RecordLabels labels;
		fill(labels, c.before);
		c.op(labels);
		EXPECT_EQ(marks(labels), c.after);
	}
}

TEST(RecordLabels, NeighboursOfAPosition)
{
	RecordLabels labels;
	fill(labels, { { 100, 1 }, { 200, 0 }, { 300, 0 } });
	struct Case
	{
		// next is the nearest label after p, prev_strict the nearest before it, and prev may also
		// sit on p itself; -1 means there is none. At p = 200 these are 300, 100 and 200.
		long p, next, prev_strict, prev;
	};
	const Case cases[] = { { 50, 100, -1, -1 },    { 100, 200, -1, 100 }, { 200, 300, 100, 200 },
						   { 250, 300, 200, 200 }, { 300, -1, 200, 300 }, { 400, -1, 300, 300 } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.p);
		EXPECT_EQ(labels.get_next_label(c.p), c.next);
		EXPECT_EQ(labels.goto_next_label(c.p), c.next);
		EXPECT_EQ(labels.goto_prev_label(c.p), c.prev_strict);
		EXPECT_EQ(labels.get_prev_label(c.p), c.prev);
	}
	RecordLabels empty;
	EXPECT_EQ(empty.get_next_label(0), -1);
	EXPECT_EQ(empty.goto_prev_label(0), -1);
}

// The project's labels from the paste position on, relative to it; the end
// of the range is not consulted.
TEST(RecordLabels, ProjectLabelsFromTheStartOn)
{
	MainWindow mwindow;
	Labels project(&mwindow, nullptr);
	for(long position : { 50L, 100L, 400L, 9000L })
		project.append(new Label)->create_objects(&mwindow, &project, position);
	RecordLabels labels;
	// The label at 50 lies before the start and is dropped, 100 becomes 0, and 400 and 9000 become
	// 300 and 8900 although both lie past the end of 200.
	labels.get_project_labels(&project, 100, 200);
	EXPECT_EQ(marks(labels), (Marks{ { 0, 1 }, { 300, 1 }, { 8900, 1 } }));
	// Position 0 now holds a label taken from the project, so toggling there neither removes it
	// nor adds a second one, and the count stays at 3.
	labels.toggle_label(0);
	EXPECT_EQ(marks(labels).size(), 3u);
}
