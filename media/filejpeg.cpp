#include "media/filejpeg.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "media/mov/jpegmem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// More than a picture of the largest size can need even uncompressed.
constexpr size_t MAX_FILE_BYTES = (size_t)STILL_MAX_SIDE * STILL_MAX_SIDE * 4;

// The whole file in memory, so that the decoder reads from the shared
// memory source and a short file ends the picture instead of the program.
bool read_whole_file(const char *path, const char *context, std::vector<uint8_t> &data)
{
	FILE *stream = fopen(path, "rb");
	if(!stream)
	{
		fprintf(stderr, "%s: %s: %s\n", context, path, strerror(errno));
		return false;
	}
	data.clear();
	uint8_t chunk[65536];
	size_t got;
	bool too_long = false;
	while(!too_long && (got = fread(chunk, 1, sizeof(chunk), stream)) > 0)
	{
		data.insert(data.end(), chunk, chunk + got);
		too_long = data.size() > MAX_FILE_BYTES;
	}
	const bool failed = ferror(stream);
	fclose(stream);
	if(failed) fprintf(stderr, "%s: %s: read error\n", context, path);
	if(too_long) fprintf(stderr, "%s: %s: longer than any picture it may hold\n", context, path);
	return !failed && !too_long;
}

// The libjpeg part, apart so that nothing with a destructor lives in the
// frame that longjmp leaves.
int decode(jpeg_decompress_struct &cinfo, mjpeg_error_mgr &jerr, const std::vector<uint8_t> &data,
		   int max_width, int max_height, JPEGPicture &picture, std::vector<JSAMPROW> &rows)
{
	mjpeg_source source;
	if(setjmp(jerr.jump)) return 1;
	mjpeg_mem_src(&cinfo, &source, data.data(), data.size());
	jpeg_read_header(&cinfo, TRUE);

	// Only pictures that libjpeg can turn into RGB are taken, and that is
	// settled before any row is written.
	switch(cinfo.jpeg_color_space)
	{
		case JCS_GRAYSCALE:
		case JCS_YCbCr:
		case JCS_RGB: cinfo.out_color_space = JCS_RGB; break;
		default:
			fprintf(stderr, "%s: unsupported colour space %d with %d components\n", jerr.context,
					(int)cinfo.jpeg_color_space, cinfo.num_components);
			return 1;
	}
	const long width = cinfo.image_width, height = cinfo.image_height;
	if(!FileStill::size_allowed(jerr.context, width, height)) return 1;
	if(width > max_width || height > max_height)
	{
		fprintf(stderr, "%s: picture of %ldx%ld is larger than %dx%d\n", jerr.context, width,
				height, max_width, max_height);
		return 1;
	}

	jpeg_start_decompress(&cinfo);
	if(cinfo.output_components != 3 || (long)cinfo.output_width != width ||
	   (long)cinfo.output_height != height)
	{
		fprintf(stderr, "%s: unexpected output of %d components\n", jerr.context,
				cinfo.output_components);
		return 1;
	}
	picture.width = (int)width;
	picture.height = (int)height;
	picture.rgb.assign(width * height * 3, 0);
	rows.resize(height);
	for(long y = 0; y < height; y++) rows[y] = picture.rgb.data() + y * width * 3;
	while(cinfo.output_scanline < cinfo.output_height)
		jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline,
							cinfo.output_height - cinfo.output_scanline);
	jpeg_finish_decompress(&cinfo);
	if(source.ran_out)
	{
		fprintf(stderr, "%s: the picture's data end early\n", jerr.context);
		return 1;
	}
	return 0;
}

} // namespace

int jpeg_decode_file(const char *path, const char *context, int max_width, int max_height,
					 JPEGPicture &picture)
{
	std::vector<uint8_t> data;
	if(!read_whole_file(path, context, data)) return 1;
	std::vector<JSAMPROW> rows;
	jpeg_decompress_struct cinfo;
	mjpeg_error_mgr jerr;
	cinfo.err = mjpeg_error_init(&jerr, context);
	jpeg_create_decompress(&cinfo);
	const int result = decode(cinfo, jerr, data, max_width, max_height, picture, rows);
	jpeg_destroy_decompress(&cinfo);
	if(result) picture = JPEGPicture();
	return result;
}

FileJPEG::FileJPEG(Asset *asset, File *file) : FileStill(asset, file, FILE_JPEG) {}

std::unique_ptr<VFrame> FileJPEG::read_raw()
{
	JPEGPicture picture;
	if(jpeg_decode_file(asset->path, "FileJPEG::jpeg_read_header", STILL_MAX_SIDE, STILL_MAX_SIDE,
						picture))
		return nullptr;
	auto result =
		std::make_unique<VFrame>(nullptr, picture.width, picture.height, VFRAME_VPIXEL, -1);
	if(!result->get_rows()) return nullptr;
	// The base's conversion reads rows of the asset's width.
	asset->width = picture.width;
	asset->height = picture.height;
	if(raw_to_frame(picture.rgb.data(), result.get(), 0, 0, picture.width, picture.height, 0, 0,
					picture.width, picture.height, 255, 0, 0, 3))
		return nullptr;
	return result;
}
