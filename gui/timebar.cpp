#include "gui/timebar.h"

TimeBar::TimeBar(MainWindow *mwindow, MainWindowGUI *gui)
	: mwindow(mwindow), gui(gui)
{
}

TimeBar::~TimeBar() = default;

int TimeBar::create_objects()
{
	return 0;
}

int TimeBar::draw()
{
	return 0;
}
