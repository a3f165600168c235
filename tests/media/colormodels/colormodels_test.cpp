// The colour-model converter against a literal per-pixel reference written
// here, over every supported pair and a table of geometries, plus the table
// entries and the named pixel values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/colormodels/colormodels.h"

namespace {

// ---------------------------------------------------------------- reference tables

// Products formed in 80-bit precision (exact for a double times an 8-bit
// integer), truncated toward zero.
struct RefTables
{
	// Each table holds one colour channel's share of one result in 16.16 fixed point, so a
	// conversion is three lookups, a sum and a shift by 16.
	int32_t ry[256], gy[256], by[256], ru[256], gu[256], bu[256], rv[256], gv[256], bv[256];
	// d is a chroma byte minus 128, so the raw byte, 0 to 255, is itself the index.
	int32_t vr[256], vg[256], ug[256], ub[256]; // indexed by d + 128

	RefTables()
	{
		// Where long double is no wider than double, the products would be rounded and the
		// reference would be no better than what it checks.
		static_assert(sizeof(long double) > sizeof(double));
		// The cast drops the fraction toward zero, for negative products too, so these move up and
		// not down.
		auto e = [](int i, double c) {
			return static_cast<int32_t>(static_cast<long double>(i) * c * 65536.0L);
		};
		for(int i = 0; i < 256; i++)
		{
			ry[i] = e(i, 0.299);
			gy[i] = e(i, 0.587);
			by[i] = e(i, 0.114);
			ru[i] = e(i, -0.1687);
			gu[i] = e(i, -0.332);
			// The chroma offset of 128 is added in just one of the three tables that form u, and
			// likewise for v in bv. Adding it in a second one would shift the result by 128.
			bu[i] = e(i, 0.5) + 128 * 65536;
			rv[i] = e(i, 0.5);
			gv[i] = e(i, -0.4187);
			bv[i] = e(i, -0.0813) + 128 * 65536;
			vr[i] = e(i - 128, 1.402);
			vg[i] = e(i - 128, -0.7141);
			ug[i] = e(i - 128, -0.3441);
			ub[i] = e(i - 128, 1.772);
		}
	}
};

// Built on the first call; the language makes that initialisation happen once even when several
// threads arrive together.
const RefTables &ref()
{
	static RefTables tables;
	return tables;
}

int clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void rgb_to_yuv(int r, int g, int b, int &y, int &u, int &v)
{
	const RefTables &t = ref();
	// Each share was truncated by itself, so a sum can fall just short. White gives 4996792 +
	// 9809756 + 1905131 = 16711679, one less than 255 * 65536, and so y is 254.
	y = clamp8((t.ry[r] + t.gy[g] + t.by[b]) >> 16);
	u = clamp8((t.ru[r] + t.gu[g] + t.bu[b]) >> 16);
	v = clamp8((t.rv[r] + t.gv[g] + t.bv[b]) >> 16);
}

// The shift comes before the clamp, because sums may be negative or pass 255. For y 76, u 84, v
// 255, red is 76 + 1.402 * 127 = 254.05, stored as 254, and blue is 76 - 1.772 * 44, below zero
// and clamped to 0.
void yuv_to_rgb(int y, int u, int v, int &r, int &g, int &b)
{
	const RefTables &t = ref();
	int l = y * 65536;
	r = clamp8((l + t.vr[v]) >> 16);
	g = clamp8((l + t.ug[u] + t.vg[v]) >> 16);
	b = clamp8((l + t.ub[u]) >> 16);
}

// ---------------------------------------------------------------- frames

bool planar(int m) { return m == CMODEL_YUV420P || m == CMODEL_YUV422P; }

// A frame in one model with padding between rows and planes, all of it
// filled from a seed so that untouched bytes are checked as well.
struct Frame
{
	int model, w, h;
	// row_bytes and stride belong to the packed models, span and chroma_rows to the planar ones;
	// the other pair stays 0. In the same way a planar frame has no rows and a packed one has null
	// y, u and v.
	int row_bytes = 0, stride = 0, span = 0, chroma_rows = 0;
	std::vector<unsigned char> data;
	std::vector<unsigned char *> rows;
	unsigned char *y = nullptr, *u = nullptr, *v = nullptr;

	Frame(int model, int w, int h, unsigned seed) : model(model), w(w), h(h)
	{
		if(planar(model))
		{
			// The width rounded up to even plus 4 bytes of padding, so half of it is a whole
			// chroma row with padding: w 7 gives 12 and 6, where 4 chroma columns are used.
			span = (w + 1) / 2 * 2 + 4;
			// An odd height needs a chroma row for its last luma row: 5 rows give 3.
			chroma_rows = model == CMODEL_YUV420P ? (h + 1) / 2 : h;
			size_t luma = static_cast<size_t>(span) * h,
				   chroma = static_cast<size_t>(span / 2) * chroma_rows;
			// The 16 spare bytes are the gaps: 5 before u, 5 before v and 6 at the end. A write
			// past a plane lands in one of them and shows up in the comparison.
			data.resize(luma + 2 * chroma + 16);
			fill(seed);
			// Taken after the resize, which may move the storage.
			y = data.data();
			u = y + luma + 5;
			v = u + chroma + 5;
		}
		else
		{
			if(model == CMODEL_MASK)
				row_bytes = w;
			else if(model == CMODEL_YUV422)
				row_bytes = (w + 1) / 2 * 4;
			else
				row_bytes = w * cmodel_calculate_pixelsize(model);
			// The 7 extra bytes separate the rows and also leave wider pixels unaligned, which is
			// why 16-bit values are copied with memcpy.
			stride = row_bytes + 7;
			data.resize(static_cast<size_t>(stride) * h + 8);
			fill(seed);
			// Rows in reverse order, so that nothing may assume consecutive rows.
			for(int i = 0; i < h; i++)
				rows.push_back(data.data() + static_cast<size_t>(stride) * (h - 1 - i));
		}
	}

