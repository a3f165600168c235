#ifndef OSTREL_MODULE_H
#define OSTREL_MODULE_H

#include "core/arraylist.h"
#include "core/linklist.h"

class Console;
class FileHTAL;
class GX_ListBoxItem;
class SharedModuleLocation;
class SharedPluginLocation;
class MainWindow;
class Modules;
class Patch;
class Plugin;
class Track;

// The console strip of one track, at the track's position: four effect
// slots, a fade and a mute switch.
class Module : public ListItem<Module>
{
public:
	Module(MainWindow *mwindow);
	virtual ~Module();

	virtual int create_objects(int pixel);
	virtual int save(FileHTAL *file);
	virtual int load(FileHTAL *file, int offset);
	virtual int set_pixel(int pixel);
	virtual int set_title(const char *title);
	virtual int dump();
	virtual int set_mute(int mute);
	virtual int change_channels(int channels, int *positions);

	int console_adjusting_used();
	int console_routing_used();
	int toggles_selected(int on, int show, int mute);
	int select_all_toggles(int on, int show, int mute);
	int deselect_all_toggles(int on, int show, int mute);
	// One item "title: #n" and location for each slot holding a plug-in.
	int shared_plugins(ArrayList<GX_ListBoxItem*> *items,
		ArrayList<SharedPluginLocation*> *locations);
	int shift_module_pointers(int deleted);
	int swap_plugins(int a, int b);
	Track *get_track_of();
	Patch *get_patch_of();
	int number_of();

	Plugin *plugins[4] = {};
	float fade = 0;
	int mute = 0;
	int data_type = 0;
	int strip_w = 106;
	int strip_h = 91;
	char title[1024] = {};
	MainWindow *mwindow;
	Modules *modules = nullptr;
	Console *console = nullptr;

protected:
	// The title from the patch at this module's position.
	void take_patch_title();
	// Reads one PLUGIN slot block into the next slot; surplus ones are skipped.
	void load_plugin(FileHTAL *file, int offset, int &slot);
	void save_title(FileHTAL *file);
	void save_plugins(FileHTAL *file);
};

#endif
