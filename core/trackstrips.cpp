/*
 * Adds, removes and swaps tracks together with the patch and the console module at the same
 * position. Each operation works by index: it changes the track list and then, where they exist,
 * the other lists, and ends by asserting that the lengths agree. The track list itself must exist,
 * while the patch bay, the console and its module list may be missing.
 */
#include "core/trackstrips.h"
#include "core/atrack.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/vtrack.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <cassert>

namespace TrackStrips {

static Modules *modules_of(MainWindow *mwindow)
{
	return mwindow->console ? mwindow->console->modules : nullptr;
}

Track *add(MainWindow *mwindow, int data_type, int flash)
{
	Tracks *tracks = mwindow->tracks;
	// Taken before the append, while last is still the track above the new one. An empty list
	// starts at -track_offset, in line with the scroll position.
	int pixel =
		tracks->last ? tracks->last->pixel + (int)mwindow->zoom_track : -tracks->track_offset;

	if(mwindow->patches)
		mwindow->patches->add_track(tracks->track_offset,
									data_type == TRACK_VIDEO ? "Video" : "Audio", data_type);

	Track *track;
	if(data_type == TRACK_VIDEO)
		track = tracks->append(new VTrack(mwindow, tracks));
	else
		track = tracks->append(new ATrack(mwindow, tracks));
	track->create_objects(pixel, flash);

	if(mwindow->console)
	{
		if(data_type == TRACK_VIDEO)
			mwindow->console->add_video_track();
		else
			mwindow->console->add_audio_track();
	}
	assert(consistent(mwindow));
	return track;
}

void remove(MainWindow *mwindow, Track *track)
{
	// All three items are looked up before the first delete, because a deletion shifts the
	// positions behind it.
	int n = mwindow->tracks->number_of(track);
	Patch *patch = mwindow->patches ? mwindow->patches->number(n) : nullptr;
	Modules *modules = modules_of(mwindow);
	Module *module = nullptr;
	if(modules)
	{
		module = modules->module_number(n);
		// A module is deleted only if it really stands at position n.
		if(modules->number_of(module) != n) module = nullptr;
	}
	delete patch;
	delete track;
	delete module;
	assert(consistent(mwindow));
}

void swap(MainWindow *mwindow, int n)
{
	Track *track = mwindow->tracks->number(n);
	// The last track has no successor to change places with, so nothing is moved in any list.
	if(!track || !track->next) return;
	mwindow->tracks->swap(track, track->next);

	if(PatchBay *patches = mwindow->patches)
	{
		Patch *patch = patches->number(n);
		if(patch && patch->next) patches->swap(patch, patch->next);
	}
	if(Modules *modules = modules_of(mwindow))
	{
		Module *module = modules->module_number(n);
		if(module && module->next && modules->number_of(module) == n)
		{
			modules->swap_plugins(module, module->next);
			modules->swap(module, module->next);
		}
	}
	assert(consistent(mwindow));
}

bool consistent(MainWindow *mwindow)
{
	// Compares lengths only, so lists in a different order still pass.
	int tracks = mwindow->tracks ? mwindow->tracks->total() : -1;
	int patches = mwindow->patches ? mwindow->patches->total() : tracks;
	Modules *modules = modules_of(mwindow);
	int strips = modules ? modules->total() : tracks;
	return tracks == patches && tracks == strips;
}

} // namespace TrackStrips
