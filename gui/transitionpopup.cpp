/*
 * Fills and runs the popup menu for one transition at a time. activate_menu stores the transition,
 * refreshes the check marks and opens the menu; the items then call back into the popup and act on
 * that stored pointer. Changes that playback depends on are wrapped so that the pass stops first,
 * while showing the effect's window is not.
 */
#include "gui/transitionpopup.h"

#include "core/edit.h"
#include "core/mainwindow.h"
#include "core/transition.h"
#include "core/undo.h"
#include "gui/plugindialog.h"

#include <functional>
#include <string>

namespace {

class TransitionPopupItem : public GX_PopupItem
{
public:
	TransitionPopupItem(const char *text, std::function<int()> command)
		: GX_PopupItem(text), command(std::move(command))
	{
	}
	int handle_event() override { return command(); }

private:
	std::function<int()> command;
};

} // namespace

TransitionPopup::TransitionPopup(MainWindow *mwindow)
	: GX_PopupMenu(0, 0, 100, "", 1, 1),
	  mwindow(mwindow),
	  dialog_thread(
		  std::make_unique<PluginDialogThread>(mwindow, nullptr, nullptr, "Ostrel: Transition"))
{
}

// Defined here, where PluginDialogThread is a complete type, as the unique_ptr needs to delete it.
TransitionPopup::~TransitionPopup() = default;

int TransitionPopup::add_items()
{
	add_item(attach_item = new TransitionPopupItem("Attach...", [this] { return show_dialog(); }));
	const char *texts[] = { "Send", "Receive", "Show", "On" };
	for(int i = 0; i < 4; i++)
		add_item(flag_items[i] =
					 new TransitionPopupItem(texts[i], [this, i] { return toggle_flag(i); }));
	add_item(detach_item = new TransitionPopupItem("Detach", [this] { return detach(); }));
	return 0;
}

int TransitionPopup::activate_menu(Transition *transition, const char *title, int x, int y)
{
	this->transition = transition;
	dialog_thread->set_dialog(transition, title);
	update();
	return GX_PopupMenu::activate_menu(x, y);
}

int TransitionPopup::update()
{
	// The items do not exist until add_items has run.
	if(!transition || !flag_items[0]) return 0;
	const int flags[] = { transition->in, transition->out, transition->show, transition->on };
	// The order in, out, show, on must match the item texts and the Flag values.
	for(int i = 0; i < 4; i++) flag_items[i]->set_checked(flags[i]);
	return 0;
}

int TransitionPopup::show_dialog()
{
	if(!transition) return 0;
	// An open dialog keeps the transition it was opened for.
	dialog_thread->set_dialog(transition, "Ostrel: Transition");
	dialog_thread->start();
	return 1;
}

namespace {

// A change to the transition while playback may run: the pass stops
// around it and goes on with the new setting.
template <class F>
void suspended(MainWindow *mwindow, F change)
{
	// The change must stay between these two calls, or a running pass could see it half made.
	mwindow->start_reconfigure(1);
	change();
	mwindow->stop_reconfigure(1);
	mwindow->changes_made = 1;
}

} // namespace

int TransitionPopup::toggle_flag(int flag)
{
	if(!transition) return 0;
	Transition *t = transition;
	if(flag == SHOW)
	{
		// Only the window opens or closes, so playback goes on.
		t->show = !t->show;
		t->show ? t->show_gui() : t->hide_gui();
		mwindow->changes_made = 1;
		return update();
	}
	int *field = flag == SEND ? &t->in : flag == RECEIVE ? &t->out : &t->on;
	suspended(mwindow, [field] { *field = !*field; });
	return update();
}

int TransitionPopup::detach()
{
	// A plugin_type of 0 means that there is nothing to detach.
	if(!transition || transition->plugin_type == 0) return 0;
	Transition *t = transition;
	auto change = [t] {
		t->detach(1);
		t->update(0, 0, 0, "Transition", nullptr, nullptr);
	};
	// The undo step is recorded inside the suspension, so the detaching it wraps also runs with
	// playback stopped.
	suspended(mwindow, [&] {
		if(mwindow->undo)
			mwindow->undo->record("Detach Transition", "EDITS", change);
		else
			change();
	});
	return update();
}
