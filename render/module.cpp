/*
 * Holds the state of one console channel, its title, fade, mute and up to four plugin slots, and
 * keeps its strip in step when there is one. The module is the master copy: setters store the
 * value first, then look for the strip under the console window's lock and update it if found.
 * Strips come and go with scrolling and rebuilding, so none is kept between calls. Saving and
 * loading go tag by tag, with the slots matched by their order in the file. Track, patch and
 * module belong together by having the same number.
 */
#include "render/module.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/fixedtext.h"
#include "core/tracks.h"
#include "render/console.h"
#include "render/consolestrip.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/plugin.h"
#include "gxkit/listbox.h"
#include "gxkit/textbox.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"

#include <cstdio>
#include <cstring>

namespace {

// Gives null without a console, so a module can also be used where no window exists.
GX_Window *console_window_of(Console *console) { return console ? console->gui : nullptr; }

} // namespace

// The console and its module list are picked up once, here; without them both stay null and
// number_of falls back to 0.
Module::Module(MainWindow *mwindow) : mwindow(mwindow)
{
	console = mwindow ? mwindow->console : nullptr;
	modules = console ? console->modules : nullptr;
}

Module::~Module()
{
	// Taken by reference so that each entry becomes null as it is deleted, and nothing reached
	// from a later slot's destruction finds a dangling pointer here.
	for(Plugin *&plugin : plugins)
	{
		// A thread holding the slot's life finds it gone before any part
		// of it is destroyed.
		if(plugin) plugin->end_life();
		delete plugin;
		plugin = nullptr;
	}
}

int Module::dump() { return 0; }
int Module::change_channels(int, int *) { return 0; }
// Makes no slot, so entries of plugins can stay null; the loops below test each one for that
// reason.
Plugin *Module::new_plugin(int) { return nullptr; }
void Module::save_settings(FileHTAL *) {}
void Module::load_setting(HTALTag &) {}

// Slots already there are kept, so a second call makes only the missing ones. The index is 0 to 3
// but new_plugin gets 1 to 4.
int Module::create_objects(int pixel)
{
	fade = default_fade();
	mute = 0;
	take_patch_title();
	this->pixel = pixel;
	for(int i = 0; i < 4; i++)
		if(!plugins[i]) plugins[i] = new_plugin(i + 1);
	return 0;
}

int Module::save(FileHTAL *file)
{
	file->tag.set_title("MODULE");
	file->append_tag();
	file->append_newline();
	save_title(file);
	save_switches(file);
	save_plugins(file);
	save_settings(file);

	file->tag.set_title("FADE");
	file->tag.set_property("VALUE", fade);
	file->append_tag();
	file->append_newline();

	file->tag.set_title("/MODULE");
	file->append_tag();
	file->append_newline();
	return 0;
}

// Reads up to the closing tag or the end of the file, in whatever order the tags come. The strip
// is refreshed once at the end, not for each value.
int Module::load(FileHTAL *file, int offset)
{
	int slot = 0;
	while(!file->read_tag())
	{
		HTALTag &tag = file->tag;
		if(tag.title_is("/MODULE")) break;
		if(tag.title_is("PLUGIN"))
			load_plugin(file, offset, slot);
		else if(tag.title_is("TITLE"))
			set_title(file->read_text());
		else if(tag.title_is("MUTE"))
			mute = 1;
		else if(tag.title_is("FADE"))
			fade = (float)tag.get_property_within("VALUE", (double)default_fade(), -1e9, 1e9,
												  default_fade());
		else
			load_setting(tag);
	}
	show_settings();
	return 0;
}

void Module::show_settings()
{
	// Locked before the strip is looked up, since the console window's thread can delete strips
	// and one found earlier might be gone.
	GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
	if(ConsoleStrip *gui = get_gui()) gui->show_settings(this);
}

int Module::set_pixel(int pixel)
{
	GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
	// Stored even when there is no strip, because a strip made later takes its place from it.
	this->pixel = pixel;
	ConsoleStrip *gui = get_gui();
	if(!gui) return 0;
	if(console->vertical)
		gui->reposition_window(pixel, 0);
	else
		gui->reposition_window(0, pixel);
	return 0;
}

// The caller's x and y are moved along, and on return stand past the last slot.
int Module::flip_plugins(int &x, int &y)
{
	GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
	ConsoleStrip *gui = get_gui();
	if(!gui) return 0;
	for(Plugin *plugin : plugins)
	{
		if(plugin) plugin->resize_plugin(x, y);
		// Moves on for a missing slot too, so the slots after it keep their places.
		ConsoleStrip::next_slot(gui->vertical, x, y);
	}
	return 0;
}

int Module::change_format() { return 0; }

int Module::flip_vertical(int pixel)
{
	GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
	if(ConsoleStrip *gui = get_gui())
		gui->flip_vertical(pixel);
	else
		this->pixel = pixel;
	return 0;
}

int Module::change_x(int distance)
{
	GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
	// A module without a strip keeps its place, so that its strip is made
	// there once it comes into view.
	pixel += distance;
	if(ConsoleStrip *gui = get_gui()) gui->change_x(distance);
	return 0;
}

int Module::change_y(int distance)
{
	GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
	pixel += distance;
	if(ConsoleStrip *gui = get_gui()) gui->change_y(distance);
	return 0;
}

void Module::save_switch(FileHTAL *file, const char *title)
{
	file->tag.set_title(title);
	file->append_tag();
	file->append_newline();
}

void Module::save_switches(FileHTAL *file)
{
	if(mute) save_switch(file, "MUTE");
}

