/*
 * Runs two dialogs on job threads, one that resizes the camera and projector frames and one that
 * crops both to a box taken from the video window. While resizing, a box stores its typed value
 * with a negative sign, ScaleValues::update() resolves that mark, and update_window() shows the
 * results; the project stays untouched until OK. Cropping loops until the box has an area or the
 * user cancels. Both paths end in an apply() that changes the project under ProjectLock inside
 * record_edit_step(), and resizes the video window only after that lock is released.
 */
#include "gui/scale.h"

#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "core/vtrack.h"
#include "devices/videowindow.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/question.h"
#include "gxkit/defaults.h"
#include "gxkit/errorbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// ----------------------------------------------------------------------------
// The values

int ScaleValues::clamp_size(long value)
{
	// The remainder goes before the limits are tested, so 7 becomes 6, while 1 becomes 0 and is
	// then raised to 2. The result is never 0, which type_size() relies on: a negated 0 would
	// carry no mark.
	value -= value % 2;
	if(value <= 0) return 2;
	return static_cast<int>(std::min(value, 10000L));
}

float ScaleValues::clamp_ratio(float value)
{
	// Only NaN differs from itself. It has to be caught here because std::clamp would hand it back
	// unchanged.
	if(!(value == value)) return 0;
	return std::clamp(value, -10000.0f, 10000.0f);
}

// The minus sign is the mark that update() looks for, so a typed 721 is stored as -720 until then.
void ScaleValues::type_size(int entry, long typed) { dimension[entry] = -clamp_size(typed); }

void ScaleValues::type_ratio(int entry, float typed)
{
	const float value = clamp_ratio(typed);
	// A ratio of 0 stays unmarked, so update() passes over it and the sizes keep their values
	// while the user is still typing something like "0.5".
	ratio[entry] = value > 0 ? -value : 0;
}

namespace {

// A size from a ratio, truncated toward zero (odd sizes too), within 1 to
// the largest size that can be typed: a size of 0 would be no picture.
int size_from_ratio(float ratio, int orig)
{
	// Limiting in double before the cast keeps a huge product inside the range of int. A ratio of
	// 0.5 on 721 gives 360.5 and so 360.
	const double size = std::clamp(static_cast<double>(ratio) * orig, 1.0, 10000.0);
	return static_cast<int>(size);
}

} // namespace

// Resolves one entry per call: the scan stops at the first mark, turns it positive again and
// derives the other values from it. A call that finds no mark returns -1 and leaves sizes and
// ratios alone.
int ScaleValues::update()
{
	int c = -1;
	size_changed = ratio_changed = false;
	for(int i = 0; i < 4 && c < 0; i++)
	{
		if(dimension[i] >= 0 && ratio[i] >= 0) continue;
		c = i;
		if(dimension[i] < 0)
		{
			dimension[i] = -dimension[i];
			size_changed = true;
		}
		if(ratio[i] < 0)
		{
			ratio[i] = -ratio[i];
			ratio_changed = true;
		}
	}
	if(c < 0) return -1;
	// A ratio of 0 or less names no size.
	if(ratio_changed && !(ratio[c] > 0)) return c;
	// Entries 0 and 1 belong to the camera, 2 and 3 to the projector. A constrained change stays
	// inside its own pair: for c = 3 the loop below visits 2 and 3.
	const int first = c < 2 ? 0 : 2;
	// The ratio is always taken against the size the window opened with, not the previous one, so
	// repeated typing does not add up errors. An original size of 0 gives 1 instead of a division
	// by zero.
	if(size_changed)
		ratio[c] =
			orig_dimension[c] > 0 ? static_cast<float>(dimension[c]) / orig_dimension[c] : 1.0f;
	if(ratio_changed && !constrain) dimension[c] = size_from_ratio(ratio[c], orig_dimension[c]);
	// The partner follows the changed entry, which keeps its typed value. With 720 x 480 and a
	// typed width of 360, both ratios become 0.5 and the height 240; a typed ratio of 0.5 computes
	// both sizes.
	if(constrain)
		for(int j = first; j < first + 2; j++)
		{
			if(size_changed || (j != c && ratio_changed)) ratio[j] = ratio[c];
			if(ratio_changed || (j != c && size_changed))
				dimension[j] = size_from_ratio(ratio[c], orig_dimension[j]);
		}
	return c;
}

