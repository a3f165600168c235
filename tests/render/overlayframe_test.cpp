// The compositor's pixel operations and its three paths, on tiny frames with
// pixels worked out by hand from the operations' formulas (float weights
// rounded to float, as the operations keep them), and one
// composite against an independent tool.

#include "render/overlayframe.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::run_command;

namespace {

const VPixel source_pixel{ 200, 100, 50, 128 };
const VPixel dest_pixel{ 100, 150, 0, 255 };
// Raw sources go over a half-transparent destination, so that the
// destination alpha shows in the results.
const VPixel raw_dest_pixel{ 100, 150, 0, 60 };

std::string text(const VPixel &p)
{
	return std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) +
		   "," + std::to_string(p.alpha);
}

bool same(const VPixel &a, const VPixel &b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

std::unique_ptr<VFrame> filled(int w, int h, VPixel p)
{
	auto frame = std::make_unique<VFrame>(nullptr, w, h, VFRAME_VPIXEL, -1);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++) frame->get_pixel_rows()[y][x] = p;
	return frame;
}

std::vector<unsigned char> raw_filled(int w, int h, int bytes, VPixel p)
{
	std::vector<unsigned char> raw;
	const unsigned char channels[] = { p.red, p.green, p.blue, p.alpha };
	for(int i = 0; i < w * h; i++) raw.insert(raw.end(), channels, channels + bytes);
	return raw;
}

// Geometries of the two integer paths: where a uniform source lands.
struct Placement
{
	const char *name;
	float in[4], out[4];
};
const Placement integer_placements[] = {
	{ "direct", { 0, 0, 2, 2 }, { 1, 1, 3, 3 } },
	{ "direct, fractions truncated", { 0.7f, 0.2f, 2.7f, 2.2f }, { 1.9f, 1.5f, 3.9f, 3.5f } },
	{ "nearest, enlarged", { 0, 0, 2, 2 }, { 0, 0, 4, 4 } },
	{ "nearest, reduced", { 0, 0, 4, 4 }, { 1, 1, 3, 2 } },
};

// Every destination pixel of a 4x4 frame: inside the truncated output
// rectangle the expected pixel, elsewhere the untouched destination.
void expect_placed(VFrame &frame, const Placement &p, VPixel inside, VPixel outside)
{
	for(int y = 0; y < 4; y++)
		for(int x = 0; x < 4; x++)
		{
			const bool in =
				x >= (int)p.out[0] && x < (int)p.out[2] && y >= (int)p.out[1] && y < (int)p.out[3];
			const VPixel want = in ? inside : outside, got = frame.get_pixel_rows()[y][x];
			EXPECT_TRUE(same(got, want)) << p.name << " at " << x << "," << y << ": " << text(got)
										 << " instead of " << text(want);
		}
}

