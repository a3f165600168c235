#ifndef OSTREL_MODULES_H
#define OSTREL_MODULES_H

#include "core/arraylist.h"
#include "core/linklist.h"
#include "render/module.h"

class Console;
class FileHTAL;
class MainWindow;

// The console's strips, one per track in track order.
class Modules : public List<Module>
{
public:
	Modules(MainWindow *mwindow, Console *console);
	virtual ~Modules();

	Module *module_number(int n);
	int number_of(Module *module);
	int number_of_audio(Module *module);
	int add_audio_track();
	int add_video_track();
	int delete_track();
	int delete_track(Module *module);
	int delete_all();
	int total_pixels();
	// With a console window: every strip placed (set_pixel), or laid out
	// for the console's orientation (flip_vertical), from pixel on, pixel
	// advancing by each strip's size.
	int redo_pixels(int &pixel);
	int flip_vertical(int &pixel, int);
	// With a console window: every strip moved along the console.
	int pixelmovement(int distance);
	// With a console window: the audio strips' pans take the new channels.
	int change_channels(int old_channels, int channels);
	// The audio strips' meters take the preferences' meter format.
	int change_format();
	int swap_plugins(Module *m1, Module *m2);
	int shift_module_pointers(int deleted);
	int toggles_selected(int on, int show, int mute);
	int select_all_toggles(int on, int show, int mute);
	int deselect_all_toggles(int on, int show, int mute);
	// The attach dialog's lists: attached plug-ins, or whole modules, of
	// every module of that kind but the excluded one.
	int shared_aplugins(ArrayList<GX_ListBoxItem *> *items,
						ArrayList<SharedPluginLocation *> *locations, int exclude);
	int shared_vplugins(ArrayList<GX_ListBoxItem *> *items,
						ArrayList<SharedPluginLocation *> *locations, int exclude);
	int shared_amodules(ArrayList<GX_ListBoxItem *> *items,
						ArrayList<SharedModuleLocation *> *locations, int exclude);
	int shared_vmodules(ArrayList<GX_ListBoxItem *> *items,
						ArrayList<SharedModuleLocation *> *locations, int exclude);
	int playable_amodules(ArrayList<Module *> *list);
	int load_console(FileHTAL *file, Module *module, int offset);
	// The render set-up of every audio or video module's slots, and its end.
	int arender_init(int realtime, int restarting);
	int vrender_init(int realtime, int restarting);
	int render_stop(int restarting);
	// The same for the modules of one kind, so that one console's end leaves
	// the other kind's effects running.
	int arender_stop(int restarting);
	int vrender_stop(int restarting);
	// The audio strips' meters over a peak ring of `slots` entries.
	int init_meters(int slots);
	// These two take the console window's lock for the strips' meters.
	int update_meters(int slot, int last_slot, int slots);
	int stop_meters();
	// Clears the strips' overload marks; the caller holds the console
	// window's lock.
	int reset_meters();

	MainWindow *mwindow;
	Console *console;

private:
	// Appends the module after the last one and makes it.
	int add_track(Module *module);
	int shared_plugins(int data_type, ArrayList<GX_ListBoxItem *> *items,
					   ArrayList<SharedPluginLocation *> *locations, int exclude);
	int shared_modules(int data_type, ArrayList<GX_ListBoxItem *> *items,
					   ArrayList<SharedModuleLocation *> *locations, int exclude);
};

#endif
