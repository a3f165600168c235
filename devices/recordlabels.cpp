/*
 * Keeps a recording's labels in one list by position, with the project's labels shifted so that
 * the take starts at 0. The searches walk from whichever end suits them and return the first hit,
 * so they rely on ascending order; toggle_label keeps it by inserting before the first label past
 * p.
 */
#include "devices/recordlabels.h"
#include "core/labels.h"

int RecordLabels::get_project_labels(Labels *labels, long start, long)
{
	if(!labels) return 0;
	for(Label *label = labels->label_of(start); label; label = label->next)
		append(new RecordLabel(label->position - start, 1));
	return 0;
}

int RecordLabels::toggle_label(long p)
{
	RecordLabel *label = first;
	while(label && label->position < p) label = label->next;
	if(label && label->position == p)
	{
		if(!label->project_label) delete label;
	}
	else
		insert_before(label, new RecordLabel(p, 0));
	return 0;
}

long RecordLabels::get_next_label(long p)
{
	for(RecordLabel *label = first; label; label = label->next)
		if(label->position > p) return label->position;
	return -1;
}

long RecordLabels::goto_prev_label(long p)
{
	for(RecordLabel *label = last; label; label = label->previous)
		if(label->position < p) return label->position;
	return -1;
}

long RecordLabels::get_prev_label(long p)
{
	for(RecordLabel *label = last; label; label = label->previous)
		if(label->position <= p) return label->position;
	return -1;
}

int RecordLabels::delete_new_labels()
{
	RecordLabel *label = first;
	while(label)
	{
		// Read before the delete, since the label may not be touched afterwards.
		RecordLabel *next = label->next;
		if(!label->project_label) delete label;
		label = next;
	}
	return 0;
}
