#ifndef OSTREL_TIMEBAR_H
#define OSTREL_TIMEBAR_H

#include "gxkit/canvas.h"
#include "gxkit/subwindow.h"

class FileHTAL;
class GX_TriangleButton;
class Labels;
class MainWindow;
class MainWindowGUI;
class TimeBarGUI;

// The ruler canvas between the time bar's arrows: a double click selects
// the region between the labels around it.
class TimeBarCanvas : public GX_Canvas
{
public:
	TimeBarCanvas(MainWindow *mwindow, int x, int y, int w, int h);
	int button_press() override;

	MainWindow *mwindow;
};

// The time bar's window: the ruler and the two arrows that jump to the
// previous and the next label.
class TimeBarGUI : public GX_SubWindow
{
public:
	TimeBarGUI(MainWindow *mwindow, int x, int y, int w, int h);
	~TimeBarGUI() override;

	int create_objects() override;
	int resize_event(int w, int h) override;
	// w, h: the main window's size.
	int flip_vertical(int w, int h);

	TimeBarCanvas *canvas = nullptr;
	// Left and right with horizontal tracks, up and down with vertical ones.
	GX_TriangleButton *back_arrow = nullptr;
	GX_TriangleButton *forward_arrow = nullptr;
	MainWindow *mwindow;

private:
	void make_arrows();
	void place();
};

// The time bar beside the tracks; it owns the project's labels and hands every
// project operation on them to the label list.  Without a main window only the
// label list exists.
class TimeBar
{
public:
	TimeBar(MainWindow *mwindow, MainWindowGUI *window);
	~TimeBar();

	TimeBar(const TimeBar &) = delete;
	TimeBar &operator=(const TimeBar &) = delete;

	// The ruler's window (with a main window) and the label list.
	int create_objects();
	// The ruler: ticks with their times, the labels and the loop points.
	int draw();
	int draw_bevel();
	// w, h: the main window's size.
	int resize_event(int w, int h);
	int flip_vertical();
	// The view moved: the labels follow it and the ruler is drawn again.
	int samplemovement();
	// Selects between the labels around position (a double click).
	int select_region(long position);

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

	// Samples between two ticks of the ruler for a sample rate and a zoom
	// (samples a pixel): more than 100 pixels' worth and at most twice that,
	// derived from the steps of a quarter second to an hour.
	static long tick_spacing(long sample_rate, long zoom_sample);
	// Ruler pixel of the track canvas's time pixel 0.
	static constexpr int horizontal_offset = 112;
	static constexpr int vertical_offset = 27;

	MainWindow *mwindow;
	MainWindowGUI *window;
	TimeBarGUI *gui = nullptr;
	Labels *labels = nullptr;

private:
	long snap(long position) const;
};

#endif
