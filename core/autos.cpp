/*
 * Keeps a track's keyframes in a linked list and edits, stores and evaluates them. Searches stop
 * at the first key that passes the wanted position, so the list must stay sorted by position.
 * Editing finds its place with autoof and works onward from there. For playback, init_automation
 * reduces a range to a constant where it can; otherwise init_slope, get_slope and advance_slope
 * walk the line segments between keys, passing their state through the caller's variables.
 */
#include "core/autos.h"
#include "core/filehtal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

Autos::Autos(Track *track, int color, float default_value, int row, int rows)
	: track(track), color(color), default_value(default_value), row(row), rows(rows)
{
}

Autos::~Autos() = default;

int Autos::create_objects() { return 0; }

int Autos::paste_derived(FileHTAL *file, long start)
{
	long position = file->tag.get_property("SAMPLE", 0L);
	float value = file->tag.get_property("VALUE", 0.0f);
	add_auto(start + position, value);
	return 0;
}

// Replaces the whole list. Reading ends at end_title or when no tag is left, and tags other than
// AUTO are skipped.
int Autos::load(FileHTAL *file, const char *end_title)
{
	while(last) delete last;
	while(!file->read_tag())
	{
		if(!strcmp(file->tag.get_title(), end_title)) break;
		if(!strcmp(file->tag.get_title(), "AUTO"))
		{
			Auto *keyframe = append_auto();
			if(keyframe) keyframe->load(file);
		}
	}
	return 0;
}

// Puts the selected key back to selected_position and selected_value and remembers where it was
// dragged. Pair it with swap_in_selected and keep the same selection in between, or the dragged
// state is lost.
int Autos::swap_out_selected()
{
	if(selected)
	{
		dragged_position = selected->position;
		dragged_value = selected->value;
		selected->position = selected_position;
		selected->value = selected_value;
	}
	return 0;
}

int Autos::swap_in_selected()
{
	if(selected)
	{
		selected->position = dragged_position;
		selected->value = dragged_value;
	}
	return 0;
}

long Autos::slope_adjustment(long, float) { return 0; }

int Autos::get_track_pixels(int, int, int &, float &) { return 0; }

int Autos::get_testy(float, int, int, int) { return 0; }

float Autos::fix_value(float) { return 0.0; }

int Autos::release_auto_derived() { return 0; }

// Goes before the first key at or after position, which keeps the list sorted; a key already at
// that position ends up behind the fresh one.
Auto *Autos::insert_at(Auto *fresh, long position)
{
	insert_before(autoof(position), fresh);
	fresh->position = position;
	return fresh;
}

Auto *Autos::add_auto(long, float)
{
	printf("virtual Autos::add_auto\n");
	return nullptr;
}

// This base version creates nothing and returns null, which is why load checks the result.
Auto *Autos::append_auto()
{
	printf("virtual Autos::append_auto();\n");
	return nullptr;
}

// A key in mid-drag is saved with its values from before the drag, and keys marked skip are left
// out.
int Autos::save(FileHTAL *file)
{
	swap_out_selected();
	for(Auto *current = first; current; current = current->next)
		if(!current->skip) current->save(file);
	swap_in_selected();
	return 0;
}

int Autos::copy(long start, long end, FileHTAL *file, int active)
{
	if(!active) return 1;
	for(Auto *current = autoof(start); current && current->position <= end; current = current->next)
		current->copy(start, end, file);
	return 0;
}

int Autos::paste(long start, long end, long length, FileHTAL *file, const char *end_title,
				 int active, int shift)
{
	if(!active) return 1;
	// The old range must go and later keys must move before the new keys are read, or the pasted
	// keys would be cleared or shifted too. With shift, range 100 to 200 and length 50, a key at
	// 250 moves to 150 and then to 200.
	clear(start, end, 1, shift);
	if(shift)
	{
		for(Auto *current = autoof(start); current; current = current->next)
			current->position += length;
	}
	while(!file->read_tag())
	{
		if(!strcmp(file->tag.get_title(), end_title)) break;
		if(!strcmp(file->tag.get_title(), "AUTO")) paste_derived(file, start);
	}
	return 0;
}

// Removes keys from start up to but not including end. A key exactly at end survives and, with
// shift, lands on start.
int Autos::clear(long start, long end, int, int shift)
{
	if(end < start) return 0;
	Auto *current = autoof(start);
	while(current && current->position < end)
	{
		// The successor is fetched first because current is gone after the delete.
		Auto *next_auto = current->next;
		if(current == selected) selected = nullptr;
		delete current;
		current = next_auto;
	}
	if(shift)
	{
		for(; current; current = current->next) current->position -= end - start;
	}
	return 0;
}

int Autos::insert(long start, long end)
{
	if(end < start) return 0;
	for(Auto *current = autoof(start); current; current = current->next)
		current->position += end - start;
	return 0;
}

int Autos::paste_silence(long start, long end) { return insert(start, end); }

int Autos::clear_all()
{
	selected = nullptr;
	while(last) delete last;
	add_auto(0, default_value);
	return 0;
}

int Autos::clear_auto(long position)
{
	for(Auto *current = first; current; current = current->next)
	{
		if(current->position == position)
		{
			if(current == selected) selected = nullptr;
			delete current;
			return 0;
		}
	}
	return 0;
}

