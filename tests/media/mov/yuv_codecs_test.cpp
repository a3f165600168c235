// The "yuv2", "yuv4" and "yv12" video codecs against ffmpeg.  ffmpeg writes
// and reads "yuv2" itself; the other two layouts it cannot put into a movie,
// so their samples are made from ffmpeg's planar 4:2:0 pictures, and what is
// written here is taken out of the movie by ffmpeg's demuxer and judged by
// ffmpeg (planar 4:2:0) or by the block formula below ("yuv4").
//
// Bound: the decoded pictures are within 28 dB PSNR of ffmpeg's decode of the
// same samples or of the pictures written (chroma is subsampled, so equality
// is not expected; a picture one pixel out of place gives less than 20 dB).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "video_helpers.h"

using namespace video_test;

namespace {

constexpr double min_psnr = 28;

int clamp8(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Full-range BT.601, the layout's own definition, in floating point.
void yuv_to_rgb(int y, int u, int v, unsigned char *rgb)
{
	rgb[0] = static_cast<unsigned char>(clamp8(y + 1.402 * v));
	rgb[1] = static_cast<unsigned char>(clamp8(y - 0.344136 * u - 0.714136 * v));
	rgb[2] = static_cast<unsigned char>(clamp8(y + 1.772 * u));
}

// "yuv4" samples: block rows of U, V (signed) and four Y for every 2x2 pixels.
Bytes yuv4_from_planes(const Bytes &planes, int width, int height)
{
	int bytes_per_row = 6 * ((width + 1) / 2);
	int rows = (height + 1) / 2;
	int cw = (width + 1) / 2, ch = (height + 1) / 2;
	const unsigned char *y = planes.data(), *u = y + width * height, *v = u + cw * ch;
	Bytes out(static_cast<size_t>(bytes_per_row) * rows);
	for(int k = 0; k < rows; k++)
		for(int c = 0; c < cw; c++)
		{
			unsigned char *b = out.data() + k * bytes_per_row + 6 * c;
			int x0 = 2 * c, x1 = std::min(2 * c + 1, width - 1), y0 = 2 * k,
				y1 = std::min(2 * k + 1, height - 1);
			b[0] = static_cast<unsigned char>(u[k * cw + c] - 128);
			b[1] = static_cast<unsigned char>(v[k * cw + c] - 128);
			b[2] = y[y0 * width + x0];
			b[3] = y[y0 * width + x1];
			b[4] = y[y1 * width + x0];
			b[5] = y[y1 * width + x1];
		}
	return out;
}

Bytes yuv4_to_rgb(const Bytes &sample, int width, int height)
{
	int bytes_per_row = 6 * ((width + 1) / 2);
	Bytes rgb(static_cast<size_t>(width) * height * 3);
	for(int i = 0; i < height; i++)
		for(int x = 0; x < width; x++)
		{
			const unsigned char *b = sample.data() + (i / 2) * bytes_per_row + 6 * (x / 2);
			int luma = b[2 + (i % 2) * 2 + x % 2];
			yuv_to_rgb(luma, static_cast<signed char>(b[0]), static_cast<signed char>(b[1]),
					   &rgb[(i * width + x) * 3]);
		}
	return rgb;
}

// "yuv2" samples: lines of Y0 U Y1 V (signed chroma) for pairs of pixels,
// an even number of pixels a line.
Bytes yuv2_to_rgb(const Bytes &sample, int width, int height)
{
	size_t line = 4 * static_cast<size_t>((width + 1) / 2);
	if(sample.size() < line * height) return {};
	Bytes rgb(static_cast<size_t>(width) * height * 3);
	for(int i = 0; i < height; i++)
		for(int x = 0; x < width; x++)
		{
			const unsigned char *pair = sample.data() + i * line + 4 * (x / 2);
			yuv_to_rgb(pair[(x % 2) * 2], static_cast<signed char>(pair[1]),
					   static_cast<signed char>(pair[3]), &rgb[(i * width + x) * 3]);
		}
	return rgb;
}

// Pictures of ffmpeg's planar 4:2:0 bytes, decoded by ffmpeg as full range.
Bytes ffmpeg_yuv420p_to_rgb(const std::string &dir, const Bytes &planes, int width, int height)
{
	std::string in = dir + "/planes.yuv", out = dir + "/planes.rgb";
	if(!testing_support::write_file(in, std::string(planes.begin(), planes.end()))) return {};
	std::string size = std::to_string(width) + "x" + std::to_string(height);
	if(!run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + size + " -i " +
			shell_quote(in) +
			" -vf scale=in_range=full:out_range=full -pix_fmt rgb24 -f rawvideo " +
			shell_quote(out)))
		return {};
	return read_bytes(out);
}

// Full-range planar 4:2:0 pictures from the common source.
Bytes ffmpeg_yuv420p(const std::string &dir, int width, int height, int frames)
{
	std::string path = dir + "/source.yuv";
	if(!run("ffmpeg -v error -y " + lavfi_source(width, height) + " -frames:v " +
			std::to_string(frames) + " -vf scale=out_range=full -pix_fmt yuv420p -f rawvideo " +
			shell_quote(path)))
		return {};
	return read_bytes(path);
}

Bytes crop_rgb(const Bytes &frames, int width, int height, int count, int crop_w, int crop_h)
{
	Bytes out;
	for(int f = 0; f < count; f++)
		for(int i = 0; i < crop_h; i++)
		{
			auto row = frames.begin() + (static_cast<size_t>(f) * height + i) * width * 3;
			out.insert(out.end(), row, row + crop_w * 3);
		}
	return out;
}

// ---------------------------------------------------------------- files from ffmpeg

struct Size
{
	int width, height;
};

void PrintTo(const Size &s, std::ostream *out) { *out << s.width << "x" << s.height; }

class FfmpegYuv2 : public testing::TestWithParam<Size>
{};

TEST_P(FfmpegYuv2, DecodesLikeFfmpeg)
{
	Size s = GetParam();
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/in.mov";
	ASSERT_TRUE(
		run("ffmpeg -v error -y " + lavfi_source(s.width, s.height) +
			" -frames:v 3 -vf scale=out_range=full -c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2 " +
			shell_quote(path)));
	Bytes expected = ffmpeg_decode(path, "rgb24");
	ASSERT_EQ(expected.size(), static_cast<size_t>(s.width) * s.height * 9);
	int frames = 0;
	Bytes ours = library_decode(path, CMODEL_RGB888, 3, &frames);
	EXPECT_EQ(frames, 3);
	EXPECT_GE(psnr(ours, expected), min_psnr);
}

// ffmpeg's own pictures of odd-width packed 4:2:2 are unreliable, so the
// samples it stored are judged by the layout's formula instead.
TEST(YuvCodecs, FfmpegYuv2OfOddWidth)
{
	const int width = 61, height = 35;
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/in.mov";
	ASSERT_TRUE(
		run("ffmpeg -v error -y " + lavfi_source(width, height) +
			" -frames:v 1 -vf scale=out_range=full -c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2 " +
			shell_quote(path)));
	Bytes expected = yuv2_to_rgb(ffmpeg_packets(path), width, height);
	ASSERT_FALSE(expected.empty());
	EXPECT_GE(psnr(library_decode(path, CMODEL_RGB888, 3), expected), min_psnr);
}

INSTANTIATE_TEST_SUITE_P(YuvCodecs, FfmpegYuv2,
						 testing::Values(Size{ 64, 48 }, Size{ 66, 50 }, Size{ 62, 36 },
										 Size{ 720, 480 }),
						 [](const testing::TestParamInfo<Size> &info) {
							 return std::to_string(info.param.width) + "x" +
									std::to_string(info.param.height);
						 });

// Samples of ffmpeg's 4:2:0 pictures in both 4:2:0 layouts decode to ffmpeg's
// pictures of them.
TEST(YuvCodecs, FfmpegPlanesInYv12AndYuv4)
{
	const int width = 64, height = 48, frames = 2;
	std::string dir = testing_support::make_temp_dir("mov");
	Bytes planes = ffmpeg_yuv420p(dir, width, height, frames);
	size_t frame_bytes = width * height * 3 / 2;
	ASSERT_EQ(planes.size(), frame_bytes * frames);
	Bytes expected = ffmpeg_yuv420p_to_rgb(dir, planes, width, height);
	ASSERT_EQ(expected.size(), static_cast<size_t>(width) * height * 3 * frames);

	std::vector<Bytes> yv12, yuv4;
	for(int f = 0; f < frames; f++)
	{
		Bytes one(planes.begin() + f * frame_bytes, planes.begin() + (f + 1) * frame_bytes);
		yv12.push_back(one);
		yuv4.push_back(yuv4_from_planes(one, width, height));
	}
	for(auto [codec, samples] : { std::pair{ "yv12", yv12 }, std::pair{ "yuv4", yuv4 } })
	{
		SCOPED_TRACE(codec);
		std::string path = dir + "/" + codec + ".mov";
		ASSERT_TRUE(write_samples(path, codec, width, height, samples));
		Bytes ours = library_decode(path, CMODEL_RGB888, 3);
		EXPECT_GE(psnr(ours, expected), min_psnr);
	}
}

// ---------------------------------------------------------------- files written here

struct WriteCase
{
	const char *codec;
	int width, height;
	int64_t sample_bytes;
};

const WriteCase write_cases[] = {
	// "yuv2" lines are written at the width rounded up to even, as ffmpeg
	// reads them.
	{ "yuv2", 64, 48, 2 * 64 * 48 },       { "yuv2", 722, 16, 2 * 722 * 16 },
	{ "yuv2", 721, 16, 2 * 722 * 16 },     { "yuv2", 61, 35, 2 * 62 * 35 },
	{ "yuv2", 63, 35, 2 * 64 * 35 },       { "yuv4", 64, 48, 3 * 64 * 24 },
	{ "yuv4", 61, 35, (3 * 61 + 3) * 18 }, { "yv12", 64, 48, 64 * 48 * 3 / 2 },
	{ "yv12", 61, 35, 60 * 34 * 3 / 2 },
};

void PrintTo(const WriteCase &c, std::ostream *out)
{
	*out << c.codec << " " << c.width << "x" << c.height;
}

class WrittenYuv : public testing::TestWithParam<WriteCase>
{};

TEST_P(WrittenYuv, ReadsBackInFfmpeg)
{
	const WriteCase &c = GetParam();
	std::string dir = testing_support::make_temp_dir("mov");
	std::string path = dir + "/out.mov";
	const int frames = 3;
	Bytes source = ffmpeg_picture(dir, c.width, c.height, frames, "rgb24");
	ASSERT_EQ(source.size(), static_cast<size_t>(c.width) * c.height * 3 * frames);
	ASSERT_TRUE(write_movie(path, c.codec, c.width, c.height, frames, source, 3));

	// ffmpeg's view of the stream: code, size, rate and frame count.
	std::string line = ffmpeg_stream_line(path);
	std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
	EXPECT_NE(line.find(std::string("(") + c.codec + " /"), std::string::npos) << line;
	EXPECT_NE(line.find(size), std::string::npos) << line;
	EXPECT_NE(line.find(" 25 fps"), std::string::npos) << line;
	EXPECT_EQ(ffmpeg_packet_count(path), frames);
	if(std::string(c.codec) == "yuv2")
	{
		EXPECT_EQ(ffmpeg_stream_summary(path), std::string("yuv2 ") + size + " 25/1 3");
	}

	Bytes packets = ffmpeg_packets(path);
	ASSERT_EQ(packets.size(), static_cast<size_t>(c.sample_bytes) * frames);
	Bytes judged, reference = source;
	if(std::string(c.codec) == "yuv2" && c.width % 2 == 0)
		judged = ffmpeg_decode(path, "rgb24");
	else if(std::string(c.codec) == "yuv2")
	{
		for(int f = 0; f < frames; f++)
		{
			Bytes sample(packets.begin() + f * c.sample_bytes,
						 packets.begin() + (f + 1) * c.sample_bytes);
			Bytes rgb = yuv2_to_rgb(sample, c.width, c.height);
			judged.insert(judged.end(), rgb.begin(), rgb.end());
		}
	}
	else if(std::string(c.codec) == "yv12")
	{
		int cw = c.width / 2 * 2, ch = c.height / 2 * 2;
		judged = ffmpeg_yuv420p_to_rgb(dir, packets, cw, ch);
		reference = crop_rgb(source, c.width, c.height, frames, cw, ch);
	}
	else
	{
		for(int f = 0; f < frames; f++)
		{
			Bytes sample(packets.begin() + f * c.sample_bytes,
						 packets.begin() + (f + 1) * c.sample_bytes);
			Bytes rgb = yuv4_to_rgb(sample, c.width, c.height);
			judged.insert(judged.end(), rgb.begin(), rgb.end());
		}
	}
	EXPECT_GE(psnr(judged, reference), min_psnr);

	// And through the library.
	Bytes ours = library_decode(path, CMODEL_RGB888, 3);
	EXPECT_GE(psnr(ours, source), min_psnr);
}

INSTANTIATE_TEST_SUITE_P(YuvCodecs, WrittenYuv, testing::ValuesIn(write_cases),
						 [](const testing::TestParamInfo<WriteCase> &info) {
							 return std::string(info.param.codec) + "_" +
									std::to_string(info.param.width) + "x" +
									std::to_string(info.param.height);
						 });

// ---------------------------------------------------------------- layouts

// One stored frame of a movie written from the given RGB rows.
Bytes encode_one(const std::string &dir, const char *codec, int width, int height, const Bytes &rgb)
{
	std::string path =
		dir + "/" + codec + std::to_string(width) + "x" + std::to_string(height) + ".mov";
	if(!write_movie(path, codec, width, height, 1, rgb, 3)) return {};
	return ffmpeg_packets(path);
}

TEST(YuvCodecs, GreyGivesMidLumaAndNoChroma)
{
	std::string dir = testing_support::make_temp_dir("mov");
	Bytes grey(4 * 2 * 3, 128);
	Bytes yuv2 = encode_one(dir, "yuv2", 4, 2, grey);
	EXPECT_EQ(yuv2, (Bytes{ 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0 }));
	Bytes yuv4 = encode_one(dir, "yuv4", 4, 2, grey);
	EXPECT_EQ(yuv4, (Bytes{ 0, 0, 127, 127, 127, 127, 0, 0, 127, 127, 127, 127 }));
	Bytes yv12 = encode_one(dir, "yv12", 4, 2, grey);
	EXPECT_EQ(yv12, (Bytes{ 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 128, 128 }));
}

// An odd last column takes its pixel for both luma samples of the pair and
// alone for the chroma; an odd last row of "yuv4" is repeated.
TEST(YuvCodecs, OddEdgesRepeatTheLastPixel)
{
	std::string dir = testing_support::make_temp_dir("mov");
	// Three pixels: grey, grey, pure red.
	Bytes rgb = { 128, 128, 128, 128, 128, 128, 255, 0, 0 };
	Bytes yuv2 = encode_one(dir, "yuv2", 3, 1, rgb);
	ASSERT_EQ(yuv2.size(), 8u);
	EXPECT_EQ(yuv2[4], 76);
	EXPECT_EQ(yuv2[6], 76);
	EXPECT_EQ(static_cast<signed char>(yuv2[5]), -43);
	EXPECT_EQ(static_cast<signed char>(yuv2[7]), 127);

	// Two rows of a 2x3 picture: the third row fills both halves of its block row.
	Bytes tall = { 0, 0, 0, 0, 0, 0, 50, 50, 50, 50, 50, 50, 200, 200, 200, 200, 200, 200 };
	Bytes yuv4 = encode_one(dir, "yuv4", 2, 3, tall);
	ASSERT_EQ(yuv4.size(), 12u);
	EXPECT_EQ(Bytes(yuv4.begin() + 8, yuv4.end()), (Bytes{ 199, 199, 199, 199 }));
}

TEST(YuvCodecs, Yuv2ThroughPackedYuvIsTheStoredFrame)
{
	const int width = 8, height = 4;
	std::string dir = testing_support::make_temp_dir("mov");
	Bytes stored(2 * width * height);
	for(size_t k = 0; k < stored.size(); k++) stored[k] = static_cast<unsigned char>(k * 37 + 11);
	std::string path = dir + "/stored.mov";
	ASSERT_TRUE(write_samples(path, "yuv2", width, height, { stored }));

	Bytes packed = library_decode(path, CMODEL_YUV422, 2);
	ASSERT_EQ(packed.size(), stored.size());
	for(size_t k = 0; k < stored.size(); k++)
		EXPECT_EQ(packed[k], k % 2 ? static_cast<unsigned char>(stored[k] + 128) : stored[k]) << k;

	std::string again = dir + "/again.mov";
	ASSERT_TRUE(write_movie(again, "yuv2", width, height, 1, packed, 2, 24, CMODEL_YUV422));
	EXPECT_EQ(ffmpeg_packets(again), stored);
}

// Frames from writers that rounded the width to the nearest multiple of 4
// are recognised by their size and read with their own line length: 6 and
// 722 take lines of 8 and 724 pixels, 721 lines of 720, whose last pixel
// then shows again.
TEST(YuvCodecs, Yuv2LinesRoundedToFour)
{
	struct Case
	{
		int width, line;
	};
	for(Case c : { Case{ 6, 8 }, Case{ 722, 724 }, Case{ 721, 720 } })
	{
		SCOPED_TRACE(c.width);
		const int height = 2;
		Bytes stored(2 * c.line * height, 0);
		for(int i = 0; i < height; i++)
			for(int x = 0; x < c.line; x++)
				stored[i * 2 * c.line + 2 * x] =
					static_cast<unsigned char>((20 * x + 100 * i) % 200);
		std::string path = testing_support::make_temp_dir("mov") + "/wide.mov";
		ASSERT_TRUE(write_samples(path, "yuv2", c.width, height, { stored }));
		Bytes rgb = library_decode(path, CMODEL_RGB888, 3);
		ASSERT_EQ(rgb.size(), static_cast<size_t>(c.width) * height * 3);
		for(int i = 0; i < height; i++)
			for(int x = 0; x < c.width; x++)
				ASSERT_EQ(rgb[(i * c.width + x) * 3],
						  (20 * std::min(x, c.line - 1) + 100 * i) % 200)
					<< x << "," << i;
	}
}

TEST(YuvCodecs, Yv12IntoPlanesAndScaled)
{
	const int width = 8, height = 4;
	std::string dir = testing_support::make_temp_dir("mov");
	Bytes stored(width * height * 3 / 2);
	for(size_t k = 0; k < stored.size(); k++) stored[k] = static_cast<unsigned char>(k * 5);
	std::string path = dir + "/planes.mov";
	ASSERT_TRUE(write_samples(path, "yv12", width, height, { stored }));
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_reads_cmodel(file, CMODEL_YUV420P, 0), 1);
	Bytes y(width * height), u(width * height / 4), v(width * height / 4);
	unsigned char *planes[3] = { y.data(), u.data(), v.data() };
	ASSERT_EQ(quicktime_decode_scaled(file, 0, 0, width, height, width, height, CMODEL_YUV420P,
									  planes, 0),
			  0);
	Bytes joined = y;
	joined.insert(joined.end(), u.begin(), u.end());
	joined.insert(joined.end(), v.begin(), v.end());
	EXPECT_EQ(joined, stored);

