#ifndef OSTREL_FILESTILL_H
#define OSTREL_FILESTILL_H

#include "media/filebase.h"

#include <memory>

class VFrame;

// Largest side of a still picture: the MOV codecs take no larger frame
// either, and it bounds the memory a damaged header can ask for.
constexpr int STILL_MAX_SIDE = 16384;

// The common part of the still-image formats: a picture decoded once into a
// frame of its own, which then answers every frame request at any position.
// The picture is decoded while the file opens, so that a damaged file fails
// to open instead of giving empty frames later.
class FileStill : public FileBase
{
public:
	FileStill(Asset *asset, File *file, int format);
	~FileStill() override;

	int open_file(int rd, int wr) override;
	int read_header() override;
	int close_file_derived() override;
	int reset_parameters_derived() override;
	long get_video_length() override { return -1; }
	long get_memory_usage() override;
	int read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1, float in_y1,
				   float in_x2, float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
				   int alpha, int use_alpha, int use_float, int interpolate) override;
	VFrame *read_frame(int use_alpha, int use_float) override;

	// True when both sides lie in 1..STILL_MAX_SIDE; prints why not.
	static bool size_allowed(const char *context, long width, long height);

protected:
	// Decodes the asset's file into a new VFRAME_VPIXEL frame and sets the
	// asset's size; null after a message when the file cannot be decoded.
	virtual std::unique_ptr<VFrame> read_raw() = 0;

	std::unique_ptr<VFrame> frame;

private:
	int decode();
};

#endif