int Autos::scale_time(float factor, int, int scale_autos, long start, long)
{
	if(!scale_autos) return 0;
	// Scales the distance from start and rounds by adding 0.5: with factor 2 and start 100, a key
	// at 150 moves to 200.
	for(Auto *current = first; current; current = current->next)
		current->position = (long)(factor * (current->position - start) + start + 0.5);
	return 0;
}

// First key at or after position, or null when all keys lie before it. The two nearest functions
// leave out a key exactly at position.
Auto *Autos::autoof(long position)
{
	Auto *current = first;
	while(current && current->position < position) current = current->next;
	return current;
}

Auto *Autos::nearest_after(long position)
{
	Auto *current = first;
	while(current && current->position <= position) current = current->next;
	return current;
}

Auto *Autos::nearest_before(long position)
{
	Auto *current = last;
	while(current && current->position >= position) current = current->previous;
	return current;
}

// Leaves before at the last key at or before start and after at the first key at or after end,
// null where there is none. The pointers passed in serve as starting points, so repeated calls on
// neighbouring ranges walk only a few keys. With keys at 0, 100 and 200, the range 120 to 150
// gives 100 and 200.
int Autos::get_neighbors(long start, long end, Auto **before, Auto **after)
{
	if(!*before) *before = first;
	if(!*after) *after = last;

	while(*before && (*before)->next && (*before)->next->position <= start)
		*before = (*before)->next;
	while(*after && (*after)->previous && (*after)->previous->position >= end)
		*after = (*after)->previous;

	while(*before && (*before)->position > start) *before = (*before)->previous;
	while(*after && (*after)->position < end) *after = (*after)->next;
	return 0;
}

int Autos::automation_is_constant(long start, long end, Auto **before, Auto **after)
{
	if(!first) return 1;
	get_neighbors(start, end, before, after);
	Auto *current = *before ? *before : first;
	// Compares each key with its successor until one lies at or past end, so a change that begins
	// exactly at end doesn't count.
	while(current->position < end && current->next)
	{
		if(current->value != current->next->value) return 0;
		current = current->next;
	}
	return 1;
}

// Meaningful only for a range found constant; ahead of the first key, that key's value applies.
float Autos::get_automation_constant(long start, long end, Auto **before, Auto **after)
{
	if(!first) return default_value;
	get_neighbors(start, end, before, after);
	return *before ? (*before)->value : first->value;
}

int Autos::init_automation(long &buffer_position, long &input_start, long &input_end, int &automate,
						   float &constant, long position, long length, Auto **before, Auto **after,
						   int reverse)
{
	buffer_position = 0;
	if(!reverse)
	{
		input_start = position;
		input_end = position + length;
	}
	else
	{
		input_start = position - length;
		input_end = position;
	}

	if(automate && automation_is_constant(input_start, input_end, before, after))
	{
		// Added to what the caller already holds in constant, not assigned.
		constant += get_automation_constant(input_start, input_end, before, after);
		automate = 0;
	}
	return automate;
}

// Starts from the key behind the range in the direction of travel. For keys at 0 and 100 and a
// forward start at 30, slope_start is 0, slope_position 30 and current the key at 100.
int Autos::init_slope(Auto **current, float &slope_start, float &slope_value, float &slope_position,
					  long &input_start, long &input_end, Auto **before, Auto **after, int reverse)
{
	Auto *start_auto = reverse ? *after : *before;
	if(!start_auto)
	{
		*current = reverse ? last : first;
		slope_value = *current ? (*current)->value : default_value;
		slope_start = input_start;
		slope_position = 0;
	}
	else
	{
		slope_value = start_auto->value;
		slope_start = start_auto->position;
		slope_position =
			reverse ? start_auto->position - input_end : input_start - start_auto->position;
		*current = reverse ? start_auto->previous : start_auto->next;
	}
	return 0;
}

// Gives the length of the segment and the change per unit. From value 1 at 0 to value 0 at 100,
// segment is 100 and slope -0.01. Segment stays positive in reverse, and two keys at one position
// give slope 0 instead of a division by zero.
int Autos::get_slope(Auto **current, float &slope_start, float &segment, float &slope_value,
					 float &slope, long a, long b, int reverse)
{
	if(!*current)
	{
		slope = 0;
		segment = a - b;
		return 0;
	}
	segment = reverse ? slope_start - (*current)->position : (*current)->position - slope_start;
	slope = segment == 0 ? 0 : ((*current)->value - slope_value) / segment;
	return 0;
}

int Autos::advance_slope(Auto **current, float &slope_start, float &slope_value,
						 float &slope_position, int reverse)
{
	// Past the last key nothing changes, so its value holds and get_slope returns a flat line.
	if(*current)
	{
		slope_start = (*current)->position;
		slope_value = (*current)->value;
		*current = reverse ? (*current)->previous : (*current)->next;
		slope_position = 0;
	}
	return 0;
}

int Autos::release_auto()
{
	if(!selected) return 0;
	selected->skip = 0;
	Auto *previous_auto = selected->previous;
	Auto *next_auto = selected->next;
	// A key dropped on or beyond a neighbour is deleted, which keeps the order strict: between
	// keys at 100 and 200, a drop at 200 removes it.
	if((previous_auto && selected->position <= previous_auto->position) ||
	   (next_auto && selected->position >= next_auto->position))
		delete selected;
	release_auto_derived();
	selected = nullptr;
	return 1;
}
