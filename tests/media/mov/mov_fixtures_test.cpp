// Small movies that once made the readers write or read past their buffers:
// every frame and every sample of each is read as the file layer reads them,
// each buffer exactly as large as the library says it must be, so that the
// address sanitizer sees any byte outside.  Each read either works or fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/atoms.h"
#include "media/mov/quicktime.h"
#include "testhome.h"
#include "video_helpers.h"

namespace {

std::string fixture(const std::string &name)
{
	std::string here = __FILE__;
	return here.substr(0, here.rfind("/tests/")) + "/tests/fixtures/mov/" + name;
}

// Rows of their own, one heap block each, so that a write past a row's end
// is caught even when the next row would follow it.
struct Rows
{
	std::vector<std::unique_ptr<unsigned char[]>> blocks;
	std::vector<unsigned char *> pointers;

	Rows(int width, int height, int bytes)
	{
		for(int i = 0; i < height; i++)
		{
			blocks.emplace_back(new unsigned char[(size_t)width * bytes]());
			pointers.push_back(blocks.back().get());
		}
	}
	unsigned char **get() { return pointers.data(); }
};

// The size that the file layer makes its rows for.
void coded_size(quicktime_handle *file, int track, int *width, int *height)
{
	const quicktime_stsd_entry *entry = quicktime_first_stsd(file->video_maps[track].track);
	*width = entry->width > 0 ? entry->width : quicktime_video_width(file, track);
	*height = entry->height > 0 ? entry->height : quicktime_video_height(file, track);
}

struct Counts
{
	int frames_decoded = 0;
	int64_t sample_bytes = 0;
};

// Every frame of every video track: whole, at half size in two colour
// models, and undecoded.
void read_every_frame(quicktime_handle *file, Counts *counts)
{
	for(int track = 0; track < quicktime_video_tracks(file); track++)
	{
		int w, h;
		coded_size(file, track, &w, &h);
		if(w <= 0 || h <= 0 || w > 4096 || h > 4096) continue;
		const int half_w = std::max(w / 2, 1), half_h = std::max(h / 2, 1);
		for(int64_t f = 0; f < quicktime_video_length(file, track); f++)
		{
			// One block, as the file layer allocates a frame.
			std::vector<unsigned char> whole((size_t)w * h * 3);
			std::vector<unsigned char *> rows(h);
			for(int i = 0; i < h; i++) rows[i] = whole.data() + (size_t)i * w * 3;
			quicktime_set_video_position(file, f, track);
			if(!quicktime_decode_video(file, rows.data(), track)) counts->frames_decoded++;

			for(int model : { CMODEL_RGB888, CMODEL_RGBA8888 })
			{
				Rows half(half_w, half_h, cmodel_calculate_pixelsize(model));
				quicktime_set_video_position(file, f, track);
				quicktime_decode_scaled(file, 0, 0, w, h, half_w, half_h, model, half.get(), track);
			}

			const int64_t size = quicktime_frame_size(file, f, track);
			if(size > 0 && size < (1 << 24))
			{
				std::vector<unsigned char> stored(size);
				quicktime_set_video_position(file, f, track);
				quicktime_read_frame(file, stored.data(), track);
			}
		}
	}
}

// Every sample of every audio track, undecoded and decoded, in pieces.
void read_every_sample(quicktime_handle *file, Counts *counts)
{
	const int64_t piece = 1000;
	int channel_base = 0;
	for(int track = 0; track < quicktime_audio_tracks(file); track++)
	{
		const int64_t length = std::min<int64_t>(quicktime_audio_length(file, track), 1 << 20);
		quicktime_trak_record *trak = file->audio_maps[track].track;
		for(int64_t start = 0; start < length; start += piece)
		{
			const int64_t len = std::min(piece, length - start);
			const int64_t bytes = quicktime_samples_to_bytes(trak, len);
			if(bytes <= 0 || bytes > (1 << 26)) break;
			std::vector<char> raw(bytes);
			quicktime_set_audio_position(file, start, track);
			counts->sample_bytes += quicktime_read_audio(file, raw.data(), len, track);
		}
		for(int channel = 0; channel < quicktime_track_channels(file, track); channel++)
			for(int64_t start = 0; start < length; start += piece)
			{
				const int64_t len = std::min(piece, length - start);
				std::vector<int16_t> ints(len);
				std::vector<float> floats(len);
				quicktime_set_audio_position(file, start, track);
				quicktime_decode_audio(file, ints.data(), nullptr, len, channel_base + channel);
				quicktime_set_audio_position(file, start, track);
				quicktime_decode_audio(file, nullptr, floats.data(), len, channel_base + channel);
			}
		channel_base += quicktime_track_channels(file, track);
	}
}

struct FixtureCase
{
	const char *name;
	int video_tracks, audio_tracks;
};

void PrintTo(const FixtureCase &c, std::ostream *os) { *os << c.name; }

class MovFixtures : public testing::TestWithParam<FixtureCase>
{};

TEST_P(MovFixtures, EveryFrameAndSampleReadsOrFailsInsideItsBuffers)
{
	const FixtureCase &c = GetParam();
	// The library's notes go to standard output; a sanitizer's report to
	// standard error stays visible.
	testing::internal::CaptureStdout();
	quicktime_handle *file = quicktime_open(fixture(c.name).c_str(), 1, 0);
	Counts counts;
	if(file)
	{
		EXPECT_EQ(quicktime_video_tracks(file), c.video_tracks);
		EXPECT_EQ(quicktime_audio_tracks(file), c.audio_tracks);
		read_every_frame(file, &counts);
		read_every_sample(file, &counts);
		quicktime_close(file);
	}
	testing::internal::GetCapturedStdout();
	ASSERT_NE(file, nullptr);
	// The media is there: the reads did not all fail.
	if(c.video_tracks)
	{
		EXPECT_GT(counts.frames_decoded, 0);
	}
	if(c.audio_tracks)
	{
		EXPECT_GT(counts.sample_bytes, 0);
	}
}

const FixtureCase fixture_cases[] = {
	{ "tkhd_rows_yuv4.mov", 1, 0 },     { "tkhd_rows_yuv2.mov", 1, 0 },
	{ "two_audio_16_24.mov", 0, 2 },    { "ima4_read_audio.mov", 0, 1 },
	{ "jpeg_scaled_decode.mov", 1, 1 },
};

INSTANTIATE_TEST_SUITE_P(Mov, MovFixtures, testing::ValuesIn(fixture_cases),
						 [](const testing::TestParamInfo<FixtureCase> &info) {
							 std::string name = info.param.name;
							 name.resize(name.find('.'));
							 return name;
						 });

// A picture decoded at a smaller size is the whole picture sampled, not the
// whole picture squeezed into the first rows.
TEST(MovFixtures, ScaledJpegDecodeSamplesTheWholePicture)
{
	quicktime_handle *file = quicktime_open(fixture("jpeg_scaled_decode.mov").c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	int w, h;
	coded_size(file, 0, &w, &h);
	ASSERT_GT(w, 1);
	ASSERT_GT(h, 1);
	Rows whole(w, h, 3);
	quicktime_set_video_position(file, 0, 0);
	ASSERT_EQ(quicktime_decode_video(file, whole.get(), 0), 0);
	const int half_w = w / 2, half_h = h / 2;
	Rows half(half_w, half_h, 3);
	quicktime_set_video_position(file, 0, 0);
	ASSERT_EQ(
		quicktime_decode_scaled(file, 0, 0, w, h, half_w, half_h, CMODEL_RGB888, half.get(), 0), 0);
	quicktime_close(file);

	// Nearest neighbours: every output pixel is one of the source pixels
	// around its place in the whole picture.
	int misplaced = 0;
	for(int y = 0; y < half_h; y++)
		for(int x = 0; x < half_w; x++)
		{
			const unsigned char *out = half.get()[y] + 3 * x;
			bool found = false;
			for(int sy = 2 * y; sy <= std::min(2 * y + 1, h - 1) && !found; sy++)
				for(int sx = 2 * x; sx <= std::min(2 * x + 1, w - 1) && !found; sx++)
					found = !memcmp(out, whole.get()[sy] + 3 * sx, 3);
			misplaced += !found;
		}
	EXPECT_EQ(misplaced, 0);
}

// ---------------------------------------------------------------- every codec

struct CodecCase
{
	const char *name;
	const char *code;
	int depth;
	const char *ffmpeg; // ffmpeg's options when ffmpeg writes the movie, else null
	int width, height;
};

void PrintTo(const CodecCase &c, std::ostream *os) { *os << c.name; }

class EveryCodec : public testing::TestWithParam<CodecCase>
{};

// A track header whose display size is not the coded size changes nothing:
// the rows are made for the coded size, and every decode, whole or scaled,
// writes only within the rows it is given.
TEST_P(EveryCodec, DecodesWriteOnlyWithinTheRowsGiven)
{
	const CodecCase &c = GetParam();
	const int w = c.width, h = c.height;
	const std::string path = testing_support::make_temp_dir("mov") + "/codec.mov";
	if(c.ffmpeg)
	{
		ASSERT_TRUE(
			video_test::run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) +
							"x" + std::to_string(h) + ":rate=30000/1001 -frames:v 2 " + c.ffmpeg +
							" " + video_test::shell_quote(path)));
	}
	else
	{
		const int bytes = c.depth / 8;
		video_test::Bytes pixels((size_t)w * h * bytes * 2);
		for(size_t k = 0; k < pixels.size(); k++) pixels[k] = (unsigned char)(k * 7 + k / 97);
		ASSERT_TRUE(video_test::write_movie(path, c.code, w, h, 2, pixels, bytes, c.depth,
											c.depth == 32 ? CMODEL_RGBA8888 : CMODEL_RGB888));
	}

