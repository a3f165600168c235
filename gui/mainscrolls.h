#ifndef OSTREL_MAINSCROLLS_H
#define OSTREL_MAINSCROLLS_H

#include "gxkit/scrollbar.h"

class MainSampleScroll;
class MainWindow;
class MainWindowGUI;
struct MainWindowLayout;

// The time scroll bar: horizontal with horizontal tracks, vertical
// otherwise.  Each kind reports its movement to the MainSampleScroll.
class MainXScrollBar : public GX_XScrollBar
{
public:
	MainXScrollBar(MainWindowGUI *gui, MainSampleScroll *scroll, int x, int y, int w);
	int handle_event() override;

	MainWindowGUI *gui;
	MainSampleScroll *scroll;
};

class MainYScrollBar : public GX_YScrollBar
{
public:
	MainYScrollBar(MainWindowGUI *gui, MainSampleScroll *scroll, int x, int y, int h);
	int handle_event() override;

	MainWindowGUI *gui;
	MainSampleScroll *scroll;
};

// The time scroll bar's holder: its position is MainWindow::view_start in
// samples.  A flip replaces the bar by the other kind.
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
	// The bar of the present orientation.
	GX_ScrollBar *bar() const;

	long old_position = 0;
	MainWindowGUI *gui;
	MainWindow *mwindow;
	MainXScrollBar *xscroll = nullptr;
	MainYScrollBar *yscroll = nullptr;
};

// The track scroll bar: vertical with horizontal tracks, horizontal
// otherwise.  A movement scrolls the tracks by the distance the bar moved.
class TrackXScroll : public GX_XScrollBar
{
public:
	TrackXScroll(MainWindow *mwindow, int x, int y, int w);
	int handle_event() override;

	MainWindow *mwindow;
};

class TrackYScroll : public GX_YScrollBar
{
public:
	TrackYScroll(MainWindow *mwindow, int x, int y, int h);
	int handle_event() override;

	MainWindow *mwindow;
};

// The track scroll bar's holder: its position is Tracks::track_offset.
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
	// Scrolls the tracks to the offset.
	int scroll_to(long offset);
	// The bar of the present orientation.
	GX_ScrollBar *bar() const;

	MainWindowGUI *gui;
	MainWindow *mwindow;
	TrackYScroll *yscroll = nullptr;
	TrackXScroll *xscroll = nullptr;
};

#endif
