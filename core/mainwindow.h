#ifndef OSTREL_MAINWINDOW_H
#define OSTREL_MAINWINDOW_H

#include "core/arraylist.h"

class Assets;
class Cache;
class Console;
class MainWindowGUI;
class PatchBay;
class PluginServer;
class Preferences;
class Tracks;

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

	// The main window; null when the program runs without it.
	MainWindowGUI *gui = nullptr;
	Console *console = nullptr;
	Tracks *tracks = nullptr;
	PatchBay *patches = nullptr;
	Assets *assets = nullptr;
	Cache *cache = nullptr;
	Preferences *preferences = nullptr;
	// The plug-in list, owned by main.
	ArrayList<PluginServer*> *plugindb = nullptr;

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
	int changes_made = 0;
	int output_channels = 2;
	int channel_positions[10] = { 270, 90, 60, 300, 120, 150, 180, 210, 240, 270 };
	int track_w = 720;
	int track_h = 480;
	int output_w = 720;
	int output_h = 480;
	float aspect_w = 4.0;
	float aspect_h = 3.0;
	long selectionstart = 0;
	long selectionend = 0;
};

#endif
