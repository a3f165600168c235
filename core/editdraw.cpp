// Drawing of edit handles and titles on the track canvas.

#include "core/asset.h"
#include "core/edit.h"
#include "core/mainwindow.h"
#include "gxkit/canvas.h"
#include "gxkit/filesystem.h"

#include <cstring>

int Edit::draw_handles(GX_Canvas *canvas, float view_start, float, float zoom_units,
	int view_pixels, int center)
{
	long left_pixel, right_pixel, left_position, right_position;
	get_handle_parameters(left_pixel, right_pixel, left_position, right_position,
		view_start, zoom_units);
	int vertical = mwindow ? mwindow->tracks_vertical : 0;
	auto visible = [&](long p) { return p >= -5 && p <= view_pixels + 5; };
	if(visible(left_pixel))
	{
		if(vertical)
			canvas->draw_start_edit(center, left_pixel, vertical);
		else
			canvas->draw_start_edit(left_pixel, center, vertical);
	}
	if(visible(right_pixel))
	{
		if(vertical)
			canvas->draw_end_edit(center, right_pixel, vertical);
		else
			canvas->draw_end_edit(right_pixel, center, vertical);
	}
	return 0;
}

int Edit::draw_titles(GX_Canvas *canvas, float view_start, float zoom_units, int view_pixels,
	int center)
{
	if(!asset || asset->silence) return 0;
	// A run of pieces of one file carries one title.
	if(previous && previous->asset && !strcmp(previous->asset->path, asset->path)) return 0;

	float middle = (startproject - view_start) / zoom_units + (length / zoom_units) * 0.5;
	if(middle < 0 || middle > view_pixels) return 0;

	canvas->set_color(0x0000ff);
	char text[GX_PATH_LENGTH];
	FileSystem::extract_name(text, asset->path);
	int zoom_track = mwindow ? (int)mwindow->zoom_track : 0;
	int edge = center - zoom_track / 2;
	if(mwindow && mwindow->tracks_vertical)
		canvas->draw_text(edge, (int)middle, text);
	else
		canvas->draw_vertical_text((int)middle, edge, text, 0xff, 0);
	return 0;
}