	// Builds its own storage and pointers first, then copies the bytes. Both vectors have the same
	// size, so the bytes go into the existing storage and the pointers stay valid. Copying the
	// pointers instead would leave them aimed at the other frame.
	Frame(const Frame &other) : Frame(other.model, other.w, other.h, 0) { data = other.data; }
	Frame &operator=(const Frame &) = delete;

	void fill(unsigned seed)
	{
		// The generator's sequence is fixed by the standard, so a seed gives the same bytes on
		// each run and a failure can be repeated.
		std::mt19937 random(seed);
		for(unsigned char &b : data) b = static_cast<unsigned char>(random());
	}

	unsigned char *row(int i) { return rows[i]; }
	const unsigned char *row(int i) const { return rows[i]; }
};

// Passes null rows for a planar frame; null planes and a span of 0 come from the fields a packed
// frame never sets.
void run_transfer(Frame &out, const Frame &in, int sx, int sy, int sw, int sh, int dx, int dy,
				  int dw, int dh, int background)
{
	cmodel_transfer(out.rows.empty() ? nullptr : out.rows.data(),
					in.rows.empty() ? nullptr : in.rows.data(), out.y, out.u, out.v, in.y, in.u,
					in.v, sx, sy, sw, sh, dx, dy, dw, dh, in.model, out.model, background, in.span,
					out.span);
}

// ---------------------------------------------------------------- literal reference

const std::set<std::pair<int, int>> &supported_pairs()
{
	// The numbers are the values of the CMODEL_ constants, input first and then its outputs. The
	// list is written out by hand and not asked of the converter, so that
	// SupportQueryMatchesThePairList has something independent to compare with.
	static const std::set<std::pair<int, int>> pairs = [] {
		std::set<std::pair<int, int>> p;
		auto add = [&](int in, std::vector<int> outs) {
			for(int o : outs) p.insert({ in, o });
		};
		add(5, { 9 });
		add(6, { 9 });
		add(7, { 2, 3, 4, 5, 6, 9, 13 });
		add(9, { 2, 3, 4, 5, 6, 7, 17 });
		add(10, { 0, 2, 3, 4, 5, 6 });
		add(12, { 2, 3, 4, 5, 6 });
		add(17, { 2, 3, 4, 5, 6, 9, 13, 19 });
		add(19, { 2, 3, 4, 5, 6, 7, 9, 13, 17 });
		return p;
	}();
	return pairs;
}

struct Pixel
{
	// Red, green, blue and alpha, or y, u and v, depending on the model read; 16-bit input keeps
	// its full range here.
	int c[4];
};

Pixel read_pixel(const Frame &in, int r, int x)
{
	switch(in.model)
	{
		case CMODEL_BGR888:
		{
			const unsigned char *p = in.row(r) + 3 * x;
			return { { p[2], p[1], p[0], 0 } };
		}
		case CMODEL_BGR8888:
		{
			const unsigned char *p = in.row(r) + 4 * x;
			return { { p[2], p[1], p[0], 0 } };
		}
		case CMODEL_RGB888:
		{
			const unsigned char *p = in.row(r) + 3 * x;
			return { { p[0], p[1], p[2], 0 } };
		}
		case CMODEL_RGBA8888:
		{
			const unsigned char *p = in.row(r) + 4 * x;
			return { { p[0], p[1], p[2], p[3] } };
		}
		case CMODEL_RGBA16161616:
		{
			uint16_t w[4];
			std::memcpy(w, in.row(r) + 8 * x, 8);
			return { { w[0], w[1], w[2], w[3] } };
		}
		case CMODEL_YUV420P:
			// One chroma sample serves a block of 2x2 pixels: row 3, column 5 reads chroma row 1,
			// column 2.
			return { { in.y[r * in.span + x], in.u[(r / 2) * (in.span / 2) + x / 2],
					   in.v[(r / 2) * (in.span / 2) + x / 2], 0 } };
		case CMODEL_YUV422P:
			return { { in.y[r * in.span + x], in.u[r * (in.span / 2) + x / 2],
					   in.v[r * (in.span / 2) + x / 2], 0 } };
		case CMODEL_YUV422:
		{
			// Four bytes hold two pixels: luma, u, luma, v. Column 5 is the odd one of the pair
			// that starts at byte 8, so its luma is byte 10.
			const unsigned char *pair = in.row(r) + 4 * (x / 2);
			return { { x % 2 == 0 ? pair[0] : pair[2], pair[1], pair[3], 0 } };
		}
	}
	// A pair added to the list without a reader fails here instead of being compared with zeros.
	ADD_FAILURE() << "no reader for " << in.model;
	return {};
}

void store_rgb(Frame &out, int row, int col, int r, int g, int b)
{
	unsigned char *base = out.row(row);
	switch(out.model)
	{
		case CMODEL_RGB233:
			// Two bits of red, three of green and three of blue, from the top down: 200, 100, 50
			// becomes 0xC0 | 0x18 | 0x01 = 0xD9.
			base[col] = static_cast<unsigned char>((r & 0xC0) | ((g & 0xE0) >> 2) | (b >> 5));
			break;
		case CMODEL_RGB565:
		case CMODEL_RGB565_ALT:
		{
			// Five, six and five bits in the machine's own byte order: 200, 100, 50 becomes 0xC800
			// | 0x0320 | 0x0006 = 0xCB26. Both 565 models are stored alike.
			uint16_t word = static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
			std::memcpy(base + 2 * col, &word, 2);
			break;
		}
		case CMODEL_BGR888:
			base[3 * col] = b;
			base[3 * col + 1] = g;
			base[3 * col + 2] = r;
			break;
		case CMODEL_BGR8888:
			// The fourth byte is left as it was, so the converter must not write it either.
			base[4 * col] = b;
			base[4 * col + 1] = g;
			base[4 * col + 2] = r;
			break;
		case CMODEL_RGB888:
			base[3 * col] = r;
			base[3 * col + 1] = g;
			base[3 * col + 2] = b;
			break;
		default: ADD_FAILURE() << "no RGB store for " << out.model;
	}
}

// Every destination pixel is read, converted and stored, exactly in the
// order of the description: later stores overwrite earlier ones.
void reference_transfer(Frame &out, const Frame &in, int sx, int sy, int sw, int sh, int dx, int dy,
						int dw, int dh, int background)
{
	// An unsupported pair leaves the output as it is, which is what the converter has to do as
	// well.
	if(!supported_pairs().count({ in.model, out.model })) return;
	int br = (background >> 16) & 0xff, bg = (background >> 8) & 0xff, bb = background & 0xff;
	bool yuv_in =
		in.model == CMODEL_YUV420P || in.model == CMODEL_YUV422P || in.model == CMODEL_YUV422;
	for(int i = 0; i < dh; i++)
	{
		// Rounded down, in 64 bits so that the product cannot overflow: 8 source rows onto 3 take
		// rows 0, 2 and 5.
		int r = sy + static_cast<int>(static_cast<int64_t>(i) * sh / dh);
		for(int j = 0; j < dw; j++)
		{
			int x = sx + static_cast<int>(static_cast<int64_t>(j) * sw / dw);
			Pixel p = read_pixel(in, r, x);
			int m = out.model;
			if(m == CMODEL_YUV420P || m == CMODEL_YUV422P)
			{
				int y, u, v;
				// From RGB every pixel stores chroma, so the last one of a block, its lower right,
				// remains. From YUV input only the even columns store it, and for 4:2:0 only on
				// even rows, so there the upper left one counts.
				bool chroma = true;
				if(in.model == CMODEL_RGB888)
					rgb_to_yuv(p.c[0], p.c[1], p.c[2], y, u, v);
				else
				{
					y = p.c[0], u = p.c[1], v = p.c[2];
					chroma = j % 2 == 0 && (m == CMODEL_YUV422P || i % 2 == 0);
				}
				// Planar rows are counted by i alone: dy moves the packed outputs only, while dx
				// applies to both.
				out.y[i * out.span + dx + j] = y;
				int crow = m == CMODEL_YUV420P ? i / 2 : i;
				if(chroma)
				{
					// dx and j are halved separately, which differs from halving their sum when
					// both are odd: dx 3 and j 1 give chroma column 1, not 2.
					out.u[crow * (out.span / 2) + dx / 2 + j / 2] = u;
					out.v[crow * (out.span / 2) + dx / 2 + j / 2] = v;
				}
			}
			else if(m == CMODEL_YUV888)
			{
				unsigned char *q = out.row(dy + i) + 3 * (dx + j);
				q[0] = p.c[0];
				q[1] = p.c[1];
				q[2] = p.c[2];
			}
			else if(m == CMODEL_YUV422)
			{
				// An odd dx is rounded down to the start of its pair, and the parity of j alone
				// picks the luma byte. The even pixel supplies the chroma of both; with an odd
				// width the last pair's second luma stays untouched.
				unsigned char *pair = out.row(dy + i) + 4 * (dx / 2) + 4 * (j / 2);
				if(j % 2 == 0)
				{
					pair[0] = p.c[0];
					pair[1] = p.c[1];
					pair[3] = p.c[2];
				}
				else
					pair[2] = p.c[0];
			}
			else if(m == CMODEL_MASK)
			{
				// Here dx counts bytes while j counts bits, lowest bit first. Each byte is cleared
				// when its first pixel arrives, so the unused high bits of a last partial byte end
				// up 0.
				unsigned char *base = out.row(dy + i) + dx;
				if(j % 8 == 0) base[j / 8] = 0;
				if(p.c[3] <= 126) base[j / 8] |= 1 << (j % 8);
			}
			else if(yuv_in)
			{
				int cr, cg, cb;
				yuv_to_rgb(p.c[0], p.c[1], p.c[2], cr, cg, cb);
				store_rgb(out, dy + i, dx + j, cr, cg, cb);
			}
			else if(in.model == CMODEL_RGBA8888)
			{
				int a = p.c[3], plus = (m == CMODEL_BGR888 || m == CMODEL_BGR8888) ? 1 : 0;
				// The shift divides by 256 and not 255, so full alpha turns 255 into 254; the
				// extra 1 for the two BGR models brings it back to 255. It cannot pass 255, but it
				// also makes black 1.
				auto w = [&](int c, int b) { return ((c * a + b * (255 - a)) >> 8) + plus; };
				store_rgb(out, dy + i, dx + j, w(p.c[0], br), w(p.c[1], bg), w(p.c[2], bb));
			}
			else if(in.model == CMODEL_RGBA16161616)
			{
				// Only the high byte of alpha counts and the background is not used. The product
				// is at most 65535 * 255, which fits an int, and the shift brings it down to 8
				// bits, at most 254.
				int a = p.c[3] >> 8;
				store_rgb(out, dy + i, dx + j, (p.c[0] * a) >> 16, (p.c[1] * a) >> 16,
						  (p.c[2] * a) >> 16);
			}
			else
				store_rgb(out, dy + i, dx + j, p.c[0], p.c[1], p.c[2]);
		}
	}
}

// ---------------------------------------------------------------- the pair table

struct Geometry
{
	const char *name;
	// Sizes of the two whole frames; the rectangles below lie inside them and are often smaller,
	// so that writes outside the destination rectangle can be seen.
	int in_w, in_h, out_w, out_h;
	int sx, sy, sw, sh, dx, dy, dw, dh;
};

const Geometry geometries[] = {
	{ "same size", 8, 6, 8, 6, 0, 0, 8, 6, 0, 0, 8, 6 },
	{ "odd sizes", 7, 5, 7, 5, 0, 0, 7, 5, 0, 0, 7, 5 },
	{ "offsets", 16, 10, 15, 12, 3, 1, 9, 7, 5, 3, 9, 7 },
	{ "even offsets", 16, 10, 16, 12, 2, 2, 10, 6, 4, 2, 10, 6 },
	{ "shrink", 16, 8, 6, 4, 0, 0, 16, 8, 0, 0, 5, 3 },
	{ "shrink from offset", 17, 11, 8, 6, 1, 3, 15, 7, 1, 1, 6, 4 },
	{ "enlarge", 5, 3, 14, 10, 0, 0, 5, 3, 0, 0, 13, 9 },
	{ "enlarge to offset", 6, 5, 20, 16, 1, 1, 4, 3, 3, 2, 15, 11 },
	{ "one pixel", 3, 3, 3, 3, 1, 1, 1, 1, 2, 2, 1, 1 },
	{ "one row", 9, 1, 9, 1, 0, 0, 9, 1, 0, 0, 9, 1 },
	{ "wide rows", 48, 4, 48, 4, 0, 0, 48, 4, 0, 0, 48, 4 },
	{ "wide rows from an even column", 50, 5, 46, 5, 2, 1, 38, 3, 3, 1, 38, 3 },
	{ "wide rows from an odd column", 50, 5, 46, 5, 3, 1, 37, 3, 2, 1, 37, 3 },
	// Rows long enough for the vector loops, with every kind of remainder.
	{ "long odd rows", 101, 7, 101, 7, 0, 0, 101, 7, 0, 0, 101, 7 },
	{ "long rows from an even column", 130, 6, 131, 7, 2, 1, 113, 5, 3, 1, 113, 5 },
	{ "long rows from an odd column", 131, 5, 128, 6, 5, 0, 120, 5, 7, 1, 120, 5 },
	{ "long rows of a multiple of 32", 160, 4, 160, 4, 0, 0, 128, 4, 16, 0, 128, 4 },
	{ "long rows shrunk", 200, 9, 90, 5, 1, 1, 197, 7, 2, 1, 81, 3 },
	{ "long rows enlarged", 40, 3, 150, 5, 0, 0, 40, 3, 0, 0, 149, 5 },
};

class PairTest : public testing::TestWithParam<std::pair<int, int>>
{};

TEST_P(PairTest, MatchesReferenceOverGeometries)
{
	auto [in_model, out_model] = GetParam();
	unsigned seed = 1;
	for(const Geometry &g : geometries)
	{
		for(int background : { 0, 0x3080C0 })
		{
			SCOPED_TRACE(std::string(g.name) + " background " + std::to_string(background));
			Frame in(in_model, g.in_w, g.in_h, seed++);
			Frame out(out_model, g.out_w, g.out_h, seed++);
			// A copy of the output before the transfer: both start from the same random bytes, so
			// the comparison of the whole buffers also covers padding and pixels outside the
			// rectangle.
			Frame expected(out);
			reference_transfer(expected, in, g.sx, g.sy, g.sw, g.sh, g.dx, g.dy, g.dw, g.dh,
							   background);
			run_transfer(out, in, g.sx, g.sy, g.sw, g.sh, g.dx, g.dy, g.dw, g.dh, background);
			ASSERT_EQ(out.data, expected.data);
		}
	}
}

std::vector<std::pair<int, int>> all_supported()
{
	return { supported_pairs().begin(), supported_pairs().end() };
}

INSTANTIATE_TEST_SUITE_P(Colormodels, PairTest, testing::ValuesIn(all_supported()),
						 [](const testing::TestParamInfo<std::pair<int, int>> &info) {
							 // The model numbers form the test's name, so a failing pair can be
							 // run alone with a filter.
							 return "from_" + std::to_string(info.param.first) + "_to_" +
									std::to_string(info.param.second);
						 });

TEST(Colormodels, SupportQueryMatchesThePairList)
{
	// Goes one step beyond the models 0 to 19 at both ends, where the answer has to be no.
	for(int in = -1; in <= 20; in++)
		for(int out = -1; out <= 20; out++)
			EXPECT_EQ(cmodel_can_transfer(in, out), supported_pairs().count({ in, out }) == 1)
				<< in << " " << out;
}

TEST(Colormodels, UnsupportedPairsAndBadArgumentsWriteNothing)
{
	for(int in_model = 0; in_model < 20; in_model++)
	{
		for(int out_model = 0; out_model < 20; out_model++)
		{
			if(supported_pairs().count({ in_model, out_model })) continue;
			Frame in(in_model, 6, 4, 11), out(out_model, 6, 4, 12);
			Frame before(out);
			run_transfer(out, in, 0, 0, 6, 4, 0, 0, 6, 4, 0);
			EXPECT_EQ(out.data, before.data) << in_model << " to " << out_model;
		}
	}
	Frame in(CMODEL_RGB888, 6, 4, 13), out(CMODEL_BGR888, 6, 4, 14);
	Frame before(out);
	// An empty width, a negative height and then a model number outside the table: none may write
	// a byte.
	run_transfer(out, in, 0, 0, 6, 4, 0, 0, 0, 4, 0);
	run_transfer(out, in, 0, 0, 6, 4, 0, 0, 6, -1, 0);
	// Changed only after the frame was built, so its buffers remain those of a valid RGB888 frame.
	in.model = 25;
	run_transfer(out, in, 0, 0, 6, 4, 0, 0, 6, 4, 0);
	EXPECT_EQ(out.data, before.data);
}

// ---------------------------------------------------------------- fast rows

// Caps the vector row loops for one scope.
struct RowsLimit
{
	int was;
	// cmodel_limit_rows returns the limit it replaces. The destructor puts that back, so the tests
	// that follow are not held to this level.
	explicit RowsLimit(int level) : was(cmodel_limit_rows(level)) {}
	~RowsLimit() { cmodel_limit_rows(was); }
};

// The output of one transfer with the row loops capped at level.
std::vector<unsigned char> transfer_with(int level, const Frame &in, const Frame &blank,
										 const Geometry &g, int background)
{
	RowsLimit rows(level);
	// Each call starts from its own copy of blank, so what one level wrote cannot hide what
	// another left out.
	Frame out(blank);
	run_transfer(out, in, g.sx, g.sy, g.sw, g.sh, g.dx, g.dy, g.dw, g.dh, background);
	return out.data;
}

// Each instruction set's rows (those the processor has; the others fall
// back to a narrower set) against the plain rows.
const int vector_levels[] = { CMODEL_ROWS_SSSE3, CMODEL_ROWS_AVX2, CMODEL_ROWS_AVX512 };

// The pairs that have vector rows.
const std::pair<int, int> fast_pairs[] = {
	{ CMODEL_YUV420P, CMODEL_RGB888 },  { CMODEL_YUV422P, CMODEL_RGB888 },
	{ CMODEL_YUV422, CMODEL_RGB888 },   { CMODEL_YUV422, CMODEL_YUV422P },
	{ CMODEL_YUV422, CMODEL_YUV420P },  { CMODEL_YUV422, CMODEL_YUV888 },
	{ CMODEL_RGBA8888, CMODEL_BGR888 }, { CMODEL_RGBA8888, CMODEL_BGR8888 },
};

TEST(Colormodels, FastRowsMatchPlainRows)
{
	unsigned seed = 1000;
	for(auto [in_model, out_model] : fast_pairs)
	{
		for(const Geometry &g : geometries)
		{
			for(int background : { 0, 0x3080C0, 0xFFFFFF })
			{
				SCOPED_TRACE(std::to_string(in_model) + " to " + std::to_string(out_model) + ", " +
							 g.name + ", background " + std::to_string(background));
				Frame in(in_model, g.in_w, g.in_h, seed++);
				Frame blank(out_model, g.out_w, g.out_h, seed++);
				std::vector<unsigned char> plain =
					transfer_with(CMODEL_ROWS_PLAIN, in, blank, g, background);
				// If the plain rows wrote nothing, every level that also wrote nothing would agree
				// with them; this rules it out.
				ASSERT_NE(plain, blank.data);
				for(int level : vector_levels)
					ASSERT_EQ(transfer_with(level, in, blank, g, background), plain)
						<< "level " << level;
			}
		}
	}
}

// Every chroma pair (u, v) once, under luma that runs through 0..255, so that
// each computed chroma offset and each clamp is met.
TEST(Colormodels, FastRowsMatchPlainRowsForEveryChromaPair)
{
	for(int in_model : { CMODEL_YUV420P, CMODEL_YUV422P, CMODEL_YUV422 })
	{
		SCOPED_TRACE(in_model);
		// 512 columns give the 256 values of u, two pixels each. v follows the chroma row, and in
		// 4:2:0 a chroma row covers two luma rows, hence the double height.
		const int w = 512, h = in_model == CMODEL_YUV420P ? 512 : 256;
		Frame in(in_model, w, h, 77);
		for(int r = 0; r < h; r++)
		{
			int cr = in_model == CMODEL_YUV420P ? r / 2 : r;
			for(int x = 0; x < w; x++)
			{
				// Steps of 7 make the two pixels that share a chroma sample differ in luma, so
				// swapping them would be noticed.
				unsigned char luma = static_cast<unsigned char>(x * 7 + r * 3);
				unsigned char u = static_cast<unsigned char>(x / 2),
							  v = static_cast<unsigned char>(cr);
				if(in_model == CMODEL_YUV422)
				{
					unsigned char *pair = in.row(r) + 4 * (x / 2);
					pair[x % 2 == 0 ? 0 : 2] = luma;
					pair[1] = u;
					pair[3] = v;
				}
				else
				{
					in.y[r * in.span + x] = luma;
					in.u[(in_model == CMODEL_YUV420P ? r / 2 : r) * (in.span / 2) + x / 2] = u;
					in.v[(in_model == CMODEL_YUV420P ? r / 2 : r) * (in.span / 2) + x / 2] = v;
				}
			}
		}
		Frame blank(CMODEL_RGB888, w, h, 78);
		const Geometry whole = { "whole", w, h, w, h, 0, 0, w, h, 0, 0, w, h };
		Frame expected(blank);
		reference_transfer(expected, in, 0, 0, w, h, 0, 0, w, h, 0);
		// The plain rows are tied to the reference first, so a later mismatch points to the vector
		// rows.
		ASSERT_EQ(transfer_with(CMODEL_ROWS_PLAIN, in, blank, whole, 0), expected.data);
		for(int level : vector_levels)
			ASSERT_EQ(transfer_with(level, in, blank, whole, 0), expected.data)
				<< "level " << level;
	}
}

// Every alpha over every channel value, on three backgrounds.
TEST(Colormodels, FastRowsMatchPlainRowsForEveryAlpha)
{
	const int w = 256, h = 256;
	Frame in(CMODEL_RGBA8888, w, h, 79);
	for(int r = 0; r < h; r++)
		for(int x = 0; x < w; x++)
		{
			unsigned char *p = in.row(r) + 4 * x;
			// The row is the alpha and the column the channel value. The three channels run
			// differently, so exchanged channels do not go unnoticed.
			p[0] = static_cast<unsigned char>(x);
			p[1] = static_cast<unsigned char>(255 - x);
			p[2] = static_cast<unsigned char>(x * 3 + r);
			p[3] = static_cast<unsigned char>(r);
		}
	const Geometry whole = { "whole", w, h, w, h, 0, 0, w, h, 0, 0, w, h };
	for(int out_model : { CMODEL_BGR888, CMODEL_BGR8888 })
		for(int background : { 0, 0x3080C0, 0xFFFFFF })
		{
			SCOPED_TRACE(std::to_string(out_model) + " background " + std::to_string(background));
			Frame blank(out_model, w, h, 80);
			Frame expected(blank);
			reference_transfer(expected, in, 0, 0, w, h, 0, 0, w, h, background);
			ASSERT_EQ(transfer_with(CMODEL_ROWS_PLAIN, in, blank, whole, background),
					  expected.data);
			for(int level : vector_levels)
				ASSERT_EQ(transfer_with(level, in, blank, whole, background), expected.data)
					<< "level " << level;
		}
}

// A column map whose products pass 32 bits still picks floor(j * src_w / dst_w).
TEST(Colormodels, WideScalingUsesExactMaps)
{
	// With 70000 source columns the product passes the largest signed 32-bit value, 2147483647,
	// from j = 30679 on. The last column, 39999, has to read source column 69998.
	Frame in(CMODEL_RGB888, 70000, 1, 21), out(CMODEL_BGR888, 40000, 1, 22);
	Frame expected(out);
	reference_transfer(expected, in, 0, 0, 70000, 1, 0, 0, 40000, 1, 0);
	run_transfer(out, in, 0, 0, 70000, 1, 0, 0, 40000, 1, 0);
	EXPECT_EQ(out.data, expected.data);
}

// ---------------------------------------------------------------- tables

TEST(Colormodels, TablesAreExactProducts)
{
	cmodel_yuv_tables t;
	// Cleared first, so that an entry the initialisation skips reads as 0 and not as chance
	// memory.
	std::memset(&t, 0, sizeof(t));
	cmodel_init_yuv(&t);
	const RefTables &r = ref();
	for(int i = 0; i < 256; i++)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(t.r_to_y[i], r.ry[i]);
		EXPECT_EQ(t.g_to_y[i], r.gy[i]);
		EXPECT_EQ(t.b_to_y[i], r.by[i]);
		EXPECT_EQ(t.r_to_u[i], r.ru[i]);
		EXPECT_EQ(t.g_to_u[i], r.gu[i]);
		EXPECT_EQ(t.b_to_u[i], r.bu[i]);
		EXPECT_EQ(t.r_to_v[i], r.rv[i]);
		EXPECT_EQ(t.g_to_v[i], r.gv[i]);
		EXPECT_EQ(t.b_to_v[i], r.bv[i]);
		EXPECT_EQ(t.v_to_r_tab[i], r.vr[i]);
		EXPECT_EQ(t.v_to_g_tab[i], r.vg[i]);
		EXPECT_EQ(t.u_to_g_tab[i], r.ug[i]);
		EXPECT_EQ(t.u_to_b_tab[i], r.ub[i]);
	}
	// These pointers aim at the middle of their tables, so they are indexed by the signed chroma
	// difference, -128 to 127, without adding 128.
	EXPECT_EQ(t.v_to_r, t.v_to_r_tab + 128);
	EXPECT_EQ(t.v_to_g, t.v_to_g_tab + 128);
	EXPECT_EQ(t.u_to_g, t.u_to_g_tab + 128);
	EXPECT_EQ(t.u_to_b, t.u_to_b_tab + 128);
}

