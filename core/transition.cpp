/*
 * Holds the effect slot of an edit and the thread that pastes a new one over the selection. The
 * thread's run() builds a local transition without an edit, lets choose() fill it from the attach
 * dialog and hands it to paste(), which makes the change as one undo step. While the dialog is
 * open, end_dialog() can close it from another thread; the two sides share the dialog pointer and
 * the ended flag under dialog_lock. On the canvas, a transition redraws its own mark between
 * hiding and showing the track overlays.
 */
#include "core/transition.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/mainwindow.h"
#include "core/undo.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/plugindialog.h"
#include "gui/transitionpopup.h"
#include "gui/projectlock.h"
#include "gxkit/canvas.h"
#include "gxkit/errorbox.h"
#include "render/console.h"
#include "render/patch.h"
#include "render/playbackengine.h"

#include <cstdio>
#include <utility>

Transition::Transition(MainWindow *mwindow, Edit *edit, int audio, int video)
	: AttachmentPoint(mwindow), audio(audio), video(video), edit(edit)
{
	// Inside a constructor the virtual call resolves to this class's own default_title(), even
	// when a derived object is being built.
	set_title(default_title());
}

// Takes the new owner's edit, unlike copy_from(), which takes over the edit of its source.
Transition::Transition(Transition *other, Edit *edit)
	: AttachmentPoint(other), audio(other->audio), video(other->video), edit(edit)
{
}

const char *Transition::default_title() { return "Transition"; }

const char *Transition::get_module_title()
{
	if(edit && edit->edits && edit->edits->track)
	{
		Patch *patch = edit->edits->track->get_patch_of();
		if(patch) return patch->title;
	}
	return "";
}

int Transition::copy_from(const Transition &other)
{
	audio = other.audio;
	video = other.video;
	mwindow = other.mwindow;
	edit = other.edit;
	return 0;
}

Transition &Transition::operator=(const Transition &other)
{
	copy_from(other);
	AttachmentPoint::copy_from(other);
	return *this;
}

// Leaves out the edit, so transitions on different edits can be equal.
int Transition::identical(const Transition &other) const
{
	return audio == other.audio && video == other.video;
}

bool Transition::operator==(const Transition &other) const
{
	return identical(other) && AttachmentPoint::identical(other);
}

int Transition::reset_parameters() { return 0; }

PasteTransition::PasteTransition(MainWindow *mwindow, int audio, int video)
	: Thread(0, 0), mwindow(mwindow), audio(audio), video(video)
{
}

PasteTransition::~PasteTransition() = default;

void PasteTransition::run()
{
	// Lives on this thread's stack, so the pointer passed to choose() and paste() is valid only
	// until run() returns.
	Transition transition(mwindow, nullptr, audio, video);
	transition.show = 0;
	transition.on = 1;
	transition.set_title("Transition");
	if(mwindow->selectionstart == mwindow->selectionend)
	{
		const char *text = "You must select a region to paste a transition.";
		if(mwindow->gui)
		{
			ErrorBox box(mwindow->display);
			box.create_objects(text);
			box.run_window();
		}
		else
			printf("PasteTransition::run: %s\n", text);
		return;
	}
	if(choose(&transition)) return;
	paste(&transition);
}

void PasteTransition::end_dialog()
{
	// Holding the lock during set_done() keeps choose() from clearing the pointer and destroying
	// the window in the meantime.
	std::lock_guard<std::mutex> hold(dialog_lock);
	ended = true;
	if(dialog) dialog->set_done(1);
}

