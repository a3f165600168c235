#include "core/autos.h"
#include "core/bezierautos.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/toggleautos.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/vtrack.h"

#include <algorithm>
#include <cmath>

namespace {

long scaled(long position, float rate_change, long start)
{
	return static_cast<long>(std::lround(static_cast<double>(position - start) * rate_change)) +
		   start;
}

bool usable(float rate_change) { return std::isfinite(rate_change) && rate_change > 0; }

} // namespace

int Tracks::scale_edits(Edits *edits, float rate_change, long start)
{
	if(!edits || !usable(rate_change)) return 1;
	// Ends are scaled, not lengths, so that rounding does not add up along
	// the track; the next edit starts where the one before ends.
	long next_start = -1;
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		const long old_start = edit->startproject, old_end = edit->end();
		if(old_end <= start && next_start < 0) continue;
		long new_start = old_start >= start ? scaled(old_start, rate_change, start) : old_start;
		if(next_start >= 0) new_start = next_start;
		long new_end = std::max(scaled(old_end, rate_change, start), new_start + 1);
		if(old_start >= start)
			edit->startsource = static_cast<long>(
				std::lround(static_cast<double>(edit->startsource) * rate_change));
		edit->startproject = new_start;
		edit->length = new_end - new_start;
		next_start = new_end;
	}
	return 0;
}

int Tracks::scale_time(float rate_change, int, int scale_edits_too, int scale_autos, long start,
					   long end)
{
	if(!usable(rate_change)) return 1;
	for(Track *track = first; track; track = track->next)
	{
		if(track->data_type != TRACK_VIDEO) continue;
		if(scale_edits_too) scale_edits(track->edits, rate_change, start);
		Autos *lists[] = { track->play_autos,
						   track->mute_autos,
						   track->fade_autos,
						   track->plugin_autos[0],
						   track->plugin_autos[1],
						   track->plugin_autos[2],
						   track->plugin_autos[3],
						   static_cast<VTrack *>(track)->camera_autos,
						   static_cast<VTrack *>(track)->projector_autos };
		for(Autos *autos : lists)
			if(autos) autos->scale_time(rate_change, 0, scale_autos, start, end);
	}
	return 0;
}
