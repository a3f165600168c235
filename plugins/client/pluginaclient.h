#ifndef OSTREL_PLUGINACLIENT_H
#define OSTREL_PLUGINACLIENT_H

#include <vector>

#include "plugins/client/pluginclient.h"

// The base of audio plug-ins: float sample pointers over the shared rings.
// Non-realtime audio plug-ins work on data_in and data_out as float arrays.
class PluginAClient : public PluginClient
{
public:
	PluginAClient(int argc, char *argv[]);
	~PluginAClient() override;

	int is_audio() override;
	int init_realtime_parameters() override;
	int wrap_realtime_buffers() override;
	int unwrap_realtime_buffers() override;
	int64_t realtime_unit_bytes() override;
	int process_realtime(int64_t size) override;

	// All channels at once (multichannel plug-ins) or channel 0 only.
	virtual int process_realtime(int64_t size, float **input_ptr, float **output_ptr);
	virtual int process_realtime(int64_t size, float *input_ptr, float *output_ptr);

	// Per channel, the start of each ring buffer.
	std::vector<std::vector<float *>> input_ptr_master;
	std::vector<std::vector<float *>> output_ptr_master;
	// Per channel, where the current fragment starts.
	std::vector<float *> input_ptr_render;
	std::vector<float *> output_ptr_render;
	int project_sample_rate = 0;
};

#endif
