#ifndef OSTREL_TRACKS_H
#define OSTREL_TRACKS_H

#include "core/autoconf.h"
#include "core/linklist.h"
#include "core/track.h"

class Asset;
class Defaults;
class Edits;
class GX_Canvas;
class FileHTAL;
class MainWindow;
class Transition;

// The project's ordered track list.
class Tracks : public List<Track>
{
public:
	Tracks(MainWindow *mwindow);
	virtual ~Tracks();

	int create_objects(Defaults *defaults, int w, int h, int first, int second);
	int load_defaults(Defaults *defaults);
	int save_defaults(Defaults *defaults);

	int load(FileHTAL *file, int track_offset);
	int save(FileHTAL *file, int relative_path = 0);
	// Edits of every track that use the asset; purge_asset makes them silence
	// and returns the count.
	int asset_used(Asset *asset);
	int purge_asset(Asset *asset);
	// Resets the translation of the armed video tracks' edits over the range.
	int reset_translation(long start, long end);

	Track *number(int n);
	int number_of(Track *track);
	int totalpixels();
	long total_samples();
	long total_playable_samples();
	int copy_length();

	int add_audio_track(int flash);
	int add_video_track(int flash);
	int import_audio_track(long length, int channel, Asset *asset);
	int import_video_track(long length, int layer, Asset *asset);
	int delete_track(Track *track);
	int delete_track();
	int delete_audio_track();
	int delete_video_track();
	int delete_all(int redraw);
	int change_channels(int old_count, int new_count);
	// A new frame rate: the edits and keyframes of every armed video track,
	// or of every video track when all is set, are sized by rate_change
	// (new rate over old), so that they keep their times.  1 for a change
	// that is no positive number, which moves nothing.
	int scale_time(float rate_change, int all, int scale_edits, int scale_autos, long start,
				   long end);
	// The edits' lengths and source starts scaled, the edits laid end to
	// end from 0; every edit that had material keeps at least 1 frame.
	static int scale_edits(Edits *edits, float rate_change, long start);

	// Editing over the armed tracks (positions in samples); the clipboard
	// is the main window's X clipboard.
	int copy(long start, long end);
	int cut(long start, long end);
	int paste(long start, long end);
	int clear(long start, long end);
	int paste_silence(long start, long end);
	int clear_handle(long start, long end);
	int modify_handles(long oldposition, long newposition, int handle, int mode);
	int feather_edits(long start, long end, long feather, int audio, int video);
	long get_feather(long start, long end, int audio, int video);
	int copy_automation(long start, long end, FileHTAL *file);
	int clear_automation(long start, long end);
	int paste_transition(long start, long end, Transition *transition);
	int paste_output(long start, long end, long audio_start, long audio_end, long video_start,
					 long video_end, Asset *asset);
	int copy_assets(FileHTAL *file, long start, long end, int all);
	int paste_assets(FileHTAL *file);
	// An asset's waveform index changed: the tracks redraw what uses it.
	int set_index_file(int flash, Asset *asset);
	int dump();
	// Render passes over the tracks of one kind (see Track::render_init).
	int arender_init(int realtime, int restarting, long position);
	int vrender_init(int restarting, long position);
	int arender_stop(int restarting);
	int vrender_stop(int restarting);

	// Drawing.  draw redraws the area (note the order x, w, y, h), which
	// removes the overlays from it; flash 1 shows it.
	int draw(int x, int w, int y, int h, int flash);
	int draw(int flash);
	// The overlays.  The selection box, the playback cursor, the loop
	// points, the keyframe lines and the edit handles are drawn in XOR, so
	// that drawing them again removes them; the edit titles are opaque.
	int draw_cursor(int flash);
	int draw_playback_cursor(int pixel, int flash);
	int draw_loop_points(long start, long end, int flash);
	int draw_loop_points(int flash);
	int draw_autos(int flash);
	int draw_handles(int flash);
	int draw_titles(int flash);
	int draw_floating_handle(int flash);
	// Remove and restore every overlay around a change; overlays_drawn
	// tells which of the two the canvas shows.
	int hide_overlays(int flash);
	int show_overlays(int flash);

