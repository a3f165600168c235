// Edit and automation clipboard texts from other programs, pasted into a
// small project without a main window; the result is saved again so that
// whatever was pasted is also written.

#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "fuzz_support.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/patchbay.h"

#include <string>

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
	if(size > 1 << 16) return 0;
	const std::string text(reinterpret_cast<const char *>(data), size);
	Project project;
	MainWindow &mwindow = project.mwindow;
	mwindow.sample_rate = 48000;
	mwindow.frame_rate = 25;
	mwindow.add_audio_track();
	mwindow.add_audio_track();
	mwindow.add_video_track();
	mwindow.to_clipboard(text.c_str());
	mwindow.paste(0, 0);
	mwindow.paste(100, 4800);
	mwindow.paste_automation();
	FileHTAL file('<', '>');
	mwindow.save(&file, 0);
	return 0;
}
