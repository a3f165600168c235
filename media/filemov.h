#ifndef OSTREL_FILEMOV_H
#define OSTREL_FILEMOV_H

#include "core/arraylist.h"
#include "gxkit/mutex.h"
#include "media/filebase.h"

#include <memory>
#include <vector>

class FileMOVThread;
class ThreadStruct;
class VFrame;
struct quicktime_handle;

// MOV files through the MOV library: codecs chosen from the asset when
// writing, the asset filled from the file when reading.  "raw " and "twos"
// audio goes through the format base's sample conversion; "jpeg" and "mjpa"
// frames are compressed on one thread per processor of the File.
class FileMOV : public FileBase
{
public:
	FileMOV(Asset *asset, File *file);
	~FileMOV() override;

	int reset_parameters_derived() override;
	int open_file(int rd, int wr) override;
	int close_file_derived() override;
	int read_header() override;
	int set_channel(int channel) override;
	int set_layer(int layer) override;
	long get_audio_length() override;
	long get_video_length() override;
	long get_audio_position() override;
	long get_video_position() override;
	int set_audio_position(long sample) override;
	int set_video_position(long frame) override;
	int seek_start() override;
	int seek_end() override;
	long get_memory_usage() override;
	int write_samples(float **buffer, PluginBuffer *shared_buffer, long offset, long channel_stride,
					  long len) override;
	int read_samples(PluginBuffer *buffer, long offset, long len, int feather, long feather_len,
					 float feather_start, float feather_slope) override;
	int write_frames(VFrame ***frames, PluginBuffer *shared_buffer, int len, int use_alpha,
					 int use_float) override;
	int read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1, float in_y1,
				   float in_x2, float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
				   int alpha, int use_alpha, int use_float, int interpolate) override;
	VFrame *read_frame(int use_alpha, int use_float) override;
	int read_raw_frame_possible() override;
	int read_raw_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset) override;
	int read_compressed_frame(VFrame *frame) override;
	int write_compressed_frame(VFrame *frame) override;
	long compressed_frame_size() override;
	int can_copy_from(Asset *source) override;
	int get_render_strategy(ArrayList<int> *strategies) override;

	// Raw PCM of one track at the current sample into buffer, which holds
	// len samples of the track's channels at raw_bits(track).
	int read_raw(char *buffer, long len, int track);
	// Bits a sample of a track whose PCM is read as stored; 0 for tracks
	// that go through their codec.
	int raw_bits(int track);
	int read_raw(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2, float out_x1,
				 float out_y1, float out_x2, float out_y2, int alpha, int use_alpha, int use_float,
				 int interpolate);

	quicktime_handle *handle = nullptr;
	std::unique_ptr<VFrame> temp_frame;
	int raw_audio = 0;
	int depth = 24;

	// The parallel batch: one ThreadStruct per frame, reused between batches.
	ArrayList<ThreadStruct *> thread_structs;
	int job_count = 0;
	int next_job = 0;
	// Switches of the batch's four-byte-pixel frames.
	int batch_use_alpha = 0;
	int batch_use_float = 0;
	Mutex threads_lock;
	std::vector<std::unique_ptr<FileMOVThread>> threads;

private:
	int write_frames_serial(VFrame **frames, int len, int layer, int use_alpha, int use_float);
	int write_frames_parallel(VFrame **frames, int len, int layer, int use_alpha, int use_float);
	void stop_threads();
	// The coded size of a video track.
	void coded_size(int layer, int &w, int &h);
	// One line naming the file's tracks that cannot be read.
	void report_unusable(bool nothing_usable);
	int decode_cmodel() const;
};

#endif
