#ifndef OSTREL_EDIT_H
#define OSTREL_EDIT_H

#include <cstdint>

#include "core/linklist.h"

class Asset;
class Edits;
class FileHTAL;
class GX_Canvas;
class MainWindow;
class Transition;

// Where an edit's transition box lies on the track canvas, in pixels along
// the time axis (start, end) and across it (t0, t1).  Side lines are drawn
// only for the ends inside the view; the title goes at the unclipped start.
struct TransitionBox
{
	bool drawn = false;
	int start = 0;
	int end = 0;
	int t0 = 0;
	int t1 = 0;
	bool start_line = false;
	bool end_line = false;
	int title_at = 0;
};

// A piece of an asset, of silence or of a transition placed on a track, in
// the track's units.
class Edit : public ListItem<Edit>
{
public:
	Edit(MainWindow *mwindow, Edits *edits);
	virtual ~Edit();

	// What a project file may give: positions and lengths in units, and the
	// channel of a file an edit plays.
	static constexpr int64_t max_position = int64_t(1) << 48;
	static constexpr int64_t max_channel = 255;

	virtual int load_properties_derived(FileHTAL *file);
	virtual int copy_properties_derived(FileHTAL *file, long length);
	virtual int get_handle_parameters(long &left_pixel, long &right_pixel, long &left_position,
									  long &right_position, float view_start, float zoom_units);
	virtual long get_source_end();
	virtual int dump_derived();
	// 1 when the edit moves or zooms its source (video edits).
	virtual int is_translated() { return 0; }

	int copy(long start, long end, FileHTAL *file, int relative_path = 0);
	int paste(FileHTAL *file);
	int load_properties(FileHTAL *file, long &position);
	int shift_start_in(int mode, long newposition, long oldposition);
	int shift_start_out(int mode, long newposition, long oldposition);
	int shift_end_in(int mode, long newposition, long oldposition);
	int shift_end_out(int mode, long newposition, long oldposition);
	int select_handle(float view_start, float zoom_units, int cursor, int y, long &position);
	int draw_handles(GX_Canvas *canvas, float view_start, float view_units, float zoom_units,
					 int view_pixels, int center);
	int draw_titles(GX_Canvas *canvas, float view_start, float zoom_units, int view_pixels,
					int center);
	long end() const { return startproject + length; }
	int is_silence() const;
	// What draw_transition draws: the view starts at view_start units, a
	// pixel is zoom_units units, view_pixels pixels show; nothing without a
	// transition.
	TransitionBox transition_box(float view_start, float zoom_units, int view_pixels) const;
	// The transition's box on the track canvas, drawn before the media.
	int draw_transition(int flash, int center, int x, int w, int y, int h, int index_update);
	// Opens the popup of the edit's transition at (x, y) when x lies
	// strictly between the transition's start and end pixels: 1 then, else 0.
	int popup_transition(float view_start, float zoom_units, int x, int y);
	int dump();
	// Reads the FILE, SILENCE and TRANSITION tags of an EDIT block up to
	// /EDIT; `exact` compares their titles case included.
	int read_block(FileHTAL *file, int exact, int transition_flag);

	long startsource = 0;
	long startproject = 0;
	long length = 0;
	// As typed or loaded; a negative feather stays so in the project and
	// counts as none where it is used (left_feather, right_feather).
	long feather_left = 0;
	long feather_right = 0;
	long left_feather() const { return feather_left > 0 ? feather_left : 0; }
	long right_feather() const { return feather_right > 0 ? feather_right : 0; }
	Asset *asset = nullptr;
	MainWindow *mwindow;
	Edits *edits;
	Transition *transition = nullptr;

protected:
	// What the two kinds share.  The pixels of the edit's ends in a view
	// starting at view_start units, zoom_units units a pixel.
	void handle_pixels(long &left_pixel, long &right_pixel, float view_start,
					   float zoom_units) const;
	// The length of the asset's audio (video 0, samples) or video (video 1,
	// frames at the project's rate); -1 for silence or a file that does not
	// open.
	long source_length(int video);
};

#endif
