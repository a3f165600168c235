/*
 * Stores camera and projector keyframes as tags and works out the centre and zoom for a frame
 * between two of them. Saving and copying write the same tag, and loading or pasting reads it back
 * into a keyframe of the list. During a drag two spare keyframes hold values: picked those from
 * before it, swapped the live ones while the earlier ones are shown. A swap out must be followed
 * by a swap in with the same keyframe selected.
 */
#include "core/bezierautos.h"
#include "core/filehtal.h"

#include <algorithm>

BezierAuto::BezierAuto(BezierAutos *autos) : Auto(autos) {}

void BezierAuto::write_tag(FileHTAL *file, long frame)
{
	file->tag.set_title("AUTO");
	file->tag.set_property("CENTER_X", center_x);
	file->tag.set_property("CENTER_Y", center_y);
	file->tag.set_property("CENTER_Z", center_z);
	file->tag.set_property("CONTROL_IN_X", control_in_x);
	file->tag.set_property("CONTROL_IN_Y", control_in_y);
	file->tag.set_property("CONTROL_IN_Z", control_in_z);
	file->tag.set_property("CONTROL_OUT_X", control_out_x);
	file->tag.set_property("CONTROL_OUT_Y", control_out_y);
	file->tag.set_property("CONTROL_OUT_Z", control_out_z);
	file->tag.set_property("FRAME", frame);
	file->append_tag();
}

// Both ends of the range count. The frame is written relative to start, so a keyframe at 120
// copied from 100 is stored as 20, and pasting at 300 puts it at 320.
int BezierAuto::copy(long start, long end, FileHTAL *file)
{
	if(position < start || position > end) return 0;
	write_tag(file, position - start);
	return 0;
}

int BezierAuto::save(FileHTAL *file)
{
	write_tag(file, position);
	file->append_newline();
	return 0;
}

int BezierAuto::load(FileHTAL *file)
{
	HTALTag &tag = file->tag;
	position = tag.get_property("FRAME", 0L);
	center_x = tag.get_property("CENTER_X", 0.0f);
	center_y = tag.get_property("CENTER_Y", 0.0f);
	// A tag without a zoom gives 1, and smaller values are raised to the minimum, so a loaded
	// keyframe obeys the same limit as a dragged one.
	center_z = std::max(tag.get_property("CENTER_Z", 1.0f), BEZIER_MIN_ZOOM);
	control_in_x = tag.get_property("CONTROL_IN_X", 0.0f);
	control_in_y = tag.get_property("CONTROL_IN_Y", 0.0f);
	control_in_z = tag.get_property("CONTROL_IN_Z", 0.0f);
	control_out_x = tag.get_property("CONTROL_OUT_X", 0.0f);
	control_out_y = tag.get_property("CONTROL_OUT_Y", 0.0f);
	control_out_z = tag.get_property("CONTROL_OUT_Z", 0.0f);
	return 0;
}

// The position is copied too, so a swap also undoes a drag along time. skip and the handle sizes
// stay as they are.
void BezierAuto::copy_values(const BezierAuto &that)
{
	position = that.position;
	center_x = that.center_x;
	center_y = that.center_y;
	center_z = that.center_z;
	control_in_x = that.control_in_x;
	control_in_y = that.control_in_y;
	control_in_z = that.control_in_z;
	control_out_x = that.control_out_x;
	control_out_y = that.control_out_y;
	control_out_z = that.control_out_z;
}

// picked and swapped belong to this object and are in no list; they serve as stores for values.
BezierAutos::BezierAutos(MainWindow *mwindow, Track *track, int color, float default_x,
						 float default_y, float default_z, float frame_w, float frame_h,
						 float second_height, float virtual_h)
	: Autos(track, color, 0.0, 0, 1),
	  frame_w(frame_w),
	  frame_h(frame_h),
	  second_height(second_height),
	  default_x(default_x),
	  default_y(default_y),
	  default_z(default_z),
	  picked(new BezierAuto(nullptr)),
	  swapped(new BezierAuto(nullptr)),
	  mwindow(mwindow)
{
	this->virtual_h = virtual_h;
}