	testing::internal::CaptureStdout();
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(std::string(quicktime_video_compressor(file, 0), 4), c.code);
	auto decode_whole = [&] {
		Rows rows(w, h, 3);
		quicktime_set_video_position(file, 1, 0);
		EXPECT_EQ(quicktime_decode_video(file, rows.get(), 0), 0);
		video_test::Bytes picture;
		for(int i = 0; i < h; i++)
			picture.insert(picture.end(), rows.get()[i], rows.get()[i] + 3 * w);
		return picture;
	};
	const video_test::Bytes expected = decode_whole();
	quicktime_tkhd_record &tkhd = file->video_maps[0].track->tkhd;
	for(float scale : { 3.0f, 0.5f })
	{
		SCOPED_TRACE(scale);
		tkhd.track_width = w * scale;
		tkhd.track_height = h * scale;
		EXPECT_EQ(decode_whole(), expected);
		for(int model : { CMODEL_RGB888, CMODEL_RGBA8888 })
			for(float out : { 0.5f, 2.0f })
			{
				const int out_w = std::max((int)(w * out), 1), out_h = std::max((int)(h * out), 1);
				Rows rows(out_w, out_h, cmodel_calculate_pixelsize(model));
				quicktime_set_video_position(file, 0, 0);
				quicktime_decode_scaled(file, 0, 0, w, h, out_w, out_h, model, rows.get(), 0);
				quicktime_set_video_position(file, 0, 0);
				quicktime_decode_scaled(file, w / 4, h / 4, w / 2, h / 2, out_w, out_h, model,
										rows.get(), 0);
			}
	}
	if(std::string(c.code) == "yuv2")
	{
		// Packed rows of the odd width hold half of the last pair.
		Rows packed(w, h, 2);
		quicktime_set_video_position(file, 0, 0);
		EXPECT_EQ(quicktime_decode_scaled(file, 0, 0, w, h, w, h, CMODEL_YUV422, packed.get(), 0),
				  0);
	}
	quicktime_close(file);
	testing::internal::GetCapturedStdout();
}

