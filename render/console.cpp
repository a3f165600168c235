#include "render/console.h"
#include "render/modules.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"

Console::Console(MainWindow *mwindow)
	: Thread(1, 0), mwindow(mwindow)
{
	modules = new Modules(mwindow, this);
}

Console::~Console()
{
	if(gui) gui->set_done(0);
	join();
	delete modules;
}

int Console::create_objects(int w, int h, int hide, int vertical)
{
	this->w = w;
	this->h = h;
	this->hide = hide;
	this->vertical = vertical;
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
	return 0;
}

int Console::add_audio_track()
{
	return modules->add_audio_track();
}

int Console::add_video_track()
{
	return modules->add_video_track();
}

int Console::redo_pixels()
{
	return 0;
}
