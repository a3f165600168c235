/*
 * Holds one stretch of a track: where it starts in the project, where it starts in its source, and
 * its length. Edits owns the order of these stretches and calls in here to load, save, copy and
 * drag them. A drag picks its edge with select_handle and then runs through Edits::modify_handles
 * into one of the four shift methods. These change the edit and a neighbour directly, or go back
 * through Edits to clear a range or move later edits. Zero lengths may be left behind, because
 * modify_handles calls optimize afterwards.
 */
#include "core/edit.h"
#include "core/asset.h"
#include "core/assets.h"
#include "core/edits.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/transition.h"
#include "media/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

Edit::Edit(MainWindow *mwindow, Edits *edits) : mwindow(mwindow), edits(edits) {}

// The transition belongs to the edit and goes with it; the asset is only referred to and stays.
Edit::~Edit() { delete transition; }

// Hooks for derived kinds of edit. The defaults add nothing to the tags.
int Edit::load_properties_derived(FileHTAL *) { return 0; }
int Edit::copy_properties_derived(FileHTAL *, long) { return 0; }
// An override has to fill all four references, since select_handle and draw_handles read them
// straight after the call.
int Edit::get_handle_parameters(long &, long &, long &, long &, float, float) { return 0; }
// Zero stands for no known end: the shift methods apply their source limits only when this is
// above zero.
long Edit::get_source_end() { return 0; }

void Edit::handle_pixels(long &left_pixel, long &right_pixel, float view_start,
						 float zoom_units) const
{
	// The division needs a zoom_units other than zero from the caller. With a view starting at 40
	// and 20 units a pixel, a start of 100 gives pixel 3; ends before the view give negative
	// pixels.
	left_pixel = (long)((startproject - view_start) / zoom_units);
	right_pixel = (long)((end() - view_start) / zoom_units);
}

long Edit::source_length(int video)
{
	if(!asset || asset->silence) return -1;
	// The file is opened afresh on each call and closed before returning, so avoid calling this in
	// tight loops.
	File file;
	if(file.try_to_open_file(mwindow ? mwindow->plugindb : nullptr, asset, 1, 0) != TRY_OPEN_OK)
	{
		printf("Edits::modify_handles Couldn't open %s.\n", asset->path);
		return -1;
	}
	long result = video ? file.get_video_length(mwindow->frame_rate) : file.get_audio_length();
	file.close_file();
	return result;
}
int Edit::dump_derived() { return 0; }

// An edit without an asset, such as one made by paste_transition, does not count as silence.
int Edit::is_silence() const { return asset && asset->silence; }

TransitionBox Edit::transition_box(float view_start, float zoom_units, int view_pixels) const
{
	TransitionBox box;
	if(!transition || zoom_units <= 0) return box;
	const int start = (int)((startproject - view_start) / zoom_units);
	const int end = (int)((this->end() - view_start) / zoom_units);
	// Only the start is clamped at both sides. In a view of 800 pixels, an edit from -20 to 120
	// gives a box from 0 to 120 with no start line and the title at -20. An end left of the view
	// stays negative, which the test for drawn relies on.
	box.start = std::clamp(start, 0, view_pixels);
	box.end = std::min(end, view_pixels);
	box.start_line = start >= 0 && start < view_pixels;
	box.end_line = end >= 0 && end < view_pixels;
	box.title_at = start;
	if(edits && edits->track)
	{
		box.t0 = edits->track->pixel;
		box.t1 = box.t0 + (mwindow ? (int)mwindow->zoom_track : 0);
	}
	box.drawn = end >= 0 && box.start < box.end;
	return box;
}

