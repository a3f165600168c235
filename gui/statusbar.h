#ifndef OSTREL_STATUSBAR_H
#define OSTREL_STATUSBAR_H

#include "gxkit/subwindow.h"

class GX_Title;
class MainWindow;
class MainWindowGUI;
class StatusTimeBox;

// The strip at the bottom of the main window: the selection as three
// editable times (From, Length, To), the position under the pointer or of
// the playback cursor, and the zoom.  Return in a box sets the selection.
class StatusBar : public GX_SubWindow
{
public:
	enum
	{
		FROM = 1,
		LENGTH = 2,
		TO = 3
	};

	StatusBar(MainWindow *mwindow, MainWindowGUI *gui);
	~StatusBar() override;

	int create_objects() override;
	int resize_event(int w, int h) override;
	// Shows the selection and the zoom.
	int draw();
	int update() { return draw(); }
	// Shows the position when it differs from the one shown last.
	int update_playback(long position);
	// Reads the boxes and sets the selection; which is the box that took
	// Return.
	int set_selection(int which);

	// The selection that typed texts give, as samples: from and to, or from
	// and from + length.  Both ends are at least 0 and in order, so that a
	// To before From or a negative time never reaches the editing commands.
	static void typed_selection(int which, long from, long length, long to, long &start, long &end);
	// A time as the preferences write it.
	static void time_text(MainWindow *mwindow, long samples, char *text);
	static long text_time(MainWindow *mwindow, const char *text);

	MainWindowGUI *gui;
	MainWindow *mwindow;
	GX_Title *zoom_title = nullptr;
	GX_Title *position_title = nullptr;
	StatusTimeBox *from_box = nullptr;
	StatusTimeBox *length_box = nullptr;
	StatusTimeBox *to_box = nullptr;
	long last_position = 0;
};

#endif
