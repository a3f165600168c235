/*
 * Picks the tracks of one data type that play at a position, and finds where that choice may
 * change. The constructor fills the list through is_playable; differs runs the same test on the
 * project's present state and compares each answer with the list, which it leaves as built.
 * next_change does not run that test: it looks through edit boundaries and play keyframes for the
 * nearest one inside a stretch.
 */
#include "render/playabletracks.h"

#include "core/auto.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/toggleautos.h"
#include "core/track.h"
#include "core/tracks.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <algorithm>

PlayableTracks::PlayableTracks(MainWindow *mwindow, long position, int reverse, int data_type,
							   int test_edits)
	: data_type(data_type), mwindow(mwindow), test_edits(test_edits)
{
	// Settled before the loop below, because is_playable reads it for each track.
	if(this->test_edits < 0)
		this->test_edits =
			mwindow && mwindow->preferences ? mwindow->preferences->test_playback_edits : 1;
	if(!mwindow || !mwindow->tracks || !mwindow->patches) return;
	int number = 0;
	// The number counts tracks of every data type, since patches are looked up by the track's
	// place in the whole project.
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
		if(is_playable(track, mwindow->patches->number(number), position, reverse)) append(track);
}

int PlayableTracks::is_playable(Track *track, Patch *patch, long position, int reverse)
{
	if(!track || !patch || !read_switch(patch->play) || track->data_type != data_type) return 0;
	if(test_edits && !track->playable_edit(position)) return 0;
	if(!read_switch(patch->automate) || !track->play_autos || !track->play_autos->first) return 1;
	// The play keyframe in force; before the first one, the first one holds.
	Auto *in_force = nullptr;
	// Forward, a keyframe exactly at the position already holds: with keys at 0 and 100, position
	// 100 takes the second.
	if(reverse)
		in_force = track->play_autos->nearest_before(position);
	else
		for(Auto *key = track->play_autos->last; key && !in_force; key = key->previous)
			if(key->position <= position) in_force = key;
	if(!in_force) in_force = track->play_autos->first;
	return in_force->value > 0;
}

int PlayableTracks::is_listed(Track *track)
{
	for(int i = 0; i < total; i++)
		if(values[i] == track) return 1;
	return 0;
}

int PlayableTracks::differs(long position, int reverse)
{
	if(!mwindow || !mwindow->tracks || !mwindow->patches) return 0;
	int number = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		if(track->data_type != data_type) continue;
		// Both sides are exactly 0 or 1, so a track that should join and one that should leave
		// both count.
		if(is_playable(track, mwindow->patches->number(number), position, reverse) !=
		   is_listed(track))
			return 1;
	}
	return 0;
}

long PlayableTracks::next_change(long position, long length, int reverse)
{
	if(!mwindow || !mwindow->tracks || !mwindow->patches) return length;
	// The stretch the buffer covers: [position, position + length) forward,
	// [position - length, position) in reverse.
	const long low = reverse ? position - length : position;
	const long high = reverse ? position : position + length;
	long result = length;
	auto take = [&](long at) {
		// Both ends are left out, so a boundary at the position itself never gives a length of 0.
		// With position 1000 and length 500, a key at 1200 gives 200 forward, and one at 700 gives
		// 300 in reverse.
		if(at <= low || at >= high) return;
		result = std::min(result, reverse ? position - at : at - position);
	};
	int number = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		Patch *patch = mwindow->patches->number(number);
		// A track silenced by its automation is still scanned, as a later keyframe may turn it on.
		if(track->data_type != data_type || !patch || !read_switch(patch->play)) continue;
		for(Edit *edit = track->edits->first; edit && edit->startproject < high; edit = edit->next)
			if(test_edits || edit->transition)
			{
				take(edit->startproject);
				take(edit->end());
			}
		// Keyframes count whatever their value, so one that repeats the value before it also
		// shortens the stretch.
		if(read_switch(patch->automate) && track->play_autos)
			for(Auto *key = track->play_autos->first; key && key->position < high; key = key->next)
				take(key->position);
	}
	return result;
}
