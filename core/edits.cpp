/*
 * Keeps a track's edits as a linked list in project order, each starting where the one before it
 * ends. Pasting follows one pattern: clear the range, let insert open a gap, link new edits into
 * it, then call optimize to drop empty pieces and join those that continue each other. The steps
 * in between may leave edits of zero length. Since optimize deletes edits, pointers into the list
 * may not be kept across it. Automation and whole-track clearing are passed on to the track, when
 * there is one.
 */
#include "core/edits.h"
#include "core/asset.h"
#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/transition.h"
#include "media/file.h"
#include "render/cache.h"

#include <algorithm>
#include <cstring>

Edits::Edits(MainWindow *mwindow, Track *track) : mwindow(mwindow), track(track) {}

Edits::~Edits() = default;

Edit *Edits::append_new_edit() { return append(new Edit(mwindow, this)); }

Edit *Edits::insert_edit_after(Edit *edit) { return link_after(edit, new Edit(mwindow, this)); }

// A null edit puts the fresh one at the head of the list.
Edit *Edits::link_after(Edit *edit, Edit *fresh)
{
	if(edit) return insert_after(edit, fresh);
	return insert_before(first, fresh);
}

int Edits::load_edit_properties(FileHTAL *) { return 0; }
// Overrides may accept near matches; modify_handles allows for that by taking over the edit's
// exact position.
int Edits::identical(long position1, long position2) { return position1 == position2; }
int Edits::clone_derived(Edit *, Edit *) { return 0; }
// By default nothing beyond the tests in optimize stands in the way of a merge.
int Edits::mergeable_derived(Edit *, Edit *) { return 1; }

Asset *Edits::silence_asset()
{
	if(mwindow && mwindow->assets) return mwindow->assets->get_silence();
	return nullptr;
}

// The given edit itself stays; only those behind it move. A negative distance closes a gap.
void Edits::shift_after(Edit *edit, long distance)
{
	for(Edit *current = edit->next; current; current = current->next)
		current->startproject += distance;
}

void Edits::paste_auto_silence(long start, long end)
{
	if(track) track->paste_auto_silence(start, end);
}

void Edits::track_clear(long start, long end)
{
	if(track) track->clear(start, end, 0);
}

static bool is_title(FileHTAL *file, const char *title)
{
	return !strcmp(file->tag.get_title(), title);
}

int Edits::load(FileHTAL *file, int flag)
{
	while(last) delete last;
	// Project starts are summed up from the lengths: edits of 100 and 50 start at 0 and 100, and
	// the next at 150.
	long position = 0;
	while(!file->read_tag())
	{
		if(is_title(file, "/EDITS")) break;
		if(!is_title(file, "EDIT")) continue;
		Edit *edit = append_new_edit();
		edit->load_properties(file, position);
		// A negative length would move later edits backwards over earlier ones.
		if(edit->length < 0) edit->length = 0;
		position += edit->length;
		// The project reader accepts these inner titles in any case.
		edit->read_block(file, 0, flag);
	}
	optimize();
	return 0;
}

int Edits::save(FileHTAL *file, int relative_path)
{
	return copy(0, total_length(), file, relative_path);
}

int Edits::copy(long start, long end, FileHTAL *file, int relative_path)
{
	file->tag.set_title("EDITS");
	file->append_tag();
	file->append_newline();
	// Edits outside the range write nothing, because Edit::copy tests the overlap itself.
	for(Edit *current = first; current; current = current->next)
		current->copy(start, end, file, relative_path);
	file->tag.set_title("/EDITS");
	file->append_tag();
	file->append_newline();
	return 0;
}

int Edits::paste(long start, long end, long length, FileHTAL *file)
{
	if(length < 0) length = 0;
	clear(start, end);
	// From here the rest of the list begins at start + length, and new edits are linked in front
	// of it.
	Edit *current = insert(start, length);
	long position = start;
	while(!file->read_tag())
	{
		if(is_title(file, "/EDITS")) break;
		if(!is_title(file, "EDIT")) continue;
		current = insert_edit_after(current);
		// The tag's values have to be taken before current->paste, which reads on to later tags.
		current->startsource = file->tag.get_property("STARTSOURCE", 0L);
		current->startproject = position;
		current->feather_left = file->tag.get_property("FEATHERLEFT", 0L);
		current->feather_right = file->tag.get_property("FEATHERRIGHT", 0L);
		current->paste(file);
		if(current->length < 0) current->length = 0;
		position += current->length;
	}

	Edit *fill = insert_edit_after(current);
	fill->startproject = position;
	// Silence fills what the pasted edits leave of the gap: with a length of 100 and 70 pasted,
	// the fill is 30. With 130 pasted it is -30, and the edits behind move on by 30 instead.
	fill->length = start + length - position;
	fill->asset = silence_asset();
	// Pasted edits longer than the given length push the rest further.
	if(fill->length < 0)
	{
		shift_after(fill, -fill->length);
		fill->length = 0;
	}
	optimize();
	return 0;
}

