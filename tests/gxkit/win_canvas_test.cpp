// Canvas drawing read back from the server: XOR drawn twice restores the
// pixels, slides move content by n pixels, flash shows the pixmap, bitmaps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gxkit/bitmap.h"
#include "gxkit/canvas.h"
#include "gxkit/vframe.h"
#include "gxkit/window.h"
#include "win_testutil.h"

using wintest::TestDisplay;

// An allocation too large for the machine returns null under the address
// and thread sanitizers too, as it does without them, so that the toolkit's
// answer to it can be tested.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr int cw = 120, ch = 80;

// A pattern in which every pixel differs from its neighbours.
void paint_pattern(GX_Canvas *canvas)
{
	for(int y = 0; y < ch; y++)
	{
		for(int x = 0; x < cw; x++)
		{
			canvas->set_color((x * 2) << 16 | (y * 3) << 8 | ((x + y) & 0xFF));
			canvas->draw_box(x, y, 1, 1);
		}
	}
}

int pattern_at(int x, int y) { return (x * 2) << 16 | (y * 3) << 8 | ((x + y) & 0xFF); }

struct CanvasFixture
{
	CanvasFixture() : window(nullptr, 0, "canvas", cw, ch, 0, 0, 0, 1)
	{
		window.add_subwindow(canvas = new GX_Canvas(0, 0, cw, ch, 0));
	}
	// The window's connection sends its drawing first.
	std::vector<unsigned long> all()
	{
		XSync(window.get_display(), False);
		return test.pixels(canvas->get_pixmap(), 0, 0, cw, ch);
	}
	int pixel(int x, int y)
	{
		XSync(window.get_display(), False);
		return test.pixel(canvas->get_pixmap(), x, y);
	}
	TestDisplay test;
	GX_Window window;
	GX_Canvas *canvas = nullptr;
};

} // namespace

TEST(WinCanvas, XorDrawnTwiceRestoresThePixels)
{
	struct Case
	{
		const char *what;
		std::function<void(GX_Canvas *)> draw;
		int probe_x, probe_y; // a pixel the primitive covers
	};
	const Case cases[] = {
		{ "line", [](GX_Canvas *c) { c->draw_line(3, 4, 100, 70); }, 3, 4 },
		{ "box", [](GX_Canvas *c) { c->draw_box(10, 0, 30, ch); }, 20, 40 },
		{ "rectangle", [](GX_Canvas *c) { c->draw_rectangle(5, 5, 50, 30); }, 5, 20 },
		{ "disc", [](GX_Canvas *c) { c->draw_disc(40, 20, 30, 30); }, 55, 35 },
		{ "start edit", [](GX_Canvas *c) { c->draw_start_edit(60, 40, 0); }, 60, 40 },
		{ "end edit", [](GX_Canvas *c) { c->draw_end_edit(60, 40, 0); }, 60, 40 },
		{ "vertical start edit", [](GX_Canvas *c) { c->draw_start_edit(60, 40, 1); }, 60, 40 },
		{ "vertical end edit", [](GX_Canvas *c) { c->draw_end_edit(60, 40, 1); }, 60, 39 },
		{ "text", [](GX_Canvas *c) { c->draw_text(5, 30, "XOR text"); }, -1, -1 },
	};
	CanvasFixture f;
	for(const Case &c : cases)
	{
		// On black the XOR of white reads white.
		f.canvas->clear_box(0, 0, cw, ch);
		f.canvas->set_inverse();
		f.canvas->set_color(0xFFFFFF);
		c.draw(f.canvas);
		f.canvas->set_opaque();
		if(c.probe_x >= 0)
		{
			EXPECT_EQ(f.pixel(c.probe_x, c.probe_y), 0xFFFFFF) << c.what;
		}
		// On a pattern, twice is the identity.
		paint_pattern(f.canvas);
		std::vector<unsigned long> before = f.all();
		f.canvas->set_inverse();
		f.canvas->set_color(0x80FF40);
		c.draw(f.canvas);
		std::vector<unsigned long> once = f.all();
		c.draw(f.canvas);
		f.canvas->set_opaque();
		EXPECT_NE(once, before) << c.what;
		EXPECT_EQ(f.all(), before) << c.what;
		if(c.probe_x >= 0)
		{
			EXPECT_EQ(static_cast<int>(once[c.probe_y * cw + c.probe_x]),
					  pattern_at(c.probe_x, c.probe_y) ^ 0x80FF40)
				<< c.what;
		}
	}
}

