#ifndef OSTREL_THREADLOADER_H
#define OSTREL_THREADLOADER_H

#include "core/arraylist.h"
#include "gxkit/thread.h"

class MainWindow;

// Loads the files named on the command line, one after another: the first
// replaces the project, the later ones are appended.  Joinable, so that the
// script and the shutdown can wait for it.
class ThreadLoader : public Thread
{
public:
	explicit ThreadLoader(MainWindow *mwindow);
	~ThreadLoader() override;

	// The list stays the caller's.
	int set_paths(ArrayList<char *> *paths);

	MainWindow *mwindow;
	ArrayList<char *> *paths = nullptr;

protected:
	void run() override;
};

#endif
