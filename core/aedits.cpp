/*
 * Supplies what the general edit code needs for audio: edits that carry a source channel, their
 * saved properties, and the rules for when two positions or two edits count as the same. AEdits
 * creates AEdit objects in both of its factory methods, which is what the casts further down rely
 * on.
 */
#include "core/aedits.h"
#include "core/asset.h"
#include "core/atrack.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "render/patchbay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

AEdit::AEdit(MainWindow *mwindow, AEdits *aedits) : Edit(mwindow, aedits), aedits(aedits) {}

int AEdit::load_properties_derived(FileHTAL *file)
{
	// A length beyond any file or a channel no file has is refused.
	length = file->tag.get_property_within("SAMPLES", (int64_t)0, 0, Edit::max_position, 0);
	channel = file->tag.get_property_within("CHANNEL", (int64_t)0, 0, Edit::max_channel, 0);
	return 0;
}

// Writes the length passed in, not the member, so a caller can save part of an edit.
int AEdit::copy_properties_derived(FileHTAL *file, long length)
{
	file->tag.set_property("SAMPLES", length);
	file->tag.set_property("CHANNEL", (long)channel);
	return 0;
}

int AEdit::get_handle_parameters(long &left_pixel, long &right_pixel, long &left_position,
								 long &right_position, float view_start, float zoom_units)
{
	handle_pixels(left_pixel, right_pixel, view_start, zoom_units);
	left_position = startproject;
	right_position = end();
	return 0;
}

long AEdit::get_source_end() { return source_length(0); }

AEdits::AEdits(MainWindow *mwindow, ATrack *atrack) : Edits(mwindow, atrack), atrack(atrack) {}

Edit *AEdits::append_new_edit() { return append(new AEdit(mwindow, this)); }

Edit *AEdits::insert_edit_after(Edit *edit) { return link_after(edit, new AEdit(mwindow, this)); }

// Positions less than 2 samples apart are the same. With recordable video tracks the tolerance is
// half a frame: at 48000 Hz and 25 frames a second, 959 samples apart match and 960 do not.
int AEdits::identical(long a, long b)
{
	if(!mwindow || !mwindow->patches || !mwindow->patches->total_recordable_vtracks() ||
	   mwindow->frame_rate <= 0)
		return labs(a - b) < 2;
	return fabsf((float)(a - b)) < ((float)mwindow->sample_rate / mwindow->frame_rate) * 0.5f;
}

int AEdits::clone_derived(Edit *to, Edit *from)
{
	((AEdit *)to)->channel = ((AEdit *)from)->channel;
	return 0;
}

// Edits of different channels must stay apart even where their source positions follow on.
int AEdits::mergeable_derived(Edit *a, Edit *b)
{
	return ((AEdit *)a)->channel == ((AEdit *)b)->channel;
}

int AEdits::paste_edit(long start, long end, long startsource, long length, int channel,
					   Asset *asset)
{
	Edit *edit = paste_edit_base(start, end, startsource, length, asset);
	((AEdit *)edit)->channel = channel;
	// Comes after the channel is set, as a new edit starts on channel 0 and mergeable_derived
	// compares channels.
	optimize();
	return 0;
}
