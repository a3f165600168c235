/*
 * Builds the widgets of one effect slot in its console strip, keeps them in step with the slot's
 * fields, and corrects the slot's module numbers when modules go or change places. create_objects
 * fills the widget pointers, forget_widgets clears them, and the methods that use them test for
 * null. Updates of existing widgets take the console window's lock unless the calling thread
 * already holds it; resize_plugin leaves locking to its caller.
 */
#include "render/plugin.h"
#include "core/fixedtext.h"
#include "render/amodule.h"
#include "render/console.h"
#include "render/consolestrip.h"
#include "render/module.h"
#include "render/vmodule.h"
#include "gxkit/title.h"
#include "gxkit/windowlock.h"

#include <string>

Plugin::Plugin(MainWindow *mwindow, Module *module, int number)
	: AttachmentPoint(mwindow),
	  plugin_number(number),
	  module(module),
	  life(std::make_shared<SlotLife>(this))
{
	on = 1;
	show = 1;
	// During construction this virtual call reaches Plugin::default_title, even when an APlugin or
	// VPlugin is being built.
	set_title(default_title());
}

Plugin::~Plugin() { end_life(); }

// Waits for a thread that holds the life's lock, then clears the pointer, so the next holder finds
// null. The SlotLife itself stays for other owners of the shared pointer, and a second call, as
// from the destructor, only stores null again.
void Plugin::end_life()
{
	if(!life) return;
	std::lock_guard<std::mutex> hold(life->lock);
	life->plugin = nullptr;
}

const char *Plugin::default_title() { return "Plugin"; }
const char *Plugin::get_module_title() { return module ? module->title : ""; }
int Plugin::use_gui() { return 0; }
int Plugin::get_plugin_number() { return plugin_number; }
int Plugin::swap_modules(int, int) { return 0; }

ConsoleStrip *Plugin::strip_window() { return module ? module->get_gui() : nullptr; }

GX_Window *Plugin::console_window()
{
	return module && module->console ? module->console->gui : nullptr;
}

int Plugin::create_objects(int x, int y)
{
	ConsoleStrip *strip = strip_window();
	if(!strip) return 0;
	// Slots count from 1 and the strip's arrays from 0: slot 3 uses index 2.
	const int slot = plugin_number - 1;
	char text[ATTACHMENT_TITLE_SIZE];
	get_title(text, sizeof(text));
	strip->add_subwindow(popup = new PluginPopup(strip, slot, x, y, text, in, out));
	strip->add_subwindow(show_toggle = new PluginShowToggle(strip, slot, x + 10, y + 23, show));
	strip->add_subwindow(show_title = new GX_Title(x + 30, y + 25, "Show"));
	strip->add_subwindow(on_toggle = new PluginOnToggle(strip, slot, x + 60, y + 23, on));
	strip->add_subwindow(on_title = new GX_Title(x + 80, y + 25, "On"));
	strip->slot_menus[slot] = popup;
	strip->show_toggles[slot] = show_toggle;
	strip->on_toggles[slot] = on_toggle;
	return 0;
}

// The offsets repeat those of create_objects and must change together with them.
int Plugin::resize_plugin(int x, int y)
{
	if(popup) popup->reposition_window(x, y);
	if(show_toggle) show_toggle->reposition_window(x + 10, y + 23);
	if(show_title) show_title->reposition_window(x + 30, y + 25);
	if(on_toggle) on_toggle->reposition_window(x + 60, y + 23);
	if(on_title) on_title->reposition_window(x + 80, y + 25);
	return 0;
}

void Plugin::forget_widgets()
{
	popup = nullptr;
	show_toggle = nullptr;
	on_toggle = nullptr;
	show_title = nullptr;
	on_title = nullptr;
}

int Plugin::update_derived()
{
	GX_WindowLock lock(console_window(), GX_WindowLock::UnlessHeld{});
	if(!popup) return 0;
	char text[ATTACHMENT_TITLE_SIZE];
	get_title(text, sizeof(text));
	popup->update(in, out, text);
	return 0;
}

// The argument hides the member of the same name, which is not changed here. When the wait for the
// window gives up, the result is still 0 and the toggle stays as it was.
int Plugin::set_show_derived(int show)
{
	GX_Window *window = console_window();
	if(window && !window->lock_held_here())
	{
		// The effect's window thread calls here; the console window's
		// thread may be closing this effect and waiting for that thread,
		// and then it sets the toggle itself.
		if(window->timed_lock_window(1000)) return 0;
		if(show_toggle && show_toggle->get_value() != show) show_toggle->update(show);
		window->unlock_window();
		return 0;
	}
	if(show_toggle && show_toggle->get_value() != show) show_toggle->update(show);
	return 0;
}

int Plugin::update_display()
{
	GX_WindowLock lock(console_window(), GX_WindowLock::UnlessHeld{});
	char text[ATTACHMENT_TITLE_SIZE];
	get_title(text, sizeof(text));
	if(popup) popup->update(in, out, text);
	if(show_toggle && show_toggle->get_value() != show) show_toggle->update(show);
	if(on_toggle && on_toggle->get_value() != on) on_toggle->update(on);
	return 0;
}

int Plugin::set_string()
{
	// The base use_gui returns 0, so a plain Plugin stops here. Otherwise module title "Drums" and
	// slot title "Gain" give "Drums: Gain" and a line end.
	if(!plugin_server || !use_gui()) return 0;
	char slot_title[ATTACHMENT_TITLE_SIZE];
	get_title(slot_title, sizeof(slot_title));
	std::string text = std::string(get_module_title()) + ": " + slot_title + "\n";
	char string[ATTACHMENT_TITLE_SIZE];
	copy_text(string, text.c_str(), sizeof(string), "Plugin::set_string");
	plugin_server->set_string(string);
	return 0;
}

// With module 2 deleted, a reference to 5 becomes 4, one to 2 is detached and one to 1 stays.
// Plugin types other than 2 and 3 are left alone.
int Plugin::shift_module_pointers(int deleted)
{
	int *number = plugin_type == 2   ? &shared_plugin_location.module
				  : plugin_type == 3 ? &shared_module_location.module
									 : nullptr;
	if(!number) return 0;
	if(*number > deleted)
		(*number)--;
	else if(*number == deleted)
		detach(1);
	return 0;
}

int Plugin::swap_plugins(int a, int b)
{
	int *number = plugin_type == 2   ? &shared_plugin_location.module
				  : plugin_type == 3 ? &shared_module_location.module
									 : nullptr;
	if(!number) return 0;
	// At most one branch may run: with a = 1 and b = 3, two independent tests would turn 1 into 3
	// and back.
	if(*number == a)
		*number = b;
	else if(*number == b)
		*number = a;
	return 0;
}

APlugin::APlugin(MainWindow *mwindow, AModule *module, int number)
	: Plugin(mwindow, module, number), amodule(module)
{
}

int APlugin::use_gui()
{
	GX_WindowLock lock(console_window(), GX_WindowLock::UnlessHeld{});
	return amodule && amodule->gui ? 1 : 0;
}

VPlugin::VPlugin(MainWindow *mwindow, VModule *module, int number)
	: Plugin(mwindow, module, number), vmodule(module)
{
}

int VPlugin::use_gui()
{
	GX_WindowLock lock(console_window(), GX_WindowLock::UnlessHeld{});
	return vmodule && vmodule->gui ? 1 : 0;
}
