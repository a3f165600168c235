// Motion-compensated prediction: one rectangle through
// dorvvideo_predict_planes, and whole macroblocks through
// dorvvideo_motion_compensate, on small picture stores.
#include "video.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A 32 x 32 4:2:0 picture with its three stores: the forward reference,
// the backward reference and the picture decoded.
struct stores_t
{
	std::unique_ptr<dorvvideo_t> video = std::make_unique<dorvvideo_t>();
	std::vector<uint8_t> data[3];
	dorv_planes_t planes[3];

	stores_t(int chroma_format = 1)
	{
		dorvvideo_t *v = video.get();
		v->chroma_format = chroma_format;
		v->coded_picture_width = v->coded_picture_height = 32;
		v->chroma_width = chroma_format == 3 ? 32 : 16;
		v->chroma_height = chroma_format == 1 ? 16 : 32;
		v->picture_structure = 3;
		v->picture_coding_type = 2;
		const size_t luma = 32 * 32, chroma = (size_t)v->chroma_width * v->chroma_height;
		for(int i = 0; i < 3; i++)
		{
			data[i].assign(luma + 2 * chroma, 0);
			planes[i] = { data[i].data(), data[i].data() + luma + chroma, data[i].data() + luma };
		}
		// The references: a pattern that differs across and down.
		for(int i = 0; i < 2; i++)
			for(size_t k = 0; k < data[i].size(); k++)
				data[i][k] = (uint8_t)((k * 7 + (k / 32) * 13 + i * 50) & 0xff);
		v->forward_ref_frame = planes[0];
		v->backward_ref_frame = planes[1];
		v->current_frame = planes[2];
	}
	uint8_t &y(int i, int x, int row) { return planes[i].y[row * 32 + x]; }
	uint8_t &cb(int i, int x, int row) { return planes[i].cb[row * video->chroma_width + x]; }
};

TEST(Prediction, HalfSamplesAndAveraging)
{
	stores_t s;
	dorvvideo_t *v = s.video.get();
	// Horizontal half sample between 2 and 4.
	s.y(0, 5, 3) = 2, s.y(0, 6, 3) = 4;
	dorvvideo_predict_planes(v, s.planes[0], 0, s.planes[2], 0, 32, 32, 1, 16, 0, 0, 11, 6, 0);
	EXPECT_EQ(s.y(2, 0, 0), 3);
	// Both half samples over 10, 11, 12, 13: (46 + 2) >> 2.
	s.y(0, 8, 8) = 10, s.y(0, 9, 8) = 11, s.y(0, 8, 9) = 12, s.y(0, 9, 9) = 13;
	dorvvideo_predict_planes(v, s.planes[0], 0, s.planes[2], 0, 32, 32, 1, 16, 0, 0, 17, 17, 0);
	EXPECT_EQ(s.y(2, 0, 0), 12);
	// Averaged into what the destination holds: (100 + 50 + 1) >> 1 = 75.
	s.y(0, 0, 0) = 50;
	s.y(2, 0, 0) = 100;
	dorvvideo_predict_planes(v, s.planes[0], 0, s.planes[2], 0, 32, 32, 1, 16, 0, 0, 0, 0, 1);
	EXPECT_EQ(s.y(2, 0, 0), 75);
}

TEST(Prediction, ChromaVectorsHalveTowardZero)
{
	// dx = -3 in 4:2:0 is -1 in chroma: xint -1, xh 1, so chroma column 4
	// takes the mean of columns 3 and 4.
	stores_t s;
	dorvvideo_t *v = s.video.get();
	s.cb(0, 3, 0) = 20, s.cb(0, 4, 0) = 30;
	dorvvideo_predict_planes(v, s.planes[0], 0, s.planes[2], 0, 32, 32, 1, 16, 8, 0, -3, 0, 0);
	EXPECT_EQ(s.cb(2, 4, 0), 25);
	// In 4:4:4 chroma takes the luma vector as it stands.
	stores_t full(3);
	full.cb(0, 6, 0) = 20, full.cb(0, 7, 0) = 30;
	dorvvideo_predict_planes(full.video.get(), full.planes[0], 0, full.planes[2], 0, 32, 32, 1, 16,
							 8, 0, -3, 0, 0);
	EXPECT_EQ(full.cb(2, 8, 0), 25);
}

