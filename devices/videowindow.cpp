#include "devices/videowindow.h"
#include "core/mainwindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"

#include <algorithm>
#include <cstdio>

VideoWindowGUI::VideoWindowGUI(VideoWindow *thread, const char *display, int w, int h)
	: GX_ThreadWindow(thread->visible, display, "Ostrel: Video out", w, h), thread(thread)
{
}

int VideoWindowGUI::create_objects()
{
	return 0;
}

VideoWindow::VideoWindow(MainWindow *mwindow)
	: GX_WindowThread(0), mwindow(mwindow)
{
}

int VideoWindow::load_defaults(Defaults *defaults)
{
	visible = defaults->get("VIDEOVISIBLE", 1);
	width = defaults->get("PLAYVIDEOW", width);
	return 0;
}

int VideoWindow::update_defaults(Defaults *defaults)
{
	defaults->update("VIDEOVISIBLE", visible.load());
	defaults->update("PLAYVIDEOW", width);
	return 0;
}

int VideoWindow::fix_height()
{
	float aspect = mwindow->get_aspect_ratio();
	if(!(aspect > 0)) aspect = 1;
	return std::max(static_cast<int>(width / aspect), 10);
}

int VideoWindow::create_objects()
{
	width = std::clamp(width, 10, 10000);
	// No windows where the main window could not reach its display.
	if(!mwindow->gui || !mwindow->gui->get_display()) return 0;
	gui = new VideoWindowGUI(this, mwindow->display, width, fix_height());
	gui->create_objects();
	update_title();
	return 0;
}

int VideoWindow::update_title()
{
	if(!gui) return 0;
	float aspect = mwindow->get_aspect_ratio();
	float shown = mwindow->output_w;
	if(mwindow->output_h > 0 && aspect > static_cast<float>(mwindow->output_w) / mwindow->output_h)
		shown = aspect * mwindow->output_h;
	char title[1024];
	if(shown > 0)
		snprintf(title, sizeof(title), "Ostrel: Video out %d%%", static_cast<int>(width / shown * 100 + 0.5));
	else
		snprintf(title, sizeof(title), "Ostrel: Video out");
	gui->set_title(title);
	return 0;
}

int VideoWindow::resize_window()
{
	if(!gui) return 0;
	gui->lock_window();
	update_title();
	gui->resize_window(width, fix_height());
	gui->unlock_window();
	return 0;
}

int VideoWindow::get_w()
{
	return gui ? gui->get_w() : 0;
}

int VideoWindow::get_h()
{
	return gui ? gui->get_h() : 0;
}
