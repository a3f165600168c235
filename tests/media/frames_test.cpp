// The format base's frame conversions between raw rows and VPixel frames,
// against the per-pixel formulas they stand for.

#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/filebase.h"
#include "render/overlayframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Holds an asset and the FileBase that points at it. The order of the two members matters: the
// asset is constructed first and destroyed last, so the pointer in base stays valid. The size is
// set in the constructor's body, which runs after FileBase has been constructed.
struct Base
{
	explicit Base(int w = 6, int h = 4)
	{
		asset.width = w;
		asset.height = h;
	}
	Asset asset{ "/nonexistent" };
	FileBase base{ &asset, nullptr };
};

// The seed makes a run repeatable with the same C library. The tests work out their expected
// values from the bytes really drawn, so none of them depends on which numbers rand gives.
Bytes random_bytes(size_t count, unsigned seed)
{
	Bytes bytes(count);
	srand(seed);
	for(unsigned char &b : bytes) b = rand() & 0xff;
	return bytes;
}

// A frame with random pixels; pad adds bytes after each row.
std::unique_ptr<VFrame> random_frame(int w, int h, unsigned seed, int pad = 0)
{
	auto frame = std::make_unique<VFrame>(nullptr, w, h, VFRAME_VPIXEL, (long)w * 4 + pad);
	Bytes bytes = random_bytes((size_t)w * h * 4, seed);
	// Copied row by row, because the random bytes are packed at w * 4 per row while the frame's
	// rows are pad bytes longer. A single copy would shift each row after the first.
	for(int y = 0; y < h; y++)
		memcpy(frame->get_rows()[y], bytes.data() + (size_t)y * w * 4, (size_t)w * 4);
	return frame;
}

std::unique_ptr<VFrame> filled_frame(int w, int h, VPixel p)
{
	auto frame = std::make_unique<VFrame>(nullptr, w, h, VFRAME_VPIXEL, -1);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++) frame->get_pixel_rows()[y][x] = p;
	return frame;
}

// Alpha counts as well, so an expected pixel has to name the alpha the conversion leaves behind,
// not just the colours.
bool same(const VPixel &a, const VPixel &b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

std::string text(const VPixel &p)
{
	return std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) +
		   "," + std::to_string(p.alpha);
}

// Every pixel of the frame against the expected one.
void expect_frame(VFrame &frame, const std::function<VPixel(int, int)> &expected)
{
	// Only mismatches are counted, and the first five are printed. ADD_FAILURE does not stop the
	// loop, so a wholly wrong frame fails the test without flooding the log.
	int wrong = 0;
	for(int y = 0; y < frame.get_h(); y++)
		for(int x = 0; x < frame.get_w(); x++)
		{
			// The callback is asked for every pixel of the frame, also those outside a placed
			// rectangle, so it must return the background there.
			VPixel want = expected(x, y), got = frame.get_pixel_rows()[y][x];
			if(!same(want, got) && wrong++ < 5)
				ADD_FAILURE() << "pixel " << x << "," << y << ": " << text(got) << " instead of "
							  << text(want);
		}
}

} // namespace

// ---------------------------------------------------------------- frame to raw rows

struct ToRawCase
{
	const char *name;
	int row_kind, use_alpha, use_float;
	// Returns the row_kind bytes that one pixel turns into. Joined pixel by pixel and row by row
	// they give the whole expected buffer.
	std::function<Bytes(const VPixel &)> formula;
};