// Entries whose double-rounded product would be one step further from zero.
TEST(Colormodels, NamedTableEntries)
{
	cmodel_yuv_tables t;
	cmodel_init_yuv(&t);
	// In decimals 0.299 * 125 * 65536 is exactly 2449408, but the double nearest to 0.299 lies a
	// little below it, so the truncated product is one less.
	EXPECT_EQ(t.r_to_y[125], 2449407);
	EXPECT_EQ(t.r_to_y[250], 4898815);
	EXPECT_EQ(t.g_to_y[125], 4808703);
	EXPECT_EQ(t.g_to_y[250], 9617407);
	EXPECT_EQ(t.v_to_r[125], 11485183);
	// The mirror image of the entry before: truncation toward zero treats both signs alike.
	EXPECT_EQ(t.v_to_r[-125], -11485183);
	EXPECT_EQ(t.r_to_y[1], 19595);
	EXPECT_EQ(t.b_to_u[0], 128 * 65536);
	EXPECT_EQ(t.b_to_u[255], 8355840 + 128 * 65536);
	EXPECT_EQ(t.g_to_u[255], -5548277);
	EXPECT_EQ(t.b_to_v[255], -1358659 + 128 * 65536);
	EXPECT_EQ(t.u_to_b[127], 14748483);
	// The product is about -14864613.4. Rounding down would give -14864614.
	EXPECT_EQ(t.u_to_b[-128], -14864613);
	EXPECT_EQ(t.u_to_g[-128], 2886520);
	EXPECT_EQ(t.v_to_g[0], 0);
}

