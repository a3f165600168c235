#ifndef OSTREL_VEDITS_H
#define OSTREL_VEDITS_H

#include "core/edit.h"
#include "core/edits.h"

class VTrack;
class VEdits;

// A video edit: frames of one layer of its asset, looked at through a
// translation and zoom.
class VEdit : public Edit
{
public:
	VEdit(MainWindow *mwindow, VEdits *vedits);

	int load_properties_derived(FileHTAL *file) override;
	int copy_properties_derived(FileHTAL *file, long length) override;
	int get_handle_parameters(long &left_pixel, long &right_pixel, long &left_position,
		long &right_position, float view_start, float zoom_units) override;
	long get_source_end() override;
	int dump_derived() override;
	int is_translated() override;
	int reset_translation(long, long);

	int center_x = 0;
	int center_y = 0;
	float center_z = 1.0;
	int layer = 0;
	VEdits *vedits;
};

class VEdits : public Edits
{
public:
	VEdits(MainWindow *mwindow, VTrack *vtrack);

	Edit *append_new_edit() override;
	Edit *insert_edit_after(Edit *edit) override;
	int identical(long a, long b) override;
	int clone_derived(Edit *to, Edit *from) override;
	int paste_edit(long start, long end, long startsource, long length, int layer,
		int center_x, int center_y, int center_z, Asset *asset);

	VTrack *vtrack;
};

#endif
