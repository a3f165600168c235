// Frame geometry and frame reads of video edits, and the composition of a
// video track's frame.

#include "core/asset.h"
#include "core/bezierautos.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/cache.h"
#include "render/patch.h"

#include <cstdio>

// Starts with a source window of the track's size divided by the zoom, then clips it to the asset
// and, with the projector, to the output. Each cut on one side is carried to the other through the
// zoom, so both boxes keep showing the same picture area.
int VEdit::get_bounding_box(float &in_x1, float &in_y1, float &in_x2, float &in_y2, float &out_x1,
							float &out_y1, float &out_x2, float &out_y2, long position, float scale,
							int use_projector, BezierAuto **previous, BezierAuto **next,
							int use_automation)
{
	if(!asset || !mwindow) return 0;
	VTrack *track = vedits ? vedits->vtrack : nullptr;
	const int aw = asset->width, ah = asset->height;
	const int tw = mwindow->track_w, th = mwindow->track_h;
	const int ow = mwindow->output_w, oh = mwindow->output_h;

	float cx = 0, cy = 0, cz = 1;
	if(use_automation && track && track->camera_autos && previous && next)
		track->camera_autos->get_center(cx, cy, cz, position, 0, &previous[0], &next[0]);

	// A zoom of 0 or below shows nothing: its source window has no size.
	const float z = center_z * cz;
	if(!(z > 0) || aw <= 0 || ah <= 0 || tw <= 0 || th <= 0) return 1;

	// For a 720 wide asset and track, zoom 2 reads source columns 180 to 540. Zoom 0.5 gives -360
	// to 1080, which the clipping below turns into source 0 to 720 landing on track columns 180 to
	// 540.
	in_x1 = aw / 2 + cx + center_x - (tw * 0.5f) / z;
	in_y1 = cy + center_y + ah / 2 - (th * 0.5f) / z;
	// The far edges are derived from the near ones and so must be set before those are clipped.
	in_x2 = in_x1 + tw / z;
	in_y2 = th / z + in_y1;
	out_x1 = 0;
	out_y1 = 0;
	out_x2 = tw;
	out_y2 = th;

	if(in_x1 < 0)
	{
		// The part of the window left of the asset has no pixels, so the picture begins later on
		// the track by that distance times the zoom.
		out_x1 = -in_x1 * z;
		in_x1 = 0;
	}
	if(in_y1 < 0)
	{
		out_y1 = -in_y1 * z;
		in_y1 = 0;
	}
	if(in_x2 > aw)
	{
		out_x2 = tw - (in_x2 - aw) * z;
		in_x2 = aw;
	}
	if(in_y2 > ah)
	{
		out_y2 = th - (in_y2 - ah) * z;
		in_y2 = ah;
	}

	if(use_projector)
	{
		float px = 0, py = 0, pz = 1;
		if(use_automation && track && track->projector_autos && previous && next)
			track->projector_autos->get_center(px, py, pz, position, 0, &previous[2], &next[2]);
		if(!(pz > 0) || ow <= 0 || oh <= 0) return 1;
		const float ox = px + ow / 2, oy = py + oh / 2;
		// The box is scaled about the middle of the track and placed about the projector's centre
		// on the output. A full 720 wide track at projector zoom 2 then covers -360 to 1080 of a
		// 720 wide output.
		out_x1 = ox - (tw / 2 - out_x1) * pz;
		out_y1 = oy - (th / 2 - out_y1) * pz;
		out_x2 = (out_x2 - tw / 2) * pz + ox;
		out_y2 = (out_y2 - th / 2) * pz + oy;
		// Output pixels per source pixel, camera and projector together. In the example above, at
		// camera zoom 1, the 360 columns cut on each side take 360 / 2 = 180 source columns off
		// each side.
		const float z2 = z * pz;
		if(out_x1 < 0)
		{
			in_x1 -= out_x1 / z2;
			out_x1 = 0;
		}
		if(out_y1 < 0)
		{
			in_y1 -= out_y1 / z2;
			out_y1 = 0;
		}
		if(out_x2 > ow)
		{
			in_x2 -= (out_x2 - ow) / z2;
			out_x2 = ow;
		}
		if(out_y2 > oh)
		{
			in_y2 -= (out_y2 - oh) / z2;
			out_y2 = oh;
		}
	}
	// Scaled last, because all the clipping above compares against unscaled track and output
	// sizes. The source box is not scaled.
	out_x1 *= scale;
	out_y1 *= scale;
	out_x2 *= scale;
	out_y2 *= scale;

	// Clipping can leave a box empty or turned inside out when the picture lies wholly outside,
	// and that counts as not visible.
	return out_x2 <= out_x1 || out_y2 <= out_y1 || in_x2 <= in_x1 || in_y2 <= in_y1;
}

