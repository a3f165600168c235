#ifndef OSTREL_TRACK_H
#define OSTREL_TRACK_H

#include "core/arraylist.h"
#include "core/linklist.h"

#include <vector>

class Asset;
class AutoConf;
class Autos;
class Edit;
class Edits;
class FileHTAL;
class FloatAutos;
class MainWindow;
class Module;
class Patch;
class ToggleAutos;
class Tracks;
class Transition;

#define TRACK_AUDIO 0
#define TRACK_VIDEO 1

// The common base of audio and video tracks: the edit list and the
// automation shared by both kinds.  A track finds its patch and console
// module by its position in the track list.
class Track : public ListItem<Track>
{
public:
	Track(MainWindow *mwindow, Tracks *tracks);
	Track();
	virtual ~Track();

	int create_objects(int pixel, int flash);

	virtual int create_derived_objs(int flash);
	virtual int set_index_files(int flash, class Asset *asset);
	virtual int save_derived(FileHTAL *file, int relative_path);
	virtual int load_derived(FileHTAL *file, int automation_only, int edits_only, int full,
							 int &counter);
	virtual int change_channels(int old_count, int new_count);
	virtual int dump();
	virtual int clear_derived(long start, long end);
	// The edits (scale_edits) and the keyframes (scale_autos) sized by
	// factor; start and end are samples.
	int scale_time(float factor, int scale_edits, int scale_autos, long start, long end);
	// The kind's own keyframe lists, the same way.
	virtual int scale_time_derived(float factor, int scale_edits, int scale_autos, long start,
								   long end);
	virtual int paste_auto_silence_derived(long start, long end);
	virtual int automation_is_used_derived(long start, long end);
	// The kind's own blocks of the clipboard and the automation clipboard.
	virtual int copy_automation_derived(AutoConf *conf, long start, long end, FileHTAL *file);
	virtual int paste_derived(long start, long end, long length, FileHTAL *file, int &counter);
	virtual int paste_automation_derived(long start, long end, long length, FileHTAL *file,
										 int shift, int &counter);
	virtual int clear_automation_derived(AutoConf *conf, long start, long end, int shift);
	virtual long length();
	virtual long samples_to_units(long &position);
	// Edits of the track that use the asset; purge_asset gives them the
	// silence asset and returns how many there were.
	int asset_used(class Asset *asset);
	int purge_asset(class Asset *asset);
	// Video tracks reset the translation of their edits over the range and
	// return how many they reset.
	virtual int reset_translation(long start, long end);
	// Translation drags of video edits; other kinds answer 0.
	virtual int select_translation(int, int) { return 0; }
	// Offers a click at (p, q) of the canvas to every edit when q lies inside
	// the band; 1 when an edit opened its transition's popup.
	int popup_transition(int p, int q);
	virtual int update_translation(int, int, int) { return 0; }
	virtual int end_translation() { return 0; }
	virtual long units_to_samples(long &position);

	int samples_to_units(long &a, long &b);
	int samples_to_units(long &a, long &b, long &c);
	int units_to_samples(long &a, long &b);

	int save(FileHTAL *file, int relative_path = 0);
	// The same with the track's patch and module, found by the caller.
	int save(FileHTAL *file, int relative_path, Patch *patch, Module *module);
	int load(FileHTAL *file, int track_offset, int automation_only, int edits_only);
	int load_edits(FileHTAL *file);
	int load_automation(FileHTAL *file);

	int number_of();
	Patch *get_patch_of();
	Module *get_module_of();
	int is_armed();

	int clear(long start, long end, int convert);
	int paste_silence(long start, long end);
	int paste_auto_silence(long start, long end);
	int modify_handles(long oldposition, long newposition, int handle, int mode);
	int clear_handle(long start, long end);

	// The clipboard side of editing (positions in samples).
	int copy(long start, long end, FileHTAL *file);
	int paste(long start, long end, long length, FileHTAL *file);
	int copy_automation(AutoConf *conf, long start, long end, FileHTAL *file);
	int paste_automation(long start, long end, long length, FileHTAL *file, int shift);
	int clear_automation(AutoConf *conf, long start, long end, int shift);
	int copy_assets(FileHTAL *file, ArrayList<Asset *> *list, long start, long end);
	int paste_transition(long start, long end, Transition *transition);
	int feather_edits(long start, long end, long feather);
	long get_feather(long start, long end);

	Transition *get_transition(long position);
	int test_transition(long position);
	// Render passes: the transitions of the edits start and stop their
	// running plug-in copies; restarting is set while a pass is rebuilt.
	int render_init(int realtime, int restarting, long position);
	int render_stop(int restarting);
	int playable_edit(long position);
	int edit_is_interesting(Edit *edit, int test_transitions);
	long edit_change_duration(long position, long length, int reverse, int test_transitions);
	int direct_copy_possible(long start, long end);
	int automation_is_used(long start, long end);

	// Drawing on the track canvas.  x, w, y, h are an area of the canvas;
	// a band outside it across the tracks draws nothing.
	int track_visible(int x, int w, int y, int h);
	// The band's own line and its edits in the area; mode 0 plain, 1 for a
	// caller that flashes afterwards, 2 for a strip a time scroll uncovered.
	int draw(int x, int w, int y, int h, int mode);
	virtual int draw_derived(int x, int w, int y, int h, int mode);
	// Clears the band within the area; flash shows the area.
	int draw_clear(int x, int w, int y, int h, int flash);
	// The overlays: the keyframe lines of the kinds conf shows and the edit
	// handles in XOR (a second call removes them), the dragged keyframes in
	// XOR, the edit titles opaque.
	int draw_autos(AutoConf *conf);
	virtual int draw_autos_derived(float zoom_units, float view_start, AutoConf *conf);
	int draw_floating_autos(AutoConf *conf, int flash);
	virtual int draw_floating_autos_derived(float zoom_units, float view_start, AutoConf *conf,
											int flash);
	int draw_handles();
	int draw_titles();
	// Keyframes of the kinds conf shows: a press at (x, y) picks or makes
	// one (nonzero: the kind picked), a drag moves it, the release ends it.
	// x runs along the time axis, y across the tracks.
	int select_auto(AutoConf *conf, int x, int y);
	virtual int select_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x,
									int y);
	int move_auto(AutoConf *conf, int x, int y, int flag);
	virtual int move_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x, int y,
								  int flag);
	int release_auto();
	virtual int release_auto_derived();

	ToggleAutos *play_autos = nullptr;
	ToggleAutos *mute_autos = nullptr;
	FloatAutos *fade_autos = nullptr;
	FloatAutos *plugin_autos[4] = {};
	int data_type = TRACK_AUDIO;
	int pixel = 0;
	Edits *edits = nullptr;
	Tracks *tracks = nullptr;
	MainWindow *mwindow = nullptr;
	Transition *render_transition = nullptr;

protected:
	// What the two kinds set up and do alike.  The fade list, with the
	// kind's range of values.
	void create_fade_autos(float min, float max);
	// The kind's own keyframe lists that exist (the pan lists, or the
	// camera and the projector lists), for the operations that treat each
	// of them alike: an edit clear (when keyframes follow edits), a pasted
	// silence and a change of the time scale.
	virtual std::vector<Autos *> kind_autos();
	int clear_kind_autos(long start, long end);
	int paste_silence_kind_autos(long start, long end);
	int scale_time_kind_autos(float factor, int scale_edits, int scale_autos, long start, long end);

private:
	// The lists that follow edits: play, the four effect lists, mute, fade.
	template <class F>
	void for_base_autos(F f);
	int fade_is_used(long start, long end);
};

#endif
