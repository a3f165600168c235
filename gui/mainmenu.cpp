#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/new.h"
#include "gxkit/defaults.h"

#include <cstdio>
#include <cstring>

MainMenu::MainMenu(MainWindow *mwindow, MainWindowGUI *gui)
	: mwindow(mwindow), gui(gui)
{
}

MainMenu::~MainMenu()
{
	delete new_project;
}

int MainMenu::create_objects()
{
	new_project = new New(mwindow);
	return 0;
}

int MainMenu::load_defaults(Defaults *defaults)
{
	total_loads = defaults->get("TOTAL_LOADS", 0);
	if(total_loads < 0) total_loads = 0;
	if(total_loads > TOTAL_LOADS) total_loads = TOTAL_LOADS;
	for(int i = 0; i < total_loads; i++)
	{
		char key[32];
		snprintf(key, sizeof(key), "LOADPREVIOUS%d", i);
		recent_loads[i][0] = 0;
		defaults->get(key, recent_loads[i]);
	}
	return 0;
}

int MainMenu::save_defaults(Defaults *defaults)
{
	defaults->update("TOTAL_LOADS", total_loads);
	for(int i = 0; i < total_loads; i++)
	{
		char key[32];
		snprintf(key, sizeof(key), "LOADPREVIOUS%d", i);
		defaults->update(key, recent_loads[i]);
	}
	return 0;
}

int MainMenu::add_load(const char *path)
{
	int found = total_loads;
	for(int i = 0; i < total_loads; i++)
		if(!strcmp(recent_loads[i], path)) found = i;
	if(found == total_loads)
	{
		if(total_loads < TOTAL_LOADS) total_loads++;
		found = total_loads - 1;
	}
	for(int i = found; i > 0; i--)
		memcpy(recent_loads[i], recent_loads[i - 1], sizeof(recent_loads[i]));
	snprintf(recent_loads[0], sizeof(recent_loads[0]), "%s", path);
	return 0;
}

int MainMenu::change_channels(int, int)
{
	return 0;
}

int MainMenu::quit()
{
	gui->set_done(0);
	return 1;
}
