/*
 * Runs the paste dialog on a thread that the menu item owns and joins before deleting it.
 */
#include "gui/transitionmenuitem.h"
#include "core/transition.h"

TransitionMenuItem::TransitionMenuItem(MainWindow *mwindow, int audio, int video)
	: GX_MenuItem("Paste Transition..."), thread(new PasteTransition(mwindow, audio, video))
{
}

TransitionMenuItem::~TransitionMenuItem()
{
	end_pass();
	delete thread;
}

int TransitionMenuItem::handle_event()
{
	// A run that still goes on refuses the start.
	thread->start();
	return 0;
}

void TransitionMenuItem::end_pass()
{
	// An open dialog would keep join waiting.
	thread->end_dialog();
	thread->join();
}
