#include "render/console.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "render/consolewindow.h"
#include "render/modules.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"

Console::Console(MainWindow *mwindow) : Thread(1, 0), mwindow(mwindow)
{
	modules = new Modules(mwindow, this);
}

Console::~Console()
{
	if(gui) gui->set_done(0);
	join();
	delete modules;
	delete gui;
}

int Console::create_objects(int w, int h, int hide, int vertical)
{
	this->w = w;
	this->h = h;
	this->hide = hide;
	this->vertical = vertical;
	if(mwindow && mwindow->gui) create_window();
	return 0;
}

int Console::create_window()
{
	if(gui) return 0;
	// Each layout fixes one side.
	if(vertical)
		h = 440;
	else
		w = 590;
	auto *window = new ConsoleWindow(mwindow, this, w, h, hide);
	gui = window;
	window->create_objects();
	return 0;
}

int Console::update_defaults(Defaults *defaults)
{
	defaults->update("CONSOLEW", gui ? gui->get_w() : w);
	defaults->update("CONSOLEH", gui ? gui->get_h() : h);
	defaults->update("CONSOLEVERTICAL", vertical);
	return 0;
}

void Console::run()
{
	if(gui) gui->run_window();
}

int Console::delete_project()
{
	modules->delete_all();
	strips_changed = 1;
	return 0;
}

int Console::add_audio_track()
{
	modules->add_audio_track();
	strips_changed = 1;
	return 0;
}

int Console::add_video_track()
{
	modules->add_video_track();
	strips_changed = 1;
	return 0;
}

int Console::delete_track()
{
	modules->delete_track();
	strips_changed = 1;
	return 0;
}

int Console::change_channels(int, int channels)
{
	for(Module *module = modules->first; module; module = module->next)
		module->change_channels(channels, mwindow ? mwindow->channel_positions : nullptr);
	strips_changed = 1;
	return 0;
}

int Console::redo_pixels()
{
	strips_changed = 1;
	return 0;
}

int Console::change_format()
{
	auto *window = static_cast<ConsoleWindow *>(gui);
	if(!window || !mwindow || !mwindow->preferences) return 0;
	window->lock_window();
	window->change_format(mwindow->preferences->meter_format, mwindow->preferences->min_meter_db);
	window->unlock_window();
	return 0;
}

void Console::show_meters()
{
	if(gui) static_cast<ConsoleWindow *>(gui)->show_meters();
}

void Console::reset_over()
{
	if(gui) static_cast<ConsoleWindow *>(gui)->reset_over();
}