	// Half size in YUV-8 Bit: every other luma sample of every other row.
	Bytes half(4 * 2 * 3);
	std::vector<unsigned char *> rows = { half.data(), half.data() + 12 };
	quicktime_set_video_position(file, 0, 0);
	ASSERT_EQ(
		quicktime_decode_scaled(file, 0, 0, width, height, 4, 2, CMODEL_YUV888, rows.data(), 0), 0);
	EXPECT_EQ(half[0], stored[0]);
	EXPECT_EQ(half[3], stored[2]);
	EXPECT_EQ(half[12], stored[16]);
	EXPECT_EQ(half[1], stored[32]);
	quicktime_close(file);
}

struct Damaged
{
	const char *codec;
	int width, height;
	int64_t bytes;
};

void PrintTo(const Damaged &d, std::ostream *out)
{
	*out << d.codec << " " << d.width << "x" << d.height;
}

class ShortFrame : public testing::TestWithParam<Damaged>
{};

TEST_P(ShortFrame, FailsTheRead)
{
	const Damaged &d = GetParam();
	std::string path = testing_support::make_temp_dir("mov") + "/short.mov";
	ASSERT_TRUE(write_samples(path, d.codec, d.width, d.height, { Bytes(d.bytes - 1, 99) }));
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	Bytes out(d.width * d.height * 3, 0);
	std::vector<unsigned char *> rows = rows_of(out, 0, d.width, d.height, 3);
	EXPECT_NE(quicktime_decode_video(file, rows.data(), 0), 0);
	quicktime_close(file);
}

