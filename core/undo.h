#ifndef OSTREL_UNDO_H
#define OSTREL_UNDO_H

#include "core/linklist.h"

#include <functional>
#include <memory>
#include <string>

class FileHTAL;
class MainWindow;

// One recorded change: the whole project as markup before and after it.
class UndoStackItem : public ListItem<UndoStackItem>
{
public:
	UndoStackItem() = default;
	~UndoStackItem() override = default;

	int set_description(const char *text);
	int set_type(const char *text);
	int set_data_after(const char *text);
	int set_data_before(const char *text);

	// Each null until set.
	std::unique_ptr<char[]> description;
	std::unique_ptr<char[]> type;
	std::unique_ptr<char[]> data_after;
	std::unique_ptr<char[]> data_before;
};

// The steps from the oldest (first) to the newest (last); `current` is the
// step that the next undo reverts, null when every step is undone.
class UndoStack : public List<UndoStackItem>
{
public:
	static constexpr int max_steps = 500;

	UndoStack() = default;
	~UndoStack() override = default;

	UndoStackItem *push();
	int pull();
	UndoStackItem *pull_next();

private:
	// The list leaves `current` alone when an item is unlinked, so a step
	// is let go only after `current` has moved off it.
	void drop(UndoStackItem *item);
};

// The application object's undo: records the steps and applies them.
class MainUndo : public UndoStack
{
public:
	explicit MainUndo(MainWindow *mwindow);
	~MainUndo() override = default;

	int update_undo(const char *description, const char *type, int after);
	int update_undo_all(const char *description, int after);
	int update_undo_audio(const char *description, int after);
	int update_undo_edits(const char *description, int after);
	int update_undo_patches(const char *description, int after);
	int update_undo_console(const char *description, int after);
	int update_undo_timebar(const char *description, int after);
	int update_undo_automation(const char *description, int after);

	// One menu command as one step: stops playback, records before, runs
	// the change and records after.
	int record(const char *description, const char *type, const std::function<void()> &change);

	int undo();
	int redo();
	int load_from_undo(FileHTAL *file, const char *type);

	// The captions of the Edit menu's Undo and Redo items.
	const std::string &undo_caption() const { return undo_text; }
	const std::string &redo_caption() const { return redo_text; }

	UndoStackItem *entry = nullptr;
	MainWindow *mwindow;

private:
	void set_undo_caption(const char *description);
	void set_redo_caption(const char *description);

	std::string undo_text = "Undo ";
	std::string redo_text = "Redo ";
};

#endif
