#include "render/consolewindow.h"
#include "core/mainwindow.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "render/console.h"
#include "gui/plugindialog.h"
#include "render/amodule.h"
#include "render/consolestrip.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/playbackengine.h"
#include "render/vmodule.h"
#include "render/plugin.h"
#include "core/track.h"
#include "gxkit/meter.h"

namespace {

constexpr int scroll_size = 17;
constexpr int vertical_h = 440;
constexpr int horizontal_w = 590;

} // namespace

CXScroll::CXScroll(ConsoleMainScroll *owner, int x, int y, int w)
	: GX_XScrollBar(x, y, w, 0, 0, 0), owner(owner)
{
}

int CXScroll::handle_event() { return owner->handle_event(get_position()); }

CYScroll::CYScroll(ConsoleMainScroll *owner, int x, int y, int h)
	: GX_YScrollBar(x, y, h, 0, 0, 0), owner(owner)
{
}

int CYScroll::handle_event() { return owner->handle_event(get_position()); }

ConsoleMainScroll::~ConsoleMainScroll() { delete_bars(); }

void ConsoleMainScroll::delete_bars()
{
	delete xscroll;
	delete yscroll;
	xscroll = nullptr;
	yscroll = nullptr;
}

GX_ScrollBar *ConsoleMainScroll::bar() const
{
	if(xscroll) return xscroll;
	return yscroll;
}

int ConsoleMainScroll::create_objects(int w, int h)
{
	if(window->console->vertical)
		xscroll = window->add_subwindow(new CXScroll(this, 0, h - scroll_size, w));
	else
		yscroll = window->add_subwindow(new CYScroll(this, w - scroll_size, 0, h));
	return 0;
}

int ConsoleMainScroll::update()
{
	Console *console = window->console;
	position = console->pixel;
	const long total = console->modules ? console->modules->total_pixels() : 0;
	if(xscroll) xscroll->set_position(total, console->pixel, window->get_w());
	if(yscroll) yscroll->set_position(total, console->pixel, window->get_h());
	return 0;
}

int ConsoleMainScroll::resize_event(int w, int h)
{
	if(xscroll) xscroll->reposition_window(0, h - scroll_size, w);
	if(yscroll) yscroll->reposition_window(w - scroll_size, 0, h);
	return update();
}

int ConsoleMainScroll::flip_vertical(int w, int h)
{
	delete_bars();
	create_objects(w, h);
	return update();
}

int ConsoleMainScroll::handle_event(long to)
{
	if(to == position) return 1;
	position = to;
	window->console->pixel = static_cast<int>(to);
	window->place_strips();
	return 1;
}

ConsoleWindow::ConsoleWindow(MainWindow *mwindow, Console *console, int w, int h, int hidden)
	: GX_Window(mwindow ? mwindow->display : nullptr, 0xAFAFAF, "Ostrel: Console", w, h, 10, 10, 0,
				hidden),
	  mwindow(mwindow),
	  console(console)
{
}

ConsoleWindow::~ConsoleWindow()
{
	delete_strips();
	join_retired(1);
}

void ConsoleWindow::retire_dialog(std::unique_ptr<PluginDialogThread> dialog)
{
	if(dialog) retired_dialogs.push_back(std::move(dialog));
}

// This window's lock held; it is let go while a dialog's thread is joined,
// since the thread may wait for the locks to apply its choice.
void ConsoleWindow::join_retired(int all)
{
	while(!retired_dialogs.empty())
	{
		std::vector<std::unique_ptr<PluginDialogThread>> done;
		for(auto i = retired_dialogs.begin(); i != retired_dialogs.end();)
			if(all || !(*i)->running())
			{
				done.push_back(std::move(*i));
				i = retired_dialogs.erase(i);
			}
			else
				++i;
		if(done.empty()) return;
		const int held = lock_held_here();
		if(held) unlock_window();
		done.clear();
		if(held) lock_window();
	}
}

