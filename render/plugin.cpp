#include "render/plugin.h"
#include "render/amodule.h"
#include "render/module.h"
#include "render/vmodule.h"
#include "core/fixedtext.h"

#include <string>

Plugin::Plugin(MainWindow *mwindow, Module *module, int number)
	: AttachmentPoint(mwindow), plugin_number(number), module(module)
{
	on = 1;
	show = 1;
	set_title(default_title());
}

Plugin::~Plugin() = default;

int Plugin::update_derived() { return 0; }
int Plugin::set_show_derived(int) { return 0; }
const char *Plugin::default_title() { return "Plugin"; }

const char *Plugin::get_module_title() { return module ? module->title : ""; }

int Plugin::update_display() { return 0; }
int Plugin::use_gui() { return 0; }
int Plugin::get_plugin_number() { return plugin_number; }
int Plugin::swap_modules(int, int) { return 0; }

int Plugin::set_string()
{
	if(!plugin_server || !use_gui()) return 0;
	std::string text = std::string(get_module_title()) + ": " + title + "\n";
	char string[ATTACHMENT_TITLE_SIZE];
	copy_text(string, text.c_str(), sizeof(string), "Plugin::set_string");
	plugin_server->set_string(string);
	return 0;
}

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

VPlugin::VPlugin(MainWindow *mwindow, VModule *module, int number)
	: Plugin(mwindow, module, number), vmodule(module)
{
}