INSTANTIATE_TEST_SUITE_P(YuvCodecs, ShortFrame,
						 testing::Values(Damaged{ "yuv2", 16, 8, 2 * 16 * 8 },
										 Damaged{ "yuv4", 16, 8, 3 * 16 * 4 },
										 Damaged{ "yv12", 16, 8, 16 * 8 * 3 / 2 }),
						 [](const testing::TestParamInfo<Damaged> &info) {
							 return std::string(info.param.codec);
						 });

} // namespace

namespace {

// Planar 4:2:2 frames go into "yuv2" as they are and come back unchanged.
TEST(YuvCodecs, Yuv2FromPlanar422)
{
	const int width = 8, height = 4;
	std::string path = testing_support::make_temp_dir("mov") + "/planar.mov";
	Bytes y(width * height), u(width * height / 2), v(width * height / 2);
	for(size_t k = 0; k < y.size(); k++) y[k] = static_cast<unsigned char>(k * 7);
	for(size_t k = 0; k < u.size(); k++)
		u[k] = static_cast<unsigned char>(k * 11), v[k] = static_cast<unsigned char>(255 - k * 3);
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	ASSERT_NE(file, nullptr);
	quicktime_set_video(file, 1, width, height, 25, "yuv2");
	EXPECT_EQ(quicktime_writes_cmodel(file, CMODEL_YUV422P, 0), 1);
	quicktime_set_cmodel(file, CMODEL_YUV422P);
	unsigned char *planes[3] = { y.data(), u.data(), v.data() };
	ASSERT_EQ(quicktime_encode_video(file, planes, 0), 0);
	quicktime_close(file);

	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	Bytes y2(y.size()), u2(u.size()), v2(v.size());
	unsigned char *out[3] = { y2.data(), u2.data(), v2.data() };
	ASSERT_EQ(
		quicktime_decode_scaled(file, 0, 0, width, height, width, height, CMODEL_YUV422P, out, 0),
		0);
	quicktime_close(file);
	EXPECT_EQ(y2, y);
	EXPECT_EQ(u2, u);
	EXPECT_EQ(v2, v);
}

} // namespace

