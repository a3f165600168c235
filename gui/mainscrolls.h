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
	// The bar moved: the view follows, from a whole multiple of the zoom.
	int handle_event(GX_ScrollBar *moved);

	long old_position = 0;
	MainWindowGUI *gui;
	MainWindow *mwindow;
	GX_ScrollBar *bar = nullptr;
};

// The track scroll bar: its position is Tracks::track_offset.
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
	// Length, position and handle from the tracks: all tracks and one track
	// more, the track offset and the canvas across the tracks.
	int update();
	// The bar moved: the tracks scroll by the same distance.
	int handle_event(GX_ScrollBar *moved);
	// Scrolls the tracks to the offset.
	int scroll_to(long offset);

	MainWindowGUI *gui;
	MainWindow *mwindow;
	GX_ScrollBar *bar = nullptr;
};

#endif
