// The application object's start-up, settings, command script and shutdown.
#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/threadloader.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "devices/channel.h"
#include "devices/record.h"
#include "devices/videowindow.h"
#include "gui/buttonbar.h"
#include "gui/levelwindow.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/new.h"
#include "gui/statusbar.h"
#include "gui/timebar.h"
#include "gui/trackcanvas.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/patchbay.h"
#include "render/playbackengine.h"
#include "render/videodeviceoutput.h"

#include <algorithm>
#include <cstdio>

namespace {

// Positions of the output channels in degrees when the rc file has none.
const int default_positions[10] = { 270, 90, 60, 300, 120, 150, 180, 210, 240, 270 };

} // namespace

// Builds the parts of the application object, moves their settings to and from the Defaults
// object, runs command scripts and takes the parts down again. create_objects stores the defaults
// and loads preferences and settings first, because the windows, tracks and console built
// afterwards work from them. Without a user interface, or when the window cannot be created, gui
// stays null and later steps test for it. The destructor joins the working threads before it
// deletes what they work on.
int MainWindow::create_objects(Defaults *defaults, ArrayList<PluginServer *> *plugindb,
							   char *local_plugin_dir, char *global_plugin_dir, const char *display,
							   int use_gui, int want_default_tracks)
{
	changes_made = 0;
	view_start = 0;
	track_start = 0;
	selectionstart = selectionend = 0;
	filename[0] = 0;
	resize_lock = 0;
	is_playing = 0;
	cursor_visible = 0;
	loop_playback = 0;
	loop_start = loop_end = 0;
	// These pointers are stored and the destructor does not delete them, so the caller keeps
	// ownership and must keep them alive while this object uses them.
	this->defaults = defaults;
	this->plugindb = plugindb;
	this->local_plugin_dir = local_plugin_dir;
	this->global_plugin_dir = global_plugin_dir;
	snprintf(this->display, sizeof(this->display), "%s", display ? display : "");

	preferences = new Preferences;
	preferences->load_defaults(defaults);
	load_defaults();

	int gui_failed = 0;
	if(use_gui)
	{
		gui = new MainWindowGUI(this->display, defaults->get("MWINDOWWIDTH", 640),
								defaults->get("MWINDOWHEIGHT", 263));
		if(gui->create_failed())
		{
			// The window said why; nothing of the user interface is built.
			delete gui;
			gui = nullptr;
			// Construction goes on without a window; the caller learns of the failure only from
			// the return value of 1.
			gui_failed = 1;
		}
	}

	assets = new Assets;
	assets->create_objects(this);
	cache = new Cache(this);
	playback_engine = new PlaybackEngine(this);

	// The channel arrays hold 10 entries.
	output_channels = std::clamp(defaults->get("OUTCHANNELS", 2), 1, 10);
	// Ten positions are read whatever output_channels is, so a later rise in the channel count
	// finds a position ready. Without a stored key, CHANNELPOSITION3 becomes 300.
	for(int i = 0; i < 10; i++)
	{
		char key[32];
		snprintf(key, sizeof(key), "CHANNELPOSITION%d", i);
		channel_positions[i] = defaults->get(key, default_positions[i]);
	}

	// Runs once the assets, cache and engine exist, and before the menu height, window height and
	// track canvas are read for the tracks and patches.
	if(gui) gui->create_objects(this);

	// The track area lies between the menu bar and the status bar.
	int top = 0, bottom = 0;
	if(gui)
	{
		top = gui->menu_h();
		bottom = gui->get_h();
	}
	undo = new MainUndo(this);
	patches = new PatchBay(this);
	patches->create_objects(top, bottom);
	tracks = new Tracks(this);
	if(gui)
	{
		tracks->create_objects(defaults, gui->get_w(), gui->get_h(), top, bottom);
		tracks->canvas = gui->track_canvas;
	}
	else
		tracks->create_objects(defaults, 0, 0, 0, 0);

	console = new Console(this);
	console->create_objects(defaults->get("CONSOLEW", 400), defaults->get("CONSOLEH", 181),
							defaults->get("HIDECONSOLE", 0), defaults->get("CONSOLEVERTICAL", 0));

	if(gui)
	{
		if(timebar) timebar->draw();
		if(gui->statusbar) gui->statusbar->draw();
		if(gui->mainmenu) gui->mainmenu->load_defaults(defaults);
		gui->resize_event(gui->get_w(), gui->get_h());
	}

	level_window = new LevelWindow(this);
	level_window->load_defaults(defaults);
	level_window->create_objects();
	level_window->start();
	video_window = new VideoWindow(this);
	video_window->load_defaults(defaults);
	video_window->create_objects();
	video_window->start();
	// Playback shows its frames through the video device.
	video_output = new VideoDeviceOutput(this);
	playback_engine->set_video_output(video_output);

	threadloader = new ThreadLoader(this);

	if(want_default_tracks)
	{
		int vtracks = defaults->get("VTRACKS", 0);
		int atracks = defaults->get("ATRACKS", 2);
		for(int i = 0; i < vtracks; i++) tracks->add_video_track(0);
		for(int i = 0; i < atracks; i++) tracks->add_audio_track(0);
		// The canvas was drawn before the tracks were there.
		draw();
	}

	// Whatever the steps above did to the flag, a fresh project starts as unchanged.
	changes_made = 0;
	console->start();
	return gui_failed;
}