void scale_video_tracks(MainWindow *mwindow, const int *old_sizes, const int *new_sizes,
						const int *offsets, int scale_data)
{
	// The smaller of the two size changes is the zoom factor, as one factor has to serve both
	// directions: 720 x 480 to 360 x 360 gives min(0.5, 0.75) = 0.5. Without scale_data, or with
	// an old size of 0, the zoom is multiplied by 1 and stays as it was.
	auto factor = [&](int w, int h) {
		if(!scale_data || old_sizes[w] <= 0 || old_sizes[h] <= 0) return 1.0f;
		return std::min(static_cast<float>(new_sizes[w]) / old_sizes[w],
						static_cast<float>(new_sizes[h]) / old_sizes[h]);
	};
	const float camera = factor(0, 1), projector = factor(2, 3);
	int track_offsets[4] = { offsets[0], offsets[1], offsets[2], offsets[3] };
	for(Track *track = mwindow->tracks ? mwindow->tracks->first : nullptr; track;
		track = track->next)
		if(track->data_type == TRACK_VIDEO)
			static_cast<VTrack *>(track)->scale_video(camera, projector, track_offsets);
}

// ----------------------------------------------------------------------------
// The Resize window

ScaleSizeText::ScaleSizeText(int x, int y, ScaleThread *thread, int entry)
	: GX_TextBox(x, y, 100, thread->values.dimension[entry]), thread(thread), entry(entry)
{
}

int ScaleSizeText::handle_event()
{
	// The mark has to be stored before update_window() runs, since that finds the changed entry by
	// its sign. Text without a number reads as 0 and is stored as a marked 2.
	thread->values.type_size(entry, atol(get_text()));
	thread->update_window();
	return 1;
}

ScaleRatioText::ScaleRatioText(int x, int y, ScaleThread *thread, int entry)
	: GX_TextBox(x, y, 100, thread->values.ratio[entry]), thread(thread), entry(entry)
{
}

int ScaleRatioText::handle_event()
{
	// Text such as "nan" is accepted by atof, so the value goes through type_ratio() and its
	// limits before anything is computed from it.
	thread->values.type_ratio(entry, static_cast<float>(atof(get_text())));
	thread->update_window();
	return 1;
}

namespace {

// Edits one term of the aspect ratio directly in the ScaleThread field it points to, so that field
// must outlive the box. A rejected text leaves the last good term in place.
class AspectText : public GX_TextBox
{
public:
	AspectText(int x, int y, float *value)
		: GX_TextBox(x, y, 50, aspect_text(*value).c_str()), value(value)
	{
	}
	// Static so that update_aspect() can format recomputed terms in the same way as the
	// constructor does.
	static std::string aspect_text(float value)
	{
		char text[32];
		snprintf(text, sizeof(text), "%.0f", value);
		return text;
	}
	int handle_event() override
	{
		const float typed = static_cast<float>(atof(get_text()));
		// An aspect term of 0 or less would make no picture shape.
		if(typed > 0) *value = typed;
		return 1;
	}
	float *value;
};

// A check box bound to an int of the ScaleThread. The new value is stored before the callback
// runs, because the callback reads it; an empty callback means that nothing is recomputed at once.
class ScaleCheck : public GX_CheckBox
{
public:
	ScaleCheck(int x, int y, int *value, const char *text, std::function<void()> changed)
		: GX_CheckBox(x, y, *value, text), value(value), changed(std::move(changed))
	{
	}
	int handle_event() override
	{
		*value = get_value();
		if(changed) changed();
		return 1;
	}
	int *value;
	std::function<void()> changed;
};

} // namespace

ScaleWindow::ScaleWindow(const char *display, ScaleThread *thread)
	: GX_Window(display, 0xafafaf, "Ostrel: Scale", 370, 260, 370, 260), thread(thread)
{
}