TEST(WinCanvas, SlidesMoveTheContentByNPixels)
{
	struct Case
	{
		const char *what;
		int (GX_Canvas::*slide)(int);
		int dx, dy; // where a pixel's content goes
	};
	const Case cases[] = {
		{ "left", &GX_Canvas::slide_left, -7, 0 },
		{ "right", &GX_Canvas::slide_right, 7, 0 },
		{ "up", &GX_Canvas::slide_up, 0, -7 },
		{ "down", &GX_Canvas::slide_down, 0, 7 },
	};
	CanvasFixture f;
	for(const Case &c : cases)
	{
		paint_pattern(f.canvas);
		(f.canvas->*c.slide)(7);
		std::vector<unsigned long> after = f.all();
		int moved_wrong = 0, strip_wrong = 0;
		for(int y = 0; y < ch; y++)
		{
			for(int x = 0; x < cw; x++)
			{
				int sx = x - c.dx, sy = y - c.dy;
				int got = static_cast<int>(after[y * cw + x]);
				if(sx >= 0 && sx < cw && sy >= 0 && sy < ch)
					moved_wrong += got != pattern_at(sx, sy);
				else
					strip_wrong += got != pattern_at(x, y); // the caller clears the strip
			}
		}
		EXPECT_EQ(moved_wrong, 0) << c.what;
		EXPECT_EQ(strip_wrong, 0) << c.what;
	}
	// Out-of-range slides leave the canvas alone.
	paint_pattern(f.canvas);
	std::vector<unsigned long> before = f.all();
	f.canvas->slide_left(0);
	f.canvas->slide_right(cw);
	f.canvas->slide_up(-3);
	EXPECT_EQ(f.all(), before);
}

TEST(WinCanvas, VerticalTextRunsDownwards)
{
	CanvasFixture f;
	f.canvas->clear_box(0, 0, cw, ch);
	int text_w = f.canvas->get_text_width(MEDIUMFONT, "WWWW");
	int text_h = f.canvas->get_text_height(MEDIUMFONT);
	f.canvas->draw_vertical_text(10, 5, "WWWW", 0xFFFF00, 0x0000FF);
	// The box is text_h wide and text_w tall, in the background colour, with
	// text pixels inside.
	std::vector<unsigned long> all = f.all();
	int text_pixels = 0, background_pixels = 0, outside = 0;
	for(int y = 0; y < ch; y++)
	{
		for(int x = 0; x < cw; x++)
		{
			unsigned long p = all[y * cw + x];
			bool inside = x >= 10 && x < 10 + text_h && y >= 5 && y < 5 + text_w;
			if(!inside)
				outside += p != 0;
			else if(p == 0xFFFF00)
				text_pixels++;
			else if(p == 0x0000FF)
				background_pixels++;
		}
	}
	EXPECT_EQ(outside, 0);
	EXPECT_GT(text_pixels, 20);
	EXPECT_GT(background_pixels, text_pixels);
}

TEST(WinCanvas, VerticalTextReadsFromTopToBottomWithTheGlyphTopsToTheRight)
{
	CanvasFixture f;
	int text_h = f.canvas->get_text_height(MEDIUMFONT);
	int w_width = f.canvas->get_text_width(MEDIUMFONT, "W");
	struct Case
	{
		const char *text;
		int top_rows_only;  // text pixels only beside the first letter
		int left_half_only; // text pixels only in the left half (glyph bottoms)
	};
	const Case cases[] = { { "W    ", 1, 0 }, { "_", 0, 1 } };
	for(const Case &c : cases)
	{
		f.canvas->clear_box(0, 0, cw, ch);
		f.canvas->draw_vertical_text(10, 5, c.text, 0xFFFFFF, 0x000080);
		std::vector<unsigned long> all = f.all();
		int text_pixels = 0, misplaced = 0;
		for(int y = 0; y < ch; y++)
		{
			for(int x = 0; x < cw; x++)
			{
				if(all[y * cw + x] != 0xFFFFFF) continue;
				text_pixels++;
				if(c.top_rows_only && y >= 5 + w_width + 1) misplaced++;
				if(c.left_half_only && x >= 10 + text_h / 2) misplaced++;
			}
		}
		EXPECT_GT(text_pixels, 0) << c.text;
		EXPECT_EQ(misplaced, 0) << c.text;
	}
}

