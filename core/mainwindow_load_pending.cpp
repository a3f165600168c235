// Stand-in for MainWindow::load until the project-file loader lands: it is
// weak, so the real definition replaces it, and this file then goes.
#include "core/mainwindow.h"

#include <cstdio>
#include <sys/stat.h>

__attribute__((weak)) int MainWindow::load(const char *path, int append)
{
	struct stat info;
	if(stat(path, &info) != 0)
	{
		fprintf(stderr, "MainWindow::load: %s: no such file\n", path);
		return 1;
	}
	fprintf(stderr, "MainWindow::load: loading is not available yet: %s (%s)\n", path,
		append ? "append" : "replace");
	return 1;
}
