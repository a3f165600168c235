#ifndef OSTREL_VEDITS_H
#define OSTREL_VEDITS_H

#include "core/edit.h"
#include "core/edits.h"

class BezierAuto;
class CacheCheckout;
class File;
class PluginBuffer;
class VFrame;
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

	// The part of the source frame (in) and where it lands (out) at a project
	// frame: the track frame, or the output frame through the projector.  1
	// when nothing is visible.  The camera uses element 0 of previous/next,
	// the projector element 2.
	int get_bounding_box(float &in_x1, float &in_y1, float &in_x2, float &in_y2, float &out_x1,
						 float &out_y1, float &out_x2, float &out_y2, long position, float scale,
						 int use_projector, BezierAuto **previous, BezierAuto **next,
						 int use_automation);
	// Composes the frame at position into output[0] through the camera.  0
	// when done or nothing to draw, 1 when the file cannot be opened or read.
	int render(VFrame **output, PluginBuffer *buffer, long frame_offset, long length, long position,
			   float, BezierAuto **previous, BezierAuto **next, int use_automation);
	int read_raw_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, long position);
	int read_compressed_frame(VFrame *frame, long position);
	long compressed_frame_size(long position);
	// The geometry of a thumbnail on the track canvas.
	int get_frame_dimensions(float &frame_w, float &frame_h, float &scale, float &x_scale,
							 float &y_scale);
	// A row of thumbnails in white frames over the area (x, y, w, h) of the
	// canvas; 1 when the file could not be checked out.
	int draw(int flash, int center, int x, int w, int y, int h, int index_update);
	// The frame of the first thumbnail shown from the view start on, all in
	// frames; picture is the frames one thumbnail spans.  An edit on its own
	// grid starts its thumbnails at its start, one that continues the piece
	// before it keeps the grid of whole pictures along the timeline.
	static double first_thumbnail(double startproject, double view_start, double picture,
								  int own_grid);
	// The translation drag: t runs along the time axis, c across the tracks;
	// zoom (Shift held) changes the zoom instead of the centre.
	int select_translation(int t, int c, float view_start, float zoom_units);
	int update_translation(int t, int c, int zoom, float view_start, float zoom_units);
	int end_translation();

	int center_x = 0;
	int center_y = 0;
	float center_z = 1.0;
	int layer = 0;
	VEdits *vedits;

private:
	// The checked-out file moved to the edit's frame at a project position;
	// null when the file did not open (reported) or the position lies before
	// the source.
	File *source_file(CacheCheckout &out, long position, const char *operation);
};

class VEdits : public Edits
{
public:
	VEdits(MainWindow *mwindow, VTrack *vtrack);

	Edit *append_new_edit() override;
	Edit *insert_edit_after(Edit *edit) override;
	int identical(long a, long b) override;
	int clone_derived(Edit *to, Edit *from) override;
	int paste_edit(long start, long end, long startsource, long length, int layer, int center_x,
				   int center_y, int center_z, Asset *asset);

	VTrack *vtrack;
};

#endif
