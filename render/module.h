#ifndef OSTREL_MODULE_H
#define OSTREL_MODULE_H

#include "core/arraylist.h"
#include "core/linklist.h"

class Console;
class ConsoleStrip;
class FileHTAL;
class GX_ListBoxItem;
class HTALTag;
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

	// Resets the fade and mute, takes the patch's title and fills the empty
	// slots with plug-ins of the strip's kind.
	virtual int create_objects(int pixel);
	// The MODULE block: title, switches, slots, the kind's own settings and
	// the fade.
	virtual int save(FileHTAL *file);
	// Reads the rest of a MODULE block, up to and including "/MODULE".
	virtual int load(FileHTAL *file, int offset);
	// The strip window's place along the console.
	virtual int set_pixel(int pixel);
	virtual int set_title(const char *title);
	// The four slots' widgets from (x, y) on, x and y advancing past them.
	virtual int flip_plugins(int &x, int &y);
	virtual int change_format();
	// The strip window laid out for the console's orientation at pixel.
	virtual int flip_vertical(int pixel);
	// The strip window moved along the console by distance.
	virtual int change_x(int distance);
	virtual int change_y(int distance);
	virtual int dump();
	virtual int set_mute(int mute);
	virtual int change_channels(int channels, int *positions);
	// The strip window, or null; the console window's thread sets it while
	// it holds that window's lock, so others read it under that lock.
	virtual ConsoleStrip *get_gui() { return nullptr; }
	virtual void set_gui(ConsoleStrip *) {}

	// Starts (or, restarting, keeps) the running effects of the slots for a
	// pass whose nodes have registered with them; render_stop ends them.
	int render_init(int realtime, int restarting);
	int render_stop(int restarting);

	int console_adjusting_used();
	int console_routing_used();
	int toggles_selected(int on, int show, int mute);
	int select_all_toggles(int on, int show, int mute);
	int deselect_all_toggles(int on, int show, int mute);
	// One item "title: #n" and location for each slot holding a plug-in.
	int shared_plugins(ArrayList<GX_ListBoxItem *> *items,
					   ArrayList<SharedPluginLocation *> *locations);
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
	int pixel = 0;
	MainWindow *mwindow;
	Modules *modules = nullptr;
	Console *console = nullptr;

protected:
	// Where Modules appended the module, known while create_objects runs,
	// so that making it walks no list again: its number, the number of
	// audio modules before it and its patch.  number is -1 otherwise.
	struct Appended
	{
		int number = -1;
		int audio_number = 0;
		Patch *patch = nullptr;
	} appended;
	friend class Modules;

	// The fade of a new strip, and of a FADE tag without a value.
	virtual float default_fade() const { return 0; }
	// A plug-in of the strip's kind for slot number (from 1).
	virtual Plugin *new_plugin(int number);
	// The switch tags written before the slots.
	virtual void save_switches(FileHTAL *file);
	// The strip window, when it exists, shows the switches, fade and the
	// kind's own settings as they are now (after a MODULE block was read).
	virtual void show_settings();
	// The kind's own tags, written after the slots.
	virtual void save_settings(FileHTAL *file);
	// A tag of the kind's own; the others are the base's.
	virtual void load_setting(HTALTag &tag);
	static void save_switch(FileHTAL *file, const char *title);

	// The title from the patch at this module's position.
	void take_patch_title();
	// Reads one PLUGIN slot block into the next slot; surplus ones are skipped.
	void load_plugin(FileHTAL *file, int offset, int &slot);
	void save_title(FileHTAL *file);
	void save_plugins(FileHTAL *file);
};

#endif