const CodecCase codec_cases[] = {
	{ "raw", "raw ", 24, nullptr, 7, 5 },
	{ "raw_alpha", "raw ", 32, nullptr, 7, 5 },
	{ "png", "png ", 24, nullptr, 7, 5 },
	{ "png_alpha", "png ", 32, nullptr, 7, 5 },
	{ "yuv2", "yuv2", 24, nullptr, 7, 5 },
	{ "yuv4", "yuv4", 24, nullptr, 7, 5 },
	{ "yv12", "yv12", 24, nullptr, 8, 6 },
	{ "jpeg", "jpeg", 24, nullptr, 24, 18 },
	{ "mjpa", "mjpa", 24, nullptr, 24, 18 },
	{ "dvc", "dvc ", 24, "-c:v dvvideo -pix_fmt yuv411p", 720, 480 },
};

INSTANTIATE_TEST_SUITE_P(Mov, EveryCodec, testing::ValuesIn(codec_cases),
						 [](const testing::TestParamInfo<CodecCase> &info) {
							 return std::string(info.param.name);
						 });

// Packed rows of an odd width end in half a pair: the writer reads only the
// rows and completes the pair from them.
TEST(EveryCodec, Yuv2WritesOddPackedRowsFromTheRowsAlone)
{
	const int w = 7, h = 3;
	const std::string path = testing_support::make_temp_dir("mov") + "/odd.mov";
	Rows rows(w, h, 2);
	for(int i = 0; i < h; i++)
		for(int k = 0; k < 2 * w; k++) rows.get()[i][k] = (unsigned char)(16 * i + k + 40);
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(quicktime_set_video(file, 1, w, h, 25, "yuv2"), 0);
	quicktime_set_cmodel(file, CMODEL_YUV422);
	EXPECT_EQ(quicktime_encode_video(file, rows.get(), 0), 0);
	ASSERT_EQ(quicktime_close(file), 0);

	const video_test::Bytes stored = video_test::ffmpeg_packets(path);
	ASSERT_EQ(stored.size(), (size_t)(w + 1) * 2 * h);
	for(int i = 0; i < h; i++)
	{
		const unsigned char *line = stored.data() + (size_t)i * (w + 1) * 2;
		const unsigned char *row = rows.get()[i];
		for(int k = 0; k < 2 * w; k++)
			EXPECT_EQ(line[k], k % 2 ? row[k] ^ 0x80 : row[k]) << i << " " << k;
		EXPECT_EQ(line[2 * w], row[2 * w - 2]);
		EXPECT_EQ(line[2 * w + 1], row[2 * w - 3] ^ 0x80);
	}
}

} // namespace