int ScaleWindow::create_objects()
{
	add_subwindow(new GX_Title(10, 10, "New camera size:"));
	add_subwindow(new GX_Title(210, 10, "New projector size:"));
	const char *labels[] = { "Width:", "Height:", "W Ratio:", "H Ratio:" };
	for(int column = 0; column < 2; column++)
	{
		const int title_x = column ? 190 : 10, box_x = column ? 260 : 80;
		for(int row = 0; row < 2; row++)
		{
			// Maps the grid to the order of ScaleValues: column 1, row 0 is entry 2, the projector
			// width. The same index files the box in thread->boxes, where update_window() finds
			// it.
			const int entry = column * 2 + row;
			add_subwindow(new GX_Title(title_x, 40 + 30 * row, labels[row]));
			thread->boxes.size[entry] =
				add_subwindow(new ScaleSizeText(box_x, 40 + 30 * row, thread, entry));
			add_subwindow(new GX_Title(title_x, 100 + 30 * row, labels[row + 2]));
			thread->boxes.ratio[entry] =
				add_subwindow(new ScaleRatioText(box_x, 100 + 30 * row, thread, entry));
		}
	}
	add_subwindow(new GX_Title(10, 160, "Aspect ratio:"));
	thread->boxes.aspect_w = add_subwindow(new AspectText(110, 160, &thread->aspect_w));
	add_subwindow(new GX_Title(165, 160, ":"));
	thread->boxes.aspect_h = add_subwindow(new AspectText(175, 160, &thread->aspect_h));
	add_subwindow(new ScaleCheck(235, 165, &thread->auto_aspect, "Auto",
								 [this] { thread->update_aspect(); }));
	// Ticking this changes no number by itself; the setting is read by update() at the next typed
	// value.
	add_subwindow(new ScaleCheck(10, 190, &thread->values.constrain, "Constrain ratio", nullptr));
	add_subwindow(new ScaleCheck(210, 190, &thread->scale_data, "Scale data",
								 [this] { thread->update_window(); }));
	add_subwindow(new OKButton(this, 50, 220));
	add_subwindow(new CancelButton(this, 250, 220));
	return 0;
}

ScaleThread::ScaleThread(MainWindow *mwindow) : mwindow(mwindow) {}

ScaleThread::~ScaleThread()
{
	// The window is ended before the wait, as the thread sits in run_window() until then. The job
	// uses this object, so it must have finished before the members go.
	dialog.end();
	join();
}

int ScaleThread::start()
{
	// A second "Resize..." while the window is open does nothing.
	return job.start([this] { run(); });
}

void ScaleThread::join()
{
	dialog.end();
	job.join();
}

// Makes the project's present sizes the reference for all ratios, which therefore start at 1. The
// offsets are 0, so a resize scales edits without moving them. run() holds the main window's lock
// around this call.
void ScaleThread::take_project()
{
	const int sizes[4] = { mwindow->track_w, mwindow->track_h, mwindow->output_w,
						   mwindow->output_h };
	for(int i = 0; i < 4; i++)
	{
		values.dimension[i] = values.orig_dimension[i] = sizes[i];
		values.ratio[i] = 1;
		offsets[i] = 0;
	}
	aspect_w = mwindow->aspect_w;
	aspect_h = mwindow->aspect_h;
}

// The body of the job: reads the saved settings, copies the project, shows the window and applies
// the values on OK. The main window is locked only for the copy, not while the user edits.
int ScaleThread::run()
{
	Defaults *defaults = mwindow->defaults;
	if(defaults)
	{
		values.constrain = defaults->get("SCALECONSTRAIN", 0);
		scale_data = defaults->get("SCALEDATA", 0);
		auto_aspect = defaults->get("AUTOASPECT", 0);
	}
	{
		MainWindowLock hold(mwindow);
		take_project();
	}
	int result = 1;
	{
		ScaleWindow scale_window(mwindow->display, this);
		scale_window.create_objects();
		{
			OpenDialog::Shown shown(dialog, &scale_window);
			result = scale_window.run_window();
		}
		// Cleared while the window still exists, so that no box pointer outlives it.
		boxes = {};
	}
	if(!result) apply();
	// These two settings are kept after Cancel as well; the aspect settings are saved by apply()
	// alone.
	if(defaults)
	{
		defaults->update("SCALECONSTRAIN", values.constrain);
		defaults->update("SCALEDATA", scale_data);
	}
	return result;
}

