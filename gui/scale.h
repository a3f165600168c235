#ifndef OSTREL_SCALE_H
#define OSTREL_SCALE_H

#include "gui/projectlock.h"
#include "gxkit/jobthread.h"
#include "gxkit/textbox.h"
#include "gxkit/window.h"

#include <atomic>

class GX_CheckBox;
class MainWindow;
class ScaleWindow;

// The camera size (entries 0, 1) and the projector size (2, 3) that the
// Resize window edits, with their ratios to the sizes it opened with.  A
// box the user changed stores its value negated: update() finds the entry
// by its sign and recomputes the others.
struct ScaleValues
{
	int dimension[4] = {};
	int orig_dimension[4] = {};
	float ratio[4] = { 1, 1, 1, 1 };
	int constrain = 0;
	// What the last update found marked.
	bool size_changed = false, ratio_changed = false;

	// The entry that changed, or -1.  A size it computes from a ratio is
	// truncated toward zero, odd or even, within 1..10000; a ratio of 0 or
	// less changes no other value.
	int update();
	// What a box stores when the user types into it: a size clamped and
	// marked, a ratio limited and marked (one of 0 or less as 0, unmarked).
	void type_size(int entry, long typed);
	void type_ratio(int entry, float typed);
	// A typed size: even, toward zero, within 2..10000.
	static int clamp_size(long value);
	static float clamp_ratio(float value);
};

// Multiplies the zoom of every video edit and projector keyframe by the
// size change (when scale_data is set) and moves every video edit by minus
// the first two offsets.
void scale_video_tracks(MainWindow *mwindow, const int *old_sizes, const int *new_sizes,
						const int *offsets, int scale_data);

class ScaleThread;

// A size box of the Resize window: a typed size is stored clamped and
// marked, and the other values follow.
class ScaleSizeText : public GX_TextBox
{
public:
	ScaleSizeText(int x, int y, ScaleThread *thread, int entry);
	int handle_event() override;
	ScaleThread *thread;
	int entry;
};

// A ratio box of the Resize window: a typed ratio is stored limited and
// marked, and the other values follow.
class ScaleRatioText : public GX_TextBox
{
public:
	ScaleRatioText(int x, int y, ScaleThread *thread, int entry);
	int handle_event() override;
	ScaleThread *thread;
	int entry;
};

// The boxes of the open Resize window that a change refreshes, in the order
// of the values; null where there is none.
struct ScaleBoxes
{
	GX_TextBox *size[4] = {};
	GX_TextBox *ratio[4] = {};
	GX_TextBox *aspect_w = nullptr, *aspect_h = nullptr;
};

// "Resize...": the camera and projector sizes and the aspect ratio in a
// window of its own thread; one undo step "Resize" on OK.
class ScaleThread
{
public:
	explicit ScaleThread(MainWindow *mwindow);
	~ScaleThread();

	ScaleThread(const ScaleThread &) = delete;
	ScaleThread &operator=(const ScaleThread &) = delete;

	// Opens the window unless it is open already.
	int start();
	// Closes an open window as Cancel and waits for the thread.
	void join();
	int run();
	// Recomputes after a change and shows the new values in the boxes: the
	// box being typed in keeps its text, and so does the ratio box of a
	// typed size without "Constrain ratio".
	int update_window();
	int update_aspect();
	// The project takes the values: playback stops, the main window is
	// locked for the change, which is one undo step.
	int apply();

	ScaleValues values;
	int offsets[4] = {};
	float aspect_w = 4, aspect_h = 3;
	int scale_data = 0;
	int auto_aspect = 0;
	MainWindow *mwindow;
	// The boxes of the window while it is open; used by its own thread only.
	ScaleBoxes boxes;
	OpenDialog dialog;

private:
	void take_project();
	JobThread job;
};

class ScaleWindow : public GX_Window
{
public:
	ScaleWindow(const char *display, ScaleThread *thread);
	using GX_Window::create_objects;
	int create_objects() override;
	const char *gx_class() const override { return "ScaleWindow"; }

	ScaleThread *thread;
};

// The crop box of the output window in output pixels.
struct CropBox
{
	int x1, y1, x2, y2;
};

// What a crop box makes of the project: both sizes, and the offsets that
// put the box's centre at the frame's centre.  The sizes are the box's, odd
// ones too; 1 (nothing set) when the box has no area.
int crop_geometry(CropBox box, int output_w, int output_h, int &w, int &h, int *offsets);

// "Crop Video...": a crop box in the video window and a small window of its
// own thread to accept it; one undo step "Crop" on OK.
class CropVideo
{
public:
	explicit CropVideo(MainWindow *mwindow);
	~CropVideo();
	CropVideo(const CropVideo &) = delete;
	CropVideo &operator=(const CropVideo &) = delete;
	// Starts the crop unless one is going.
	int start();
	// Closes an open window as Cancel and waits for the thread.
	void join();
	int run();
	// Crops the project to the box, in output pixels; 1 when refused.
	int apply(CropBox box, float aspect_w, float aspect_h);

	MainWindow *mwindow;
	OpenDialog dialog;

private:
	JobThread job;
};

#endif
