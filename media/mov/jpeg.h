#ifndef OSTREL_MEDIA_MOV_JPEG_H
#define OSTREL_MEDIA_MOV_JPEG_H

// The "jpeg" (one field) and "mjpa" (two fields, with field markers) video
// codecs of the MOV library, on the motion-JPEG engine, and the field-marker
// helpers for captured motion-JPEG fields.  quicktime_init_codec_jpeg and
// quicktime_set_jpeg are declared in codecs.h and quicktime.h.

#include <cstdint>

// The values of a field marker, then room the capture driver keeps for its
// own use, then how the source counts segment lengths.
struct quicktime_jpeg_markers
{
	int32_t field_size;
	int32_t padded_field_size;
	int32_t next_offset;    // offset to the next field, 0 in the last one
	int32_t quant_offset;   // DQT
	int32_t huffman_offset; // DHT
	int32_t image_offset;   // SOF0
	int32_t scan_offset;    // SOS
	int32_t data_offset;    // start of the entropy-coded data
	uint8_t reserved[40];
	int32_t lengths_exclude_self; // nonzero: segment lengths do not count their own two bytes
};

// Fills the record from the field's markers and writes the field marker
// into the field's APP1 segment, when it has one.
void quicktime_fixmarker_jpeg(quicktime_jpeg_markers *markers, unsigned char *data, int length,
							  int next_field);

// The next marker code in the bytes at *cursor (advanced past it, *remaining
// decremented); 0 when the bytes run out.  *length is set to 0.
int quicktime_getmarker_jpeg(unsigned char **cursor, int *remaining, int *length);

#endif
