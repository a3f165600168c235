/*
 * Runs the load, save and quit commands and the dialogs they need. Commands that wait on the user
 * run in a menu item's own thread: handle_event starts run(), and its file boxes and questions go
 * through the item's DialogSlot, so end_pass can close them and wait for the thread. Saving holds
 * the main window's lock around the project. Quitting with a save links three items: Quit calls
 * Save, which starts SaveAs for an unnamed project, and quit_after_save tells either to end the
 * main window after writing.
 */
#include "gui/loadsave.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "devices/record.h"
#include "gui/buttonbar.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/question.h"
#include "gxkit/defaults.h"
#include "gxkit/errorbox.h"
#include "gxkit/filesystem.h"
#include "render/render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace {

void show_error(MainWindow *mwindow, const std::string &text)
{
	printf("%s\n", text.c_str());
	if(!mwindow->gui) return;
	ErrorBox box(mwindow->display);
	box.create_objects(text.c_str());
	box.run_window();
}

// Any kind of entry of that name, readable or not, is asked about.
bool exists(const std::string &path)
{
	struct stat status;
	// lstat does not follow links, so a dangling symbolic link counts as existing.
	return !lstat(path.c_str(), &status);
}

} // namespace

int DialogSlot::run(GX_Window *window)
{
	lock.lock();
	if(closed)
	{
		lock.unlock();
		return 1;
	}
	open = window;
	lock.unlock();
	// The window runs with the lock released, or close could not reach it until the user had
	// answered.
	int result = window->run_window();
	lock.lock();
	// Cleared under the lock before the caller destroys the window, so close never touches a dead
	// one.
	open = nullptr;
	if(closed) result = 1;
	lock.unlock();
	return result;
}

void DialogSlot::close()
{
	lock.lock();
	// With this set, a later run returns 1 without opening its window.
	closed = 1;
	if(open) open->set_done(1);
	lock.unlock();
}

LoadFileWindow::LoadFileWindow(MainWindow *mwindow, const char *display, const char *directory)
	: GX_FileBox(display, directory, "Load", "Select a file to load"), mwindow(mwindow)
{
}

SaveFileWindow::SaveFileWindow(MainWindow *mwindow, const char *display, const char *directory)
	: GX_FileBox(display, directory, "Save", "Enter a filename to save as"), mwindow(mwindow)
{
}

LocateFileWindow::LocateFileWindow(MainWindow *mwindow, const char *display, const char *directory,
								   const char *caption)
	: GX_FileBox(display, directory, "Load", caption), mwindow(mwindow)
{
}

FileThreadItem::FileThreadItem(MainMenu *menu, const char *text, const char *key_text, int key)
	: GX_MenuItem(text, key_text, key), Thread(1, 0), menu(menu), mwindow(menu->mwindow)
{
}

int FileThreadItem::handle_event()
{
	// A second click during a pass is ignored. The finished thread of an earlier pass is joined
	// before another starts.
	if(running()) return 0;
	join();
	start();
	return 0;
}

void FileThreadItem::end_pass()
{
	// A pass may open several boxes in turn; after the first close the next ones are refused with
	// 1, so run() leaves by its cancel path. SaveAs gets there from its overwrite question through
	// one more turn of its loop.
	while(running())
	{
		dialog.close();
		Thread::sleep_current(20);
	}
	dialog.close();
	join();
}

std::string FileThreadItem::directory()
{
	if(!mwindow->defaults) return "~";
	MainWindowLock hold(mwindow);
	return mwindow->defaults->get("DIRECTORY", std::string("~"));
}

void FileThreadItem::store_directory(const char *directory)
{
	if(!mwindow->defaults) return;
	MainWindowLock hold(mwindow);
	mwindow->defaults->update("DIRECTORY", directory);
}

