// The still-image formats: pictures that ImageMagick writes open by their
// signature and give the pixels of ImageMagick's own decode; damaged ones
// fail to open.

#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "stills_helpers.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <zlib.h>

using namespace stills_test;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::write_file;

namespace {

// Builds small pictures in many PNG, TIFF and JPEG variants and checks what File makes of them. A
// StillCase row tells make_still how to have the picture converted. Opened then runs the probe on
// the resulting path, and expect_picture compares the frame with the reference decode. Further
// tests derive files from these by editing their bytes, recomputing checksums where the damage
// should lie elsewhere. Width and height differ, so a swapped pair cannot pass for the right size.
constexpr int W = 37, H = 23;

struct StillCase
{
	// Serves as the lookup key for still_case and as the test's name suffix, so it must be unique
	// and hold just letters, digits and underscores.
	const char *name;
	const char *options; // ImageMagick options before the output
	const char *output;  // output name with its format prefix
	int format;
	// Exact rows compare alpha too; the others need an opaque source, because expect_picture then
	// demands an alpha of 255.
	bool exact; // else judged by PSNR
};

// The JPEG rows and the 16-bit TIFF are judged by PSNR, and they turn alpha off for that reason;
// the rest must match byte for byte.
const StillCase still_cases[] = {
	{ "png_rgb8", "-alpha off", "PNG24:out.png", FILE_PNG, true },
	{ "png_rgba8", "", "PNG32:out.png", FILE_PNG, true },
	{ "png_rgb16", "-alpha off -depth 16", "PNG48:out.png", FILE_PNG, true },
	{ "png_rgba16", "-depth 16", "PNG64:out.png", FILE_PNG, true },
	{ "png_palette", "-alpha off -colors 12", "PNG8:out.png", FILE_PNG, true },
	{ "png_palette_alpha", "-channel A -threshold 50% +channel -colors 12", "PNG8:out.png",
	  FILE_PNG, true },
	{ "png_grey8", "-alpha off -colorspace Gray -depth 8", "PNG:out.png", FILE_PNG, true },
	{ "png_grey2", "-alpha off -colorspace Gray -depth 2", "PNG:out.png", FILE_PNG, true },
	{ "png_grey_alpha", "-colorspace Gray -type GrayscaleAlpha -depth 8", "PNG:out.png", FILE_PNG,
	  true },
	{ "tiff_le_rgb", "-alpha off -endian LSB", "TIFF:out.tif", FILE_TIFF, true },
	{ "tiff_be_rgb", "-alpha off -endian MSB", "TIFF:out.tif", FILE_TIFF, true },
	{ "tiff_le_rgba", "-endian LSB", "TIFF:out.tif", FILE_TIFF, true },
	{ "tiff_be_rgba", "-endian MSB", "TIFF:out.tif", FILE_TIFF, true },
	{ "tiff_lzw_rgba", "-compress LZW", "TIFF:out.tif", FILE_TIFF, true },
	{ "tiff_grey", "-alpha off -colorspace Gray -depth 8", "TIFF:out.tif", FILE_TIFF, true },
	{ "tiff_16bit", "-alpha off -depth 16", "TIFF:out.tif", FILE_TIFF, false },
	{ "jpeg_jfif", "-alpha off -quality 95", "JPEG:out.jpg", FILE_JPEG, false },
	{ "jpeg_grey", "-alpha off -colorspace Gray -quality 95", "JPEG:out.jpg", FILE_JPEG, false },
	{ "jpeg_444", "-alpha off -quality 95 -sampling-factor 1x1", "JPEG:out.jpg", FILE_JPEG, false },
	{ "jpeg_progressive", "-alpha off -quality 95 -interlace Plane", "JPEG:out.jpg", FILE_JPEG,
	  false },
};

const StillCase &still_case(const char *name)
{
	for(const StillCase &c : still_cases)
		if(!strcmp(c.name, name)) return c;
	// An unknown name is a mistake in the test itself, so the run ends instead of going on with
	// some other row.
	abort();
}

// googletest finds this by argument-dependent lookup, so it has to stay in StillCase's namespace;
// failures then show the name instead of raw bytes.
void PrintTo(const StillCase &c, std::ostream *out) { *out << c.name; }

std::string make_still(const std::string &dir, const StillCase &c)
{
	// The fixed seed gives the same source picture on each call, so two files differ by their
	// options alone.
	const std::string pam = write_pam(dir + "/in.pam", test_rgba(W, H, 5), W, H);
	const std::string output = c.output;
	// The format prefix is for convert and is no part of the file name: "PNG24:out.png" has its
	// colon at 5, which leaves "out.png".
	const std::string path = dir + "/" + output.substr(output.find(':') + 1);
	run_command("cd '" + dir + "' && convert in.pam " + c.options + " " + output);
	return path;
}

// A JFIF file turned into an Exif one: the APP0 segment replaced by an APP1
// segment with a minimal Exif header, as cameras write.
std::string to_exif(const std::string &data)
{
	// Bytes 2 and 3 hold the first marker after the start of image; without an APP0 there the data
	// comes back unchanged.
	if(data.size() < 4 || (uint8_t)data[3] != 0xe0) return data;
	// The segment length counts its own two bytes but not the marker, so the next segment starts
	// at 4 plus the length: a length of 16 gives 20.
	const size_t app0 = 4 + ((uint8_t)data[4] << 8 | (uint8_t)data[5]);
	// The TIFF header, then an empty directory.
	const std::string exif("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20);
	std::string out = data.substr(0, 2);
	out += "\xff\xe1";
	// The new length counts itself as well, 20 + 2 = 22, and is stored high byte first.
	out += (char)((exif.size() + 2) >> 8);
	out += (char)((exif.size() + 2) & 0xff);
	out += exif;
	out += data.substr(app0);
	return out;
}

// Members are destroyed in reverse order, so asset must stay declared before file: the File then
// goes first, while the Asset it was given still exists.
struct Opened
{
	explicit Opened(const std::string &path) : asset(path.c_str())
	{
		// The result is kept for the caller to judge, since googletest's ASSERT macros cannot be
		// used in a constructor.
		result = file.try_to_open_file(nullptr, &asset, 1, 0);
	}
	Asset asset;
	File file;
	int result;
};

void expect_picture(const std::string &path, int format, bool exact)
{
	const Bytes reference = magick_rgba(path);
	// This stops the comparison early when ImageMagick gave no output or another size; 37 * 23 * 4
	// is 3404 bytes.
	ASSERT_EQ(reference.size(), (size_t)W * H * 4) << path;
	Opened opened(path);
	ASSERT_EQ(opened.result, TRY_OPEN_OK) << path;
	EXPECT_EQ(opened.asset.format, format);
	EXPECT_EQ(opened.asset.width, W);
	EXPECT_EQ(opened.asset.height, H);
	EXPECT_EQ(opened.asset.layers, 1);
	EXPECT_EQ(opened.asset.video_data, 1);
	// A still has no length of its own, which is reported as -1 whatever the frame rate.
	EXPECT_EQ(opened.file.get_video_length(25), -1);

	// The frame isn't deleted here: the File hands out the same pointer again below.
	VFrame *frame = opened.file.read_frame(0, 0);
	ASSERT_TRUE(frame);
	const Bytes pixels = frame_rgba(frame);
	if(exact)
		EXPECT_TRUE(pixels == reference) << path;
	else
	{
		// 40 dB allows a mean squared error of about 6.5 per colour sample (65025 / 10000).
		// Buffers of unequal size score 0 and fail too.
		EXPECT_GE(psnr_rgb(pixels, reference), 40.0) << path;
		// psnr_rgb skips alpha, so it is checked separately, from byte 3 in steps of 4.
		for(size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255);
	}
	// The same frame answers every later request.
	opened.file.set_video_position(7, 25);
	EXPECT_EQ(opened.file.read_frame(0, 0), frame);
	// One frame of four bytes per pixel is held, however many positions were asked for.
	EXPECT_EQ(opened.file.get_memory_usage(), (long)W * H * 4);
}

class StillFormat : public testing::TestWithParam<StillCase>
{};

TEST_P(StillFormat, OpensWithImageMagicksPixels)
{
	const std::string dir = make_temp_dir("still");
	const std::string path = make_still(dir, GetParam());
	expect_picture(path, GetParam().format, GetParam().exact);
}

INSTANTIATE_TEST_SUITE_P(Stills, StillFormat, testing::ValuesIn(still_cases),
						 [](const testing::TestParamInfo<StillCase> &info) {
							 return std::string(info.param.name);
						 });

// ImageMagick's 8-bit output of a 16-bit grey picture is not rounded from
// its stored samples, so those samples are the judge: each is rounded to
// the nearest 8-bit value.
TEST(Stills, Grey16PNGRoundsItsSamples)
{
	const std::string dir = make_temp_dir("grey16");
	const StillCase grey16 = { "png_grey16", "-alpha off -colorspace Gray -depth 16", "PNG:out.png",
							   FILE_PNG, true };
	const std::string path = make_still(dir, grey16);
	const std::string samples =
		testing_support::command_output("convert '" + path + "' -endian MSB -depth 16 gray:-");
	// Two bytes per pixel, 1702 in all; the loop below indexes by this size.
	ASSERT_EQ(samples.size(), (size_t)W * H * 2);
	Opened opened(path);
	ASSERT_EQ(opened.result, TRY_OPEN_OK);
	const Bytes pixels = frame_rgba(opened.file.read_frame(0, 0));
	ASSERT_EQ(pixels.size(), (size_t)W * H * 4);
	for(int i = 0; i < W * H; i++)
	{
		// The casts keep bytes of 0x80 and above from being sign-extended before they are joined,
		// high byte first.
		const int value = (uint8_t)samples[2 * i] << 8 | (uint8_t)samples[2 * i + 1];
		// 65535 / 255 is 257, so this maps the full ranges onto each other. A sample of 255 gives
		// 0.99 and rounds to 1, where taking the high byte would give 0.
		const int expected = (int)std::lround(value / 257.0);
		ASSERT_EQ(pixels[4 * i], expected) << i;
		ASSERT_EQ(pixels[4 * i + 1], expected) << i;
		ASSERT_EQ(pixels[4 * i + 2], expected) << i;
		ASSERT_EQ(pixels[4 * i + 3], 255) << i;
	}
}

TEST(Stills, ExifJPEGOpensLikeJFIF)
{
	const std::string dir = make_temp_dir("exif");
	const std::string jfif = read_file(make_still(dir, still_case("jpeg_jfif")));
	// The identifier follows two bytes each of start marker, APP0 marker and length; to_exif
	// relies on this layout.
	ASSERT_EQ(jfif.substr(6, 4), "JFIF");
	const std::string exif = to_exif(jfif);
	// Shows that the segment was really replaced, as to_exif can also return its input as it was.
	ASSERT_EQ(exif.substr(6, 4), "Exif");
	write_file(dir + "/camera.jpg", exif);
	expect_picture(dir + "/camera.jpg", FILE_JPEG, false);
}

// A PNG whose header states a size, with its checksum made right, so that
// only the size is wrong.
std::string png_with_size(std::string data, uint32_t w, uint32_t h)
{
	auto put = [&](size_t at, uint32_t v) {
		// Big-endian, as PNG stores its numbers: 100000 becomes 00 01 86 a0.
		for(int i = 0; i < 4; i++) data[at + i] = (char)(v >> (24 - 8 * i));
	};
	// Eight signature bytes, the chunk length and the chunk type come before the width at 16; the
	// height follows at 20.
	put(16, w);
	put(20, h);
	// The checksum covers the type and 13 data bytes, 17 from offset 12, and is stored right after
	// them at 29. It must be computed after both sizes are in place.
	put(29, crc32(0, reinterpret_cast<const Bytef *>(data.data() + 12), 17));
	return data;
}

// A JPEG whose frame header states another width.
std::string jpeg_with_width(std::string data, uint16_t w)
{
	// Looks for a baseline or progressive frame header. After the marker come two length bytes,
	// one of precision and two of height, which puts the width at i + 7. The bound keeps i + 8
	// inside the data.
	for(size_t i = 2; i + 8 < data.size(); i++)
		if((uint8_t)data[i] == 0xff &&
		   ((uint8_t)data[i + 1] == 0xc0 || (uint8_t)data[i + 1] == 0xc2))
		{
			data[i + 7] = (char)(w >> 8);
			data[i + 8] = (char)(w & 0xff);
			break;
		}
	return data;
}

TEST(Stills, DamagedAndTruncatedStillsFailToOpen)
{
	const std::string dir = make_temp_dir("damaged");
	const std::string png = read_file(make_still(dir, still_case("png_rgba8")));
	const std::string tiff = read_file(make_still(dir, still_case("tiff_le_rgba")));
	const std::string jpeg = read_file(make_still(dir, still_case("jpeg_jfif")));
	std::string png_bad_data = png;
	// Starting at 60 leaves the signature and the header chunk, 33 bytes together, intact, so the
	// file still begins as a PNG.
	for(size_t i = 60; i < png.size() - 20; i += 7) png_bad_data[i] ^= 0x5a;
	std::string jpeg_bad_tables = jpeg;
	for(size_t i = 20; i < 200; i++) jpeg_bad_tables[i] = (char)0xff;

	// The leading signature bytes survive in these cases, so the expected answer is
	// TRY_OPEN_FAILED and not TRY_OPEN_UNKNOWN.
	const struct
	{
		const char *name;
		std::string data;
	} cases[] = {
		{ "png_truncated", png.substr(0, png.size() / 2) },
		{ "png_header_only", png.substr(0, 33) },
		{ "png_bad_data", png_bad_data },
		{ "png_too_wide", png_with_size(png, 100000, H) },
		{ "png_zero_size", png_with_size(png, 0, 0) },
		{ "jpeg_truncated", jpeg.substr(0, jpeg.size() / 2) },
		{ "jpeg_signature_only", jpeg.substr(0, 3) },
		{ "jpeg_bad_tables", jpeg_bad_tables },
		{ "jpeg_too_wide", jpeg_with_width(jpeg, 20000) },
		{ "tiff_truncated", tiff.substr(0, tiff.size() / 2) },
		{ "tiff_header_only", tiff.substr(0, 8) },
	};
	for(const auto &c : cases)
	{
		const std::string path = dir + "/" + c.name;
		write_file(path, c.data);
		Opened opened(path);
		EXPECT_EQ(opened.result, TRY_OPEN_FAILED) << c.name;
		// After a failed open there must be no partly decoded frame to hand out.
		EXPECT_FALSE(opened.file.read_frame(0, 0)) << c.name;
	}
}

TEST(Stills, SignaturesPickTheFormat)
{
	const std::string dir = make_temp_dir("probe");
	// These contain fragments of signatures without a whole one, so no format may claim them; the
	// explicit length keeps the zero bytes in the last string.
	const struct
	{
		const char *name;
		std::string data;
		int result;
	} cases[] = {
		// Two letters "II" alone make no TIFF.
		{ "two_letters", std::string("II hello, this is plain text\n"), TRY_OPEN_UNKNOWN },
		{ "mm_text", std::string("MM is no TIFF either\n"), TRY_OPEN_UNKNOWN },
		{ "jfif_text_only", std::string("\0\0\0\0\0\0JFIF\0\0\0\0", 14), TRY_OPEN_UNKNOWN },
	};
	for(const auto &c : cases)
	{
		write_file(dir + "/" + c.name, c.data);
		Opened opened(dir + "/" + c.name);
		EXPECT_EQ(opened.result, c.result) << c.name;
	}
}

TEST(Stills, ReadFrameTransfersIntoTheCallersFrame)
{
	const std::string dir = make_temp_dir("transfer");
	const std::string path = make_still(dir, still_case("png_rgb8"));
	const Bytes reference = magick_rgba(path);
	Opened opened(path);
	ASSERT_EQ(opened.result, TRY_OPEN_OK);
	VFrame output(nullptr, W, H, VFRAME_VPIXEL, -1);
	for(long position : { 0L, 3L, 1000L })
	{
		// Clearing first means that pixels left by the previous position cannot satisfy the
		// comparison.
		output.clear_frame();
		opened.file.set_video_position(position, 25);
		EXPECT_EQ(opened.file.read_frame(&output, nullptr, 0, 0, 0, W, H, 0, 0, W, H, 255, 0, 0, 0),
				  0);
		EXPECT_TRUE(frame_rgba(&output) == reference) << position;
	}
}

TEST(Stills, FormatNamesRoundTrip)
{
	File file;
	// Unknown names turn into code 0, so a format absent from either table would not come back as
	// itself.
	for(int code : { FILE_PNG, FILE_JPEG, FILE_TIFF, FILE_JPEG_LIST })
		EXPECT_EQ(file.strtoformat(nullptr, file.formattostr(nullptr, code)), code);
}

} // namespace
