/*
 * Keeps the list of a video track's edits and the data that each video edit adds to a plain one: a
 * layer, a centre and a zoom. New edits are created here as VEdit objects, which is what makes the
 * casts from Edit in the list and track code valid. The added values are loaded, saved, cloned and
 * pasted together, so a new field has to be added to each of these steps. Lengths and positions
 * are in frames, and the handle positions are converted to samples.
 */
#include "core/vedits.h"
#include "core/asset.h"
#include "core/bezierautos.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/vtrack.h"
#include "gxkit/units.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

VEdit::VEdit(MainWindow *mwindow, VEdits *vedits) : Edit(mwindow, vedits), vedits(vedits) {}

int VEdit::load_properties_derived(FileHTAL *file)
{
	length = file->tag.get_property("FRAMES", 0L);
	// A negative length would put the edit's end before its start.
	if(length < 0) length = 0;
	center_x = file->tag.get_property("CENTERX", 0L);
	center_y = file->tag.get_property("CENTERY", 0L);
	// A missing or zero zoom would make the source window endless.
	center_z = std::max(file->tag.get_property("CENTERZ", 1.0f), BEZIER_MIN_ZOOM);
	layer = file->tag.get_property("LAYER", 0);
	return 0;
}

int VEdit::copy_properties_derived(FileHTAL *file, long length)
{
	// This is the parameter, which hides the member, so a caller can write a length other than the
	// edit's own.
	file->tag.set_property("FRAMES", length);
	file->tag.set_property("CENTERX", center_x);
	file->tag.set_property("CENTERY", center_y);
	file->tag.set_property("CENTERZ", center_z);
	file->tag.set_property("LAYER", layer);
	return 0;
}

int VEdit::get_handle_parameters(long &left_pixel, long &right_pixel, long &left_position,
								 long &right_position, float view_start, float zoom_units)
{
	handle_pixels(left_pixel, right_pixel, view_start, zoom_units);
	left_position = tosamples(startproject, mwindow->sample_rate, mwindow->frame_rate);
	right_position = tosamples(end(), mwindow->sample_rate, mwindow->frame_rate);
	return 0;
}

long VEdit::get_source_end() { return source_length(1); }

int VEdit::dump_derived()
{
	printf("\tVEdit::dump_derived\n");
	printf("\t\tstartproject %ld\n", startproject);
	printf("\t\tlength %ld\n", length);
	printf("\t\tcenter_x %d\n", center_x);
	printf("\t\tcenter_y %d\n", center_y);
	return 0;
}

int VEdit::is_translated() { return center_x != 0 || center_y != 0 || center_z != 1.0f; }

int VEdit::reset_translation(long, long)
{
	center_x = 0;
	center_y = 0;
	center_z = 1.0;
	return 1;
}

VEdits::VEdits(MainWindow *mwindow, VTrack *vtrack) : Edits(mwindow, vtrack), vtrack(vtrack) {}

Edit *VEdits::append_new_edit() { return append(new VEdit(mwindow, this)); }

Edit *VEdits::insert_edit_after(Edit *edit) { return link_after(edit, new VEdit(mwindow, this)); }

// Positions one frame apart count as the same, which absorbs rounding when samples are converted
// to frames.
int VEdits::identical(long a, long b) { return labs(a - b) < 2; }

int VEdits::clone_derived(Edit *to, Edit *from)
{
	VEdit *t = (VEdit *)to, *f = (VEdit *)from;
	t->layer = f->layer;
	t->center_x = f->center_x;
	t->center_y = f->center_y;
	t->center_z = f->center_z;
	return 0;
}

int VEdits::paste_edit(long start, long end, long startsource, long length, int layer, int center_x,
					   int center_y, int center_z, Asset *asset)
{
	VEdit *edit = (VEdit *)paste_edit_base(start, end, startsource, length, asset);
	edit->layer = layer;
	edit->center_x = center_x;
	edit->center_y = center_y;
	edit->center_z = center_z;
	// Called after the layer, centre and zoom are set, so it works on finished values. The edit
	// pointer is not used afterwards.
	optimize();
	return 0;
}