// Returns 0 when the load may replace the project: nothing to lose, changes given up (answer 0) or
// saved (answer 2). An unnamed project starts Save as instead and returns 1, so the load has to be
// chosen again afterwards.
int FileThreadItem::keep_changes()
{
	if(!mwindow->changes_made || !mwindow->gui) return 0;
	QuestionWindow question(mwindow->display);
	question.create_objects("Save changes?", "( Answering No will destroy changes )", 1);
	const int answer = dialog.run(&question);
	if(answer == 0) return 0;
	if(answer != 2) return 1;
	if(!mwindow->filename[0])
	{
		menu->save_as_item->handle_event();
		return 1;
	}
	MainWindowLock hold(mwindow);
	return menu->save_item->handle_event();
}

Load::Load(MainMenu *menu, const char *text, const char *key_text, int key, int append)
	: FileThreadItem(menu, text, key_text, key), append(append)
{
}

void Load::run()
{
	std::string path;
	{
		LoadFileWindow box(mwindow, mwindow->display, directory().c_str());
		box.create_objects();
		int result = dialog.run(&box);
		store_directory(box.get_directory());
		if(result || !box.get_filename()[0]) return;
		path = box.get_filename();
	}
	if(!append && keep_changes()) return;
	{
		MainWindowLock hold(mwindow);
		mwindow->stop_playback(1);
	}
	mwindow->interrupt_indexes();
	mwindow->load(path.c_str(), append);
}

LoadPrevious::LoadPrevious(MainMenu *menu) : FileThreadItem(menu, "") {}

int LoadPrevious::set_path(const char *path)
{
	snprintf(this->path, sizeof(this->path), "%s", path ? path : "");
	return 0;
}

int LoadPrevious::handle_event()
{
	// In the main window's event thread, which holds its lock.
	if(running()) return 0;
	mwindow->stop_playback(1);
	mwindow->interrupt_indexes();
	return FileThreadItem::handle_event();
}

void LoadPrevious::run()
{
	if(keep_changes()) return;
	{
		// Playback may have started again while the question was open.
		MainWindowLock hold(mwindow);
		mwindow->stop_playback(1);
	}
	mwindow->interrupt_indexes();
	mwindow->load(path, 0);
}

std::string project_name(const char *name)
{
	std::string result = name ? name : "";
	// Case does not matter: SONG.HTAL stays, while song becomes song.htal and a.txt becomes
	// a.txt.htal. The size test keeps the pointer from starting before the string.
	if(result.size() <= 4 || strcasecmp(result.c_str() + result.size() - 5, ".htal"))
		result += ".htal";
	return result;
}

std::string save_error(const std::string &path, int error)
{
	std::string text = "Couldn't open " + path;
	return error ? text + ": " + strerror(error) : text + ".";
}

int write_project(FileHTAL &file, const std::string &path, std::string &error)
{
	// A write that fails without setting errno must not report an older error; with 0, save_error
	// leaves out the reason.
	errno = 0;
	if(!file.write_to_file(path.c_str())) return 0;
	error = save_error(path, errno);
	return 1;
}

Save::Save(MainMenu *menu, SaveAs *save_as)
	: GX_MenuItem("Save", "s", 's'), menu(menu), mwindow(menu->mwindow), save_as(save_as)
{
}

int Save::handle_event() { return save(1); }

int Save::save_before_quit()
{
	save_as->quit_after_save = 1;
	return save(0);
}

int Save::save(int locked)
{
	// From the Quit thread the main window's lock is taken here: the project,
	// its name and the changed flag are the main window's.
	std::unique_ptr<MainWindowLock> hold(locked ? nullptr : new MainWindowLock(mwindow));
	if(!mwindow->filename[0])
	{
		// Started directly, not by SaveAs::handle_event, which would clear the quit_after_save
		// that save_before_quit has just set.
		if(!save_as->running())
		{
			save_as->join();
			save_as->start();
		}
		return 0;
	}
	const std::string path = mwindow->filename;
	FileHTAL file('<', '>');
	mwindow->save(&file, 1);
	std::string error;
	if(write_project(file, path, error))
	{
		// A failed save after the quit question leaves the program running,
		// and a later save of the same project does not end it either.
		save_as->quit_after_save = 0;
		// Frees a lock taken here before waiting on the user; one held by the caller is not
		// touched.
		hold.reset();
		show_error(mwindow, error);
		return 1;
	}
	mwindow->changes_made = 0;
	if(save_as->quit_after_save && mwindow->gui) mwindow->gui->set_done(0);
	return 0;
}

