#ifndef OSTREL_AEDITS_H
#define OSTREL_AEDITS_H

#include "core/edit.h"
#include "core/edits.h"

class ATrack;
class AEdits;

// An audio edit: samples of one channel of its asset.
class AEdit : public Edit
{
public:
	AEdit(MainWindow *mwindow, AEdits *aedits);

	int load_properties_derived(FileHTAL *file) override;
	int copy_properties_derived(FileHTAL *file, long length) override;
	int get_handle_parameters(long &left_pixel, long &right_pixel, long &left_position,
		long &right_position, float view_start, float zoom_units) override;
	long get_source_end() override;

	int channel = 0;
	AEdits *aedits;
};

class AEdits : public Edits
{
public:
	AEdits(MainWindow *mwindow, ATrack *atrack);

	Edit *append_new_edit() override;
	Edit *insert_edit_after(Edit *edit) override;
	int identical(long a, long b) override;
	int clone_derived(Edit *to, Edit *from) override;
	int mergeable_derived(Edit *a, Edit *b) override;
	int paste_edit(long start, long end, long startsource, long length, int channel,
		Asset *asset);

	ATrack *atrack;
};

#endif
