#include "render/console.h"
#include "render/modules.h"

Console::Console(MainWindow *mwindow)
	: mwindow(mwindow)
{
	modules = new Modules(mwindow, this);
}

Console::~Console()
{
	delete modules;
}

int Console::create_objects(int w, int h, int, int vertical)
{
	this->w = w;
	this->h = h;
	this->vertical = vertical;
	return 0;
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