struct FrameCase
{
	int mode, use_alpha, use_float, alpha;
	VPixel expected;
};
const FrameCase frame_cases[] = {
	{ TRANSFER_NORMAL, 0, 0, 255, { 200, 100, 50, 128 } },
	{ TRANSFER_NORMAL, 0, 0, 128, { 200, 100, 50, 128 } },
	{ TRANSFER_NORMAL, 0, 1, 255, { 200, 100, 50, 128 } },
	{ TRANSFER_NORMAL, 0, 1, 128, { 200, 100, 50, 128 } },
	{ TRANSFER_NORMAL, 1, 0, 255, { 148, 124, 24, 255 } },
	{ TRANSFER_NORMAL, 1, 0, 128, { 124, 136, 12, 255 } },
	{ TRANSFER_NORMAL, 1, 1, 255, { 150, 124, 25, 255 } },
	{ TRANSFER_NORMAL, 1, 1, 128, { 125, 137, 12, 255 } },
	{ TRANSFER_ADDITION, 0, 0, 255, { 255, 250, 50, 255 } },
	{ TRANSFER_ADDITION, 0, 0, 128, { 255, 250, 50, 255 } },
	{ TRANSFER_ADDITION, 0, 1, 255, { 255, 250, 50, 255 } },
	{ TRANSFER_ADDITION, 0, 1, 128, { 255, 250, 50, 255 } },
	{ TRANSFER_ADDITION, 1, 0, 255, { 198, 198, 24, 255 } },
	{ TRANSFER_ADDITION, 1, 0, 128, { 149, 173, 12, 255 } },
	{ TRANSFER_ADDITION, 1, 1, 255, { 200, 200, 25, 255 } },
	{ TRANSFER_ADDITION, 1, 1, 128, { 150, 175, 12, 255 } },
	{ TRANSFER_SUBTRACT, 0, 0, 255, { 100, 0, 50, 255 } },
	{ TRANSFER_SUBTRACT, 0, 0, 128, { 100, 0, 50, 255 } },
	{ TRANSFER_SUBTRACT, 0, 1, 255, { 100, 0, 50, 255 } },
	{ TRANSFER_SUBTRACT, 0, 1, 128, { 100, 0, 50, 255 } },
	{ TRANSFER_SUBTRACT, 1, 0, 255, { 99, 49, 24, 255 } },
	{ TRANSFER_SUBTRACT, 1, 0, 128, { 99, 98, 12, 255 } },
	{ TRANSFER_SUBTRACT, 1, 1, 255, { 100, 49, 25, 255 } },
	{ TRANSFER_SUBTRACT, 1, 1, 128, { 99, 99, 12, 255 } },
	{ TRANSFER_MULTIPLY, 0, 0, 255, { 78, 58, 0, 255 } },
	{ TRANSFER_MULTIPLY, 0, 0, 128, { 78, 58, 0, 255 } },
	{ TRANSFER_MULTIPLY, 0, 1, 255, { 78, 58, 0, 255 } },
	{ TRANSFER_MULTIPLY, 0, 1, 128, { 78, 58, 0, 255 } },
	{ TRANSFER_MULTIPLY, 1, 0, 255, { 88, 103, 0, 255 } },
	{ TRANSFER_MULTIPLY, 1, 0, 128, { 93, 125, 0, 255 } },
	{ TRANSFER_MULTIPLY, 1, 1, 255, { 89, 104, 0, 255 } },
	{ TRANSFER_MULTIPLY, 1, 1, 128, { 94, 127, 0, 255 } },
	{ TRANSFER_DIVIDE, 0, 0, 255, { 255, 169, 255, 255 } },
	{ TRANSFER_DIVIDE, 0, 0, 128, { 255, 169, 255, 255 } },
	{ TRANSFER_DIVIDE, 0, 1, 255, { 255, 168, 255, 255 } },
	{ TRANSFER_DIVIDE, 0, 1, 128, { 255, 168, 255, 255 } },
	{ TRANSFER_DIVIDE, 1, 0, 255, { 255, 158, 255, 255 } },
	{ TRANSFER_DIVIDE, 1, 0, 128, { 200, 153, 255, 255 } },
	{ TRANSFER_DIVIDE, 1, 1, 255, { 255, 159, 255, 255 } },
	{ TRANSFER_DIVIDE, 1, 1, 128, { 202, 154, 255, 255 } },
};

