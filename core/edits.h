#ifndef OSTREL_EDITS_H
#define OSTREL_EDITS_H

#include "core/arraylist.h"
#include "core/edit.h"
#include "core/linklist.h"

class Asset;
class FileHTAL;
class MainWindow;
class Track;
class Transition;

// Edit handle modes of a boundary drag.
#define EDIT_HANDLE_ALL 0
#define EDIT_HANDLE_ONE 1
#define EDIT_HANDLE_SOURCE 2
#define EDIT_HANDLE_NONE 3

// A track's contiguous list of edits from position 0.
class Edits : public List<Edit>
{
public:
	Edits(MainWindow *mwindow, Track *track);
	virtual ~Edits();

	virtual Edit *append_new_edit();
	virtual Edit *insert_edit_after(Edit *edit);
	virtual int load_edit_properties(FileHTAL *file);
	virtual int identical(long position1, long position2);
	virtual int clone_derived(Edit *to, Edit *from);
	// Whether two neighbours of one asset may merge beyond the shared rules.
	virtual int mergeable_derived(Edit *a, Edit *b);

	int load(FileHTAL *file, int flag);
	int save(FileHTAL *file, int relative_path = 0);
	int copy(long start, long end, FileHTAL *file, int relative_path = 0);
	int paste(long start, long end, long length, FileHTAL *file);
	Edit *insert(long position, long length);
	int clear(long start, long end);
	int paste_silence(long start, long end);
	Edit *paste_edit_base(long start, long end, long startsource, long length, Asset *asset);
	int paste_transition(long start, long end, Transition *transition);
	int modify_handles(long oldposition, long newposition, int handle, int mode);
	int clear_handle(long position, long);
	int optimize();
	Edit *editof(long position);
	// The edit that plays alone at position and the render strategy of its
	// file; null when none does.
	Edit *get_render_strategy(long position, ArrayList<int> *strategies, int &strategy);
	long end();
	long total_length();
	// The edits overlapping start..end.
	template <class F>
	void for_range(long start, long end, F f)
	{
		for(Edit *current = first; current; current = current->next)
			if(current->startproject < end && current->end() > start) f(current);
	}

	Asset *silence_asset();
	void shift_after(Edit *edit, long distance);
	void paste_auto_silence(long start, long end);
	void track_clear(long start, long end);

	MainWindow *mwindow;
	Track *track;

protected:
	// The new edit of a kind linked after edit, or first when edit is null.
	Edit *link_after(Edit *edit, Edit *fresh);
};

#endif