TEST(FrameToRaw, EveryKindAndAlphaSettingMatchesItsFormula)
{
	const ToRawCase cases[] = {
		{ "rgb", 3, 0, 0,
		  [](const VPixel &p) {
			  return Bytes{ p.red, p.green, p.blue };
		  } },
		{ "rgb times alpha, integer", 3, 1, 0,
		  [](const VPixel &p) {
			  // The product is shifted, as * binds tighter than >>: 200 at alpha 128 gives 25600
			  // >> 8 = 100. Dividing by 256 instead of 255 turns 255 at full alpha into 65025 >> 8
			  // = 254.
			  return Bytes{ (unsigned char)(p.red * p.alpha >> 8),
							(unsigned char)(p.green * p.alpha >> 8),
							(unsigned char)(p.blue * p.alpha >> 8) };
		  } },
		{ "rgb times alpha, float", 3, 1, 1,
		  [](const VPixel &p) {
			  // The factor is worked out first, so full alpha gives exactly 1.0 and leaves the
			  // colour alone. The cast cuts the fraction off: 50 at alpha 128 is 25.098 and
			  // becomes 25.
			  auto f = [&](int c) { return (unsigned char)(int)(c * (p.alpha / 255.0)); };
			  return Bytes{ f(p.red), f(p.green), f(p.blue) };
		  } },
		{ "rgba", 4, 0, 0,
		  [](const VPixel &p) {
			  return Bytes{ p.red, p.green, p.blue, p.alpha };
		  } },
		{ "rgba ignores alpha", 4, 1, 1,
		  [](const VPixel &p) {
			  // Four-byte rows have room for the alpha itself, so the colours are not multiplied
			  // even with both flags set.
			  return Bytes{ p.red, p.green, p.blue, p.alpha };
		  } },
	};
	// A frame row holds 13 * 4 = 52 bytes of pixels and 12 of padding. A conversion that read
	// straight through would take padding for pixels from the second row on.
	const int w = 13, h = 7;
	// Rows of the frame are padded: the raw rows must still be contiguous.
	std::unique_ptr<VFrame> frame = random_frame(w, h, 7, 12);
	Base b(w, h);
	for(const ToRawCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Sixteen bytes more than the rows need, filled with 0xee, show a write past the end. For
		// RGB that is 13 * 7 * 3 = 273 bytes of rows in a buffer of 289.
		Bytes raw((size_t)w * h * c.row_kind + 16, 0xee);
		EXPECT_EQ(b.base.frame_to_raw(raw.data(), frame.get(), w, h, c.use_alpha, c.use_float,
									  c.row_kind),
				  w * h * c.row_kind);
		Bytes expected;
		for(int y = 0; y < h; y++)
			for(int x = 0; x < w; x++)
			{
				Bytes one = c.formula(frame->get_pixel_rows()[y][x]);
				expected.insert(expected.end(), one.begin(), one.end());
			}
		// The expected bytes get the same 0xee tail, so one comparison checks both the rows and
		// the untouched end.
		expected.resize(raw.size(), 0xee);
		EXPECT_EQ(raw, expected);
	}
}

TEST(FrameToRaw, NamedPixels)
{
	struct Case
	{
		VPixel pixel;
		int row_kind, use_alpha, use_float;
		Bytes expected;
	};
	// At alpha 128 integer and float agree: 200 * 128 >> 8 is 100, and 200 * 128 / 255 = 100.39 is
	// cut to 100. Only full opacity tells the two ways apart.
	const Case cases[] = {
		{ { 200, 100, 50, 128 }, 3, 0, 0, { 200, 100, 50 } },
		{ { 200, 100, 50, 128 }, 3, 1, 0, { 100, 50, 25 } },
		{ { 200, 100, 50, 128 }, 3, 1, 1, { 100, 50, 25 } },
		{ { 200, 100, 50, 128 }, 4, 0, 0, { 200, 100, 50, 128 } },
		// Integer alpha loses one step at full opacity, float does not.
		{ { 200, 100, 50, 255 }, 3, 1, 0, { 199, 99, 49 } },
		{ { 200, 100, 50, 255 }, 3, 1, 1, { 200, 100, 50 } },
	};
	Base b(1, 1);
	for(const Case &c : cases)
	{
		std::unique_ptr<VFrame> frame = filled_frame(1, 1, c.pixel);
		Bytes raw(c.row_kind);
		b.base.frame_to_raw(raw.data(), frame.get(), 1, 1, c.use_alpha, c.use_float, c.row_kind);
		EXPECT_EQ(raw, c.expected)
			<< text(c.pixel) << " kind " << c.row_kind << " alpha " << c.use_alpha;
	}
}

