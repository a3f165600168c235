#include "core/mainwindow.h"
#include "gui/mainwindowgui.h"

int MainWindow::update_playback_cursor(long position, int)
{
	playback_cursor_position = position;
	if(gui)
	{
		gui->lock_window();
		gui->draw_canvas();
		gui->unlock_window();
	}
	return 0;
}