int MainWindow::load_defaults()
{
	tracks_vertical = defaults->get("TRACKSVERTICAL", 0);
	// Zooms divide: at least 1.
	zoom_sample = std::max(defaults->get("ZOOMSAMPLE", 1L), 1L);
	zoom_y = std::max(defaults->get("ZOOMY", 64L), 1L);
	zoom_track = std::max(defaults->get("ZOOMTRACK", 64L), 1L);
	// A rate of 0 or below would reach every unit conversion: such a value
	// keeps the default.
	float rate = defaults->get("FRAMERATE", 10.0f);
	// A NaN also fails this comparison and becomes 10.
	frame_rate = rate > 0 ? rate : 10.0f;
	long samples = defaults->get("SAMPLERATE", 44100L);
	sample_rate = samples > 0 ? samples : 44100;
	labels_follow_edits = defaults->get("LABELSFOLLOWEDITS", 0);
	autos_follow_edits = defaults->get("AUTOSFOLLOWEDITS", 1);
	cursor_on_frames = defaults->get("CURSORONFRAMES", 0);
	track_w = defaults->get("TRACKW", 720);
	track_h = defaults->get("TRACKH", 480);
	output_w = defaults->get("OUTPUTW", 720);
	output_h = defaults->get("OUTPUTH", 480);
	aspect_w = defaults->get("ASPECTW", 4.0f);
	aspect_h = defaults->get("ASPECTH", 3.0f);
	// load_channels appends to channeldb without emptying it, so a second call of load_defaults
	// would list the stored channels twice.
	load_channels();
	return 0;
}

// Parts that were not built are skipped, so their stored values stay as they were. The result is 0
// even when save_channels cannot write its file.
int MainWindow::save_defaults()
{
	if(preferences) preferences->save_defaults(defaults);
	for(int i = 0; i < 10; i++)
	{
		char key[32];
		snprintf(key, sizeof(key), "CHANNELPOSITION%d", i);
		defaults->update(key, channel_positions[i]);
	}
	if(tracks) tracks->save_defaults(defaults);
	defaults->update("TRACKSVERTICAL", tracks_vertical);
	defaults->update("LABELSFOLLOWEDITS", labels_follow_edits);
	defaults->update("AUTOSFOLLOWEDITS", autos_follow_edits);
	defaults->update("CURSORONFRAMES", cursor_on_frames);
	defaults->update("ZOOMSAMPLE", zoom_sample);
	defaults->update("ZOOMY", zoom_y);
	defaults->update("ZOOMTRACK", zoom_track);
	if(console)
	{
		if(console->gui) defaults->update("HIDECONSOLE", console->gui->get_hidden());
		console->update_defaults(defaults);
	}
	if(level_window) level_window->update_defaults(defaults);
	if(video_window) video_window->update_defaults(defaults);
	if(gui) gui->save_defaults(defaults);
	save_channels();
	return 0;
}

// The paths must be set before the loader starts. The 0 returned says nothing about whether the
// files load, since the loader works on after this returns.
int MainWindow::load_filenames(ArrayList<char *> *paths)
{
	threadloader->set_paths(paths);
	threadloader->start();
	return 0;
}

// Handles one tag after another until read_tag reports the end. Returns 0 when the script was read
// through and 1 when the recorder took it over.
int MainWindow::run_script(FileHTAL *script)
{
	while(!script->read_tag())
	{
		HTALTag &tag = script->tag;
		// The window parts belong to the condition: without them even a known command ends in the
		// message below.
		if(tag.title_is("new_project") && gui && gui->mainmenu && gui->mainmenu->new_project)
		{
			New *new_project = gui->mainmenu->new_project;
			new_project->set_script(script);
			new_project->run();
		}
		else if(tag.title_is("record") && gui && gui->buttonbar && gui->buttonbar->record)
		{
			Record *record = gui->buttonbar->record;
			record->set_script(script);
			record->start();
			// The recorder now holds the script, so reading stops here; going on would take tags
			// away from it.
			return 1;
		}
		else
			printf("MainWindow::run_script: Unrecognized command: %s\n", tag.get_title());
	}
	return 0;
}

// A plain flag and not a count: one unlock_resize undoes several locks, and report_load_error
// clears it too after showing its box.
int MainWindow::lock_resize()
{
	resize_lock = 1;
	return 0;
}

int MainWindow::unlock_resize()
{
	resize_lock = 0;
	return 0;
}

MainWindow::~MainWindow()
{
	// The threads that work on the project end before it goes.
	if(threadloader) threadloader->join();
	if(gui && gui->buttonbar && gui->buttonbar->record) gui->buttonbar->record->join();
	if(gui && gui->mainmenu) gui->mainmenu->end_threads();

	// Each pointer is cleared after its delete, because parts deleted later hold this object and
	// could otherwise follow a pointer to freed memory.
	delete timebar;
	timebar = nullptr;
	delete tracks;
	tracks = nullptr;
	delete patches;
	patches = nullptr;
	delete console;
	console = nullptr;
	delete level_window;
	level_window = nullptr;
	// No pass may draw into the window once it goes.
	if(playback_engine)
	{
		playback_engine->stop_playback(0);
		// The engine outlives the video output, so it must give up its pointer before the output
		// is deleted.
		playback_engine->set_video_output(nullptr);
	}
	delete video_output;
	video_output = nullptr;
	delete video_window;
	video_window = nullptr;
	delete assets;
	assets = nullptr;
	delete cache;
	cache = nullptr;
	delete threadloader;
	threadloader = nullptr;
	delete gui;
	gui = nullptr;
	delete undo;
	undo = nullptr;
	delete playback_engine;
	playback_engine = nullptr;
	delete preferences;
	preferences = nullptr;
	// channeldb holds bare pointers released to it by load_channels, so the channels are deleted
	// one by one before the array is emptied.
	for(int i = 0; i < channeldb.total; i++) delete channeldb.values[i];
	channeldb.remove_all();
}
