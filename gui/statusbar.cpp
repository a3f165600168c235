#include "gui/statusbar.h"

StatusBar::StatusBar(MainWindow *mwindow, MainWindowGUI *gui)
	: mwindow(mwindow), gui(gui)
{
}

StatusBar::~StatusBar() = default;

int StatusBar::create_objects()
{
	return 0;
}

int StatusBar::draw()
{
	return 0;
}

int StatusBar::update_playback(long position)
{
	if(position == last_position) return 0;
	last_position = position;
	return 0;
}
