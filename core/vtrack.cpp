/*
 * Sets up a video track with its edits and its camera and projector keyframes, and saves, loads
 * and edits these together. It also converts between samples and frames, since the track counts in
 * frames while its length is reported in samples. create_derived_objs has to run before the
 * methods that save, load or measure the track, because they use the lists without testing them.
 */
#include "core/vtrack.h"
#include "core/bezierautos.h"
#include "core/filehtal.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/vedits.h"
#include "gxkit/units.h"

#include <algorithm>

VTrack::VTrack(MainWindow *mwindow, Tracks *tracks) : Track(mwindow, tracks)
{
	data_type = TRACK_VIDEO;
}

// The track owns its edit list and both keyframe lists.
VTrack::~VTrack()
{
	delete edits;
	delete camera_autos;
	delete projector_autos;
}

int VTrack::create_derived_objs(int)
{
	edits = new VEdits(mwindow, this);
	// Camera keyframes are set up with the track's size, projector keyframes with the output's,
	// and both with a centre of 0, 0 and a zoom of 1.
	camera_autos = new BezierAutos(mwindow, this, 0xFFFFFF, 0.0, 0.0, 1.0, mwindow->track_w,
								   mwindow->track_h, 160.0, 160.0);
	camera_autos->create_objects();
	projector_autos = new BezierAutos(mwindow, this, 0xFFFFFF, 0.0, 0.0, 1.0, mwindow->output_w,
									  mwindow->output_h, 160.0, 160.0);
	projector_autos->create_objects();
	create_fade_autos(-100.0, 100.0);
	return 0;
}

static void save_bezier(FileHTAL *file, BezierAutos *autos, const char *title, const char *closing)
{
	// A list without keyframes writes no tags at all, not even an empty pair.
	if(!autos->first) return;
	file->tag.set_title(title);
	file->append_tag();
	file->append_newline();
	autos->save(file);
	file->tag.set_title(closing);
	file->append_tag();
	file->append_newline();
}

int VTrack::save_derived(FileHTAL *file, int relative_path)
{
	edits->save(file, relative_path);
	save_bezier(file, camera_autos, "CAMERAAUTOS", "/CAMERAAUTOS");
	save_bezier(file, projector_autos, "PROJECTORAUTOS", "/PROJECTORAUTOS");
	return 0;
}

int VTrack::load_derived(FileHTAL *file, int, int, int, int &)
{
	if(file->tag.title_is("CAMERAAUTOS"))
		camera_autos->load(file, "/CAMERAAUTOS");
	else if(file->tag.title_is("PROJECTORAUTOS"))
		projector_autos->load(file, "/PROJECTORAUTOS");
	return 0;
}

std::vector<Autos *> VTrack::kind_autos()
{
	std::vector<Autos *> lists;
	// Lists that do not exist yet are left out, so this also works before create_derived_objs.
	for(Autos *autos :
		{ static_cast<Autos *>(camera_autos), static_cast<Autos *>(projector_autos) })
		if(autos) lists.push_back(autos);
	return lists;
}

int VTrack::clear_derived(long start, long end) { return clear_kind_autos(start, end); }

int VTrack::paste_auto_silence_derived(long start, long end)
{
	return paste_silence_kind_autos(start, end);
}

int VTrack::automation_is_used_derived(long, long)
{
	return camera_autos->first || projector_autos->first;
}

long VTrack::length() { return tosamples(edits->end(), mwindow->sample_rate, mwindow->frame_rate); }

long VTrack::samples_to_units(long &position)
{
	// Rounds to the nearest frame, away from zero at a half. At 48000 samples and 25 frames per
	// second, sample 47100 is 24.53 frames and becomes 25. The argument is changed as well as
	// returned.
	double units = (double)position / mwindow->sample_rate * mwindow->frame_rate;
	position = (long)(units < 0 ? units - 0.5 : units + 0.5);
	return position;
}

long VTrack::units_to_samples(long &position)
{
	position = (long)((double)position / mwindow->frame_rate * mwindow->sample_rate);
	return position;
}

int VTrack::paste_output(long start, long end, long source_start, long source_end, int layer,
						 Asset *asset)
{
	// The length is taken from the source range, and the new edit starts centred at zoom 1.
	return ((VEdits *)edits)
		->paste_edit(start, end, source_start, source_end - source_start, layer, 0, 0, 1, asset);
}

int VTrack::get_projection(float &in_x1, float &in_y1, float &in_x2, float &in_y2, float &out_x1,
						   float &out_y1, float &out_x2, float &out_y2, int w, int h, long position,
						   BezierAuto **previous, BezierAuto **next)
{
	float x, y, z;
	projector_autos->get_center(x, y, z, position, 0, previous, next);
	// The clipping below divides by the zoom, so it is kept above zero.
	z = std::max(z, BEZIER_MIN_ZOOM);
	float cx = x + mwindow->output_w / 2;
	float cy = y + mwindow->output_h / 2;
	in_x1 = 0;
	in_y1 = 0;
	in_x2 = w;
	in_y2 = h;
	// For a 720 wide track and output at zoom 2 this gives -360 to 1080. Clipping to the output
	// then leaves source columns 180 to 540.
	out_x1 = cx - z * (w / 2);
	out_y1 = cy - z * (h / 2);
	out_x2 = out_x1 + w * z;
	out_y2 = out_y1 + h * z;
	if(out_x1 < 0)
	{
		in_x1 = -out_x1 / z;
		out_x1 = 0;
	}
	if(out_y1 < 0)
	{
		in_y1 = -out_y1 / z;
		out_y1 = 0;
	}
	if(out_x2 > mwindow->output_w)
	{
		in_x2 = w - (out_x2 - mwindow->output_w) / z;
		out_x2 = mwindow->output_w;
	}
	if(out_y2 > mwindow->output_h)
	{
		in_y2 = h - (out_y2 - mwindow->output_h) / z;
		out_y2 = mwindow->output_h;
	}
	return 0;
}

int VTrack::scale_video(float camera_factor, float projector_factor, int *offsets)
{
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		VEdit *vedit = (VEdit *)edit;
		// The floor keeps repeated scaling from shrinking the zoom to nothing, which would leave
		// the edit invisible.
		vedit->center_z = std::max(vedit->center_z * camera_factor, BEZIER_MIN_ZOOM);
		vedit->center_x = -offsets[0];
		vedit->center_y = -offsets[1];
	}
	// The first two offsets belong to the edits' centres, and those from the third on to the
	// projector.
	projector_autos->scale_video(projector_factor, offsets + 2);
	return 0;
}

int VTrack::direct_copy_possible(long) { return 0; }
