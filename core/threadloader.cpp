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
	// The first file that loads replaces the project, the others are
	// appended; a file that fails leaves the project as it was.
	int replaced = 0;
	for(int i = 0; i < paths->total; i++)
	{
		printf("%s\n", paths->values[i]);
		fflush(stdout);
		if(!mwindow->load(paths->values[i], replaced)) replaced = 1;
	}
}