int Edit::copy(long start, long end, FileHTAL *file, int relative_path)
{
	long edit_end = startproject + length;
	// Touching counts as overlapping: an edit over 0 to 100 copied with the range 100 to 200 is
	// written with a clipped length of 0.
	int overlaps = (startproject >= start && startproject <= end) ||
				   (edit_end >= start && edit_end <= end) ||
				   (startproject <= start && edit_end >= end);
	if(!overlaps) return 0;
	// Without a file the call only answers whether the edit lies in the range.
	if(!file) return 1;

	// Clipping works on local values, so the edit itself stays as it is. An edit at 100 to 200
	// with source 500, copied from 120 to 150, gives source 520 and length 30. The source has to
	// move with the start, or the copy would play the wrong part.
	long source = startsource, position = startproject, clipped = length;
	if(position < start)
	{
		source += start - position;
		clipped -= start - position;
		position = start;
	}
	if(end < edit_end) clipped = end - position;

	file->tag.set_title("EDIT");
	file->tag.set_property("STARTSOURCE", source);
	file->tag.set_property("FEATHERLEFT", feather_left);
	file->tag.set_property("FEATHERRIGHT", feather_right);
	copy_properties_derived(file, clipped);
	file->append_tag();
	file->append_newline();

	if(asset)
	{
		if(asset->silence)
		{
			file->tag.set_title("SILENCE");
		}
		else
		{
			char path[1024];
			asset->get_save_path(mwindow, relative_path, path, sizeof(path));
			file->tag.set_title("FILE");
			file->tag.set_property("SRC", path);
		}
		file->append_tag();
	}
	if(transition) transition->save(file, "TRANSITION");

	file->tag.set_title("/EDIT");
	file->append_tag();
	file->append_newline();
	return 1;
}

int Edit::read_block(FileHTAL *file, int exact, int transition_flag)
{
	auto is = [&](const char *title) {
		return exact ? !strcmp(file->tag.get_title(), title) : file->tag.title_is(title);
	};
	while(!file->read_tag())
	{
		if(!strcmp(file->tag.get_title(), "/EDIT")) break;
		// A FILE tag without SRC is read as silence.
		if(is("FILE"))
		{
			const char *src = file->tag.get_property("SRC");
			if(mwindow && mwindow->assets)
				asset = src ? mwindow->assets->update_reference(src, file)
							: mwindow->assets->get_silence();
		}
		else if(is("SILENCE"))
		{
			if(mwindow && mwindow->assets) asset = mwindow->assets->get_silence();
		}
		else if(is("TRANSITION"))
		{
			// A later TRANSITION tag replaces an earlier one, so the old object is freed first.
			// Data type 0 makes it an audio transition, as does an edit list without a track.
			delete transition;
			int audio = edits->track ? edits->track->data_type == 0 : 1;
			transition = new Transition(mwindow, this, audio, !audio);
			transition->load(file, transition_flag, "/TRANSITION");
		}
	}
	return 0;
}

int Edit::paste(FileHTAL *file)
{
	// This has to come before read_block, which overwrites the current EDIT tag with the ones that
	// follow. Edits::paste has already set the positions and feathers.
	load_properties_derived(file);
	return read_block(file, 1, 0);
}

int Edit::load_properties(FileHTAL *file, long &position)
{
	startsource = file->tag.get_property_within("STARTSOURCE", (int64_t)0, 0, max_position, 0);
	feather_left = file->tag.get_property_within("FEATHERLEFT", (int64_t)0, 0, max_position, 0);
	feather_right = file->tag.get_property_within("FEATHERRIGHT", (int64_t)0, 0, max_position, 0);
	// The position is only read here; Edits::load advances it once the length is known.
	startproject = position;
	load_properties_derived(file);
	return 0;
}

static long cut_to_source(long d, long source_end, long source_reached)
{
	// Limits a drag to the source that is left: with an end of 1000 and 980 reached, a drag of 50
	// becomes 20. A negative result becomes 0.
	if(source_end > 0) d = std::min(d, source_end - source_reached);
	return std::max(d, 0L);
}

int Edit::shift_start_in(int mode, long newposition, long oldposition)
{
	long d = newposition - oldposition;
	Edit *p = previous;
	switch(mode)
	{
		case EDIT_HANDLE_ALL:
			// A drag past the end of the edit clears just this edit, not the ones after it.
			if(d >= length) newposition = end();
			edits->track_clear(oldposition, newposition);
			break;
		case EDIT_HANDLE_ONE:
			if(!p) break;
			// The previous edit grows to fill the gap, so its remaining source sets the limit.
			d = cut_to_source(d, p->get_source_end(), p->startsource + p->length);
			if(d < length)
			{
				startproject += d;
				startsource += d;
				length -= d;
				p->length += d;
			}
			else
			{
				// The edit is swallowed whole. With start 100 and length 20, the previous edit
				// grows by 20, this one and all later ones move on by 20, and clearing 120 to 140
				// brings the later ones back.
				long x_length = length;
				p->length += x_length;
				for(Edit *current = this; current; current = current->next)
					current->startproject += x_length;
				edits->track_clear(oldposition + x_length, startproject + x_length);
			}
			break;
		case EDIT_HANDLE_SOURCE:
			d = cut_to_source(d, get_source_end(), startsource + length);
			startsource += d;
			break;
	}
	return 0;
}

