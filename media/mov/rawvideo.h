// Helpers of the uncompressed video codecs: frame geometry of a track, the
// nearest-neighbour scale tables and the scaled copy into RGB rows.
#ifndef OSTREL_MEDIA_MOV_RAWVIDEO_H
#define OSTREL_MEDIA_MOV_RAWVIDEO_H

#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/quicktime.h"

// Frames wider or taller than this are taken as a damaged description.
constexpr int QUICKTIME_MAX_FRAME_SIDE = 16384;

// The coded frame size of a video track: the first sample description's
// width and height (the track header's display size when those are unset)
// and its depth.  False when the size is not usable.
bool quicktime_video_geometry(quicktime_trak_record *trak, int *width, int *height, int *depth);

struct quicktime_scaletable
{
	std::vector<int> input_x; // out_w source columns
	std::vector<int> input_y; // out_h source rows
	int in_w = 0, in_h = 0, out_w = 0, out_h = 0;
};

quicktime_scaletable *quicktime_new_scaletable(int in_w, int in_h, int out_w, int out_h);
void quicktime_delete_scaletable(quicktime_scaletable *table);
// 1 when the table was made for other sizes.
int quicktime_compare_scaletable(quicktime_scaletable *table, int in_w, int in_h, int out_w,
								 int out_h);
int quicktime_identity_scaletable(quicktime_scaletable *table);
int quicktime_raw_rows_consecutive(unsigned char **rows, int width, int height,
								   int bytes_per_pixel);

// A table builder with the converter's coefficients, kept beside the scale
// tables for outside callers.
int quicktime_init_yuv(cmodel_yuv_tables *tables);
int quicktime_delete_yuv(cmodel_yuv_tables *tables);

// True when the handle's request is the whole width x height picture,
// neither cropped nor scaled.
bool quicktime_whole_request(const quicktime_handle *file, int width, int height);

// Byte order of the pixels of a source frame.
enum class quicktime_pixels
{
	rgb,
	argb,
	rgba
};

// Copies the handle's crop rectangle of a width x height source frame,
// scaled to scale_w x scale_h, into rows of output_cmodel 9, 6 or 10.  The
// table is remade when it does not fit.  The crop rectangle is cut to the
// frame.  Returns 1 (rows untouched) for other models or an empty rectangle.
int quicktime_copy_scaled(quicktime_handle *file, const unsigned char *const *source,
						  quicktime_pixels layout, int width, int height, unsigned char **rows,
						  quicktime_scaletable **table);

#endif
