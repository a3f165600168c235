/*
 * Tests the pixel and compressed storage behind VFrame through its public calls. Pixel frames are
 * built over their own or foreign memory, written through row pointers and compared byte by byte,
 * so packing, padding and bounds show up as wrong bytes. Compressed frames go through allocation,
 * sizing, growth and copying. Calls that can be refused report 1, and their messages on stderr are
 * captured so that they do not clutter the test output.
 */
#include "gxkit/vframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Gives each byte a value from its row and column, modulo 256: with seed 9, byte 2 of row 1 is 9 +
// 31 + 2 = 42. Going through the row pointers for w * bpp bytes leaves any padding untouched.
void fill(VFrame &frame, unsigned char seed)
{
	int bpp = VFrame::bytes_per_pixel(frame.get_color_model());
	for(int i = 0; i < frame.get_h(); i++)
	{
		for(int j = 0; j < frame.get_w() * bpp; j++)
			frame.get_rows()[i][j] = static_cast<unsigned char>(seed + i * 31 + j);
	}
}

} // namespace

TEST(VFrame, OwnStorageRowsAndModels)
{
	struct Case
	{
		int model, bpp;
	};
	for(const Case &c : { Case{ VFRAME_RAW, 3 }, Case{ VFRAME_VPIXEL, 4 } })
	{
		SCOPED_TRACE(c.model);
		VFrame frame(nullptr, 7, 5, c.model, -1);
		EXPECT_EQ(frame.get_w(), 7);
		EXPECT_EQ(frame.get_h(), 5);
		EXPECT_EQ(frame.get_color_model(), c.model);
		EXPECT_EQ(VFrame::bytes_per_pixel(c.model), c.bpp);
		EXPECT_EQ(frame.get_bytes_per_line(), 7 * c.bpp);
		ASSERT_NE(frame.get_data(), nullptr);
		for(int i = 0; i < 5; i++)
		{
			// A line size of -1 means packed rows, so row i starts exactly i * 7 * bpp bytes into
			// the data.
			EXPECT_EQ(frame.get_rows()[i], frame.get_data() + i * 7 * c.bpp);
			for(int j = 0; j < 7 * c.bpp; j++) EXPECT_EQ(frame.get_rows()[i][j], 0);
		}
	}
	// Three RAW pixels need 9 bytes, but the given line size of 16 decides the distance between
	// rows.
	VFrame padded(nullptr, 3, 2, VFRAME_RAW, 16);
	EXPECT_EQ(padded.get_rows()[1] - padded.get_rows()[0], 16);
	EXPECT_EQ(VFrame::bytes_per_pixel(VFRAME_COMPRESSED), 1);
	EXPECT_EQ(VFrame::bytes_per_pixel(42), 0);
}

TEST(VFrame, WrapsForeignMemoryWithoutOwningIt)
{
	std::vector<unsigned char> shared(4 * 4 * 3 * 4 + 4, 0x55);
	{
		// The second of three frames in a shared buffer.
		VFrame frame(shared.data() + 4 * 3 * 4, 4, 3, VFRAME_VPIXEL, -1);
		frame.set_shm_offset(4 * 3 * 4);
		EXPECT_EQ(frame.get_shm_offset(), 48);
		frame.clear_frame();
		// The last pixel fills bytes 44 to 47 of the frame, so its alpha of 4 lands in shared[95],
		// the last byte the frame may touch.
		frame.get_pixel_rows()[2][3] = VPixel{ 1, 2, 3, 4 };
		VFrame same(shared.data() + 48, 4, 3, VFRAME_VPIXEL, -1);
		EXPECT_TRUE(same.equals(&frame));
		VFrame other(nullptr, 4, 3, VFRAME_VPIXEL, -1);
		EXPECT_FALSE(other.equals(&frame));
	}
	// Only its own bytes were cleared; the memory outlives the frame.
	EXPECT_EQ(shared[47], 0x55);
	EXPECT_EQ(shared[48], 0);
	EXPECT_EQ(shared[48 + 47], 4);
	EXPECT_EQ(shared[96], 0x55);
}

TEST(VFrame, RefusedSizesAndModelsGiveAnEmptyFrame)
{
	struct Case
	{
		int w, h, model;
	};
	// The big sizes target integer overflow: 32768 * 32768 * 4 is 2^32, which becomes 0 in 32-bit
	// arithmetic and would pass for a tiny allocation.
	const Case cases[] = { { -1, 5, VFRAME_VPIXEL },
						   { 5, 0, VFRAME_RAW },
						   { 100000, 100000, VFRAME_VPIXEL },
						   { 5, 5, 3 },
						   { 32768, 32768, VFRAME_VPIXEL } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " model " << c.model);
		testing::internal::CaptureStderr();
		VFrame frame(nullptr, c.w, c.h, c.model, -1);
		testing::internal::GetCapturedStderr();
		EXPECT_EQ(frame.get_w(), 0);
		EXPECT_EQ(frame.get_h(), 0);
		EXPECT_EQ(frame.get_rows(), nullptr);
		EXPECT_EQ(frame.clear_frame(), 0);
	}
}

