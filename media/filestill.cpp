/*
 * Holds the one decoded picture of a still-image file and answers frame requests from it. Opening
 * for reading calls decode, which takes the frame from the format's read_raw and copies its size
 * to the asset. Closing or resetting drops the frame, so a later request decodes the file again.
 */
#include "media/filestill.h"
#include "core/asset.h"
#include "gxkit/vframe.h"

#include <cstdio>

FileStill::FileStill(Asset *asset, File *file, int format) : FileBase(asset, file)
{
	reset_parameters();
	asset->video_data = 1;
	asset->format = format;
}

FileStill::~FileStill() { FileBase::close_file(); }

bool FileStill::size_allowed(const char *context, long width, long height)
{
	if(width >= 1 && height >= 1 && width <= STILL_MAX_SIDE && height <= STILL_MAX_SIDE)
		return true;
	fprintf(stderr, "%s: refused picture size %ldx%ld\n", context, width, height);
	return false;
}

int FileStill::open_file(int rd, int wr)
{
	this->rd = rd;
	this->wr = wr;
	// A still is never written; opening for writing prepares nothing.
	if(rd && !wr) return read_header();
	return 0;
}

int FileStill::read_header() { return decode(); }

int FileStill::decode()
{
	// After a failure the frame stays null, so the next call tries the file again.
	if(frame) return 0;
	frame = read_raw();
	if(!frame) return 1;
	asset->width = frame->get_w();
	asset->height = frame->get_h();
	asset->layers = 1;
	asset->frame_rate = 1.0;
	return 0;
}

int FileStill::close_file_derived()
{
	frame.reset();
	return 0;
}

int FileStill::reset_parameters_derived()
{
	frame.reset();
	return 0;
}

long FileStill::get_memory_usage()
{
	return frame ? (long)frame->get_w() * frame->get_h() * 4 : 256;
}

int FileStill::read_frame(VFrame *output, PluginBuffer *, long, float in_x1, float in_y1,
						  float in_x2, float in_y2, float out_x1, float out_y1, float out_x2,
						  float out_y2, int alpha, int use_alpha, int use_float, int interpolate)
{
	if(decode() || !output) return 0;
	transfer_from(output, frame.get(), in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2,
				  alpha, use_alpha, use_float, interpolate, 0);
	return 0;
}

// The caller gets a borrowed pointer, valid until the file is closed or reset, and null when
// decoding fails.
VFrame *FileStill::read_frame(int, int)
{
	decode();
	return frame.get();
}
