/*
 * Lets the user pick what an effect slot or a transition is attached to, then makes the change.
 * PluginDialogThread::run builds the dialog from the slot under the project locks, drops them
 * while the window is open, and hands the result to apply(), which looks the slot up again because
 * it may have been deleted meanwhile. Inside the dialog, the lists and buttons only change
 * PluginDialog::choice, and get_choice adds the text box and toggles to it. The project stays
 * untouched until the window has ended with 0.
 */
#include "gui/plugindialog.h"

#include "core/edit.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/question.h"
#include "gxkit/button.h"
#include "gxkit/keys.h"
#include "gxkit/listbox.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/playbackengine.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginserver.h"

#include <cstdio>

namespace {

// One of the three lists: a click remembers the row, a double click applies
// it and ends the dialog as "Do it" does.
class PluginDialogList : public GX_ListBox
{
public:
	PluginDialogList(PluginDialog *dialog, int list, int x, int w,
					 ArrayList<GX_ListBoxItem *> *items)
		: GX_ListBox(x, 85, w, 200, items), dialog(dialog), list(list)
	{
	}
	// The row is kept in the dialog because the Attach button below is a separate widget and acts
	// on it later.
	int selection_changed() override
	{
		dialog->remembered[list] = get_selection_number();
		return 1;
	}
	int handle_event() override
	{
		// The choice is made before the window is ended with 0, the result that run() applies. A
		// row out of range leaves the earlier choice, and the dialog still ends.
		dialog->choose(list, get_selection_number());
		dialog->set_done(0);
		return 1;
	}
	PluginDialog *dialog;
	int list;
};

// Sets the choice but leaves the dialog open, unlike a double click. Before any row has been
// clicked, remembered is -1, which choose() turns away.
class PluginDialogAttach : public GX_BigButton
{
public:
	PluginDialogAttach(PluginDialog *dialog, int list, int x)
		: GX_BigButton(x, 310, "Attach"), dialog(dialog), list(list)
	{
	}
	int handle_event() override
	{
		dialog->choose(list, dialog->remembered[list]);
		return 1;
	}
	PluginDialog *dialog;
	int list;
};

class PluginDialogDetach : public GX_BigButton
{
public:
	explicit PluginDialogDetach(PluginDialog *dialog)
		: GX_BigButton(240, 35, "Detach"), dialog(dialog)
	{
	}
	int handle_event() override
	{
		dialog->choose_detach();
		return 1;
	}
	PluginDialog *dialog;
};

} // namespace

// Send and Receive: a drag that starts on one carries its value over the
// other.
class PluginDialogToggle : public GX_CheckBox
{
public:
	PluginDialogToggle(PluginDialog *dialog, int x, int value, const char *text)
		: GX_CheckBox(x, 350, value, text), dialog(dialog)
	{
	}
	int button_press() override
	{
		// The base class goes first, so that get_value() below gives the value after the press.
		// The drag state lives in the dialog, where the other toggle can see it.
		const int result = GX_CheckBox::button_press();
		if(result)
		{
			dialog->dragging = 1;
			dialog->drag_value = get_value();
		}
		return result;
	}
	int cursor_motion() override
	{
		// If the press left Send at 0, moving over Receive sets that to 0 too; a box already at
		// the drag value is not updated again.
		if(dialog->dragging && cursor_inside() && get_value() != dialog->drag_value)
			update(dialog->drag_value);
		return GX_CheckBox::cursor_motion();
	}
	int button_release() override
	{
		dialog->dragging = 0;
		return GX_CheckBox::button_release();
	}
	PluginDialog *dialog;
};

class PluginDialogIn : public PluginDialogToggle
{
public:
	PluginDialogIn(PluginDialog *dialog, int value) : PluginDialogToggle(dialog, 100, value, "Send")
	{
	}
};

class PluginDialogOut : public PluginDialogToggle
{
public:
	PluginDialogOut(PluginDialog *dialog, int value)
		: PluginDialogToggle(dialog, 200, value, "Receive")
	{
	}
};

PluginDialog::PluginDialog(const char *display, const char *title)
	: GX_Window(display, 0xafafaf, title, 500, 415, 500, 415)
{
}

// The arrays hold raw pointers made for this dialog, and the dialog owns them.
PluginDialog::~PluginDialog()
{
	for(auto *list : { &plugin_items, &shared_plugin_items, &module_items })
		for(int i = 0; i < list->total; i++) delete list->values[i];
	for(int i = 0; i < plugin_locations.total; i++) delete plugin_locations.values[i];
	for(int i = 0; i < module_locations.total; i++) delete module_locations.values[i];
}

