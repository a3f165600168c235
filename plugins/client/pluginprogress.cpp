/*
 * Forwards a plug-in's progress calls to a toolkit progress box, started with the object and
 * stopped by its destructor.
 */
#include "plugins/client/pluginprogress.h"

#include "gxkit/progressbox.h"
#include "gxkit/windowlock.h"

PluginProgress::PluginProgress(const char *title, int64_t length)
	: box(std::make_unique<ProgressBox>("", title, (long)length, 1))
{
	box->pwindow->set_title(title);
	box->start();
}

PluginProgress::~PluginProgress() { box->stop_progress(); }

int PluginProgress::update(int64_t position) { return box->update((long)position); }

int PluginProgress::update_title(const char *title)
{
	box->update_title(title);
	// The box's own thread already runs by now, so the title changes under the window's lock.
	GX_WindowLock hold(box->pwindow.get());
	box->pwindow->set_title(title);
	return 0;
}

int PluginProgress::is_cancelled() const { return box->cancelled(); }
