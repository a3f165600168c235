/*
 * Manages the patches as a list parallel to the tracks, so a patch's position in it tells which
 * track and module it belongs to. Adding, scrolling and zooming set the pixel of the patches along
 * the track axis, and each patch then places its own widgets. The totals share one counting pass
 * and the bulk switches share set_all. The list works without a window, which create_objects makes
 * only inside the main window's own.
 */
#include "render/patchbay.h"
#include "core/filehtal.h"
#include "core/atrack.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/vtrack.h"
#include "gui/mainwindowgui.h"
#include "render/patchbaygui.h"

#include <cstdio>

PatchBay::PatchBay(MainWindow *mwindow) : mwindow(mwindow) {}

PatchBay::~PatchBay()
{
	// The patches go first because their destructors delete widgets that were added to gui.
	delete_all();
	delete gui;
}

int PatchBay::create_objects(int, int)
{
	if(!mwindow || !mwindow->gui || gui) return 0;
	const MainWindowRect r = mwindow->gui->layout().patchbay;
	gui = mwindow->gui->add_subwindow(new PatchBayGUI(mwindow, this, r.x, r.y, r.w, r.h));
	return 0;
}

int PatchBay::update_gui()
{
	if(!gui) return 0;
	const MainWindowRect r = mwindow->gui->layout().patchbay;
	if(r.x != gui->get_x() || r.y != gui->get_y() || r.w != gui->get_w() || r.h != gui->get_h())
		gui->reposition_window(r.x, r.y, r.w, r.h);
	const int start = mwindow->tracks ? mwindow->tracks->track_offset : 0;
	redo_pixels(start);
	for(Patch *patch = first; patch; patch = patch->next) patch->update_gui();
	return 0;
}

int PatchBay::add_track(int start, const char *name, int data_type)
{
	// The first patch starts at -start and later ones follow a track height apart: with start 100
	// and height 64 the pixels are -100, -36, 28.
	int pixel = last ? last->pixel + (int)mwindow->zoom_track : -start;
	// Counted before the append, so the first patch of a type is numbered 1.
	int n = count([&](Patch *patch) { return patch->data_type == data_type; });
	char title[1024];
	snprintf(title, sizeof(title), "%s %d", name, n + 1);
	Patch *patch = new Patch(mwindow, this, data_type);
	append(patch);
	patch->create_objects(title, pixel);
	return 0;
}

int PatchBay::delete_track(Patch *patch)
{
	delete patch;
	return 0;
}

int PatchBay::delete_track()
{
	delete last;
	return 0;
}

// The loop relies on a deleted patch leaving the list, which moves last back to the one before it.
int PatchBay::delete_all()
{
	while(last) delete last;
	return 0;
}

Patch *PatchBay::number(int n)
{
	if(n < 0) return nullptr;
	Patch *patch = first;
	for(int i = 0; patch && i < n; i++) patch = patch->next;
	return patch;
}

int PatchBay::number_of(Patch *patch)
{
	int i = 0;
	for(Patch *current = first; current; current = current->next, i++)
		if(current == patch) return i;
	// A patch that is not in the list, null included, gives the list's length, for which number
	// returns null.
	return i;
}

template <class F>
int PatchBay::count(F f)
{
	int result = 0;
	for(Patch *patch = first; patch; patch = patch->next)
		if(f(patch)) result++;
	return result;
}

int PatchBay::total_audio()
{
	return count([](Patch *p) { return p->data_type == 0; });
}
int PatchBay::total_video()
{
	return count([](Patch *p) { return p->data_type == 1; });
}

int PatchBay::total_playable_atracks()
{
	return count([](Patch *p) { return p->data_type == 0 && p->play; });
}

int PatchBay::total_playable_vtracks()
{
	return count([](Patch *p) { return p->data_type == 1 && p->play; });
}

int PatchBay::total_recordable_atracks() { return total_recordable_tracks(0); }
int PatchBay::total_recordable_vtracks() { return total_recordable_tracks(1); }

int PatchBay::total_recordable_tracks(int data_type)
{
	return count([&](Patch *p) { return p->data_type == data_type && p->record; });
}

int PatchBay::copy_length() { return records_selected(); }
int PatchBay::plays_selected()
{
	return count([](Patch *p) { return p->play; });
}
int PatchBay::records_selected()
{
	return count([](Patch *p) { return p->record; });
}
int PatchBay::autos_selected()
{
	return count([](Patch *p) { return p->automate; });
}
int PatchBay::draws_selected()
{
	return count([](Patch *p) { return p->draw; });
}

int PatchBay::redo_pixels(int start)
{
	// Positions come from the index and not from the old pixels, so earlier scrolling or another
	// track height leaves no trace.
	int i = 0;
	for(Patch *patch = first; patch; patch = patch->next, i++)
		patch->set_pixel(i * (int)mwindow->zoom_track - start);
	return 0;
}

int PatchBay::trackmovement(int distance)
{
	for(Patch *patch = first; patch; patch = patch->next) patch->set_pixel(patch->pixel - distance);
	return 0;
}

int PatchBay::zoom_in_t(int track_offset) { return redo_pixels(track_offset); }

int PatchBay::expand_t(int track_offset) { return zoom_in_t(track_offset); }

int PatchBay::load_patches(FileHTAL *file, Patch *patch)
{
	while(!file->read_tag())
	{
		if(file->tag.title_is("/TRACK")) break;
		// Patch::load consumes the tags through /PATCH, so a patch's flags and title do not reach
		// this loop.
		if(file->tag.title_is("PATCH")) patch->load(file);
	}
	return 0;
}

int PatchBay::set_all(int Patch::*flag, int value)
{
	for(Patch *patch = first; patch; patch = patch->next)
	{
		// A running pass may be reading the flag, hence write_switch. Nothing here reconfigures
		// that pass; PatchSwitch requests it through reconfigure_trigger.
		write_switch(patch->*flag, value);
		patch->update_gui();
	}
	return 0;
}

int PatchBay::select_all_play() { return set_all(&Patch::play, 1); }
int PatchBay::deselect_all_play() { return set_all(&Patch::play, 0); }
int PatchBay::select_all_record() { return set_all(&Patch::record, 1); }
int PatchBay::deselect_all_record() { return set_all(&Patch::record, 0); }
int PatchBay::select_all_auto() { return set_all(&Patch::automate, 1); }
int PatchBay::deselect_all_auto() { return set_all(&Patch::automate, 0); }
int PatchBay::select_all_draw() { return set_all(&Patch::draw, 1); }
int PatchBay::deselect_all_draw() { return set_all(&Patch::draw, 0); }

RecordableATracks::RecordableATracks(Tracks *tracks, PatchBay *patches)
{
	// Tracks and patches are paired by walking both lists in step, so they must be in the same
	// order; the walk ends with the shorter one. The play flag decides, not record.
	Patch *patch = patches->first;
	for(Track *track = tracks->first; track && patch; track = track->next, patch = patch->next)
		if(track->data_type == TRACK_AUDIO && patch->play) append((ATrack *)track);
}

RecordableVTracks::RecordableVTracks(Tracks *tracks, PatchBay *patches)
{
	// The type test has to come before the cast to VTrack, which checks nothing itself.
	Patch *patch = patches->first;
	for(Track *track = tracks->first; track && patch; track = track->next, patch = patch->next)
		if(track->data_type == TRACK_VIDEO && patch->play) append((VTrack *)track);
}
