#ifndef OSTREL_MAINWINDOWGUI_H
#define OSTREL_MAINWINDOWGUI_H

#include "gui/mainwindowlayout.h"
#include "gxkit/window.h"

class ButtonBar;
class Defaults;
class MainMenu;
class MainSampleScroll;
class MainWindow;
class StatusBar;
class TrackCanvas;
class TrackScroll;
class TransitionPopup;

// The editor's main window, titled with the product name.
class MainWindowGUI : public GX_Window
{
public:
	MainWindowGUI(const char *display, int w, int h);
	~MainWindowGUI() override;

	// The menus, time bar, button bar, status bar, track canvas and the two
	// scroll bars.
	using GX_Window::create_objects;
	int create_objects(MainWindow *mwindow);
	// MWINDOWWIDTH and MWINDOWHEIGHT.
	int save_defaults(Defaults *defaults);
	// The height of the menu bar in pixels.
	int menu_h();
	// The window manager's close asks the main menu to quit.
	int close_event() override;
	int resize_event(int w, int h) override;
	int keypress_event() override;
	// Places the parts again after MainWindow::tracks_vertical changed.
	int flip_vertical();
	// Where every part belongs at the present size and orientation.
	MainWindowLayout layout();
	// Redraws the track canvas and shows it.
	int draw_canvas();
	// The view moved from old_start: the status bar, the time bar and the
	// time scroll bar follow (the canvas has already scrolled).
	int view_moved(long old_start);
	// The key "d": the last track goes, as one undo step.
	int delete_last_track();

	MainWindow *mwindow = nullptr;
	MainMenu *mainmenu = nullptr;
	ButtonBar *buttonbar = nullptr;
	StatusBar *statusbar = nullptr;
	MainSampleScroll *time_scroll = nullptr;
	TrackScroll *track_scroll = nullptr;
	TrackCanvas *track_canvas = nullptr;
	TransitionPopup *transition_popup = nullptr;

private:
	void place_canvas(const MainWindowLayout &l);
};

#endif
