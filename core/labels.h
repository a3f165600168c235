#ifndef OSTREL_LABELS_H
#define OSTREL_LABELS_H

#include "core/linklist.h"

class FileHTAL;
class LabelToggle;
class Labels;
class MainWindow;
class RecordLabels;
class TimeBar;

// One marker at a sample position of the project's time line.
class Label : public ListItem<Label>
{
public:
	Label() = default;
	~Label() override;

	// With the time bar's window, the label gets its toggle there.
	int create_objects(MainWindow *mwindow, Labels *labels, long position);
	// The toggle's place along the time bar in main window coordinates; off
	// the window's edges for a label outside the view.
	int get_pixel(long position);
	// Turns off a lit toggle whose label is at neither end of the selection.
	int draw();
	// Moves the toggle to the label's place.
	int samplemovement();
	// Makes the toggle when the time bar has a window and there is none.
	void make_toggle();

	LabelToggle *toggle = nullptr;

	MainWindow *mwindow = nullptr;
	Labels *labels = nullptr;
	// Samples from the project start.
	long position = 0;
};

// The project's labels, kept sorted by position.  Owned by the time bar.
class Labels : public List<Label>
{
public:
	Labels(MainWindow *mwindow, TimeBar *timebar);
	~Labels() override;

	// The first label at or after position, or null.
	Label *label_of(long position);
	// 1 when the two positions count as one label position.
	int equivalent(long position1, long position2);
	// Removes the label found at each end or makes one there.
	int toggle_label(long start, long end);
	// Deletes the labels of start .. end (end excluded); with shift the later
	// ones move back by end - start, which only happens when labels follow
	// edits.
	int clear(long start, long end, int shift);
	int insert(long start, long length);
	int paste_silence(long start, long end);
	// Follows an edit boundary dragged from old_position to new_position;
	// handle 1 is an edit's start, anything else its end.
	int modify_handles(long old_position, long new_position, int handle);
	// The labels of start .. end (end included) as a clipboard block,
	// positions relative to start.
	int copy(long start, long end, FileHTAL *file);
	int copy_length(long start, long end);
	int paste(long start, long end, long length, FileHTAL *file);
	// The labels marked during a recording whose sample_start .. sample_end
	// is pasted over start .. end.
	int paste_output(long start, long end, long sample_start, long sample_end,
					 RecordLabels *labels);
	// The LABELS block of project files and undo steps.
	int load(FileHTAL *file);
	int save(FileHTAL *file);
	// Leaves at most one label at a position: the last of a run survives.
	int optimize();
	int delete_all();
	// The labels' toggles on the time bar, with a main window.
	int draw();
	int samplemovement();
	int flip_vertical();
	// x: the time bar window's new x, which the toggles take with vertical
	// tracks.
	int resize_event(int x);

	MainWindow *mwindow;
	TimeBar *timebar;

private:
	// Links a new label in before label_of(position).
	Label *add_label(long position);
	// Moves every label from `from` on by distance.
	void shift(Label *from, long distance);
	int follow_edits() const;
	int write_block(FileHTAL *file, long start, long end, long origin);
};

#endif
