#ifndef OSTREL_FILEPLUGIN_H
#define OSTREL_FILEPLUGIN_H

#include "core/arraylist.h"
#include "media/filebase.h"

#include <memory>

class PluginIOServer;
class PluginServer;

// A format served by a file-format plug-in program: each operation is one
// request to the program that runs for this open file.  Samples and frames
// travel in shared buffers.  When the program dies or answers out of range
// the request fails with a message and the program is gone: every later
// request answers at once, as for a closed file.
class FilePlugin : public FileBase
{
public:
	FilePlugin(ArrayList<PluginServer *> *plugindb, Asset *asset, File *file);
	~FilePlugin() override;

	// Asks each file-format plug-in in turn whether it reads the asset's
	// file; the first that does gives the asset its format code.
	int check_header() override;
	int open_file(int rd, int wr) override;
	int close_file_derived() override;
	int reset_parameters_derived() override;
	int set_channel(int channel) override;
	int set_layer(int layer) override;
	int set_audio_position(long sample) override;
	int set_video_position(long frame) override;
	long get_audio_position() override;
	long get_video_position() override;
	int seek_start() override;
	int seek_end() override;
	long get_audio_length() override;
	long get_video_length() override;
	long get_memory_usage() override { return 1; }
	int read_samples(PluginBuffer *buffer, long offset, long len, int feather, long feather_len,
					 float feather_start, float feather_slope) override;
	int write_samples(float **buffer, PluginBuffer *shared_buffer, long offset, long channel_stride,
					  long len) override;
	int write_frames(VFrame ***frames, PluginBuffer *shared_buffer, int len, int use_alpha,
					 int use_float) override;
	int read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1, float in_y1,
				   float in_x2, float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
				   int alpha, int use_alpha, int use_float, int interpolate) override;
	VFrame *read_frame(int use_alpha, int use_float) override;
	int read_raw_frame_possible() override;
	int read_raw_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset) override;
	int get_render_strategy(ArrayList<int> *strategies) override;

	ArrayList<PluginServer *> *plugindb;
	std::unique_ptr<PluginIOServer> io_server;
};

#endif