TEST(VFrame, CompressedDataGrowsAndKeepsItsBytes)
{
	VFrame frame;
	EXPECT_EQ(frame.get_color_model(), VFRAME_COMPRESSED);
	EXPECT_EQ(frame.get_compressed_allocated(), 0);
	ASSERT_EQ(frame.allocate_compressed_data(4), 0);
	memcpy(frame.get_data(), "\xff\xd8\xff\xd9", 4);
	EXPECT_EQ(frame.set_compressed_size(4), 0);
	// Growing may move the data, so the four bytes and the used size are checked again afterwards.
	ASSERT_EQ(frame.allocate_compressed_data(100000), 0);
	EXPECT_GE(frame.get_compressed_allocated(), 100000);
	EXPECT_EQ(frame.get_compressed_size(), 4);
	EXPECT_EQ(memcmp(frame.get_data(), "\xff\xd8\xff\xd9", 4), 0);
	testing::internal::CaptureStderr();
	// One byte past the allocation and negative sizes are refused, and a refusal leaves the former
	// size of 4 in place.
	EXPECT_EQ(frame.set_compressed_size(frame.get_compressed_allocated() + 1), 1);
	EXPECT_EQ(frame.set_compressed_size(-1), 1);
	EXPECT_EQ(frame.allocate_compressed_data(-5), 1);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(frame.get_compressed_size(), 4);

	VFrame copy;
	ASSERT_EQ(copy.copy_from(&frame), 0);
	EXPECT_EQ(copy.get_compressed_size(), 4);
	EXPECT_EQ(memcmp(copy.get_data(), "\xff\xd8\xff\xd9", 4), 0);
	copy.clear_frame();
	EXPECT_EQ(copy.get_compressed_size(), 0);

	// A pixel frame turned into a compressed one.
	VFrame raw(nullptr, 8, 8, VFRAME_RAW, -1);
	ASSERT_EQ(raw.allocate_compressed_data(10), 0);
	EXPECT_EQ(raw.get_color_model(), VFRAME_COMPRESSED);
	EXPECT_EQ(raw.get_rows(), nullptr);
}

TEST(VFrame, CopyFromNeedsTheSameShape)
{
	VFrame source(nullptr, 6, 4, VFRAME_VPIXEL, -1);
	fill(source, 9);
	// Source rows are 24 bytes apart and these are 64 apart, so one block copy would misplace
	// every row after the first.
	VFrame padded(nullptr, 6, 4, VFRAME_VPIXEL, 64);
	ASSERT_EQ(padded.copy_from(&source), 0);
	for(int i = 0; i < 4; i++) EXPECT_EQ(memcmp(padded.get_rows()[i], source.get_rows()[i], 24), 0);

	VFrame other(nullptr, 5, 4, VFRAME_VPIXEL, -1);
	VFrame raw(nullptr, 6, 4, VFRAME_RAW, -1);
	VFrame compressed;
	testing::internal::CaptureStderr();
	EXPECT_EQ(other.copy_from(&source), 1);
	EXPECT_EQ(raw.copy_from(&source), 1);
	EXPECT_EQ(compressed.copy_from(&source), 1);
	EXPECT_EQ(source.copy_from(nullptr), 1);
	testing::internal::GetCapturedStderr();
}

TEST(VFrame, ReplaceFromAndApplyFadeScaleAlpha)
{
	VFrame input(nullptr, 3, 2, VFRAME_VPIXEL, -1);
	const VPixel pixels[] = { { 10, 20, 30, 255 }, { 40, 50, 60, 128 },    { 70, 80, 90, 0 },
							  { 1, 2, 3, 200 },    { 255, 255, 255, 255 }, { 0, 0, 0, 1 } };
	for(int k = 0; k < 6; k++) input.get_pixel_rows()[k / 3][k % 3] = pixels[k];

	for(int alpha : { 255, 128, 1, 0, 300, -4 })
	{
		SCOPED_TRACE(alpha);
		// Out-of-range fades count as the nearest limit: 300 acts as 255 and -4 as 0.
		int a = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
		VFrame output(nullptr, 3, 2, VFRAME_VPIXEL, -1);
		ASSERT_EQ(output.replace_from(&input, alpha, 1, 0), 0);
		VFrame in_place(nullptr, 3, 2, VFRAME_VPIXEL, -1);
		in_place.copy_from(&input);
		ASSERT_EQ(in_place.apply_fade(alpha), 0);
		for(int k = 0; k < 6; k++)
		{
			VPixel expected = pixels[k];
			// The division truncates: alpha 128 faded by 128 gives 16384 / 255 = 64. Colours stay
			// as they are, even at alpha 0.
			expected.alpha = static_cast<unsigned char>(pixels[k].alpha * a / 255);
			for(VFrame *frame : { &output, &in_place })
			{
				VPixel got = frame->get_pixel_rows()[k / 3][k % 3];
				EXPECT_EQ(got.red, expected.red);
				EXPECT_EQ(got.green, expected.green);
				EXPECT_EQ(got.blue, expected.blue);
				EXPECT_EQ(got.alpha, expected.alpha);
			}
		}
	}
	// The floating-point form gives the same bytes.
	VFrame f(nullptr, 3, 2, VFRAME_VPIXEL, -1), i(nullptr, 3, 2, VFRAME_VPIXEL, -1);
	// The last argument picks the floating-point form. Alpha 255 faded by 77 is exactly 77, where
	// a result slightly below would truncate to 76.
	f.replace_from(&input, 77, 1, 1);
	i.replace_from(&input, 77, 1, 0);
	EXPECT_EQ(memcmp(f.get_data(), i.get_data(), 24), 0);
}
