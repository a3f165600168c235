#include "gui/levelwindow.h"
#include "core/mainwindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"

#include <algorithm>

LevelWindowGUI::LevelWindowGUI(LevelWindow *thread, const char *display, int w, int h)
	: GX_ThreadWindow(thread->visible, display, "Ostrel: Levels", w, h), thread(thread)
{
}

int LevelWindowGUI::create_objects()
{
	return 0;
}

int LevelWindowGUI::reset_over()
{
	return 0;
}

LevelWindow::LevelWindow(MainWindow *mwindow)
	: GX_WindowThread(1), mwindow(mwindow)
{
}

int LevelWindow::load_defaults(Defaults *defaults)
{
	int c = mwindow->output_channels;
	visible = defaults->get("METERVISIBLE", 1);
	horizontal = defaults->get("HORIZONTAL", 0);
	w = defaults->get("METERW", horizontal ? 120 : c * 30 + 60);
	h = defaults->get("METERH", horizontal ? c * 30 + 60 : 260);
	return 0;
}

int LevelWindow::update_defaults(Defaults *defaults)
{
	defaults->update("METERVISIBLE", visible.load());
	defaults->update("HORIZONTAL", horizontal);
	if(gui)
	{
		defaults->update("METERW", gui->get_w());
		defaults->update("METERH", gui->get_h());
	}
	else
	{
		defaults->update("METERW", w);
		defaults->update("METERH", h);
	}
	return 0;
}

int LevelWindow::create_objects()
{
	channels = mwindow->output_channels;
	// No windows where the main window could not reach its display.
	if(!mwindow->gui || !mwindow->gui->get_display()) return 0;
	w = std::clamp(w, 10, 10000);
	h = std::clamp(h, 10, 10000);
	gui = new LevelWindowGUI(this, mwindow->display, w, h);
	gui->create_objects();
	return 0;
}

int LevelWindow::change_channels(int new_count)
{
	if(gui) gui->lock_window();
	channels = new_count;
	if(gui) gui->unlock_window();
	return 0;
}
