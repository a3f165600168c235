// Project files through MainWindow::load without a main window, as a new
// project and appended to the one loaded before; the result is saved again
// so that whatever was read is also written.

#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "fuzz_support.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/patchbay.h"

#include <cstring>

namespace {

// The application object as the loader sees it, index files in the private
// folder.
struct Project
{
	Project()
	{
		preferences = new Preferences;
		snprintf(preferences->index_directory, sizeof(preferences->index_directory), "%s/",
				 fuzz_support::private_dir().c_str());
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The rc files the editor may touch are the fuzzer's own.
	setenv("HOME", fuzz_support::private_dir().c_str(), 1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Other files go to the media readers, which have targets of their own.
	if(size < 6 || memcmp(data, "<HTAL>", 6)) return 0;
	const std::string path = fuzz_support::write_input(data, size, "input.htal");
	Project project;
	if(project.mwindow.load(path.c_str(), 0)) return 0;
	project.mwindow.load(path.c_str(), 1);
	FileHTAL file('<', '>');
	project.mwindow.save(&file, 0);
	return 0;
}
