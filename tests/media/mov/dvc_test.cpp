// The "dvc " codec on MOV files that ffmpeg writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/dv/dv.h"
#include "media/mov/quicktime.h"
#include "../dv/libdv_reference.h"
#include "testhome.h"

using namespace testing_support;

namespace {

// In decibels: by the formula in psnr below, 30 means a mean squared error of about 65, or roughly
// 8 levels of 255 per byte.
constexpr double MIN_PSNR = 30.0;

// The peak is 255. Equal buffers, and also n of 0, leave a sum of 0; the fixed 99 avoids the
// division by it and passes every threshold here.
double psnr(const unsigned char *a, const unsigned char *b, size_t n)
{
	double sum = 0;
	for(size_t i = 0; i < n; i++)
	{
		double d = double(a[i]) - b[i];
		sum += d * d;
	}
	return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

struct MovCloser
{
	void operator()(quicktime_handle *f) const { quicktime_close(f); }
};
using Mov = std::unique_ptr<quicktime_handle, MovCloser>;

// A DV file from ffmpeg, 625-line streams relabelled "dvc " (ffmpeg labels
// them "dvcp").
std::string make_dv_mov(const std::string &dir, int height, int frames)
{
	std::string path = dir + "/dv" + std::to_string(height) + ".mov";
	// Rate and sampling go together with the height in DV: 480 lines run at 30000/1001 with 4:1:1,
	// 576 lines at 25 with 4:2:0.
	std::string rate = height == 480 ? "30000/1001" : "25";
	std::string pix = height == 480 ? "yuv411p" : "yuv420p";
	EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc=size=720x" +
						  std::to_string(height) + ":rate=" + rate + " -frames:v " +
						  std::to_string(frames) + " -c:v dvvideo -pix_fmt " + pix + " " + path),
			  0);
	std::string data = read_file(path);
	size_t at = data.find("dvcp");
	if(at != std::string::npos)
	{
		// Both tags are four bytes long, so the file keeps its size and the offsets stored in it
		// stay right. A file without "dvcp" is used as ffmpeg wrote it.
		data.replace(at, 4, "dvc ");
		EXPECT_TRUE(write_file(path, data));
	}
	return path;
}

} // namespace

TEST(DvcCodec, DecodesOtherToolsFiles)
{
	std::string dir = make_temp_dir();
	for(int height : { 480, 576 })
	{
		std::string path = make_dv_mov(dir, height, 3);
		// The glue converts with the full-range formula of the colour converter.
		std::string expected =
			command_output("ffmpeg -v error -i " + path +
						   " -vf scale=in_range=full:out_range=full -f rawvideo -pix_fmt rgb24 -");
		size_t frame_bytes = size_t(720) * height * 3;
		// Checked before comparing, because the loop below reads the expected frames at multiples
		// of frame_bytes. For 480 lines a frame is 720 * 480 * 3 = 1036800 bytes.
		ASSERT_EQ(expected.size(), 3 * frame_bytes);
		Mov file(quicktime_open(path.c_str(), 1, 0));
		ASSERT_TRUE(file);
		ASSERT_EQ(quicktime_video_length(file.get(), 0), 3);
		EXPECT_EQ(quicktime_reads_cmodel(file.get(), CMODEL_RGB888, 0), 1);
		std::vector<unsigned char> picture(frame_bytes);
		std::vector<unsigned char *> rows(height);
		// The rows follow each other without gaps, so the picture can be compared as one block
		// with ffmpeg's packed output.
		for(int i = 0; i < height; i++) rows[i] = picture.data() + size_t(i) * 720 * 3;
		for(int f = 0; f < 3; f++)
		{
			// No position is set in this loop: each decode has to move the track on by one frame
			// to stay in step with f.
			ASSERT_EQ(quicktime_decode_video(file.get(), rows.data(), 0), 0) << height;
			EXPECT_GT(
				psnr(picture.data(),
					 reinterpret_cast<const unsigned char *>(expected.data()) + f * frame_bytes,
					 frame_bytes),
				MIN_PSNR)
				<< height << " frame " << f;
		}
	}
}

// The frames of ffmpeg's DV in MOV, read as stored and decoded by the DV glue,
// against libdv's decode of the same bytes, 4:1:1 and 4:2:0.
TEST(DvcCodec, FramesMatchLibdv)
{
	std::string dir = make_temp_dir();
	for(int height : { 480, 576 })
	{
		SCOPED_TRACE(height);
		std::string path = make_dv_mov(dir, height, 3);
		Mov file(quicktime_open(path.c_str(), 1, 0));
		ASSERT_TRUE(file);
		std::unique_ptr<dv_decoder, int (*)(dv_decoder *)> decoder(dv_new(), dv_delete);
		const size_t luma = size_t(720) * height;
		for(int f = 0; f < 3; f++)
		{
			std::vector<unsigned char> frame(quicktime_frame_size(file.get(), f, 0));
			ASSERT_EQ(quicktime_read_frame(file.get(), frame.data(), 0), int64_t(frame.size()));
			std::vector<unsigned char> reference = dv_reference::libdv_planes(frame.data(), height);
			// The reference is planar 4:2:2 in one buffer: the luma, then two chroma planes of
			// half its size, which makes luma * 2 bytes.
			ASSERT_EQ(reference.size(), luma * 2);
			std::vector<unsigned char> y(luma), u(luma / 2), v(luma / 2);
			unsigned char *planes[3] = { y.data(), u.data(), v.data() };
			ASSERT_EQ(
				dv_read_video(decoder.get(), planes, frame.data(), frame.size(), CMODEL_YUV422P),
				0);
			EXPECT_GT(dv_reference::psnr(y.data(), reference.data(), luma), MIN_PSNR) << f;
			EXPECT_GT(dv_reference::psnr(u.data(), reference.data() + luma, luma / 2), MIN_PSNR)
				<< f;
			// The last plane starts after the luma and one chroma plane; at 480 lines that is
			// 345600 + 172800 = byte 518400.
			EXPECT_GT(dv_reference::psnr(v.data(), reference.data() + luma + luma / 2, luma / 2),
					  MIN_PSNR)
				<< f;
		}
	}
}

