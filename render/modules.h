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
	int swap_plugins(Module *m1, Module *m2);
	int shift_module_pointers(int deleted);
	int toggles_selected(int on, int show, int mute);
	int playable_amodules(ArrayList<Module*> *list);
	int load_console(FileHTAL *file, Module *module, int offset);

	MainWindow *mwindow;
	Console *console;
};

#endif
