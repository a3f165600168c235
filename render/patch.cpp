/*
 * Keeps one track's switches and title, mirrors them in five toolkit widgets, and writes and reads
 * them as tags through FileHTAL. The fields hold the state and work without a window; create_gui
 * makes the widgets together and update_gui brings them in line with the fields. A change of pixel
 * or a refresh of the flags ends in place_gui, which moves the widgets and maps them only for a
 * patch in view.
 */
#include "render/patch.h"
#include <cstring>
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/fixedtext.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patchbay.h"
#include "render/patchbaygui.h"
#include "render/module.h"
#include "core/tracks.h"
#include "gxkit/window.h"

Patch::Patch(MainWindow *mwindow, PatchBay *patches, int data_type)
	: patches(patches), mwindow(mwindow), data_type(data_type)
{
}

Patch::~Patch()
{
	delete record_patch;
	delete play_patch;
	delete title_text;
	delete auto_patch;
	delete draw_patch;
}

int Patch::create_objects(const char *title, int pixel)
{
	set_title(title);
	this->pixel = pixel;
	return create_gui();
}

int Patch::create_gui()
{
	PatchBayGUI *gui = patches ? patches->gui : nullptr;
	// play_patch stands for the whole set: the five widgets are made in one go, so a second call
	// changes nothing.
	if(!gui || play_patch) return 0;
	// A patch out of view gets its windows unmapped: made hidden, they are
	// never mapped until place_gui shows them.
	const bool hidden = !in_view();
	auto add = [gui, hidden](auto *widget) {
		if(hidden) widget->hide_window();
		return gui->add_subwindow(widget);
	};
	record_patch = add(new PatchToggle<GX_RecordPatch>(this, &Patch::record, 0, 0, 0, record));
	play_patch = add(new PatchToggle<GX_PlayPatch>(this, &Patch::play, 1, 0, 0, play));
	title_text = add(new TitlePatch(this, 0, 0));
	auto_patch =
		add(new PatchToggle<GX_CheckBox>(this, &Patch::automate, 0, 0, 0, automate, "", "A"));
	draw_patch = add(new PatchToggle<GX_CheckBox>(this, &Patch::draw, 0, 0, 0, draw, "", "D"));
	return place_gui();
}

bool Patch::in_view() const
{
	PatchBayGUI *gui = patches ? patches->gui : nullptr;
	if(!gui) return false;
	const int vertical = mwindow && mwindow->tracks_vertical;
	const int length = vertical ? gui->get_w() : gui->get_h();
	const int height = mwindow ? (int)mwindow->zoom_track : 64;
	// Any visible part counts: with height 64 and length 200, pixels -63 and 199 are in view, -64
	// and 200 are not.
	return pixel + height > 0 && pixel < length;
}

int Patch::place_gui()
{
	if(!play_patch) return 0;
	const int vertical = mwindow && mwindow->tracks_vertical;
	// Offsets from the patch's corner: along the track axis, then across.
	const struct
	{
		GX_WindowBase *widget;
		int along, across;
	} places[] = { { record_patch, 23, 30 },
				   { play_patch, 23, 10 },
				   { title_text, 3, 3 },
				   { auto_patch, 23, 50 },
				   { draw_patch, 23, 75 } };
	// Only the patches in view have mapped windows: a project of thousands
	// of tracks would otherwise map thousands of windows, most of them at
	// positions beyond what the server's coordinates hold.
	const bool shown = in_view();
	// The play switch of a patch at pixel 128 lands at x 10, y 151 for horizontal tracks and at x
	// 138, y 23 for vertical ones.
	for(const auto &p : places)
	{
		// Hiding comes before the move and showing after it, so a widget entering or leaving the
		// view moves while unmapped.
		if(!shown && !p.widget->get_hidden()) p.widget->hide_window();
		// Horizontal tracks run down the window, vertical ones across it.
		const int x = vertical ? pixel + 3 + p.across - 3 : p.across;
		const int y = vertical ? p.along : pixel + p.along;
		if(x != p.widget->get_x() || y != p.widget->get_y()) p.widget->reposition_window(x, y);
		if(shown && p.widget->get_hidden()) p.widget->show_window();
	}
	return 0;
}

int Patch::update_gui()
{
	if(!play_patch) return 0;
	// Values and toggles pair up by index, so both arrays must keep the same order.
	const int values[] = { record, play, automate, draw };
	GX_Toggle *toggles[] = { record_patch, play_patch, auto_patch, draw_patch };
	for(int i = 0; i < 4; i++)
		if(toggles[i]->get_value() != values[i]) toggles[i]->update(values[i]);
	if(strcmp(title_text->get_text(), title)) title_text->update(title);
	return place_gui();
}

int Patch::save(FileHTAL *file)
{
	file->tag.set_title("PATCH");
	file->append_tag();
	const char *flags[] = { "PLAY", "RECORD", "AUTO", "DRAW" };
	int values[] = { play, record, automate, draw };
	for(int i = 0; i < 4; i++)
	{
		if(!values[i]) continue;
		file->tag.set_title(flags[i]);
		file->append_tag();
	}
	file->tag.set_title("TITLE");
	file->append_tag();
	file->append_text(title);
	file->tag.set_title("/TITLE");
	file->append_tag();
	file->tag.set_title("/PATCH");
	file->append_tag();
	file->append_newline();
	return 0;
}

int Patch::load(FileHTAL *file)
{
	// save leaves out flags that are off, so a missing tag has to mean 0 and not the default of 1.
	play = record = automate = draw = 0;
	while(!file->read_tag())
	{
		if(file->tag.title_is("/PATCH")) break;
		if(file->tag.title_is("PLAY"))
			play = 1;
		else if(file->tag.title_is("RECORD"))
			record = 1;
		else if(file->tag.title_is("AUTO"))
			automate = 1;
		else if(file->tag.title_is("DRAW"))
			draw = 1;
		else if(file->tag.title_is("TITLE"))
			set_title(file->read_text());
	}
	return update_gui();
}

int Patch::set_pixel(int pixel)
{
	this->pixel = pixel;
	return place_gui();
}

int Patch::set_title(const char *text)
{
	copy_text(title, text, sizeof(title), "Patch::set_title");
	// During typing TitlePatch passes its own text here; the comparison keeps the box from being
	// rewritten with what it already shows.
	if(title_text && strcmp(title_text->get_text(), title)) title_text->update(title);
	return 0;
}

Module *Patch::get_module()
{
	if(!mwindow || !mwindow->console || !mwindow->console->modules || !patches) return nullptr;
	int n = patches->number_of(this);
	Module *module = mwindow->console->modules->module_number(n);
	// The module is asked for its position again, so one that does not sit at this patch's number
	// gives null.
	return mwindow->console->modules->number_of(module) == n ? module : nullptr;
}
