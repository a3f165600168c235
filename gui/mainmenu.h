#ifndef OSTREL_MAINMENU_H
#define OSTREL_MAINMENU_H

class Defaults;
class MainWindow;
class MainWindowGUI;
class New;

// The main window's menu bar and the commands it owns.
class MainMenu
{
public:
	MainMenu(MainWindow *mwindow, MainWindowGUI *gui);
	~MainMenu();

	MainMenu(const MainMenu &) = delete;
	MainMenu &operator=(const MainMenu &) = delete;

	int create_objects();
	int load_defaults(Defaults *defaults);
	int save_defaults(Defaults *defaults);
	// Puts the path at the top of the recent loads.
	int add_load(const char *path);
	int change_channels(int old_count, int new_count);
	// The main window was asked to close: ends its event loop.
	int quit();
	int get_h() const { return 0; }

	// The recent loads, newest first.
	enum { TOTAL_LOADS = 5 };
	char recent_loads[TOTAL_LOADS][1024] = {};
	int total_loads = 0;

	MainWindow *mwindow;
	MainWindowGUI *gui;
	// File > New...
	New *new_project = nullptr;
};

#endif
