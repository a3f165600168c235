#ifndef OSTREL_CONSOLEWINDOW_H
#define OSTREL_CONSOLEWINDOW_H

#include "gxkit/scrollbar.h"
#include "gxkit/subwindow.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class Console;
class ConsoleStrip;
class MainWindow;
class Module;
class PluginDialogThread;

class ConsoleMainScroll;
class ConsoleWindow;

// The console's scroll bar along the strips: along the bottom in the
// vertical layout, down the right edge in the horizontal one.
class CXScroll : public GX_XScrollBar
{
public:
	CXScroll(ConsoleMainScroll *owner, int x, int y, int w);
	int handle_event() override;
	ConsoleMainScroll *owner;
};

class CYScroll : public GX_YScrollBar
{
public:
	CYScroll(ConsoleMainScroll *owner, int x, int y, int h);
	int handle_event() override;
	ConsoleMainScroll *owner;
};

// The console window's scroll: one of the two bars, for the layout in use,
// and the position last taken over from it.
class ConsoleMainScroll
{
public:
	explicit ConsoleMainScroll(ConsoleWindow *window) : window(window) {}
	~ConsoleMainScroll();
	ConsoleMainScroll(const ConsoleMainScroll &) = delete;
	ConsoleMainScroll &operator=(const ConsoleMainScroll &) = delete;

	// The bar of the console's layout for a window of w x h, at 0.
	int create_objects(int w, int h);
	// The bar takes the strips' total length, the console's position and
	// the window's length along the strips; the position is stored.
	int update();
	int resize_event(int w, int h);
	// The bar of the other layout in place of the one there.
	int flip_vertical(int w, int h);
	// A scroll to position: the strips move there.
	int handle_event(long position);
	// The bar there is, null before create_objects.
	GX_ScrollBar *bar() const;

	long position = 0;
	ConsoleWindow *window;
	CXScroll *xscroll = nullptr;
	CYScroll *yscroll = nullptr;

private:
	void delete_bars();
};

// The console window: one strip per track, side by side (vertical layout)
// or one under the other, in the console's own thread.
//
// Strips never keep a module they may use later: the main window's thread
// adds, moves and deletes modules under the main window's lock, so every
// use of a module from this window takes that lock first (after letting go
// of this window's own, so that the locks are always taken main first) and
// finds the module again by its strip's number.  The strips follow the
// modules at the window's next tick after Console::strips_changed.
//
// Only the strips in view and next to it are made: a project of thousands
// of tracks has thousands of modules, of which the window shows a few.  A
// strip once made stays, unmapped while it lies out of view.
class ConsoleWindow : public GX_Window
{
public:
	ConsoleWindow(MainWindow *mwindow, Console *console, int w, int h, int hidden);
	~ConsoleWindow() override;

	int create_objects() override;
	int close_event() override;
	int keypress_event() override;
	int resize_event(int w, int h) override;
	// Ends a drag over the console's toggles.
	int button_release() override;
	// The strips follow the modules and the effect slots' Show flags.
	int repeat_event_dispatch() override;

	// Runs use with the module of strip number n under the main window's
	// lock, when that strip still shows that module.  Called with this
	// window's lock held, which it holds again on return.
	void with_module(int n, Module *shown, const std::function<void(Module *)> &use);
	// Rebuilds or refreshes the strips now, as the next tick would.
	void follow_modules();

	// The strips show what their modules hold now; main window's lock
	// held.  Unlike follow_modules it deletes no strip, so a strip's own
	// handler may call it.
	void refresh_strips();
	// The strips at the scroll position.
	void place_strips();
	// Makes the strips of the modules that lie in view and have none yet,
	// maps the made ones in view and unmaps the others.  Main window's lock
	// and this window's held.
	void show_strips();
	// The scroll bar along the strips followed the window's size.
	void place_scroll();
	int flip_vertical(int w, int h);
	// The audio strips' meters.  This window's lock held; the modules'
	// levels are read without the main window's lock, as the playback
	// cursor writes them.
	void show_meters();
	void reset_over();
	// Keeps the attach dialog of a strip that goes until its thread ends.
	void retire_dialog(std::unique_ptr<PluginDialogThread> dialog);

	MainWindow *mwindow;
	Console *console;
	std::unique_ptr<ConsoleMainScroll> scroll;
	// One entry per module, in the modules' order: its strip, or null while
	// it has not come into view.
	std::vector<ConsoleStrip *> strips;

private:
	// The main window's lock for the scope, taken before this window's own,
	// which the caller holds: that one is given back meanwhile and taken
	// again after the main window's.
	class MainFirstLock
	{
	public:
		explicit MainFirstLock(ConsoleWindow *window);

	private:
		static GX_Window *let_go(ConsoleWindow *window);
		GX_WindowLock hold;
	};
	void rebuild_strips();
	void delete_strips();
	// A strip for module number n, mapped when shown is set.
	ConsoleStrip *make_strip(Module *module, int n, int shown);
	// Whether a module's strip lies in the window's part of the row, or
	// within margin pixels of it.
	bool in_view(const Module *module, int margin) const;
	// The module each entry of strips stands for.
	std::vector<Module *> strip_modules;
	// Dialogs whose menu went; joined once they are done, without a lock.
	std::vector<std::unique_ptr<PluginDialogThread>> retired_dialogs;
	void join_retired(int all);
};

#endif
