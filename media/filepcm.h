#ifndef OSTREL_FILEPCM_H
#define OSTREL_FILEPCM_H

#include "media/filebase.h"

#include <cstdint>
#include <cstdio>

// Where the samples of a RIFF WAVE file lie and what they are.
struct WavLayout
{
	int channels = 0;
	int sample_rate = 0;
	// Sample-format code: 8, 16, 24 or BITS_ULAW.
	int bits = 0;
	int64_t data_offset = 0;
	int64_t data_length = 0;
};

// Reads the chunks of a RIFF WAVE file from the start of `file` (the
// position is kept).  0 when it is a WAVE file with samples this program
// reads, 1 with `error` set otherwise.
int read_wav_layout(FILE *file, WavLayout &layout, const char *&error);

// Headerless interleaved PCM whose parameters come from the asset; with the
// asset's format code FILE_WAV the same samples inside a RIFF WAVE file.
class FilePCM : public FileBase
{
public:
	FilePCM(Asset *asset, File *file);
	~FilePCM() override;

	int open_file(int rd, int wr) override;
	int read_header() override;
	long get_audio_length() override;
	int set_audio_position(long sample) override;
	long get_audio_position() override;
	int seek_start() override;
	int seek_end() override;
	int set_channel(int channel) override;
	int read_samples(PluginBuffer *buffer, long offset, long len, int feather, long feather_len,
					 float feather_start, float feather_slope) override;
	int write_samples(float **buffer, PluginBuffer *shared_buffer, long offset, long channel_stride,
					  long len) override;
	long get_memory_usage() override;
	int close_file_derived() override;
	int reset_parameters_derived() override;

	// Reads up to len frames at the file position into out; the number of
	// whole frames read, or -1 on an error.
	long read_raw(char *out, long len);
	int write_header();

	FILE *stdfile = nullptr;

private:
	bool is_wav() const;
	long frame_bytes() const;
	int64_t file_length();
	int open_wav_for_writing(int64_t length);

	// Byte after the last sample when the file says where its samples end
	// (the data chunk of a WAV file read); -1 for the end of the file.
	int64_t data_end = -1;
	// The file was opened on an existing WAV file whose header is only
	// updated, not rewritten.
	bool keep_header = false;
};

class FileWAV : public FilePCM
{
public:
	FileWAV(Asset *asset, File *file);
	~FileWAV() override;
};

uint32_t getfourswap(FILE *file);

#endif
