#ifndef OSTREL_FILEJPEGLIST_H
#define OSTREL_FILEJPEGLIST_H

#include "media/filebase.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A video format of one text file naming one JPEG file per frame.  Frames
// are decoded from their own files and written as new files beside the
// list, whose text is written when the file closes.  Compressed frames pass
// through unchanged both ways.
class FileJPEGList : public FileBase
{
public:
	FileJPEGList(Asset *asset, File *file);
	~FileJPEGList() override;

	int open_file(int rd, int wr) override;
	int read_header() override;
	int close_file_derived() override;
	int reset_parameters_derived() override;
	long get_video_length() override { return (long)paths.size(); }
	int set_video_position(long frame) override;
	long get_video_position() override { return current_frame; }
	int seek_start() override;
	int seek_end() override;
	int set_layer(int layer) override;
	long get_memory_usage() override { return 1; }
	int read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1, float in_y1,
				   float in_x2, float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
				   int alpha, int use_alpha, int use_float, int interpolate) override;
	VFrame *read_frame(int use_alpha, int use_float) override;
	long compressed_frame_size() override;
	int read_compressed_frame(VFrame *frame) override;
	int write_frames(VFrame ***frames, PluginBuffer *shared_buffer, int len, int use_alpha,
					 int use_float) override;
	int write_compressed_frame(VFrame *frame) override;
	int can_copy_from(Asset *source) override;

	// Decodes the frame at current_frame into a rectangle of `frame` (of
	// own_frame when null).  0 when decoded.
	int read_raw(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2, float out_x1,
				 float out_y1, float out_x2, float out_y2, int alpha, int use_alpha, int use_float,
				 int interpolate);
	// The file of the frame at current_frame, made by the naming rule and
	// appended to the list when the list has no such entry yet.
	const std::string &create_path();
	int write_header();

	// The file of frame `number` of the list at list_path: the list path
	// without the extension of its file name, then "%06d.jpg".
	static std::string frame_path(const std::string &list_path, long number);

	std::vector<std::string> paths;
	std::unique_ptr<VFrame> own_frame;
	FILE *stdfile = nullptr;

private:
	// The list's frames in RGB rows of the asset's size.
	std::vector<uint8_t> raw;
};

#endif
