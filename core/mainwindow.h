#ifndef OSTREL_MAINWINDOW_H
#define OSTREL_MAINWINDOW_H

#include "core/arraylist.h"

#include <atomic>
#include <string>

class Asset;
class Assets;
class Cache;
class Channel;
class Console;
class Defaults;
class FileHTAL;
class GX_Window;
class LevelWindow;
class MainUndo;
class AudioDevice;
class PlaybackEngine;
class PlaybackVideoOutput;
class ThreadLoader;
class TimeBar;
class VideoWindow;
class MainWindowGUI;
class PatchBay;
class PluginServer;
class Preferences;
class RecordLabels;
class PreferencesThread;
class Tracks;
class Transition;

// The application object: owner of the project's main objects and holder of
// the user and project settings that the rest of the program reads directly.
class MainWindow
{
public:
	MainWindow();
	~MainWindow();

	MainWindow(const MainWindow &) = delete;
	MainWindow &operator=(const MainWindow &) = delete;

	float get_aspect_ratio();
	// Reduces width:height to small whole numbers; sizes of 0 or less leave
	// w and h as they are.
	int create_aspect_ratio(float &w, float &h, int width, int height);

	// Editing commands over the selection or a given range, in samples.
	// The menus record the undo step around each; modify_handles and
	// toggle_label record their own.
	int copy_automation();
	int paste_automation();
	int cut_automation();
	int clear_automation();
	int clear(long start, long end);
	int cut(long start, long end);
	int paste(long start, long end);
	int paste_silence();
	int mute_audio();
	int trim_selection();
	int modify_handles(long old_position, long new_position, int handle, int mode);
	int toggle_label();
	int paste_transition(long start, long end, Transition *transition);
	int paste_output(long start, long end, long sample_start, long sample_end, long frame_start,
					 long frame_end, Asset *asset, RecordLabels *labels = nullptr);
	int add_video_track();
	int add_audio_track();
	long get_feather(int audio, int video);
	int feather_edits(long feather, int audio, int video);
	int set_selection(long start, long end);
	// Drops the asset of that file, with its open file and its edits.
	int purge_asset(const char *path);
	// Drops every asset that no track uses.
	int optimize_assets();
	// Redraws what shows the project: the time bar, the status bar, the
	// tracks and both scroll bars; nothing without a main window.  The
	// caller holds the main window's lock.
	int draw();
	// The Edit menu's Undo and Redo captions after a step was recorded.
	void update_undo_captions();
	// The time bar and the status bar, which show times in the project's
	// rate and format.  The caller holds the main window's lock.
	int redraw_time_dependancies();

	// The X clipboard of clipboard_window, or of the main window; without
	// either the text stays in this process.
	int to_clipboard(const char *text);
	std::string clipboard_text();

	// Start-up and shutdown.  create_objects returns 1 when the main window
	// was asked for and cannot open on its display: the editor is then
	// built without a user interface (gui null) for its owner to end.
	int create_objects(Defaults *defaults, ArrayList<PluginServer *> *plugindb,
					   char *local_plugin_dir, char *global_plugin_dir, const char *display,
					   int use_gui, int want_default_tracks);
	int load_defaults();
	int save_defaults();
	// Hands the paths to the loader thread and starts it; returns at once.
	int load_filenames(ArrayList<char *> *paths);
	// 1 when the rest of the script went to the recording.
	int run_script(FileHTAL *script);
	int lock_resize();
	int unlock_resize();
	// Loads a project or media file; append 0 replaces the project.
	int load(const char *path, int append);
	// Reads project markup; with all five flags 0 the whole project, else
	// only what one kind of undo step changed.
	int load(FileHTAL *file, int append, int edits, int patches, int console, int timebar,
			 int automation);
	int load_edits(FileHTAL *file);
	int load_patches(FileHTAL *file);
	int load_console(FileHTAL *file);
	int load_timebar(FileHTAL *file);
	int load_automation(FileHTAL *file);
	// The whole project as markup, terminated.
	int save(FileHTAL *file, int relative_path);
	int save_video_config(FileHTAL *file);
	int save_audio_config(FileHTAL *file);
	int load_video_config(FileHTAL *file, int append);
	int load_audio_config(FileHTAL *file, int append, int edits, int patches, int console,
						  int automation);
	int set_filename(const char *path);
	int delete_project(int redraw);
	// The TV channel file in the personal directory.
	int load_channels();
	int save_channels();
	int interrupt_indexes();

