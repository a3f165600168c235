/*
 * Resizes edits and keyframe lists by a factor when the frame rate changes. The track list picks
 * the video tracks concerned, and each track converts the range to its own units, scales its edits
 * and then hands the same factor to its keyframe lists, those of the derived class last. Every
 * public entry point refuses a factor that is not finite and positive with 1 before changing
 * anything.
 */
#include "core/atrack.h"
#include "core/autos.h"
#include "core/bezierautos.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/toggleautos.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/vtrack.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool usable(float rate_change) { return std::isfinite(rate_change) && rate_change > 0; }

// trunc(factor x value + 0.5), kept within a long.
long scaled(long value, float factor)
{
	// Halves round up: 3 at factor 1.5 is 4.5, plus 0.5 gives 5. A 64-bit LONG_MAX rounds up as a
	// double, so the test below needs >= to keep the cast in range.
	const double result = std::trunc(static_cast<double>(factor) * value + 0.5);
	if(result >= static_cast<double>(LONG_MAX)) return LONG_MAX;
	if(result <= static_cast<double>(LONG_MIN)) return LONG_MIN;
	return static_cast<long>(result);
}

} // namespace

int Tracks::scale_edits(Edits *edits, float rate_change, long)
{
	if(!edits || !usable(rate_change)) return 1;
	// Each edit's length and source start are scaled, and the edits are
	// laid end to end from 0.  An edit never shrinks to nothing: one that
	// had material keeps at least one frame of it.
	long next_start = 0;
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		long length = scaled(edit->length, rate_change);
		// One frame at factor 0.25 gives 0.75 after rounding is added, cut to 0, and is raised to
		// 1 here. An edit of length 0 stays at 0.
		if(edit->length > 0) length = std::max(length, 1L);
		edit->startsource = scaled(edit->startsource, rate_change);
		edit->startproject = next_start;
		edit->length = length;
		// The sum stops at LONG_MAX instead of overflowing.
		next_start = length > LONG_MAX - next_start ? LONG_MAX : next_start + length;
	}
	return 0;
}

int Track::scale_time(float factor, int scale_edits, int scale_autos, long start, long end)
{
	if(!usable(factor)) return 1;
	samples_to_units(start, end);
	if(scale_edits) Tracks::scale_edits(edits, factor, start);
	Autos *lists[] = { play_autos,      plugin_autos[0], plugin_autos[1], plugin_autos[2],
					   plugin_autos[3], mute_autos,      fade_autos };
	for(Autos *autos : lists)
		if(autos) autos->scale_time(factor, scale_edits, scale_autos, start, end);
	scale_time_derived(factor, scale_edits, scale_autos, start, end);
	return 0;
}

int Track::scale_time_derived(float, int, int, long, long) { return 0; }

int VTrack::scale_time_derived(float factor, int scale_edits, int scale_autos, long start, long end)
{
	return scale_time_kind_autos(factor, scale_edits, scale_autos, start, end);
}

int ATrack::scale_time_derived(float factor, int scale_edits, int scale_autos, long start, long end)
{
	return scale_time_kind_autos(factor, scale_edits, scale_autos, start, end);
}

int Tracks::scale_time(float rate_change, int all, int scale_edits_too, int scale_autos, long start,
					   long end)
{
	if(!usable(rate_change)) return 1;
	PatchBay *patches = mwindow ? mwindow->patches : nullptr;
	// Counts tracks of every kind, since the number looks up the patch; the loop header advances
	// it even when a track is skipped.
	int number = 0;
	for(Track *track = first; track; track = track->next, number++)
	{
		if(track->data_type != TRACK_VIDEO) continue;
		Patch *patch = patches ? patches->number(number) : nullptr;
		// Without all only the armed tracks.
		if(!all && !(patch && patch->record)) continue;
		track->scale_time(rate_change, scale_edits_too, scale_autos, start, end);
	}
	return 0;
}
