#ifndef OSTREL_MAINWINDOWGUI_H
#define OSTREL_MAINWINDOWGUI_H

#include "gxkit/window.h"

class ButtonBar;
class Defaults;
class MainMenu;
class MainWindow;
class StatusBar;

// The editor's main window, titled with the product name.
class MainWindowGUI : public GX_Window
{
public:
	MainWindowGUI(const char *display, int w, int h);
	~MainWindowGUI() override;

	// The menus, time bar, button bar and status bar.
	using GX_Window::create_objects;
	int create_objects(MainWindow *mwindow);
	// MWINDOWWIDTH and MWINDOWHEIGHT.
	int save_defaults(Defaults *defaults);
	// The height of the menu bar in pixels.
	int menu_h();
	// The window manager's close asks the main menu to quit.
	int close_event() override;

	MainWindow *mwindow = nullptr;
	MainMenu *mainmenu = nullptr;
	ButtonBar *buttonbar = nullptr;
	StatusBar *statusbar = nullptr;
};

#endif
