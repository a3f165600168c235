/*
 * Lists the project's assets in a window and runs the user's commands on the selected one, each
 * kind on a worker thread of its own so that the window's thread is not held up. Rows carry paths,
 * not asset pointers: a job looks its asset up again under the main window's lock and gives up if
 * the asset or the project has changed. Long work is done on copies with that lock released.
 * Window slots and the generation counter let another thread end the dialogs and turn away jobs
 * begun earlier, which the joins at shutdown depend on.
 */
#include "gui/assetmanager.h"
#include "core/assets.h"
#include "core/mainwindow.h"
#include "gui/formattools.h"
#include "gui/mainwindowgui.h"
#include "gxkit/progressbox.h"
#include "gui/question.h"
#include "gxkit/button.h"
#include "gxkit/errorbox.h"
#include "gxkit/filesystem.h"
#include "gxkit/keys.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/windowlock.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "render/cache.h"
#include "render/playbackengine.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

// Sources past this many rows do not appear in the list.
constexpr int max_rows = 1000;
constexpr int yellow = 0xFFFF00;
constexpr int red = 0xFF0000;

// A button of the asset window that runs an action, also on its key.
class AssetButton : public GX_BigButton
{
public:
	AssetButton(int x, int y, const char *text, int key, std::function<void()> action)
		: GX_BigButton(x, y, text), key(key), action(std::move(action))
	{
	}
	int handle_event() override
	{
		action();
		return 1;
	}
	int keypress_event() override
	{
		// A key of 0 means the button has none; it is tested first so that it can match no key
		// press. Returning 0 leaves the key unhandled.
		if(!key || get_keypress() != key) return 0;
		action();
		return 1;
	}
	int key;
	std::function<void()> action;
};

class AssetManagerList : public GX_ListBox
{
public:
	// The list box is given the address of the thread's items, so the thread object has to outlive
	// it and changes to items must be followed by set_contents().
	AssetManagerList(AssetManagerThread *thread, AssetManagerWindow *window)
		: GX_ListBox(10, 10, 280, 300, &thread->items), thread(thread), window(window)
	{
	}
	int handle_event() override
	{
		if(get_keypress() == GX_ESCAPE)
			window->set_done(0);
		else
			thread->edit_asset();
		return 1;
	}
	AssetManagerThread *thread;
	AssetManagerWindow *window;
};

// A number of the copy that its text box edits in place.
class AssetNumberBox : public GX_TextBox
{
public:
	AssetNumberBox(int x, int y, int w, int *field) : GX_TextBox(x, y, w, *field), field(field) {}
	// Text with no leading number becomes 0. Nothing is refused while typing; the audio numbers
	// are judged by check_values() when OK is chosen.
	int handle_event() override
	{
		*field = atoi(get_text());
		return 1;
	}
	int *field;
};

class AssetEditPathText : public GX_TextBox
{
public:
	AssetEditPathText(int x, int y, Asset *asset) : GX_TextBox(x, y, 300, asset->path), asset(asset)
	{
	}
	// Changes the path of the copy only. The job keeps the old path separately, to find the asset
	// in the project.
	int handle_event() override
	{
		// The path field holds 1023 characters; longer text is cut.
		asset->update_path(get_text());
		return 1;
	}
	Asset *asset;
};

class AssetEditBits : public BitsPopup
{
public:
	AssetEditBits(int x, int y, Asset *asset) : BitsPopup(x, y, asset) {}
	int handle_event() override
	{
		asset->bits = get_bits();
		return 1;
	}
};

class AssetEditFRate : public GX_TextBox
{
public:
	AssetEditFRate(int x, int y, Asset *asset) : GX_TextBox(x, y, 100, ""), asset(asset)
	{
		char text[64];
		// Shown with two decimals, so 29.97003 reads 29.97; the field itself keeps its full value
		// until handle_event() stores an edit.
		snprintf(text, sizeof(text), "%.2f", asset->frame_rate);
		update(text);
	}
	int handle_event() override
	{
		asset->frame_rate = static_cast<float>(atof(get_text()));
		return 1;
	}
	Asset *asset;
};

