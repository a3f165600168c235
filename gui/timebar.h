#ifndef OSTREL_TIMEBAR_H
#define OSTREL_TIMEBAR_H

class MainWindow;
class MainWindowGUI;

// The time bar above the tracks; it will own the project's labels.
class TimeBar
{
public:
	TimeBar(MainWindow *mwindow, MainWindowGUI *gui);
	~TimeBar();

	TimeBar(const TimeBar &) = delete;
	TimeBar &operator=(const TimeBar &) = delete;

	int create_objects();
	int draw();

	MainWindow *mwindow;
	MainWindowGUI *gui;
};

#endif