	int resize_lock = 0;
	LevelWindow *level_window = nullptr;
	MainUndo *undo = nullptr;
	// Set while the main window builds its contents; null without it.
	TimeBar *timebar = nullptr;
	// The rc object, owned by main.
	Defaults *defaults = nullptr;
	ThreadLoader *threadloader = nullptr;
	VideoWindow *video_window = nullptr;
	// Set and cleared under this window's lock; the console window's thread
	// reads it without that lock to decide whether a pass takes up a change.
	std::atomic<int> is_playing{ 0 };
	// Raised while a project file loads into the tracks; the windows that
	// follow the tracks wait for the end rather than rebuild at each track.
	std::atomic<int> loading{ 0 };
	// Raised while a render reads the project from its own thread; the
	// editing commands that would delete what it reads refuse to run.
	std::atomic<int> busy{ 0 };
	// 1, with a message naming the operation, while busy is raised.
	int refuse_while_busy(const char *operation);
	int cursor_visible = 0;
	int loop_playback = 0;
	long loop_start = 0;
	long loop_end = 0;
	PlaybackEngine *playback_engine = nullptr;
	// Where playback shows its frames: the video device.
	PlaybackVideoOutput *video_output = nullptr;
	long playback_cursor_position = 0;
	// The plug-in directories, 1024-byte buffers owned by main.
	char *global_plugin_dir = nullptr;
	char *local_plugin_dir = nullptr;

	// The main window; null when the program runs without it.
	MainWindowGUI *gui = nullptr;
	Console *console = nullptr;
	Tracks *tracks = nullptr;
	PatchBay *patches = nullptr;
	Assets *assets = nullptr;
	Cache *cache = nullptr;
	Preferences *preferences = nullptr;
	// The plug-in list, owned by main.
	ArrayList<PluginServer *> *plugindb = nullptr;

	int labels_follow_edits = 0;
	int autos_follow_edits = 1;
	int cursor_on_frames = 0;
	char filename[1024] = {};
	int tracks_vertical = 0;
	long view_start = 0;
	long track_start = 0;
	long zoom_sample = 1;
	long zoom_y = 64;
	long zoom_track = 64;
	long sample_rate = 44100;
	float frame_rate = 10.0;
	// Set by edits, cleared by save and load.  Written by the dialogs' and the
	// passes' threads as well as the main window's, read by the save and the
	// quit from theirs.
	std::atomic<int> changes_made{ 0 };
	int output_channels = 2;
	int channel_positions[10] = { 270, 90, 60, 300, 120, 150, 180, 210, 240, 270 };
	int track_w = 720;
	int track_h = 480;
	int output_w = 720;
	int output_h = 480;
	float aspect_w = 4.0;
	float aspect_h = 3.0;
	// The raw-format prompt for a file the probe could not tell; its rc
	// keys are written back whatever the answer.  1 for Cancel.
	int ask_raw_format(Asset *asset);
	// The error box (the terminal without a main window): "Couldn't open
	// %s", with ": " and the cause when one is known.  Returns 1.
	int report_load_error(const char *path, const std::string &cause = "");
	int change_output_channels(int old_count, int new_count);

	// The TV channel list.
	ArrayList<Channel *> channeldb;
	// The X display named with -display; empty for the default.
	char display[1024] = {};
	long selectionstart = 0;
	long selectionend = 0;
	// The window whose X clipboard carries the edit and automation
	// clipboards when it is not the main window.
	GX_Window *clipboard_window = nullptr;
	// The preferences window's thread, for the measured frame rate; made by
	// the menu bar.
	PreferencesThread *preferences_thread = nullptr;