// ---------------------------------------------------------------- named values

struct RgbYuv
{
	int r, g, b, y, u, v;
};

TEST(Colormodels, RgbToYuvNamedValues)
{
	// Truncation explains the values that look one short: red has 0.299 * 255 = 76.2 for y, 128 -
	// 0.1687 * 255 = 84.98 for u and 255.5 for v, stored as 76, 84 and 255.
	const RgbYuv cases[] = {
		{ 255, 255, 255, 254, 127, 128 },
		{ 0, 0, 0, 0, 128, 128 },
		{ 128, 128, 128, 127, 127, 128 },
		{ 255, 0, 0, 76, 84, 255 },
	};
	for(const RgbYuv &c : cases)
	{
		for(int out_model : { CMODEL_YUV420P, CMODEL_YUV422P })
		{
			unsigned char rgb[3] = { static_cast<unsigned char>(c.r),
									 static_cast<unsigned char>(c.g),
									 static_cast<unsigned char>(c.b) };
			const unsigned char *rows[1] = { rgb };
			// With an output span of 2 a chroma row is one byte long, so these arrays are just
			// large enough for one pixel.
			unsigned char y[2] = {}, u[1] = {}, v[1] = {};
			cmodel_transfer(nullptr, rows, y, u, v, nullptr, nullptr, nullptr, 0, 0, 1, 1, 0, 0, 1,
							1, CMODEL_RGB888, out_model, 0, 0, 2);
			EXPECT_EQ(y[0], c.y) << c.r << "," << c.g << "," << c.b;
			EXPECT_EQ(u[0], c.u) << c.r << "," << c.g << "," << c.b;
			EXPECT_EQ(v[0], c.v) << c.r << "," << c.g << "," << c.b;
		}
	}
}

