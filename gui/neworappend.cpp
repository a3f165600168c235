/*
 * Finds an existing output file by opening it for reading, so a path that cannot be opened counts
 * as absent; a null asset gives 0, and any nonzero window result becomes 1.
 */
#include "gui/neworappend.h"

#include "core/asset.h"
#include "gui/question.h"

#include <cstdio>

int NewOrAppend::test_file(const char *display, Asset *asset, FileHTAL *script)
{
	return test_file(display, asset, script,
					 [](GX_Window *window) { return window->run_window(); });
}

int NewOrAppend::test_file(const char *display, Asset *asset, FileHTAL *script,
						   const std::function<int(GX_Window *)> &run)
{
	if(!asset) return 0;
	FILE *file = fopen(asset->path, "r");
	if(!file) return 0;
	fclose(file);
	if(script) return 0;
	ConfirmSaveWindow window(display, asset->path);
	window.create_objects();
	return run(&window) ? 1 : 0;
}
