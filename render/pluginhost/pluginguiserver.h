#ifndef OSTREL_PLUGINGUISERVER_H
#define OSTREL_PLUGINGUISERVER_H

#include <atomic>
#include <thread>

#include "gxkit/mutex.h"
#include "gxkit/thread.h"
#include "render/pluginhost/messages.h"
#include "render/pluginhost/plugin_protocol.h"

class PluginServer;

// Serves the GUI queue of one instance that shows its settings window: the
// window title, every settings change, and the window's close.
class PluginGUIServer : public Thread
{
public:
	explicit PluginGUIServer(PluginServer *server);
	~PluginGUIServer() override;

	// Creates the GUI queue, keeps the title (cut to 1023 characters) and
	// starts the thread: 0 when done, 1 on failure (reported).
	int start_gui_server(const char *title);
	int get_queue_id() const { return messages ? messages->get_id() : -1; }
	// 1 when called from this thread.
	int is_self() const { return running_id.load() == std::this_thread::get_id(); }

	Messages *messages = nullptr;
	PluginServer *server;
	// Held while the thread runs.
	Mutex completion_lock;
	char title[plugin_protocol::TITLE_MAX + 1];
	// Wakes the reader when the child ends.
	MessageWatch watch;

protected:
	void run() override;

private:
	std::atomic<std::thread::id> running_id;
};

#endif