TEST(FrameToRaw, FramesWithoutPixelsWriteNothing)
{
	Base b(4, 4);
	// 64 bytes are 4 * 4 pixels of four bytes, enough for the largest request below even if the
	// conversion did not stop at the small frame's edges.
	Bytes raw(64, 0x55);
	VFrame compressed;
	compressed.allocate_compressed_data(100);
	EXPECT_EQ(b.base.frame_to_raw(raw.data(), &compressed, 4, 4, 0, 0, 3), 0);
	VFrame rgb(nullptr, 4, 4, VFRAME_RAW, -1);
	EXPECT_EQ(b.base.frame_to_raw(raw.data(), &rgb, 4, 4, 0, 0, 3), 0);
	// Has to come before the next call, which does write into the buffer.
	EXPECT_EQ(raw, Bytes(64, 0x55));
	// A request larger than the frame stops at its edges.
	std::unique_ptr<VFrame> small = random_frame(2, 2, 3);
	// The 2 x 2 pixels that exist give 2 * 2 * 4 = 16 bytes, not the 64 of the 4 x 4 request.
	EXPECT_EQ(b.base.frame_to_raw(raw.data(), small.get(), 4, 4, 0, 0, 4), 16);
}

// ---------------------------------------------------------------- raw rows to a frame, unscaled

TEST(RawToFrame, GreyAndRgbRowsOfTheWholePicture)
{
	const int w = 9, h = 5;
	Base b(w, h);
	for(int kind : { 1, 3 })
	{
		SCOPED_TRACE(kind);
		Bytes raw = random_bytes((size_t)w * h * kind, kind);
		// The fill has alpha 4 while each expected pixel has 255, so a pixel the conversion
		// skipped cannot pass by chance.
		std::unique_ptr<VFrame> frame = filled_frame(w, h, { 1, 2, 3, 4 });
		EXPECT_EQ(
			b.base.raw_to_frame(raw.data(), frame.get(), 0, 0, w, h, 0, 0, w, h, 255, 0, 0, kind),
			0);
		expect_frame(*frame, [&](int x, int y) {
			const unsigned char *p = raw.data() + (y * w + x) * kind;
			// A grey byte is spread over all three colours. Neither kind carries an alpha, so the
			// result is opaque at the opacity of 255 passed in.
			return kind == 1 ? VPixel{ p[0], p[0], p[0], 255 } : VPixel{ p[0], p[1], p[2], 255 };
		});
	}
	// The named grey byte.
	Base one(1, 1);
	unsigned char grey = 0x40;
	std::unique_ptr<VFrame> frame = filled_frame(1, 1, { 0, 0, 0, 0 });
	one.base.raw_to_frame(&grey, frame.get(), 0, 0, 1, 1, 0, 0, 1, 1, 255, 0, 0, 1);
	EXPECT_TRUE(same(frame->get_pixel_rows()[0][0], VPixel{ 0x40, 0x40, 0x40, 255 }));
}

