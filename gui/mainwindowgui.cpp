#include "gui/mainwindowgui.h"
#include "core/mainwindow.h"
#include "gui/buttonbar.h"
#include "gui/mainmenu.h"
#include "gui/statusbar.h"
#include "gui/timebar.h"
#include "gxkit/defaults.h"

MainWindowGUI::MainWindowGUI(const char *display, int w, int h)
	: GX_Window(display, 0, "Ostrel", w, h, 10, 10, 1, 0)
{
}

MainWindowGUI::~MainWindowGUI()
{
	delete statusbar;
	delete buttonbar;
	delete mainmenu;
}

int MainWindowGUI::create_objects(MainWindow *mwindow)
{
	this->mwindow = mwindow;
	mainmenu = new MainMenu(mwindow, this);
	mainmenu->create_objects();
	mwindow->timebar = new TimeBar(mwindow, this);
	mwindow->timebar->create_objects();
	buttonbar = new ButtonBar(mwindow, this);
	buttonbar->create_objects();
	statusbar = new StatusBar(mwindow, this);
	statusbar->create_objects();
	return 0;
}

int MainWindowGUI::save_defaults(Defaults *defaults)
{
	defaults->update("MWINDOWWIDTH", get_w());
	defaults->update("MWINDOWHEIGHT", get_h());
	return 0;
}

int MainWindowGUI::menu_h()
{
	return mainmenu ? mainmenu->get_h() : 0;
}

int MainWindowGUI::close_event()
{
	if(mainmenu) return mainmenu->quit();
	set_done(0);
	return 1;
}
