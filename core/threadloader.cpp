#include "core/threadloader.h"
#include "core/mainwindow.h"
#include "gui/mainwindowgui.h"

#include <cstdio>

ThreadLoader::ThreadLoader(MainWindow *mwindow) : Thread(1, 0), mwindow(mwindow) {}

ThreadLoader::~ThreadLoader() { join(); }

int ThreadLoader::set_paths(ArrayList<char *> *paths)
{
	this->paths = paths;
	return 0;
}

void ThreadLoader::run()
{
	if(!paths) return;
	for(int i = 0; i < paths->total; i++)
	{
		printf("%s\n", paths->values[i]);
		fflush(stdout);
		mwindow->load(paths->values[i], i > 0);
		// The window is the event thread's: draw only under its lock.
		if(mwindow->gui)
		{
			mwindow->gui->lock_window();
			mwindow->draw();
			mwindow->gui->unlock_window();
		}
	}
}
