#ifndef OSTREL_MAINSCROLLS_H
#define OSTREL_MAINSCROLLS_H

#include "gxkit/scrollbar.h"

class MainWindow;
class MainWindowGUI;
struct MainWindowLayout;

// The time scroll bar: its position is MainWindow::view_start in samples.
// Horizontal with horizontal tracks, vertical otherwise; a flip replaces it.
class MainSampleScroll
{
public:
	MainSampleScroll(MainWindowGUI *gui);
	~MainSampleScroll();

	MainSampleScroll(const MainSampleScroll &) = delete;
	MainSampleScroll &operator=(const MainSampleScroll &) = delete;

	int create_objects();
	int flip_vertical();
	// Length, handle and position from the project and the view.
	int set_position();
	int resize_event(const MainWindowLayout &layout);
	int in_use();
	// The bar moved: the view follows.
	int handle_event(long position);

	long old_position = 0;
	MainWindowGUI *gui;
	MainWindow *mwindow;
	GX_ScrollBar *bar = nullptr;
};

// The track scroll bar: its position is Tracks::pixel_start.
class TrackScroll
{
public:
	TrackScroll(MainWindow *mwindow);
	~TrackScroll();

	TrackScroll(const TrackScroll &) = delete;
	TrackScroll &operator=(const TrackScroll &) = delete;

	int create_objects();
	int flip_vertical();
	int resize_event(const MainWindowLayout &layout);
	int update();
	int handle_event(long position);

	MainWindowGUI *gui;
	MainWindow *mwindow;
	GX_ScrollBar *bar = nullptr;
};

#endif