// With a module, slot must be a Plugin, since it is cast to one for its number; without a module
// the window is headed as a transition's.
int PluginDialog::create_objects(MainWindow *mwindow, AttachmentPoint *slot, Module *module,
								 int audio, int video)
{
	char header[1100];
	char slot_title[1024];
	slot->get_title(slot_title, sizeof(slot_title));
	if(module)
		snprintf(header, sizeof(header), "%s: Plugin %d", slot->get_module_title(),
				 static_cast<Plugin *>(slot)->get_plugin_number());
	else
		snprintf(header, sizeof(header), "Select Transition");
	add_subwindow(new GX_Title(5, 5, header, MEDIUMFONT, 0xff0000));
	add_subwindow(new GX_Title(10, 40, "is"));
	title_box = add_subwindow(new GX_TextBox(30, 35, 200, slot_title));
	add_subwindow(new PluginDialogDetach(this));

	if(mwindow->plugindb)
		for(int i = 0; i < mwindow->plugindb->total; i++)
		{
			PluginServer *server = mwindow->plugindb->values[i];
			// Only titled realtime plug-ins that do no file work are offered. One that handles
			// both audio and video is listed for either kind.
			if(!server->realtime || server->fileio || !server->title) continue;
			if((audio && server->audio) || (video && server->video))
				plugin_items.append(new GX_ListBoxItem(server->title));
		}
	Modules *modules = mwindow->console ? mwindow->console->modules : nullptr;
	if(modules)
	{
		const int exclude = module ? modules->number_of(module) : -1;
		// A transition with both flags set gets the audio lists here. Each call fills a list and
		// its locations together, and choose() relies on row N of one matching row N of the other.
		if(audio)
		{
			modules->shared_aplugins(&shared_plugin_items, &plugin_locations, exclude);
			modules->shared_amodules(&module_items, &module_locations, exclude);
		}
		else
		{
			modules->shared_vplugins(&shared_plugin_items, &plugin_locations, exclude);
			modules->shared_vmodules(&module_items, &module_locations, exclude);
		}
	}
	add_subwindow(new GX_Title(10, 65, "Plugins"));
	add_subwindow(new PluginDialogList(this, 0, 10, 130, &plugin_items));
	add_subwindow(new PluginDialogAttach(this, 0, 10));
	add_subwindow(new GX_Title(170, 65, "Shared plugins"));
	add_subwindow(new PluginDialogList(this, 1, 170, 130, &shared_plugin_items));
	add_subwindow(new PluginDialogAttach(this, 1, 190));
	add_subwindow(new GX_Title(320, 65, "Shared modules"));
	add_subwindow(new PluginDialogList(this, 2, 320, 150, &module_items));
	add_subwindow(new PluginDialogAttach(this, 2, 320));

	// A slot with neither flag opens with both on.
	const int both_off = !slot->in && !slot->out;
	in_toggle = add_subwindow(new PluginDialogIn(this, both_off ? 1 : slot->in));
	out_toggle = add_subwindow(new PluginDialogOut(this, both_off ? 1 : slot->out));
	add_subwindow(new AnswerKeyButton(this, 10, 380, "Do it", 0, GX_RETURN));
	add_subwindow(new AnswerKeyButton(this, 340, 380, "Cancel", 1, GX_ESCAPE));

	// Starting from the slot's present state means that "Do it" without a pick attaches the same
	// thing again. Send and Receive are left out because get_choice reads them from the toggles.
	choice.plugin_type = slot->plugin_type;
	choice.title = slot_title;
	choice.plugin_location = slot->shared_plugin_location;
	choice.module_location = slot->shared_module_location;
	return 0;
}

int PluginDialog::choose(int list, int row)
{
	ArrayList<GX_ListBoxItem *> *items[] = { &plugin_items, &shared_plugin_items, &module_items };
	if(list < 0 || list > 2 || row < 0 || row >= items[list]->total) return 1;
	const char *text = items[list]->values[row]->get_text();
	if(title_box) title_box->update(text);
	choice.title = text;
	// The slot types follow the order of the lists: list 0 gives type 1, list 1 type 2 and list 2
	// type 3. Locations are copied by value, so the choice outlives the dialog's arrays.
	choice.plugin_type = list + 1;
	if(list == 1) choice.plugin_location = *plugin_locations.values[row];
	if(list == 2) choice.module_location = *module_locations.values[row];
	return 0;
}

// The text "None" is for display only: for type 0, apply() gives the slot its default title
// instead.
int PluginDialog::choose_detach()
{
	if(title_box) title_box->update("None");
	choice.title = "None";
	choice.plugin_type = 0;
	return 0;
}

// Text typed into the box replaces the title but not the type, so typing a name over a detached
// slot still leaves type 0. Call it while the dialog and its widgets exist.
PluginChoice PluginDialog::get_choice()
{
	PluginChoice result = choice;
	if(title_box) result.title = title_box->get_text();
	if(in_toggle) result.in = in_toggle->get_value();
	if(out_toggle) result.out = out_toggle->get_value();
	return result;
}

