#ifndef OSTREL_PLUGINPROGRESS_H
#define OSTREL_PLUGINPROGRESS_H

#include <atomic>
#include <cstdint>
#include <memory>

class PluginProgressThread;

// The progress window of a non-realtime plug-in's interactive instance: a
// bar and a Cancel button in a window of its own thread, so that the work
// goes on in the caller's.  The window closes when the object goes.
class PluginProgress
{
public:
	PluginProgress(const char *title, int64_t length);
	~PluginProgress();

	PluginProgress(const PluginProgress &) = delete;
	PluginProgress &operator=(const PluginProgress &) = delete;

	// Moves the bar; 1 once the user has pressed Cancel.
	int update(int64_t position);
	int update_title(const char *title);
	int is_cancelled() const { return cancelled.load(); }

private:
	std::atomic<int> cancelled{ 0 };
	std::unique_ptr<PluginProgressThread> thread;
};

#endif
