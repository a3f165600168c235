#ifndef OSTREL_MENUEFFECTTHREAD_H
#define OSTREL_MENUEFFECTTHREAD_H

#include "core/asset.h"
#include "gxkit/jobthread.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class Defaults;
class MainWindow;
class PluginArray;
class PluginServer;

class MenuEffectThread;

// What an effect run asks its user.  The menus answer with windows; without
// a main window the run takes the rc keys as they are.
class MenuEffectDialogs
{
public:
	virtual ~MenuEffectDialogs() = default;
	// The effect and output-file dialog.  effects holds the titles to pick
	// from, empty when the effect is named already; row is the pick (-1
	// none).  The output asset and the thread's to_tracks are edited in
	// place.  0 for OK, 1 for Cancel.
	virtual int choose(MenuEffectThread *thread, const std::vector<std::string> &effects,
					   Asset &asset, int &row) = 0;
	// The output file exists: 0 to overwrite it, 1 for Cancel.
	virtual int confirm_overwrite(const char *path) = 0;
	// A realtime effect's set-up: starts the instance (with its window when
	// there is one); 0 when it runs.
	virtual int open_effect(PluginServer *server, const char *window_title) = 0;
	// Waits while the user sets it up: 0 "Do it", 1 Cancel.
	virtual int prompt(PluginServer *server) = 0;
	virtual void error(const char *text) = 0;
	// The format check after OK: 0 when the output format holds what the
	// asset asks for, else the user is told why and the dialog is asked
	// again (1).
	virtual int check_format(Asset &asset);
	// A realtime run's progress after each fragment, done of length units;
	// true cancels.  The progress ends with progress_end.
	virtual bool progress(const char *, long, long) { return false; }
	virtual void progress_end() {}
};

// The dialogs of a run without windows: the choices the rc file holds, the
// named effect, overwriting, and messages on the terminal.
class MenuEffectDefaults : public MenuEffectDialogs
{
public:
	// Without a dialog nothing changes between two asks: a second ask after
	// a refused format is Cancel.
	int choose(MenuEffectThread *, const std::vector<std::string> &, Asset &, int &) override;
	int confirm_overwrite(const char *) override { return 0; }
	int open_effect(PluginServer *server, const char *window_title) override;
	int prompt(PluginServer *) override { return 0; }
	void error(const char *text) override;

private:
	int asked = 0;
};

// Runs an effect from the Audio or Video menu over the affected range of the
// playing tracks into a new file and, when asked, pastes the file into the
// armed tracks as one undo step.
//
// The run reads the project from its own thread: the main window's busy flag
// holds the editing commands off while it renders, and every change (the
// purge of an older asset of the output path, the paste) happens with
// playback stopped and the main window locked.
class MenuEffectThread
{
public:
	MenuEffectThread(MainWindow *mwindow, int data_type);
	// Waits for a run still going.
	virtual ~MenuEffectThread();

	MenuEffectThread(const MenuEffectThread &) = delete;
	MenuEffectThread &operator=(const MenuEffectThread &) = delete;

	void set_title(const char *text);
	const char *get_title() const { return title.c_str(); }
	// Starts run() in a thread of its own, with the title when one is
	// given; 1 (and nothing more) while a run is going.
	int start(MenuEffectDialogs *dialogs, const char *title = nullptr);
	void join();
	// The whole job in the caller's thread; 0 when the effect was rendered
	// (and pasted when asked).  1 when a run is going already.
	int run(MenuEffectDialogs *dialogs);

	// The rc keys of the output of this data type.
	void get_derived_attributes(Asset &asset, Defaults *defaults);
	void save_derived_attributes(Asset &asset, Defaults *defaults);
	// The playing tracks of the type, given to the asset as channels or
	// layers.
	int get_recordable_tracks(Asset &asset);
	// The range in the effect's units (frames for video).
	void convert_units(long &start, long &end);
	// The plug-ins of the data type that are no file formats.
	std::vector<PluginServer *> list_effects();

	MainWindow *mwindow;
	const int data_type;
	int dither = 0;
	int to_tracks = 1;
	int realtime = 0;
	std::atomic<int> running{ 0 };
	// Told the units written so far after each write; true cancels.
	std::function<bool(long, PluginArray &)> progress;
	// The last message of the run, empty when none.
	std::string message;
	// Puts the title at the top of the menu's recent effects.
	std::function<void(const char *)> fix_menu;

private:
	// The playing tracks, the range and the plug-ins; 1 when there is
	// nothing to run.
	int check_project(MenuEffectDialogs *dialogs, Asset &asset, long &start, long &end);
	// The dialog until the effect and the output are chosen; 1 for Cancel
	// or no effect.
	int choose_effect(MenuEffectDialogs *dialogs, Asset &asset, PluginServer *&effect);
	// Asks before an existing output file goes, then lets it and its asset
	// go; 1 for Cancel.
	int make_room(MenuEffectDialogs *dialogs, Asset &asset);
	int effect_settings(MenuEffectDialogs *dialogs, PluginServer *effect, Asset &asset,
						std::string &settings);
	// Tells why render() failed; 1 when it did.
	int render_failed(MenuEffectDialogs *dialogs, int result, Asset &asset);
	int render(MenuEffectDialogs *dialogs, PluginServer *effect, Asset &asset,
			   const std::string &settings, long start, long end, long &before, long &after);
	int paste(const char *description, Asset &asset, long start, long end, long before, long after);
	void report(MenuEffectDialogs *dialogs, const std::string &text);

	std::string title;
	JobThread job;
};

#endif