TEST(RawToFrame, RectanglesMoveOnlyTheirPixels)
{
	const int w = 8, h = 6;
	Base b(w, h);
	const VPixel background{ 9, 9, 9, 9 };
	for(int kind : { 1, 3 })
	{
		SCOPED_TRACE(kind);
		Bytes raw = random_bytes((size_t)w * h * kind, 40 + kind);
		std::unique_ptr<VFrame> frame = filled_frame(w, h, background);
		// Source (2,1)-(5,4) to destination (4,2): a 3 x 3 block.
		b.base.raw_to_frame(raw.data(), frame.get(), 2, 1, 5, 4, 4, 2, 7, 5, 255, 0, 0, kind);
		expect_frame(*frame, [&](int x, int y) {
			// The right and bottom edges are exclusive: columns 4 to 6 and rows 2 to 4 are
			// written, the rest keeps the background.
			if(x < 4 || x >= 7 || y < 2 || y >= 5) return background;
			// Undoes the move: destination (4,2) reads source (2,1), and the last one, (6,4),
			// reads (4,3). The raw rows are w pixels long, however small the rectangle is.
			const unsigned char *p = raw.data() + ((y - 2 + 1) * w + (x - 4 + 2)) * kind;
			return kind == 1 ? VPixel{ p[0], p[0], p[0], 255 } : VPixel{ p[0], p[1], p[2], 255 };
		});
		// A destination running off the frame is cut at its edge.
		std::unique_ptr<VFrame> small = filled_frame(3, 3, background);
		// The whole 8 x 6 picture goes to (1,1) of a 3 x 3 frame, which leaves room for its first
		// 2 x 2 pixels. Being cut is no error, so the call still returns 0.
		EXPECT_EQ(b.base.raw_to_frame(raw.data(), small.get(), 0, 0, w, h, 1, 1, w + 1, h + 1, 255,
									  0, 0, kind),
				  0);
		expect_frame(*small, [&](int x, int y) {
			if(x < 1 || y < 1) return background;
			const unsigned char *p = raw.data() + ((y - 1) * w + (x - 1)) * kind;
			return kind == 1 ? VPixel{ p[0], p[0], p[0], 255 } : VPixel{ p[0], p[1], p[2], 255 };
		});
	}
	std::unique_ptr<VFrame> frame = filled_frame(w, h, background);
	Bytes raw(w * h * 4);
	// Called without an interpolation flag and raw size, raw_to_frame takes one- and three-byte
	// rows; four-byte rows are refused with 1.
	EXPECT_EQ(b.base.raw_to_frame(raw.data(), frame.get(), 0, 0, w, h, 0, 0, w, h, 255, 0, 0, 4),
			  1);
}

// ---------------------------------------------------------------- placements

namespace {

// One placement from raw rows to a frame. For a destination pixel inside out, map finds the source
// pixel and blend combines it with what the frame held before.
struct PlaceCase
{
	const char *name;
	int kind;
	// Left, top, right and bottom, with the last two exclusive. The values are whole numbers, so
	// comparing them with pixel positions is exact.
	float in[4], out[4];
	int alpha, use_alpha, use_float, interpolate;
	// The source pixel for a destination pixel inside the rectangle.
	std::function<VPixel(const VPixel &source, const VPixel &dest)> blend;
	std::function<void(int dx, int dy, int &sx, int &sy)> map;
};

// The blend of a plain replacement. The source's own alpha is kept, so pixels of four-byte rows
// may still come out translucent.
VPixel opaque(const VPixel &s, const VPixel &) { return s; }

} // namespace

