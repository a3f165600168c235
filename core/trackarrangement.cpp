/*
 * Deletes, reorders and joins armed tracks, and turns pointer positions on the track canvas into
 * edit handles, edit ranges and transition popups. Shared transitions refer to tracks by number,
 * so deleting and moving renumber those references along with the track strips. The pointer
 * lookups take p along the time axis and q across the tracks, and use view_units for the scale in
 * each track's own units.
 */
#include "core/edit.h"
#include "core/edits.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/sharedlocation.h"
#include "core/tracks.h"
#include "core/trackstrips.h"
#include "core/transition.h"
#include "gxkit/canvas.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"

#include <vector>

int Tracks::vertical_pixels()
{
	if(!canvas) return 0;
	return mwindow->tracks_vertical ? canvas->get_w() : canvas->get_h();
}

int Tracks::view_pixels()
{
	if(!canvas) return 0;
	return mwindow->tracks_vertical ? canvas->get_h() : canvas->get_w();
}

long Tracks::view_samples() { return view_pixels() * mwindow->zoom_sample; }

long Tracks::slide_pixels(long old_start, long new_start, long zoom_sample)
{
	if(zoom_sample <= 0) return 0;
	// Each start is rounded to its own pixel before subtracting, so successive slides add up: at
	// 100 samples a pixel, 50 to 120 gives 1 - 0 = 1, where (120 - 50) / 100 would give 0.
	return new_start / zoom_sample - old_start / zoom_sample;
}

// Every shared reference of the edits' transitions, with its kind.
template <typename Visit>
static void each_transition(Tracks *tracks, Visit visit)
{
	for(Track *track = tracks->first; track; track = track->next)
		for(Edit *edit = track->edits->first; edit; edit = edit->next)
			if(edit->transition) visit(edit->transition);
}

static void shift_reference(AttachmentPoint *point, int &module, int deleted)
{
	// With track 2 deleted, a reference to 3 becomes 2, one to 2 is detached and one to 1 stays.
	if(module > deleted)
		module--;
	else if(module == deleted)
		point->detach(1);
}

static void swap_reference(int &module, int a, int b)
{
	// The else matters: two separate tests would turn a into b and straight back into a.
	if(module == a)
		module = b;
	else if(module == b)
		module = a;
}

int Tracks::shift_transition_pointers(int deleted)
{
	each_transition(this, [deleted](Transition *transition) {
		if(transition->plugin_type == 2)
			shift_reference(transition, transition->shared_plugin_location.module, deleted);
		if(transition->plugin_type == 3)
			shift_reference(transition, transition->shared_module_location.module, deleted);
	});
	return 0;
}

int Tracks::swap_transitions(Track *a, Track *b)
{
	// Reads the present positions, so callers run this before they swap the strips.
	const int na = number_of(a), nb = number_of(b);
	each_transition(this, [na, nb](Transition *transition) {
		if(transition->plugin_type == 2)
			swap_reference(transition->shared_plugin_location.module, na, nb);
		if(transition->plugin_type == 3)
			swap_reference(transition->shared_module_location.module, na, nb);
	});
	return 0;
}

int Tracks::delete_tracks()
{
	int deleted = 0;
	for(;;)
	{
		// The search starts over after each removal because the numbers have moved: with 1 and 2
		// armed, 1 goes first, the old 2 becomes 1 and goes in the next pass.
		Track *armed = first;
		while(armed && !armed->is_armed()) armed = armed->next;
		if(!armed) break;
		// Must be taken while the track is still in the list.
		const int position = number_of(armed);
		TrackStrips::remove(mwindow, armed);
		shift_transition_pointers(position);
		if(mwindow->console && mwindow->console->modules)
			for(Module *module = mwindow->console->modules->first; module; module = module->next)
				module->shift_module_pointers(position);
		deleted = 1;
	}
	if(deleted) mwindow->changes_made = 1;
	return 0;
}

int Tracks::move_tracks_up()
{
	int moved = 0;
	for(Track *track = first; track;)
	{
		Track *next = track->next;
		if(track->is_armed() && track->previous)
		{
			swap_transitions(track->previous, track);
			// The strip swap takes the lower number of the pair, here that of the previous track.
			TrackStrips::swap(mwindow, number_of(track) - 1);
			moved = 1;
		}
		track = next;
	}
	if(moved) mwindow->changes_made = 1;
	return 0;
}

int Tracks::move_tracks_down()
{
	int moved = 0;
	// Walks from the end, so that a track just moved down is not met again and carried further.
	for(Track *track = last; track;)
	{
		Track *previous = track->previous;
		if(track->is_armed() && track->next)
		{
			swap_transitions(track, track->next);
			TrackStrips::swap(mwindow, number_of(track));
			moved = 1;
		}
		track = previous;
	}
	if(moved) mwindow->changes_made = 1;
	return 0;
}

