// The "raw " and "png " video codecs against ffmpeg: files ffmpeg wrote decode
// to ffmpeg's own pixels, files written here are read back by ffmpeg, and
// damaged frames give a failed read.  Both codecs are lossless, so the bound
// is equality.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "media/mov/rawvideo.h"
#include "video_helpers.h"

using namespace video_test;

namespace {

struct FfmpegCase
{
	const char *name;
	const char *options; // ffmpeg codec options of the movie
	int width, height;
	int cmodel;          // the model decoded here
	const char *pix_fmt; // ffmpeg's decode to compare with
	int bytes;
	bool scaled = false;  // through decode_scaled even for RGB-8 Bit
	double min_psnr = 99; // 99: equal
};

const FfmpegCase ffmpeg_cases[] = {
	{ "png_rgb24", "-c:v png -pix_fmt rgb24", 64, 48, CMODEL_RGB888, "rgb24", 3 },
	{ "png_odd_size", "-c:v png -pix_fmt rgb24", 63, 37, CMODEL_RGB888, "rgb24", 3 },
	{ "png_rgba_as_rgba", "-c:v png -pix_fmt rgba", 40, 30, CMODEL_RGBA8888, "rgba", 4 },
	{ "png_rgb48", "-c:v png -pix_fmt rgb48be", 40, 30, CMODEL_RGB888, "rgb24", 3, false, 45 },
	{ "png_gray", "-c:v png -pix_fmt gray", 40, 30, CMODEL_RGB888, "rgb24", 3 },
	{ "png_palette", "-c:v png -pix_fmt pal8", 40, 30, CMODEL_RGB888, "rgb24", 3 },
	{ "png_gray_alpha", "-c:v png -pix_fmt ya8", 40, 30, CMODEL_RGBA8888, "rgba", 4 },
	{ "png_rgb_as_rgba", "-c:v png -pix_fmt rgb24", 40, 30, CMODEL_RGBA8888, "rgba", 4 },
	{ "raw_rgb24", "-c:v rawvideo -pix_fmt rgb24", 64, 48, CMODEL_RGB888, "rgb24", 3 },
	{ "raw_rgb24_odd", "-c:v rawvideo -pix_fmt rgb24", 65, 33, CMODEL_RGB888, "rgb24", 3 },
	{ "raw_rgb24_odd_scaled", "-c:v rawvideo -pix_fmt rgb24", 65, 33, CMODEL_RGB888, "rgb24", 3,
	  true },
	{ "raw_argb_as_rgba", "-c:v rawvideo -pix_fmt argb", 40, 30, CMODEL_RGBA8888, "rgba", 4 },
	{ "raw_argb_as_rgb", "-c:v rawvideo -pix_fmt argb", 40, 30, CMODEL_RGB888, "rgb24", 3, true },
};

void PrintTo(const FfmpegCase &c, std::ostream *out) { *out << c.name; }

class FfmpegMovie : public testing::TestWithParam<FfmpegCase>
{};

// Decoding a movie that ffmpeg wrote gives exactly ffmpeg's own pixels.
TEST_P(FfmpegMovie, DecodesLikeFfmpeg)
{
	const FfmpegCase &c = GetParam();
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/in.mov";
	// Alpha varies across the picture, so that an alpha byte out of place shows.
	std::string command =
		"ffmpeg -v error -y " + lavfi_source(c.width, c.height) +
		" -vf 'format=rgba,geq=r=r(X\\,Y):g=g(X\\,Y):b=b(X\\,Y):a=X*255/W' -frames:v 3 " +
		c.options + " " + shell_quote(path);
	ASSERT_TRUE(run(command)) << command;
	Bytes expected = ffmpeg_decode(path, c.pix_fmt);
	ASSERT_EQ(expected.size(), static_cast<size_t>(c.width) * c.height * c.bytes * 3);

	int cmodel = c.cmodel;
	int frames = 0;
	Bytes ours;
	if(c.scaled)
	{
		quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
		ASSERT_NE(file, nullptr);
		ours.resize(expected.size());
		frames = static_cast<int>(quicktime_video_length(file, 0));
		for(int f = 0; f < frames; f++)
		{
			std::vector<unsigned char *> rows = rows_of(ours, f, c.width, c.height, 3);
			ASSERT_EQ(quicktime_decode_scaled(file, 0, 0, c.width, c.height, c.width, c.height,
											  cmodel, rows.data(), 0),
					  0);
		}
		quicktime_close(file);
	}
	else
		ours = library_decode(path, cmodel, c.bytes, &frames);
	EXPECT_EQ(frames, 3);
	ASSERT_EQ(ours.size(), expected.size());
	// 16-bit samples are rounded to 8 bits a little differently by ffmpeg.
	EXPECT_GE(psnr(ours, expected), c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(RawPngCodecs, FfmpegMovie, testing::ValuesIn(ffmpeg_cases),
						 [](const testing::TestParamInfo<FfmpegCase> &info) {
							 return std::string(info.param.name);
						 });

struct WriteCase
{
	const char *name;
	const char *codec;
	int depth;
	int width, height;
	const char *tag;
};

const WriteCase write_cases[] = {
	{ "raw24", "raw ", 24, 64, 48, "raw " },     { "raw24_odd", "raw ", 24, 61, 35, "raw " },
	{ "raw32", "raw ", 32, 40, 30, "raw " },     { "png24", "png ", 24, 64, 48, "png " },
	{ "png24_odd", "png ", 24, 61, 35, "png " }, { "png32", "png ", 32, 40, 30, "png " },
};

void PrintTo(const WriteCase &c, std::ostream *out) { *out << c.name; }

class WrittenMovie : public testing::TestWithParam<WriteCase>
{};

// What the codecs write, ffmpeg reads back pixel for pixel, with the right
// code, size, rate and frame count; the caller's frames are left as they were.
TEST_P(WrittenMovie, ReadsBackInFfmpeg)
{
	const WriteCase &c = GetParam();
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/out.mov";
	const char *pix_fmt = c.depth == 32 ? "rgba" : "rgb24";
	int bytes = c.depth / 8;
	Bytes source = ffmpeg_picture(dir, c.width, c.height, 4, pix_fmt);
	ASSERT_EQ(source.size(), static_cast<size_t>(c.width) * c.height * bytes * 4);
	if(c.depth == 32)
		for(size_t k = 3; k < source.size(); k += 4) source[k] = static_cast<unsigned char>(k * 7);

	Bytes frames = source;
	ASSERT_TRUE(write_movie(path, c.codec, c.width, c.height, 4, frames, bytes, c.depth));
	EXPECT_EQ(ffmpeg_stream_summary(path), std::string(c.tag) + " " + std::to_string(c.width) +
											   "x" + std::to_string(c.height) + " 25/1 4");
	Bytes decoded = ffmpeg_decode(path, pix_fmt);
	EXPECT_TRUE(decoded == source) << "PSNR " << psnr(decoded, source);
	// Read back through the library as well.
	Bytes ours = library_decode(path, c.depth == 32 ? CMODEL_RGBA8888 : CMODEL_RGB888, bytes);
	EXPECT_TRUE(ours == source) << "PSNR " << psnr(ours, source);
}

INSTANTIATE_TEST_SUITE_P(RawPngCodecs, WrittenMovie, testing::ValuesIn(write_cases),
						 [](const testing::TestParamInfo<WriteCase> &info) {
							 return std::string(info.param.name);
						 });

TEST(RawPngCodecs, EncodingLeavesTheCallersRowsAlone)
{
	std::string path = testing_support::make_temp_dir("mov") + "/argb.mov";
	Bytes pixels = { 1, 2, 3, 4, 5, 6, 7, 8 };
	Bytes before = pixels;
	ASSERT_TRUE(write_movie(path, "raw ", 2, 1, 1, pixels, 4, 32));
	// write_movie works on a copy; encode once more on these rows directly.
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	ASSERT_NE(file, nullptr);
	quicktime_set_video(file, 1, 2, 1, 25, "raw ");
	quicktime_set_depth(file, 32, 0);
	unsigned char *rows[1] = { pixels.data() };
	EXPECT_EQ(quicktime_encode_video(file, rows, 0), 0);
	quicktime_close(file);
	EXPECT_EQ(pixels, before);
	EXPECT_EQ(ffmpeg_packets(path), (Bytes{ 4, 1, 2, 3, 8, 5, 6, 7 }));
}

// A stored alpha-first frame in the three models "raw " serves, read in place
// (rows in one block) and through the codec's frame (rows apart).
TEST(RawPngCodecs, AlphaFirstFrameInEachModel)
{
	std::string path = testing_support::make_temp_dir("mov") + "/argb.mov";
	const Bytes row = { 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80 };
	Bytes frame = row;
	frame.insert(frame.end(), row.begin(), row.end());
	ASSERT_TRUE(write_samples(path, "raw ", 2, 2, { frame }, 32));
	struct Case
	{
		int cmodel;
		int bytes;
		Bytes expected;
	};
	const Case cases[] = {
		{ CMODEL_RGB888, 3, { 0x20, 0x30, 0x40, 0x60, 0x70, 0x80 } },
		{ CMODEL_RGBA8888, 4, { 0x20, 0x30, 0x40, 0x10, 0x60, 0x70, 0x80, 0x50 } },
		{ CMODEL_BGR8888, 4, { 0x40, 0x30, 0x20, 0xEE, 0x80, 0x70, 0x60, 0xEE } },
	};
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_video_depth(file, 0), 32);
	for(const Case &c : cases)
	{
		for(bool apart : { false, true })
		{
			Bytes out(64, 0xEE);
			int row_bytes = 2 * c.bytes;
			unsigned char *rows[2] = { out.data(), out.data() + row_bytes + (apart ? 8 : 0) };
			quicktime_set_video_position(file, 0, 0);
			ASSERT_EQ(quicktime_decode_scaled(file, 0, 0, 2, 2, 2, 2, c.cmodel, rows, 0), 0);
			for(unsigned char *r : rows)
			{
				Bytes got(r, r + row_bytes);
				// Read in place, the fourth byte of model 6 holds the stored alpha.
				if(c.cmodel == CMODEL_BGR8888 && !apart)
				{
					EXPECT_EQ(got[3], 0x10);
					EXPECT_EQ(got[7], 0x50);
					got[3] = got[7] = 0xEE;
				}
				EXPECT_EQ(got, c.expected) << c.cmodel << (apart ? " copied" : " in place");
			}
		}
	}
	quicktime_close(file);
}

TEST(RawPngCodecs, ScaledDecodePicksSourcePixels)
{
	std::string path = testing_support::make_temp_dir("mov") + "/scale.mov";
	Bytes frame(4 * 2 * 3);
	for(size_t k = 0; k < frame.size(); k++) frame[k] = static_cast<unsigned char>(k);
	ASSERT_TRUE(write_samples(path, "raw ", 4, 2, { frame }));
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	Bytes out(6);
	unsigned char *rows[1] = { out.data() };
	ASSERT_EQ(quicktime_decode_scaled(file, 0, 0, 4, 2, 2, 1, CMODEL_RGB888, rows, 0), 0);
	EXPECT_EQ(out, (Bytes{ 0, 1, 2, 6, 7, 8 }));
	// A crop rectangle reaching past the frame is cut to it.
	Bytes wide(3 * 8 * 2, 0xEE);
	std::vector<unsigned char *> wide_rows = { wide.data(), wide.data() + 24 };
	quicktime_set_video_position(file, 0, 0);
	ASSERT_EQ(
		quicktime_decode_scaled(file, 2, 1, 100, 100, 2, 1, CMODEL_RGB888, wide_rows.data(), 0), 0);
	EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 6), (Bytes{ 18, 19, 20, 21, 22, 23 }));
	quicktime_close(file);
}

