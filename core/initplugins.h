#ifndef OSTREL_INITPLUGINS_H
#define OSTREL_INITPLUGINS_H

#include "core/arraylist.h"

class Defaults;
class PluginServer;

// The directory searched for plug-in programs when neither the rc file nor
// the environment names one.
const char *default_global_plugin_dir();

// Fills both 1024-byte directory buffers and the plug-in list: every program
// ending ".plugin" in the global directory, then in the personal one, each in
// listing order, that answers its query.  Returns 0.
int init_plugins(Defaults *defaults, ArrayList<PluginServer *> *plugindb, char *local_plugin_dir,
				 char *global_plugin_dir);
// Deletes every server of the list; the entries stay.  Returns 0.
int delete_plugins(ArrayList<PluginServer *> *plugindb);

#endif