// Main window's lock and this window's held.  The modules forget the
// strips before the strips go.
void ConsoleWindow::delete_strips()
{
	Modules *modules = console->modules;
	for(ConsoleStrip *strip : strips)
	{
		if(!strip) continue;
		bool alive = false;
		for(Module *m = modules ? modules->first : nullptr; m && !alive; m = m->next)
			alive = m == strip->module;
		if(alive)
		{
			for(Plugin *plugin : strip->module->plugins)
				if(plugin) plugin->forget_widgets();
			if(strip->module->get_gui() == strip) strip->module->set_gui(nullptr);
		}
		delete strip;
	}
	strips.clear();
	strip_modules.clear();
}

int ConsoleWindow::create_objects()
{
	place_scroll();
	console->strips_changed = 1;
	set_repeat(1);
	return 0;
}

void ConsoleWindow::place_scroll()
{
	if(!scroll)
	{
		scroll = std::make_unique<ConsoleMainScroll>(this);
		scroll->create_objects(get_w(), get_h());
		scroll->update();
	}
	else if((scroll->xscroll != nullptr) != (console->vertical != 0))
		scroll->flip_vertical(get_w(), get_h());
	else
		scroll->resize_event(get_w(), get_h());
}

GX_Window *ConsoleWindow::MainFirstLock::let_go(ConsoleWindow *window)
{
	GX_Window *main = window->mwindow ? window->mwindow->gui : nullptr;
	if(main) window->unlock_window();
	return main;
}

ConsoleWindow::MainFirstLock::MainFirstLock(ConsoleWindow *window) : hold(let_go(window))
{
	if(window->mwindow && window->mwindow->gui) window->lock_window();
}

void ConsoleWindow::with_module(int n, Module *shown, const std::function<void(Module *)> &use)
{
	MainFirstLock hold(this);
	Module *module = console->modules ? console->modules->module_number(n) : nullptr;
	if(module && module == shown) use(module);
}

void ConsoleWindow::follow_modules()
{
	// A project that is loading changes the modules track by track: the
	// strips are made once it has loaded.
	if(mwindow && mwindow->loading) return;
	MainFirstLock hold(this);
	Modules *modules = console->modules;
	bool same = !console->strips_changed.exchange(0) && modules &&
				static_cast<size_t>(modules->total()) == strip_modules.size();
	// The modules in order beside the strips, in one walk.
	Module *module = same ? modules->first : nullptr;
	for(size_t i = 0; same && i < strip_modules.size();
		i++, module = module ? module->next : nullptr)
		same = module == strip_modules[i];
	if(!same)
		rebuild_strips();
	else
	{
		for(ConsoleStrip *strip : strips)
			if(strip) strip->refresh(strip->module);
		// The main window's thread may have moved the modules.
		show_strips();
	}
}

bool ConsoleWindow::in_view(const Module *module, int margin) const
{
	const int vertical = console->vertical;
	const int size = vertical ? module->strip_w : module->strip_h;
	const int length = vertical ? get_w() : get_h();
	return module->pixel + size > -margin && module->pixel < length + margin;
}

// Main window's lock held.
ConsoleStrip *ConsoleWindow::make_strip(Module *module, int n, int shown)
{
	const int vertical = console->vertical;
	const int along = module->pixel;
	const int x = vertical ? along : 0, y = vertical ? 0 : along;
	const int w = vertical ? module->strip_w : get_w() - scroll_size;
	const int h = vertical ? get_h() - scroll_size : module->strip_h;
	ConsoleStrip *strip = nullptr;
	if(module->data_type == TRACK_AUDIO)
		strip = new AModuleGUI(this, static_cast<AModule *>(module), n, x, y, w, h, vertical);
	else
		strip = new VModuleGUI(this, static_cast<VModule *>(module), n, x, y, w, h, vertical);
	// The slots make their widgets into the strip as it is built.
	module->set_gui(strip);
	// Made hidden, a strip just out of view is never mapped until it shows.
	if(!shown) strip->hide_window();
	return add_subwindow(strip);
}