// Frames come from the sample description's size even when the track header
// states another display size.
TEST(RawPngCodecs, FrameSizeComesFromTheSampleDescription)
{
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/display.mov";
	Bytes source = ffmpeg_picture(dir, 32, 16, 1, "rgb24");
	ASSERT_FALSE(source.empty());
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	ASSERT_NE(file, nullptr);
	quicktime_set_video(file, 1, 32, 16, 25, "raw ");
	file->video_maps[0].track->tkhd.track_width = 48;
	file->video_maps[0].track->tkhd.track_height = 24;
	std::vector<unsigned char *> rows = rows_of(source, 0, 32, 16, 3);
	ASSERT_EQ(quicktime_encode_video(file, rows.data(), 0), 0);
	quicktime_close(file);
	EXPECT_EQ(ffmpeg_packets(path).size(), source.size());

	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	Bytes out(48 * 24 * 3, 0);
	std::vector<unsigned char *> out_rows = rows_of(out, 0, 48, 24, 3);
	// The whole-track decode asks for the display size: the stored 32x16
	// picture is cut to itself, never read past.
	EXPECT_EQ(quicktime_decode_video(file, out_rows.data(), 0), 0);
	quicktime_close(file);
	EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), Bytes(source.begin(), source.begin() + 3));
}

