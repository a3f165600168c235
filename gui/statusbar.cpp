/*
 * Shows the selection, the zoom and a position as text in the strip at the foot of the main
 * window, and turns typed times back into a selection. draw() fills the boxes from the main
 * window's values; Return in a box goes through set_selection(), which reads all three texts, puts
 * them in order and hands them to the main window. time_text() and text_time() use the same
 * settings, so that a shown time can be read back.
 */
#include "gui/statusbar.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "gui/mainwindowgui.h"
#include "gxkit/keys.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/units.h"

#include <algorithm>
#include <cstdio>

// One of the three selection boxes; Return hands the typed time to the bar.
class StatusTimeBox : public GX_TextBox
{
public:
	StatusTimeBox(StatusBar *bar, int which, int x, int y)
		: GX_TextBox(x, y, 90, "--"), bar(bar), which(which)
	{
	}
	int handle_event() override
	{
		// Other keys return 0 and leave the selection alone, so a half-typed time has no effect.
		if(get_keypress() != GX_RETURN) return 0;
		return bar->set_selection(which), 1;
	}
	int update_position(long position)
	{
		char text[GX_TIMETEXT_LENGTH];
		StatusBar::time_text(bar->mwindow, position, text);
		return update(text);
	}

	StatusBar *bar;
	int which;
};

StatusBar::StatusBar(MainWindow *mwindow, MainWindowGUI *gui)
	: GX_SubWindow(0, gui->get_h() - 24, gui->get_w(), 24, 0xAFAFAF), gui(gui), mwindow(mwindow)
{
}

StatusBar::~StatusBar() = default;

int StatusBar::create_objects()
{
	add_border();
	add_tool(new GX_Title(105, 4, "...", MEDIUMFONT, 0xFFFF00));
	add_tool(new GX_Title(220, 4, "...", MEDIUMFONT, 0xFFFF00));
	from_box = static_cast<StatusTimeBox *>(add_tool(new StatusTimeBox(this, FROM, 10, 4)));
	length_box = static_cast<StatusTimeBox *>(add_tool(new StatusTimeBox(this, LENGTH, 120, 4)));
	to_box = static_cast<StatusTimeBox *>(add_tool(new StatusTimeBox(this, TO, 240, 4)));
	position_title =
		static_cast<GX_Title *>(add_tool(new GX_Title(340, 4, "--", MEDIUMFONT, 0xFF0000)));
	zoom_title = static_cast<GX_Title *>(add_tool(new GX_Title(440, 4, "--", MEDIUMFONT, 0)));
	return 0;
}

int StatusBar::resize_event(int w, int h)
{
	// The strip keeps its own height and sticks to the bottom edge, taking only the width from the
	// new window size.
	reposition_window(0, h - get_h(), w, get_h());
	return 0;
}

// The buffer must hold GX_TIMETEXT_LENGTH characters. Without preferences the format falls back to
// TIME_HMS and 16 frames per foot, and text_time() has to use the same fallbacks.
void StatusBar::time_text(MainWindow *mwindow, long samples, char *text)
{
	const Preferences *p = mwindow->preferences;
	totext(text, samples, (int)mwindow->sample_rate, p ? p->time_format : TIME_HMS,
		   mwindow->frame_rate, p ? p->frames_per_foot : 16);
}

long StatusBar::text_time(MainWindow *mwindow, const char *text)
{
	const Preferences *p = mwindow->preferences;
	return fromtext(text, (int)mwindow->sample_rate, p ? p->time_format : TIME_HMS,
					mwindow->frame_rate, p ? p->frames_per_foot : 16);
}

int StatusBar::draw()
{
	// Before create_objects() there is nothing to fill.
	if(!from_box) return 0;
	from_box->update_position(mwindow->selectionstart);
	length_box->update_position(mwindow->selectionend - mwindow->selectionstart);
	to_box->update_position(mwindow->selectionend);
	char span[GX_TIMETEXT_LENGTH], text[256];
	const long pixels = mwindow->tracks ? mwindow->tracks->view_pixels() : 0;
	// The span is the time the visible width covers: 1000 pixels at 100 samples each are 100000
	// samples. The divisor below is held at 1 or more against a zoom_track of 0.
	time_text(mwindow, pixels * mwindow->zoom_sample, span);
	snprintf(text, sizeof(text), "%s x %.2f", span,
			 (double)mwindow->zoom_y / std::max(mwindow->zoom_track, 1L));
	zoom_title->update(text);
	return 0;
}

int StatusBar::update_playback(long position)
{
	if(position == last_position) return 0;
	last_position = position;
	if(!position_title) return 0;
	char text[GX_TIMETEXT_LENGTH];
	time_text(mwindow, position, text);
	position_title->update(text);
	return 0;
}

void StatusBar::typed_selection(int which, long from, long length, long to, long &start, long &end)
{
	start = from;
	// Only Return in the Length box makes the length count; otherwise To decides and the length is
	// ignored. From 1000 with a length of -400 gives an end of 600, and the swap makes it 600 to
	// 1000.
	end = which == LENGTH ? from + length : to;
	start = std::max(start, 0L);
	end = std::max(end, 0L);
	if(end < start) std::swap(start, end);
}

int StatusBar::set_selection(int which)
{
	long start, end;
	typed_selection(which, text_time(mwindow, from_box->get_text()),
					text_time(mwindow, length_box->get_text()),
					text_time(mwindow, to_box->get_text()), start, end);
	mwindow->set_selection(start, end);
	return mwindow->draw();
}