TEST(WinCanvas, ClearBoxUsesTheBackgroundAndANewSizeClears)
{
	TestDisplay test;
	GX_Window window(nullptr, 0, "clear", 100, 100, 0, 0, 0, 1);
	GX_Canvas *canvas = nullptr;
	window.add_subwindow(canvas = new GX_Canvas(10, 10, 50, 50, 0x102030));
	canvas->set_color(0xFF8080);
	canvas->draw_box(0, 0, 50, 50);
	canvas->clear_box(0, 0, 10, 10);
	XSync(window.get_display(), False);
	EXPECT_EQ(test.pixel(canvas->get_pixmap(), 5, 5), 0x102030);
	EXPECT_EQ(test.pixel(canvas->get_pixmap(), 15, 5), 0xFF8080);
	// A new size gives a cleared pixmap of that size.
	canvas->reposition_window(0, 0, 70, 30);
	XSync(window.get_display(), False);
	EXPECT_EQ(test.pixel(canvas->get_pixmap(), 65, 25), 0x102030);
}

TEST(WinCanvas, BitmapsShowFramesWithAndWithoutSharedMemory)
{
	struct Case
	{
		int allow_shm;
		int model;
		int use_alpha;
		int expect; // the pixel at (3, 2)
	};
	const Case cases[] = {
		{ 1, VFRAME_VPIXEL, 0, 0x4080C0 },
		{ 0, VFRAME_VPIXEL, 0, 0x4080C0 },
		{ 1, VFRAME_VPIXEL, 1, 0x204060 }, // alpha 128 halves the colours
		{ 0, VFRAME_RAW, 0, 0x4080C0 },
	};
	CanvasFixture f;
	for(const Case &c : cases)
	{
		VFrame frame(nullptr, 16, 8, c.model, -1);
		unsigned char **rows = frame.get_rows();
		int bytes = VFrame::bytes_per_pixel(c.model);
		for(int y = 0; y < 8; y++)
		{
			for(int x = 0; x < 16; x++)
			{
				unsigned char *p = rows[y] + x * bytes;
				p[0] = 0x40, p[1] = 0x80, p[2] = 0xC0;
				if(bytes == 4) p[3] = c.use_alpha ? 129 : 255;
			}
		}
		GX_Bitmap bitmap(&f.window, 16, 8, c.allow_shm);
		if(c.allow_shm)
		{
			EXPECT_TRUE(bitmap.is_shared());
		}
		EXPECT_FALSE(bitmap.has_xv()); // the virtual server has no adaptor
		// The region starting at (1, 1) of the frame.
		ASSERT_EQ(bitmap.read_frame(&frame, 1, 1, 16, 8, c.use_alpha), 0);
		f.canvas->clear_box(0, 0, cw, ch);
		f.canvas->draw_bitmap(&bitmap, 0, 5, 5);
		int got = f.pixel(5 + 3, 5 + 2);
		for(int shift : { 16, 8, 0 })
			EXPECT_NEAR((got >> shift) & 0xFF, (c.expect >> shift) & 0xFF, 1)
				<< c.allow_shm << c.model;
		// Beyond the frame's region (15 of 16 columns copied) stays as it was.
		EXPECT_EQ(f.pixel(5 + 15, 5), 0);
		EXPECT_EQ(f.pixel(5 + 16, 5), 0);
	}
}