// OK ends the info window only with audio values that can be read.
class AssetEditOkButton : public AnswerKeyButton
{
public:
	AssetEditOkButton(AssetEditWindow *window, int x, int y)
		: AnswerKeyButton(window, x, y, "OK", 0, GX_RETURN), edit(window)
	{
	}
	int handle_event() override
	{
		// A return of 1 without calling the base class leaves the info window open, with the
		// user's entries in place for correction.
		if(edit->check_values()) return 1;
		return AnswerKeyButton::handle_event();
	}
	int keypress_event() override
	{
		// Return is sent through handle_event() so that the key meets the same check as a click.
		if(get_keypress() != GX_RETURN) return 0;
		return handle_event();
	}
	AssetEditWindow *edit;
};

std::string number_text(int value) { return std::to_string(value); }

// The index file of a source goes; a missing one is no fault.
void remove_index_file(MainWindow *mwindow, const char *path)
{
	// Starts empty so that nothing is unlinked if no name is written to it.
	char index_path[1024] = "";
	IndexFile index(mwindow);
	index.get_index_filename(index_path, path);
	if(index_path[0]) unlink(index_path);
}

} // namespace

std::string grouped_bytes(int64_t bytes)
{
	// The sign is cut from the text rather than the number negated, as the smallest int64_t has no
	// positive counterpart.
	const bool negative = bytes < 0;
	std::string digits = std::to_string(bytes);
	if(negative) digits.erase(0, 1);
	std::string out;
	const int count = static_cast<int>(digits.size());
	for(int i = 0; i < count; i++)
	{
		// A comma goes where the digits still to come are a multiple of three: for 1234567 that is
		// before i = 1 and i = 4, giving 1,234,567.
		if(i && (count - i) % 3 == 0) out += ',';
		out += digits[i];
	}
	return negative ? "-" + out : out;
}

// ----------------------------------------------------------------------------
// WindowSlot, AssetWorker

int WindowSlot::run(GX_Window *window, int value)
{
	{
		// Checking closed and publishing the window are one step under the lock. A close()
		// therefore either comes first and the window never runs, or it finds the window and ends
		// it.
		std::lock_guard<std::mutex> hold(lock);
		if(closed) return value;
		open = window;
	}
	// Runs without the lock, as interrupt() and close() need it to end this very call.
	const int result = window->run_window();
	std::lock_guard<std::mutex> hold(lock);
	// Withdrawn before the caller destroys the window, so a later interrupt() has no stale
	// pointer. After a close() the caller's value replaces the user's answer: a "yes" given at
	// that moment does not start a deletion.
	open = nullptr;
	return closed ? value : result;
}

// Ends the window open now and leaves no trace; a window run later opens as usual. close() is the
// lasting form.
void WindowSlot::interrupt(int value)
{
	std::lock_guard<std::mutex> hold(lock);
	if(open) open->set_done(value);
}

void WindowSlot::close(int value)
{
	std::lock_guard<std::mutex> hold(lock);
	closed = true;
	if(open) open->set_done(value);
}

int AssetWorker::start_job(std::function<void()> job)
{
	// Returns 1 while a job runs, otherwise what start() returns. The finished thread is joined
	// before job is replaced, so the old function is no longer in use. Callers that disabled the
	// asset window must enable it again on a non-zero result.
	if(running()) return 1;
	join();
	this->job = std::move(job);
	return start();
}

void AssetWorker::run() { job(); }

// The row shows the bare file name but keeps the full path, so two files of the same name in
// different directories stay distinct to the commands.
AssetManagerItem::AssetManagerItem(const char *path) : GX_ListBoxItem(""), path(path)
{
	char name[1024];
	FileSystem::extract_name(name, path);
	set_text(name);
}

// ----------------------------------------------------------------------------
// The windows

AssetManagerWindow::AssetManagerWindow(MainWindow *mwindow, AssetManagerThread *thread)
	: GX_Window("", 0xAFAFAF, "Ostrel: Assets", 490, 340), thread(thread), mwindow(mwindow)
{
}

int AssetManagerWindow::create_objects()
{
	thread->list = add_subwindow(new AssetManagerList(thread, this));
	// The lambdas hold the thread object, which outlives this window: the window is a local of its
	// run().
	AssetManagerThread *t = thread;
	add_subwindow(new AssetButton(320, 10, "Delete from disk", 0, [t] { t->delete_asset(1); }));
	add_subwindow(new AssetButton(320, 40, "Delete from project", 0, [t] { t->delete_asset(0); }));
	add_subwindow(new AssetButton(320, 70, "Append", 'i', [t] { t->append_asset(); }));
	thread->edit_button =
		add_subwindow(new AssetButton(320, 100, "Get Info", GX_RETURN, [t] { t->edit_asset(); }));
	add_subwindow(new AssetButton(320, 130, "Rebuild Index", 0, [t] { t->rebuild_index(); }));
	add_subwindow(new AssetButton(320, 230, "Close", GX_ESCAPE, [this] { set_done(0); }));
	return 0;
}