SaveAs::SaveAs(MainMenu *menu) : FileThreadItem(menu, "Save as...") {}

int SaveAs::handle_event()
{
	if(running()) return 0;
	quit_after_save = 0;
	return FileThreadItem::handle_event();
}

void SaveAs::run()
{
	const std::string start = directory();
	std::string path;
	// Repeats until a name is accepted: one that is too long or not confirmed for overwriting
	// opens the box again, and a cancelled box ends the pass.
	while(path.empty())
	{
		std::string name;
		{
			// The box goes before the question opens.
			SaveFileWindow box(mwindow, mwindow->display, start.c_str());
			box.create_objects();
			int result = dialog.run(&box);
			store_directory(box.get_directory());
			if(result || !box.get_filename()[0])
			{
				// Each way out of run() clears the flag, or a later plain save would end the
				// program.
				quit_after_save = 0;
				return;
			}
			name = project_name(box.get_filename());
		}
		// The closing zero needs a byte, so a name of exactly the buffer's size is too long.
		if(name.size() >= sizeof(mwindow->filename))
		{
			show_error(mwindow, "SaveAs::run: the name is too long: " + name);
			continue;
		}
		if(exists(name))
		{
			ConfirmSaveWindow confirm(mwindow->display, name.c_str());
			confirm.create_objects();
			if(dialog.run(&confirm)) continue;
		}
		path = name;
	}

	std::string error;
	{
		// The project, its name and the changed flag change under the main
		// window's lock, which the main thread holds while it reads them.
		MainWindowLock hold(mwindow);
		// A failed write to another place keeps the name the project had.
		const std::string previous = mwindow->filename;
		FileHTAL file('<', '>');
		mwindow->set_filename(path.c_str());
		mwindow->save(&file, 1);
		if(write_project(file, path, error))
			mwindow->set_filename(previous.c_str());
		else
		{
			mwindow->changes_made = 0;
			menu->add_load(path.c_str());
		}
	}
	// Reported only after the lock is released, so the open box does not block the main thread.
	if(!error.empty())
	{
		quit_after_save = 0;
		show_error(mwindow, error);
		return;
	}
	if(quit_after_save && mwindow->gui) mwindow->gui->set_done(0);
	quit_after_save = 0;
}

Quit::Quit(MainMenu *menu, Save *save) : FileThreadItem(menu, "Quit", "q", 'q'), save(save) {}

int Quit::recording() const
{
	MainWindowGUI *gui = mwindow->gui;
	return gui && gui->buttonbar && gui->buttonbar->record && gui->buttonbar->record->busy.load();
}

int Quit::rendering() const
{
	for(Render *render : { menu->render, menu->render_list })
		if(render && render->running.load()) return 1;
	return 0;
}

int Quit::handle_event()
{
	if(running()) return 0;
	mwindow->stop_playback(0);
	// Quits at once only when there is nothing to ask or refuse; otherwise the messages and the
	// question run in the item's own thread.
	if(!mwindow->changes_made && !recording() && !rendering())
	{
		mwindow->interrupt_indexes();
		if(mwindow->gui) mwindow->gui->set_done(0);
		return 0;
	}
	return FileThreadItem::handle_event();
}

void Quit::run()
{
	// The project and the windows stay as they are.
	if(recording())
	{
		show_error(mwindow, "Can't quit while a recording is in progress.");
		return;
	}
	if(rendering())
	{
		show_error(mwindow, "Can't quit while a render is in progress.");
		return;
	}
	ConfirmQuitWindow question(mwindow->display);
	question.create_objects("Save edit list before exiting?");
	// 0 quits without saving. 2 leaves the quitting to the save, which ends the main window only
	// once the project is written. Other answers, including a forced close, leave the program
	// running.
	switch(dialog.run(&question))
	{
		case 0:
			mwindow->interrupt_indexes();
			if(mwindow->gui) mwindow->gui->set_done(0);
			break;
		case 2: save->save_before_quit(); break;
		default: break;
	}
}
