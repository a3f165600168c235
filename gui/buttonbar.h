#ifndef OSTREL_BUTTONBAR_H
#define OSTREL_BUTTONBAR_H

class MainWindow;
class MainWindowGUI;
class Record;

// The main window's button bar: the transport and the record button.
class ButtonBar
{
public:
	ButtonBar(MainWindow *mwindow, MainWindowGUI *gui);
	~ButtonBar();

	ButtonBar(const ButtonBar &) = delete;
	ButtonBar &operator=(const ButtonBar &) = delete;

	int create_objects();

	MainWindow *mwindow;
	MainWindowGUI *gui;
	Record *record = nullptr;
};

#endif
