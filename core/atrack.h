#ifndef OSTREL_ATRACK_H
#define OSTREL_ATRACK_H

#include "core/track.h"

class Asset;
class PluginBuffer;

#define MAXCHANNELS 10

// An audio track, counted in samples, with a pan list per output channel.
class ATrack : public Track
{
public:
	ATrack(MainWindow *mwindow, Tracks *tracks);
	~ATrack() override;

	int create_derived_objs(int flash) override;
	int set_index_files(int flash, Asset *asset) override;
	int save_derived(FileHTAL *file, int relative_path) override;
	int load_derived(FileHTAL *file, int automation_only, int edits_only, int full,
					 int &counter) override;
	int change_channels(int old_count, int new_count) override;
	int clear_derived(long start, long end) override;
	int scale_time_derived(float factor, int scale_edits, int scale_autos, long start,
						   long end) override;
	int paste_auto_silence_derived(long start, long end) override;
	int copy_automation_derived(AutoConf *conf, long start, long end, FileHTAL *file) override;
	int paste_derived(long start, long end, long length, FileHTAL *file, int &counter) override;
	int paste_automation_derived(long start, long end, long length, FileHTAL *file, int shift,
								 int &counter) override;
	int clear_automation_derived(AutoConf *conf, long start, long end, int shift) override;
	long length() override;
	// The red line along the band's centre.
	int draw_derived(int x, int w, int y, int h, int mode) override;
	// The pan lists of the channels whose pan kind conf shows.
	int draw_autos_derived(float zoom_units, float view_start, AutoConf *conf) override;
	int draw_floating_autos_derived(float zoom_units, float view_start, AutoConf *conf,
									int flash) override;
	int select_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x,
							int y) override;
	int move_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x, int y,
						  int flag) override;
	int release_auto_derived() override;

	// Lays the edits that play in position..position + length down into the
	// buffer's float samples from offset on, over a zeroed range.
	int render(PluginBuffer *buffer, long offset, long length, long position);

	int paste_output(long start, long end, long source_start, long source_end, int channel,
					 Asset *asset);

	FloatAutos *pan_autos[MAXCHANNELS] = {};

protected:
	// The pan lists.
	std::vector<Autos *> kind_autos() override;

private:
	// Output channels whose pan lists exist.
	int channels();
};

#endif
