#ifndef OSTREL_AEDITS_H
#define OSTREL_AEDITS_H

#include "core/edit.h"
#include "core/edits.h"

class ATrack;
class AEdits;
class GX_Canvas;
class PluginBuffer;

// An audio edit: samples of one channel of its asset.
class AEdit : public Edit
{
public:
	AEdit(MainWindow *mwindow, AEdits *aedits);

	int load_properties_derived(FileHTAL *file) override;
	int copy_properties_derived(FileHTAL *file, long length) override;
	int get_handle_parameters(long &left_pixel, long &right_pixel, long &left_position,
							  long &right_position, float view_start, float zoom_units) override;
	long get_source_end() override;

	// Adds the edit's part of the project range position..position + len
	// to the buffer's samples from offset on, fading in over the left
	// feather.  0 when done or nothing plays, 1 when the file does not open
	// or read.
	int render(PluginBuffer *buffer, long offset, long len, long position);
	// The waveform on the track canvas, from the index or the source.
	int draw(int flash, int center, int x, int w, int y, int h, int index_update);
	int set_index_file(int flash, int center, int x, int y, int w, int h);
	int draw_source(int pixel, int center, int zoom_track, long zoom_sample, long half_height,
					long start, long end, int vertical);
	int draw_direct(int pixel, int center, int zoom_track, long zoom_sample, long half_height,
					long start, long end, int vertical);

	int channel = 0;
	AEdits *aedits;
};

class AEdits : public Edits
{
public:
	AEdits(MainWindow *mwindow, ATrack *atrack);

	Edit *append_new_edit() override;
	Edit *insert_edit_after(Edit *edit) override;
	int identical(long a, long b) override;
	int clone_derived(Edit *to, Edit *from) override;
	int mergeable_derived(Edit *a, Edit *b) override;
	int paste_edit(long start, long end, long startsource, long length, int channel, Asset *asset);

	ATrack *atrack;
};

#endif
