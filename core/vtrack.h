#ifndef OSTREL_VTRACK_H
#define OSTREL_VTRACK_H

#include "core/track.h"

class Asset;
class BezierAuto;
class BezierAutos;
class PluginBuffer;
class VEdit;
class VFrame;

// A video track, counted in frames, with camera and projector automation.
class VTrack : public Track
{
public:
	VTrack(MainWindow *mwindow, Tracks *tracks);
	~VTrack() override;

	int create_derived_objs(int flash) override;
	int save_derived(FileHTAL *file, int relative_path) override;
	int load_derived(FileHTAL *file, int automation_only, int edits_only, int full,
					 int &counter) override;
	int clear_derived(long start, long end) override;
	int scale_time_derived(float factor, int scale_edits, int scale_autos, long start,
						   long end) override;
	int reset_translation(long start, long end) override;
	int paste_auto_silence_derived(long start, long end) override;
	int copy_automation_derived(AutoConf *conf, long start, long end, FileHTAL *file) override;
	int paste_derived(long start, long end, long length, FileHTAL *file, int &counter) override;
	int paste_automation_derived(long start, long end, long length, FileHTAL *file, int shift,
								 int &counter) override;
	int clear_automation_derived(AutoConf *conf, long start, long end, int shift) override;
	int automation_is_used_derived(long start, long end) override;
	long length() override;
	// The camera and the projector lists, each when conf shows its kind.
	int draw_autos_derived(float zoom_units, float view_start, AutoConf *conf) override;
	int draw_floating_autos_derived(float zoom_units, float view_start, AutoConf *conf,
									int flash) override;
	int select_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x,
							int y) override;
	// A moved camera or projector keyframe changes the pictures: the band is
	// drawn again.
	int move_auto_derived(float zoom_units, float view_start, AutoConf *conf, int x, int y,
						  int flag) override;
	int release_auto_derived() override;
	long samples_to_units(long &position) override;
	long units_to_samples(long &position) override;
	using Track::samples_to_units;
	using Track::units_to_samples;

	int paste_output(long start, long end, long source_start, long source_end, int layer,
					 Asset *asset);
	// Clears frame[0] and composes the edits playing at position into it.
	int render(VFrame **frame, PluginBuffer *buffer, long frame_offset, long length, long position,
			   float f);
	int get_projection(float &in_x1, float &in_y1, float &in_x2, float &in_y2, float &out_x1,
					   float &out_y1, float &out_x2, float &out_y2, int w, int h, long position,
					   BezierAuto **previous, BezierAuto **next);
	int scale_video(float camera_factor, float projector_factor, int *offsets);
	int direct_copy_possible(long);
	// The drag's reference point, from the pointer and the edit's translation.
	int get_virtual_center(VEdit *edit, int x, int y, float width, float height, float scale);
	int select_translation(int p, int q) override;
	int update_translation(int p, int q, int flag) override;
	int end_translation() override;
	using Track::direct_copy_possible;

	BezierAutos *camera_autos = nullptr;
	BezierAutos *projector_autos = nullptr;
	int translating = 0;
	int zooming = 0;
	int virtual_center_x = 0;
	int virtual_center_y = 0;

protected:
	// The camera and the projector lists.
	std::vector<Autos *> kind_autos() override;
};

#endif