int PasteTransition::choose(Transition *transition)
{
	if(!mwindow->gui) return 0;
	PluginChoice choice;
	int result = 1;
	{
		PluginDialog window(mwindow->display,
							audio ? "Ostrel: Audio Transition" : "Ostrel: Video Transition");
		{
			MainWindowLock hold(mwindow);
			window.create_objects(mwindow, transition, nullptr, audio, video);
		}
		{
			// Testing ended and publishing the pointer under one hold closes the gap between them:
			// end_dialog() either finds the dialog or has set ended before this test.
			std::lock_guard<std::mutex> hold(dialog_lock);
			if(ended) return 1;
			dialog = &window;
		}
		result = window.run_window();
		{
			// Cleared before the window goes out of scope, so end_dialog() cannot reach a
			// destroyed dialog.
			std::lock_guard<std::mutex> hold(dialog_lock);
			dialog = nullptr;
		}
		choice = window.get_choice();
	}
	if(result) return 1;
	SharedPluginLocation plugin_location = choice.plugin_location;
	SharedModuleLocation module_location = choice.module_location;
	// Type 0 attaches no plug-in: the slot gets zeros and the default title, and attach() is
	// skipped.
	if(choice.plugin_type == 0)
	{
		transition->update(0, 0, 0, transition->default_title(), &plugin_location,
						   &module_location);
		return 0;
	}
	transition->update(choice.plugin_type, choice.in, choice.out, choice.title.c_str(),
					   &plugin_location, &module_location);
	// Finds the plug-in and takes its defaults; with no edit nothing is drawn.
	transition->attach(0);
	return 0;
}

int PasteTransition::paste(Transition *transition)
{
	// Tested again after run(), because the selection can change while the dialog is open.
	if(mwindow->selectionstart == mwindow->selectionend) return 1;
	// Render threads read the edit lists while playback runs.  The stop is
	// waited for before the locks are taken: the playback cursor takes the
	// main window's lock.
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
	GX_Window *main_window = mwindow->gui;
	GX_Window *console_window = main_window && mwindow->console ? mwindow->console->gui : nullptr;
	GX_WindowLock hold_main(main_window);
	GX_WindowLock hold_console(console_window);

	// A render reading the project refuses the change before a step is
	// recorded for it.
	const int refused = mwindow->refuse_while_busy("PasteTransition::paste");
	MainUndo *undo = mwindow->undo;
	if(!refused)
	{
		// The first call stores the project before the change and the second completes the same
		// step, so the paste has to stay between them.
		if(undo) undo->update_undo_edits(audio ? "Audio Transition" : "Video Transition", 0);
		mwindow->paste_transition(mwindow->selectionstart, mwindow->selectionend, transition);
		if(undo) undo->update_undo_edits("", 1);
		if(main_window && mwindow->gui->mainmenu) mwindow->gui->mainmenu->update_undo_captions();
	}
	return refused;
}

int Transition::popup_transition(int p, int q)
{
	MainWindowGUI *gui = mwindow ? mwindow->gui : nullptr;
	if(!gui || !gui->transition_popup) return 0;
	int x = p, y = q;
	// A point p = 300, q = 40 becomes x = 40, y = 300 in the vertical layout, before the canvas
	// position is added.
	if(mwindow->tracks_vertical) std::swap(x, y);
	// The popup opens in the main window, where the canvas has its place.
	if(GX_Canvas *canvas = mwindow->tracks ? mwindow->tracks->canvas : nullptr)
	{
		x += canvas->get_absolute_x();
		y += canvas->get_absolute_y();
	}
	gui->transition_popup->activate_menu(this, "Ostrel: Transition", x, y);
	return 0;
}

int Transition::update_edit(int no_overlays)
{
	if(!edit || !edit->edits || !edit->edits->track || !mwindow || !mwindow->tracks) return 0;
	GX_Canvas *canvas = mwindow->tracks->canvas;
	if(!canvas) return 0;
	Track *track = edit->edits->track;
	const int vertical = mwindow->tracks_vertical;
	// The band across the canvas: tracks stand side by side in the vertical
	// layout.
	const int across = vertical ? canvas->get_w() : canvas->get_h();
	const int band = (int)mwindow->zoom_track;
	// Skips a band that lies wholly outside. With a height of 64, a track at pixel -64 is skipped,
	// while one at -63 still shows one row.
	if(track->pixel + band <= 0 || track->pixel >= across) return 0;
	// The XOR overlays come off before the mark is drawn under them, and go
	// back over it.
	Tracks *tracks = mwindow->tracks;
	if(!no_overlays) tracks->hide_overlays(0);
	edit->draw_transition(0, track->pixel + band / 2, 0, canvas->get_w(), 0, canvas->get_h(), 0);
	if(!no_overlays)
	{
		tracks->show_overlays(0);
		canvas->flash();
	}
	return 0;
}
