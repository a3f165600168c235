#ifndef OSTREL_TRANSITION_H
#define OSTREL_TRANSITION_H

#include "core/attachmentpoint.h"
#include "gxkit/thread.h"

#include <mutex>

class Edit;
class GX_Window;
class MainWindow;

// The effect slot of one edit, blending it into its neighbour.
class Transition : public AttachmentPoint
{
public:
	Transition(MainWindow *mwindow, Edit *edit, int audio, int video);
	Transition(Transition *other, Edit *edit);

	const char *default_title() override;
	const char *get_module_title() override;

	int copy_from(const Transition &other);
	Transition &operator=(const Transition &other);
	int identical(const Transition &other) const;
	bool operator==(const Transition &other) const;
	int reset_parameters();
	// Redraws the transition's mark on its edit when the edit's track band
	// is on the canvas; the canvas is flashed unless no_overlays is set
	// (a project being loaded is drawn whole afterwards).
	int update_edit(int no_overlays) override;
	// Opens the main window's transition popup for this transition at the
	// canvas point (p, q), p along the time axis, q across the tracks.
	int popup_transition(int p, int q);

	int audio;
	int video;
	Edit *edit;
};

// Pastes a new transition over the selection, from the menu item's thread of
// its own.  The project changes only under the main window's lock and the
// console window's, taken in that order, with playback stopped.
class PasteTransition : public Thread
{
public:
	PasteTransition(MainWindow *mwindow, int audio, int video);
	~PasteTransition() override;

	void run() override;
	// Ends an open dialog as Cancel; the caller still joins.
	void end_dialog();
	// The attach dialog for the new transition; 1 when it was cancelled.
	// Without a window the transition is pasted as it is.
	int choose(Transition *transition);
	// The change itself as one undo step, named "Audio Transition" or
	// "Video Transition".  1 with an empty selection or while a render reads
	// the project, which changes nothing.
	int paste(Transition *transition);

	MainWindow *mwindow;
	int audio;
	int video;

private:
	std::mutex dialog_lock;
	GX_Window *dialog = nullptr;
	// Set by end_dialog(): no dialog opens from then on.
	bool ended = false;
};

#endif
