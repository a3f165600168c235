/*
 * Keeps the console's strips as a linked list and hands whole-console work to them: placing,
 * saving selections, listing attachable plug-ins, render start and stop, meters. A strip's place
 * in the list is its number, and patches are walked in step with the strips, so both lists have to
 * stay in the same order. A new strip is measured into place, appended, given its back pointers
 * and then made by create_objects. The layout calls do nothing until the console has a window, and
 * strip sizes add up along the console's orientation.
 */
#include "render/modules.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "render/amodule.h"
#include "render/console.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/vmodule.h"
#include "core/track.h"
#include "core/sharedlocation.h"
#include "gxkit/listbox.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"

Modules::Modules(MainWindow *mwindow, Console *console) : mwindow(mwindow), console(console) {}

Modules::~Modules() { delete_all(); }

// Past the end this gives null, while zero or a negative n gives the first module. With three
// modules, 2 is the last one and 3 is null.
Module *Modules::module_number(int n)
{
	Module *module = first;
	for(int i = 0; module && i < n; i++) module = module->next;
	return module;
}

// A module that is not in the list, null included, yields the length of the list rather than -1,
// so the result has to be checked before it is used as a position.
int Modules::number_of(Module *module)
{
	int i = 0;
	for(Module *current = first; current; current = current->next, i++)
		if(current == module) return i;
	return i;
}

// Counts the audio modules before the given one, so the third strip in audio, video, audio gets 1.
// A module not in the list gets the count of all audio modules.
int Modules::number_of_audio(Module *module)
{
	int result = 0;
	for(Module *current = first; current && current != module; current = current->next)
		if(current->data_type == 0) result++;
	return result;
}

int Modules::add_audio_track() { return add_track(new AModule(mwindow)); }

int Modules::add_video_track() { return add_track(new VModule(mwindow)); }

int Modules::add_track(Module *module)
{
	// One walk finds the new module's place, its number and its patch: a
	// project of thousands of tracks adds them one by one.
	const int vertical = console ? console->vertical : 0;
	// Window coordinates: the console's scroll offset is taken off first, then the strips in front
	// are added. With an offset of 50 and two strips 106 wide side by side, the new one starts at
	// -50 + 212 = 162.
	int pixel = -(console ? console->pixel : 0);
	Module::Appended appended;
	appended.number = 0;
	// Moves one patch per strip, so it ends on the patch at the new module's number, or on null
	// when that patch has not been appended yet.
	appended.patch = mwindow && mwindow->patches ? mwindow->patches->first : nullptr;
	for(Module *current = first; current; current = current->next)
	{
		pixel += vertical ? current->strip_w : current->strip_h;
		appended.number++;
		if(current->data_type == TRACK_AUDIO) appended.audio_number++;
		if(appended.patch) appended.patch = appended.patch->next;
	}
	append(module);
	// The back pointers and the appended record have to be in place before create_objects, which
	// runs the strip's own set-up and draws on them.
	module->modules = this;
	module->console = console;
	module->appended = appended;
	module->create_objects(pixel);
	// Back to number -1, because the stored position would go stale as soon as a strip before this
	// one is deleted.
	module->appended = Module::Appended();
	return 0;
}

// Takes off the last strip; on an empty list last is null and the delete does nothing.
int Modules::delete_track()
{
	delete last;
	return 0;
}

int Modules::delete_track(Module *module)
{
	if(module && (module->data_type == 0 || module->data_type == 1)) delete module;
	return 0;
}

// Works from the end and relies on a deleted module unlinking itself, which moves last back;
// otherwise the loop would not finish.
int Modules::delete_all()
{
	while(last) delete last;
	return 0;
}

// Without a console this adds heights, as for a console that is not vertical.
int Modules::total_pixels()
{
	int result = 0;
	int vertical = console ? console->vertical : 0;
	for(Module *module = first; module; module = module->next)
		result += vertical ? module->strip_w : module->strip_h;
	return result;
}

// A strip's extent along the console: strips lie side by side when vertical is set and are stacked
// otherwise.
static int strip_size(Module *module, int vertical)
{
	return vertical ? module->strip_w : module->strip_h;
}

// pixel is an unscrolled position that the caller gets back past the last strip. From 0 with a
// scroll offset of 50, two strips 91 high are placed at -50 and 41, and pixel ends at 182.
int Modules::redo_pixels(int &pixel)
{
	if(!console || !console->gui) return 0;
	for(Module *module = first; module; module = module->next)
	{
		module->set_pixel(pixel - console->pixel);
		pixel += strip_size(module, console->vertical);
	}
	return 0;
}

// console->vertical must already hold the new orientation, since it decides which size moves pixel
// on. The size is read after the strip was laid out, so a size changed by the flip counts.
int Modules::flip_vertical(int &pixel, int)
{
	if(!console || !console->gui) return 0;
	for(Module *module = first; module; module = module->next)
	{
		module->flip_vertical(pixel - console->pixel);
		pixel += strip_size(module, console->vertical);
	}
	return 0;
}

int Modules::pixelmovement(int distance)
{
	if(!console || !console->gui) return 0;
	for(Module *module = first; module; module = module->next)
		if(console->vertical)
			module->change_x(distance);
		else
			module->change_y(distance);
	return 0;
}

int Modules::change_channels(int, int channels)
{
	if(!console || !console->gui) return 0;
	for(Module *module = first; module; module = module->next)
		module->change_channels(channels, mwindow ? mwindow->channel_positions : nullptr);
	return 0;
}

int Modules::change_format()
{
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_AUDIO) module->change_format();
	return 0;
}

