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

	for(int i = 1; i < argc; i++)
	{
		if(!strcmp(argv[i], "-h"))
		{
			printf("Usage:\n");
			printf("%s [-b script]\n", argv[0]);
			return 0;
		}
		else if(!strcmp(argv[i], "-b"))
		{
			if(i + 1 >= argc)
			{
				fprintf(stderr, "-b expects a script filename to run\n");
				return 1;
			}
			script.read_from_file(argv[++i]);
			have_script = 1;
		}
		else if(!strcmp(argv[i], "-play") || !strcmp(argv[i], "-record"))
		{
			use_gui = 0;
		}
		else if(!strcmp(argv[i], "-display") && i + 1 < argc)
		{
			if(strlen(argv[i + 1]) >= sizeof(display))
				fprintf(stderr, "main: display name too long, using the default display\n");
			else
				snprintf(display, sizeof(display), "%s", argv[i + 1]);
			i++;
		}
		else
		{
			if(strlen(argv[i]) >= GX_PATH_LENGTH)
			{
				fprintf(stderr, "main: file name too long: %.64s...\n", argv[i]);
				continue;
			}
			auto name = std::make_unique<char[]>(GX_PATH_LENGTH);
			snprintf(name.get(), GX_PATH_LENGTH, "%s", argv[i]);
			if(FileSystem::complete_path(name.get(), GX_PATH_LENGTH))
			{
				fprintf(stderr, "main: file name too long: %.64s...\n", argv[i]);
				continue;
			}
			filenames.append(name.get());
			names.push_back(std::move(name));
		}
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
	mwindow->create_objects(defaults.get(), plugindb.get(), local_plugin_dir, global_plugin_dir,
							display, use_gui, filenames.total == 0);

	if(use_gui && !mwindow->gui->get_display())
	{
		// The message came from the window; nothing more can run without it.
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
