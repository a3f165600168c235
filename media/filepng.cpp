/*
 * Decodes one PNG into an RGBA frame at 8 bits a channel. read_raw opens the file, sets up libpng
 * and passes its own buffers to read_rows, which returns nonzero on failure; the rows are then
 * copied, or reduced from 16 bits, into the new VFrame. libpng reports errors by a longjmp back
 * into read_rows, so whatever owns memory stays in read_raw, where normal returns run the
 * destructors.
 */
#include "media/filepng.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace {

constexpr const char *context = "FilePNG::read_raw";

// libpng requires that an error handler does not return; the jump lands at the setjmp in
// read_rows, which then returns 1.
void png_error_callback(png_structp png, png_const_charp message)
{
	fprintf(stderr, "%s: %s\n", context, message);
	png_longjmp(png, 1);
}

void png_warning_callback(png_structp, png_const_charp) {}

// The stream and libpng's structures of one read, released on every path.
struct PNGReader
{
	FILE *stream = nullptr;
	png_structp png = nullptr;
	png_infop info = nullptr;

	~PNGReader()
	{
		// Passing the info pointer frees both structures in one call; info is null when only the
		// first could be made.
		if(png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
		if(stream) fclose(stream);
	}
};

// Rows of RGBA at 8 or 16 bits a channel (16-bit ones big-endian, as libpng
// gives them).  Only plain data lives in this frame, which longjmp leaves.
int read_rows(PNGReader &reader, std::vector<png_byte> &data, std::vector<png_bytep> &rows,
			  png_uint_32 &width, png_uint_32 &height, int &depth)
{
	if(setjmp(png_jmpbuf(reader.png))) return 1;
	png_init_io(reader.png, reader.stream);
	png_read_info(reader.png, reader.info);
	width = png_get_image_width(reader.png, reader.info);
	height = png_get_image_height(reader.png, reader.info);
	if(!FileStill::size_allowed(context, width, height)) return 1;

	const int color_type = png_get_color_type(reader.png, reader.info);
	// Expands palettes and small grey depths to 8 bits and turns a
	// transparency chunk into alpha.
	png_set_expand(reader.png);
	if(color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
		png_set_gray_to_rgb(reader.png);
	png_set_interlace_handling(reader.png);
	depth = png_get_bit_depth(reader.png, reader.info) == 16 ? 16 : 8;
	// A tRNS chunk already yields a fourth channel through the expansion, so the opaque filler
	// goes only to pictures with no transparency at all.
	if(!(color_type & PNG_COLOR_MASK_ALPHA) &&
	   !png_get_valid(reader.png, reader.info, PNG_INFO_tRNS))
		png_set_add_alpha(reader.png, depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
	// The row size reflects the transformations only after this call.
	png_read_update_info(reader.png, reader.info);

	const size_t row_bytes = png_get_rowbytes(reader.png, reader.info);
	// A 100-pixel row at 16 bits must take 100 * 4 * 2 = 800 bytes; the copy in read_raw relies on
	// that layout.
	if((depth != 8 && depth != 16) || row_bytes != (size_t)width * 4 * (depth / 8))
	{
		fprintf(stderr, "%s: unexpected row layout\n", context);
		return 1;
	}
	data.assign(row_bytes * height, 0);
	rows.resize(height);
	for(png_uint_32 y = 0; y < height; y++) rows[y] = data.data() + y * row_bytes;
	png_read_image(reader.png, rows.data());
	png_read_end(reader.png, nullptr);
	return 0;
}

} // namespace

FilePNG::FilePNG(Asset *asset, File *file) : FileStill(asset, file, FILE_PNG) {}

std::unique_ptr<VFrame> FilePNG::read_raw()
{
	PNGReader reader;
	reader.stream = fopen(asset->path, "rb");
	if(!reader.stream)
	{
		fprintf(stderr, "FilePNG::open_file: %s: %s\n", asset->path, strerror(errno));
		return nullptr;
	}
	reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_callback,
										png_warning_callback);
	if(reader.png) reader.info = png_create_info_struct(reader.png);
	if(!reader.png || !reader.info)
	{
		fprintf(stderr, "%s: libpng could not be set up\n", context);
		return nullptr;
	}

	std::vector<png_byte> data;
	std::vector<png_bytep> rows;
	png_uint_32 width = 0, height = 0;
	int depth = 8;
	if(read_rows(reader, data, rows, width, height, depth)) return nullptr;

	auto result = std::make_unique<VFrame>(nullptr, (int)width, (int)height, VFRAME_VPIXEL, -1);
	unsigned char **out_rows = result->get_rows();
	if(!out_rows) return nullptr;
	for(png_uint_32 y = 0; y < height; y++)
	{
		const png_byte *in = rows[y];
		unsigned char *out = out_rows[y];
		if(depth == 8)
		{
			memcpy(out, in, (size_t)width * 4);
			continue;
		}
		for(png_uint_32 i = 0; i < width * 4; i++, in += 2)
		{
			const unsigned value = in[0] << 8 | in[1];
			// Rounds to the nearest step: 0x8000 gives (32768 * 255 + 32767) / 65535 = 128, and
			// 0xffff gives 255. The largest sum, 16744192, fits in 32 bits.
			out[i] = (unsigned char)((value * 255 + 32767) / 65535);
		}
	}
	return result;
}