int Module::set_title(const char *text)
{
	// The text is cut to the size of the title field.
	copy_text(title, text, sizeof(title), "Module::set_title");
	{
		GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
		ConsoleStrip *gui = get_gui();
		// Updating only on a difference keeps a title typed into the box itself from being written
		// back to it.
		if(gui && gui->title && strcmp(gui->title->get_text(), title)) gui->title->update(title);
	}
	// The lock taken above is given back before the slots are told of the new title.
	for(Plugin *plugin : plugins)
		if(plugin) plugin->set_string();
	return 0;
}

// The parameter hides the field of the same name. The toggle is compared with 0 or 1, so any
// nonzero mute matches a toggle that is already on.
int Module::set_mute(int mute)
{
	this->mute = mute;
	GX_WindowLock lock(console_window_of(console), GX_WindowLock::UnlessHeld{});
	ConsoleStrip *gui = get_gui();
	if(gui && gui->mute && gui->mute->get_value() != (mute ? 1 : 0)) gui->mute->update(mute);
	return 0;
}

int Module::console_adjusting_used() { return fade != 100.0f || mute; }

// A slot counts only when it has a type other than 0 and is switched on.
int Module::console_routing_used()
{
	for(Plugin *plugin : plugins)
		if(plugin && plugin->plugin_type != 0 && plugin->on) return 1;
	return 0;
}

// The arguments choose which kinds are counted. With all three set, two slots on, one shown and
// the module muted, the result is 4.
int Module::toggles_selected(int on, int show, int mute)
{
	int result = 0;
	for(Plugin *plugin : plugins)
	{
		if(!plugin) continue;
		if(on && plugin->on) result++;
		if(show && plugin->show) result++;
	}
	if(mute && this->mute) result++;
	return result;
}

// Only flags not yet set are touched, so a plugin window already open is not opened again. An
// empty slot gets its show flag but has no window to open.
int Module::select_all_toggles(int on, int show, int mute)
{
	for(Plugin *plugin : plugins)
	{
		if(!plugin) continue;
		if(on && !plugin->on) plugin->on = 1;
		if(show && !plugin->show)
		{
			plugin->show = 1;
			if(plugin->plugin_server) plugin->show_gui();
		}
		plugin->update_display();
	}
	if(mute && !this->mute) set_mute(1);
	return 0;
}

// The reverse of select_all_toggles: flags already clear are left alone, and a window is hidden
// only where the slot holds a plugin.
int Module::deselect_all_toggles(int on, int show, int mute)
{
	for(Plugin *plugin : plugins)
	{
		if(!plugin) continue;
		if(on && plugin->on) plugin->on = 0;
		if(show && plugin->show)
		{
			plugin->show = 0;
			if(plugin->plugin_server) plugin->hide_gui();
		}
		plugin->update_display();
	}
	if(mute && this->mute) set_mute(0);
	return 0;
}

// Both lists grow together, so a row picked in items has its place at the same index in locations.
// The label counts from 1 and the location from 0: the third slot reads "#3" and is stored as 2.
int Module::shared_plugins(ArrayList<GX_ListBoxItem *> *items,
						   ArrayList<SharedPluginLocation *> *locations)
{
	for(int i = 0; i < 4; i++)
	{
		if(!plugins[i] || !plugins[i]->plugin_server) continue;
		char text[1100];
		snprintf(text, sizeof(text), "%.1000s: #%d", title, i + 1);
		items->append(new GX_ListBoxItem(text));
		locations->append(new SharedPluginLocation(number_of(), i));
	}
	return 0;
}

int Module::shift_module_pointers(int deleted)
{
	for(Plugin *plugin : plugins)
		if(plugin) plugin->shift_module_pointers(deleted);
	return 0;
}

int Module::swap_plugins(int a, int b)
{
	for(Plugin *plugin : plugins)
		if(plugin) plugin->swap_plugins(a, b);
	return 0;
}

// Without a list the answer is 0, which is also the first module's number, so 0 does not show that
// the module is missing.
int Module::number_of() { return modules ? modules->number_of(this) : 0; }

Track *Module::get_track_of()
{
	return mwindow && mwindow->tracks ? mwindow->tracks->number(number_of()) : nullptr;
}

Patch *Module::get_patch_of()
{
	return mwindow && mwindow->patches ? mwindow->patches->number(number_of()) : nullptr;
}

void Module::take_patch_title()
{
	// A patch handed over in appended is used directly; otherwise it is found by this module's
	// number.
	Patch *patch = appended.number >= 0 ? appended.patch : get_patch_of();
	set_title(patch ? patch->title : "");
}

// The slot number advances only when a block is loaded. With four slots made, blocks one to four
// fill entries 0 to 3, slot is then 4, and a fifth block is read past.
void Module::load_plugin(FileHTAL *file, int offset, int &slot)
{
	if(slot < 4 && plugins[slot])
	{
		plugins[slot++]->load(file, offset, "/PLUGIN");
		return;
	}
	// A surplus slot block is passed over whole, so that its tags do not
	// reach the module.
	while(!file->read_tag())
		if(file->tag.title_is("/PLUGIN")) break;
}

void Module::save_title(FileHTAL *file)
{
	file->tag.set_title("TITLE");
	file->append_tag();
	file->append_text(title);
	file->tag.set_title("/TITLE");
	file->append_tag();
	file->append_newline();
}

void Module::save_plugins(FileHTAL *file)
{
	for(Plugin *plugin : plugins)
		if(plugin) plugin->save(file, "PLUGIN");
}

int Module::render_init(int realtime, int restarting)
{
	for(Plugin *slot : plugins)
		if(slot) slot->render_init(realtime, restarting);
	return 0;
}

int Module::render_stop(int restarting)
{
	for(Plugin *slot : plugins)
		if(slot) slot->render_stop(restarting);
	return 0;
}