// ----------------------------------------------------------------------------

PluginDialogThread::PluginDialogThread(MainWindow *mwindow, Plugin *plugin, Transition *transition,
									   const char *title)
	: mwindow(mwindow), transition(plugin ? nullptr : transition), title(title ? title : "")
{
	// The shared life keeps the lock usable even after the plug-in itself is gone. When both a
	// plug-in and a transition are given, the plug-in wins.
	if(plugin) slot_life = plugin->life;
}

std::unique_lock<std::mutex> PluginDialogThread::hold_slot()
{
	// For a transition the returned lock owns no mutex, and unlocking such a lock throws, so
	// callers test owns_lock() first.
	if(!slot_life) return {};
	return std::unique_lock<std::mutex>(slot_life->lock);
}

PluginDialogThread::~PluginDialogThread()
{
	{
		// The lock must be released before join(): the thread takes it again to clear window, and
		// would wait forever if it were still held here.
		std::lock_guard<std::mutex> hold(window_lock);
		if(window) window->set_done(1);
	}
	join();
}

void PluginDialogThread::set_dialog(Transition *transition, const char *title)
{
	// The running thread reads these members without a lock, so they may change only between runs.
	// Dropping slot_life is what turns find_slot to the transition.
	if(job.running()) return;
	slot_life = nullptr;
	this->transition = transition;
	this->title = title ? title : "";
}

int PluginDialogThread::start()
{
	return job.start([this] { run(); });
}

void PluginDialogThread::join() { job.join(); }

AttachmentPoint *PluginDialogThread::find_slot()
{
	if(slot_life) return slot_life->plugin;
	if(!transition || !mwindow->tracks) return nullptr;
	// The stored pointer is only compared, not followed, until an edit is found that still has it,
	// so a deleted transition is not read.
	for(Track *track = mwindow->tracks->first; track; track = track->next)
		for(Edit *edit = track->edits ? track->edits->first : nullptr; edit; edit = edit->next)
			if(edit->transition == transition) return transition;
	return nullptr;
}

int PluginDialogThread::run()
{
	int result = 1;
	PluginChoice choice;
	{
		PluginDialog dialog(mwindow->display, title.c_str());
		{
			MainWindowLock hold(mwindow);
			// The main window's lock comes first and the slot's life lock second, in the same
			// order as in apply(); swapping them in one place could deadlock the two.
			std::unique_lock<std::mutex> held = hold_slot();
			AttachmentPoint *slot = find_slot();
			Module *module = slot_life && slot ? static_cast<Plugin *>(slot)->module : nullptr;
			int audio = 0, video = 0;
			if(module)
				(module->data_type == TRACK_AUDIO ? audio : video) = 1;
			else if(transition && slot)
			{
				audio = transition->audio;
				video = transition->video;
			}
			if(slot) dialog.create_objects(mwindow, slot, module, audio, video);
			if(held.owns_lock()) held.unlock();
			if(!slot) return 1;
		}
		{
			// From here the destructor can end the dialog from another thread.
			std::lock_guard<std::mutex> hold(window_lock);
			window = &dialog;
		}
		result = dialog.run_window();
		{
			// Cleared while the dialog still exists, so that the destructor cannot call set_done
			// on a destroyed window.
			std::lock_guard<std::mutex> hold(window_lock);
			window = nullptr;
		}
		choice = dialog.get_choice();
	}
	if(result) return 1;
	return apply(choice);
}

int PluginDialogThread::apply(const PluginChoice &choice)
{
	PlaybackEngine *playback = mwindow->playback_engine;
	// The pass is halted before the lock is taken: it waits on the lock.
	if(playback) playback->start_reconfigure();
	int result = 1;
	{
		MainWindowLock hold(mwindow);
		std::unique_lock<std::mutex> held = hold_slot();
		AttachmentPoint *slot = find_slot();
		if(!slot)
			printf("PluginDialogThread::apply: the slot no longer exists.\n");
		else if(!mwindow->refuse_while_busy("PluginDialogThread::apply"))
		{
			SharedPluginLocation plugin_location = choice.plugin_location;
			SharedModuleLocation module_location = choice.module_location;
			// The old attachment is undone while the slot still describes it; update() then
			// overwrites that description, and attach() has to follow it to use the new one.
			if(slot->plugin_type) slot->detach(0);
			if(choice.plugin_type)
			{
				slot->update(choice.plugin_type, choice.in, choice.out, choice.title.c_str(),
							 &plugin_location, &module_location);
				slot->attach(0);
			}
			else
				slot->update(0, 0, 0, slot->default_title(), &plugin_location, &module_location);
			mwindow->changes_made = 1;
			result = 0;
		}
	}
	// Reached on every path, also when the slot is gone or the project is busy, and after both
	// locks are released; otherwise playback would stay held.
	if(playback) playback->stop_reconfigure();
	return result;
}
