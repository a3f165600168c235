/*
 * Supplies the callbacks through which libjpeg reports errors, reads compressed bytes and writes
 * them. The setup functions fill the manager structs; the library then calls back with its JPEG
 * object, and the callbacks cast the manager pointer to the enclosing struct, which works because
 * pub is the first member. Fatal errors leave by longjmp, while running out of input or output
 * room is handled in place.
 */
#include "media/mov/jpegmem.h"

#include <cstring>

namespace {

// Must not return, as libjpeg relies on that after a fatal error. The jump runs no destructors
// between here and the setjmp.
[[noreturn]] void error_exit(j_common_ptr cinfo)
{
	auto *err = reinterpret_cast<mjpeg_error_mgr *>(cinfo->err);
	(*cinfo->err->format_message)(cinfo, err->message);
	if(!err->quiet) std::fprintf(stderr, "%s: %s\n", err->context, err->message);
	std::longjmp(err->jump, 1);
}

void emit_message(j_common_ptr cinfo, int level)
{
	// Only warnings (level -1) are counted; trace messages are dropped.
	if(level < 0)
	{
		auto *err = reinterpret_cast<mjpeg_error_mgr *>(cinfo->err);
		err->warnings++;
		cinfo->err->num_warnings++;
	}
}

void output_message(j_common_ptr cinfo)
{
	auto *err = reinterpret_cast<mjpeg_error_mgr *>(cinfo->err);
	char text[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, text);
	if(!err->quiet) std::fprintf(stderr, "%s: %s\n", err->context, text);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

const JOCTET fake_eoi[2] = { 0xff, JPEG_EOI };

// Returning TRUE with an end marker makes the library finish the image with what it has instead of
// suspending; a further call hands out the same two bytes again.
boolean fill_input_buffer(j_decompress_ptr cinfo)
{
	auto *src = reinterpret_cast<mjpeg_source *>(cinfo->src);
	src->ran_out = true;
	src->pub.next_input_byte = fake_eoi;
	src->pub.bytes_in_buffer = 2;
	return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count)
{
	auto *src = reinterpret_cast<mjpeg_source *>(cinfo->src);
	if(count <= 0) return;
	if(static_cast<size_t>(count) > src->pub.bytes_in_buffer)
	{
		// Skipping past the end: the remaining bytes are the fake marker.
		fill_input_buffer(cinfo);
		return;
	}
	src->pub.next_input_byte += count;
	src->pub.bytes_in_buffer -= count;
}

void init_destination(j_compress_ptr cinfo)
{
	auto *dest = reinterpret_cast<mjpeg_destination *>(cinfo->dest);
	// The vector's size serves as the capacity, so growth from an earlier image is kept for the
	// next.
	if(dest->buffer->size() < 65536) dest->buffer->assign(65536, 0);
	dest->pub.next_output_byte = dest->buffer->data();
	dest->pub.free_in_buffer = dest->buffer->size();
	dest->length = 0;
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
	// Called with the whole buffer full: double it and go on after the old bytes.
	auto *dest = reinterpret_cast<mjpeg_destination *>(cinfo->dest);
	// A first overflow at 65536 bytes gives 131072, with writing resumed at offset 65536. The
	// pointer is recomputed because resize may move the bytes.
	size_t old_size = dest->buffer->size();
	dest->buffer->resize(old_size * 2);
	dest->pub.next_output_byte = dest->buffer->data() + old_size;
	dest->pub.free_in_buffer = dest->buffer->size() - old_size;
	return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
	auto *dest = reinterpret_cast<mjpeg_destination *>(cinfo->dest);
	// Size less free room: 131072 with 31072 free gives 100000 bytes.
	dest->length = dest->buffer->size() - dest->pub.free_in_buffer;
}

} // namespace

jpeg_error_mgr *mjpeg_error_init(mjpeg_error_mgr *err, const char *context)
{
	// The standard setup must come first: it installs the formatter that error_exit uses and would
	// overwrite the three replacements.
	jpeg_std_error(&err->pub);
	err->pub.error_exit = error_exit;
	err->pub.emit_message = emit_message;
	err->pub.output_message = output_message;
	err->context = context;
	err->message[0] = 0;
	err->warnings = 0;
	err->quiet = false;
	return &err->pub;
}

void mjpeg_mem_src(j_decompress_ptr cinfo, mjpeg_source *src, const uint8_t *data, size_t size)
{
	std::memset(src, 0, sizeof(*src));
	src->pub.init_source = init_source;
	src->pub.fill_input_buffer = fill_input_buffer;
	src->pub.skip_input_data = skip_input_data;
	src->pub.resync_to_restart = jpeg_resync_to_restart;
	src->pub.term_source = term_source;
	// The bytes are not copied, so they must outlive the decoding.
	src->pub.next_input_byte = data;
	src->pub.bytes_in_buffer = size;
	src->data = data;
	src->size = size;
	src->ran_out = false;
	cinfo->src = &src->pub;
}

void mjpeg_mem_dest(j_compress_ptr cinfo, mjpeg_destination *dest, std::vector<uint8_t> *buffer)
{
	dest->pub.init_destination = init_destination;
	dest->pub.empty_output_buffer = empty_output_buffer;
	dest->pub.term_destination = term_destination;
	dest->buffer = buffer;
	dest->length = 0;
	cinfo->dest = &dest->pub;
}
