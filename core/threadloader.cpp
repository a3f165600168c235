#include "core/threadloader.h"
#include "core/mainwindow.h"

#include <cstdio>

ThreadLoader::ThreadLoader(MainWindow *mwindow)
	: Thread(1, 0), mwindow(mwindow)
{
}

ThreadLoader::~ThreadLoader()
{
	join();
}

int ThreadLoader::set_paths(ArrayList<char*> *paths)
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
	}
}
