#include "plugins/client/pluginprogress.h"

#include <string>

#include "gxkit/button.h"
#include "gxkit/mutex.h"
#include "gxkit/progressbar.h"
#include "gxkit/thread.h"
#include "gxkit/window.h"

namespace {

class ProgressCancel : public GX_BigButton
{
public:
	ProgressCancel(int x, int y, std::atomic<int> *cancelled)
		: GX_BigButton(x, y, "Cancel"), cancelled(cancelled)
	{
	}
	int handle_event() override
	{
		*cancelled = 1;
		return 1;
	}
	std::atomic<int> *cancelled;
};

// Closing the window asks to cancel as the button does; the loop ends only
// when the work is done, so that the worker never meets a deleted window.
class ProgressWindow : public GX_Window
{
public:
	ProgressWindow(const char *title, std::atomic<int> *cancelled)
		: GX_Window("", 0xafafaf, title, 340, 100, 340, 100), cancelled(cancelled)
	{
	}
	int close_event() override
	{
		*cancelled = 1;
		return 1;
	}
	std::atomic<int> *cancelled;
};

} // namespace

class PluginProgressThread : public Thread
{
public:
	PluginProgressThread(const char *title, int64_t length, std::atomic<int> *cancelled)
		: Thread(1, 0), title(title), length(length), cancelled(cancelled), made(1)
	{
	}

	~PluginProgressThread() override
	{
		if(window) window->set_done(0);
		join();
		window = nullptr;
	}

	int show()
	{
		if(start()) return 1;
		made.lock();
		return 0;
	}

	GX_Window *window = nullptr;
	GX_ProgressBar *bar = nullptr;

protected:
	void run() override
	{
		auto box = std::make_unique<ProgressWindow>(title.c_str(), cancelled);
		box->add_tool(bar = new GX_ProgressBar(10, 20, 320, 20, (long)length));
		box->add_tool(new ProgressCancel(135, 60, cancelled));
		window = box.get();
		made.unlock();
		box->run_window();
	}

private:
	std::string title;
	int64_t length;
	std::atomic<int> *cancelled;
	// Taken from the start: released once the window exists.
	Mutex made;
};

PluginProgress::PluginProgress(const char *title, int64_t length)
	: thread(std::make_unique<PluginProgressThread>(title, length, &cancelled))
{
	thread->show();
}

PluginProgress::~PluginProgress() = default;

int PluginProgress::update(int64_t position)
{
	if(GX_Window *window = thread->window)
	{
		window->lock_window();
		thread->bar->update((long)position);
		window->unlock_window();
	}
	return cancelled.load();
}

int PluginProgress::update_title(const char *title)
{
	if(GX_Window *window = thread->window)
	{
		window->lock_window();
		window->set_title(title);
		window->unlock_window();
	}
	return 0;
}