TEST(RawToFrame, PlacementsCopyScaleAndBlend)
{
	const int iw = 8, ih = 6, ow = 12, oh = 10;
	// An alpha below 255 makes the destination's own opacity matter in the blending cases.
	const VPixel dest{ 40, 80, 120, 200 };
	auto identity = [](int dx, int dy, int &sx, int &sy) {
		sx = dx;
		sy = dy;
	};
	const PlaceCase cases[] = {
		{ "copy", 3, { 0, 0, 8, 6 }, { 0, 0, 8, 6 }, 255, 0, 0, 0, opaque, identity },
		{ "copy keeps alpha", 4, { 0, 0, 8, 6 }, { 0, 0, 8, 6 }, 255, 0, 0, 0, opaque, identity },
		{ "copy of a part to an offset",
		  4,
		  { 2, 1, 6, 5 },
		  { 5, 3, 9, 7 },
		  255,
		  0,
		  0,
		  1,
		  opaque,
		  [](int dx, int dy, int &sx, int &sy) {
			  // Destination (5,3) reads source (2,1) and (8,6) reads (5,4). Interpolation is
			  // switched on in this case, but at whole positions it has to give a plain copy.
			  sx = dx - 5 + 2;
			  sy = dy - 3 + 1;
		  } },
		{ "twice as large",
		  3,
		  { 0, 0, 4, 3 },
		  { 0, 0, 8, 6 },
		  255,
		  0,
		  0,
		  0,
		  opaque,
		  [](int dx, int dy, int &sx, int &sy) {
			  // Integer division repeats each source pixel: columns 0 and 1 read source column 0,
			  // columns 6 and 7 read column 3.
			  sx = dx / 2;
			  sy = dy / 2;
		  } },
		{ "half as large",
		  4,
		  { 0, 0, 8, 6 },
		  { 2, 2, 6, 5 },
		  255,
		  0,
		  0,
		  0,
		  opaque,
		  [](int dx, int dy, int &sx, int &sy) {
			  // Every second source pixel is taken and none are averaged: destination columns 2 to
			  // 5 read source columns 0, 2, 4 and 6.
			  sx = (dx - 2) * 2;
			  sy = (dy - 2) * 2;
		  } },
		// Without alpha the global opacity becomes the alpha byte of RGB rows.
		{ "opacity",
		  3,
		  { 0, 0, 8, 6 },
		  { 0, 0, 8, 6 },
		  100,
		  0,
		  0,
		  0,
		  [](const VPixel &s, const VPixel &) {
			  return VPixel{ s.red, s.green, s.blue, 100 };
		  },
		  identity },
		{ "source alpha",
		  4,
		  { 0, 0, 8, 6 },
		  { 0, 0, 8, 6 },
		  255,
		  1,
		  0,
		  0,
		  [](const VPixel &s, const VPixel &d) {
			  // c weighs the source and e what shows through of the destination. Source alpha 128
			  // gives c = 127 and, over alpha 200, e = 128 * 200 >> 8 = 100; red 200 over 40
			  // becomes (4000 + 25400) >> 8 = 114.
			  const int c = s.alpha * 255 >> 8, e = (255 - c) * d.alpha >> 8;
			  auto mix = [&](int sc, int dc) { return (unsigned char)((e * dc + sc * c) >> 8); };
			  return VPixel{ mix(s.red, d.red), mix(s.green, d.green), mix(s.blue, d.blue),
							 std::max(s.alpha, d.alpha) };
		  },
		  identity },
		{ "source alpha and opacity in floats",
		  4,
		  { 0, 0, 8, 6 },
		  { 0, 0, 8, 6 },
		  128,
		  1,
		  1,
		  0,
		  [](const VPixel &s, const VPixel &d) {
			  // An opaque source gives c = 0.502 and e = 0.391, so red 200 over 40 is 116.02, cut
			  // to 116. The mix of float and double matters, since a tiny difference near a whole
			  // number changes the cut result by one.
			  const double c = s.alpha * (128 / 255.0f) / 255.0, e = (1 - c) * d.alpha / 255.0;
			  auto mix = [&](int sc, int dc) { return (unsigned char)(c * sc + e * dc); };
			  return VPixel{ mix(s.red, d.red), mix(s.green, d.green), mix(s.blue, d.blue),
							 std::max(s.alpha, d.alpha) };
		  },
		  identity },
	};
	for(const PlaceCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		Base b(iw, ih);
		// The seed depends on the row kind alone, so all cases of one kind start from the same raw
		// picture.
		Bytes raw = random_bytes((size_t)iw * ih * c.kind, 100 + c.kind);
		std::unique_ptr<VFrame> frame = filled_frame(ow, oh, dest);
		ASSERT_EQ(b.base.raw_to_frame(raw.data(), frame.get(), c.in[0], c.in[1], c.in[2], c.in[3],
									  c.out[0], c.out[1], c.out[2], c.out[3], c.alpha, c.use_alpha,
									  c.use_float, c.kind, c.interpolate, iw, ih),
				  0);
		expect_frame(*frame, [&](int x, int y) {
			if(x < c.out[0] || x >= c.out[2] || y < c.out[1] || y >= c.out[3]) return dest;
			int sx, sy;
			c.map(x, y, sx, sy);
			const unsigned char *p = raw.data() + (sy * iw + sx) * c.kind;
			VPixel s{ p[0], p[1], p[2], c.kind == 4 ? p[3] : (unsigned char)255 };
			return c.blend(s, dest);
		});
	}
}

