// Undo steps as whole-project snapshots.

#include "core/undo.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "render/playbackengine.h"

#include <cstring>

namespace {

int store(std::unique_ptr<char[]> &field, const char *text)
{
	// A null text is stored as an empty string, so a field is non-null once it has been set.
	if(!text) text = "";
	size_t size = strlen(text) + 1;
	field = std::make_unique<char[]>(size);
	memcpy(field.get(), text, size);
	return 0;
}

const char *text_of(const std::unique_ptr<char[]> &field) { return field ? field.get() : ""; }

} // namespace

int UndoStackItem::set_description(const char *text) { return store(description, text); }
int UndoStackItem::set_type(const char *text) { return store(type, text); }
int UndoStackItem::set_data_after(const char *text) { return store(data_after, text); }
int UndoStackItem::set_data_before(const char *text) { return store(data_before, text); }

void UndoStack::drop(UndoStackItem *item)
{
	// Stepping back to previous keeps current on a live item, or makes it null when the oldest
	// step goes.
	if(current == item) current = item->previous;
	delete item;
}

// Adds a step behind current and discards the undone steps after it. With steps A, B, C and two
// undos, current is A, and pushing D leaves A, D. The oldest step goes once there are more than
// max_steps.
UndoStackItem *UndoStack::push()
{
	UndoStackItem *item = new UndoStackItem;
	if(current)
		insert_after(current, item);
	else
		insert_before(first, item);
	current = item;
	while(current->next) drop(last);
	if(total() > max_steps) drop(first);
	return current;
}

int UndoStack::pull()
{
	if(current) current = current->previous;
	return 0;
}

UndoStackItem *UndoStack::pull_next()
{
	// With every step undone, the next one to redo is the oldest. In an empty list that is null,
	// which redo() takes as nothing to do.
	if(!current)
	{
		current = first;
		return current;
	}
	if(!current->next) return nullptr;
	current = current->next;
	return current;
}

MainUndo::MainUndo(MainWindow *mwindow) : mwindow(mwindow) {}

void MainUndo::set_undo_caption(const char *description)
{
	undo_text = std::string("Undo ") + (description ? description : "");
}

void MainUndo::set_redo_caption(const char *description)
{
	redo_text = std::string("Redo ") + (description ? description : "");
}

// Saves the whole project whatever the type is; the type only decides later which part is loaded
// back. With after set, description and type are ignored and the snapshot completes the step in
// entry.
int MainUndo::update_undo(const char *description, const char *type, int after)
{
	// An "after" without a step being recorded has nothing to complete.
	if(after && !entry) return 0;
	FileHTAL file('<', '>');
	mwindow->save(&file, 0);
	if(!after)
	{
		// push() has dropped the undone steps, which is why the redo caption is emptied below.
		entry = push();
		entry->set_type(type);
		entry->set_data_before(file.string);
		entry->set_description(description);
		set_undo_caption(description);
	}
	else
		entry->set_data_after(file.string);
	set_redo_caption("");
	return 0;
}

int MainUndo::update_undo_all(const char *d, int after) { return update_undo(d, "ALL", after); }
int MainUndo::update_undo_audio(const char *d, int after) { return update_undo(d, "AUDIO", after); }
int MainUndo::update_undo_edits(const char *d, int after) { return update_undo(d, "EDITS", after); }
int MainUndo::update_undo_patches(const char *d, int after)
{
	return update_undo(d, "PATCHES", after);
}
int MainUndo::update_undo_console(const char *d, int after)
{
	return update_undo(d, "CONSOLE", after);
}
int MainUndo::update_undo_timebar(const char *d, int after)
{
	return update_undo(d, "TIMEBAR", after);
}
int MainUndo::update_undo_automation(const char *d, int after)
{
	return update_undo(d, "AUTOMATION", after);
}

int MainUndo::record(const char *description, const char *type, const std::function<void()> &change)
{
	// Refused before playback is stopped or a step is pushed, so a 1 means that change() was not
	// run and the history is as it was.
	if(mwindow->refuse_while_busy("MainUndo::record")) return 1;
	// Render threads read the edit lists while a pass runs.
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
	update_undo(description, type, 0);
	change();
	update_undo("", type, 1);
	return 0;
}

int MainUndo::undo()
{
	if(mwindow->refuse_while_busy("MainUndo::undo")) return 1;
	if(!current) return 0;
	// The step is still current while its before state is loaded, and pull() moves off it
	// afterwards. The entry then follows current and is null after the oldest step is undone, so a
	// stray "after" is ignored.
	entry = current;
	if(entry->description) set_redo_caption(entry->description.get());
	if(entry->data_before)
	{
		FileHTAL file('<', '>');
		file.read_from_string(entry->data_before.get());
		load_from_undo(&file, text_of(entry->type));
	}
	pull();
	entry = current;
	set_undo_caption(current ? text_of(current->description) : "");
	return 0;
}

int MainUndo::redo()
{
	if(mwindow->refuse_while_busy("MainUndo::redo")) return 1;
	UndoStackItem *step = pull_next();
	if(!step) return 0;
	// A step whose operation gave up before its end has no state to restore.
	if(!step->data_after)
	{
		// pull_next() has already moved forward, so this puts current back on the step before the
		// incomplete one.
		pull();
		return 0;
	}
	entry = step;
	FileHTAL file('<', '>');
	file.read_from_string(entry->data_after.get());
	load_from_undo(&file, text_of(entry->type));
	set_undo_caption(text_of(entry->description));
	set_redo_caption(entry->next ? text_of(entry->next->description) : "");
	return 0;
}

// The type must match one of the names written by the update_undo functions, and any other loads
// nothing. "ALL" and "AUDIO" delete the project and load it anew, while the rest pass the same
// full snapshot to the loader for one part.
int MainUndo::load_from_undo(FileHTAL *file, const char *type)
{
	mwindow->interrupt_indexes();
	if(!strcmp(type, "ALL") || !strcmp(type, "AUDIO"))
	{
		mwindow->delete_project(0);
		mwindow->load(file, 0, 0, 0, 0, 0, 0);
	}
	else if(!strcmp(type, "EDITS"))
		mwindow->load_edits(file);
	else if(!strcmp(type, "PATCHES"))
		mwindow->load_patches(file);
	else if(!strcmp(type, "CONSOLE"))
		mwindow->load_console(file);
	else if(!strcmp(type, "TIMEBAR"))
		mwindow->load_timebar(file);
	else if(!strcmp(type, "AUTOMATION"))
		mwindow->load_automation(file);
	return 0;
}