TEST(Colormodels, YuvToRgbNamedValues)
{
	const RgbYuv cases[] = {
		{ 128, 128, 128, 128, 128, 128 },
		{ 255, 255, 255, 255, 128, 128 },
		{ 254, 0, 0, 76, 84, 255 },
		{ 0, 255, 0, 128, 0, 0 },
	};
	for(const RgbYuv &c : cases)
	{
		// One packed pair with the same luma twice, since two pixels share the chroma; the first
		// of the two results is checked.
		unsigned char yuyv[4] = { static_cast<unsigned char>(c.y), static_cast<unsigned char>(c.u),
								  static_cast<unsigned char>(c.y),
								  static_cast<unsigned char>(c.v) };
		const unsigned char *in_rows[1] = { yuyv };
		unsigned char rgb[6] = {};
		unsigned char *out_rows[1] = { rgb };
		cmodel_transfer(out_rows, in_rows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
						0, 2, 1, 0, 0, 2, 1, CMODEL_YUV422, CMODEL_RGB888, 0, 0, 0);
		EXPECT_EQ(rgb[0], c.r) << c.y << "," << c.u << "," << c.v;
		EXPECT_EQ(rgb[1], c.g) << c.y << "," << c.u << "," << c.v;
		EXPECT_EQ(rgb[2], c.b) << c.y << "," << c.u << "," << c.v;
	}
}

