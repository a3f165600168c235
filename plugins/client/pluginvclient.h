#ifndef OSTREL_PLUGINVCLIENT_H
#define OSTREL_PLUGINVCLIENT_H

#include <vector>

#include "plugins/client/pluginclient.h"

class VFrame;

// The base of video plug-ins: frames of the project's track size (colour
// model 1) wrapped over the shared buffers without owning them; frame k of a
// buffer starts at byte k x width x height x 4.
class PluginVClient : public PluginClient
{
public:
	PluginVClient(int argc, char *argv[]);
	~PluginVClient() override;

	int is_video() override;
	int start_plugin() override;
	int stop_plugin() override;
	int init_realtime_parameters() override;
	int wrap_realtime_buffers() override;
	int unwrap_realtime_buffers() override;
	int64_t realtime_unit_bytes() override;
	int process_realtime(int64_t size) override;

	// All channels at once (multichannel plug-ins) or channel 0 only.
	virtual int process_realtime(int64_t size, VFrame ***input_ptr, VFrame ***output_ptr);
	virtual int process_realtime(int64_t size, VFrame **input_ptr, VFrame **output_ptr);

	// Non-realtime: per track, one frame per frame of its buffer.
	std::vector<std::vector<VFrame *>> video_in;
	std::vector<std::vector<VFrame *>> video_out;
	// Realtime: per channel, per ring buffer, one frame per frame it holds.
	std::vector<std::vector<std::vector<VFrame *>>> input_ptr_master;
	std::vector<std::vector<std::vector<VFrame *>>> output_ptr_master;
	// Per channel, the frame where the current fragment starts.
	std::vector<VFrame **> input_ptr_render;
	std::vector<VFrame **> output_ptr_render;

	float project_frame_rate = 0;
	int project_frame_w = 0;
	int project_frame_h = 0;
	int project_use_float = 0;
	int project_use_alpha = 0;
	int project_use_interpolation = 0;
	float aspect_w = 0;
	float aspect_h = 0;

private:
	int ask_frame_parameters();
	std::vector<VFrame *> wrap(PluginBuffer *buffer, int64_t frames);
	static void delete_frames(std::vector<VFrame *> &frames);
};

#endif