// Only FILE_PCM assets get editable audio values; for other formats they are plain labels, while
// the path and frame rate can be edited for every format. The boxes write straight into the asset
// passed in, so it must outlive the window.
AssetEditWindow::AssetEditWindow(MainWindow *mwindow, Asset *asset)
	: GX_Window("", 0, "Ostrel: Asset Info", 415, 350, 415, 350),
	  asset(asset),
	  allow_edits(asset->format == FILE_PCM),
	  mwindow(mwindow)
{
}

// The file box's thread writes into the path box: it ends first.
AssetEditWindow::~AssetEditWindow()
{
	if(path_button) path_button->stop();
}

int AssetEditWindow::check_values()
{
	// Returns 1 only after the user has seen the error and closed its box. Labels cannot have been
	// changed, so formats without editing pass at once.
	if(!allow_edits || !asset->audio_data) return 0;
	const std::string error = audio_parameters_error(asset->channels, asset->sample_rate,
													 asset->header, RAW_MAX_CHANNELS);
	if(error.empty()) return 0;
	ErrorBox box("");
	box.create_objects(error.c_str());
	box.run_window();
	return 1;
}

int AssetEditWindow::create_objects()
{
	// The distance between rows: text boxes need 30 pixels, labels 20.
	const int s = allow_edits ? 30 : 20;
	auto label = [this](int x, int y, const char *text, int font = MEDIUMFONT, int color = 0) {
		add_subwindow(new GX_Title(x, y, text, font, color));
	};
	auto value = [&label](int x, int y, const std::string &text) {
		label(x, y, text.c_str(), MEDIUMFONT, yellow);
	};

	path_textbox = add_subwindow(new AssetEditPathText(5, 10, asset));
	path_button = add_subwindow(new BrowseButton(310, 10, path_textbox, "Ostrel: Asset path",
												 "Select a file for this asset:", 0));
	label(10, 40, "File format:");
	value(95, 40, File::formattostr(mwindow ? mwindow->plugindb : nullptr, asset->format));
	label(200, 40, "Bytes:");
	value(260, 40, grouped_bytes(FileSystem::get_size(asset->path)));

	int y = 60;
	if(asset->audio_data)
	{
		label(10, 60, "Audio:", LARGEFONT, red);
		label(10, 100, "Channels:");
		label(180, 100, "Sample rate:");
		label(10, 100 + s, "Bits:");
		label(180, 100 + s, "Header length:");
		label(10, 100 + 2 * s, "Byte order:");
		if(allow_edits)
		{
			add_subwindow(new AssetNumberBox(90, 100, 50, &asset->channels));
			add_subwindow(new AssetNumberBox(290, 100, 100, &asset->sample_rate));
			add_subwindow(new AssetEditBits(90, 100 + s, asset));
			add_subwindow(new AssetNumberBox(290, 100 + s, 100, &asset->header));
			label(10, 120 + 2 * s, "Lo-Hi:", SMALLFONT);
			// Each button gets the address of the other's pointer, not its value, because hilo is
			// not made until two lines later.
			lohi = add_subwindow(new ByteOrderRadial(50, 120 + 2 * s, asset, 1, &hilo));
			label(80, 120 + 2 * s, "Hi-Lo:", SMALLFONT);
			hilo = add_subwindow(new ByteOrderRadial(120, 120 + 2 * s, asset, 0, &lohi));
			add_subwindow(new FlagCheckBox(180, 100 + 2 * s, &asset->signed_, "Values are signed"));
		}
		else
		{
			value(90, 100, number_text(asset->channels));
			value(290, 100, number_text(asset->sample_rate));
			value(90, 100 + s, File::bitstostr(asset->bits));
			value(290, 100 + s, number_text(asset->header));
			value(100, 100 + 2 * s, asset->byte_order == 0 ? "Hi-Lo" : "Lo-Hi");
			label(180, 100 + 2 * s,
				  !asset->signed_ && asset->bits == 8 ? "Values are unsigned"
													  : "Values are signed");
		}
		// The video part starts below the audio rows, at 190 with text boxes or 170 with labels;
		// without audio it stays at 60.
		y = 130 + 2 * s;
	}
	if(asset->video_data)
	{
		label(10, y, "Video:", LARGEFONT, red);
		y += 40;
		if(asset->format == FILE_MOV)
		{
			label(10, y, "Compression:");
			char code[8];
			// Four characters and the terminator fit in 8 bytes. They are taken one by one, so the
			// compression field need not end in a zero.
			snprintf(code, sizeof(code), "%c%c%c%c", asset->compression[0], asset->compression[1],
					 asset->compression[2], asset->compression[3]);
			value(120, y, code);
			y += s;
		}
		label(10, y, "Frame rate:");
		add_subwindow(new AssetEditFRate(100, y, asset));
		y += 30;
		label(10, y, "Width:");
		value(100, y, number_text(asset->width));
		label(10, y + s, "Height:");
		value(100, y + s, number_text(asset->height));
	}
	add_subwindow(new AssetEditOkButton(this, 30, get_h() - 40));
	add_subwindow(new CancelButton(this, 250, get_h() - 40));
	return 0;
}