struct InterpolatedCase
{
	int mode, use_alpha, alpha;
	VPixel full, half;
};
// Over dest_pixel: a uniform 2x2 source enlarged to 4x4 keeps its value
// inside and gives half of it (rounded) in the last column and row, whose
// right or lower neighbour lies outside the source.
const InterpolatedCase frame_interpolated_cases[] = {
	{ TRANSFER_NORMAL, 0, 255, { 200, 100, 50, 128 }, { 100, 50, 25, 64 } },
	{ TRANSFER_NORMAL, 0, 128, { 200, 100, 50, 128 }, { 100, 50, 25, 64 } },
	{ TRANSFER_NORMAL, 1, 255, { 150, 124, 25, 255 }, { 100, 124, 6, 255 } },
	{ TRANSFER_NORMAL, 1, 128, { 125, 137, 12, 255 }, { 99, 137, 3, 255 } },
	{ TRANSFER_ADDITION, 0, 255, { 255, 250, 50, 255 }, { 200, 200, 25, 255 } },
	{ TRANSFER_ADDITION, 0, 128, { 255, 250, 50, 255 }, { 200, 200, 25, 255 } },
	{ TRANSFER_ADDITION, 1, 255, { 200, 200, 25, 255 }, { 125, 162, 6, 255 } },
	{ TRANSFER_ADDITION, 1, 128, { 150, 175, 12, 255 }, { 112, 156, 3, 255 } },
	{ TRANSFER_SUBTRACT, 0, 255, { 100, 0, 50, 255 }, { 0, 0, 25, 255 } },
	{ TRANSFER_SUBTRACT, 0, 128, { 100, 0, 50, 255 }, { 0, 0, 25, 255 } },
	{ TRANSFER_SUBTRACT, 1, 255, { 100, 49, 25, 255 }, { 74, 87, 6, 255 } },
	{ TRANSFER_SUBTRACT, 1, 128, { 99, 99, 12, 255 }, { 87, 118, 3, 255 } },
	{ TRANSFER_MULTIPLY, 0, 255, { 78, 58, 0, 255 }, { 39, 29, 0, 255 } },
	{ TRANSFER_MULTIPLY, 0, 128, { 78, 58, 0, 255 }, { 39, 29, 0, 255 } },
	{ TRANSFER_MULTIPLY, 1, 255, { 89, 104, 0, 255 }, { 84, 119, 0, 255 } },
	{ TRANSFER_MULTIPLY, 1, 128, { 94, 127, 0, 255 }, { 92, 134, 0, 255 } },
	{ TRANSFER_DIVIDE, 0, 255, { 255, 168, 255, 255 }, { 252, 84, 255, 255 } },
	{ TRANSFER_DIVIDE, 0, 128, { 255, 168, 255, 255 }, { 252, 84, 255, 255 } },
	{ TRANSFER_DIVIDE, 1, 255, { 255, 159, 255, 255 }, { 138, 133, 255, 255 } },
	{ TRANSFER_DIVIDE, 1, 128, { 202, 154, 255, 255 }, { 119, 141, 255, 255 } },
};

struct RawCase
{
	int bytes, use_alpha, use_float, alpha;
	VPixel expected;
};
const RawCase raw_cases[] = {
	{ 3, 0, 0, 255, { 200, 100, 50, 255 } }, { 3, 0, 0, 128, { 200, 100, 50, 128 } },
	{ 3, 0, 1, 255, { 200, 100, 50, 255 } }, { 3, 0, 1, 128, { 200, 100, 50, 255 } },
	{ 3, 1, 0, 255, { 199, 99, 49, 255 } },  { 3, 1, 0, 128, { 111, 66, 25, 255 } },
	{ 3, 1, 1, 255, { 200, 100, 50, 255 } }, { 3, 1, 1, 128, { 112, 67, 25, 255 } },
	{ 4, 0, 0, 255, { 200, 100, 50, 128 } }, { 4, 0, 0, 128, { 200, 100, 50, 128 } },
	{ 4, 0, 1, 255, { 200, 100, 50, 128 } }, { 4, 0, 1, 128, { 200, 100, 50, 128 } },
	{ 4, 1, 0, 255, { 110, 67, 24, 128 } },  { 4, 1, 0, 128, { 67, 50, 12, 128 } },
	{ 4, 1, 1, 255, { 112, 67, 25, 128 } },  { 4, 1, 1, 128, { 67, 51, 12, 128 } },
};

struct RawInterpolatedCase
{
	int bytes, use_alpha, alpha;
	VPixel full, half;
};
const RawInterpolatedCase raw_interpolated_cases[] = {
	{ 3, 0, 255, { 200, 100, 50, 255 }, { 100, 50, 25, 255 } },
	{ 3, 0, 128, { 200, 100, 50, 255 }, { 100, 50, 25, 255 } },
	{ 3, 1, 255, { 200, 100, 50, 255 }, { 100, 50, 25, 128 } },
	{ 3, 1, 128, { 112, 67, 25, 255 }, { 61, 42, 12, 128 } },
	{ 4, 0, 255, { 200, 100, 50, 128 }, { 100, 50, 25, 64 } },
	{ 4, 0, 128, { 200, 100, 50, 128 }, { 100, 50, 25, 64 } },
	{ 4, 1, 255, { 112, 67, 25, 128 }, { 42, 38, 6, 64 } },
	{ 4, 1, 128, { 67, 51, 12, 128 }, { 33, 37, 3, 64 } },
};

} // namespace

