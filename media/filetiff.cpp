/*
 * Decodes one TIFF picture into an RGBA frame by one of two routes. read_raw opens the file,
 * checks the size and makes the frame, then tries read_scanlines, which accepts a few plain 8-bit
 * layouts and returns false for the rest. After that read_rgba has libtiff convert the picture.
 * The order matters because the second route would also take the simple layouts, but with colours
 * multiplied by their alpha.
 */
#include "media/filetiff.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <tiffio.h>
#include <vector>

namespace {

void tiff_error(const char *module, const char *format, va_list args)
{
	fprintf(stderr, "FileTIFF::read_raw: %s: ", module ? module : "");
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
}

void tiff_warning(const char *, const char *, va_list) {}

struct TIFFCloser
{
	void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

// Eight-bit contiguous RGB, RGBA or grey, read line by line so that
// unassociated alpha reaches the frame as it is stored.
bool read_scanlines(TIFF *tiff, uint32_t width, uint32_t height, VFrame &frame)
{
	uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, extra_count = 0;
	uint16_t *extra = nullptr;
	TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
	TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
	if(!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
	// Number of colour samples in a pixel; 0 marks a layout left to read_rgba.
	const int colour = photometric == PHOTOMETRIC_RGB          ? 3
					   : photometric == PHOTOMETRIC_MINISBLACK ? 1
															   : 0;
	if(bits != 8 || planar != PLANARCONFIG_CONTIG || !colour) return false;
	// RGB passes with 3 samples, or with 4 when the one extra is unassociated alpha; grey likewise
	// with 1 or 2.
	if(samples != colour &&
	   !(samples == colour + 1 && extra_count == 1 && extra[0] == EXTRASAMPLE_UNASSALPHA))
		return false;
	// libtiff writes a whole scanline into the buffer, so the sizes must match exactly: 100 RGBA
	// pixels take 400 bytes.
	if(TIFFScanlineSize(tiff) != (tmsize_t)width * samples) return false;

	std::vector<uint8_t> line(width * samples);
	VPixel **rows = frame.get_pixel_rows();
	for(uint32_t y = 0; y < height; y++)
	{
		// Rows already stored do not matter after a failure, as a successful read_rgba overwrites
		// every pixel.
		if(TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
		const uint8_t *in = line.data();
		for(uint32_t x = 0; x < width; x++, in += samples)
		{
			const uint8_t alpha = samples > colour ? in[colour] : 255;
			rows[y][x] = colour == 3 ? VPixel{ in[0], in[1], in[2], alpha }
									 : VPixel{ in[0], in[0], in[0], alpha };
		}
	}
	return true;
}

bool read_rgba(TIFF *tiff, uint32_t width, uint32_t height, VFrame &frame)
{
	std::vector<uint32_t> raster((size_t)width * height);
	// Top-left orientation makes raster row 0 the top row of the frame. The final 0 lets libtiff
	// go on after a read error, so a damaged file may still give a picture.
	if(!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
		return false;
	VPixel **rows = frame.get_pixel_rows();
	for(uint32_t y = 0; y < height; y++)
		for(uint32_t x = 0; x < width; x++)
		{
			const uint32_t pixel = raster[(size_t)y * width + x];
			rows[y][x] = VPixel{ (uint8_t)TIFFGetR(pixel), (uint8_t)TIFFGetG(pixel),
								 (uint8_t)TIFFGetB(pixel), (uint8_t)TIFFGetA(pixel) };
		}
	return true;
}

} // namespace

FileTIFF::FileTIFF(Asset *asset, File *file) : FileStill(asset, file, FILE_TIFF) {}

std::unique_ptr<VFrame> FileTIFF::read_raw()
{
	// libtiff's handlers are process-wide: set once, before any read.
	static std::once_flag handlers;
	std::call_once(handlers, [] {
		TIFFSetErrorHandler(tiff_error);
		TIFFSetWarningHandler(tiff_warning);
	});
	std::unique_ptr<TIFF, TIFFCloser> tiff(TIFFOpen(asset->path, "r"));
	if(!tiff)
	{
		fprintf(stderr, "FileTIFF::read_header: %s can't be opened\n", asset->path);
		return nullptr;
	}
	uint32_t width = 0, height = 0;
	if(!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
	   !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
	{
		fprintf(stderr, "FileTIFF::read_header: %s has no picture size\n", asset->path);
		return nullptr;
	}
	// Comes before the casts to int and the allocations that depend on the size.
	if(!size_allowed("FileTIFF::read_header", width, height)) return nullptr;

	auto result = std::make_unique<VFrame>(nullptr, (int)width, (int)height, VFRAME_VPIXEL, -1);
	if(!result->get_pixel_rows()) return nullptr;
	if(read_scanlines(tiff.get(), width, height, *result)) return result;
	if(read_rgba(tiff.get(), width, height, *result)) return result;
	fprintf(stderr, "FileTIFF::read_raw: %s can't be decoded\n", asset->path);
	return nullptr;
}
