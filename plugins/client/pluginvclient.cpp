/*
 * Lays frame objects over the plug-in's shared buffers, so that video effects work on the pixels
 * in place. The track size has to be asked first, because the bytes of a frame and with them every
 * frame's position derive from it. Non-realtime start builds one list of frames per track,
 * realtime wrapping one per channel and ring buffer. For a realtime fragment, process_realtime
 * picks the ring buffer and offset of each channel and hands pointers into those lists to the
 * overload that the effect implements.
 */
#include "plugins/client/pluginvclient.h"

#include <cstdio>

#include "gxkit/vframe.h"

PluginVClient::PluginVClient(int argc, char *argv[]) : PluginClient(argc, argv) {}

PluginVClient::~PluginVClient()
{
	// The tables hold raw pointers, so the frames would leak without these calls. From a
	// destructor they reach this class's versions, even where a derived effect overrides them.
	stop_plugin();
	unwrap_realtime_buffers();
}

int PluginVClient::is_video() { return 1; }

int64_t PluginVClient::realtime_unit_bytes()
{
	// The cast comes first so that the whole product is 64-bit; 720 x 576 gives 1658880 bytes.
	return (int64_t)project_frame_w * project_frame_h * 4;
}

int PluginVClient::ask_frame_parameters()
{
	project_frame_rate = get_project_framerate();
	// After a failed query a frame counts 0 bytes, which makes wrap return an empty list before it
	// would divide by that size.
	if(get_track_size(&project_frame_w, &project_frame_h)) project_frame_w = project_frame_h = 0;
	project_use_float = get_use_float();
	project_use_alpha = get_use_alpha();
	project_use_interpolation = get_use_interpolation();
	return 0;
}

std::vector<VFrame *> PluginVClient::wrap(PluginBuffer *buffer, int64_t frames)
{
	std::vector<VFrame *> result;
	int64_t frame_bytes = realtime_unit_bytes();
	if(!buffer || frame_bytes <= 0) return result;
	// Never more frames than the segment holds.
	if(frames > buffer->get_size() / frame_bytes)
	{
		fprintf(stderr, "PluginVClient::wrap: a buffer of %ld bytes holds fewer than %ld frames\n",
				(long)buffer->get_size(), (long)frames);
		// With 320 x 240 frames of 307200 bytes, a segment of 1000000 bytes gives 3 frames,
		// however many were asked for.
		frames = buffer->get_size() / frame_bytes;
	}
	for(int64_t k = 0; k < frames; k++)
		result.push_back(new VFrame(buffer->get_data() + k * frame_bytes, project_frame_w,
									project_frame_h, VFRAME_VPIXEL, -1));
	return result;
}

void PluginVClient::delete_frames(std::vector<VFrame *> &frames)
{
	for(VFrame *frame : frames) delete frame;
	frames.clear();
}

int PluginVClient::start_plugin()
{
	ask_frame_parameters();
	// A second start would otherwise append its lists behind those of the first, and track i would
	// still find the old frames.
	stop_plugin();
	for(int i = 0; i < data_in.total; i++)
		video_in.push_back(wrap(data_in.values[i], in_buffer_size));
	for(int i = 0; i < data_out.total; i++)
		video_out.push_back(wrap(data_out.values[i], out_buffer_size));
	return 0;
}

int PluginVClient::stop_plugin()
{
	for(auto &frames : video_in) delete_frames(frames);
	for(auto &frames : video_out) delete_frames(frames);
	video_in.clear();
	video_out.clear();
	return 0;
}

int PluginVClient::init_realtime_parameters()
{
	ask_frame_parameters();
	get_aspect(&aspect_w, &aspect_h);
	return 0;
}

int PluginVClient::wrap_realtime_buffers()
{
	for(int side = 0; side < 2; side++)
	{
		ArrayList<PluginBuffer **> &rings = side ? ring_out : ring_in;
		ArrayList<int> &lengths = side ? ring_out_length : ring_in_length;
		ArrayList<int64_t> &sizes = side ? ring_out_size : ring_in_size;
		auto &master = side ? output_ptr_master : input_ptr_master;
		// Replacing the lists doesn't delete the frames in them, so unwrap_realtime_buffers has to
		// come before another wrap.
		master.assign(rings.total, {});
		for(int i = 0; i < rings.total; i++)
			for(int j = 0; j < lengths.values[i]; j++)
				master[i].push_back(wrap(rings.values[i][j], sizes.values[i]));
		(side ? output_ptr_render : input_ptr_render).assign(rings.total, nullptr);
	}
	return 0;
}

int PluginVClient::unwrap_realtime_buffers()
{
	for(auto *master : { &input_ptr_master, &output_ptr_master })
	{
		for(auto &channel : *master)
			for(auto &frames : channel) delete_frames(frames);
		master->clear();
	}
	input_ptr_render.clear();
	output_ptr_render.clear();
	return 0;
}

int PluginVClient::process_realtime(int64_t size)
{
	for(size_t i = 0; i < input_ptr_master.size(); i++)
	{
		std::vector<VFrame *> &in = input_ptr_master[i][slot_in.values[i]];
		std::vector<VFrame *> &out = output_ptr_master[i][slot_out.values[i]];
		// The rings were checked against the fragment; the frame tables may
		// still be shorter when a segment held less.
		if(offset_in.values[i] + size > (int64_t)in.size() ||
		   offset_out.values[i] + size > (int64_t)out.size() || size <= 0)
			return 1;
		// Frame k of the fragment is frame offset + k of the ring buffer: offset 2 and size 4 use
		// frames 2 to 5, so the list must hold at least 6.
		input_ptr_render[i] = in.data() + offset_in.values[i];
		output_ptr_render[i] = out.data() + offset_out.values[i];
	}
	if(input_ptr_render.empty()) return 0;
	if(is_multichannel())
		return process_realtime(size, input_ptr_render.data(), output_ptr_render.data());
	return process_realtime(size, input_ptr_render[0], output_ptr_render[0]);
}

// Reached when a multichannel effect doesn't override this overload; the output frames stay as
// they are and the answer is still 0.
int PluginVClient::process_realtime(int64_t, VFrame ***, VFrame ***)
{
	printf("process_realtime(long size, VFrame ***input_ptr, VFrame ***output_ptr) not defined.\n");
	return 0;
}

int PluginVClient::process_realtime(int64_t, VFrame **, VFrame **)
{
	printf("process_realtime(long size, VFrame **input_ptr, VFrame **output_ptr) not defined.\n");
	return 0;
}
