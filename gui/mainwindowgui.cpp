/*
 * Builds the editor's main window from its parts, keeps them placed and drawn, and answers keys
 * and the close request. Positions come from layout(), computed afresh from the window size, the
 * menu height and the orientation whenever a resize or flip needs them. Resizes and flips end in a
 * full draw_canvas, whereas view_moved only brings the parts around the canvas up to date. The
 * parts are null until create_objects makes them, so resizing, drawing and closing test for them
 * first.
 */
#include "gui/mainwindowgui.h"
#include "gui/filewindows.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "gui/buttonbar.h"
#include "gui/mainmenu.h"
#include "gui/mainscrolls.h"
#include "gui/statusbar.h"
#include "gui/timebar.h"
#include "gui/trackcanvas.h"
#include "gui/transitionpopup.h"
#include "gxkit/defaults.h"
#include "gxkit/keys.h"
#include "gxkit/windowlock.h"
#include "render/console.h"
#include "render/patchbay.h"

MainWindowGUI::MainWindowGUI(const char *display, int w, int h)
	: GX_Window(display, 0, "Ostrel", w, h, MainWindowLayout::min_w, MainWindowLayout::min_h, 1, 0)
{
	install_file_windows();
}

MainWindowGUI::~MainWindowGUI()
{
	// The scroll bar holders go first, in the body, so their bars are deleted while this window
	// still exists.
	delete track_scroll;
	delete time_scroll;
	delete statusbar;
	delete buttonbar;
	delete transition_popup;
}

int MainWindowGUI::create_objects(MainWindow *mwindow)
{
	// Has to be set before the parts are built: layout() takes the orientation from it, and
	// MainSampleScroll copies the pointer in its constructor.
	this->mwindow = mwindow;
	// The menu bar comes before any use of layout(), which would count its height as zero while
	// mainmenu is null.
	mainmenu = add_subwindow(new MainMenu(mwindow, this));
	mwindow->timebar = new TimeBar(mwindow, this);
	mwindow->timebar->create_objects();
	const MainWindowLayout l = layout();
	buttonbar = add_subwindow(
		new ButtonBar(mwindow, this, l.buttonbar.x, l.buttonbar.y, l.buttonbar.w, l.buttonbar.h));
	statusbar = add_subwindow(new StatusBar(mwindow, this));
	transition_popup = add_subwindow(new TransitionPopup(mwindow));
	track_canvas =
		add_subwindow(new TrackCanvas(mwindow, l.canvas.x, l.canvas.y, l.canvas.w, l.canvas.h));
	// The holder is no window itself. It adds its bar to this window in create_objects, which is
	// why there are two steps.
	time_scroll = new MainSampleScroll(this);
	time_scroll->create_objects();
	track_scroll = new TrackScroll(mwindow);
	track_scroll->create_objects();
	return create_failed();
}

MainWindowLayout MainWindowGUI::layout()
{
	return MainWindowLayout::compute(get_w(), get_h(), menu_h(),
									 mwindow ? mwindow->tracks_vertical : 0);
}

void MainWindowGUI::place_canvas(const MainWindowLayout &l)
{
	if(!track_canvas) return;
	track_canvas->reposition_window(l.canvas.x, l.canvas.y, l.canvas.w, l.canvas.h);
}

int MainWindowGUI::resize_event(int, int)
{
	const MainWindowLayout l = layout();
	// The menu bar takes the new width but keeps its own height.
	if(mainmenu) mainmenu->reposition_window(0, 0, get_w(), mainmenu->get_h());
	place_canvas(l);
	if(time_scroll) time_scroll->resize_event(l);
	if(track_scroll) track_scroll->resize_event(l);
	if(buttonbar) buttonbar->resize_event(get_w(), get_h());
	if(statusbar) statusbar->resize_event(get_w(), get_h());
	if(mwindow && mwindow->timebar) mwindow->timebar->resize_event(get_w(), get_h());
	if(statusbar) statusbar->draw();
	return draw_canvas();
}

int MainWindowGUI::flip_vertical()
{
	if(buttonbar) buttonbar->flip_vertical(get_w(), get_h());
	if(mwindow && mwindow->timebar) mwindow->timebar->flip_vertical();
	// In a window of 800 by 600 with a menu 20 high, a flip to vertical tracks takes the canvas
	// from 653 by 491 at (130, 68) to 715 by 494 at (50, 65).
	place_canvas(layout());
	if(time_scroll) time_scroll->flip_vertical();
	if(track_scroll) track_scroll->flip_vertical();
	if(statusbar) statusbar->draw();
	return draw_canvas();
}

int MainWindowGUI::draw_canvas()
{
	// The patch bay is brought up to date even when there is no canvas to draw.
	if(mwindow && mwindow->patches) mwindow->patches->update_gui();
	if(!track_canvas) return 0;
	return track_canvas->draw(1);
}

int MainWindowGUI::view_moved(long)
{
	if(statusbar) statusbar->draw();
	if(mwindow && mwindow->timebar) mwindow->timebar->samplemovement();
	if(time_scroll) time_scroll->set_position();
	return 0;
}

int MainWindowGUI::delete_last_track()
{
	mwindow->stop_playback(1);
	{
		// The block limits the console window's lock to the deletion itself; the captions and the
		// redraw follow after it is released.
		GX_WindowLock console(mwindow->console ? mwindow->console->gui : nullptr);
		MainWindow *m = mwindow;
		if(m->undo)
			m->undo->record("Delete tracks", "ALL", [m] { m->tracks->delete_track(); });
		else
			m->tracks->delete_track();
	}
	// Comes after the step is recorded, since the captions are taken from the undo list.
	if(mainmenu) mainmenu->update_undo_captions();
	return mwindow->draw();
}

int MainWindowGUI::keypress_event()
{
	if(!mwindow) return 0;
	const int key = get_keypress();
	switch(key)
	{
		// The comma drops the result of the deletion, so the key counts as handled whatever came
		// of it.
		case 'd': return delete_last_track(), 1;
		case GX_LEFT:
		case GX_RIGHT:
		case GX_UP:
		case GX_DOWN:
			// With control the arrows belong to the button bar.
			if(ctrl_down()) break;
			if(key == GX_LEFT) mwindow->move_left(0);
			if(key == GX_RIGHT) mwindow->move_right(0);
			if(mwindow->tracks && key == GX_UP) mwindow->tracks->move_up(0);
			if(mwindow->tracks && key == GX_DOWN) mwindow->tracks->move_down(0);
			return 1;
	}
	// The button bar, a child of the window, was offered the key first.
	return 0;
}

int MainWindowGUI::save_defaults(Defaults *defaults)
{
	defaults->update("MWINDOWWIDTH", get_w());
	defaults->update("MWINDOWHEIGHT", get_h());
	if(mainmenu) mainmenu->save_defaults(defaults);
	return 0;
}

int MainWindowGUI::menu_h() { return mainmenu ? mainmenu->get_h() : 0; }

int MainWindowGUI::close_event()
{
	// The menu's quit command decides what happens, so the window does not end itself here. Only
	// without a menu is the event loop ended directly.
	if(mainmenu) return mainmenu->quit();
	set_done(0);
	return 1;
}