// Opens a gap and returns the edit in front of it, after which the caller links the new one. An
// edit over 0 to 100 with source 0, given position 40 and length 10, becomes 0 to 40 and a second
// piece at 50 with source 40 and length 60.
Edit *Edits::insert(long position, long length)
{
	Edit *result = editof(position);
	if(result)
	{
		// At a boundary editof gives the earlier edit, so the split piece has length 0 until
		// optimize removes it.
		Edit *split = insert_edit_after(result);
		long offset = position - result->startproject;
		split->startsource = result->startsource + offset;
		split->startproject = position;
		split->length = result->length - offset;
		split->feather_left = 0;
		split->feather_right = result->feather_right;
		split->asset = result->asset;
		// Each piece needs a transition of its own, since an edit deletes its transition.
		if(result->transition) split->transition = new Transition(result->transition, split);
		result->length = offset;
		result->feather_right = 0;
		clone_derived(split, result);
	}
	else
	{
		// Beyond the last edit, silence bridges the distance to the position.
		result = append_new_edit();
		result->startproject = result->previous ? result->previous->end() : 0;
		result->length = position - result->startproject;
		result->asset = silence_asset();
	}
	shift_after(result, length);
	return result;
}

int Edits::clear(long start, long end)
{
	if(start == end) return 0;
	Edit *s = editof(start), *e = editof(end);
	// A start beyond the last edit leaves nothing to clear; an end beyond it is drawn back to the
	// last edit's end.
	if(!s) return 0;
	if(!e)
	{
		e = last;
		end = e->end();
	}
	if(end <= start) return 0;

	if(s == e)
	{
		// The range lies inside one edit, which is split around it. Clearing 30 to 50 from an edit
		// over 0 to 100 with source 0 keeps 0 to 30 and adds a piece at 30 with source 50 and
		// length 50. The new length has to be worked out before s is shortened.
		Edit *n = insert_edit_after(s);
		n->startproject = start;
		n->length = s->length - (end - s->startproject);
		n->startsource = s->startsource + (end - s->startproject);
		n->feather_left = s->feather_right;
		n->feather_right = s->feather_right;
		n->asset = s->asset;
		if(s->transition) n->transition = new Transition(s->transition, n);
		s->length = start - s->startproject;
		clone_derived(n, s);
		for(Edit *current = n->next; current; current = current->next)
			current->startproject -= end - start;
	}
	else
	{
		s->length = start - s->startproject;
		// The last edit loses its front, with its source start moved equally. It then starts at
		// end, and the loop below brings it back to start with all that follow.
		long d = end - e->startproject;
		e->length -= d;
		e->startsource += d;
		e->startproject += d;
		while(s->next != e) delete s->next;
		for(Edit *current = e; current; current = current->next)
			current->startproject -= end - start;
	}
	optimize();
	return 0;
}

int Edits::paste_silence(long start, long end)
{
	if(end <= start) return 0;
	Asset *silence = silence_asset();
	clear(start, start);
	Edit *current = insert(start, end - start);
	Edit *edit = insert_edit_after(current);
	edit->startsource = 0;
	edit->startproject = start;
	edit->length = end - start;
	edit->feather_left = edit->feather_right = 0;
	edit->asset = silence;
	optimize();
	return 0;
}

// Leaves out optimize so that the returned edit stays valid while the caller completes it.
Edit *Edits::paste_edit_base(long start, long end, long startsource, long length, Asset *asset)
{
	if(length < 0) length = 0;
	clear(start, end);
	Edit *current = insert(start, length);
	Edit *edit = insert_edit_after(current);
	edit->startsource = startsource;
	edit->startproject = start;
	edit->length = length;
	edit->feather_left = edit->feather_right = 0;
	edit->asset = asset;
	return edit;
}

int Edits::paste_transition(long start, long end, Transition *transition)
{
	if(end <= start || !transition) return 0;
	clear(start, end);
	Edit *current = insert(start, end - start);
	Edit *edit = insert_edit_after(current);
	// A transition edit has no asset, which is how optimize tells it from media and silence.
	edit->asset = nullptr;
	edit->startproject = start;
	edit->length = end - start;
	edit->startsource = 0;
	edit->feather_left = edit->feather_right = 0;
	edit->transition = new Transition(transition, edit);
	if(transition->show)
	{
		// An open settings window passes over to the copy, as the list keeps that and not the
		// caller's object.
		edit->transition->show_gui();
		transition->show = 0;
	}
	optimize();
	return 0;
}