// Main window's lock held.
void ConsoleWindow::rebuild_strips()
{
	delete_strips();
	const int vertical = console->vertical;
	int start = 0;
	for(Module *module = console->modules ? console->modules->first : nullptr; module;
		module = module->next)
	{
		module->pixel = start - console->pixel;
		start += vertical ? module->strip_w : module->strip_h;
		strip_modules.push_back(module);
		strips.push_back(nullptr);
	}
	show_strips();
	place_scroll();
}

void ConsoleWindow::show_strips()
{
	Module *module = console->modules ? console->modules->first : nullptr;
	for(size_t i = 0; module && i < strips.size(); i++, module = module->next)
	{
		if(strip_modules[i] != module) return;
		const bool shown = in_view(module, 0);
		ConsoleStrip *strip = strips[i];
		if(!strip)
		{
			// The strips next to the view are made too, so that a scroll by
			// less than a strip finds them ready.
			const int size = console->vertical ? module->strip_w : module->strip_h;
			if(in_view(module, size)) strips[i] = make_strip(module, static_cast<int>(i), shown);
			continue;
		}
		if(shown && strip->get_hidden())
			strip->show_window();
		else if(!shown && !strip->get_hidden())
			strip->hide_window();
	}
}

void ConsoleWindow::place_strips()
{
	MainFirstLock hold(this);
	console->redo_pixels();
	show_strips();
}

void ConsoleWindow::refresh_strips()
{
	Module *module = console->modules ? console->modules->first : nullptr;
	for(size_t i = 0; module && i < strips.size(); i++, module = module->next)
		if(strips[i] && module == strips[i]->module) strips[i]->refresh(module);
}

int ConsoleWindow::repeat_event_dispatch()
{
	join_retired(0);
	follow_modules();
	return 0;
}

int ConsoleWindow::close_event()
{
	hide_window();
	MainFirstLock hold(this);
	if(mwindow && mwindow->gui && mwindow->gui->mainmenu)
		mwindow->gui->mainmenu->set_show_console(0);
	return 1;
}

int ConsoleWindow::keypress_event()
{
	if(get_keypress() != 'w') return 0;
	close_event();
	return 1;
}

int ConsoleWindow::flip_vertical(int w, int h)
{
	console->vertical = !console->vertical;
	if(console->vertical)
		resize_window(w, vertical_h);
	else
		resize_window(horizontal_w, h);
	console->pixel = 0;
	place_scroll();
	MainFirstLock hold(this);
	console->flip_vertical();
	show_strips();
	return 0;
}

int ConsoleWindow::resize_event(int w, int h)
{
	// Making the window narrow or low switches the layout; otherwise the
	// side across the strips keeps its size.
	if(console->vertical ? h <= 293 : w <= 393) return flip_vertical(w, h);
	if(console->vertical && h != vertical_h)
		resize_window(w, vertical_h);
	else if(!console->vertical && w != horizontal_w)
		resize_window(horizontal_w, h);
	{
		MainFirstLock hold(this);
		// The strips across the row take the window's new size.
		console->flip_vertical();
		show_strips();
	}
	place_scroll();
	return 1;
}

int ConsoleWindow::button_release()
{
	if(!console->button_down) return 0;
	console->button_down = 0;
	if(!console->reconfigure_trigger) return 0;
	console->reconfigure_trigger = 0;
	// A running or armed pass takes the effects switched on or off from
	// where it is; the pass's threads take this window's lock meanwhile.
	console->start_reconfigure(1);
	console->stop_reconfigure(1);
	return 1;
}

void ConsoleWindow::show_meters()
{
	Module *module = console->modules ? console->modules->first : nullptr;
	// A strip that does not show its module yet waits for the next tick.
	for(size_t i = 0; module && i < strips.size(); i++, module = module->next)
	{
		ConsoleStrip *strip = strips[i];
		if(!strip || strip->module != module || !strip->meter || module->data_type != 0) continue;
		auto *amodule = static_cast<AModule *>(module);
		strip->meter->update(amodule->meter_level, amodule->meter_over);
	}
}

void ConsoleWindow::reset_over()
{
	for(ConsoleStrip *strip : strips)
		if(strip && strip->meter) strip->meter->reset_over();
}
