#ifndef OSTREL_LOADSAVE_H
#define OSTREL_LOADSAVE_H

#include "gxkit/filebox.h"
#include "gxkit/menu.h"
#include "gxkit/mutex.h"
#include "gxkit/thread.h"

#include <atomic>
#include <string>

class MainMenu;
class MainWindow;

// A dialog run by a menu item's thread.  The menu ends it when the program
// shuts down, so that no helper thread outlives the windows it works on.
class DialogSlot
{
public:
	// Runs the window modally unless the menu is shutting down (then 1).
	int run(GX_Window *window);
	// Ends the open window with Cancel and refuses later ones.
	void close();

private:
	Mutex lock;
	GX_Window *open = nullptr;
	int closed = 0;
};

class LoadFileWindow : public GX_FileBox
{
public:
	LoadFileWindow(MainWindow *mwindow, const char *display, const char *directory);
	MainWindow *mwindow;
};

class SaveFileWindow : public GX_FileBox
{
public:
	SaveFileWindow(MainWindow *mwindow, const char *display, const char *directory);
	MainWindow *mwindow;
};

// Asks where a missing media file went: the caption names it.
class LocateFileWindow : public GX_FileBox
{
public:
	LocateFileWindow(MainWindow *mwindow, const char *display, const char *directory,
					 const char *caption);
	MainWindow *mwindow;
};

// A thread item of the File menu: a second choice while a pass runs is
// ignored.
class FileThreadItem : public GX_MenuItem, public Thread
{
public:
	FileThreadItem(MainMenu *menu, const char *text, const char *key_text = "", int key = 0);
	int handle_event() override;
	// Ends an open dialog and waits for the pass.
	void end_pass();

	MainMenu *menu;
	MainWindow *mwindow;

protected:
	// The rc value DIRECTORY, "~" when absent.
	std::string directory();
	void store_directory(const char *directory);
	// Before the project is replaced: with unsaved changes asks whether to
	// save them.  1 when the load should not go on (Cancel, a failed save,
	// or a project without a name, which "Save as..." then asks for).
	int keep_changes();
	DialogSlot dialog;
};

// "Load..." (append 0) and "Append..." (append 1).
class Load : public FileThreadItem
{
public:
	Load(MainMenu *menu, const char *text, const char *key_text, int key, int append);
	void run() override;
	int append;
};

// A recent load: labelled with the file name, loads the full path.
class LoadPrevious : public FileThreadItem
{
public:
	explicit LoadPrevious(MainMenu *menu);
	int set_path(const char *path);
	const char *get_path() const { return path; }
	// Stops playback and index building, then starts the load's thread.
	int handle_event() override;
	void run() override;

private:
	char path[1024] = {};
};

class SaveAs;

// "Save": writes the project under its name, or hands over to "Save as...".
class Save : public GX_MenuItem
{
public:
	Save(MainMenu *menu, SaveAs *save_as);
	// 0 when saved or handed over, 1 when writing failed.  The caller holds
	// the main window's lock.
	int handle_event() override;
	// The Yes answer of the quit question, from the Quit thread.
	int save_before_quit();

	MainMenu *menu;
	MainWindow *mwindow;
	SaveAs *save_as;

private:
	int save(int locked);
};

class FileHTAL;

// Writes the project's markup to path; 0 on success, else 1 with the text
// of the error box, which names the cause ("Couldn't open %s: %s").
int write_project(FileHTAL &file, const std::string &path, std::string &error);

// Appends ".htal" unless the name already ends in it (any case).
std::string project_name(const char *name);

class SaveAs : public FileThreadItem
{
public:
	explicit SaveAs(MainMenu *menu);
	int handle_event() override;
	void run() override;
	// Set by the quit question's Yes: the program ends after the save.  The
	// Quit, Save as... and main threads all reach it.
	std::atomic<int> quit_after_save{ 0 };
};

class Quit : public FileThreadItem
{
public:
	Quit(MainMenu *menu, Save *save);
	// Stops playback; ends at once when nothing is unsaved and nothing
	// records or renders, else the thread refuses or asks.
	int handle_event() override;
	void run() override;
	Save *save;

private:
	int recording() const;
	int rendering() const;
};

#endif