int ScaleThread::update_window()
{
	const int c = values.update();
	if(c >= 0)
		for(int i = 0; i < 4; i++)
		{
			// The box with the cursor is left alone, since rewriting it would disturb the typing:
			// a typed 7 is stored as 6 but still reads 7. Box pointers are null until
			// create_objects() has filled them.
			if(boxes.size[i] && (i != c || !values.size_changed))
				boxes.size[i]->update(values.dimension[i]);
			if(boxes.ratio[i] && (i != c || (values.constrain && !values.ratio_changed)))
				boxes.ratio[i]->update(values.ratio[i]);
		}
	return update_aspect();
}

// Derives the aspect terms from the projector size, entries 2 and 3. With "Auto" off it returns at
// once and typed terms stand.
int ScaleThread::update_aspect()
{
	if(!auto_aspect) return 0;
	mwindow->create_aspect_ratio(aspect_w, aspect_h, values.dimension[2], values.dimension[3]);
	if(boxes.aspect_w) boxes.aspect_w->update(AspectText::aspect_text(aspect_w).c_str());
	if(boxes.aspect_h) boxes.aspect_h->update(AspectText::aspect_text(aspect_h).c_str());
	return 0;
}

int ScaleThread::apply()
{
	// Boxes still marked count as typed.
	values.update();
	{
		ProjectLock hold(mwindow);
		if(mwindow->refuse_while_busy("ScaleThread::apply")) return 1;
		// The old sizes have to be read and the tracks scaled before the new sizes are written, or
		// every factor would come out as 1.
		auto change = [this] {
			const int old_sizes[4] = { mwindow->track_w, mwindow->track_h, mwindow->output_w,
									   mwindow->output_h };
			scale_video_tracks(mwindow, old_sizes, values.dimension, offsets, scale_data);
			mwindow->track_w = values.dimension[0];
			mwindow->track_h = values.dimension[1];
			mwindow->output_w = values.dimension[2];
			mwindow->output_h = values.dimension[3];
			if(aspect_w > 0) mwindow->aspect_w = aspect_w;
			if(aspect_h > 0) mwindow->aspect_h = aspect_h;
		};
		// A nonzero result leaves before changes_made is set and before the video window is
		// touched.
		if(record_edit_step(mwindow, "Resize", change)) return 1;
		mwindow->changes_made = 1;
	}
	// The video window's own lock, never with the main window's.
	if(mwindow->video_window) mwindow->video_window->resize_window();
	// Saved from the project rather than from this object, so a term that was not above 0, and so
	// not taken over, does not reach the defaults.
	if(Defaults *defaults = mwindow->defaults)
	{
		defaults->update("ASPECTW", mwindow->aspect_w);
		defaults->update("ASPECTH", mwindow->aspect_h);
		defaults->update("AUTOASPECT", auto_aspect);
	}
	return 0;
}

// ----------------------------------------------------------------------------
// Crop

int crop_geometry(CropBox box, int output_w, int output_h, int &w, int &h, int *offsets)
{
	// A box may be dragged from any corner, so its ends are put in order first. The box is a copy
	// and the caller's stays as it was.
	if(box.x1 > box.x2) std::swap(box.x1, box.x2);
	if(box.y1 > box.y2) std::swap(box.y1, box.y2);
	const int box_w = box.x2 - box.x1, box_h = box.y2 - box.y1;
	// A box without an area is no picture.
	if(box_w < 1 || box_h < 1) return 1;
	w = box_w;
	h = box_h;
	// Half the difference between the frame's size and the sum of the box's ends is the distance
	// between the centres. For a 720 x 480 output and a box from 100,50 to 500,350 this gives (720
	// - 600) / 2 = 60 and (480 - 400) / 2 = 40.
	offsets[0] = (output_w - (box.x1 + box.x2)) / 2;
	offsets[1] = (output_h - (box.y1 + box.y2)) / 2;
	offsets[2] = offsets[3] = 0;
	return 0;
}

