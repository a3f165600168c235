#ifndef OSTREL_FILE_H
#define OSTREL_FILE_H

#include "core/arraylist.h"
#include "gxkit/mutex.h"
#include "gxkit/sema.h"

#include <memory>
#include <mutex>
#include <string>

class Asset;
class FileBase;
class FileThread;
class GX_Window;
class PluginBuffer;
class PluginIOServer;
class PluginServer;
class VFrame;

// Results of File::try_to_open_file.
#define TRY_OPEN_OK 0
#define TRY_OPEN_FAILED 1
#define TRY_OPEN_UNKNOWN 2
#define TRY_OPEN_PROJECT 3

// Format codes of an asset.
#define FILE_UNKNOWN 0
#define FILE_PCM 1
#define FILE_WAV 2
#define FILE_MOV 3
#define FILE_PNG 4
#define FILE_JPEG 5
#define FILE_TIFF 6
#define FILE_JPEG_LIST 9
#define FILE_PLUGIN_FLAG 0x8000

// Sample-format codes beside 8, 16 and 24.
#define BITS_WMX2 253
#define BITS_ULAW 254
#define BITS_IMA4 255

// Render strategies a format may choose.
#ifndef STRATEGY_RAW_FRAME
#define STRATEGY_RAW_FRAME 2
#define STRATEGY_VIRTUAL_CONSOLE 4
#define STRATEGY_COMPRESSED 5
#endif

// The one media-file handle: picks and owns the format object, forwards
// reads and writes to it, converts video positions between frame rates and
// serialises writes from the write-behind threads.
class File
{
public:
	File();
	~File();
	File(const File &) = delete;
	File &operator=(const File &) = delete;

	int try_to_open_file(ArrayList<PluginServer *> *plugindb, Asset *asset, int rd, int wr);
	// Why the last try_to_open_file found nothing it could read, in words
	// for the user ("no track can be read: ..."); empty when the format
	// gave no reason.
	std::string open_error;
	int close_file();

	// Name tables; they need no open file.
	static int strtoformat(ArrayList<PluginServer *> *plugindb, const char *name);
	static const char *formattostr(ArrayList<PluginServer *> *plugindb, int format);
	static int strtobits(const char *bits);
	static const char *bitstostr(int bits);
	static const char *strtocompression(const char *title);
	static const char *compressiontostr(const char *code);
	static int bytes_per_sample(int bits);
	int supports_audio(ArrayList<PluginServer *> *plugindb, const char *format);
	int supports_video(ArrayList<PluginServer *> *plugindb, const char *format);

	// Audio reads.
	int set_channel(int channel);
	int set_audio_position(long sample);
	int set_position(long sample);
	int read_samples(PluginBuffer *buffer, long offset, long len);
	int render_samples(PluginBuffer *buffer, long offset, long len, long feather_len,
					   float feather_start, float feather_slope);
	long get_audio_length();
	long get_length();

	// Video reads; positions in frames at the caller's frame rate.
	int set_layer(int layer);
	int set_video_position(long frame, float frame_rate);
	long get_video_position(float frame_rate);
	long get_video_length(float frame_rate);
	int read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1, float in_y1,
				   float in_x2, float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
				   int alpha, int use_alpha, int use_float, int interpolate);
	VFrame *read_frame(int use_alpha, int use_float);
	int read_raw_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset);
	long compressed_frame_size();
	int read_compressed_frame(VFrame *frame);
	int get_render_strategy(ArrayList<int> *strategies);
	int can_copy_from(Asset *source, int w, int h);

	int seek_start();
	int seek_end();

	// Writes through the write-behind threads.
	int start_audio_thread(long buffer_size, int ring_buffers);
	int start_video_thread(long buffer_size, int color_model, int ring_buffers, int compressed);
	float **get_audio_buffer();
	VFrame ***get_video_buffer();
	int write_audio_buffer(long samples);
	int write_video_buffer(long frames, int use_alpha, int use_float, int compressed);
	// Stop a thread after its pending buffers.  Nonzero when any write of
	// that thread failed.
	int stop_audio_thread();
	int stop_video_thread();

	// Direct writes into the format, under the write lock.
	int write_samples(float **buffer, PluginBuffer *shared_buffer, long offset, long channel_stride,
					  long len);
	int write_frames(VFrame ***frames, PluginBuffer *shared_buffer, int len, int use_alpha,
					 int use_float);
	int write_compressed_frame(VFrame *frame);

	int set_dither();
	int set_processors(int processors);
	int set_preload(long size);
	long get_memory_usage();
	int lock_read();
	int unlock_read();

	// The option window of the asset's format, run in the calling thread
	// until it closes; a plug-in format shows its own.
	int get_audio_options(ArrayList<PluginServer *> *plugindb, Asset *asset, int *dither);
	int get_video_options(ArrayList<PluginServer *> *plugindb, Asset *asset, int flag);
	// Ends an option window another thread shows, and every later one of
	// this file; a plug-in's dialog ends only when its user closes it.
	void interrupt_options();

	Asset *asset = nullptr;
	FileBase *format = nullptr;
	FileThread *audio_thread = nullptr;
	FileThread *video_thread = nullptr;
	// The built-in format's settings windows while they run.
	GX_Window *format_awindow = nullptr;
	GX_Window *format_vwindow = nullptr;
	PluginIOServer *audio_io_server = nullptr;
	PluginIOServer *video_io_server = nullptr;
	int getting_audio_options = 0;
	int getting_video_options = 0;
	int processors = 1;

private:
	int open_format(FileBase *new_format, int rd, int wr);
	int probe(ArrayList<PluginServer *> *plugindb, int rd, int wr);
	static long convert_frames(long frames, float from_rate, float to_rate);

	Sema write_lock;
	Sema read_lock;
	Mutex audio_options_lock;
	Mutex video_options_lock;
	// Guards the option window pointers between their thread and
	// interrupt_options.
	std::mutex options_windows_lock;
	bool options_interrupted = false;
	// The first failure of a stopped write-behind thread, kept for close.
	int write_error = 0;
};

#endif
