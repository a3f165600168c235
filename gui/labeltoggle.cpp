/*
 * Turns a click on a label's mark into a cursor move or a selection change, then redraws.
 */
#include "gui/labeltoggle.h"

#include "core/labels.h"
#include "core/mainwindow.h"
#include "gui/timebar.h"

LabelToggle::LabelToggle(MainWindow *mwindow, Label *label, int x, int y, long)
	: GX_Label(x, y, 0), mwindow(mwindow), label(label)
{
}

LabelToggle::~LabelToggle() = default;

int LabelToggle::handle_event()
{
	set_status(1);
	long p = label->position;
	if(mwindow->cursor_on_frames) p = mwindow->align_to_frames(p);
	const int shift = shift_down();
	mwindow->stop_playback(1);
	if(shift)
	{
		// Halving before adding keeps the sum from overflowing; with 100 to 200 selected, 160
		// moves the end, 150 the start.
		if(p > mwindow->selectionstart / 2 + mwindow->selectionend / 2)
			mwindow->set_selectionend(p);
		else
			mwindow->set_selectionstart(p);
	}
	else
		mwindow->set_selection(p, p);
	mwindow->stop_playback(0);
	mwindow->draw();
	return 0;
}
