// The rotate effect through the editor's plug-in server.
#include <cmath>

#include "effect_host.h"

namespace {

// Pixel (x, y) of a test frame: distinct bytes everywhere.
Pixel source(int x, int y)
{
	return { (unsigned char)(x * 16 + 1), (unsigned char)(y * 16 + 2), (unsigned char)(x * y + 3),
			 (unsigned char)(250 - x - y) };
}

std::vector<Pixel> pattern(int w, int h)
{
	std::vector<Pixel> frame(w * h);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++) frame[y * w + x] = source(x, y);
	return frame;
}

std::string rotate_settings(float angle) { return "<ROTATE ANGLE=" + std::to_string(angle) + ">"; }

// The expected output pixel of an exact turn: the central square turned,
// transparent black outside it.
Pixel exact(int angle, int w, int h, int x, int y)
{
	if(angle == 180) return source(w - 1 - x, h - 1 - y);
	int c = std::min(w, h), x0 = w / 2 - c / 2, y0 = h / 2 - c / 2;
	int u = x - x0, v = y - y0;
	if(u < 0 || v < 0 || u >= c || v >= c) return { 0, 0, 0, 0 };
	if(angle == 90) return source(x0 + v, y0 + c - 1 - u);
	return source(x0 + c - 1 - v, y0 + u);
}

TEST(RotateEffect, ExactTurns)
{
	for(bool in_place : { false, true })
	{
		SCOPED_TRACE(in_place ? "in place" : "across");
		struct Size
		{
			int w, h;
		} sizes[] = { { 4, 4 }, { 5, 5 }, { 7, 4 }, { 3, 6 } };
		for(Size size : sizes)
			for(int angle : { 90, 180, 270 })
			{
				SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " by " +
							 std::to_string(angle));
				VideoEffectRun run("rotate", size.w, size.h, 1, in_place);
				run.server->get_configuration_change(rotate_settings(angle).c_str());
				std::vector<Pixel> out = run.process_one(pattern(size.w, size.h));
				for(int y = 0; y < size.h; y++)
					for(int x = 0; x < size.w; x++)
						EXPECT_EQ(pixel_text(out[y * size.w + x]),
								  pixel_text(exact(angle, size.w, size.h, x, y)))
							<< x << "," << y;
			}
	}
}

TEST(RotateEffect, ThirtyDegreesAgainstAComputedReference)
{
	const int w = 9, h = 7;
	VideoEffectRun run("rotate", w, h);
	// First another angle, so that a stale table would show.
	run.server->get_configuration_change(rotate_settings(45).c_str());
	run.process_one(pattern(w, h));
	run.server->get_configuration_change(rotate_settings(30).c_str());
	std::vector<Pixel> out = run.process_one(pattern(w, h));
	double a = 30 * M_PI / 180;
	int cx = w / 2, cy = h / 2, mismatches = 0, blank = 0, edge = 0;
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			int dx = x - cx, dy = y - cy;
			double sx = cx + dx * cos(a) + dy * sin(a), sy = cy - dx * sin(a) + dy * cos(a);
			// Truncated toward zero, then checked: a source between -1 and 0
			// is column or row 0.
			int ix = (int)sx, iy = (int)sy;
			Pixel expected = { 0, 0, 0, 0 };
			if(ix >= 0 && iy >= 0 && ix < w && iy < h)
			{
				expected = source(ix, iy);
				if(sx < 0 || sy < 0) edge++;
			}
			else
				blank++;
			if(pixel_text(out[y * w + x]) != pixel_text(expected)) mismatches++;
		}
	EXPECT_EQ(mismatches, 0);
	EXPECT_GT(blank, 0);
	// The frame has sources just outside its left or top edge.
	EXPECT_GT(edge, 0);
	EXPECT_EQ(pixel_text(out[cy * w + cx]), pixel_text(source(cx, cy)));
}

TEST(RotateEffect, ZeroCopiesAndAutomationTurnsPerFrame)
{
	const int w = 4, h = 4;
	VideoEffectRun run("rotate", w, h, 2);
	run.server->get_configuration_change(rotate_settings(0).c_str());
	EXPECT_EQ(run.process_one(pattern(w, h)), pattern(w, h));
	// 0 + 0.25 x 360 on frame 0, 0 + 0.5 x 360 on frame 1.
	PluginAutomation autos;
	autos.keys = { { 0, 0.25f }, { 1, 0.5f } };
	auto out = run.process({ pattern(w, h), pattern(w, h) }, &autos);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			EXPECT_EQ(pixel_text(out[0][y * w + x]), pixel_text(exact(90, w, h, x, y)));
			EXPECT_EQ(pixel_text(out[1][y * w + x]), pixel_text(exact(180, w, h, x, y)));
		}
	EXPECT_EQ(std::string(run.server->save_data()), "<ROTATE ANGLE=0.000000>");
}

} // namespace