// Rows that are not one block go through the codec's own frame.
TEST(DvcCodec, SeparateRows)
{
	std::string dir = make_temp_dir();
	std::string path = make_dv_mov(dir, 480, 1);
	Mov file(quicktime_open(path.c_str(), 1, 0));
	ASSERT_TRUE(file);
	std::vector<unsigned char> block(size_t(720) * 480 * 3);
	// Every line is its own allocation, with 16 bytes more than the 2160 that a row of pixels
	// needs, so the rows cannot lie at a packed stride.
	std::vector<std::vector<unsigned char>> lines(480, std::vector<unsigned char>(720 * 3 + 16));
	std::vector<unsigned char *> rows(480), block_rows(480);
	for(int i = 0; i < 480; i++)
	{
		rows[i] = lines[i].data();
		block_rows[i] = block.data() + size_t(i) * 720 * 3;
	}
	ASSERT_EQ(quicktime_decode_video(file.get(), rows.data(), 0), 0);
	// The file has a single frame and the first decode has moved past it, so the second decode
	// needs the position set back.
	quicktime_set_video_position(file.get(), 0, 0);
	ASSERT_EQ(quicktime_decode_video(file.get(), block_rows.data(), 0), 0);
	// The same decoder made both pictures, so they must be equal to the byte. The 16 spare bytes
	// of a line are left out.
	for(int i = 0; i < 480; i++) ASSERT_EQ(std::memcmp(rows[i], block_rows[i], 720 * 3), 0) << i;
}

// Two kinds of damage: media that ends too early, where the whole frames before the cut must still
// decode, and a frame whose stored bytes were altered.
TEST(DvcCodec, DamagedFilesFailTheRead)
{
	std::string dir = make_temp_dir();
	std::string path = make_dv_mov(dir, 480, 3);
	std::string data = read_file(path);
	// Cut the file inside the last frame (the movie header comes last in
	// ffmpeg's files, so move it first).
	std::string fast = dir + "/fast.mov";
	ASSERT_EQ(
		run_command("ffmpeg -v error -y -i " + path + " -c copy -movflags +faststart " + fast), 0);
	std::string fast_data = read_file(fast);
	// A 480-line DV frame takes 120000 bytes, so a cut of 50000 bytes from the end stays within
	// the third frame and leaves the first two whole.
	ASSERT_TRUE(write_file(fast, fast_data.substr(0, fast_data.size() - 50000)));
	Mov file(quicktime_open(fast.c_str(), 1, 0));
	ASSERT_TRUE(file);
	std::vector<unsigned char> picture(size_t(720) * 480 * 3);
	std::vector<unsigned char *> rows(480);
	for(int i = 0; i < 480; i++) rows[i] = picture.data() + size_t(i) * 720 * 3;
	EXPECT_EQ(quicktime_decode_video(file.get(), rows.data(), 0), 0);
	EXPECT_EQ(quicktime_decode_video(file.get(), rows.data(), 0), 0);
	EXPECT_EQ(quicktime_decode_video(file.get(), rows.data(), 0), 1);
	// Frames that are not whole DV frames are refused.
	file.reset();
	// Puts a zero in place of the first byte of the first match. The length does not change, so
	// the index still fits. Without a match, replace would throw.
	data.replace(data.find("\x1f\x07", 0, 2), 1, 1, '\0');
	ASSERT_TRUE(write_file(path, data));
	file.reset(quicktime_open(path.c_str(), 1, 0));
	ASSERT_TRUE(file);
	EXPECT_EQ(quicktime_decode_video(file.get(), rows.data(), 0), 1);
}

TEST(DvcCodec, HasNoEncoder)
{
	std::string dir = make_temp_dir();
	std::string path = dir + "/out.mov";
	Mov file(quicktime_open(path.c_str(), 0, 1));
	ASSERT_TRUE(file);
	quicktime_set_video(file.get(), 1, 720, 480, 29.97f, "dvc ");
	std::vector<unsigned char> picture(size_t(720) * 480 * 3);
	std::vector<unsigned char *> rows(480);
	for(int i = 0; i < 480; i++) rows[i] = picture.data() + size_t(i) * 720 * 3;
	// Capturing has to begin before the encode call. GetCapturedStderr ends the capture and hands
	// over the text, so it can be called once for it.
	testing::internal::CaptureStderr();
	EXPECT_EQ(quicktime_encode_video(file.get(), rows.data(), 0), 1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find(
				  "quicktime_encode_dv: DV encoder not available"),
			  std::string::npos);
}
