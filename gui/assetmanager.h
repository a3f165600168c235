#ifndef OSTREL_ASSETMANAGER_H
#define OSTREL_ASSETMANAGER_H

#include "core/arraylist.h"
#include "core/asset.h"
#include "gxkit/listbox.h"
#include "gxkit/menu.h"
#include "gxkit/thread.h"
#include "gxkit/window.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class AssetManagerThread;
class BrowseButton;
class GX_BigButton;
class GX_Radial;
class GX_TextBox;
class MainWindow;
class ProgressBox;

// A byte count with a comma between each group of three digits counted
// from the right: 1234567 gives "1,234,567".
std::string grouped_bytes(int64_t bytes);

// A window that another thread may end: interrupt() ends the open one with
// the value given, close() also refuses every later one.
class WindowSlot
{
public:
	// Runs the window modally; `value` at once when the slot is closed.
	int run(GX_Window *window, int value);
	void interrupt(int value);
	void close(int value);

private:
	std::mutex lock;
	GX_Window *open = nullptr;
	bool closed = false;
};

// One job of the asset window that runs in a thread of its own, so that
// the asset window never holds its lock while it takes the main window's.
class AssetWorker : public Thread
{
public:
	AssetWorker() : Thread(1) {}
	~AssetWorker() override { join(); }
	// Starts the job unless the previous one still runs; 1 then.
	int start_job(std::function<void()> job);

protected:
	void run() override;

private:
	std::function<void()> job;
};

// One row of the asset list: the file name, and the full path the actions
// look the asset up by, so that no row points at an asset that is gone.
class AssetManagerItem : public GX_ListBoxItem
{
public:
	explicit AssetManagerItem(const char *path);
	std::string path;
};

// "Ostrel: Assets": the project's media files and what can be done to them.
class AssetManagerWindow : public GX_Window
{
public:
	AssetManagerWindow(MainWindow *mwindow, AssetManagerThread *thread);
	int create_objects() override;
	const char *gx_class() const override { return "AssetManagerWindow"; }

	AssetManagerThread *thread;
	MainWindow *mwindow;
};

// "Ostrel: Asset Info": the parameters of a copy of one asset.  The audio
// parameters can be changed for raw PCM only; the path and the frame rate
// always.  run_window() gives 0 for OK, 1 for Cancel.
class AssetEditWindow : public GX_Window
{
public:
	AssetEditWindow(MainWindow *mwindow, Asset *asset);
	~AssetEditWindow() override;
	int create_objects() override;
	// 0 when the copy's audio values can be read; else shows why and gives 1.
	int check_values();
	const char *gx_class() const override { return "AssetEditWindow"; }

	Asset *asset;
	GX_TextBox *path_textbox = nullptr;
	BrowseButton *path_button = nullptr;
	GX_Radial *hilo = nullptr;
	GX_Radial *lohi = nullptr;
	int allow_edits;
	MainWindow *mwindow;
};

// The thread of the asset window and of the jobs its buttons start.
class AssetManagerThread : public Thread
{
public:
	explicit AssetManagerThread(MainWindow *mwindow);
	// Ends every window of its own and waits for every thread.
	~AssetManagerThread() override;

	// The project is being replaced: every window of the asset manager ends
	// (questions answered No, the info window cancelled, a rebuild of an
	// index cancelled) and no job started before changes the new project.
	// Returns at once.
	int interrupt_indexes();
	// The rows from the project's assets, at most 1000, the silence asset
	// left out.  Takes the main window's lock; the list box gets the rows
	// under the asset window's.
	void generate_list();
	// The path of the selected row; empty for none.  The caller holds the
	// asset window's lock.
	std::string selected_path();

	// The actions of the buttons, called in the asset window's thread.
	void delete_asset(int from_disk);
	void append_asset();
	void edit_asset();
	void rebuild_index();
	// The rebuild of one asset's index in the caller's thread, behind a
	// progress box of its own with Cancel and the text: "Rebuilding
	// Index...", or "Building Indexes..." after a Get Info change.  The
	// index is built from a copy of the asset, so that a project replaced
	// meanwhile frees nothing the build reads; the file takes the place of
	// the old index only once complete, and the asset reads it then.  0
	// when a new index was written; 1 when cancelled, interrupted, or the
	// asset has no audio or left the project.
	int build_index(const std::string &path, int started, const char *text = "Rebuilding Index...");
	// Called in the rebuild's thread once its progress box runs.
	std::function<void(ProgressBox &)> rebuild_shown;

	GX_ListBox *list = nullptr;
	GX_BigButton *edit_button = nullptr;
	ArrayList<GX_ListBoxItem *> items;
	MainWindow *mwindow;
	AssetManagerWindow *window = nullptr;

protected:
	void run() override;

private:
	// The job's project is still the one it started on: under the main
	// window's lock, nothing has replaced it since `generation` was read.
	bool same_project(int generation) const { return this->generation == generation; }
	// Playback ends and the background index builds stop before an asset
	// changes; the caller then takes the main window's lock.
	void quiet_project();
	void enable_window();
	void delete_items(ArrayList<GX_ListBoxItem *> &rows);

	std::atomic<int> generation{ 0 };
	WindowSlot list_slot;
	WindowSlot question_slot;
	WindowSlot info_slot;
	AssetWorker delete_worker;
	AssetWorker append_worker;
	AssetWorker edit_worker;
	AssetWorker index_worker;
	// The progress box of a running rebuild, which an interruption cancels.
	std::mutex rebuild_lock;
	ProgressBox *rebuild_progress = nullptr;
};

// The File menu's "Assets...".
class AssetManager : public GX_MenuItem
{
public:
	explicit AssetManager(MainWindow *mwindow);
	~AssetManager() override;
	int handle_event() override;
	int interrupt_indexes();
	// Ends the asset windows and waits for their threads; before shutdown.
	void end_threads();

	MainWindow *mwindow;
	std::unique_ptr<AssetManagerThread> thread;
};

#endif