struct DamagedCase
{
	const char *name;
	const char *codec;
	int width, height;
	int kind; // 0 short frame, 1 PNG of another size, 2 cut PNG, 3 bytes that are no PNG
};

const DamagedCase damaged_cases[] = {
	{ "raw_short", "raw ", 32, 16, 0 },
	{ "png_other_size_larger", "png ", 32, 16, 1 },
	{ "png_other_size_smaller", "png ", 64, 48, 1 },
	{ "png_cut", "png ", 32, 16, 2 },
	{ "png_garbage", "png ", 32, 16, 3 },
};

void PrintTo(const DamagedCase &c, std::ostream *out) { *out << c.name; }

class DamagedFrame : public testing::TestWithParam<DamagedCase>
{};

TEST_P(DamagedFrame, FailsTheReadWithoutHarm)
{
	const DamagedCase &c = GetParam();
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/damaged.mov";
	Bytes sample;
	if(c.kind == 0)
		sample.assign(c.width * c.height * 3 - 5, 7);
	else if(c.kind == 3)
		sample.assign(500, 0x5A);
	else
	{
		std::string png = dir + "/frame.png";
		int w = c.kind == 1 ? (c.width == 32 ? 48 : 40) : c.width;
		int h = c.kind == 1 ? (c.width == 32 ? 40 : 20) : c.height;
		ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi_source(w, h) +
						" -frames:v 1 -pix_fmt rgb24 " + shell_quote(png)));
		sample = read_bytes(png);
		if(c.kind == 2) sample.resize(sample.size() / 2);
	}
	ASSERT_TRUE(write_samples(path, c.codec, c.width, c.height, { sample }));

	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	Bytes out(c.width * c.height * 3, 0xEE);
	std::vector<unsigned char *> rows = rows_of(out, 0, c.width, c.height, 3);
	EXPECT_NE(quicktime_decode_video(file, rows.data(), 0), 0);
	// The handle stays usable.
	quicktime_set_video_position(file, 0, 0);
	EXPECT_NE(quicktime_decode_video(file, rows.data(), 0), 0);
	quicktime_close(file);
}

