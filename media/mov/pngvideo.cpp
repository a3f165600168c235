// The "png " video codec: one PNG image a frame.  Frames are decoded with the
// transformations that make any PNG of the track's size fit 8-bit RGB or RGBA
// rows, and every libpng error ends in a failed read or write, never in an
// exit or a jump out of this unit.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/codecs.h"
#include "media/mov/rawvideo.h"

namespace {

// Stores each video frame as a complete PNG image and reads it back through libpng.
// quicktime_init_codec_png attaches a PngState and the hooks. decode loads the stored bytes into
// the state's buffer, from which read_function feeds decode_png; encode lets write_function
// collect the output of encode_png in the same buffer before it goes to the file. Since both
// directions share that buffer, each sets used and read_position before libpng runs. Errors raised
// inside libpng or the callbacks land at the setjmp in decode_png or encode_png.
struct PngState
{
	int compression_level = 9;
	std::vector<unsigned char> buffer; // the stored frame, or the frame being written
	size_t used = 0;                   // bytes of buffer in use
	// Never passes used; read_function relies on this when it subtracts the two.
	size_t read_position = 0;
	std::vector<unsigned char> frame; // a decoded frame when cropping or scaling
	std::vector<unsigned char *> frame_rows;
	// Owned here and handed by address to quicktime_copy_scaled, so it can outlast a single frame.
	quicktime_scaletable *table = nullptr;

