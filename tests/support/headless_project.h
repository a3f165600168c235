#ifndef OSTREL_TESTS_HEADLESS_PROJECT_H
#define OSTREL_TESTS_HEADLESS_PROJECT_H

#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "gui/timebar.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/patchbay.h"
#include "testhome.h"

#include <cstdio>
#include <string>

namespace testing_support {

// The application object as the loader, the renderers and the console see it
// when no main window is open: preferences whose index folder is the test's
// own, the asset list, the patch bay, the tracks, the console's strips and the
// open-file cache.  Made inside a test case, whose temporary folders it uses.
struct HeadlessProject
{
	explicit HeadlessProject(int output_channels = 2) : index_dir(make_temp_dir("idx"))
	{
		mwindow.output_channels = output_channels;
		mwindow.preferences = new Preferences;
		snprintf(mwindow.preferences->index_directory, sizeof(mwindow.preferences->index_directory),
				 "%s/", index_dir.c_str());
		mwindow.assets = new Assets;
		mwindow.assets->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.console = new Console(&mwindow);
		mwindow.console->create_objects(400, 181, 0, 0);
		mwindow.cache = new Cache(&mwindow);
	}

	~HeadlessProject()
	{
		// The open files close before their assets go.
		delete mwindow.cache;
		mwindow.cache = nullptr;
	}

	HeadlessProject(const HeadlessProject &) = delete;
	HeadlessProject &operator=(const HeadlessProject &) = delete;

	// The time bar that holds the project's labels.
	void add_timebar()
	{
		mwindow.timebar = new TimeBar(&mwindow, nullptr);
		mwindow.timebar->create_objects();
	}

	Preferences &preferences() { return *mwindow.preferences; }

	// The project's markup as save makes it, with full paths.
	std::string text()
	{
		FileHTAL file('<', '>');
		mwindow.save(&file, 0);
		return std::string(file.string, file.position);
	}

	// The project saved to a file as Save does it, with paths relative to the
	// project's own folder; 0 on success.
	int save(const std::string &path)
	{
		FileHTAL file('<', '>');
		mwindow.save(&file, 1);
		return file.write_to_file(path.c_str());
	}

	std::string index_dir;
	MainWindow mwindow;
};

// What a markup buffer holds so far.
inline std::string markup_text(FileHTAL &file) { return std::string(file.string, file.position); }

// A markup buffer positioned to read the given text.
inline void start_reading(FileHTAL &file, const std::string &text)
{
	file.read_from_string(text.c_str());
}

} // namespace testing_support

#endif
