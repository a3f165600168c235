/*
 * Hands file operations to a plug-in program through a PluginIOServer. check_header tries the
 * plug-ins on a file and stores the index of the one that reads it in asset->format; open_file
 * turns that index back into a server, starts it and exchanges the asset's parameters with it.
 * io_server exists only between a successful open_file and close_file_derived, and the other calls
 * test it and return a fixed failure or fallback value when it is null.
 */
#include "media/fileplugin.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/pluginhost/pluginioserver.h"

#include <cstdint>
#include <cstdio>

namespace {

plugin_protocol::IOAssetHeader header_of(const Asset &asset)
{
	plugin_protocol::IOAssetHeader header;
	header.audio_data = asset.audio_data;
	header.sample_rate = asset.sample_rate;
	header.bits = asset.bits;
	header.byte_order = asset.byte_order;
	header.signed_ = asset.signed_;
	header.header = asset.header;
	header.channels = asset.channels;
	header.video_data = asset.video_data;
	header.layers = asset.layers;
	header.frame_rate = asset.frame_rate;
	header.width = asset.width;
	header.height = asset.height;
	header.quality = asset.quality;
	// Cut to the size of the field if it is too long, and terminated either way.
	snprintf(header.compression, sizeof(header.compression), "%s", asset.compression);
	return header;
}

// The file's parameters into the asset; a frame rate the asset already has
// stays.
void take_header(const plugin_protocol::IOAssetHeader &header, Asset &asset)
{
	// Both flags are taken as they come, but the details of a stream only when it is present. A
	// file without sound thus leaves the asset's sample rate and channels as they were.
	asset.audio_data = header.audio_data;
	if(header.audio_data)
	{
		asset.sample_rate = header.sample_rate;
		asset.bits = header.bits;
		asset.byte_order = header.byte_order;
		asset.signed_ = header.signed_;
		asset.header = header.header;
		asset.channels = header.channels;
	}
	asset.video_data = header.video_data;
	if(header.video_data)
	{
		asset.layers = header.layers;
		// An asset at 25 keeps 25 even if the file says 30; an asset at 0 takes the 30.
		if(asset.frame_rate == 0) asset.frame_rate = header.frame_rate;
		asset.width = header.width;
		asset.height = header.height;
		asset.quality = header.quality;
		snprintf(asset.compression, sizeof(asset.compression), "%s", header.compression);
	}
}

} // namespace

FilePlugin::FilePlugin(ArrayList<PluginServer *> *plugindb, Asset *asset, File *file)
	: FileBase(asset, file), plugindb(plugindb)
{
}

// Closed here because virtual calls still reach this class's overrides. Once ~FileBase runs they
// no longer do, and io_server is gone.
FilePlugin::~FilePlugin() { FileBase::close_file(); }

int FilePlugin::check_header()
{
	if(!plugindb) return 0;
	// The index shares the format code with the flag, so it has to stay below it.
	for(int i = 0; i < plugindb->total && i < FILE_PLUGIN_FLAG; i++)
	{
		PluginServer *server = plugindb->values[i];
		if(!server || !server->fileio) continue;
		PluginIOServer probe(*server);
		// A plug-in that can't be started is passed over, and the search goes on with the next.
		if(probe.open_plugin()) continue;
		const int reads = probe.check_header(asset->path);
		probe.close_plugin();
		if(reads == 1)
		{
			// The code holds a position in plugindb, so the order of that list must not change
			// before open_file looks it up. The fourth entry gets the flag combined with 3.
			asset->format = FILE_PLUGIN_FLAG | i;
			return 1;
		}
	}
	return 0;
}

int FilePlugin::open_file(int rd, int wr)
{
	this->rd = rd;
	this->wr = wr;
	// As a 16-bit number a code with bit 15 set is negative, which marks a plug-in format. Codes
	// of 0 or more are refused below. Clearing the flag leaves the index.
	const int16_t code = (int16_t)asset->format;
	const int index = asset->format & ~FILE_PLUGIN_FLAG;
	if(code >= 0 || !plugindb || index >= plugindb->total || !plugindb->values[index] ||
	   !plugindb->values[index]->fileio)
		return 1;
	io_server = std::make_unique<PluginIOServer>(*plugindb->values[index]);
	int result = io_server->open_plugin();
	if(!result)
	{
		io_server->set_cpus(file ? file->processors : 1);
		plugin_protocol::IOAssetHeader header = header_of(*asset);
		result = io_server->open_file(asset->path, header, rd, wr);
		// When only writing, the asset stays as the caller set it. A failed open does not change
		// it either.
		if(!result && rd) take_header(header, *asset);
	}
	if(result)
	{
		// A failed open leaves io_server null, so later calls behave as for a closed file.
		io_server->close_plugin();
		io_server.reset();
	}
	return result;
}