BezierAutos::~BezierAutos()
{
	delete picked;
	delete swapped;
}

int BezierAutos::paste_derived(FileHTAL *file, long start)
{
	long frame = file->tag.get_property("FRAME", 0L);
	BezierAuto *current = add_auto(frame + start, 0, 0, 1);
	current->load(file);
	// load has just set the position to the tag's relative frame, so the shifted one is set again.
	// add_auto already used it to find the place in the list.
	current->position = frame + start;
	return 0;
}

int BezierAutos::swap_out_selected()
{
	if(selected)
	{
		BezierAuto *keyframe = (BezierAuto *)selected;
		swapped->copy_values(*keyframe);
		keyframe->copy_values(*picked);
	}
	return 0;
}

int BezierAutos::swap_in_selected()
{
	if(selected) ((BezierAuto *)selected)->copy_values(*swapped);
	return 0;
}

// Mode 0 makes a later move_auto fall to its default case and change nothing.
int BezierAutos::release_auto_derived()
{
	selection_mode = 0;
	return 0;
}

// Adds at the end without regard to position, so the caller must load keyframes in order;
// insert_at is the way to place one by time.
Auto *BezierAutos::append_auto() { return append(new BezierAuto(this)); }

// Cubic Bezier: t 0 gives a, t 1 gives d, and b and c pull the curve between them.
static float bezier(float t, float a, float b, float c, float d)
{
	float u = 1 - t;
	return u * u * u * a + 3 * t * u * u * b + 3 * t * t * u * c + t * t * t * d;
}

// previous and next carry the caller's last neighbours in and the ones found out. The neighbours
// are sought at the whole frame, while the interpolation keeps the fraction.
int BezierAutos::get_center(float &x, float &y, float &z, float frame, int, BezierAuto **previous,
							BezierAuto **next)
{
	long position = (long)frame;
	Auto *before = *previous, *after = *next;
	get_neighbors(position, position, &before, &after);
	*previous = (BezierAuto *)before;
	*next = (BezierAuto *)after;
	BezierAuto *p = *previous, *n = *next;

	if(!p && !n)
	{
		x = default_x;
		y = default_y;
		z = default_z;
		return 0;
	}
	BezierAuto *only = nullptr;
	if(p && (!n || p->position == frame))
		only = p;
	else if(!p || n->position == frame)
		only = n;
	// Two keyframes at one position would make the division for t one by 0.
	if(!only && n->position == p->position) only = p;
	if(only)
	{
		x = only->center_x;
		y = only->center_y;
		z = only->center_z;
		return 0;
	}

	// t is the plain share of time between the keyframes, and controls are offsets from their own
	// centre. From 10 to 30, frame 15 gives t 0.25; centres 0 and 100 with controls 0 then give
	// 15.625, not 25, as the motion eases in and out.
	float t = (frame - p->position) / (n->position - p->position);
	x = bezier(t, p->center_x, p->center_x + p->control_out_x, n->center_x + n->control_in_x,
			   n->center_x);
	y = bezier(t, p->center_y, p->center_y + p->control_out_y, n->center_y + n->control_in_y,
			   n->center_y);
	z = bezier(t, p->center_z, p->center_z + p->control_out_z, n->center_z + n->control_in_z,
			   n->center_z);
	return 0;
}

BezierAuto *BezierAutos::add_auto(long position, float x, float y, float z)
{
	auto *result = static_cast<BezierAuto *>(insert_at(new BezierAuto(this), position));
	result->center_x = x;
	result->center_y = y;
	result->center_z = z;
	return result;
}

// offsets holds the x and y shift. A centre of 40 with offset 10 and factor 0.5 becomes 30, and
// zoom 1 becomes 0.5; the controls are left alone.
int BezierAutos::scale_video(float factor, int *offsets)
{
	for(Auto *current = first; current; current = current->next)
	{
		BezierAuto *keyframe = (BezierAuto *)current;
		keyframe->center_x -= offsets[0];
		keyframe->center_y -= offsets[1];
		keyframe->center_z = std::max(keyframe->center_z * factor, BEZIER_MIN_ZOOM);
	}
	return 0;
}