TEST(OverlayFrame, FramePixelOperationsThroughTheIntegerPaths)
{
	for(const FrameCase &c : frame_cases)
		for(const Placement &p : integer_placements)
		{
			SCOPED_TRACE("mode " + std::to_string(c.mode) + " alpha " +
						 std::to_string(c.use_alpha) + " float " + std::to_string(c.use_float) +
						 " global " + std::to_string(c.alpha));
			OverlayFrame overlay(c.use_alpha, c.use_float, 0, c.mode, OVERLAY_KIND_FRAME);
			std::unique_ptr<VFrame> input = filled(4, 4, source_pixel);
			std::unique_ptr<VFrame> output = filled(4, 4, dest_pixel);
			ASSERT_EQ(overlay.overlay(output.get(), input.get(), p.in[0], p.in[1], p.in[2], p.in[3],
									  p.out[0], p.out[1], p.out[2], p.out[3], c.alpha),
					  0);
			expect_placed(*output, p, c.expected, dest_pixel);
		}
}

TEST(OverlayFrame, FramePixelOperationsThroughTheInterpolatingPath)
{
	for(const InterpolatedCase &c : frame_interpolated_cases)
		for(int use_float : { 0, 1 })
		{
			SCOPED_TRACE("mode " + std::to_string(c.mode) + " alpha " +
						 std::to_string(c.use_alpha) + " global " + std::to_string(c.alpha) +
						 " float " + std::to_string(use_float));
			// The interpolating path uses the float operations whatever use_float says.
			OverlayFrame overlay(c.use_alpha, use_float, 1, c.mode, OVERLAY_KIND_FRAME);
			std::unique_ptr<VFrame> input = filled(2, 2, source_pixel);
			std::unique_ptr<VFrame> output = filled(4, 4, dest_pixel);
			ASSERT_EQ(overlay.overlay(output.get(), input.get(), 0, 0, 2, 2, 0, 0, 4, 4, c.alpha),
					  0);
			VPixel **rows = output->get_pixel_rows();
			EXPECT_TRUE(same(rows[1][1], c.full)) << text(rows[1][1]);
			EXPECT_TRUE(same(rows[1][3], c.half)) << text(rows[1][3]);
			EXPECT_TRUE(same(rows[3][1], c.half)) << text(rows[3][1]);
		}
}

TEST(OverlayFrame, RawPixelOperationsThroughTheIntegerPaths)
{
	for(const RawCase &c : raw_cases)
		for(const Placement &p : integer_placements)
		{
			SCOPED_TRACE("bytes " + std::to_string(c.bytes) + " alpha " +
						 std::to_string(c.use_alpha) + " float " + std::to_string(c.use_float) +
						 " global " + std::to_string(c.alpha));
			OverlayFrame overlay(c.use_alpha, c.use_float, 0, TRANSFER_NORMAL, c.bytes);
			std::vector<unsigned char> raw = raw_filled(4, 4, c.bytes, source_pixel);
			std::unique_ptr<VFrame> output = filled(4, 4, raw_dest_pixel);
			ASSERT_EQ(overlay.overlay(output.get(), raw.data(), p.in[0], p.in[1], p.in[2], p.in[3],
									  p.out[0], p.out[1], p.out[2], p.out[3], c.alpha, 4, 4),
					  0);
			expect_placed(*output, p, c.expected, raw_dest_pixel);
		}
}

TEST(OverlayFrame, RawPixelOperationsThroughTheInterpolatingPath)
{
	for(const RawInterpolatedCase &c : raw_interpolated_cases)
	{
		SCOPED_TRACE("bytes " + std::to_string(c.bytes) + " alpha " + std::to_string(c.use_alpha) +
					 " global " + std::to_string(c.alpha));
		OverlayFrame overlay(c.use_alpha, 0, 1, TRANSFER_NORMAL, c.bytes);
		std::vector<unsigned char> raw = raw_filled(2, 2, c.bytes, source_pixel);
		std::unique_ptr<VFrame> output = filled(4, 4, raw_dest_pixel);
		ASSERT_EQ(overlay.overlay(output.get(), raw.data(), 0, 0, 2, 2, 0, 0, 4, 4, c.alpha, 2, 2),
				  0);
		VPixel **rows = output->get_pixel_rows();
		EXPECT_TRUE(same(rows[1][1], c.full)) << text(rows[1][1]);
		EXPECT_TRUE(same(rows[1][3], c.half)) << text(rows[1][3]);
	}
}