// Every sample of a prediction as the standard's formula gives it, from
// frame rows: the source row of predicted row j of field f is
// f + rows_apart * (y + yint) + step * j (in frame rows).
TEST(Prediction, FieldsAndFramesByTheirRowDistances)
{
	struct call_t
	{
		const char *what;
		int src_field, dst_field, lx, lx2, h, y, dx, dy;
	};
	const call_t calls[] = {
		{ "frame", 0, 0, 32, 32, 16, 0, 3, 5 },
		{ "frame rows of the bottom field", 1, 1, 32, 64, 8, 0, 2, 3 },
		{ "bottom field into the top field", 1, 0, 64, 64, 8, 4, 1, 1 },
		{ "top field into the bottom field", 0, 1, 64, 64, 8, 0, -1, 2 },
	};
	for(const call_t &c : calls)
	{
		SCOPED_TRACE(c.what);
		stores_t s;
		dorvvideo_predict_planes(s.video.get(), s.planes[0], c.src_field, s.planes[2], c.dst_field,
								 c.lx, c.lx2, 1, c.h, 8, c.y, c.dx, c.dy, 0);
		const int rows_apart = c.lx / 32, step = c.lx2 / 32;
		const int xint = c.dx >> 1, xh = c.dx & 1, yint = c.dy >> 1, yh = c.dy & 1;
		for(int j = 0; j < c.h; j++)
			for(int i = 0; i < 16; i++)
			{
				const int sr = c.src_field * (c.lx2 / 64) + rows_apart * (c.y + yint) + step * j;
				const int sc = 8 + xint + i;
				auto at = [&](int di, int dj) { return s.y(0, sc + di, sr + dj * rows_apart); };
				const int p = (at(0, 0) + at(xh, 0) + at(0, yh) + at(xh, yh) + 2) >> 2;
				const int dr = c.dst_field * (c.lx2 / 64) + rows_apart * c.y + step * j;
				ASSERT_EQ(s.y(2, 8 + i, dr), p) << i << "," << j;
			}
	}
}

TEST(Prediction, VectorsOutsideRepeatTheEdge)
{
	// Far above and to the left: every sample is the top-left one, read
	// from inside the plane (AddressSanitizer watches the reads).
	stores_t s;
	dorvvideo_predict_planes(s.video.get(), s.planes[0], 0, s.planes[2], 0, 32, 32, 1, 16, 0, 0,
							 -200, -300, 0);
	for(int j = 0; j < 16; j++)
		for(int i = 0; i < 16; i++) ASSERT_EQ(s.y(2, i, j), s.y(0, 0, 0));
	// Below the bottom field: its last row.
	dorvvideo_predict_planes(s.video.get(), s.planes[0], 1, s.planes[2], 1, 64, 64, 1, 8, 0, 8, 0,
							 40, 0);
	for(int j = 0; j < 8; j++)
		for(int i = 0; i < 16; i++) ASSERT_EQ(s.y(2, i, 17 + 2 * j), s.y(0, i, 31));
}

TEST(MotionCompensate, PWithoutMotionCopiesAndBAverages)
{
	// A P macroblock without forward motion (vectors reset to 0) is a plain
	// copy of the co-located macroblock.
	stores_t s;
	dorvvideo_t *v = s.video.get();
	int PMV[2][2][2] = {};
	int select[2][2] = {};
	int dmvector[2] = {};
	dorvvideo_motion_compensate(v, 16, 16, DORV_MB_PATTERN, 2, PMV, select, dmvector, 0);
	for(int j = 16; j < 32; j++)
		for(int i = 16; i < 32; i++) ASSERT_EQ(s.y(2, i, j), s.y(0, i, j));
	for(int j = 8; j < 16; j++)
		for(int i = 8; i < 16; i++) ASSERT_EQ(s.cb(2, i, j), s.cb(0, i, j));
	// A B macroblock of both directions: the backward prediction averaged
	// into the forward one.
	v->picture_coding_type = 3;
	dorvvideo_motion_compensate(v, 0, 0, DORV_MB_FORWARD | DORV_MB_BACKWARD, 2, PMV, select,
								dmvector, 0);
	for(int j = 0; j < 16; j++)
		for(int i = 0; i < 16; i++)
			ASSERT_EQ(s.y(2, i, j), (s.y(0, i, j) + s.y(1, i, j) + 1) >> 1) << i << "," << j;
	// Weight 2 forms no prediction for its half: the lower field keeps
	// what it held.
	s.y(2, 0, 17) = 7;
	dorvvideo_motion_compensate(v, 0, 16, DORV_MB_FORWARD, 2, PMV, select, dmvector, 6);
	EXPECT_EQ(s.y(2, 0, 16), s.y(0, 0, 16));
	EXPECT_EQ(s.y(2, 0, 17), 7);
}

} // namespace
