#ifndef OSTREL_PATCHBAY_H
#define OSTREL_PATCHBAY_H

#include "core/arraylist.h"
#include "core/linklist.h"
#include "render/patch.h"

class FileHTAL;
class MainWindow;
class PatchBayGUI;

// The patches of the project, one per track in track order.
class PatchBay : public List<Patch>
{
public:
	PatchBay(MainWindow *mwindow);
	virtual ~PatchBay();

	int create_objects(int top, int bottom);
	int add_track(int start, const char *name, int data_type);
	int delete_track(Patch *patch);
	int delete_track();
	int delete_all();
	Patch *number(int n);
	int number_of(Patch *patch);
	int total_audio();
	int total_video();
	int total_playable_atracks();
	int total_playable_vtracks();
	int total_recordable_atracks();
	int total_recordable_vtracks();
	int total_recordable_tracks(int data_type);
	int copy_length();
	int plays_selected();
	int records_selected();
	int autos_selected();
	int draws_selected();
	int select_all_play();
	int deselect_all_play();
	int select_all_record();
	int deselect_all_record();
	int select_all_auto();
	int deselect_all_auto();
	int select_all_draw();
	int deselect_all_draw();
	int redo_pixels(int start);
	// The tracks scrolled by distance pixels, or the track height changed
	// with the tracks' offset now track_offset: the patches follow.
	int trackmovement(int distance);
	int zoom_in_t(int track_offset);
	int expand_t(int track_offset);
	int load_patches(FileHTAL *file, Patch *patch);
	// Places the window for the main window's size and orientation, and
	// every patch at its track with its flags shown.
	int update_gui();
	// The flag over every patch, with their switches.
	int set_all(int Patch::*flag, int value);

	MainWindow *mwindow;
	int button_down = 0;
	int new_status = 0;
	int reconfigure_trigger = 0;
	// The patch bay window; null without a main window.
	PatchBayGUI *gui = nullptr;

private:
	template <class F>
	int count(F f);
};

class ATrack;
class Tracks;
class VTrack;

// The audio or the video tracks whose patch plays, in track order.
class RecordableATracks : public ArrayList<ATrack *>
{
public:
	RecordableATracks(Tracks *tracks, PatchBay *patches);
};

class RecordableVTracks : public ArrayList<VTrack *>
{
public:
	RecordableVTracks(Tracks *tracks, PatchBay *patches);
};

#endif