// Which source pixels the kernels read and with what weights, on frames
// whose pixels tell where they come from.
TEST(OverlayFrame, KernelsReadTheSourcePixelsTheirTablesName)
{
	// A 2:1 nearest reduction of 720 columns reads the even ones.
	{
		auto input = std::make_unique<VFrame>(nullptr, 720, 1, VFRAME_VPIXEL, -1);
		for(int x = 0; x < 720; x++)
			input->get_pixel_rows()[0][x] =
				VPixel{ (unsigned char)(x & 0xff), (unsigned char)(x >> 8), 0, 255 };
		std::unique_ptr<VFrame> output = filled(360, 1, { 0, 0, 0, 0 });
		OverlayFrame overlay(0, 0, 0, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
		overlay.overlay(output.get(), input.get(), 0, 0, 720, 1, 0, 0, 360, 1, 255);
		for(int x = 0; x < 360; x++)
		{
			const VPixel p = output->get_pixel_rows()[0][x];
			ASSERT_EQ(p.red + 256 * p.green, 2 * x) << x;
		}
	}
	// 2x2 enlarged to 4x4 with interpolation: the second column averages the
	// first two source columns, rounded; the last column and the last row
	// keep half of the source only, with half its alpha.
	{
		auto input = std::make_unique<VFrame>(nullptr, 2, 2, VFRAME_VPIXEL, -1);
		VPixel **in = input->get_pixel_rows();
		in[0][0] = { 10, 0, 0, 255 };
		in[0][1] = { 21, 0, 0, 255 };
		in[1][0] = { 10, 0, 0, 255 };
		in[1][1] = { 21, 0, 0, 255 };
		std::unique_ptr<VFrame> output = filled(4, 4, { 0, 0, 0, 0 });
		OverlayFrame overlay(0, 0, 1, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
		overlay.overlay(output.get(), input.get(), 0, 0, 2, 2, 0, 0, 4, 4, 255);
		VPixel **out = output->get_pixel_rows();
		const int reds[4] = { 10, 16, 21, 11 };
		for(int x = 0; x < 4; x++) EXPECT_EQ(out[0][x].red, reds[x]) << x;
		EXPECT_EQ(out[0][2].alpha, 255);
		EXPECT_EQ(out[0][3].alpha, 128);
		EXPECT_EQ(out[3][0].alpha, 128);
		EXPECT_EQ(out[3][3].alpha, 64);
		EXPECT_EQ(out[3][2].red, 11);
	}
	// An interpolated halving of 720 columns: the last destination column
	// averages source columns 718 and 719.
	{
		auto input = std::make_unique<VFrame>(nullptr, 720, 1, VFRAME_VPIXEL, -1);
		for(int x = 0; x < 720; x++)
			input->get_pixel_rows()[0][x] = VPixel{ (unsigned char)(x % 7 * 30), 0, 0, 255 };
		std::unique_ptr<VFrame> output = filled(360, 1, { 0, 0, 0, 0 });
		OverlayFrame overlay(0, 0, 1, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
		overlay.overlay(output.get(), input.get(), 0, 0, 720, 1, 0, 0, 360, 1, 255);
		VPixel **in = input->get_pixel_rows(), **out = output->get_pixel_rows();
		EXPECT_EQ(out[0][359].red, (int)((in[0][718].red + in[0][719].red) / 2.0 + 0.5));
		EXPECT_EQ(out[0][359].alpha, 255);
		EXPECT_EQ(out[0][10].red, (int)((in[0][20].red + in[0][21].red) / 2.0 + 0.5));
	}
	// A reduction in one axis only goes through the area kernel: columns
	// are averaged in threes while rows are kept.
	{
		auto input = std::make_unique<VFrame>(nullptr, 6, 2, VFRAME_VPIXEL, -1);
		const unsigned char reds[6] = { 0, 30, 60, 90, 120, 150 };
		for(int y = 0; y < 2; y++)
			for(int x = 0; x < 6; x++)
				input->get_pixel_rows()[y][x] = { reds[x], (unsigned char)(y * 100), 0, 255 };
		std::unique_ptr<VFrame> output = filled(2, 2, { 0, 0, 0, 0 });
		OverlayFrame overlay(0, 0, 1, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
		overlay.overlay(output.get(), input.get(), 0, 0, 6, 2, 0, 0, 2, 2, 255);
		VPixel **out = output->get_pixel_rows();
		EXPECT_EQ(out[0][0].red, 30);
		EXPECT_EQ(out[0][1].red, 120);
		EXPECT_EQ(out[1][1].green, 100);
		// The last row's lower neighbour lies outside: half of it remains.
		EXPECT_EQ(out[1][1].alpha, 255);
	}
}

// The bilinear path as its steps say, one channel at a time: source
// position o = in1 + (i - out1) x (in2 - in1) / (out2 - out1) per
// destination index, taps floor(o) and floor(o) + 1 with weights
// floor(o) + 1 - o and o - floor(o), a first tap before in1 and a second one
// past in2 or the source size dropped, channel = min(255, truncate(sum of
// x weight x y weight x channel + 0.5)).
std::vector<unsigned char> bilinear_as_written(const VFrame &in, int out_w, int out_h, float in_x1,
											   float in_y1, float in_x2, float in_y2, float out_x1,
											   float out_y1, float out_x2, float out_y2,
											   const std::vector<unsigned char> &before)
{
	struct Tap
	{
		int first, second;
		float first_weight, second_weight;
	};
	auto taps = [](int i, double in1, double in2, double out1, double out2, int size) {
		const double o = in1 + (i - out1) * ((in2 - in1) / (out2 - out1));
		const int t = (int)std::floor(o);
		Tap tap{ t, t + 1, (float)(t + 1 - o), (float)(o - t) };
		if(o < in1) tap.first = 0, tap.first_weight = 0;
		if(o > in2 || tap.second >= size) tap.second_weight = 0;
		return tap;
	};
	std::vector<unsigned char> out = before;
	unsigned char **rows = const_cast<VFrame &>(in).get_rows();
	for(int y = std::max((int)out_y1, 0); y < std::min((int)out_y2, out_h); y++)
	{
		const Tap ty = taps(y, in_y1, in_y2, out_y1, out_y2, in.get_h());
		for(int x = std::max((int)out_x1, 0); x < std::min((int)out_x2, out_w); x++)
		{
			const Tap tx = taps(x, in_x1, in_x2, out_x1, out_x2, in.get_w());
			for(int c = 0; c < 4; c++)
			{
				float sum = 0;
				const int xs[2] = { tx.first, tx.second }, ys[2] = { ty.first, ty.second };
				const float wx[2] = { tx.first_weight, tx.second_weight },
							wy[2] = { ty.first_weight, ty.second_weight };
				for(int b = 0; b < 2; b++)
					for(int a = 0; a < 2; a++)
					{
						const float weight = wx[a] * wy[b];
						if(weight == 0 || xs[a] < 0 || xs[a] >= in.get_w() || ys[b] < 0 ||
						   ys[b] >= in.get_h())
							continue;
						sum += weight * rows[ys[b]][xs[a] * 4 + c];
					}
				out[((size_t)y * out_w + x) * 4 + c] =
					(unsigned char)std::min(255, (int)(sum + 0.5f));
			}
		}
	}
	return out;
}

// The bilinear enlargement, whatever way it is computed, gives every byte
// its steps give, also where the rectangles reach past either frame.
TEST(OverlayFrame, BilinearEnlargementGivesEveryByteItsStepsGive)
{
	const struct
	{
		int in_w, in_h, out_w, out_h;
		float in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2;
	} cases[] = {
		{ 96, 54, 192, 108, 0, 0, 96, 54, 0, 0, 192, 108 },
		{ 37, 23, 200, 90, 0, 0, 37, 23, 0, 0, 200, 90 },
		{ 40, 30, 120, 100, 3.25f, 1.5f, 31.75f, 22, 10.5f, -7.25f, 130.5f, 88 },
		{ 40, 30, 120, 100, -4, -2, 44, 33, -20, -10, 150, 120 },
		{ 8, 8, 61, 47, 0.5f, 0.5f, 7.5f, 7.5f, 1, 1, 60, 46 },
	};
	std::mt19937 random(5);
	for(const auto &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.in_w) + "x" + std::to_string(c.in_h) + " to " +
					 std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
		VFrame in(nullptr, c.in_w, c.in_h, VFRAME_VPIXEL, -1);
		VFrame out(nullptr, c.out_w, c.out_h, VFRAME_VPIXEL, -1);
		for(long i = 0; i < in.get_data_size(); i++) in.get_data()[i] = (unsigned char)random();
		for(long i = 0; i < out.get_data_size(); i++) out.get_data()[i] = (unsigned char)random();
		const std::vector<unsigned char> before(out.get_data(),
												out.get_data() + out.get_data_size());
		OverlayFrame overlay(0, 1, 1, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
		overlay.overlay(&out, &in, c.in_x1, c.in_y1, c.in_x2, c.in_y2, c.out_x1, c.out_y1, c.out_x2,
						c.out_y2, 255);
		const std::vector<unsigned char> expected =
			bilinear_as_written(in, c.out_w, c.out_h, c.in_x1, c.in_y1, c.in_x2, c.in_y2, c.out_x1,
								c.out_y1, c.out_x2, c.out_y2, before);
		const std::vector<unsigned char> got(out.get_data(), out.get_data() + out.get_data_size());
		int differing = 0;
		for(size_t i = 0; i < got.size(); i++) differing += got[i] != expected[i];
		EXPECT_EQ(differing, 0);
	}
}

TEST(OverlayFrame, SettingsAndRefusals)
{
	struct Compare
	{
		int use_float, use_alpha, interpolate, mode, expected;
	};
	// Made with alpha 1, float 0, interpolate 1, mode 3: float comes first.
	OverlayFrame overlay(1, 0, 1, TRANSFER_MULTIPLY, OVERLAY_KIND_FRAME);
	const Compare compares[] = {
		{ 0, 1, 1, 3, 1 },
		{ 1, 0, 1, 3, 0 },
		{ 0, 1, 0, 3, 0 },
		{ 0, 1, 1, 2, 0 },
	};
	for(const Compare &c : compares)
		EXPECT_EQ(overlay.compare_with(c.use_float, c.use_alpha, c.interpolate, c.mode), c.expected)
			<< c.use_float << c.use_alpha << c.interpolate << c.mode;
	EXPECT_EQ(overlay.get_color_model(), OVERLAY_KIND_FRAME);

	// A mode outside 0..4 composites as Normal and is kept as given.
	for(int mode : { -1, 5, 9 })
	{
		OverlayFrame odd(1, 0, 0, mode, OVERLAY_KIND_FRAME);
		EXPECT_EQ(odd.compare_with(0, 1, 0, mode), 1);
		std::unique_ptr<VFrame> input = filled(2, 2, source_pixel),
								output = filled(2, 2, dest_pixel);
		ASSERT_EQ(odd.overlay(output.get(), input.get(), 0, 0, 2, 2, 0, 0, 2, 2, 255), 0);
		EXPECT_TRUE(same(output->get_pixel_rows()[1][1], VPixel{ 148, 124, 24, 255 }))
			<< text(output->get_pixel_rows()[1][1]);
	}

	// An opaque source over an opaque destination, integer Normal with
	// alpha: a = 255 * 255 >> 8 = 254, so the result is not quite the source.
	{
		OverlayFrame normal(1, 0, 0, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
		std::unique_ptr<VFrame> input = filled(1, 1, { 200, 255, 0, 255 }),
								output = filled(1, 1, { 0, 0, 0, 255 });
		normal.overlay(output.get(), input.get(), 0, 0, 1, 1, 0, 0, 1, 1, 255);
		EXPECT_TRUE(same(output->get_pixel_rows()[0][0], VPixel{ 198, 253, 0, 255 }))
			<< text(output->get_pixel_rows()[0][0]);
	}

	// Wrong kinds of frame, and an object with no operation, are refused.
	std::unique_ptr<VFrame> frame = filled(2, 2, dest_pixel);
	VFrame rgb(nullptr, 2, 2, VFRAME_RAW, -1);
	EXPECT_EQ(overlay.overlay(frame.get(), &rgb, 0, 0, 2, 2, 0, 0, 2, 2, 255), 1);
	EXPECT_EQ(overlay.overlay(&rgb, frame.get(), 0, 0, 2, 2, 0, 0, 2, 2, 255), 1);
	unsigned char raw[16] = {};
	EXPECT_EQ(overlay.overlay(frame.get(), raw, 0, 0, 2, 2, 0, 0, 2, 2, 255, 2, 2), 1);
	OverlayFrame unknown(0, 0, 0, TRANSFER_NORMAL, 7);
	EXPECT_EQ(unknown.overlay(frame.get(), frame.get(), 0, 0, 2, 2, 0, 0, 2, 2, 255), 1);
	EXPECT_EQ(unknown.overlay(frame.get(), raw, 0, 0, 2, 2, 0, 0, 2, 2, 255, 2, 2), 1);
	// Rectangles reaching past both frames touch only the pixels inside.
	OverlayFrame copy(0, 0, 0, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
	std::unique_ptr<VFrame> input = filled(2, 2, source_pixel);
	EXPECT_EQ(copy.overlay(frame.get(), input.get(), -1, -1, 3, 3, 0, 0, 4, 4, 255), 0);
	EXPECT_TRUE(same(frame->get_pixel_rows()[0][0], dest_pixel));
	EXPECT_TRUE(same(frame->get_pixel_rows()[1][1], source_pixel));
}

// A 720x480 translucent picture over an opaque one, against the overlay
// filter of ffmpeg.  Over an opaque destination the float Normal-with-alpha
// operation is d (1 - a) + s a, the filter's formula, but it truncates
// where the filter rounds: they agree within 1.  (The integer form weighs
// with a = alpha * 255 >> 8 and so sits lower by design; over a translucent
// destination the two formulas differ, as the filter also blends the alpha
// channel, so neither is compared.)
TEST(OverlayFrame, NormalWithAlphaAgreesWithFfmpegOverlay)
{
	const int w = 720, h = 480;
	const std::string dir = make_temp_dir("overlay");
	const std::string bg = dir + "/bg.rgba", fg = dir + "/fg.rgba", out = dir + "/out.rgba";
	ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x480 -frames:v 1 -pix_fmt "
						  "rgba -f rawvideo " +
						  bg),
			  0);
	ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i "
						  "\"testsrc=s=720x480,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
						  "b='b(X,Y)':a='mod(X+Y,256)'\" -frames:v 1 -pix_fmt rgba -f rawvideo " +
						  fg),
			  0);
	ASSERT_EQ(run_command("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s 720x480 -i " + bg +
						  " -f rawvideo -pix_fmt rgba -s 720x480 -i " + fg +
						  " -filter_complex \"[0:v][1:v]overlay=format=rgb,format=rgba\" -frames:v "
						  "1 -f rawvideo " +
						  out),
			  0);
	const std::string bg_bytes = read_file(bg), fg_bytes = read_file(fg),
					  out_bytes = read_file(out);
	ASSERT_EQ(bg_bytes.size(), (size_t)w * h * 4);
	ASSERT_EQ(fg_bytes.size(), bg_bytes.size());
	ASSERT_EQ(out_bytes.size(), bg_bytes.size());

	VFrame output(nullptr, w, h, VFRAME_VPIXEL, -1), input(nullptr, w, h, VFRAME_VPIXEL, -1);
	memcpy(output.get_data(), bg_bytes.data(), bg_bytes.size());
	memcpy(input.get_data(), fg_bytes.data(), fg_bytes.size());
	OverlayFrame overlay(1, 1, 0, TRANSFER_NORMAL, OVERLAY_KIND_FRAME);
	ASSERT_EQ(overlay.overlay(&output, &input, 0, 0, w, h, 0, 0, w, h, 255), 0);
	int worst = 0, translucent = 0;
	for(size_t i = 0; i < out_bytes.size(); i++)
	{
		const int got = output.get_data()[i], want = (unsigned char)out_bytes[i];
		worst = std::max(worst, std::abs(got - want));
		if(i % 4 == 3) continue;
		const int a = (unsigned char)fg_bytes[i - i % 4 + 3];
		if(a > 0 && a < 255) translucent++;
	}
	EXPECT_LE(worst, 1);
	EXPECT_GT(translucent, w * h);
	testing_support::remove_tree(dir);
}