TEST(Colormodels, RgbaOverNoBackground)
{
	// The first pixel is fully transparent and the second fully opaque white.
	unsigned char pixels[8] = { 200, 100, 50, 0, 255, 255, 255, 255 };
	const unsigned char *in_rows[1] = { pixels };
	unsigned char bgr[6], bgrx[8] = { 9, 9, 9, 77, 9, 9, 9, 88 }, rgb233[2], rgb565[4];
	unsigned char *bgr_rows[1] = { bgr }, *bgrx_rows[1] = { bgrx }, *rows233[1] = { rgb233 },
				  *rows565[1] = { rgb565 };
	auto run = [&](unsigned char **rows, int model) {
		cmodel_transfer(rows, in_rows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
						2, 1, 0, 0, 2, 1, CMODEL_RGBA8888, model, 0, 0, 0);
	};
	run(bgr_rows, CMODEL_BGR888);
	run(bgrx_rows, CMODEL_BGR8888);
	run(rows233, CMODEL_RGB233);
	run(rows565, CMODEL_RGB565);
	// Over black the transparent pixel becomes 1 and not 0, because of the 1 added for the BGR
	// models. The other two outputs do not get it, so theirs is 0.
	EXPECT_EQ(std::vector<int>(bgr, bgr + 6), (std::vector<int>{ 1, 1, 1, 255, 255, 255 }));
	EXPECT_EQ(std::vector<int>(bgrx, bgrx + 8),
			  (std::vector<int>{ 1, 1, 1, 77, 255, 255, 255, 88 }));
	EXPECT_EQ(rgb233[0], 0);
	uint16_t words[2];
	std::memcpy(words, rgb565, 4);
	EXPECT_EQ(words[0], 0);
	// White reaches this format as 254, but the lowest bits are dropped, so each field is still
	// full.
	EXPECT_EQ(words[1], 0xFFFF);
}

