#ifndef OSTREL_TESTS_MODEL_FIXTURE_H
#define OSTREL_TESTS_MODEL_FIXTURE_H

#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "render/console.h"
#include "render/patchbay.h"

#include <string>

// A project model without a main window: the asset list, the patch bay, the
// tracks and the console's strips, as the application object holds them.
struct ModelProject
{
	explicit ModelProject(int output_channels = 2)
	{
		mwindow.output_channels = output_channels;
		mwindow.assets = new Assets;
		mwindow.assets->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.console = new Console(&mwindow);
		mwindow.console->create_objects(400, 181, 0, 0);
	}

	MainWindow mwindow;
};

// What a markup buffer holds so far.
inline std::string markup_text(FileHTAL &file)
{
	return std::string(file.string, file.position);
}

// A markup buffer positioned to read the given text.
inline void start_reading(FileHTAL &file, const std::string &text)
{
	file.read_from_string(text.c_str());
}

#endif