int FilePlugin::close_file_derived()
{
	if(io_server)
	{
		io_server->close_file();
		io_server->close_plugin();
		io_server.reset();
	}
	return 0;
}

int FilePlugin::reset_parameters_derived() { return 0; }

int FilePlugin::set_channel(int channel) { return io_server ? io_server->set_channel(channel) : 1; }

int FilePlugin::set_layer(int layer) { return io_server ? io_server->set_layer(layer) : 1; }

int FilePlugin::set_audio_position(long sample)
{
	return io_server ? io_server->set_audio_position(sample) : 1;
}

int FilePlugin::set_video_position(long frame)
{
	return io_server ? io_server->set_video_position(frame) : 1;
}

long FilePlugin::get_audio_position() { return io_server ? io_server->get_audio_position() : -1; }

long FilePlugin::get_video_position() { return io_server ? io_server->get_video_position() : -1; }

int FilePlugin::seek_start() { return io_server ? io_server->seek_start() : -1; }

int FilePlugin::seek_end() { return io_server ? io_server->seek_end() : -1; }

// Without a program the audio length is 0, while the video length and both positions are -1.
long FilePlugin::get_audio_length() { return io_server ? io_server->get_audio_length() : 0; }

long FilePlugin::get_video_length() { return io_server ? io_server->get_video_length() : -1; }

int FilePlugin::read_samples(PluginBuffer *buffer, long offset, long len, int feather,
							 long feather_len, float feather_start, float feather_slope)
{
	if(!io_server) return 1;
	return io_server->read_samples(buffer, offset, len, feather, feather_len, feather_start,
								   feather_slope);
}

int FilePlugin::write_samples(float **buffer, PluginBuffer *shared_buffer, long offset,
							  long channel_stride, long len)
{
	if(!io_server) return 1;
	return io_server->write_samples(buffer, shared_buffer, offset, channel_stride, len);
}

int FilePlugin::write_frames(VFrame ***frames, PluginBuffer *shared_buffer, int len, int use_alpha,
							 int use_float)
{
	if(!io_server || !frames) return 1;
	int result = 0;
	// Goes through all frames of one layer before the next: 2 layers of 3 frames are sent as 0/0,
	// 0/1, 0/2, 1/0 and so on. The first failure or null frame stops both loops, and the frames
	// before it have already been sent.
	for(int i = 0; i < asset->layers && !result; i++)
		for(int j = 0; j < len && !result; j++)
		{
			VFrame *frame = frames[i] ? frames[i][j] : nullptr;
			// Each frame goes with its own offset in the shared buffer.
			result = frame ? io_server->write_frame(frame, shared_buffer, frame->get_shm_offset(),
													use_alpha, use_float)
						   : 1;
		}
	return result;
}

int FilePlugin::read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1,
						   float in_y1, float in_x2, float in_y2, float out_x1, float out_y1,
						   float out_x2, float out_y2, int alpha, int use_alpha, int use_float,
						   int interpolate)
{
	if(!io_server) return 1;
	return io_server->read_frame(frame, buffer, frame_offset, in_x1, in_y1, in_x2, in_y2, out_x1,
								 out_y1, out_x2, out_y2, alpha, use_alpha, use_float, interpolate);
}

VFrame *FilePlugin::read_frame(int use_alpha, int use_float)
{
	return io_server ? io_server->read_frame(use_alpha, use_float) : nullptr;
}

int FilePlugin::read_raw_frame_possible()
{
	return io_server ? io_server->read_raw_frame_possible() : 1;
}

int FilePlugin::read_raw_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset)
{
	return io_server ? io_server->read_raw_frame(frame, buffer, frame_offset) : 1;
}

int FilePlugin::get_render_strategy(ArrayList<int> *strategies)
{
	// Raw frames are chosen only if the caller lists them and the running program answers exactly
	// 1 for them. A null list, a closed file or another answer falls back to the virtual console.
	if(strategies && search_render_strategies(strategies, STRATEGY_RAW_FRAME) && io_server &&
	   io_server->test_render_strategy(STRATEGY_RAW_FRAME) == 1)
		return STRATEGY_RAW_FRAME;
	return STRATEGY_VIRTUAL_CONSOLE;
}
