#include "gui/timebar.h"

#include "core/labels.h"
#include "core/mainwindow.h"

TimeBar::TimeBar(MainWindow *mwindow, MainWindowGUI *gui)
	: mwindow(mwindow), gui(gui)
{
}

TimeBar::~TimeBar()
{
	delete labels;
}

int TimeBar::create_objects()
{
	if(!labels) labels = new Labels(mwindow, this);
	return 0;
}

int TimeBar::draw()
{
	return 0;
}

int TimeBar::load(FileHTAL *file)
{
	return labels ? labels->load(file) : 0;
}

int TimeBar::save(FileHTAL *file)
{
	if(labels) return labels->save(file);
	// Before the list exists the block is written empty.
	Labels none(mwindow, this);
	return none.save(file);
}

int TimeBar::delete_project()
{
	return labels ? labels->delete_all() : 0;
}

int TimeBar::clear(long start, long end)
{
	return labels ? labels->clear(start, end, 1) : 0;
}

int TimeBar::clear_labels(long start, long end)
{
	return labels ? labels->clear(start, end, 0) : 0;
}

int TimeBar::paste_silence(long start, long end)
{
	return labels ? labels->paste_silence(start, end) : 0;
}

int TimeBar::modify_handles(long old_position, long new_position, int handle)
{
	return labels ? labels->modify_handles(old_position, new_position, handle) : 0;
}

int TimeBar::copy(long start, long end, FileHTAL *file)
{
	return labels ? labels->copy(start, end, file) : 0;
}

int TimeBar::paste(long start, long end, long length, FileHTAL *file)
{
	return labels ? labels->paste(start, end, length, file) : 0;
}

// The first sample of the video frame that holds position + 1, when the
// cursor snaps to frames.
long TimeBar::snap(long position) const
{
	if(!mwindow || !mwindow->cursor_on_frames) return position;
	if(!(mwindow->frame_rate > 0) || mwindow->sample_rate <= 0) return position;
	const double rate = (double)mwindow->sample_rate;
	const long frame = (long)((double)(position + 1) / rate * mwindow->frame_rate);
	return (long)((double)frame / mwindow->frame_rate * rate);
}

int TimeBar::toggle_label()
{
	if(!labels || !mwindow) return 0;
	return labels->toggle_label(snap(mwindow->selectionstart), snap(mwindow->selectionend));
}

int TimeBar::toggle_label(long position)
{
	if(!labels) return 0;
	const long snapped = snap(position);
	return labels->toggle_label(snapped, snapped);
}
