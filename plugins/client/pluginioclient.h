#ifndef OSTREL_PLUGINIOCLIENT_H
#define OSTREL_PLUGINIOCLIENT_H

#include "plugins/client/pluginclient.h"
#include "render/pluginhost/plugin_protocol.h"

#include <cstdint>
#include <memory>

class VFrame;

// The plug-in side of the file-format codes.  A file-format plug-in derives
// from it and implements the file operations; this class reads the host's
// requests, checks every number in them (segments, offsets and sizes
// against the segments' true sizes, channel and layer indexes against the
// open file) and answers for the format.  A request that does not fit is
// refused (1) without reaching the format.
class PluginIOClient : public PluginClient
{
public:
	PluginIOClient(int argc, char *argv[]);
	~PluginIOClient() override;

	int is_fileio() override { return 1; }
	int plugin_command_derived(int code) override;

	// The format's operations.  open_file fills `asset` when reading and
	// finds the host's parameters there when writing.  Positions and
	// indexes come checked: channels below asset.channels, layers below
	// asset.layers, positions not negative.
	virtual int64_t get_audio_length() { return 0; }
	virtual int64_t get_video_length() { return 0; }
	virtual int64_t get_audio_position() { return audio_position; }
	virtual int64_t get_video_position() { return video_position; }
	virtual int set_audio_position(int64_t sample);
	virtual int set_video_position(int64_t frame);
	virtual int set_channel(int channel);
	virtual int set_layer(int layer);
	virtual int seek_start();
	virtual int seek_end();
	// length samples of the current channel from the current position into
	// out; feathered reads cross-fade into what out holds.
	virtual int read_samples(float *out, int64_t length, int feather, int64_t feather_len,
							 float feather_start, float feather_slope);
	// The current frame's source rectangle into the destination rectangle
	// of frame (VFRAME_VPIXEL).
	virtual int read_frame(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2,
						   float out_x1, float out_y1, float out_x2, float out_y2, int64_t p1,
						   int64_t p2, int64_t p3, int64_t p4);
	// The current frame into a shared segment of the format's own, which
	// stays the same while the file is open: its id and its size in bytes go
	// into segment_id and size.  The two integers are the host's and unused
	// here.
	virtual int get_frame(int a, int b, int *segment_id, int64_t *size);
	virtual int read_raw_frame_possible() { return 0; }
	// The current frame at the file's size into frame, in the colour model
	// the host chose.
	virtual int read_raw_frame(VFrame *frame);
	virtual int test_render_strategy(int strategy);
	// length samples of every channel, channels[i] the samples of channel i.
	virtual int write_samples(float **channels, int64_t length);
	virtual int write_frame(VFrame *frame, int use_alpha, int use_float);

	// The bytes of a host's segment that a request at `offset` for `count`
	// units of `unit` bytes reaches; -1 when a number is negative or the
	// end lies past the 64-bit range.
	static int64_t request_bytes(int64_t offset, int64_t count, int64_t unit);

	plugin_protocol::IOAssetHeader asset;
	int64_t audio_position = 0;
	int64_t video_position = 0;
	int current_channel = 0;
	int current_layer = 0;

private:
	int handle_check_header();
	int handle_open_file();
	int handle_read_samples();
	int handle_read_frame();
	int handle_get_frame();
	int handle_read_raw_frame();
	int handle_write_samples();
	int handle_write_frame();
	int handle_index(int code);
	// A reply when the request's numbers were read; -1 when the host could
	// not be heard, which ends the conversation.
	int reply(int64_t value);
};

#endif
