#ifndef OSTREL_PLUGINDIALOG_H
#define OSTREL_PLUGINDIALOG_H

#include "core/arraylist.h"
#include "core/sharedlocation.h"
#include "gxkit/jobthread.h"
#include "gxkit/window.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class AttachmentPoint;
class GX_ListBoxItem;
class GX_TextBox;
class MainWindow;
class Module;
class Plugin;
class PluginDialogIn;
class PluginDialogOut;
struct SlotLife;
class Transition;

// What the attach dialog hands back: the slot type (0 nothing, 1 a plug-in
// by its title, 2 a shared plug-in, 3 a shared module), Send and Receive,
// and the locations of the shared kinds.
struct PluginChoice
{
	int plugin_type = 0;
	int in = 0, out = 0;
	std::string title;
	SharedPluginLocation plugin_location;
	SharedModuleLocation module_location;
};

// The attach dialog of an effect slot or a transition: a plug-in, another
// module's plug-in or another module itself.
class PluginDialog : public GX_Window
{
public:
	PluginDialog(const char *display, const char *title);
	~PluginDialog() override;

	using GX_Window::create_objects;
	// The lists and the choice from the slot as it is; the caller holds the
	// main window's lock, since the slot and the modules are read.
	int create_objects(MainWindow *mwindow, AttachmentPoint *slot, Module *module, int audio,
					   int video);
	const char *gx_class() const override { return "PluginDialog"; }

	// Each sets the choice and shows its text: a row of one of the three
	// lists (0 plug-ins, 1 shared plug-ins, 2 shared modules); nothing for
	// a row out of range.
	int choose(int list, int row);
	int choose_detach();
	// The choice with the text box's title and the toggles' values.
	PluginChoice get_choice();

	ArrayList<GX_ListBoxItem *> plugin_items, shared_plugin_items, module_items;
	ArrayList<SharedPluginLocation *> plugin_locations;
	ArrayList<SharedModuleLocation *> module_locations;
	int remembered[3] = { -1, -1, -1 };
	PluginChoice choice;
	int dragging = 0;
	int drag_value = 0;
	GX_TextBox *title_box = nullptr;
	PluginDialogIn *in_toggle = nullptr;
	PluginDialogOut *out_toggle = nullptr;
};

// Runs the attach dialog of one slot in a thread of its own.  The thread
// holds the effect slot's life (a transition is found again among the
// edits) and works on the slot only under it, so that a slot deleted
// meanwhile is left alone and a slot is never deleted while the dialog
// works on it.
class PluginDialogThread
{
public:
	PluginDialogThread(MainWindow *mwindow, Plugin *plugin, Transition *transition,
					   const char *title);
	// Ends an open dialog as Cancel and waits for the thread.
	~PluginDialogThread();

	PluginDialogThread(const PluginDialogThread &) = delete;
	PluginDialogThread &operator=(const PluginDialogThread &) = delete;

	// The thread serves that transition from now on.
	void set_dialog(Transition *transition, const char *title);
	// 1, and nothing more, while the dialog is open.
	int start();
	void join();
	bool running() const { return job.running(); }
	int run();
	// The slot takes the choice with playback held; 1 when the slot is gone
	// or the project is busy.
	int apply(const PluginChoice &choice);
	// The slot, or null when it no longer exists.  The caller holds the
	// main window's lock, and for an effect slot the slot's life lock.
	AttachmentPoint *find_slot();

	MainWindow *mwindow;

private:
	std::shared_ptr<SlotLife> slot_life;
	// The slot's life lock, for an effect slot; nothing for a transition.
	std::unique_lock<std::mutex> hold_slot();
	Transition *transition = nullptr;
	std::string title;
	JobThread job;
	std::mutex window_lock;
	PluginDialog *window = nullptr;
};

#endif