TEST(Colormodels, MaskOfTenPixelRows)
{
	// Alpha 126 sets the bit, 127 does not; pixels 1, 8 and 9 are 126 or less.
	const int alphas[10] = { 127, 126, 200, 255, 127, 130, 128, 250, 0, 126 };
	unsigned char rgba[2][40];
	for(int i = 0; i < 2; i++)
		for(int x = 0; x < 10; x++)
		{
			// The second row holds the alphas in reverse, so the two rows need different masks and
			// a row mix-up shows.
			rgba[i][4 * x + 3] = static_cast<unsigned char>(alphas[i ? 9 - x : x]);
			rgba[i][4 * x] = rgba[i][4 * x + 1] = rgba[i][4 * x + 2] = 0;
		}
	const unsigned char *in_rows[2] = { rgba[0], rgba[1] };
	// Ten pixels fill two bytes; the third is a guard that has to keep its 0xFF.
	unsigned char mask[2][3];
	std::memset(mask, 0xFF, sizeof(mask));
	unsigned char *out_rows[2] = { mask[0], mask[1] };
	cmodel_transfer(out_rows, in_rows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
					10, 2, 0, 0, 10, 2, CMODEL_RGBA8888, CMODEL_MASK, 0, 0, 0);
	EXPECT_EQ(mask[0][0], 0x02);
	// Pixels 8 and 9 are bits 0 and 1 of the second byte. The six bits without a pixel were 1
	// before and have to be 0 now.
	EXPECT_EQ(mask[0][1], 0x03);
	EXPECT_EQ(mask[0][2], 0xFF);
	// Reversed: pixels 0, 1 and 8 set.
	EXPECT_EQ(mask[1][0], 0x03);
	EXPECT_EQ(mask[1][1], 0x01);
}

TEST(Colormodels, ScalingPicksColumns)
{
	std::vector<unsigned char> src(640 * 3);
	for(int x = 0; x < 640; x++)
		src[3 * x] = src[3 * x + 1] = src[3 * x + 2] = static_cast<unsigned char>(x);
	const unsigned char *in_rows[1] = { src.data() };
	std::vector<unsigned char> half(320 * 3), twice(1280 * 3);
	unsigned char *half_rows[1] = { half.data() }, *twice_rows[1] = { twice.data() };
	// 636 columns from column 4 onto 318, so each step is exactly 2 and output column j reads
	// column 4 + 2 * j.
	cmodel_transfer(half_rows, in_rows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4, 0,
					640 - 4, 1, 0, 0, 318, 1, CMODEL_RGB888, CMODEL_BGR888, 0, 0, 0);
	for(int j = 0; j < 318; j++) ASSERT_EQ(half[3 * j], (4 + 2 * j) & 0xFF) << j;
	// 320 columns onto 640: each source column appears twice.
	cmodel_transfer(twice_rows, in_rows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
					320, 1, 0, 0, 640, 1, CMODEL_RGB888, CMODEL_BGR888, 0, 0, 0);
	for(int j = 0; j < 640; j++) ASSERT_EQ(twice[3 * j], (j / 2) & 0xFF) << j;
}

