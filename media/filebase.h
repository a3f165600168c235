#ifndef OSTREL_FILEBASE_H
#define OSTREL_FILEBASE_H

#include "core/arraylist.h"

#include <cstdint>
#include <memory>

class Asset;
class File;
class OverlayFrame;
class PluginBuffer;
class VFrame;

struct OverlayFrameDeleter
{
	void operator()(OverlayFrame *overlay) const;
};

// The base of every format class: the virtual interface File drives, the
// state all formats share, and the audio sample conversions.
class FileBase
{
public:
	FileBase(Asset *asset, File *file);
	virtual ~FileBase();
	FileBase(const FileBase &) = delete;
	FileBase &operator=(const FileBase &) = delete;

	virtual int check_header() { return 0; }
	virtual int reset_parameters_derived() { return 0; }
	virtual int read_header() { return 0; }
	virtual int open_file(int rd, int wr)
	{
		(void)rd;
		(void)wr;
		return 0;
	}
	virtual int close_file_derived() { return 0; }
	virtual int set_channel(int) { return 0; }
	virtual int set_layer(int) { return 0; }
	virtual long get_audio_length() { return 0; }
	virtual long get_video_length() { return 0; }
	virtual int seek_end() { return 0; }
	virtual int seek_start() { return 0; }
	virtual long get_video_position() { return 0; }
	virtual long get_audio_position() { return 0; }
	virtual int set_video_position(long) { return 0; }
	virtual int set_audio_position(long) { return 0; }
	virtual long get_memory_usage() { return 0; }
	virtual int write_samples(float **buffer, PluginBuffer *shared_buffer, long offset,
							  long channel_stride, long len);
	virtual int write_frames(VFrame ***frames, PluginBuffer *shared_buffer, int len, int use_alpha,
							 int use_float);
	virtual int read_compressed_frame(VFrame *) { return 0; }
	virtual int write_compressed_frame(VFrame *) { return 0; }
	virtual long compressed_frame_size() { return 0; }
	virtual int read_samples(PluginBuffer *buffer, long offset, long len, int feather,
							 long feather_len, float feather_start, float feather_slope);
	virtual int read_raw_frame_possible() { return 0; }
	// frame_offset is the byte offset of the frame's data in `buffer`, for
	// formats served by another process.
	virtual int read_raw_frame(VFrame *, PluginBuffer *, long frame_offset)
	{
		(void)frame_offset;
		return 1;
	}
	virtual int read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1,
						   float in_y1, float in_x2, float in_y2, float out_x1, float out_y1,
						   float out_x2, float out_y2, int alpha, int use_alpha, int use_float,
						   int interpolate);
	virtual VFrame *read_frame(int use_alpha, int use_float);
	virtual int can_copy_from(Asset *) { return 0; }
	virtual int get_render_strategy(ArrayList<int> *strategies);

	int close_file();
	int reset_parameters();
	int set_dither();

	// Float samples to interleaved raw bytes; samples beyond -1..1 are
	// clipped.  Returns the bytes written.
	long samples_to_raw(char *out, float **in, long len, int bits, int channels, int byte_order,
						int signed_);
	// One channel of interleaved raw bytes to floats, replacing `out` or,
	// with feather set, cross-faded over the first feather_len samples and
	// added after them.
	int raw_to_samples(float *out, const char *in, long len, int bits, int channels, int channel,
					   int feather, float feather_len, float feather_start, float feather_slope);
	int overlay_float_buffer(float *out, const float *in, long len, float feather_len,
							 float feather_start, float feather_slope);

	int generate_ulaw_tables();
	int delete_ulaw_tables();
	unsigned char floattoulaw(float value);
	float ulawtofloat(char ulaw);

	// Makes *buffer hold at least len x channels x bytes a sample bytes.
	int get_audio_buffer(char **buffer, long len, long bits, long channels);
	int get_float_buffer(float **buffer, long len);
	int get_video_buffer(unsigned char **buffer, int depth);
	int get_row_pointers(unsigned char *buffer, unsigned char ***rows, int depth);

	// Frame conversions between raw rows of kind 1 (grey), 3 (RGB) or 4
	// (RGBA), the bytes a pixel, and VFRAME_VPIXEL frames.
	int raw_to_frame(unsigned char *raw, VFrame *frame, int in_x1, int in_y1, int in_x2, int in_y2,
					 int out_x1, int out_y1, int out_x2, int out_y2, int alpha, int use_alpha,
					 int use_float, int row_kind);
	int raw_to_frame(unsigned char *raw, VFrame *frame, float in_x1, float in_y1, float in_x2,
					 float in_y2, float out_x1, float out_y1, float out_x2, float out_y2, int alpha,
					 int use_alpha, int use_float, int row_kind, int interpolate, int in_w,
					 int in_h);
	int transfer_from(VFrame *output, VFrame *input, float in_x1, float in_y1, float in_x2,
					  float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
					  int alpha, int use_alpha, int use_float, int interpolate, int mode);
	// The first h rows of w pixels into contiguous raw rows; the bytes
	// written.
	int frame_to_raw(unsigned char *raw, VFrame *frame, int w, int h, int use_alpha, int use_float,
					 int row_kind);

	int get_mode(char *mode, int rd, int wr);
	static int match4(const char *a, const char *b);
	static int search_render_strategies(ArrayList<int> *strategies, int strategy);
	long ima4_bytes_to_samples(long bytes, int channels);

	Asset *asset;
	File *file;
	int rd = 0;
	int wr = 0;

	char *audio_buffer_in = nullptr;
	char *audio_buffer_out = nullptr;
	float *float_buffer = nullptr;
	unsigned char *video_buffer_in = nullptr;
	unsigned char *video_buffer_out = nullptr;
	unsigned char **row_pointers_in = nullptr;
	unsigned char **row_pointers_out = nullptr;

	long prev_buffer_position = -1;
	long prev_len = 0;
	int prev_track = -1;
	long prev_frame_position = -1;
	int prev_layer = -1;
	long audio_buffer_in_size = 0;
	long audio_buffer_out_size = 0;
	// Capacity of float_buffer in floats, apart from the length of the last
	// read kept in prev_len.
	long float_buffer_size = 0;
	long prev_bytes = 0;
	long current_sample = 0;
	long current_frame = 0;
	int current_channel = 0;
	int current_layer = 0;
	int dither = 0;
	int internal_byte_order;

	float *ulaw_decode_table = nullptr;
	unsigned char *ulaw_encode_table = nullptr;
	long ima4_block_size = 0;
	long ima4_block_samples = 1024;
	// Kept between frame transfers while their settings stay the same.
	std::unique_ptr<OverlayFrame, OverlayFrameDeleter> overlayer;

protected:
	// Frees the raw buffers and row tables.
	void free_buffers();
};

#endif
