#ifndef OSTREL_TRANSITIONMENUITEM_H
#define OSTREL_TRANSITIONMENUITEM_H

#include "gxkit/menu.h"

class MainWindow;
class PasteTransition;

// "Paste Transition..." of the Audio or the Video menu: each choice runs
// the paste thread once, which asks for the plug-in and pastes over the
// selection.
class TransitionMenuItem : public GX_MenuItem
{
public:
	TransitionMenuItem(MainWindow *mwindow, int audio, int video);
	~TransitionMenuItem() override;

	TransitionMenuItem(const TransitionMenuItem &) = delete;
	TransitionMenuItem &operator=(const TransitionMenuItem &) = delete;

	int handle_event() override;
	// Ends an open dialog as Cancel and waits for the thread; the project
	// must outlive it.
	void end_pass();

	PasteTransition *thread;
};

#endif
