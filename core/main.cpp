// The editor program: command line, rc file, plug-ins, the main objects, the
// event loop and the ordered shutdown.
#include "core/arraylist.h"
#include "core/filehtal.h"
#include "core/initplugins.h"
#include "core/mainwindow.h"
#include "core/threadloader.h"
#include "devices/record.h"
#include "gui/buttonbar.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"
#include "gxkit/filesystem.h"
#include "gxkit/window.h"
#include "media/indexfile.h"
#include "render/pluginhost/pluginserver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#ifndef OSTREL_VERSION
#define OSTREL_VERSION ""
#endif

int main(int argc, char **argv)
{
	fprintf(stderr, "Ostrel %s: a non-linear audio and video editor and recorder\n",
			OSTREL_VERSION);
	srand(static_cast<unsigned>(time(nullptr)));
	// A write past the file-size limit fails with EFBIG like any other
	// failed write, so that the save reports it and the editor lives on.
	signal(SIGXFSZ, SIG_IGN);

	std::vector<std::unique_ptr<char[]>> names;
	ArrayList<char *> filenames;
	FileHTAL script('(', ')');
	int use_gui = 1;
	int have_script = 0;
	char display[1024] = {};

	// The command line's options; any other argument names a file to load.
	// An option's action returns -1 to go on, or the program's exit status.
	struct Option
	{
		const char *name;
		// 1: the option takes the next argument as its value.
		int takes_value;
		// Without its value: the message that ends the program, or null to
		// read the option as a file name.
		const char *missing_value;
		std::function<int(const char *value)> apply;
	};
	const Option options[] = {
		{ "-h", 0, nullptr,
		  [&](const char *) {
			  printf("Usage:\n");
			  printf("%s [-b script]\n", argv[0]);
			  return 0;
		  } },
		{ "-b", 1, "-b expects a script filename to run\n",
		  [&](const char *value) {
			  script.read_from_file(value);
			  have_script = 1;
			  return -1;
		  } },
		{ "-play", 0, nullptr, [&](const char *) { return use_gui = 0, -1; } },
		{ "-record", 0, nullptr, [&](const char *) { return use_gui = 0, -1; } },
		{ "-display", 1, nullptr,
		  [&](const char *value) {
			  if(strlen(value) >= sizeof(display))
				  fprintf(stderr, "main: display name too long, using the default display\n");
			  else
				  snprintf(display, sizeof(display), "%s", value);
			  return -1;
		  } },
	};
	auto add_file = [&](const char *path) {
		auto name = std::make_unique<char[]>(GX_PATH_LENGTH);
		if(strlen(path) >= GX_PATH_LENGTH ||
		   (snprintf(name.get(), GX_PATH_LENGTH, "%s", path),
			FileSystem::complete_path(name.get(), GX_PATH_LENGTH)))
		{
			fprintf(stderr, "main: file name too long: %.64s...\n", path);
			return;
		}
		filenames.append(name.get());
		names.push_back(std::move(name));
	};

	for(int i = 1; i < argc; i++)
	{
		const Option *option = nullptr;
		for(const Option &o : options)
			if(!strcmp(argv[i], o.name)) option = &o;
		const bool has_value = i + 1 < argc;
		if(option && option->takes_value && !has_value)
		{
			if(option->missing_value)
			{
				fprintf(stderr, "%s", option->missing_value);
				return 1;
			}
			option = nullptr;
		}
		if(!option)
		{
			add_file(argv[i]);
			continue;
		}
		const int status = option->apply(option->takes_value ? argv[++i] : nullptr);
		if(status >= 0) return status;
	}

	gx_init_threads();

	char directory[GX_PATH_LENGTH] = "~/.ostrel/";
	FileSystem::complete_path(directory);
	if(FileSystem::is_dir(directory)) FileSystem::create_dir(directory);
	std::string rc_path = std::string(directory) + "ostrelrc";
	auto defaults = std::make_unique<Defaults>(rc_path.c_str());
	defaults->load();

	auto plugindb = std::make_unique<ArrayList<PluginServer *>>();
	char local_plugin_dir[GX_PATH_LENGTH] = {};
	char global_plugin_dir[GX_PATH_LENGTH] = {};
	init_plugins(defaults.get(), plugindb.get(), local_plugin_dir, global_plugin_dir);

	int status = 0;
	auto mwindow = std::make_unique<MainWindow>();
	const int no_window =
		mwindow->create_objects(defaults.get(), plugindb.get(), local_plugin_dir, global_plugin_dir,
								display, use_gui, filenames.total == 0);

	if(no_window)
	{
		// The window said which display it could not open; nothing is
		// loaded and the rc file stays as it was.
		fprintf(stderr, "main: the main window cannot open; Ostrel ends.\n");
		status = 1;
	}
	else if(use_gui)
	{
		if(filenames.total) mwindow->load_filenames(&filenames);
		if(have_script)
		{
			// The script works on the project the named files make.
			mwindow->threadloader->join();
			mwindow->run_script(&script);
		}
		fflush(stdout);
		mwindow->gui->run_window();
		// The loader and a recording the script started finish first, so
		// that the settings saved are their final ones.
		mwindow->threadloader->join();
		if(mwindow->gui->buttonbar && mwindow->gui->buttonbar->record)
			mwindow->gui->buttonbar->record->join();
		mwindow->save_defaults();
		defaults->save();
	}

	// Shutdown.
	if(mwindow->threadloader) mwindow->threadloader->join();
	delete_indexes(mwindow.get());
	filenames.remove_all();
	names.clear();
	delete_plugins(plugindb.get());
	mwindow.reset();
	plugindb.reset();
	defaults.reset();
	return status;
}
