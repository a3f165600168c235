// The application object as the project loader and the clipboard paste see
// it, without a main window, index files in the private folder; and a HOME
// of the fuzzer's own, so that the rc files the editor may touch are its.
#ifndef OSTREL_TESTS_FUZZ_PROJECT_H
#define OSTREL_TESTS_FUZZ_PROJECT_H

#include "core/assets.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "fuzz_support.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/patchbay.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

struct Project
{
	Project()
	{
		preferences = new Preferences;
		snprintf(preferences->index_directory, sizeof(preferences->index_directory), "%s/",
				 private_dir().c_str());
		mwindow.preferences = preferences;
		mwindow.assets = new Assets;
		mwindow.assets->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.console = new Console(&mwindow);
		mwindow.console->create_objects(400, 181, 0, 0);
		mwindow.cache = new Cache(&mwindow);
	}

	Preferences *preferences;
	MainWindow mwindow;
};

} // namespace fuzz_support

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setenv("HOME", fuzz_support::private_dir().c_str(), 1);
	return 0;
}

#endif
