#ifndef OSTREL_PLUGINCLIENTWINDOW_H
#define OSTREL_PLUGINCLIENTWINDOW_H

#include <memory>
#include <pthread.h>

#include "gxkit/button.h"
#include "gxkit/mutex.h"
#include "gxkit/thread.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"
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
// the widgets with the window's lock held (with_window).
template <class Window, class Main>
class PluginClientThread : public Thread
{
public:
	explicit PluginClientThread(Main *plugin) : Thread(1, 0), plugin(plugin), window_made(1) {}

	~PluginClientThread() override { hide(); }

	// Starts the thread; returns once the window exists.
	int show()
	{
		if(start()) return 1;
		window_made.lock();
		return 0;
	}

	// Ends the window's loop, waits for the thread and deletes the window.
	// The window lives until then, also when its loop ended by itself (a
	// close, or a display that could not open), so that the command loop
	// never reaches a window that is gone.
	int hide()
	{
		if(window) window->set_done(0);
		join();
		delete window;
		window = nullptr;
		return 0;
	}

	// 1 in the thread that runs the window (its handlers hold the window's
	// lock already).
	int in_window_thread() const { return running && pthread_equal(pthread_self(), runner); }

	Window *window = nullptr;
	Main *plugin;

protected:
	void run() override
	{
		runner = pthread_self();
		running = 1;
		window = new Window(plugin);
		window->create_objects();
		const int failed = window->create_failed();
		window_made.unlock();
		// A window that cannot open counts as closed at once: the host
		// hears it as it hears the window manager's close.
		if(failed)
			plugin->send_hide_gui();
		else
			window->run_window();
	}

private:
	// Written before show() returns, read while the thread runs.
	pthread_t runner{};
	int running = 0;
	// Taken from the start: released once the window exists.
	Mutex window_made;
};

// The settings-window side of an effect's main object: show_gui() loads the
// rc defaults and opens the window in its own thread, hide_gui() saves them
// and ends it, and the title and visibility from the host reach the window
// under its lock.  Base is the client class (PluginVClient or PluginAClient)
// and Main the effect that derives from this.  Main's destructor calls
// end_gui() so that the window never outlives the settings it shows.
template <class Base, class Window, class Main>
class PluginWindowHost : public Base
{
public:
	using Base::Base;

	int set_string() override
	{
		with_window([this](Window *window) { window->set_title(this->gui_string); });
		return 0;
	}

	int show_gui() override
	{
		this->load_defaults();
		thread = std::make_unique<PluginClientThread<Window, Main>>(static_cast<Main *>(this));
		thread->show();
		return 0;
	}

	int hide_gui() override
	{
		this->save_defaults();
		end_gui();
		return 0;
	}

	int show_window() override
	{
		with_window([](Window *window) { window->show_window(); });
		return 0;
	}

	int hide_window() override
	{
		with_window([](Window *window) { window->hide_window(); });
		return 0;
	}

	// Runs fn(window) with the window locked; nothing while no window is open.
	template <class Fn>
	void with_window(Fn fn)
	{
		Window *window = thread ? thread->window : nullptr;
		if(!window) return;
		GX_WindowLock hold(window);
		fn(window);
	}

	int window_open() const { return thread != nullptr; }

	// Runs fn() with the effect's settings to itself.  The window's thread
	// reads and writes the settings in its handlers, which run under the
	// window's lock; the command loop (rendering, settings texts, rc file)
	// takes the same lock around its copy of them.  In the window's own
	// thread, and while no window is open, fn() runs at once.
	template <class Fn>
	decltype(auto) with_settings(Fn fn)
	{
		if(!thread || thread->in_window_thread()) return fn();
		GX_WindowLock hold(thread->window);
		return fn();
	}

protected:
	void end_gui() { thread.reset(); }

	std::unique_ptr<PluginClientThread<Window, Main>> thread;
};

// OK or Cancel of an effect's dialog: a click or its key ends the dialog's
// loop with its result.
class PluginDialogButton : public GX_BigButton
{
public:
	PluginDialogButton(GX_Window *window, int x, int y, const char *text, int key, int result)
		: GX_BigButton(x, y, text), window(window), key(key), result(result)
	{
	}
	int handle_event() override
	{
		window->set_done(result);
		return 1;
	}
	int keypress_event() override
	{
		if(get_keypress() != key) return 0;
		window->set_done(result);
		return 1;
	}

	GX_Window *window;
	int key, result;
};

#endif