	// View movement.  samplemovement follows a change of the view start by
	// delta samples, trackmovement scrolls across the tracks by distance
	// pixels; both slide the canvas and draw only the uncovered strip.
	int samplemovement(long delta);
	int trackmovement(long distance);
	// Scrolls toward the first or the last track, pixels 0 meaning one
	// track; move_down stops at the last track's end (1 when already there).
	int move_up(long pixels);
	int move_down(long pixels);
	// Every track's pixel from its place and the track offset.
	int redo_pixels();
	// After MainWindow::zoom_track doubled or halved.
	int zoom_t();
	int expand_t();
	// Double or halve the waveform zoom, MainWindow::zoom_y, within 1..65536.
	int zoom_y();
	int expand_y();

	// What is shown (the View menu).
	int toggle_handles();
	int toggle_titles();
	int set_draw_output();
	int set_show_autos(int camera, int projector);
	int toggle_auto_fade();
	int toggle_auto_play();
	int toggle_auto_mute();
	int toggle_auto_pan(int channel);
	int toggle_auto_plugin(int slot);

	int show_handles = 0;
	int show_titles = 0;
	int show_output = 1;
	AutoConf auto_conf;
	// The XOR overlays are on the canvas now.
	int overlays_drawn = 0;
	// The track canvas of the main window; null without it.
	GX_Canvas *canvas = nullptr;
	// Pixels scrolled away across the tracks.
	int track_offset = 0;
	MainWindow *mwindow;

	// View geometry; all 0 without a track canvas.
	int vertical_pixels();
	int view_pixels();
	long view_samples();
	// Pixels the canvas slides when the view start moves from old_start to
	// new_start: the difference of the two starts' pixels, so that scrolls by
	// distances that are not whole pixels still land where a redraw would.
	static long slide_pixels(long old_start, long new_start, long zoom_sample);
	// The view in the track's own units: the unit at the canvas edge and
	// the units a pixel.
	void view_units(Track *track, float &view_start, float &zoom_units);

	// Pointer operations of the track canvas; p runs along the time axis,
	// q across the tracks.
	// The edit boundary near (p, q): 0 none, 1 an edit's start, 2 its end
	// (a drag follows), 3 hit without a drag.
	int select_handle(int p, int q, long &oldposition, long &position, int &pixel);
	// 1 with the extent in samples of the edit under (p, q).
	int select_edit(long position, int p, int q, long &start, long &end);
	// Opens the transition popup for the transition under (p, q); 1 when a
	// track's edit opened it.
	int popup_transition(int p, int q);
	// Keyframes of the shown kinds in armed tracks: 1 when one was picked.
	int select_auto(int p, int q);
	int move_auto(int p, int q, int shift);
	// Ends a keyframe drag as one undo step.
	int release_auto();
	// The dragged keyframes in XOR; flash shows them.
	int draw_floating_autos(int flash);
	// The translation drag of the video edits under (p, q) in an armed
	// track, one undo step "Translation"; flag zooms instead of moving.
	int select_translation(int p, int q);
	int update_translation(int p, int q, int flag);
	int end_translation();

	// Arrangement of the armed tracks, with their patches and modules.
	int delete_tracks();
	int move_tracks_up();
	int move_tracks_down();
	// Appends the playing, unarmed tracks of each kind to the armed tracks
	// of that kind, in turn.
	int concatenate_tracks();
	// Renumbers every transition's shared references for the exchange of
	// two tracks' positions.
	int swap_transitions(Track *a, Track *b);
	// Renumbers every transition's shared references for the deletion of
	// the module at deleted; a reference to it becomes an empty slot.
	int shift_transition_pointers(int deleted);
};

#endif
