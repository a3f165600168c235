#ifndef OSTREL_PLUGIN_H
#define OSTREL_PLUGIN_H

#include "core/attachmentpoint.h"

class AModule;
class MainWindow;
class Module;
class VModule;

// One of the four effect slots of a console strip, numbered 1 to 4.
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
	virtual int use_gui();

	int get_plugin_number();
	// Gives an open effect window the strip's and the slot's title.
	int set_string();
	int swap_modules(int, int);
	// After a module was deleted: references to it are emptied, later ones
	// drop by one.
	int shift_module_pointers(int deleted);
	// After modules a and b changed places.
	int swap_plugins(int a, int b);

	int plugin_number;
	Module *module;
};

class APlugin : public Plugin
{
public:
	APlugin(MainWindow *mwindow, AModule *module, int number);
	AModule *amodule;
};

class VPlugin : public Plugin
{
public:
	VPlugin(MainWindow *mwindow, VModule *module, int number);
	VModule *vmodule;
};

#endif