namespace {

// Holds only the prompt and the two buttons; the region itself is read from the video window by
// CropVideo::run().
class CropVideoWindow : public GX_Window
{
public:
	explicit CropVideoWindow(const char *display)
		: GX_Window(display, 0xafafaf, "Ostrel: Crop", 380, 75, 380, 75)
	{
	}
	using GX_Window::create_objects;
	int create_objects() override
	{
		add_subwindow(new GX_Title(10, 10, "Select a region to crop in the video output window"));
		add_subwindow(new OKButton(this, 10, 40));
		add_subwindow(new CancelButton(this, 160, 40));
		return 0;
	}
	const char *gx_class() const override { return "CropVideoWindow"; }
};

} // namespace

CropVideo::CropVideo(MainWindow *mwindow) : mwindow(mwindow) {}

CropVideo::~CropVideo()
{
	dialog.end();
	join();
}

int CropVideo::start()
{
	// One crop box at a time: a second choice while it is open does nothing.
	return job.start([this] { run(); });
}

void CropVideo::join()
{
	dialog.end();
	job.join();
}

// Each pass shows a fresh prompt, and a box without an area leads to an error and another pass.
// Every way out after start_cropping() goes through stop_cropping(), so the video window does not
// stay in crop mode.
int CropVideo::run()
{
	VideoWindow *video = mwindow->video_window;
	if(!video) return 1;
	video->start_cropping();
	for(;;)
	{
		int result;
		{
			CropVideoWindow crop_window(mwindow->display);
			crop_window.create_objects();
			OpenDialog::Shown shown(dialog, &crop_window);
			result = crop_window.run_window();
		}
		CropBox box{};
		float aspect_w = 1, aspect_h = 1;
		if(!result)
		{
			// The aspect and the box are read before crop mode is stopped. The geometry computed
			// below serves only as a test here, and apply() works it out again.
			video->get_aspect_ratio(aspect_w, aspect_h);
			video->get_crop_box(box.x1, box.y1, box.x2, box.y2);
			int w, h, offsets[4];
			if(crop_geometry(box, mwindow->output_w, mwindow->output_h, w, h, offsets))
			{
				// Crop mode stays for a box that can be a picture.
				ErrorBox error(mwindow->display);
				error.create_objects("The crop box must be at least 2 x 2 pixels.");
				OpenDialog::Shown shown(dialog, &error);
				if(!error.run_window()) continue;
				// Ended from outside: the program closes.
				video->stop_cropping();
				return 1;
			}
		}
		video->stop_cropping();
		if(result) return 1;
		return apply(box, aspect_w, aspect_h);
	}
}

// Returns 1 with the project unchanged if the box has no area or the project is busy, and also
// when record_edit_step() reports failure.
int CropVideo::apply(CropBox box, float aspect_w, float aspect_h)
{
	int w, h, offsets[4];
	if(crop_geometry(box, mwindow->output_w, mwindow->output_h, w, h, offsets)) return 1;
	{
		ProjectLock hold(mwindow);
		if(mwindow->refuse_while_busy("CropVideo::apply")) return 1;
		auto change = [&] {
			const int none[4] = {};
			// With scale_data at 0 both factors are 1 and the zero sizes are never used as
			// divisors, so the edits are only moved.
			scale_video_tracks(mwindow, none, none, offsets, 0);
			// Camera and projector both take the size of the box, whatever they were before.
			mwindow->track_w = mwindow->output_w = w;
			mwindow->track_h = mwindow->output_h = h;
			if(aspect_w > 0 && aspect_h > 0)
			{
				mwindow->aspect_w = aspect_w;
				mwindow->aspect_h = aspect_h;
			}
		};
		if(record_edit_step(mwindow, "Crop", change)) return 1;
		mwindow->changes_made = 1;
	}
	if(mwindow->video_window) mwindow->video_window->resize_window();
	return 0;
}