	// Navigation, selection and zoom.
	static constexpr long max_zoom_sample = 2097152;
	int set_selectionstart(long position);
	int set_selectionend(long position);
	int get_affected_range(long *start, long *end, int backward);
	// A selection made with the pointer on the track canvas; the canvas
	// keeps the dragged end, the anchors and the edit mode between calls.
	int init_selection(long position, int p, int q, int &dragged_end, long &anchor_start,
					   long &anchor_end, int &edit_mode);
	int update_selection(long position, int p, int q, int &dragged_end, long anchor_start,
						 long anchor_end, int edit_mode);
	// A press on an edit boundary: 3 when Shift moved the selection to it,
	// else handle, which starts the drag.
	int init_handle_selection(long position, int p, int handle);
	// A position the pointer gave, held inside the project.
	long clamp_to_project(long position);
	long align_to_frames(long sample);
	int fix_timing(long &samples, long &frames, long position);
	int samplemovement(long distance);
	int move_right(long distance);
	int move_left(long distance);
	int find_cursor();
	int zoom_in_sample();
	int expand_sample();
	int fit_sample();
	int zoom_in_t();
	int expand_t();
	// Lays the main window out for the orientation and redraws it.
	int flip_vertical(int vertical);
	// The track area's edges (see MainWindowLayout); 0 without a window.
	int get_top();
	int get_bottom();
	// The smallest power-of-two zoom at which view_pixels show more than
	// length samples (at least length with inclusive set), never beyond
	// max_zoom_sample, so that a canvas of no width still ends the search.
	static long fit_zoom(long view_pixels, long length, int inclusive);

	// Playback control.  The transport buttons, keys and menus set the range,
	// arm and start the playback engine and stop it through these; the
	// cursor thread moves the playback cursor with update_playback_cursor.
	// Callers in the main window's thread hold its lock; stop_playback and
	// the reconfigure pair release it while the engine stops.
	int set_playback_range(long position, int reverse, float speed);
	int arm_playback(int follow_loop, int pause_after_step, int infinite, AudioDevice *audio);
	int start_playback();
	int stop_playback(int value);
	int wait_for_playback();
	// The engine's clock, or -1 while it is idle.
	long get_playback_position();
	// start_reconfigure suspends a running pass (remembering it) before a
	// change; stop_reconfigure restarts it after the change.
	int start_reconfigure(int unlock);
	int stop_reconfigure(int lock);
	int set_loop_boundaries();
	// A pass is over: the play buttons show idle, the playback cursor goes
	// and the status bar shows where the pass came to its end.  Called by
	// the engine's thread with the main window's lock held.
	int reset_transport();
	int show_playback_cursor(long position, int flash);
	int hide_playback_cursor(int flash);
	// Takes the main window's lock; 1 without a main window.
	int update_playback_cursor(long position, int view_follows);
	// The same with the lock held by the caller.
	int move_playback_cursor(long position, int view_follows);
	int reset_meters();
	// The playback cursor's pixel on the track canvas for a position.
	long playback_cursor_pixel(long position) const;
	// The one-frame range that a frame step (speed 0.25) plays from current.
	static void frame_step_range(long current, int reverse, long rate, double fps, long &start,
								 long &end);
	// Where the next frame step starts after one from start .. end.
	static void next_frame_step(long start, int reverse, long rate, double fps, long &new_start,
								long &new_end, long &new_current);
	static constexpr float frame_step_speed = 0.25f;

	// What the video output window asks of the main window.  1 when the main
	// window reached its display, so that the other windows may open there.
	int shows_windows();
	// A key the video window does not use: "l" toggles a label, every other
	// key goes to the transport keys.  Takes the main window's lock, so the
	// caller holds no other window's; 1 when the key was used.
	int video_window_key(int key);
	// The video window was hidden: the main window's own thread unticks
	// "Show Video" from the state the window has by then.
	int video_window_hidden(VideoWindow *video);

	// Navigation by the transport and the time bar.
	int goto_start();
	int goto_end();
	int next_label();
	int prev_label();
	int zoom_in_y();
	int expand_y();

private:
	std::string local_clipboard;

	// The steps of load(path): the file read and checked before anything
	// changes (1 when it failed, the error shown), the project replaced,
	// a media file's tracks made.
	struct LoadSource;
	int open_load_source(const char *path, int append, LoadSource &source);
	void replace_project_for(const char *path, LoadSource &source);
	void import_media(LoadSource &source, int append);
	// Set by load(path), which holds the main and console windows' locks:
	// share_windows lets the windows' threads have them between tracks.
	int share_windows_while_loading = 0;
	void share_windows();
};

#endif