namespace {

// Whatever rectangle, size and colour model a caller asks for, the codecs
// read only inside their frames and write only the requested rows (checked by
// AddressSanitizer), and answer 0 or 1.
TEST(YuvCodecs, AnyDecodeRequestStaysInsideTheBuffers)
{
	std::string dir = testing_support::make_temp_dir("mov");
	const int width = 13, height = 7;
	Bytes source = ffmpeg_picture(dir, width, height, 1, "rgb24");
	ASSERT_FALSE(source.empty());
	Bytes source32;
	for(size_t k = 0; k < source.size(); k += 3)
		source32.insert(source32.end(), { source[k], source[k + 1], source[k + 2], 200 });
	struct Codec
	{
		const char *code;
		int depth;
	};
	const Codec codecs[] = { { "raw ", 24 }, { "raw ", 32 }, { "png ", 24 }, { "png ", 32 },
							 { "yuv2", 24 }, { "yuv4", 24 }, { "yv12", 24 } };
	struct Request
	{
		int x, y, w, h, out_w, out_h;
	};
	const Request requests[] = {
		{ 0, 0, width, height, width, height },
		{ 0, 0, width, height, 5, 3 },
		{ 0, 0, width, height, 30, 17 },
		{ 3, 2, 100, 100, 4, 4 },
		{ -5, -5, 8, 8, 8, 8 },
		{ 20, 20, 4, 4, 4, 4 },
		{ 0, 0, 0, 0, 6, 6 },
		{ 1, 1, 5, 5, 1, 1 },
	};
	for(const Codec &codec : codecs)
	{
		std::string path =
			dir + "/" + std::string(codec.code, 3) + std::to_string(codec.depth) + ".mov";
		ASSERT_TRUE(write_movie(path, codec.code, width, height, 1,
								codec.depth == 32 ? source32 : source, codec.depth / 8,
								codec.depth));
		quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
		ASSERT_NE(file, nullptr);
		for(const Request &r : requests)
		{
			for(int cmodel = 0; cmodel < 20; cmodel++)
			{
				SCOPED_TRACE(std::string(codec.code) + " model " + std::to_string(cmodel));
				size_t row_bytes = static_cast<size_t>(r.out_w) * 8;
				std::vector<Bytes> storage;
				std::vector<unsigned char *> rows;
				if(cmodel_is_planar(cmodel))
				{
					for(int p = 0; p < 3; p++)
						storage.emplace_back(static_cast<size_t>(r.out_w) * r.out_h);
				}
				else
				{
					for(int i = 0; i < r.out_h; i++) storage.emplace_back(row_bytes);
				}
				for(Bytes &b : storage) rows.push_back(b.data());
				quicktime_set_video_position(file, 0, 0);
				int result = quicktime_decode_scaled(file, r.x, r.y, r.w, r.h, r.out_w, r.out_h,
													 cmodel, rows.data(), 0);
				EXPECT_TRUE(result == 0 || result == 1);
			}
		}
		quicktime_close(file);
	}
}

} // namespace
