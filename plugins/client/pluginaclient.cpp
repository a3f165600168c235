/*
 * Turns the shared rings of PluginClient into float pointers for audio effects.
 * wrap_realtime_buffers records where each buffer starts, process_realtime moves to the current
 * slot and offset, and the overload for one or many channels does the work.
 */
#include "plugins/client/pluginaclient.h"

PluginAClient::PluginAClient(int argc, char *argv[]) : PluginClient(argc, argv) {}

PluginAClient::~PluginAClient() = default;

int PluginAClient::is_audio() { return 1; }

int PluginAClient::init_realtime_parameters()
{
	project_sample_rate = get_project_samplerate();
	return 0;
}

int64_t PluginAClient::realtime_unit_bytes() { return sizeof(float); }

int PluginAClient::wrap_realtime_buffers()
{
	for(int side = 0; side < 2; side++)
	{
		ArrayList<PluginBuffer **> &rings = side ? ring_out : ring_in;
		ArrayList<int> &lengths = side ? ring_out_length : ring_in_length;
		std::vector<std::vector<float *>> &master = side ? output_ptr_master : input_ptr_master;
		master.assign(rings.total, std::vector<float *>());
		for(int i = 0; i < rings.total; i++)
			for(int j = 0; j < lengths.values[i]; j++)
			{
				PluginBuffer *buffer = rings.values[i][j];
				// A refused buffer keeps its place as null, so slot numbers still match.
				master[i].push_back(buffer ? (float *)buffer->get_data() : nullptr);
			}
		(side ? output_ptr_render : input_ptr_render).assign(rings.total, nullptr);
	}
	return 0;
}

int PluginAClient::unwrap_realtime_buffers()
{
	input_ptr_master.clear();
	output_ptr_master.clear();
	input_ptr_render.clear();
	output_ptr_render.clear();
	return 0;
}

int PluginAClient::process_realtime(int64_t size)
{
	for(size_t i = 0; i < input_ptr_master.size(); i++)
	{
		// Slots and offsets are not checked here: the caller, handle_process_realtime, has done so
		// with fragment_fits and has compared the ring counts. Offsets count floats, not bytes.
		input_ptr_render[i] = input_ptr_master[i][slot_in.values[i]] + offset_in.values[i];
		output_ptr_render[i] = output_ptr_master[i][slot_out.values[i]] + offset_out.values[i];
	}
	if(input_ptr_render.empty()) return 0;
	// An effect overrides the overload that matches its is_multichannel answer.
	if(is_multichannel())
		return process_realtime(size, input_ptr_render.data(), output_ptr_render.data());
	return process_realtime(size, input_ptr_render[0], output_ptr_render[0]);
}

int PluginAClient::process_realtime(int64_t, float **, float **) { return 0; }

int PluginAClient::process_realtime(int64_t, float *, float *) { return 0; }
