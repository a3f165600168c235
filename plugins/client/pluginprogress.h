#ifndef OSTREL_PLUGINPROGRESS_H
#define OSTREL_PLUGINPROGRESS_H

#include <cstdint>
#include <memory>

class ProgressBox;

// The progress window of a non-realtime plug-in's interactive instance: the
// toolkit's progress box with Cancel, titled as the plug-in says, in a thread
// of its own so that the work goes on in the caller's.  The window closes
// when the object goes.
class PluginProgress
{
public:
	PluginProgress(const char *title, int64_t length);
	~PluginProgress();

	PluginProgress(const PluginProgress &) = delete;
	PluginProgress &operator=(const PluginProgress &) = delete;

	// Moves the bar; 1 once the user has pressed Cancel.
	int update(int64_t position);
	// The window's title and its text.
	int update_title(const char *title);
	int is_cancelled() const;

private:
	std::unique_ptr<ProgressBox> box;
};

#endif
