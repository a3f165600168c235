#ifndef OSTREL_MENUEFFECTWINDOWS_H
#define OSTREL_MENUEFFECTWINDOWS_H

#include "render/menueffectthread.h"
#include "render/pluginhost/pluginserver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Asset;
class GX_Window;
class MainMenu;
class MainWindow;
class ProgressBox;

// The effect thread's dialogs as windows on the main window's display: the
// effect and file dialog, the overwrite question, the realtime prompt beside
// the effect's own window, and error boxes.
class MenuEffectWindows : public MenuEffectDialogs, private PluginGUIOwner
{
public:
	explicit MenuEffectWindows(MainWindow *mwindow);
	~MenuEffectWindows() override;

	int choose(MenuEffectThread *thread, const std::vector<std::string> &effects, Asset &asset,
			   int &row) override;
	int confirm_overwrite(const char *path) override;
	int open_effect(PluginServer *server, const char *window_title) override;
	int prompt(PluginServer *server) override;
	void error(const char *text) override;
	// The format check's message in an error box of the run.
	int check_format(Asset &asset) override;
	// A progress window with a Cancel button while a realtime effect runs.
	bool progress(const char *title, long done, long length) override;
	void progress_end() override;

	// Ends the dialog open now as Cancel, and cancels a render, so that
	// the run can end.
	void end_dialog();

private:
	friend class ShownDialog;
	// The dialog open now, or null; guarded by window_lock.
	GX_Window *window = nullptr;
	std::mutex window_lock;

	void gui_configuration_change(const char *) override {}
	// Closing the effect's window cancels the prompt.
	void gui_closed() override;

	MainWindow *mwindow;
	std::unique_ptr<GX_Window> prompt_window;
	std::unique_ptr<ProgressBox> progress_box;
	std::atomic<int> ending{ 0 };
};

// "Effects..." of the Audio or the Video menu and its recent entries: one
// effect thread of the kind, started with an empty title (the dialog lists
// the effects) or with a recent effect's title.
class MenuEffects
{
public:
	MenuEffects(MainWindow *mwindow, MainMenu *menu, int data_type);
	~MenuEffects();

	MenuEffects(const MenuEffects &) = delete;
	MenuEffects &operator=(const MenuEffects &) = delete;

	// 1 when a run is going already.
	int start(const char *title);
	void join();

	MenuEffectWindows dialogs;
	MenuEffectThread thread;
};

#endif