int Edits::modify_handles(long oldposition, long newposition, int handle, int mode)
{
	for(Edit *current = first; current; current = current->next)
	{
		if(handle == 1)
		{
			if(!identical(current->startproject, oldposition)) continue;
			// The exact edge replaces the caller's position, so that the distances are measured
			// from the edit.
			oldposition = current->startproject;
			if(newposition < oldposition)
				current->shift_start_out(mode, newposition, oldposition);
			else
				current->shift_start_in(mode, newposition, oldposition);
		}
		else
		{
			if(!identical(current->end(), oldposition)) continue;
			oldposition = current->end();
			if(oldposition < newposition)
				current->shift_end_out(mode, newposition, oldposition);
			else
				current->shift_end_in(mode, newposition, oldposition);
		}
		// Only the first edit that matches is dragged.
		break;
	}
	optimize();
	return 0;
}

// Removes the cut between two pieces of one asset by restoring the source between them. With a at
// source 0 and length 100 and b at source 130, d is 30: a grows to 130, b moves on by 30, and
// optimize joins them.
int Edits::clear_handle(long position, long)
{
	for(Edit *a = first; a && a->next; a = a->next)
	{
		Edit *b = a->next;
		if(a->asset != b->asset || b->startproject != position) continue;
		long d = (b->startsource - a->startsource) - a->length;
		a->length = b->startsource - a->startsource;
		paste_auto_silence(b->startproject, b->startproject + d);
		shift_after(a, d);
		optimize();
		break;
	}
	return 0;
}

int Edits::optimize()
{
	bool changed;
	// Each change deletes one edit and starts over, because the walk cannot go on from a deleted
	// item. The list shrinks every time, so the loop ends.
	do {
		changed = false;
		for(Edit *current = first; current; current = current->next)
		{
			if(current->length <= 0)
			{
				delete current;
				changed = true;
				break;
			}
		}

		if(!changed)
		{
			for(Edit *a = first; a && a->next; a = a->next)
			{
				Edit *b = a->next;
				bool merge;
				// Media pieces merge when the source runs on: source 0 with length 50 followed by
				// source 50. Silence merges regardless of source, and edits without an asset only
				// when their transitions are equal and they adjoin.
				if(a->asset)
					merge = b->asset == a->asset &&
							(a->startsource + a->length == b->startsource || a->asset->silence) &&
							mergeable_derived(a, b);
				else
					merge = !b->asset && a->transition && b->transition &&
							*a->transition == *b->transition && a->end() == b->startproject;
				if(merge)
				{
					a->length += b->length;
					delete b;
					changed = true;
					break;
				}
			}
		}

		// Silence at the end of a track carries nothing, so it is dropped, and the next round
		// looks at the new last edit.
		if(last && ((last->asset && last->asset->silence) || last->length <= 0))
		{
			delete last;
			changed = true;
		}
	} while(changed);
	return 0;
}

Edit *Edits::editof(long position)
{
	// Both ends count as inside, so at a shared boundary the earlier edit is found. insert and
	// clear build on this.
	for(Edit *current = first; current; current = current->next)
		if(current->startproject <= position && position <= current->end()) return current;
	return nullptr;
}

Edit *Edits::get_render_strategy(long position, ArrayList<int> *strategies, int &strategy)
{
	Edit *found = nullptr;
	for(Edit *current = first; current; current = current->next)
	{
		// Here the end is exclusive, unlike in editof, so a position belongs to one edit.
		if(current->startproject > position || position >= current->end()) continue;
		Edit *p = current->previous;
		// While the previous edit's right feather lasts, no single edit can serve the position.
		// With an end of 100 and a feather of 10, 105 finds none and 110 finds the current edit.
		if(!p || position >= p->end() + p->right_feather()) found = current;
		break;
	}
	if(found && (!found->asset || found->asset->silence)) found = nullptr;

	if(strategies)
	{
		// This stays the answer when there is no single media edit or its file cannot be checked
		// out.
		strategy = STRATEGY_VIRTUAL_CONSOLE;
		if(found && mwindow && mwindow->cache)
		{
			if(File *file = mwindow->cache->check_out(found->asset))
			{
				strategy = file->get_render_strategy(strategies);
				// Every successful check_out has to be paired with a check_in.
				mwindow->cache->check_in(found->asset);
			}
		}
	}
	return found;
}

long Edits::end() { return last ? last->end() : 0; }

// Equals end() as long as the edits adjoin from 0, which lets save use it as the end of the range.
long Edits::total_length()
{
	long total = 0;
	for(Edit *current = first; current; current = current->next) total += current->length;
	return total;
}