// Draws with the camera only: the box is asked for without the projector and at scale 1, so the
// result is a frame in track pixels.
int VEdit::render(VFrame **output, PluginBuffer *buffer, long frame_offset, long length,
				  long position, float, BezierAuto **previous, BezierAuto **next,
				  int use_automation)
{
	if(!asset || asset->silence || length < 1 || !mwindow) return 0;
	if(!output || !output[0]) return 0;
	CacheCheckout out(mwindow->cache, asset);
	if(!out.file)
	{
		fprintf(stderr, "VEdit::render Couldn't open %s.\n", asset->path);
		return 1;
	}

	int alpha = 255;
	const long edit_end = end();
	const long feather_right = right_feather();
	// Past its end the edit fades out over the feather. With a feather of 10 frames, alpha is 255
	// at the end and 255 * 6 / 10 = 153 four frames later. Inside the edit it stays at 255.
	if(feather_right > 0 && position >= edit_end && position < edit_end + feather_right)
		alpha = (int)((feather_right - (position - edit_end)) * 255.0 / feather_right);

	float in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2;
	if(get_bounding_box(in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2, position, 1.0,
						0, previous, next, use_automation))
		return 0;

	// A position before the file's first frame has nothing to show.
	const long source_position = position - startproject + startsource;
	if(source_position < 0) return 0;
	// The read takes its frame and layer from the file's state, so both have to be set first.
	out.file->set_video_position(source_position, mwindow->frame_rate);
	out.file->set_layer(layer);

	if(in_x1 < in_x2 && in_y1 < in_y2 && out_x1 < out_x2 && out_y1 < out_y2)
	{
		Preferences *prefs = mwindow->preferences;
		if(out.file->read_frame(output[0], buffer, frame_offset, in_x1, in_y1, in_x2, in_y2, out_x1,
								out_y1, out_x2, out_y2, alpha, prefs ? prefs->video_use_alpha : 0,
								prefs ? prefs->video_floatingpoint : 0,
								prefs ? prefs->video_interpolate : 0))
		{
			fprintf(stderr, "VEdit::render Couldn't read %s.\n", asset->path);
			return 1;
		}
	}
	return 0;
}

// Reads asset and mwindow without a test, so callers check both beforehand. The checkout belongs
// to the caller and must outlive the use of the returned file.
File *VEdit::source_file(CacheCheckout &out, long position, const char *operation)
{
	if(!out.file)
	{
		fprintf(stderr, "VEdit::%s: Couldn't open %s.\n", operation, asset->path);
		return nullptr;
	}
	const long source_position = position - startproject + startsource;
	if(source_position < 0) return nullptr;
	out.file->set_video_position(source_position, mwindow->frame_rate);
	out.file->set_layer(layer);
	return out.file;
}

int VEdit::read_raw_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, long position)
{
	if(!asset || !mwindow) return 0;
	CacheCheckout out(mwindow->cache, asset);
	// A frame that could not be read is a failure, never a good frame.
	File *file = source_file(out, position, "read_raw_frame");
	return file ? file->read_raw_frame(frame, buffer, frame_offset) : 1;
}

int VEdit::read_compressed_frame(VFrame *frame, long position)
{
	if(!asset || !mwindow) return 0;
	CacheCheckout out(mwindow->cache, asset);
	File *file = source_file(out, position, "read_compressed_frame");
	return file ? file->read_compressed_frame(frame) : 1;
}

long VEdit::compressed_frame_size(long position)
{
	if(!asset || !mwindow) return 0;
	CacheCheckout out(mwindow->cache, asset);
	File *file = source_file(out, position, "compressed_frame_size");
	// Zero stands for a frame that could not be located, where the two read methods return 1.
	return file ? file->compressed_frame_size() : 0;
}

int VEdit::get_frame_dimensions(float &frame_w, float &frame_h, float &scale, float &x_scale,
								float &y_scale)
{
	frame_w = frame_h = scale = 0;
	x_scale = y_scale = 1.0;
	if(!mwindow) return 1;
	const int show_output = mwindow->tracks ? mwindow->tracks->show_output : 0;
	frame_w = show_output ? mwindow->output_w : mwindow->track_w;
	frame_h = show_output ? mwindow->output_h : mwindow->track_h;
	if(frame_w <= 0 || frame_h <= 0) return 1;
	float aspect = mwindow->get_aspect_ratio();
	// An unset aspect ratio falls back to the frame's own shape.
	if(!(aspect > 0)) aspect = frame_w / frame_h;
	// The thumbnail fills the track across the time axis: its width when tracks are vertical, its
	// height otherwise. A 720 by 480 frame with aspect 4/3 on a 54 pixel track gets scale 54 / 540
	// = 0.1.
	if(mwindow->tracks_vertical)
		scale = mwindow->zoom_track / frame_w;
	else
		scale = mwindow->zoom_track / (frame_w / aspect);
	x_scale = 1.0;
	// Corrects for pixels that are not square. In the same example it is 540 / 480 = 1.125, so the
	// thumbnail is 72 pixels wide and 480 * 0.1 * 1.125 = 54 high.
	y_scale = (frame_w / aspect) / frame_h;
	return 0;
}

int VTrack::render(VFrame **frame, PluginBuffer *buffer, long frame_offset, long length,
				   long position, float f)
{
	if(!frame || !frame[0]) return 0;
	// Cleared before anything else, so a position without an edit gives an empty frame and not the
	// previous picture.
	frame[0]->clear_frame();
	if(!edits) return 0;

	// Keyframe cursors shared by the edits of this call: camera at 0,
	// projector at 2.
	BezierAuto *previous[3] = { nullptr, nullptr, nullptr };
	BezierAuto *next[3] = { nullptr, nullptr, nullptr };
	Patch *patch = get_patch_of();
	// A track without a patch has its automation applied.
	const int automates = patch ? patch->automate : 1;

	int result = 0;
	// Goes from the last edit to the first so that an edit fading out past its end is drawn after,
	// and therefore over, the edit that follows it.
	for(Edit *edit = edits->last; edit; edit = edit->previous)
	{
		const long start = edit->startproject;
		if(start <= position && position < start + edit->length + edit->right_feather() &&
		   static_cast<VEdit *>(edit)->render(frame, buffer, frame_offset, length, position, f,
											  previous, next, automates))
			result = 1;
	}
	// One failed edit marks the whole frame as failed, but the other edits are still drawn.
	return result;
}
