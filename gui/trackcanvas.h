#ifndef OSTREL_TRACKCANVAS_H
#define OSTREL_TRACKCANVAS_H

#include "gxkit/canvas.h"

class MainWindow;
class Track;

// The timeline's drawing area: the tracks' bands with their edits,
// waveforms, handles, titles and fade keyframes, then the selection box and
// the playback cursor drawn in XOR over them.
class TrackCanvas : public GX_Canvas
{
public:
	TrackCanvas(MainWindow *mwindow, int x, int y, int w, int h);

	// Redraws everything; flash shows it at once.
	int draw(int flash);
	// The selection box or line, in XOR: drawing it twice erases it.
	int draw_cursor();
	int resize_event(int w, int h) override;

	// The pixels of the selection along the time axis, clipped to the view
	// [0, view_pixels]: first and last, or -1 when outside the view.
	static void cursor_extent(long selectionstart, long selectionend, long view_start,
							  long zoom_sample, int view_pixels, int &first, int &last);

	static constexpr int background_color = 0x404040;
	static constexpr int band_color = 0x606060;
	static constexpr int cursor_color = 0xffffff;

	MainWindow *mwindow;

private:
	void draw_track(Track *track, int view_pixels);
};

#endif