// ----------------------------------------------------------------------------
// AssetManagerThread

AssetManagerThread::AssetManagerThread(MainWindow *mwindow) : Thread(1), mwindow(mwindow) {}

AssetManagerThread::~AssetManagerThread()
{
	// The order matters: running jobs are told to stop, then the slots are closed so that no
	// dialog can open and wait for an answer, and only then are the threads joined. The info
	// window closes with 1 because 0 is its OK; the question needs 2 to go ahead, so 0 refuses.
	// The rows go last, when no thread can use them.
	interrupt_indexes();
	list_slot.close(0);
	question_slot.close(0);
	info_slot.close(1);
	join();
	delete_worker.join();
	append_worker.join();
	edit_worker.join();
	index_worker.join();
	delete_items(items);
}

void AssetManagerThread::delete_items(ArrayList<GX_ListBoxItem *> &rows)
{
	for(int i = 0; i < rows.total; i++) delete rows.values[i];
	rows.remove_all();
}

int AssetManagerThread::interrupt_indexes()
{
	// Raised before the progress box is looked for. build_index() tests the generation under
	// rebuild_lock before it publishes its box, so an interruption is either seen there or finds
	// the box here.
	generation++;
	{
		std::lock_guard<std::mutex> hold(rebuild_lock);
		if(rebuild_progress) rebuild_progress->interrupt();
	}
	question_slot.interrupt(0);
	info_slot.interrupt(1);
	list_slot.interrupt(0);
	return 0;
}

void AssetManagerThread::generate_list()
{
	// The new rows are gathered under the main window's lock and swapped in under the asset
	// window's, so this function does not hold both at once.
	ArrayList<GX_ListBoxItem *> rows;
	{
		GX_WindowLock hold(mwindow->gui);
		if(mwindow->assets)
			for(Asset *asset = mwindow->assets->first; asset && rows.total < max_rows;
				asset = asset->next)
				if(!asset->silence) rows.append(new AssetManagerItem(asset->path));
	}
	// The list box draws from items: they change under the asset window's lock.
	GX_WindowLock hold(window);
	delete_items(items);
	// Ownership of the rows passes to items; clearing the local list afterwards drops pointers
	// without deleting anything.
	for(int i = 0; i < rows.total; i++) items.append(rows.values[i]);
	rows.remove_all();
	if(list) list->set_contents(&items);
}

std::string AssetManagerThread::selected_path()
{
	// An empty string stands for no selection, and the commands return on it before starting
	// anything.
	const int row = list ? list->get_selection_number() : -1;
	if(row < 0 || row >= items.total) return "";
	return static_cast<AssetManagerItem *>(items.values[row])->path;
}

void AssetManagerThread::run()
{
	// No job runs yet: the rows are made before the window.
	generate_list();
	// Lives on this thread's stack, so every job that uses window or list has to end before run()
	// returns.
	AssetManagerWindow list_window(mwindow, this);
	list_window.create_objects();
	window = &list_window;
	list_slot.run(&list_window, 0);
	// Jobs still running end before the window they enable goes.
	question_slot.interrupt(0);
	// Dialogs are ended first, or the joins would wait for the user. A running index build is not
	// interrupted here; closing the window waits for it.
	info_slot.interrupt(1);
	delete_worker.join();
	append_worker.join();
	edit_worker.join();
	index_worker.join();
	// The rows go before the list box that shows them.
	list->set_contents(nullptr);
	// Cleared only after the joins, as a job's last step is to enable the window.
	window = nullptr;
	list = nullptr;
	edit_button = nullptr;
	delete_items(items);
}