TEST(RawToFrame, InterpolationBlendsNeighbours)
{
	// One row 0, 100 made four wide: destination edges map to source
	// positions 0, 0.5, 1 and 1.5; the last one's right neighbour lies
	// outside the row, so it keeps only half of the last pixel.
	Base b(2, 1);
	Bytes raw{ 0, 0, 0, 100, 100, 100 };
	std::unique_ptr<VFrame> frame = filled_frame(4, 1, { 1, 1, 1, 1 });
	b.base.raw_to_frame(raw.data(), frame.get(), 0.f, 0.f, 2.f, 1.f, 0.f, 0.f, 4.f, 1.f, 255, 0, 0,
						3, 1, 2, 1);
	// Only the colours fade in the last pixel, from 100 to 50; its alpha is still expected to be
	// 255.
	const int expected[] = { 0, 50, 100, 50 };
	for(int x = 0; x < 4; x++)
		EXPECT_TRUE(same(frame->get_pixel_rows()[0][x],
						 VPixel{ (unsigned char)expected[x], (unsigned char)expected[x],
								 (unsigned char)expected[x], 255 }))
			<< x << ": " << text(frame->get_pixel_rows()[0][x]);
	// A flat picture stays flat at any scale wherever both taps lie inside it.
	Base flat(5, 5);
	Bytes grey(5 * 5 * 3, 77);
	std::unique_ptr<VFrame> big = filled_frame(13, 11, { 0, 0, 0, 0 });
	flat.base.raw_to_frame(grey.data(), big.get(), 0.f, 0.f, 5.f, 5.f, 0.f, 0.f, 13.f, 11.f, 255, 0,
						   0, 3, 1, 5, 5);
	// The bounds keep the source position x * 5 / 13 at 4 or below, the last whole pixel, without
	// any rounding: x runs to 10 (50 <= 52) and y to 8 (40 <= 44).
	for(int y = 0; y * 5 <= 4 * 11; y++)
		for(int x = 0; x * 5 <= 4 * 13; x++)
			EXPECT_TRUE(same(big->get_pixel_rows()[y][x], VPixel{ 77, 77, 77, 255 }))
				<< x << "," << y << ": " << text(big->get_pixel_rows()[y][x]);
}

TEST(RawToFrame, OverlayKeptWhileTheSettingsStay)
{
	Base b(4, 4);
	Bytes raw(4 * 4 * 4, 50);
	std::unique_ptr<VFrame> frame = filled_frame(4, 4, { 0, 0, 0, 0 });
	auto place = [&](int use_alpha, int interpolate, int kind) {
		b.base.raw_to_frame(raw.data(), frame.get(), 0.f, 0.f, 4.f, 4.f, 0.f, 0.f, 4.f, 4.f, 255,
							use_alpha, 0, kind, interpolate, 4, 4);
		return b.base.overlayer.get();
	};
	// This pointer and the second one are compared but not followed later on, as the overlay
	// behind them may have been replaced by then.
	OverlayFrame *first = place(0, 0, 3);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(place(0, 0, 3), first);
	OverlayFrame *second = place(0, 1, 3);
	EXPECT_NE(second, first);
	EXPECT_NE(place(0, 1, 4), second);
	EXPECT_EQ(place(0, 1, 4)->get_color_model(), 4);
	std::unique_ptr<VFrame> input = filled_frame(4, 4, { 1, 2, 3, 4 });
	// A transfer between frames uses the same overlayer member, so it has to change from the raw
	// row kind to the frame kind.
	b.base.transfer_from(frame.get(), input.get(), 0, 0, 4, 4, 0, 0, 4, 4, 255, 0, 0, 1, 0);
	EXPECT_EQ(b.base.overlayer->get_color_model(), OVERLAY_KIND_FRAME);
}

// ---------------------------------------------------------------- frame to frame

