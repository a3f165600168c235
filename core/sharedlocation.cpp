/*
 * Keeps a console module number, alone or paired with a plugin slot, as a single HTAL tag. Each
 * save sets the title and properties and appends the tag, while each load takes its values from
 * the tag the file holds at that moment, so the caller must have read it already.
 */
#include "core/sharedlocation.h"
#include "core/filehtal.h"

SharedPluginLocation::SharedPluginLocation(int module, int plugin) : module(module), plugin(plugin)
{
}

int SharedPluginLocation::save(FileHTAL *file)
{
	file->tag.set_title("SHARED");
	file->tag.set_property("MODULE", (long)module);
	file->tag.set_property("PLUGIN", (long)plugin);
	file->append_tag();
	return 0;
}

int SharedPluginLocation::load(FileHTAL *file, int track_offset)
{
	// Only the module is shifted: with track_offset 4, a stored 2 becomes 6 and a missing MODULE
	// gives 4.
	module = track_offset + file->tag.get_property("MODULE", 0);
	plugin = file->tag.get_property("PLUGIN", 0);
	return 0;
}

bool SharedPluginLocation::operator==(const SharedPluginLocation &that) const
{
	return module == that.module && plugin == that.plugin;
}

SharedModuleLocation::SharedModuleLocation(int module) : module(module) {}

int SharedModuleLocation::save(FileHTAL *file)
{
	file->tag.set_title("MODULE");
	file->tag.set_property("MODULE", (long)module);
	file->append_tag();
	return 0;
}

int SharedModuleLocation::load(FileHTAL *file, int track_offset)
{
	module = track_offset + file->tag.get_property("MODULE", 0);
	return 0;
}

bool SharedModuleLocation::operator==(const SharedModuleLocation &that) const
{
	return module == that.module;
}
