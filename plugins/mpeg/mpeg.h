#ifndef OSTREL_MPEG_H
#define OSTREL_MPEG_H

#include "plugins/client/pluginioclient.h"

#include <memory>
#include <string>
#include <vector>

class Defaults;
class MpegAudioThread;
class MpegVideoThread;
class OverlayFrame;
struct dorv_t;

// The MPEG file-format plug-in: transport and program streams, elementary
// video and audio, DVD title sets, read through the stream library.  One
// track per stream; writing is accepted and does nothing.
class MpegMain : public PluginIOClient
{
public:
	MpegMain(int argc, char *argv[]);
	~MpegMain() override;

	const char *plugin_title() override { return "MPEG"; }
	int is_audio() override { return 1; }
	int is_video() override { return 1; }
	int get_audio_parameters() override;
	int get_video_parameters() override;
	int check_header(char *path) override;
	int open_file(char *path, int rd, int wr) override;
	int close_file() override;
	int load_defaults() override;
	int interrupt_audio_parameters();
	int interrupt_video_parameters();

	int64_t get_audio_length() override;
	int64_t get_video_length() override;
	int seek_end() override;
	int seek_start() override;
	int set_audio_position(int64_t sample) override;
	int set_video_position(int64_t frame) override;
	int read_samples(float *out, int64_t length, int feather, int64_t feather_len,
					 float feather_start, float feather_slope) override;
	int read_frame(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2, float out_x1,
				   float out_y1, float out_x2, float out_y2, int64_t alpha, int64_t use_alpha,
				   int64_t use_float, int64_t interpolate) override;
	int get_frame(int a, int b, int *segment_id, int64_t *size) override;
	int read_raw_frame_possible() override { return 1; }
	int read_raw_frame(VFrame *frame) override;
	int test_render_strategy(int strategy) override { return strategy == 2 || strategy == 4; }
	int write_samples(float **, int64_t) override { return 0; }
	int write_frame(VFrame *, int, int) override { return 0; }

	void create_threads();
	int save_audio_defaults();
	int save_video_defaults();

	// The compression settings, in kbit/s, 0/1 and the MPEG layer 1 or 2.
	int abitrate = 384;
	int vbitrate = 5000;
	int interlaced = 0;
	int video_layer = 1;

	int audio_seek = 0;
	int video_seek = 0;
	dorv_t *file = nullptr;
	std::vector<std::string> audio_paths;
	std::vector<std::string> video_paths;
	std::string path;

private:
	void reset_parameters();
	int read_header();
	// Moves the video decoder when the position was changed.
	void seek_video();
	std::string rc_path(const char *name);

	std::unique_ptr<Defaults> audio_defaults;
	std::unique_ptr<Defaults> video_defaults;
	std::vector<float> audio_scratch;
	std::vector<uint8_t> rgb_buffer;
	std::vector<uint8_t *> rgb_rows;
	std::unique_ptr<OverlayFrame> overlayer;
	// The frame get_frame decodes into, shared with the host for the life
	// of the open file.
	std::unique_ptr<PluginBuffer> shared_buffer;
	std::unique_ptr<VFrame> shared_frame;
	std::unique_ptr<MpegAudioThread> audio_thread;
	std::unique_ptr<MpegVideoThread> video_thread;
};

#endif
