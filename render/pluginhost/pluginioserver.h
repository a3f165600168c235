#ifndef OSTREL_PLUGINIOSERVER_H
#define OSTREL_PLUGINIOSERVER_H

#include "render/pluginhost/pluginserver.h"

#include <memory>

// The host side of a file-format plug-in: one operation per file
// operation, each one request of the file-format codes.  Every number the
// plug-in answers is checked before it is used: a size, position, length or
// index out of range, like a plug-in that dies or stops answering, ends the
// conversation with a message and makes the operation fail; the instance is
// then idle and every later operation answers its idle value at once.
class PluginIOServer : public PluginServer
{
public:
	explicit PluginIOServer(PluginServer &that);
	~PluginIOServer() override;

	int get_audio_parameters();
	int get_video_parameters();
	int interrupt_audio_parameters() { return 0; }
	int interrupt_video_parameters() { return 0; }
	int check_header(const char *path);
	// Opens path in the plug-in.  When writing, header carries the
	// asset's parameters to it; when reading, header receives the file's
	// (checked against the protocol's bounds).  0 when opened.
	int open_file(const char *path, plugin_protocol::IOAssetHeader &header, int rd, int wr);
	int close_file();
	int64_t get_audio_length();
	int64_t get_video_length();
	int seek_end();
	int seek_start();
	int64_t get_video_position();
	int64_t get_audio_position();
	int set_video_position(int64_t frame);
	int set_audio_position(int64_t sample);
	int set_channel(int channel);
	int set_layer(int layer);
	int read_samples(PluginBuffer *buffer, int64_t offset, int64_t length, int render, int64_t a,
					 float b, float c);
	int read_frame(VFrame *frame, PluginBuffer *buffer, int64_t byte_offset, float in_x1,
				   float in_y1, float in_x2, float in_y2, float out_x1, float out_y1, float out_x2,
				   float out_y2, int64_t p1, int64_t p2, int64_t p3, int64_t p4);
	VFrame *read_frame(int a, int b);
	int read_raw_frame_possible();
	int read_raw_frame(VFrame *frame, PluginBuffer *buffer, int64_t byte_offset);
	int set_cpus(int n);
	int test_render_strategy(int strategy);
	int write_samples(float **, PluginBuffer *buffer, int64_t byte_offset, int64_t stride,
					  int64_t length);
	int write_frame(VFrame *frame, PluginBuffer *buffer, int64_t byte_offset, int a, int b);

private:
	// Sends code and what `send` writes, then reads the one-number answer
	// into *answer and checks it lies in min..max.  0 when done; 1 when the
	// conversation failed (reported, the instance closed).  Not running:
	// 1 with *answer untouched.
	template <class Send>
	int exchange(const char *operation, int code, Send send, int64_t min, int64_t max,
				 int64_t *answer);
	int exchange(const char *operation, int code, int64_t min, int64_t max, int64_t *answer);
	// The usual status request: the plug-in's 0 or 1, or `idle`.
	int status(const char *operation, int code, int64_t argument, int idle);
	int64_t number(const char *operation, int code, int64_t min, int64_t max, int64_t idle);

	// The plug-in's own frame buffer of IO_GET_FRAME, attached once.
	std::unique_ptr<PluginBuffer> frame_buffer;
	std::unique_ptr<VFrame> own_frame;
	int64_t frame_buffer_id = -1;
};

#endif