TEST(TransferFrom, TransferModesAgainstTheirFormulas)
{
	struct Case
	{
		int mode;
		std::function<int(int s, int d)> formula;
	};
	// Subtract takes the destination from the source. Divide adds 1 to the destination so that 0
	// cannot divide: 100 over 127 is 25600 / 128 = 200, and any source above 0 over 0 is held at
	// 255.
	const Case cases[] = {
		{ TRANSFER_NORMAL, [](int s, int) { return s; } },
		{ TRANSFER_ADDITION, [](int s, int d) { return std::min(s + d, 255); } },
		{ TRANSFER_SUBTRACT, [](int s, int d) { return std::max(s - d, 0); } },
		{ TRANSFER_MULTIPLY, [](int s, int d) { return s * d >> 8; } },
		{ TRANSFER_DIVIDE, [](int s, int d) { return std::min(s * 256 / (d + 1), 255); } },
	};
	const int w = 7, h = 5;
	std::unique_ptr<VFrame> input = random_frame(w, h, 11);
	std::unique_ptr<VFrame> background = random_frame(w, h, 12);
	Base b(w, h);
	for(const Case &c : cases)
		for(int alpha : { 255, 90 })
		{
			SCOPED_TRACE(std::to_string(c.mode) + " alpha " + std::to_string(alpha));
			VFrame output(nullptr, w, h, VFRAME_VPIXEL, -1);
			// Each case starts from a fresh copy of the background, because the transfer writes
			// its result over the destination it reads.
			output.copy_from(background.get());
			EXPECT_EQ(b.base.transfer_from(&output, input.get(), 0, 0, w, h, 0, 0, w, h, alpha, 0,
										   0, 0, c.mode),
					  0);
			expect_frame(output, [&](int x, int y) {
				const VPixel s = input->get_pixel_rows()[y][x],
							 d = background->get_pixel_rows()[y][x];
				// Without alpha the global opacity does not weigh in.
				if(c.mode == TRANSFER_NORMAL) return s;
				auto mix = [&](int sc, int dc) { return (unsigned char)c.formula(sc, dc); };
				// Apart from the normal mode, which takes the source's alpha along, the modes
				// leave an opaque pixel whatever the alphas of source and destination were.
				return VPixel{ mix(s.red, d.red), mix(s.green, d.green), mix(s.blue, d.blue), 255 };
			});
		}
}

TEST(TransferFrom, ScaledPlacementAndRefusedFrames)
{
	std::unique_ptr<VFrame> input = random_frame(4, 4, 21);
	VFrame output(nullptr, 8, 8, VFRAME_VPIXEL, -1);
	output.clear_frame();
	Base b(4, 4);
	EXPECT_EQ(b.base.transfer_from(&output, input.get(), 0, 0, 4, 4, 0, 0, 8, 8, 255, 0, 0, 0, 0),
			  0);
	expect_frame(output, [&](int x, int y) { return input->get_pixel_rows()[y / 2][x / 2]; });

	VFrame compressed;
	compressed.allocate_compressed_data(10);
	EXPECT_EQ(b.base.transfer_from(&output, &compressed, 0, 0, 4, 4, 0, 0, 8, 8, 255, 0, 0, 0, 0),
			  1);
	EXPECT_EQ(
		b.base.transfer_from(&compressed, input.get(), 0, 0, 4, 4, 0, 0, 8, 8, 255, 0, 0, 0, 0), 1);
	// Rectangles outside both frames change nothing and do not fail.
	VFrame untouched(nullptr, 8, 8, VFRAME_VPIXEL, -1);
	// Taken after the scaled transfer, so the comparison at the end looks for a change to a real
	// picture and not to a blank one.
	untouched.copy_from(&output);
	EXPECT_EQ(b.base.transfer_from(&output, input.get(), 10, 10, 20, 20, -30, -30, -10, -10, 255, 0,
								   0, 1, 0),
			  0);
	EXPECT_EQ(0, memcmp(output.get_data(), untouched.get_data(), output.get_data_size()));
}
