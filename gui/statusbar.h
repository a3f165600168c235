#ifndef OSTREL_STATUSBAR_H
#define OSTREL_STATUSBAR_H

class MainWindow;
class MainWindowGUI;

// The strip at the bottom of the main window: selection, position and zoom.
class StatusBar
{
public:
	StatusBar(MainWindow *mwindow, MainWindowGUI *gui);
	~StatusBar();

	StatusBar(const StatusBar &) = delete;
	StatusBar &operator=(const StatusBar &) = delete;

	int create_objects();
	int draw();
	// Shows the position when it differs from the one shown last.
	int update_playback(long position);

	MainWindow *mwindow;
	MainWindowGUI *gui;
	long last_position = 0;
};

#endif
