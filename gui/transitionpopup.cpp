#include "gui/transitionpopup.h"

#include "core/edit.h"
#include "core/mainwindow.h"
#include "core/transition.h"
#include "core/undo.h"
#include "render/pluginhost/pluginserver.h"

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

// The plug-ins that can serve a transition; opened from "Attach...".
class TransitionChoices : public GX_PopupMenu
{
public:
	explicit TransitionChoices(TransitionPopup *popup)
		: GX_PopupMenu(0, 0, 100, "", 1, 1), popup(popup)
	{
	}
	int handle_event() override { return 0; }

	TransitionPopup *popup;
};

} // namespace

TransitionPopup::TransitionPopup(MainWindow *mwindow)
	: GX_PopupMenu(0, 0, 100, "", 1, 1), mwindow(mwindow)
{
}

TransitionPopup::~TransitionPopup() = default;

int TransitionPopup::add_items()
{
	add_item(attach_item = new TransitionPopupItem("Attach...", [this] { return show_choices(); }));
	const char *texts[] = { "Send", "Receive", "Show", "On" };
	for(int i = 0; i < 4; i++)
		add_item(flag_items[i] =
					 new TransitionPopupItem(texts[i], [this, i] { return toggle_flag(i); }));
	add_item(detach_item = new TransitionPopupItem("Detach", [this] { return detach(); }));
	return 0;
}

int TransitionPopup::activate_menu(Transition *transition, const char *, int x, int y)
{
	this->transition = transition;
	update();
	return GX_PopupMenu::activate_menu(x, y);
}

int TransitionPopup::update()
{
	if(!transition || !flag_items[0]) return 0;
	const int flags[] = { transition->in, transition->out, transition->show, transition->on };
	for(int i = 0; i < 4; i++) flag_items[i]->set_checked(flags[i]);
	return 0;
}

int TransitionPopup::show_choices()
{
	if(!transition || !mwindow->plugindb) return 0;
	if(choices) return choices->activate_menu(get_cursor_x(), get_cursor_y());
	// The plug-in list does not change while the program runs: the choices
	// are made once.
	choices = get_parent()->add_subwindow(new TransitionChoices(this));
	for(int i = 0; i < mwindow->plugindb->total; i++)
	{
		PluginServer *server = mwindow->plugindb->values[i];
		if(!server || !server->title) continue;
		const std::string title = server->title;
		choices->add_item(new TransitionPopupItem(
			title.c_str(), [this, title] { return attach_effect(title.c_str()), 1; }));
	}
	return choices->activate_menu(get_cursor_x(), get_cursor_y());
}

namespace {

// A change to the transition while playback may run: the pass stops
// around it and goes on with the new setting.
template <class F>
void suspended(MainWindow *mwindow, F change)
{
	mwindow->start_reconfigure(1);
	change();
	mwindow->stop_reconfigure(1);
	mwindow->changes_made = 1;
}

} // namespace

int TransitionPopup::attach_effect(const char *title)
{
	if(!transition) return 0;
	Transition *t = transition;
	auto change = [t, title] {
		t->detach(1);
		t->update(1, 1, 0, title, nullptr, nullptr);
		t->on = 1;
		t->attach(0);
	};
	suspended(mwindow, [&] {
		if(mwindow->undo)
			mwindow->undo->record("Attach Transition", "EDITS", change);
		else
			change();
	});
	return update();
}

int TransitionPopup::toggle_flag(int flag)
{
	if(!transition) return 0;
	Transition *t = transition;
	if(flag == SHOW)
	{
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
	if(!transition || transition->plugin_type == 0) return 0;
	Transition *t = transition;
	auto change = [t] {
		t->detach(1);
		t->update(0, 0, 0, "Transition", nullptr, nullptr);
	};
	suspended(mwindow, [&] {
		if(mwindow->undo)
			mwindow->undo->record("Detach Transition", "EDITS", change);
		else
			change();
	});
	return update();
}