TEST(WinCanvas, ABitmapWithoutMemoryForItsPixelsHasNoImageAndDrawsNothing)
{
	CanvasFixture f;
	f.canvas->clear_box(0, 0, cw, ch);
	VFrame frame(nullptr, 4, 4, VFRAME_RAW);
	// A petabyte of pixels: more than any machine's address space.
	const int side = 1 << 24;
	testing::internal::CaptureStderr();
	GX_Bitmap bitmap(&f.window, side, side, 0);
	std::string said = testing::internal::GetCapturedStderr();
	EXPECT_THAT(said, testing::HasSubstr(
						  "GX_Bitmap::GX_Bitmap: no memory for a 16777216 x 16777216 image\n"));
	EXPECT_EQ(bitmap.get_image(), nullptr);
	EXPECT_EQ(bitmap.read_frame(&frame, 0, 0, 4, 4, 0), 1);
	EXPECT_EQ(bitmap.get_pixel(0, 0), 0);
	EXPECT_EQ(f.canvas->draw_bitmap(&bitmap, 0, 0, 0), 1);
	EXPECT_EQ(f.pixel(0, 0), 0);
}

// Positions and sizes beyond what X carries (16 bits) draw what lies on the
// canvas and nothing elsewhere: they do not wrap around onto it.
TEST(WinCanvas, DrawingFarOutsideTheCanvasDoesNotWrapOntoIt)
{
	struct Case
	{
		const char *what;
		std::function<void(GX_Canvas *)> draw;
		std::vector<std::pair<int, int>> white; // pixels the primitive covers
	};
	const int far = 65536;
	const Case cases[] = {
		{ "line below", [&](GX_Canvas *c) { c->draw_line(5, far + 10, 100, far + 60); }, {} },
		{ "line right", [&](GX_Canvas *c) { c->draw_line(far + 10, 5, far + 60, 70); }, {} },
		{ "line across",
		  [&](GX_Canvas *c) { c->draw_line(30, -far, 30, far); },
		  { { 30, 0 }, { 30, 40 }, { 30, ch - 1 } } },
		{ "slanted line across",
		  [&](GX_Canvas *c) { c->draw_line(-far, -far, far, far); },
		  { { 0, 0 }, { 40, 40 }, { ch - 1, ch - 1 } } },
		{ "box below", [&](GX_Canvas *c) { c->draw_box(0, far + 10, cw, 40); }, {} },
		{ "box larger than X sizes",
		  [&](GX_Canvas *c) { c->draw_box(10, -far, far + 20000, 3 * far); },
		  { { 10, 0 }, { cw - 1, ch - 1 } } },
		{ "rectangle below", [&](GX_Canvas *c) { c->draw_rectangle(0, far + 5, cw, 20); }, {} },
		{ "rectangle larger than X sizes",
		  [&](GX_Canvas *c) { c->draw_rectangle(10, 20, 87381, far); },
		  { { 10, 40 }, { 60, 20 } } },
		{ "text below", [&](GX_Canvas *c) { c->draw_text(5, far + 20, "wrapped"); }, {} },
		{ "vertical text below",
		  [&](GX_Canvas *c) { c->draw_vertical_text(5, far + 10, "wrapped", 0xffffff, 0); },
		  {} },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		CanvasFixture f;
		ASSERT_TRUE(f.test.get());
		f.canvas->clear_box(0, 0, cw, ch);
		f.canvas->set_color(0xffffff);
		c.draw(f.canvas);
		const std::vector<unsigned long> pixels = f.all();
		int lit = 0;
		for(unsigned long p : pixels) lit += (p & 0xffffff) != 0;
		for(auto [x, y] : c.white)
		{
			EXPECT_EQ(f.pixel(x, y) & 0xffffff, 0xffffff) << x << "," << y;
		}
		if(c.white.empty())
		{
			EXPECT_EQ(lit, 0);
		}
	}
	// The rectangle larger than X sizes shows only its top and left sides.
	CanvasFixture f;
	ASSERT_TRUE(f.test.get());
	f.canvas->clear_box(0, 0, cw, ch);
	f.canvas->set_color(0xffffff);
	f.canvas->draw_rectangle(10, 20, 87381, far);
	EXPECT_EQ(f.pixel(50, 50) & 0xffffff, 0);
	EXPECT_EQ(f.pixel(9, 50) & 0xffffff, 0);
}
