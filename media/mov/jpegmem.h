#ifndef OSTREL_MEDIA_MOV_JPEGMEM_H
#define OSTREL_MEDIA_MOV_JPEGMEM_H

// libjpeg glue shared by every JPEG user: an error manager that returns
// control to the caller instead of ending the process, and memory source
// and destination managers.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

// The error manager.  error_exit jumps back to `jump`, which the user of
// the JPEG object must have set with setjmp before calling the library.
// The library's message is kept and printed with `context` in front.
struct mjpeg_error_mgr
{
	jpeg_error_mgr pub;
	std::jmp_buf jump;
	const char *context;
	char message[JMSG_LENGTH_MAX];
	int warnings;
	bool quiet;
};

jpeg_error_mgr *mjpeg_error_init(mjpeg_error_mgr *err, const char *context);

// Reads a whole JPEG from memory.  When the library asks for more than
// there is it gets an end-of-image marker and `ran_out` is set.
struct mjpeg_source
{
	jpeg_source_mgr pub;
	const JOCTET *data;
	size_t size;
	bool ran_out;
};

void mjpeg_mem_src(j_decompress_ptr cinfo, mjpeg_source *src, const uint8_t *data, size_t size);

// Writes into a growing byte vector; `length` holds the bytes written
// after jpeg_finish_compress.
struct mjpeg_destination
{
	jpeg_destination_mgr pub;
	std::vector<uint8_t> *buffer;
	size_t length;
};

void mjpeg_mem_dest(j_compress_ptr cinfo, mjpeg_destination *dest, std::vector<uint8_t> *buffer);

#endif
