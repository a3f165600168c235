#include "core/attachmentpoint.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/pathname.h"

#include <cstdio>
#include <cstring>
#include <string>

AttachmentPoint::AttachmentPoint(MainWindow *mwindow)
	: mwindow(mwindow)
{
	data[0] = 0;
	title[0] = 0;
	reset_parameters();
}

AttachmentPoint::AttachmentPoint(AttachmentPoint *other)
	: AttachmentPoint(other->mwindow)
{
	copy_from(*other);
}

AttachmentPoint::~AttachmentPoint()
{
	if(plugin_server) detach(1);
	reset_parameters();
}

AttachmentPoint &AttachmentPoint::operator=(const AttachmentPoint &other)
{
	copy_from(other);
	return *this;
}

int AttachmentPoint::update_derived() { return 0; }
int AttachmentPoint::set_show_derived(int) { return 0; }
const char *AttachmentPoint::default_title() { return ""; }
const char *AttachmentPoint::get_module_title() { return "AttachmentPoint::get_module_title"; }
int AttachmentPoint::update_display() { return 0; }
int AttachmentPoint::update_edit(int) { return 0; }

int AttachmentPoint::reset_parameters()
{
	in = out = show = on = 0;
	plugin_type = 0;
	plugin_server = nullptr;
	set_data("");
	has_data = 0;
	set_title(default_title());
	render_channels = 0;
	channel_counter = 0;
	return 0;
}

void AttachmentPoint::get_data(char *out_text, int size)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	copy_text(out_text, data, size, "AttachmentPoint::get_data");
}

void AttachmentPoint::set_data(const char *text)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	copy_text(data, text, sizeof(data), "AttachmentPoint::set_data");
}

void AttachmentPoint::set_title(const char *text)
{
	copy_text(title, text, sizeof(title), "AttachmentPoint::set_title");
}

int AttachmentPoint::is_unresolved()
{
	return plugin_type == 1 && !plugin_server;
}

int AttachmentPoint::update(int kind, int in, int out, const char *title,
	SharedPluginLocation *plugin_location, SharedModuleLocation *module_location)
{
	plugin_type = kind;
	this->in = in;
	this->out = out;
	set_title(title);
	if(plugin_location && module_location)
	{
		shared_plugin_location = *plugin_location;
		shared_module_location = *module_location;
	}
	update_derived();
	return 0;
}

PluginServer *AttachmentPoint::find_server()
{
	if(!mwindow || !mwindow->plugindb) return nullptr;
	ArrayList<PluginServer*> *plugindb = mwindow->plugindb;
	for(int i = 0; i < plugindb->total; i++)
	{
		PluginServer *server = plugindb->values[i];
		if(server && server->title && !strcmp(server->title, title)) return server;
	}
	return nullptr;
}

int AttachmentPoint::attach(int loading)
{
	int result = 0;
	if(plugin_type == 1 && !plugin_server)
	{
		PluginServer *found = find_server();
		if(!found)
		{
			// The slot stays unresolved with its kind, title and settings.
			if(!missing_reported)
			{
				fprintf(stderr, "AttachmentPoint::attach: the plug-in \"%s\" is missing; "
					"it is bypassed and its settings are kept.\n", title);
				missing_reported = 1;
			}
			result = 1;
		}
		else
		{
			plugin_server = new PluginServer(*found);
			plugin_server->set_mainwindow(mwindow);
			if(show)
			{
				show_gui();
				if(plugin_server->is_running())
				{
					set_data(plugin_server->save_data());
					has_data = 1;
				}
			}
			else if(!loading)
			{
				if(!plugin_server->open_plugin())
				{
					plugin_server->load_defaults();
					set_data(plugin_server->save_data());
					has_data = 1;
					plugin_server->close_plugin();
				}
			}
		}
	}
	update_edit(loading);
	return result;
}

int AttachmentPoint::detach(int update)
{
	if(plugin_type == 0) return 0;
	if(plugin_server)
	{
		std::lock_guard<std::recursive_mutex> guard(slot_lock);
		plugin_server->close_plugin();
		delete plugin_server;
		plugin_server = nullptr;
	}
	set_data("");
	has_data = 0;
	plugin_type = 0;
	set_title(default_title());
	if(update) update_edit(0);
	return 0;
}

int AttachmentPoint::show_gui()
{
	if(!plugin_server || plugin_server->is_running()) return 0;
	// The window title is cut to the 1024 bytes the plug-in takes.
	std::string text = std::string(get_module_title()) + ": " + title + "\n";
	char window_title[ATTACHMENT_TITLE_SIZE];
	copy_text(window_title, text.c_str(), sizeof(window_title), "AttachmentPoint::show_gui");
	if(plugin_server->open_plugin(this, window_title)) return 0;
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	if(data[0]) plugin_server->get_configuration_change(data);
	return 0;
}