TEST(Colormodels, TwoByTwoBlockTakesLowerRightChroma)
{
	// Red and green above, blue and white below. White is the last pixel converted, so the block's
	// chroma is 127 and 128; the red pixel would have left 84 and 255.
	unsigned char top[6] = { 255, 0, 0, 0, 255, 0 }, bottom[6] = { 0, 0, 255, 255, 255, 255 };
	const unsigned char *in_rows[2] = { top, bottom };
	unsigned char y[4], u[1], v[1];
	cmodel_transfer(nullptr, in_rows, y, u, v, nullptr, nullptr, nullptr, 0, 0, 2, 2, 0, 0, 2, 2,
					CMODEL_RGB888, CMODEL_YUV420P, 0, 0, 2);
	EXPECT_EQ(y[3], 254);
	EXPECT_EQ(u[0], 127);
	EXPECT_EQ(v[0], 128);
	EXPECT_EQ(y[0], 76);
}

TEST(Colormodels, OddWidthIntoPackedYuv422)
{
	unsigned char y[4] = { 10, 20, 30, 40 }, u[2] = { 100, 110 }, v[2] = { 150, 160 };
	unsigned char out[8];
	std::memset(out, 0xEE, sizeof(out));
	unsigned char *out_rows[1] = { out };
	cmodel_transfer(out_rows, nullptr, nullptr, nullptr, nullptr, y, u, v, 0, 0, 3, 1, 0, 0, 3, 1,
					CMODEL_YUV422P, CMODEL_YUV422, 0, 4, 0);
	// The third pixel fills the luma and both chroma bytes of the second pair. The pair's other
	// luma has no source pixel and keeps 0xEE.
	EXPECT_EQ(std::vector<int>(out, out + 8),
			  (std::vector<int>{ 10, 100, 20, 150, 30, 110, 0xEE, 160 }));
}

TEST(Colormodels, SameModelIsNotCopied)
{
	unsigned char src[3] = { 1, 2, 3 }, dst[3] = { 7, 7, 7 };
	const unsigned char *in_rows[1] = { src };
	unsigned char *out_rows[1] = { dst };
	cmodel_transfer(out_rows, in_rows, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
					1, 1, 0, 0, 1, 1, CMODEL_RGB888, CMODEL_RGB888, 0, 0, 0);
	// A pair of equal models is not in the supported list, so the call returns without touching
	// the output.
	EXPECT_EQ(dst[0], 7);
}

// First calls from several threads at once share one table and agree.
TEST(Colormodels, ConcurrentConversionsAgree)
{
	Frame in(CMODEL_RGB888, 64, 32, 5);
	std::vector<Frame> outs;
	// All frames are added before a thread starts: growth of the vector copies them to new
	// storage, and the threads hold references to its elements.
	for(int k = 0; k < 8; k++) outs.emplace_back(CMODEL_YUV422P, 64, 32, 6);
	std::vector<std::thread> threads;
	for(int k = 0; k < 8; k++)
		threads.emplace_back([&, k] { run_transfer(outs[k], in, 0, 0, 64, 32, 0, 0, 64, 32, 0); });
	for(std::thread &t : threads) t.join();
	Frame expected(CMODEL_YUV422P, 64, 32, 6);
	reference_transfer(expected, in, 0, 0, 64, 32, 0, 0, 64, 32, 0);
	for(const Frame &out : outs) EXPECT_EQ(out.data, expected.data);
}

// ---------------------------------------------------------------- queries

TEST(Colormodels, Queries)
{
	// Indexed by model number. Numbers outside 0 to 19 have size 0, as checked below.
	const int sizes[20] = { 1, 1, 1, 2, 2, 3, 4, 1, 0, 3, 4, 6, 8, 3, 4, 6, 8, 1, 1, 2 };
	for(int m = 0; m < 20; m++) EXPECT_EQ(cmodel_calculate_pixelsize(m), sizes[m]) << m;
	EXPECT_EQ(cmodel_calculate_pixelsize(-1), 0);
	EXPECT_EQ(cmodel_calculate_pixelsize(20), 0);

	const char *names[] = { "RGB-8 Bit", "RGBA-8 Bit", "RGB-16 Bit", "RGBA-16 Bit",
							"YUV-8 Bit", "YUVA-8 Bit", "YUV-16 Bit", "YUVA-16 Bit" };
	char text[32];
	for(int m = 9; m <= 16; m++)
	{
		cmodel_to_text(text, m);
		EXPECT_STREQ(text, names[m - 9]);
		EXPECT_EQ(cmodel_from_text(names[m - 9]), m);
	}
	// Models 7 and 9 share one text, so turning a model into text and back does not always return
	// the same model.
	cmodel_to_text(text, 7);
	EXPECT_STREQ(text, "RGB-8 Bit");
	// Letter case is ignored, and a text that matches no name, the empty one included, gives 9.
	EXPECT_EQ(cmodel_from_text("yuva-16 bit"), 16);
	EXPECT_EQ(cmodel_from_text("YUV 4:2:0"), 9);
	EXPECT_EQ(cmodel_from_text(""), 9);

	EXPECT_EQ(cmodel_gx_to_x(CMODEL_YUV420P), 0x32315659);
	EXPECT_EQ(cmodel_gx_to_x(CMODEL_YUV422), 0x32595559);
	EXPECT_EQ(cmodel_gx_to_x(CMODEL_RGB888), -1);
	for(int m = -1; m <= 20; m++)
		EXPECT_EQ(cmodel_is_planar(m), m == 7 || m == 17 || m == 18 ? 1 : 0) << m;
}

} // namespace