int Tracks::concatenate_tracks()
{
	int joined = 0;
	for(int type : { TRACK_AUDIO, TRACK_VIDEO })
	{
		// Armed tracks receive; playing tracks that are not armed are
		// appended to them in turn.
		std::vector<Track *> destinations, sources;
		for(Track *track = first; track; track = track->next)
		{
			if(track->data_type != type) continue;
			Patch *patch = track->get_patch_of();
			if(!patch) continue;
			// Record is tested first, so a track that also plays only receives.
			if(patch->record)
				destinations.push_back(track);
			else if(patch->play)
				sources.push_back(track);
		}
		if(destinations.empty()) continue;
		for(size_t i = 0; i < sources.size(); i++)
		{
			Track *source = sources[i];
			// Sources are dealt out in turn: with two destinations, sources 0 and 2 go to the
			// first and 1 to the second. The length is read anew for each source, so source 2
			// lands after source 0.
			Track *destination = destinations[i % destinations.size()];
			const long source_length = source->length();
			const long destination_length = destination->length();
			FileHTAL file('<', '>');
			source->copy(0, source_length, &file);
			file.terminate_string();
			file.rewind();
			// The copy starts with its TRACK tag; the paste reads on to /TRACK.
			while(!file.read_tag())
				if(file.tag.title_equals("TRACK")) break;
			destination->paste(destination_length, destination_length, source_length, &file);
			joined = 1;
		}
	}
	if(joined) mwindow->changes_made = 1;
	return 0;
}

void Tracks::view_units(Track *track, float &view_start, float &zoom_units)
{
	// Through a span of 1000 pixels so that frames of fewer samples than a
	// pixel keep their fraction.
	long start = mwindow->view_start, span = mwindow->zoom_sample * 1000;
	track->samples_to_units(start, span);
	view_start = (float)start;
	// If a unit were 1000 samples, a zoom of 100 would give a span of 100000 samples, 100 units
	// and so 0.1 units a pixel.
	zoom_units = span / 1000.0f;
}

int Tracks::select_handle(int p, int q, long &oldposition, long &position, int &pixel)
{
	if(!show_handles) return 0;
	const int half = (int)(mwindow->zoom_track / 2);
	for(Track *track = first; track; track = track->next)
	{
		const int center = track->pixel + half;
		// With pixel 100 and zoom_track 50 the centre is 125, and q from 120 to 130 can hit a
		// handle.
		if(q <= center - 6 || q >= center + 6) continue;
		float view_start, zoom_units;
		view_units(track, view_start, zoom_units);
		long at = 0;
		int answer = 0;
		for(Edit *edit = track->edits->first; edit && !answer; edit = edit->next)
			answer = edit->select_handle(view_start, zoom_units, p, q, at);
		if(!answer) continue;
		if(!track->is_armed()) answer = 3;
		const int result = mwindow->init_handle_selection(at, p, answer);
		// On 0 or 3 the caller's positions and pixel stay untouched.
		if(result != 0 && result != 3)
		{
			oldposition = position = at;
			pixel = p;
		}
		return result;
	}
	return 0;
}

int Tracks::popup_transition(int p, int q)
{
	for(Track *track = first; track; track = track->next)
		if(track->popup_transition(p, q)) return 1;
	return 0;
}

int Track::popup_transition(int p, int q)
{
	if(!mwindow || !mwindow->tracks || q <= pixel || q >= pixel + mwindow->zoom_track) return 0;
	float view_start, zoom_units;
	mwindow->tracks->view_units(this, view_start, zoom_units);
	int answer = 0;
	for(Edit *edit = edits->first; edit; edit = edit->next)
		answer |= edit->popup_transition(view_start, zoom_units, p, q);
	return answer;
}

int Tracks::select_edit(long, int p, int q, long &start, long &end)
{
	for(Track *track = first; track; track = track->next)
	{
		if(q <= track->pixel || q >= track->pixel + mwindow->zoom_track) continue;
		float view_start, zoom_units;
		view_units(track, view_start, zoom_units);
		for(Edit *edit = track->edits->first; edit; edit = edit->next)
		{
			long left, right, left_position, right_position;
			edit->get_handle_parameters(left, right, left_position, right_position, view_start,
										zoom_units);
			// Both borders are excluded, so a click exactly on a cut selects neither neighbour.
			if(left < p && p < right)
			{
				start = left_position;
				end = right_position;
				return 1;
			}
		}
	}
	return 0;
}
