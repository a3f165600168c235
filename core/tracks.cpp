/*
 * Keeps the project's ordered track list: saving and loading it, measuring it, adding and deleting
 * tracks, and passing render calls to the tracks of one kind. Adding and removing goes through
 * TrackStrips, after which the new track is expected at the end of the list, where loading and
 * importing pick it up as last. Patches and modules are kept in the same order as the tracks,
 * which saving relies on when it walks the three lists side by side.
 */
#include "core/tracks.h"
#include "core/atrack.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/trackstrips.h"
#include "core/vtrack.h"
#include "gxkit/defaults.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

Tracks::Tracks(MainWindow *mwindow) : mwindow(mwindow) {}

Tracks::~Tracks()
{
	while(last) delete last;
}

int Tracks::create_objects(Defaults *defaults, int, int, int, int)
{
	if(defaults) load_defaults(defaults);
	return 0;
}

int Tracks::load_defaults(Defaults *defaults)
{
	show_handles = defaults->get("SHOWHANDLES", 1);
	show_titles = defaults->get("SHOWTITLES", 1);
	show_output = defaults->get("SHOWOUTPUT", 1);
	auto_conf.load_defaults(defaults);
	return 0;
}

int Tracks::save_defaults(Defaults *defaults)
{
	defaults->update("SHOWTITLES", show_titles);
	defaults->update("SHOWHANDLES", show_handles);
	defaults->update("SHOWOUTPUT", show_output);
	auto_conf.save_defaults(defaults);
	return 0;
}

// Any type other than VIDEO, a missing one included, gives an audio track.
int Tracks::load(FileHTAL *file, int track_offset)
{
	const char *type = file->tag.get_property("TYPE");
	if(type && !strcmp(type, "VIDEO"))
		add_video_track(1);
	else
		add_audio_track(1);
	last->load(file, track_offset, 0, 0);
	return 0;
}

int Tracks::save(FileHTAL *file, int relative_path)
{
	// The patches and modules are walked beside the tracks: finding each by
	// its number would walk the lists once for every track, which a project
	// of thousands of tracks feels.
	Patch *patch = mwindow && mwindow->patches ? mwindow->patches->first : nullptr;
	Module *module = mwindow && mwindow->console && mwindow->console->modules
						 ? mwindow->console->modules->first
						 : nullptr;
	for(Track *track = first; track; track = track->next)
	{
		// A patch or module list that is absent or shorter than the track list yields null here,
		// and the track is saved all the same.
		track->save(file, relative_path, patch, module);
		if(patch) patch = patch->next;
		if(module) module = module->next;
	}
	return 0;
}

Track *Tracks::number(int n)
{
	Track *track = first;
	for(int i = 0; track && i < n; i++) track = track->next;
	return n < 0 ? nullptr : track;
}

// A track that is not in the list gives the number of tracks, one past the last valid number.
int Tracks::number_of(Track *track)
{
	int i = 0;
	for(Track *current = first; current; current = current->next, i++)
		if(current == track) return i;
	return i;
}

int Tracks::totalpixels() { return total() * (int)mwindow->zoom_track; }

long Tracks::total_samples()
{
	long result = 0;
	for(Track *track = first; track; track = track->next)
		result = std::max(result, track->length());
	return result;
}

// Only tracks with a patch set to play count, so the result can be shorter than total_samples.
long Tracks::total_playable_samples()
{
	long result = 0;
	for(Track *track = first; track; track = track->next)
	{
		Patch *patch = track->get_patch_of();
		if(patch && patch->play) result = std::max(result, track->length());
	}
	return result;
}

int Tracks::copy_length() { return mwindow->patches ? mwindow->patches->copy_length() : 0; }

int Tracks::add_audio_track(int flash)
{
	TrackStrips::add(mwindow, TRACK_AUDIO, flash);
	return 0;
}

int Tracks::add_video_track(int flash)
{
	TrackStrips::add(mwindow, TRACK_VIDEO, flash);
	return 0;
}

int Tracks::import_audio_track(long length, int channel, Asset *asset)
{
	add_audio_track(0);
	((ATrack *)last)->paste_output(0, length, 0, length, channel, asset);
	return 0;
}

// The length reaches the new track unconverted, so it has to be in the track's own units, whereas
// Tracks::paste_output converts from samples first.
int Tracks::import_video_track(long length, int layer, Asset *asset)
{
	add_video_track(0);
	((VTrack *)last)->paste_output(0, length, 0, length, layer, asset);
	return 0;
}

// Null is accepted and does nothing. There is no busy test here; the variants without an argument
// make it first and return 1 when refused.
int Tracks::delete_track(Track *track)
{
	if(!track) return 0;
	mwindow->changes_made = 1;
	TrackStrips::remove(mwindow, track);
	// The pixel positions are redone after the removal because they depend on the tracks that
	// remain.
	if(mwindow->patches) mwindow->patches->redo_pixels(track_offset);
	return redo_pixels();
}

int Tracks::delete_track()
{
	if(mwindow->refuse_while_busy("Tracks::delete_track")) return 1;
	return delete_track(last);
}

int Tracks::delete_audio_track()
{
	if(mwindow->refuse_while_busy("Tracks::delete_audio_track")) return 1;
	Track *track = last;
	while(track && track->data_type != TRACK_AUDIO) track = track->previous;
	return delete_track(track);
}

int Tracks::delete_video_track()
{
	if(mwindow->refuse_while_busy("Tracks::delete_video_track")) return 1;
	Track *track = last;
	while(track && track->data_type != TRACK_VIDEO) track = track->previous;
	return delete_track(track);
}

// Ends only because every removal takes the last track off the list.
int Tracks::delete_all(int)
{
	while(last) delete_track(last);
	return 0;
}

int Tracks::change_channels(int old_count, int new_count)
{
	for(Track *track = first; track; track = track->next)
		track->change_channels(old_count, new_count);
	return 0;
}

int Tracks::set_index_file(int flash, Asset *asset)
{
	if(!mwindow->gui) return 1;
	// The new part of the waveform is drawn over the canvas: the XOR
	// overlays go first, so that they are drawn again over it.
	hide_overlays(0);
	// Becomes 0 as soon as one track reports 0, but the loop goes on so that every track learns of
	// the changed index.
	int result = 1;
	for(Track *track = first; track; track = track->next)
		if(!track->set_index_files(0, asset)) result = 0;
	show_overlays(flash);
	return result;
}

int Tracks::arender_init(int realtime, int restarting, long position)
{
	for(Track *track = first; track; track = track->next)
		if(track->data_type == TRACK_AUDIO) track->render_init(realtime, restarting, position);
	return 0;
}

// Video tracks are always started with realtime 0; only the audio pass takes that flag from its
// caller.
int Tracks::vrender_init(int restarting, long position)
{
	for(Track *track = first; track; track = track->next)
		if(track->data_type == TRACK_VIDEO) track->render_init(0, restarting, position);
	return 0;
}

int Tracks::arender_stop(int restarting)
{
	for(Track *track = first; track; track = track->next)
		if(track->data_type == TRACK_AUDIO) track->render_stop(restarting);
	return 0;
}

int Tracks::vrender_stop(int restarting)
{
	for(Track *track = first; track; track = track->next)
		if(track->data_type == TRACK_VIDEO) track->render_stop(restarting);
	return 0;
}

int Tracks::dump()
{
	for(Track *track = first; track; track = track->next)
	{
		printf("Track %p\n", (void *)track);
		track->dump();
		if(Module *module = track->get_module_of()) module->dump();
	}
	return 0;
}
