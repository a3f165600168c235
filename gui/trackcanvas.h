#ifndef OSTREL_TRACKCANVAS_H
#define OSTREL_TRACKCANVAS_H

#include "gxkit/canvas.h"

class MainWindow;
class Track;

// The timeline's drawing area, drawn by the track list (Tracks): the
// tracks' bands with their edits, then the overlays over them.  A press starts one gesture,
// tried in this order: dragging an edit handle, a translation (button 2),
// the transition popup (button 3), dragging a keyframe, selecting.
class TrackCanvas : public GX_Canvas
{
public:
	TrackCanvas(MainWindow *mwindow, int x, int y, int w, int h);

	int button_press() override;
	int button_release() override;
	int cursor_motion() override;
	// Delete clears the selection, Shift+Delete its automation.
	int keypress_event() override;

	// The dragged handle in XOR: drawing it twice removes it.
	int draw_floating_handle(int flash);
	int update_handle_selection(long position);
	int end_handle_selection();
	// During a gesture, scrolls the view toward a pointer that left the
	// canvas; p and q follow, so that they stay on the same sample and track.
	int auto_reposition(int &p, int &q, long position);

	// Redraws the tracks and the overlays; flash shows them at once.
	int draw(int flash);
	// A loop point in XOR across the tracks; both of MainWindow's points.
	int draw_loop_point(long position, int flash);
	int draw_loop_points(int flash);
	// The playback cursor in XOR at a time pixel; flash shows its line.
	int draw_playback_cursor(int pixel, int flash);
	int resize_event(int w, int h) override;

	static constexpr int background_color = 0x000000;
	static constexpr int cursor_color = 0xffffff;
	static constexpr int playback_cursor_color = 0xff8080;
	static constexpr int loop_color = 0x00ff00;

	MainWindow *mwindow;
	// 0 no keyframe drag, 1 a keyframe, 2 to 7 a control point of a camera
	// or projector keyframe.
	int auto_selected = 0;
	int translation_selected = 0;
	// 0 idle, 1 pressed on a handle, 2 dragging it.
	int handle_state = 0;
	// 1 an edit's start, 2 its end.
	int handle_selected = 0;
	long handle_oldposition = 0;
	long handle_position = 0;
	int handle_pixel = 0;
	int handle_mode = 0;
	// 1 the selection's start follows the pointer, 2 its end.
	int selection_drag_end = 0;
	long selection_anchor_start = 0;
	long selection_anchor_end = 0;
	int selecting = 0;
	// The selection grows by whole edits (it began with a double click).
	int selecting_edits = 0;

	// A motion within this many pixels of the press leaves a handle alone.
	static constexpr int handle_slack = 5;

private:
	// The pointer as a time pixel p and a track pixel q.
	void pointer_pq(int &p, int &q);
	long position_of(int p);
	int edit_handle_mode(int button);
	int shift_or_ctrl();
};

#endif
