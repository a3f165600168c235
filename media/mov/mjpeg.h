#ifndef OSTREL_MEDIA_MOV_MJPEG_H
#define OSTREL_MEDIA_MOV_MJPEG_H

// The motion-JPEG engine: compresses frames of any colour model into one
// JPEG (one field) or two JPEGs (the even and the odd lines of an
// interlaced frame) and back, one worker thread per field.  The JPEG
// library works on raw planar data; the engine converts with the colour
// model converter when the caller's frame is not already in that layout.

#include <cstdint>
#include <memory>

struct mjpeg_compressor;
struct mjpeg_decompressor;

struct mjpeg_t
{
	int width = 0, height = 0; // size of the caller's frames
	int padded_width = 0;      // width rounded up to 16
	int padded_height = 0;     // height rounded up to 16 per field
	int field_count = 1;
	int quality = 80;
	int float_dct = 0;
	int cpu_count = 1;
	int caller_cmodel = 9;
	int jpeg_cmodel = 7; // 7 (4:2:0) or 17 (4:2:2)
	int field_error = 0; // a field of the last frame failed

	std::unique_ptr<mjpeg_compressor> compressors[2];
	std::unique_ptr<mjpeg_decompressor> decompressors[2];

	// Planar working frame, big enough for 4:2:2 at the padded size, so that
	// either layout fits without reallocation.
	std::unique_ptr<uint8_t[]> work_buffer;

	unsigned char **caller_rows = nullptr;
	unsigned char *caller_y = nullptr, *caller_u = nullptr, *caller_v = nullptr;

	// The compressed frame (malloc'd so that the field markers can be
	// inserted into it in place).
	unsigned char *output_buffer = nullptr;
	int output_length = 0;
	int output_capacity = 0;
	int output_second_field = 0;

	const unsigned char *input_buffer = nullptr;
	int input_length = 0;
	int input_second_field = 0;
	int input_fields = 1; // fields present in the frame being decoded

	mjpeg_t() = default;
	mjpeg_t(const mjpeg_t &) = delete;
	mjpeg_t &operator=(const mjpeg_t &) = delete;
	~mjpeg_t();
};

mjpeg_t *mjpeg_new(int width, int height, int fields);
void mjpeg_delete(mjpeg_t *engine);
void mjpeg_set_quality(mjpeg_t *engine, int quality);
void mjpeg_set_float(mjpeg_t *engine, int use_float);
void mjpeg_set_cpus(mjpeg_t *engine, int cpus);
int mjpeg_get_fields(mjpeg_t *engine);
unsigned char *mjpeg_output_buffer(mjpeg_t *engine);
int mjpeg_output_size(mjpeg_t *engine);

// Packed frames come as row pointers, planar ones (7, 17) as three planes
// of `width` luma bytes a row.  0 when done, 1 on failure.
int mjpeg_compress(mjpeg_t *engine, unsigned char **row_pointers, unsigned char *y_plane,
				   unsigned char *u_plane, unsigned char *v_plane, int color_model, int cpus);

// `second_field` is the offset of the second field in `data` (0 when the
// frame carries no field marker: the data are then searched for a second
// image, and decoded as one full-height image when there is none).
// 0 when every field decoded, 1 when there was nothing to decode or a field
// was damaged (the caller's frame may then hold part of a picture).
int mjpeg_decompress(mjpeg_t *engine, const unsigned char *data, int size, int second_field,
					 unsigned char **row_pointers, unsigned char *y_plane, unsigned char *u_plane,
					 unsigned char *v_plane, int color_model, int cpus);

// Field markers of two-field frames (Motion-JPEG format A).
void mjpeg_insert_quicktime_markers(unsigned char **buffer, int *buffer_size, int *buffer_allocated,
									int fields, int *second_field);
int mjpeg_get_quicktime_field2(const unsigned char *buffer, int buffer_size);

// Offset of a second image that follows the first image's end marker, 0 when
// there is none.
int mjpeg_find_second_field(const unsigned char *buffer, int buffer_size);

#endif