int AttachmentPoint::hide_gui()
{
	if(plugin_server && plugin_server->is_running())
	{
		std::lock_guard<std::recursive_mutex> guard(slot_lock);
		set_data(plugin_server->save_data());
		has_data = 1;
		plugin_server->close_plugin();
	}
	return 0;
}

void AttachmentPoint::gui_configuration_change(const char *text)
{
	get_configuration_change(text);
}

void AttachmentPoint::gui_closed()
{
	set_show(0);
}

int AttachmentPoint::set_show(int show)
{
	if(!plugin_server) return 0;
	set_show_derived(show);
	this->show = show;
	return 0;
}

int AttachmentPoint::get_configuration_change(const char *text)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	set_data(text);
	has_data = 1;
	return 0;
}

int AttachmentPoint::save(FileHTAL *file, const char *tag_title)
{
	file->tag.set_title(tag_title);
	file->tag.set_property("TYPE", (long)plugin_type);
	file->append_tag();
	file->append_newline();

	const char *flags[] = { "IN", "OUT", "SHOW", "ON" };
	int values[] = { in, out, show, on };
	for(int i = 0; i < 4; i++)
	{
		if(!values[i]) continue;
		file->tag.set_title(flags[i]);
		file->append_tag();
	}

	if(plugin_type == 2) shared_plugin_location.save(file);
	if(plugin_type == 3) shared_module_location.save(file);

	if(plugin_type != 0 && (plugin_server || has_data))
	{
		std::lock_guard<std::recursive_mutex> guard(slot_lock);
		file->tag.set_title("DATA");
		file->append_tag();
		file->append_newline();
		file->append_text(data);
		file->tag.set_title("/DATA");
		file->append_tag();
		file->append_newline();
	}

	if(plugin_type != 0)
	{
		file->tag.set_title("TITLE");
		file->append_tag();
		file->append_text(title);
		file->tag.set_title("/TITLE");
		file->append_tag();
		file->append_newline();
	}

	char closing[ATTACHMENT_TITLE_SIZE + 2];
	snprintf(closing, sizeof(closing), "/%s", tag_title);
	file->append_newline();
	file->tag.set_title(closing);
	file->append_tag();
	file->append_newline();
	return 0;
}

int AttachmentPoint::load(FileHTAL *file, int track_offset, const char *closing_title)
{
	in = out = show = on = 0;
	plugin_type = file->tag.get_property("TYPE", 0);

	while(!file->read_tag())
	{
		HTALTag &tag = file->tag;
		if(tag.title_is(closing_title)) break;
		if(tag.title_is("IN")) in = 1;
		else if(tag.title_is("OUT")) out = 1;
		else if(tag.title_is("SHOW")) show = 1;
		else if(tag.title_is("ON")) on = 1;
		else if(tag.title_is("SHARED")) shared_plugin_location.load(file, track_offset);
		else if(tag.title_is("MODULE")) shared_module_location.load(file, track_offset);
		else if(tag.title_is("DATA"))
		{
			std::lock_guard<std::recursive_mutex> guard(slot_lock);
			file->read_text_until("/DATA", data, sizeof(data));
			// The writer puts a newline after the DATA tag; it is not part of
			// the settings.
			if(data[0] == '\n') memmove(data, data + 1, strlen(data));
			has_data = 1;
		}
		else if(tag.title_is("TITLE"))
			set_title(file->read_text());
	}

	if(plugin_type == 1) attach(1);
	update_display();
	return 0;
}

int AttachmentPoint::copy_from(const AttachmentPoint &other)
{
	if(this == &other) return 0;
	detach(1);
	shared_plugin_location = other.shared_plugin_location;
	shared_module_location = other.shared_module_location;
	in = other.in;
	out = other.out;
	show = other.show;
	on = other.on;
	plugin_type = other.plugin_type;
	mwindow = other.mwindow;
	set_title(other.title);
	set_data(other.data);
	has_data = other.has_data;
	return 0;
}

int AttachmentPoint::identical(const AttachmentPoint &other)
{
	if(plugin_type != other.plugin_type) return 0;
	switch(plugin_type)
	{
		case 0: return 1;
		case 1: return !strcmp(title, other.title) && !strcmp(data, other.data);
		case 2: return shared_plugin_location == other.shared_plugin_location;
		case 3: return shared_module_location == other.shared_module_location;
	}
	return 0;
}

bool AttachmentPoint::operator==(const AttachmentPoint &other)
{
	return identical(other) != 0;
}

int AttachmentPoint::singlechannel()
{
	return 0;
}

int AttachmentPoint::multichannel_shared(int)
{
	return 0;
}

int AttachmentPoint::dump()
{
	printf("\t\tattachmentpoint %p\n", (void*)this);
	return 0;
}