void AssetManagerThread::quiet_project()
{
	// Stops playback and the background index builder before a job touches an asset or its index
	// file. The jobs call this before they take the main window's lock.
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
	if(mwindow->assets) mwindow->assets->interrupt_indexes();
}

void AssetManagerThread::enable_window()
{
	// For the worker threads, which have to take the window's lock. The button handlers call the
	// window directly when a job is refused.
	GX_WindowLock hold(window);
	window->enable_window();
}

void AssetManagerThread::delete_asset(int from_disk)
{
	const std::string path = selected_path();
	if(path.empty()) return;
	// Taken at the click, not in the job, so that a project change while the question is open is
	// noticed.
	const int started = generation;
	if(delete_worker.running()) return;
	window->disable_window();
	const int refused = delete_worker.start_job([this, path, from_disk, started] {
		QuestionWindow question("");
		question.create_objects(from_disk ? "Delete this asset from disk forever?"
										  : "Delete this asset from project?",
								nullptr, 0);
		// Only the answer 2 deletes; an interrupted or closed slot gives 0.
		if(question_slot.run(&question, 0) == 2)
		{
			char index_path[1024] = "";
			quiet_project();
			bool purged = false;
			{
				GX_WindowLock hold(mwindow->gui);
				if(same_project(started) && mwindow->assets &&
				   mwindow->assets->get_asset(path.c_str()))
				{
					IndexFile index(mwindow);
					// Worked out while the asset is still in the project; the files are unlinked
					// after the lock is released.
					index.get_index_filename(index_path, path.c_str());
					mwindow->purge_asset(path.c_str());
					// Asks the project again instead of assuming success, so files are removed
					// from disk only when the asset is really gone from it.
					purged = !mwindow->assets->get_asset(path.c_str());
				}
			}
			// A missing file or one without the right to remove it stays;
			// the asset is out of the project all the same.
			if(purged && from_disk)
			{
				unlink(index_path);
				unlink(path.c_str());
			}
			// Restarts the builder that quiet_project() stopped, even when nothing was purged.
			if(mwindow->assets) mwindow->assets->build_indexes();
			generate_list();
		}
		enable_window();
	});
	// A refused job never reaches its own enable_window(), so the window would stay disabled.
	if(refused) window->enable_window();
}

void AssetManagerThread::append_asset()
{
	const std::string path = selected_path();
	if(path.empty()) return;
	// The window stays enabled meanwhile. A second click during a load is refused by start_job()
	// and has no effect.
	append_worker.start_job([this, path] {
		mwindow->load(path.c_str(), 1);
		generate_list();
	});
}

void AssetManagerThread::edit_asset()
{
	const std::string path = selected_path();
	if(path.empty()) return;
	const int started = generation;
	if(edit_worker.running()) return;
	// No delete may take the asset away while its info window is open.
	window->disable_window();
	const int refused = edit_worker.start_job([this, path, started] {
		// The window edits copy, and original is kept to tell whether anything changed. The
		// project's asset is not touched until OK, so a cancel needs no undoing.
		Asset original, copy;
		{
			GX_WindowLock hold(mwindow->gui);
			Asset *asset = mwindow->assets ? mwindow->assets->get_asset(path.c_str()) : nullptr;
			if(asset && same_project(started))
			{
				original = *asset;
				copy = *asset;
			}
		}
		// The path is still empty when the lookup failed or the project changed, and there is
		// nothing to show.
		if(!original.path[0])
		{
			enable_window();
			return;
		}
		AssetEditWindow edit(mwindow, &copy);
		edit.create_objects();
		// 0 is OK; cancel, interruption and a closed slot give other values. An OK without changes
		// costs nothing, as playback is not even stopped.
		if(!info_slot.run(&edit, 1) && original != copy)
		{
			// The text box can yield 0 for unreadable text, or a negative number; both become 1
			// here.
			if(copy.frame_rate < 1.0f) copy.frame_rate = 1.0f;
			quiet_project();
			bool rebuild = false;
			{
				GX_WindowLock hold(mwindow->gui);
				// The asset is looked up again: it may have gone meanwhile.
				Asset *asset = mwindow->assets ? mwindow->assets->get_asset(path.c_str()) : nullptr;
				if(asset && same_project(started))
				{
					// The cache entry and the index file are dropped while the asset still holds
					// its old values.
					if(mwindow->cache) mwindow->cache->delete_entry(asset);
					remove_index_file(mwindow, path.c_str());
					*asset = copy;
					// Any change rebuilds the index of an asset with audio.
					if(asset->audio_data)
					{
						asset->index_status = INDEX_NOT_READ;
						// Only noted here: build_index() takes the main window's lock itself and
						// runs long, so it is called after this block has released it.
						rebuild = true;
					}
					mwindow->draw();
				}
				else
					printf("AssetManagerThread::edit_asset: %s left the project; the change "
						   "is dropped.\n",
						   path.c_str());
			}
			// Behind a progress box of its own, as "Rebuild Index" does.
			if(rebuild) build_index(path, started, "Building Indexes...");
			generate_list();
		}
		enable_window();
	});
	if(refused) window->enable_window();
}

