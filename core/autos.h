#ifndef OSTREL_AUTOS_H
#define OSTREL_AUTOS_H

#include "core/auto.h"
#include "core/linklist.h"

class FileHTAL;
class GX_Canvas;
class Track;

// A keyframe list of one automation kind, in the track's units.
class Autos : public List<Auto>
{
public:
	Autos(Track *track, int color, float default_value, int row, int rows);
	virtual ~Autos();

	int create_objects();

	virtual int paste_derived(FileHTAL *file, long start);
	virtual int load(FileHTAL *file, const char *end_title);
	virtual int swap_out_selected();
	virtual int swap_in_selected();
	virtual long slope_adjustment(long x, float slope);
	virtual int get_track_pixels(int zoom_track, int pixel, int &center, float &scale);
	virtual int draw_joining_line(GX_Canvas *canvas, int vertical, int center, int x1, int y1,
								  int x2, int y2);
	virtual int get_testy(float slope, int x, int x0, int y0);
	virtual float fix_value(float value);
	virtual int release_auto_derived();
	virtual Auto *add_auto(long position, float value);
	virtual Auto *append_auto();

	int save(FileHTAL *file);
	int copy(long start, long end, FileHTAL *file, int active);
	int paste(long start, long end, long length, FileHTAL *file, const char *end_title, int active,
			  int shift);
	int clear(long start, long end, int, int shift);
	int insert(long start, long end);
	int paste_silence(long start, long end);
	int clear_all();
	int clear_auto(long position);
	int scale_time(float factor, int, int scale_autos, long start, long);

	Auto *autoof(long position);
	Auto *nearest_after(long position);
	Auto *nearest_before(long position);

	int get_neighbors(long start, long end, Auto **before, Auto **after);
	int automation_is_constant(long start, long end, Auto **before, Auto **after);
	float get_automation_constant(long start, long end, Auto **before, Auto **after);
	int init_automation(long &buffer_position, long &input_start, long &input_end, int &automate,
						float &constant, long position, long length, Auto **before, Auto **after,
						int reverse);
	int init_slope(Auto **current, float &slope_start, float &slope_value, float &slope_position,
				   long &input_start, long &input_end, Auto **before, Auto **after, int reverse);
	int get_slope(Auto **current, float &slope_start, float &segment, float &slope_value,
				  float &slope, long a, long b, int reverse);
	int advance_slope(Auto **current, float &slope_start, float &slope_value, float &slope_position,
					  int reverse);

	int release_auto();

	// Keyframe lines across the track's band: pixel is the band's start,
	// zoom_track its size, view_start the unit at the canvas edge and
	// zoom_units the units a pixel.
	virtual int draw(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
					 float view_start, int vertical);
	// The selected keyframe and its two lines in XOR, so that a second call
	// erases them.
	int draw_floating(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
					  float view_start, int vertical, int flash);
	virtual int draw_floating_autos(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
									float view_start, int vertical, int flash);
	// Picks the keyframe under the cursor or makes one on the line under it;
	// 1 when a keyframe was picked.  cursor_x runs along the time axis.
	int select_auto(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
					float view_start, int cursor_x, int cursor_y, int vertical);
	int move_auto(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units, float view_start,
				  int cursor_x, int cursor_y, int snap, int vertical);

	Track *track;
	int color;
	float default_value;
	Auto *selected = nullptr;
	long selected_position = 0;
	float selected_value = 0;
	long dragged_position = 0;
	float dragged_value = 0;
	float virtual_h = 0;
	float min = 0;
	float max = 0;
	int drag_origin = 0;
	int row;
	int rows;

protected:
	// A new keyframe of the kind placed in order at position: before the
	// first one at or after it.
	Auto *insert_at(Auto *fresh, long position);
};

#endif
