#ifndef OSTREL_PLUGINCLIENTWINDOW_H
#define OSTREL_PLUGINCLIENTWINDOW_H

#include "gxkit/mutex.h"
#include "gxkit/thread.h"
#include "gxkit/window.h"
#include "plugins/client/pluginclient.h"

// The settings window of an effect: the toolkit's default display, the
// plug-ins' background colour, the client's window title, the effect's size
// as its minimum too, hidden unless the host asked for it shown.  Closing it
// hides it and tells the host, which then ends the instance.
class PluginClientWindow : public GX_Window
{
public:
	static constexpr int BACKGROUND = 0xafafaf;

	PluginClientWindow(PluginClient *client, int w, int h, int min_w, int min_h);

	int close_event() override;

	PluginClient *client;
};

// The thread that owns an effect's settings window.  Window derives from
// PluginClientWindow and is made as Window(plugin); its create_objects()
// builds the widgets.  Every widget change writes the setting into the main
// object and calls send_configure_change(); settings from the host update
// the widgets between lock_window() and unlock_window().
template <class Window, class Main>
class PluginClientThread : public Thread
{
public:
	explicit PluginClientThread(Main *plugin)
		: Thread(1, 0), plugin(plugin), window_made(1)
	{
	}

	~PluginClientThread() override
	{
		hide();
	}

	// Starts the thread; returns once the window exists.
	int show()
	{
		if(start()) return 1;
		window_made.lock();
		return 0;
	}

	// Ends the window's loop and waits for the thread.
	int hide()
	{
		if(window) window->set_done(0);
		join();
		return 0;
	}

	// The window with its lock taken, for another thread; null without one.
	Window *lock_window()
	{
		if(!window) return nullptr;
		window->lock_window();
		return window;
	}

	void unlock_window()
	{
		if(window) window->unlock_window();
	}

	Window *window = nullptr;
	Main *plugin;

protected:
	void run() override
	{
		window = new Window(plugin);
		window->create_objects();
		window_made.unlock();
		window->run_window();
		Window *done = window;
		window = nullptr;
		delete done;
	}

private:
	// Taken from the start: released once the window exists.
	Mutex window_made;
};

#endif