void AssetManagerThread::rebuild_index()
{
	const std::string path = selected_path();
	if(path.empty()) return;
	const int started = generation;
	if(index_worker.running()) return;
	window->disable_window();
	const int refused = index_worker.start_job([this, path, started] {
		build_index(path, started);
		if(window) enable_window();
	});
	if(refused) window->enable_window();
}

int AssetManagerThread::build_index(const std::string &path, int started, const char *text)
{
	// The background builder would write the same index file.
	quiet_project();
	// create_index() works from this copy, so the main window's lock is not held during the build.
	// Assets without audio have no index to make and return 1.
	Asset copy;
	{
		GX_WindowLock hold(mwindow->gui);
		Asset *asset = mwindow->assets ? mwindow->assets->get_asset(path.c_str()) : nullptr;
		if(!asset || !same_project(started) || !asset->audio_data) return 1;
		copy = *asset;
	}
	ProgressBox progress("", text, 1, 1);
	{
		std::lock_guard<std::mutex> hold(rebuild_lock);
		// An interruption before the box was known to it.
		if(!same_project(started)) progress.interrupt();
		rebuild_progress = &progress;
	}
	progress.start();
	if(rebuild_shown) rebuild_shown(progress);
	IndexFile index(mwindow);
	const int failed = index.create_index(mwindow, &copy, &progress);
	{
		// Under the lock, so that an interrupt_indexes() using the box finishes first and none can
		// reach it after it is destroyed.
		std::lock_guard<std::mutex> hold(rebuild_lock);
		rebuild_progress = nullptr;
	}
	// Read before stop_progress() ends the box. A project change counts as a stop even if the user
	// cancelled nothing.
	const bool stopped = progress.cancelled() || !same_project(started);
	progress.stop_progress();
	int result = 1;
	if(!failed && !stopped)
	{
		// The asset is looked up a third way around the build's end, since it may have been
		// removed while its copy was indexed; only a hit here turns the result to 0.
		GX_WindowLock hold(mwindow->gui);
		Asset *asset = mwindow->assets ? mwindow->assets->get_asset(path.c_str()) : nullptr;
		if(asset && same_project(started))
		{
			// The asset reads the new file at its next drawing.
			if(asset->index_status != INDEX_BUILDING) asset->index_status = INDEX_NOT_READ;
			mwindow->draw();
			result = 0;
		}
	}
	// The background builder goes on with what it was stopped for.
	if(same_project(started) && mwindow->assets) mwindow->assets->build_indexes();
	return result;
}

// ----------------------------------------------------------------------------
// AssetManager

AssetManager::AssetManager(MainWindow *mwindow)
	: GX_MenuItem("Assets..."),
	  mwindow(mwindow),
	  thread(std::make_unique<AssetManagerThread>(mwindow))
{
}

AssetManager::~AssetManager() { end_threads(); }

int AssetManager::handle_event()
{
	// A second choice while the window is open leaves it as it is.
	if(!thread || thread->running()) return 0;
	// Collects the thread of the last, already closed window before the same object is started
	// again.
	thread->join();
	thread->start();
	return 0;
}

int AssetManager::interrupt_indexes() { return thread ? thread->interrupt_indexes() : 0; }

// Destroying the thread object ends its windows and waits for its jobs. Afterwards the pointer is
// null, and handle_event() and interrupt_indexes() do nothing.
void AssetManager::end_threads() { thread.reset(); }