INSTANTIATE_TEST_SUITE_P(RawPngCodecs, DamagedFrame, testing::ValuesIn(damaged_cases),
						 [](const testing::TestParamInfo<DamagedCase> &info) {
							 return std::string(info.param.name);
						 });

TEST(RawPngCodecs, ScaleTables)
{
	quicktime_scaletable *table = quicktime_new_scaletable(640, 480, 320, 240);
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(table->input_x[1], 2);
	EXPECT_EQ(table->input_y[239], 478);
	EXPECT_EQ(quicktime_compare_scaletable(table, 640, 480, 320, 240), 0);
	EXPECT_EQ(quicktime_compare_scaletable(table, 640, 480, 320, 241), 1);
	EXPECT_EQ(quicktime_identity_scaletable(table), 0);
	quicktime_delete_scaletable(table);

	unsigned char frame[24];
	unsigned char *consecutive[2] = { frame, frame + 12 };
	unsigned char *apart[2] = { frame, frame + 13 };
	EXPECT_EQ(quicktime_raw_rows_consecutive(consecutive, 4, 2, 3), 1);
	EXPECT_EQ(quicktime_raw_rows_consecutive(apart, 4, 2, 3), 0);
	EXPECT_EQ(quicktime_raw_rows_consecutive(apart, 4, 1, 3), 1);
}

} // namespace

