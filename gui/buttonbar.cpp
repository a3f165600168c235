#include "gui/buttonbar.h"
#include "core/mainwindow.h"
#include "devices/record.h"

ButtonBar::ButtonBar(MainWindow *mwindow, MainWindowGUI *gui)
	: mwindow(mwindow), gui(gui)
{
}

ButtonBar::~ButtonBar()
{
	delete record;
}

int ButtonBar::create_objects()
{
	record = new Record(mwindow->defaults, mwindow, 0, 0);
	return 0;
}