	~PngState() { quicktime_delete_scaletable(table); }
};

PngState *state_of(quicktime_handle *file, int track)
{
	return static_cast<PngState *>(file->video_maps[track].codec->state);
}

// Lives on the stack of decode_png or encode_png. Both destroy the png struct before they return,
// so the pointer libpng holds does not dangle.
struct ErrorContext
{
	const char *operation;
};

// libpng requires that an error handler not return, hence the jump.
void error_function(png_structp png, png_const_charp message)
{
	auto *context = static_cast<ErrorContext *>(png_get_error_ptr(png));
	std::fprintf(stderr, "%s: %s\n", context->operation, message);
	png_longjmp(png, 1);
}

void warning_function(png_structp, png_const_charp) {}

void read_function(png_structp png, png_bytep destination, png_size_t length)
{
	auto *state = static_cast<PngState *>(png_get_io_ptr(png));
	// Comparing with the bytes left, rather than adding length to the position, keeps a huge
	// length from wrapping around.
	if(length > state->used - state->read_position) png_error(png, "frame data ends early");
	std::memcpy(destination, state->buffer.data() + state->read_position, length);
	state->read_position += length;
}

bool append(PngState *state, const unsigned char *data, size_t length)
{
	try
	{
		// Growing to at least double keeps repeated small writes cheap: with 900 of 1000 bytes
		// used, adding 300 resizes to 2000, not 1200. A failed allocation is turned into false
		// here, so that no exception passes through libpng's C code.
		if(state->used + length > state->buffer.size())
			state->buffer.resize(std::max(state->used + length, state->buffer.size() * 2));
	}
	catch(const std::bad_alloc &)
	{
		return false;
	}
	std::memcpy(state->buffer.data() + state->used, data, length);
	state->used += length;
	return true;
}

void write_function(png_structp png, png_bytep data, png_size_t length)
{
	if(!append(static_cast<PngState *>(png_get_io_ptr(png)), data, length))
		png_error(png, "out of memory");
}

// Nothing to flush: encode writes the collected buffer to the file itself.
void flush_function(png_structp) {}

// Decodes the PNG in the state's buffer into height rows of width pixels,
// 3 bytes R, G, B, or 4 bytes R, G, B, A when alpha is set.  Nothing here
// has a destructor, so libpng's jump back to the setjmp skips nothing.
int decode_png(PngState *state, int width, int height, bool alpha, unsigned char **rows)
{
	ErrorContext context{ "quicktime_decode_png" };
	png_structp png =
		png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, error_function, warning_function);
	if(!png) return 1;
	png_infop info = png_create_info_struct(png);
	if(!info)
	{
		png_destroy_read_struct(&png, nullptr, nullptr);
		return 1;
	}
	// Later libpng errors resume here with a nonzero value. The rows may already hold part of the
	// image by then.
	if(setjmp(png_jmpbuf(png)))
	{
		png_destroy_read_struct(&png, &info, nullptr);
		return 1;
	}
	png_set_read_fn(png, state, read_function);
	png_read_info(png, info);
	png_uint_32 png_width = 0, png_height = 0;
	int bit_depth = 0, color_type = 0, interlace = 0;
	png_get_IHDR(png, info, &png_width, &png_height, &bit_depth, &color_type, &interlace, nullptr,
				 nullptr);
	// The rows were sized for the track, so a different image size must be refused before any
	// pixel is written.
	if(png_width != static_cast<png_uint_32>(width) ||
	   png_height != static_cast<png_uint_32>(height))
	{
		std::fprintf(stderr, "quicktime_decode_png: a %ux%u image in a %dx%d track\n",
					 static_cast<unsigned>(png_width), static_cast<unsigned>(png_height), width,
					 height);
		png_destroy_read_struct(&png, &info, nullptr);
		return 1;
	}
	// These steps bring every PNG type to 8-bit colour: 16-bit samples are scaled down, palettes
	// and small gray depths expanded, transparency entries turned into an alpha channel, and gray
	// spread over R, G and B.
	if(bit_depth == 16) png_set_scale_16(png);
	if(color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
	if(color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
	if(png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
	if(color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
		png_set_gray_to_rgb(png);
	// Adding alpha fills in opaque 0xff just for images that have none; existing alpha is kept.
	if(alpha)
		png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
	else
		png_set_strip_alpha(png);
	// Has to be set before the info update, so that png_read_image runs all passes of an
	// interlaced image.
	png_set_interlace_handling(png);
	png_read_update_info(png, info);
	// Last guard against overrunning the rows: a width of 100 must give 300 bytes, or 400 with
	// alpha.
	if(png_get_rowbytes(png, info) != static_cast<size_t>(width) * (alpha ? 4 : 3))
	{
		std::fprintf(stderr, "quicktime_decode_png: unexpected row layout\n");
		png_destroy_read_struct(&png, &info, nullptr);
		return 1;
	}
	png_read_image(png, rows);
	png_read_end(png, nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	return 0;
}

// Appends the image at state->used, so the caller must set that to 0 first. Rows must hold 4 bytes
// a pixel with alpha and 3 without.
int encode_png(PngState *state, int width, int height, bool alpha, unsigned char **rows)
{
	ErrorContext context{ "quicktime_encode_png" };
	png_structp png =
		png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, error_function, warning_function);
	if(!png) return 1;
	png_infop info = png_create_info_struct(png);
	if(!info)
	{
		png_destroy_write_struct(&png, nullptr);
		return 1;
	}
	if(setjmp(png_jmpbuf(png)))
	{
		png_destroy_write_struct(&png, &info);
		return 1;
	}
	png_set_write_fn(png, state, write_function, flush_function);
	png_set_compression_level(png, state->compression_level);
	png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
				 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	png_write_image(png, rows);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return 0;
}

// Depth 32 tracks hold RGBA images; every other depth RGB.
bool png_geometry(quicktime_handle *file, int track, int *width, int *height, bool *alpha)
{
	int depth = 24;
	if(!quicktime_video_geometry(file->video_maps[track].track, width, height, &depth))
		return false;
	*alpha = depth == 32;
	return true;
}

int decode(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &map = file->video_maps[track];
	PngState *state = state_of(file, track);
	int width, height;
	if(!quicktime_video_geometry(map.track, &width, &height, nullptr)) return 1;

	quicktime_set_video_position(file, map.current_frame, track);
	int64_t size = quicktime_frame_size(file, map.current_frame, track);
	// A PNG frame is never larger than its raw pixels plus generous overhead.
	int64_t limit = static_cast<int64_t>(width) * height * 8 + (1 << 20);
	// Bounds the allocation below by the track size: 640x480 allows 2457600 + 1048576 = 3506176
	// bytes.
	if(size <= 0 || size > limit) return 1;
	try
	{
		// The buffer only grows, so its size can exceed this frame; used marks the real end.
		if(state->buffer.size() < static_cast<size_t>(size)) state->buffer.resize(size);
	}
	catch(const std::bad_alloc &)
	{
		return 1;
	}
	state->used = size;
	state->read_position = 0;
	if(!quicktime_read_data(file, reinterpret_cast<char *>(state->buffer.data()), size)) return 1;

	int model = file->output_cmodel;
	bool whole = quicktime_whole_request(file, width, height);
	// The caller's colour model, never the file, decides the bytes a pixel:
	// RGBA-8 Bit rows for the alpha of a depth-32 track.
	if(whole && (model == CMODEL_RGB888 || model == CMODEL_RGBA8888))
		return decode_png(state, width, height, model == CMODEL_RGBA8888, row_pointers);
	// Reached for cropped or scaled requests and for any BGR8888 request, since decode_png cannot
	// produce that order itself.
	if(model != CMODEL_RGB888 && model != CMODEL_RGBA8888 && model != CMODEL_BGR8888) return 1;

	// Always 4 bytes, because the intermediate frame is decoded with alpha whatever the caller's
	// model.
	size_t row_bytes = static_cast<size_t>(width) * 4;
	try
	{
		state->frame.resize(row_bytes * height);
		state->frame_rows.resize(height);
	}
	catch(const std::bad_alloc &)
	{
		return 1;
	}
	// Rebuilt for each frame, as the resize may have moved the pixels.
	for(int i = 0; i < height; i++) state->frame_rows[i] = state->frame.data() + row_bytes * i;
	// The caller's rows stay untouched unless the whole image decodes.
	if(decode_png(state, width, height, true, state->frame_rows.data())) return 1;
	return quicktime_copy_scaled(file, state->frame_rows.data(), quicktime_pixels::rgba, width,
								 height, row_pointers, &state->table);
}

int encode(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &map = file->video_maps[track];
	PngState *state = state_of(file, track);
	int width, height;
	bool alpha;
	if(!png_geometry(file, track, &width, &height, &alpha)) return 1;
	int64_t offset = quicktime_position(file);
	state->used = 0;
	state->read_position = 0;
	// A failed compression returns before anything reaches the file or its tables.
	if(encode_png(state, width, height, alpha, row_pointers)) return 1;
	int ok = quicktime_write_data(file, reinterpret_cast<const char *>(state->buffer.data()),
								  state->used);
	std::printf("quicktime_encode_png %d\n", static_cast<int>(state->used));
	quicktime_update_tables(file, map.track, offset, map.current_chunk, map.current_frame, 1,
							state->used);
	map.current_chunk++;
	return !ok;
}

int delete_codec(quicktime_video_map *vtrack)
{
	// The PngState destructor also releases the scale table.
	delete static_cast<PngState *>(vtrack->codec->state);
	vtrack->codec->state = nullptr;
	return 0;
}

} // namespace

int quicktime_init_codec_png(quicktime_video_map *vtrack)
{
	auto *state = new(std::nothrow) PngState;
	if(!state) return 1;
	quicktime_track_codec *codec = vtrack->codec.get();
	codec->state = state;
	codec->delete_vcodec = delete_codec;
	codec->decode_video = decode;
	codec->encode_video = encode;
	codec->decode_audio = nullptr;
	codec->encode_audio = nullptr;
	return 0;
}

void quicktime_set_png(quicktime_handle *file, int compression_level)
{
	for(quicktime_video_map &map : file->video_maps)
	{
		// A track belongs to this codec when its decode hook is the function above; others are
		// skipped. encode_png reads the level for each image, so a change applies from the next
		// frame. Out-of-range levels are clamped, 12 to 9 for instance.
		if(!map.codec || map.codec->decode_video != decode || !map.codec->state) continue;
		static_cast<PngState *>(map.codec->state)->compression_level =
			std::clamp(compression_level, 0, 9);
	}
}