// Both positions are looked up before any module is told, so the two modules must still be in the
// list. All modules get the pair, m1 and m2 among them.
int Modules::swap_plugins(Module *m1, Module *m2)
{
	int i = number_of(m1), j = number_of(m2);
	for(Module *module = first; module; module = module->next) module->swap_plugins(i, j);
	return 0;
}

int Modules::shift_module_pointers(int deleted)
{
	for(Module *module = first; module; module = module->next)
		module->shift_module_pointers(deleted);
	return 0;
}

int Modules::toggles_selected(int on, int show, int mute)
{
	int result = 0;
	for(Module *module = first; module; module = module->next)
		result += module->toggles_selected(on, show, mute);
	return result;
}

// Appends to the caller's list without clearing it. The walk ends with the shorter of the two
// lists, so a strip without a patch is left out; the modules stay owned by this list.
int Modules::playable_amodules(ArrayList<Module *> *list)
{
	Patch *patch = mwindow && mwindow->patches ? mwindow->patches->first : nullptr;
	for(Module *module = first; module && patch; module = module->next, patch = patch->next)
		if(module->data_type == 0 && patch->play) list->append(module);
	return 0;
}

// Reads on to "/TRACK" or until no tag is left. module->load consumes its block through "/MODULE",
// so the loop resumes behind it; other tags are passed over. module must not be null when a MODULE
// block can occur.
int Modules::load_console(FileHTAL *file, Module *module, int offset)
{
	while(!file->read_tag())
	{
		if(file->tag.title_is("/TRACK")) break;
		if(file->tag.title_is("MODULE")) module->load(file, offset);
	}
	return 0;
}

int Modules::select_all_toggles(int on, int show, int mute)
{
	for(Module *module = first; module; module = module->next)
		module->select_all_toggles(on, show, mute);
	return 0;
}

int Modules::deselect_all_toggles(int on, int show, int mute)
{
	for(Module *module = first; module; module = module->next)
		module->deselect_all_toggles(on, show, mute);
	return 0;
}

// i counts modules of both kinds, so exclude is a position in the whole list. In audio, video,
// audio, excluding the last strip takes 2, not 1; -1 excludes none.
int Modules::shared_plugins(int data_type, ArrayList<GX_ListBoxItem *> *items,
							ArrayList<SharedPluginLocation *> *locations, int exclude)
{
	int i = 0;
	for(Module *module = first; module; module = module->next, i++)
		if(module->data_type == data_type && i != exclude) module->shared_plugins(items, locations);
	return 0;
}

int Modules::shared_modules(int data_type, ArrayList<GX_ListBoxItem *> *items,
							ArrayList<SharedModuleLocation *> *locations, int exclude)
{
	int i = 0;
	for(Module *module = first; module; module = module->next, i++)
	{
		if(module->data_type != data_type || i == exclude) continue;
		// Item and location are appended as a pair, so that a row picked in the list box finds its
		// location under the same index. The location holds the position in the whole list.
		items->append(new GX_ListBoxItem(module->title));
		locations->append(new SharedModuleLocation(i));
	}
	return 0;
}

int Modules::shared_aplugins(ArrayList<GX_ListBoxItem *> *items,
							 ArrayList<SharedPluginLocation *> *locations, int exclude)
{
	return shared_plugins(0, items, locations, exclude);
}

int Modules::shared_vplugins(ArrayList<GX_ListBoxItem *> *items,
							 ArrayList<SharedPluginLocation *> *locations, int exclude)
{
	return shared_plugins(1, items, locations, exclude);
}

int Modules::shared_amodules(ArrayList<GX_ListBoxItem *> *items,
							 ArrayList<SharedModuleLocation *> *locations, int exclude)
{
	return shared_modules(0, items, locations, exclude);
}

int Modules::shared_vmodules(ArrayList<GX_ListBoxItem *> *items,
							 ArrayList<SharedModuleLocation *> *locations, int exclude)
{
	return shared_modules(1, items, locations, exclude);
}

int Modules::arender_init(int realtime, int restarting)
{
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_AUDIO) module->render_init(realtime, restarting);
	return 0;
}

int Modules::vrender_init(int realtime, int restarting)
{
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_VIDEO) module->render_init(realtime, restarting);
	return 0;
}

int Modules::render_stop(int restarting)
{
	for(Module *module = first; module; module = module->next) module->render_stop(restarting);
	return 0;
}

int Modules::arender_stop(int restarting)
{
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_AUDIO) module->render_stop(restarting);
	return 0;
}

int Modules::vrender_stop(int restarting)
{
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_VIDEO) module->render_stop(restarting);
	return 0;
}

// The cast depends on TRACK_AUDIO being carried by AModule objects alone; the same holds for the
// other meter calls.
int Modules::init_meters(int slots)
{
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_AUDIO) static_cast<AModule *>(module)->init_meters(slots);
	return 0;
}

int Modules::update_meters(int slot, int last_slot, int slots)
{
	// Held until return, so that the strips' new levels and the drawing in show_meters happen
	// under one lock. The console shows its meters once, after all levels are in.
	GX_WindowLock hold(console ? console->gui : nullptr);
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_AUDIO)
			static_cast<AModule *>(module)->update_meter(slot, last_slot, slots);
	if(console) console->show_meters();
	return 0;
}

int Modules::stop_meters()
{
	GX_WindowLock hold(console ? console->gui : nullptr);
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_AUDIO) static_cast<AModule *>(module)->stop_meters();
	// The strips' meters fall back with the levels.
	if(console) console->show_meters();
	return 0;
}

int Modules::reset_meters()
{
	for(Module *module = first; module; module = module->next)
		if(module->data_type == TRACK_AUDIO) static_cast<AModule *>(module)->meter_over = 0;
	if(console) console->reset_over();
	return 0;
}
