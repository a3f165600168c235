/*
 * Serves the settings-window queue on a thread of its own. start_gui_server makes the queue and
 * takes completion_lock, the loop in run answers or forwards each code, and run frees the queue
 * and gives the lock back when it ends.
 */
#include "render/pluginhost/pluginguiserver.h"

#include <cstdio>
#include <cstring>

#include "render/pluginhost/pluginserver.h"

using namespace plugin_protocol;

PluginGUIServer::PluginGUIServer(PluginServer *server) : Thread(1, 0), server(server)
{
	title[0] = 0;
}

PluginGUIServer::~PluginGUIServer()
{
	join();
	delete messages;
}

int PluginGUIServer::start_gui_server(const char *title)
{
	messages = new Messages(HOST_READS, HOST_WRITES, -1);
	if(!messages->is_valid())
	{
		fprintf(stderr, "PluginGUIServer::start_gui_server: no GUI queue\n");
		delete messages;
		messages = nullptr;
		return 1;
	}
	messages->set_watch(&watch);
	if(!title) title = "";
	if(strlen(title) > (size_t)TITLE_MAX)
		fprintf(stderr, "PluginGUIServer::start_gui_server: window title cut to %d characters\n",
				TITLE_MAX);
	snprintf(this->title, sizeof(this->title), "%s", title);
	// Taken before start(), so that the lock is already held when the thread begins to run.
	completion_lock.lock();
	if(start())
	{
		completion_lock.unlock();
		return 1;
	}
	return 0;
}

void PluginGUIServer::run()
{
	running_id = std::this_thread::get_id();
	while(true)
	{
		int64_t code;
		// A failed read: the child ended or the queue went away.
		if(messages->read_number(&code)) break;
		if(code == GET_GUI_TITLE)
		{
			messages->write_message(title);
		}
		else if(code == CONFIGURE_CHANGE)
		{
			char *text = messages->read_message_raw();
			if(!text) break;
			server->gui_configuration_change(text);
		}
		else if(code == COMPLETED)
		{
			// This ends in close_plugin on this very thread, which can't join itself; a later
			// reap_threads does that.
			server->gui_window_closed();
			break;
		}
	}
	// The queue goes only once the watcher can no longer post to it.
	server->wait_for_child();
	delete messages;
	messages = nullptr;
	completion_lock.unlock();
}
