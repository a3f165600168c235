#ifndef OSTREL_PLUGIN_H
#define OSTREL_PLUGIN_H

#include "core/attachmentpoint.h"

#include <memory>
#include <mutex>

class AModule;
class ConsoleStrip;
class GX_Title;
class GX_Window;
class MainWindow;
class Module;
class Plugin;
class PluginOnToggle;
class PluginPopup;
class PluginShowToggle;
class VModule;

// Whether a slot still exists, for a thread that works on it past the
// locks of the lists that own it (the attach dialog).  The slot's owner
// ends the life under `lock` before the slot goes; a user holds `lock`
// while it works on `plugin`.
struct SlotLife
{
	explicit SlotLife(Plugin *plugin) : plugin(plugin) {}
	std::mutex lock;
	Plugin *plugin;
};

// One of the four effect slots of a console strip, numbered 1 to 4, with
// its widgets in the strip window: the menu, the Show and On toggles.
class Plugin : public AttachmentPoint
{
public:
	Plugin(MainWindow *mwindow, Module *module, int number);
	~Plugin() override;

	int update_derived() override;
	int set_show_derived(int show) override;
	const char *default_title() override;
	const char *get_module_title() override;
	int update_display() override;
	// 1 when the slot's strip window exists.
	virtual int use_gui();

	// The widgets at (x, y) in the strip window, when it exists; the
	// console window's thread calls it while it builds the strip.
	int create_objects(int x, int y);
	// The widgets that exist move to the same places from (x, y).
	int resize_plugin(int x, int y);
	// The strip window that held the widgets goes.
	void forget_widgets();
	int get_plugin_number();
	// Gives an open effect window the strip's and the slot's title.
	int set_string();
	int swap_modules(int, int);
	// After a module was deleted: references to it are emptied, later ones
	// drop by one.
	int shift_module_pointers(int deleted);
	// After modules a and b changed places.
	int swap_plugins(int a, int b);
	// The slot is about to go: a thread holding its life finds it gone.
	void end_life();

	int plugin_number;
	Module *module;
	PluginPopup *popup = nullptr;
	PluginShowToggle *show_toggle = nullptr;
	PluginOnToggle *on_toggle = nullptr;
	GX_Title *show_title = nullptr;
	GX_Title *on_title = nullptr;
	std::shared_ptr<SlotLife> life;

protected:
	// The strip window, or null; read under the console window's lock.
	ConsoleStrip *strip_window();
	GX_Window *console_window();
};

class APlugin : public Plugin
{
public:
	APlugin(MainWindow *mwindow, AModule *module, int number);
	int use_gui() override;
	AModule *amodule;
};

class VPlugin : public Plugin
{
public:
	VPlugin(MainWindow *mwindow, VModule *module, int number);
	int use_gui() override;
	VModule *vmodule;
};

#endif
