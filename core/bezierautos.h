#ifndef OSTREL_BEZIERAUTOS_H
#define OSTREL_BEZIERAUTOS_H

#include "core/auto.h"
#include "core/autos.h"

class BezierAutos;
class MainWindow;

// The zoom never goes below this, so that nothing divides by it at 0.
constexpr float BEZIER_MIN_ZOOM = 1e-3f;

// A camera or projector keyframe: a centre and zoom with Bezier controls
// towards the previous and the next keyframe.
class BezierAuto : public Auto
{
public:
	BezierAuto(BezierAutos *autos);

	int copy(long start, long end, FileHTAL *file) override;
	int save(FileHTAL *file) override;
	int load(FileHTAL *file) override;
	int get_control_points(int x, int y, float scale, int *xs, int *ys, int vertical);
	int test_control_point(int, int, int px, int py, int cursor_x, int cursor_y);
	using Auto::draw;
	int draw(GX_Canvas *canvas, int x, int y, float scale, int vertical, int);
	// The selection mode that a press at the cursor gives, 0 for none.
	int select(GX_Canvas *canvas, int x, int y, float scale, int cursor_x, int cursor_y, int shift,
			   int ctrl, int button, int vertical);
	// Takes the centre and the six controls of another keyframe.
	void copy_values(const BezierAuto &that);

	float center_x = 0;
	float center_y = 0;
	float center_z = 1.0;
	float control_in_x = 0;
	float control_in_y = 0;
	float control_out_x = 0;
	float control_out_y = 0;
	float control_in_z = 0;
	float control_out_z = 0;
	int handle_w = 10;
	int handle_h = 10;

private:
	void write_tag(FileHTAL *file, long frame);
};

class BezierAutos : public Autos
{
public:
	BezierAutos(MainWindow *mwindow, Track *track, int color, float default_x, float default_y,
				float default_z, float frame_w, float frame_h, float, float virtual_h);
	~BezierAutos() override;

	int paste_derived(FileHTAL *file, long start) override;
	int swap_out_selected() override;
	int swap_in_selected() override;
	int release_auto_derived() override;
	Auto *append_auto() override;

	int get_center(float &x, float &y, float &z, float frame, int direction, BezierAuto **previous,
				   BezierAuto **next);
	using Autos::add_auto;
	BezierAuto *add_auto(long position, float x, float y, float z);
	int scale_video(float factor, int *offsets);
	int draw(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units, float view_start,
			 int vertical) override;
	int draw_floating_autos(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
							float view_start, int vertical, int flash) override;
	int select_auto(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units,
					float view_start, int cursor_x, int cursor_y, int shift, int ctrl, int button,
					int vertical);
	int move_auto(GX_Canvas *canvas, int pixel, int zoom_track, float zoom_units, float view_start,
				  int cursor_x, int cursor_y, int, int vertical);

	float frame_w;
	float frame_h;
	float reference_x = 0;
	float reference_y = 0;
	float second_height;
	float default_x;
	float default_y;
	float default_z;
	BezierAuto *picked;
	BezierAuto *swapped;
	int selection_mode = 0;
	MainWindow *mwindow;
};

#endif
