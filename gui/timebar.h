#ifndef OSTREL_TIMEBAR_H
#define OSTREL_TIMEBAR_H

class FileHTAL;
class Labels;
class MainWindow;
class MainWindowGUI;

// The time bar above the tracks; it owns the project's labels and hands every
// project operation on them to the label list.
class TimeBar
{
public:
	TimeBar(MainWindow *mwindow, MainWindowGUI *gui);
	~TimeBar();

	TimeBar(const TimeBar &) = delete;
	TimeBar &operator=(const TimeBar &) = delete;

	// Creates the label list.
	int create_objects();
	int draw();

	int load(FileHTAL *file);
	int save(FileHTAL *file);
	int delete_project();
	// Deletes the labels of a range and, when labels follow edits, moves
	// the later ones back.
	int clear(long start, long end);
	// Deletes the labels of a range and moves nothing.
	int clear_labels(long start, long end);
	int paste_silence(long start, long end);
	int modify_handles(long old_position, long new_position, int handle);
	int copy(long start, long end, FileHTAL *file);
	int paste(long start, long end, long length, FileHTAL *file);
	// Toggles labels at both ends of the selection, or at one position.
	int toggle_label();
	int toggle_label(long position);

	MainWindow *mwindow;
	MainWindowGUI *gui;
	Labels *labels = nullptr;

private:
	long snap(long position) const;
};

#endif
