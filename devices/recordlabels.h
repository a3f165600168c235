#ifndef OSTREL_RECORDLABELS_H
#define OSTREL_RECORDLABELS_H

#include "core/linklist.h"

class Labels;

// One label of a recording, in samples from the start of the file.
class RecordLabel : public ListItem<RecordLabel>
{
public:
	RecordLabel(long position, int project_label) : position(position), project_label(project_label)
	{
	}

	long position;
	// 1 when taken over from the project, 0 when marked during the recording.
	int project_label;
};

// The recording's labels in ascending order: the project's labels from
// where the take will be pasted on, and those marked while recording.
// Positions of -1 mean none.
class RecordLabels : public List<RecordLabel>
{
public:
	// Copies the project labels from the first at or after start, moved by
	// -start; end is not consulted.
	int get_project_labels(Labels *labels, long start, long end);
	// Removes a label marked at p, or marks one there; project labels stay.
	int toggle_label(long p);
	// The first label after p.
	long get_next_label(long p);
	long goto_next_label(long p) { return get_next_label(p); }
	// The last label before p.
	long goto_prev_label(long p);
	// The last label at or before p.
	long get_prev_label(long p);
	int delete_new_labels();
};

#endif
