/*
 * Finds plug-in programs and fills the caller's list with those that answer a query. The
 * directories come from a built-in default, the environment and the stored settings, and are
 * completed, scanned and written back. The servers live until delete_plugins is called on the
 * list.
 */
#include "core/initplugins.h"
#include "gxkit/defaults.h"
#include "gxkit/filesystem.h"
#include "render/pluginhost/pluginserver.h"

#include <cstdio>
#include <cstdlib>

#ifndef OSTREL_GLOBAL_PLUGIN_DIR
#define OSTREL_GLOBAL_PLUGIN_DIR "/usr/local/ostrel/plugins"
#endif

namespace {

void scan(FileSystem &fs, const char *dir, const char *failure, ArrayList<PluginServer *> *plugindb)
{
	// An empty name means that no directory is set, so it is skipped without the failure message.
	if(!dir[0]) return;
	if(fs.update(dir))
	{
		printf("%s", failure);
		return;
	}
	for(int i = 0; i < fs.total_files(); i++)
	{
		FileItem *item = fs.get_entry(i);
		if(item->get_is_dir()) continue;
		auto *server = new PluginServer(item->get_path());
		// Only a server whose query returns 0 joins the list; any other is deleted here because
		// nothing else holds it.
		if(server->query_plugin() == 0)
			plugindb->append(server);
		else
			delete server;
	}
}

} // namespace

const char *default_global_plugin_dir()
{
	// A build's own plug-ins can be named for a run from the build tree.
	const char *from_environment = getenv("GLOBAL_PLUGIN_DIR");
	return from_environment && from_environment[0] ? from_environment : OSTREL_GLOBAL_PLUGIN_DIR;
}

int init_plugins(Defaults *defaults, ArrayList<PluginServer *> *plugindb, char *local_plugin_dir,
				 char *global_plugin_dir)
{
	// The fallbacks go in first, since the stored settings are read into the same buffers
	// afterwards.
	snprintf(global_plugin_dir, GX_PATH_LENGTH, "%s", default_global_plugin_dir());
	local_plugin_dir[0] = 0;
	defaults->get("GLOBAL_PLUGIN_DIR", global_plugin_dir, GX_PATH_LENGTH);
	defaults->get("LOCAL_PLUGIN_DIR", local_plugin_dir, GX_PATH_LENGTH);
	if(global_plugin_dir[0]) FileSystem::complete_path(global_plugin_dir, GX_PATH_LENGTH);
	if(local_plugin_dir[0]) FileSystem::complete_path(local_plugin_dir, GX_PATH_LENGTH);

	FileSystem fs;
	fs.set_filter(".plugin");
	scan(fs, global_plugin_dir, "Couldn't open global plugin directory.\n", plugindb);
	scan(fs, local_plugin_dir, "Couldn't open local plugin directory.\n", plugindb);
	fflush(stdout);

	defaults->update("GLOBAL_PLUGIN_DIR", global_plugin_dir);
	defaults->update("LOCAL_PLUGIN_DIR", local_plugin_dir);
	return 0;
}

int delete_plugins(ArrayList<PluginServer *> *plugindb)
{
	for(int i = 0; i < plugindb->total; i++)
	{
		delete plugindb->values[i];
		// Nulling the entry lets a second call pass over it, as deleting null does nothing.
		plugindb->values[i] = nullptr;
	}
	return 0;
}
