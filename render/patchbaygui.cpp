#include "render/patchbaygui.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "render/module.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playbackengine.h"

PatchBayGUI::PatchBayGUI(MainWindow *mwindow, PatchBay *patches, int x, int y, int w, int h)
	: GX_SubWindow(x, y, w, h, 0xAFAFAF), mwindow(mwindow), patches(patches)
{
}

int PatchBayGUI::create_objects()
{
	const GX_Resources &r = gx_resources();
	add_border(r.shadow1, r.bg_color, r.light1);
	return 0;
}

int PatchBayGUI::button_release()
{
	if(!patches->button_down) return 0;
	patches->button_down = 0;
	if(!patches->reconfigure_trigger) return 0;
	patches->reconfigure_trigger = 0;
	// A running pass takes the new play switches from where it is, once
	// for the whole drag.
	mwindow->start_reconfigure(1);
	mwindow->stop_reconfigure(1);
	return 1;
}

int PatchBayGUI::cursor_motion()
{
	if(!patches->button_down) return 0;
	const int vertical = mwindow->tracks_vertical;
	const int at = vertical ? get_cursor_x() : get_cursor_y();
	const int extent = vertical ? get_w() : get_h();
	if(at < 0)
		scroll_tracks(at);
	else if(at > extent)
		scroll_tracks(at - extent);
	return 1;
}

// The tracks move, never before the first track nor past the last one's
// end; the track scroll bar follows them.
void PatchBayGUI::scroll_tracks(int distance)
{
	Tracks *tracks = mwindow->tracks;
	if(!tracks || !mwindow->gui) return;
	const int before = tracks->track_offset;
	const int limit = tracks->totalpixels() - tracks->vertical_pixels();
	if(distance < 0 && before > 0)
		tracks->move_up(-distance);
	else if(distance > 0 && before < limit)
		tracks->move_down(distance);
}

PatchSwitch::PatchSwitch(Patch *patch, int Patch::*flag, int restarts_playback)
	: patch(patch), flag(flag), restarts_playback(restarts_playback)
{
}

void PatchSwitch::clicked(GX_Toggle *toggle, int value, int shift)
{
	apply_click(toggle, value, shift);
	finish_click(value);
}

void PatchSwitch::apply_click(GX_Toggle *toggle, int &value, int shift)
{
	PatchBay *patches = patch->patches;
	if(shift)
	{
		int set = 0;
		Patch *only = nullptr;
		for(Patch *p = patches->first; p; p = p->next)
			if(p->*flag)
			{
				set++;
				only = p;
			}
		// None set, or this one alone: all of them; else this one alone.
		if(set == 0 || (set == 1 && only == patch))
			patches->set_all(flag, 1);
		else
		{
			patches->set_all(flag, 0);
			write_switch(patch->*flag, 1);
		}
		toggle->update(patch->*flag);
		value = patch->*flag;
	}
	else
		write_switch(patch->*flag, value);
}

void PatchSwitch::finish_click(int value)
{
	PatchBay *patches = patch->patches;
	patch->update_gui();
	patches->button_down = 1;
	patches->new_status = value;
	if(restarts_playback) patches->reconfigure_trigger = 1;
}

void PatchSwitch::dragged_over(GX_Toggle *toggle)
{
	PatchBay *patches = patch->patches;
	if(!patches->button_down || !toggle->cursor_inside()) return;
	if(toggle->get_value() == patches->new_status) return;
	toggle->update(patches->new_status);
	write_switch(patch->*flag, patches->new_status);
	if(restarts_playback) patches->reconfigure_trigger = 1;
}

TitlePatch::TitlePatch(Patch *patch, int x, int y)
	: GX_TextBox(x, y, 124, 1, patch->title), patch(patch)
{
}

int TitlePatch::handle_event()
{
	patch->set_title(get_text());
	// The strip is looked up at every edit: tracks move and go.
	if(Module *module = patch->get_module()) module->set_title(get_text());
	return 0;
}
