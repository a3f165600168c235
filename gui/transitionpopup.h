#ifndef OSTREL_TRANSITIONPOPUP_H
#define OSTREL_TRANSITIONPOPUP_H

#include "gxkit/popupmenu.h"

#include <memory>

class MainWindow;
class PluginDialogThread;
class Transition;

// The menu over the track canvas for one edit's transition: attach an
// effect, switch its send, receive, show and on flags, detach it.  One
// popup serves the main window; it is pointed at a transition each time it
// opens.
class TransitionPopup : public GX_PopupMenu
{
public:
	enum Flag
	{
		SEND,
		RECEIVE,
		SHOW,
		ON
	};

	explicit TransitionPopup(MainWindow *mwindow);
	~TransitionPopup() override;

	int add_items() override;
	int handle_event() override { return 0; }
	int activate_menu(Transition *transition, const char *title, int x, int y);
	// The check marks take the transition's flags.
	int update();

	// What the items do, on the transition the menu was opened for.
	// Attach... opens the attach dialog for it.
	int show_dialog();
	int toggle_flag(int flag);
	int detach();

	Transition *transition = nullptr;
	MainWindow *mwindow;
	GX_PopupItem *attach_item = nullptr;
	GX_PopupItem *flag_items[4] = {};
	GX_PopupItem *detach_item = nullptr;
	// Ends an open dialog as Cancel when the popup goes.
	std::unique_ptr<PluginDialogThread> dialog_thread;
};

#endif