namespace {

// A depth-32 "png " track holds R, G, B, A images; RGB-8 Bit rows get the
// colour alone, whatever the file holds, and RGBA-8 Bit rows the alpha too.
TEST(RawPngCodecs, Depth32PngRowsFollowTheColourModel)
{
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/alpha.mov";
	Bytes source = ffmpeg_picture(dir, 16, 8, 1, "rgba");
	ASSERT_FALSE(source.empty());
	for(size_t k = 3; k < source.size(); k += 4) source[k] = static_cast<unsigned char>(k);
	ASSERT_TRUE(write_movie(path, "png ", 16, 8, 1, source, 4, 32));
	EXPECT_NE(ffmpeg_stream_line(path).find("rgba"), std::string::npos) << ffmpeg_stream_line(path);
	Bytes colour;
	for(size_t k = 0; k < source.size(); k++)
		if(k % 4 != 3) colour.push_back(source[k]);

	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	Bytes rgb(16 * 8 * 3);
	std::vector<unsigned char *> rgb_rows = rows_of(rgb, 0, 16, 8, 3);
	ASSERT_EQ(quicktime_decode_video(file, rgb_rows.data(), 0), 0);
	EXPECT_EQ(rgb, colour);
	Bytes rgba(source.size());
	std::vector<unsigned char *> rgba_rows = rows_of(rgba, 0, 16, 8, 4);
	quicktime_set_video_position(file, 0, 0);
	ASSERT_EQ(
		quicktime_decode_scaled(file, 0, 0, 16, 8, 16, 8, CMODEL_RGBA8888, rgba_rows.data(), 0), 0);
	EXPECT_EQ(rgba, source);
	quicktime_close(file);
}

TEST(RawPngCodecs, CompressionLevelChangesTheSize)
{
	std::string dir = testing_support::make_temp_dir("mov");
	Bytes source = ffmpeg_picture(dir, 64, 48, 1, "rgb24");
	ASSERT_FALSE(source.empty());
	int64_t sizes[2];
	for(int level : { 0, 9 })
	{
		std::string path = dir + "/level" + std::to_string(level) + ".mov";
		quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
		ASSERT_NE(file, nullptr);
		quicktime_set_video(file, 1, 64, 48, 25, "png ");
		quicktime_set_png(file, level);
		std::vector<unsigned char *> rows = rows_of(source, 0, 64, 48, 3);
		ASSERT_EQ(quicktime_encode_video(file, rows.data(), 0), 0);
		quicktime_close(file);
		sizes[level ? 1 : 0] = static_cast<int64_t>(ffmpeg_packets(path).size());
		EXPECT_TRUE(ffmpeg_decode(path, "rgb24") == source);
	}
	EXPECT_GT(sizes[0], sizes[1]);
	EXPECT_GT(sizes[0], 64 * 48 * 3);
}

} // namespace