int Edit::shift_start_out(int mode, long newposition, long oldposition)
{
	long d = oldposition - newposition;
	// Nothing exists before the source's beginning: with a startsource of 30, a drag of 50 becomes
	// 30.
	if(get_source_end() > 0) d = std::min(d, startsource);
	d = std::max(d, 0L);
	Edit *p = previous;
	switch(mode)
	{
		case EDIT_HANDLE_ALL:
			// The start stays in place in the project; the edit grows by earlier source and pushes
			// later edits back.
			startsource -= d;
			length += d;
			if(mwindow && mwindow->autos_follow_edits)
				edits->paste_auto_silence(startproject, startproject + d);
			edits->shift_after(this, d);
			break;
		case EDIT_HANDLE_ONE:
			if(!p) break;
			// The previous edit can shrink to nothing but never below.
			if(d >= p->length) d = p->length;
			p->length -= d;
			startproject -= d;
			startsource -= d;
			length += d;
			break;
		case EDIT_HANDLE_SOURCE: startsource -= d; break;
	}
	// Sources without a known end skipped the limit above, so the start may have gone below zero.
	if(startsource < 0) startsource = 0;
	return 0;
}

int Edit::shift_end_in(int mode, long newposition, long oldposition)
{
	long d = oldposition - newposition;
	Edit *n = next;
	switch(mode)
	{
		case EDIT_HANDLE_ALL:
			edits->track_clear(std::max(startproject, newposition), oldposition);
			break;
		case EDIT_HANDLE_ONE:
			if(n)
			{
				// The next edit is extended backwards, so it can give no more than the source
				// before its start.
				if(n->get_source_end() > 0) d = std::min(d, n->startsource);
				if(d >= length) d = length;
				length -= d;
				n->startproject -= d;
				n->startsource -= d;
				n->length += d;
			}
			else if(d < length)
				length -= d;
			else
				edits->track_clear(startproject, oldposition);
			break;
		case EDIT_HANDLE_SOURCE:
			if(get_source_end() > 0) d = std::min(d, startsource);
			startsource -= d;
			break;
	}
	return 0;
}

int Edit::shift_end_out(int mode, long newposition, long oldposition)
{
	long d = cut_to_source(newposition - oldposition, get_source_end(), startsource + length);
	Edit *n = next;
	switch(mode)
	{
		case EDIT_HANDLE_ALL:
			// The automation gap has to be opened before length grows, because end() would already
			// include d afterwards.
			if(mwindow && mwindow->autos_follow_edits) edits->paste_auto_silence(end(), end() + d);
			length += d;
			edits->shift_after(this, d);
			break;
		case EDIT_HANDLE_ONE:
			if(!n)
				length += d;
			else
			{
				// The room comes from the front of the next edit, so its project start and source
				// start move together.
				if(d >= n->length) d = n->length;
				length += d;
				n->startproject += d;
				n->startsource += d;
				n->length -= d;
			}
			break;
		case EDIT_HANDLE_SOURCE: startsource += d; break;
	}
	return 0;
}

int Edit::select_handle(float view_start, float zoom_units, int cursor, int, long &position)
{
	long left_pixel, right_pixel, left_position, right_position;
	get_handle_parameters(left_pixel, right_pixel, left_position, right_position, view_start,
						  zoom_units);
	// The start is tested first, so it wins where the two 10 pixel zones of a narrow edit overlap.
	// The results 1 and 2 fit the handle argument of modify_handles; on 0 the position is left
	// untouched.
	if(cursor >= left_pixel && cursor <= left_pixel + 10)
	{
		position = left_position;
		return 1;
	}
	if(cursor >= right_pixel - 10 && cursor <= right_pixel)
	{
		position = right_position;
		return 2;
	}
	return 0;
}

int Edit::dump()
{
	printf("\tedit %p\n", (void *)this);
	fflush(stdout);
	printf("\t\tasset %p\n", (void *)asset);
	fflush(stdout);
	printf("\t\ttransition %p\n", (void *)transition);
	fflush(stdout);
	printf("\t\tstartproject %ld length %ld\n", startproject, length);
	if(transition) transition->dump();
	return 0;
}
