// The conversion loops of cmodel_transfer.  The pair of models is chosen once
// per call; each pair is one template instance whose row loop reads a source
// pixel, converts it and stores it, with the column map skipped when the
// width is not scaled.
#include "media/colormodels/colormodels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

static_assert(std::endian::native == std::endian::little,
	"RGB 5-6-5 and 16-bit RGBA words are in host order; the XVideo codes assume little-endian");

namespace {

// The shared record plus what the loops derive from it: whether the RGB to
// YUV sums can leave 0..255 (they cannot with these coefficients, so the
// clamps are skipped), per-chroma offsets for YUV to RGB (exact: the luma
// term is a multiple of 65536, so (Y * 65536 + e) >> 16 = Y + (e >> 16)) and
// a clamping table.
struct SharedTables
{
	SharedTables()
	{
		cmodel_init_yuv(&tables);
		auto in_range = [](const int32_t *a, const int32_t *b, const int32_t *c)
		{
			int64_t low = static_cast<int64_t>(*std::min_element(a, a + 256)) + *std::min_element(b, b + 256) +
				*std::min_element(c, c + 256);
			int64_t high = static_cast<int64_t>(*std::max_element(a, a + 256)) + *std::max_element(b, b + 256) +
				*std::max_element(c, c + 256);
			return low >= 0 && (high >> 16) <= 255;
		};
		const cmodel_yuv_tables &t = tables;
		rgb_to_yuv_in_range = in_range(t.r_to_y, t.g_to_y, t.b_to_y) && in_range(t.r_to_u, t.g_to_u, t.b_to_u) &&
			in_range(t.r_to_v, t.g_to_v, t.b_to_v);
		for(int i = 0; i < 256; i++)
		{
			red_offset[i] = t.v_to_r_tab[i] >> 16;
			blue_offset[i] = t.u_to_b_tab[i] >> 16;
		}
		for(int i = 0; i < clip_size; i++) clip_table[i] = static_cast<unsigned char>(std::clamp(i - clip_zero, 0, 255));
	}

	static constexpr int clip_zero = 384;
	static constexpr int clip_size = 1152;
	cmodel_yuv_tables tables;
	bool rgb_to_yuv_in_range;
	int16_t red_offset[256];	// by V
	int16_t blue_offset[256];	// by U
	unsigned char clip_table[clip_size];
};

// Filled once, at the first conversion, and only read afterwards.
const SharedTables &shared_tables()
{
	static SharedTables shared;
	return shared;
}

struct Context
{
	unsigned char **out_rows;
	const unsigned char *const *in_rows;
	unsigned char *out_y, *out_u, *out_v;
	const unsigned char *in_y, *in_u, *in_v;
	int src_x;
	int dst_x, dst_y, dst_w, dst_h;
	int in_span, out_span;
	const int *column_map;
	const int *row_map;
	const cmodel_yuv_tables *t;
	const SharedTables *shared;
	int bg_r, bg_g, bg_b;
};

inline int clamp255(int value)
{
	return std::clamp(value, 0, 255);
}

struct RGB { int r, g, b; };
struct RGBA { int r, g, b, a; };
struct YUV { int y, u, v; };

// ---------------------------------------------------------------- readers
// Each reader is made for one source row and returns the pixel at column x.

struct ReadRGB888
{
	const unsigned char *row;
	ReadRGB888(const Context &c, int r) : row(c.in_rows[r]) {}
	RGB operator()(int x) const { const unsigned char *p = row + 3 * x; return {p[0], p[1], p[2]}; }
};

struct ReadBGR888
{
	const unsigned char *row;
	ReadBGR888(const Context &c, int r) : row(c.in_rows[r]) {}
	RGB operator()(int x) const { const unsigned char *p = row + 3 * x; return {p[2], p[1], p[0]}; }
};

struct ReadBGR8888
{
	const unsigned char *row;
	ReadBGR8888(const Context &c, int r) : row(c.in_rows[r]) {}
	RGB operator()(int x) const { const unsigned char *p = row + 4 * x; return {p[2], p[1], p[0]}; }
};

struct ReadRGBA8888
{
	const unsigned char *row;
	ReadRGBA8888(const Context &c, int r) : row(c.in_rows[r]) {}
	RGBA operator()(int x) const { const unsigned char *p = row + 4 * x; return {p[0], p[1], p[2], p[3]}; }
};

struct ReadRGBA16161616
{
	const unsigned char *row;
	ReadRGBA16161616(const Context &c, int r) : row(c.in_rows[r]) {}
	RGBA operator()(int x) const
	{
		uint16_t w[4];
		std::memcpy(w, row + 8 * x, sizeof(w));
		return {w[0], w[1], w[2], w[3]};
	}
};

struct ReadYUV420P
{
	const unsigned char *y, *u, *v;
	ReadYUV420P(const Context &c, int r)
	{
		std::ptrdiff_t chroma = static_cast<std::ptrdiff_t>(r / 2) * (c.in_span / 2);
		y = c.in_y + static_cast<std::ptrdiff_t>(r) * c.in_span;
		u = c.in_u + chroma;
		v = c.in_v + chroma;
	}
	YUV operator()(int x) const { return {y[x], u[x >> 1], v[x >> 1]}; }
	// The two pixels x and x + 1 (x even), which share their chroma.
	void pair(int x, int &y0, int &y1, int &cu, int &cv) const { y0 = y[x]; y1 = y[x + 1]; cu = u[x >> 1]; cv = v[x >> 1]; }
};

struct ReadYUV422P
{
	const unsigned char *y, *u, *v;
	ReadYUV422P(const Context &c, int r)
	{
		std::ptrdiff_t chroma = static_cast<std::ptrdiff_t>(r) * (c.in_span / 2);
		y = c.in_y + static_cast<std::ptrdiff_t>(r) * c.in_span;
		u = c.in_u + chroma;
		v = c.in_v + chroma;
	}
	YUV operator()(int x) const { return {y[x], u[x >> 1], v[x >> 1]}; }
	void pair(int x, int &y0, int &y1, int &cu, int &cv) const { y0 = y[x]; y1 = y[x + 1]; cu = u[x >> 1]; cv = v[x >> 1]; }
};

struct ReadYUV422
{
	const unsigned char *row;
	ReadYUV422(const Context &c, int r) : row(c.in_rows[r]) {}
	YUV operator()(int x) const
	{
		const unsigned char *pair = row + 4 * (x >> 1);
		return {pair[(x & 1) * 2], pair[1], pair[3]};
	}
	void pair(int x, int &y0, int &y1, int &u, int &v) const
	{
		const unsigned char *p = row + 2 * x;
		y0 = p[0];
		u = p[1];
		y1 = p[2];
		v = p[3];
	}
};

// ---------------------------------------------------------------- pixel operations

struct CopyRGB
{
	RGB operator()(RGB p) const { return p; }
};

struct CopyYUV
{
	YUV operator()(YUV p) const { return p; }
	int luma(YUV p) const { return p.y; }
	void chroma(YUV p, unsigned char &u, unsigned char &v) const { u = p.u; v = p.v; }
};

template <bool Clamp>
struct RGBToYUV
{
	const cmodel_yuv_tables *t;
	static int limit(int value) { return Clamp ? clamp255(value) : value; }
	int luma(RGB p) const
	{
		return limit((t->r_to_y[p.r] + t->g_to_y[p.g] + t->b_to_y[p.b]) >> 16);
	}
	void chroma(RGB p, unsigned char &u, unsigned char &v) const
	{
		u = static_cast<unsigned char>(limit((t->r_to_u[p.r] + t->g_to_u[p.g] + t->b_to_u[p.b]) >> 16));
		v = static_cast<unsigned char>(limit((t->r_to_v[p.r] + t->g_to_v[p.g] + t->b_to_v[p.b]) >> 16));
	}
};

// Chroma turned into three offsets that are added to the luma and clamped.
struct YUVToRGB
{
	const SharedTables *s;
	struct Offsets { int r, g, b; };
	Offsets offsets(int u, int v) const
	{
		const cmodel_yuv_tables &t = s->tables;
		return {s->red_offset[v], (t.u_to_g_tab[u] + t.v_to_g_tab[v]) >> 16, s->blue_offset[u]};
	}
	RGB apply(int y, Offsets o) const
	{
		const unsigned char *clip = s->clip_table + SharedTables::clip_zero;
		return {clip[y + o.r], clip[y + o.g], clip[y + o.b]};
	}
	RGB operator()(YUV p) const { return apply(p.y, offsets(p.u, p.v)); }
};

template <bool PlusOne>
struct RGBAOver
{
	int bg_r, bg_g, bg_b;
	static int blend(int c, int b, int a) { return (c * a + b * (255 - a)) >> 8; }
	RGB operator()(RGBA p) const
	{
		int one = PlusOne ? 1 : 0;
		return {blend(p.r, bg_r, p.a) + one, blend(p.g, bg_g, p.a) + one, blend(p.b, bg_b, p.a) + one};
	}
};

struct RGBA16Weighted
{
	RGB operator()(RGBA p) const
	{
		int a = p.a >> 8;
		return {(p.r * a) >> 16, (p.g * a) >> 16, (p.b * a) >> 16};
	}
};

struct Alpha
{
	int operator()(RGBA p) const { return p.a; }
};

// ---------------------------------------------------------------- packed writers
// Each writer is made for one destination row and stores pixel j.

struct PackedRow
{
	unsigned char *row;
	PackedRow(const Context &c, int i, int bytes) : row(c.out_rows[c.dst_y + i] + static_cast<std::ptrdiff_t>(c.dst_x) * bytes) {}
};

struct WriteRGB233 : PackedRow
{
	WriteRGB233(const Context &c, int i) : PackedRow(c, i, 1) {}
	void operator()(int j, RGB p) const
	{
		row[j] = static_cast<unsigned char>((p.r & 0xc0) | ((p.g & 0xe0) >> 2) | (p.b >> 5));
	}
};

struct WriteRGB565 : PackedRow
{
	WriteRGB565(const Context &c, int i) : PackedRow(c, i, 2) {}
	void operator()(int j, RGB p) const
	{
		uint16_t word = static_cast<uint16_t>(((p.r & 0xf8) << 8) | ((p.g & 0xfc) << 3) | (p.b >> 3));
		std::memcpy(row + 2 * j, &word, 2);
	}
};

struct WriteBGR888 : PackedRow
{
	WriteBGR888(const Context &c, int i) : PackedRow(c, i, 3) {}
	void operator()(int j, RGB p) const
	{
		unsigned char *q = row + 3 * j;
		q[0] = static_cast<unsigned char>(p.b);
		q[1] = static_cast<unsigned char>(p.g);
		q[2] = static_cast<unsigned char>(p.r);
	}
};

struct WriteBGR8888 : PackedRow
{
	WriteBGR8888(const Context &c, int i) : PackedRow(c, i, 4) {}
	void operator()(int j, RGB p) const
	{
		unsigned char *q = row + 4 * j;
		q[0] = static_cast<unsigned char>(p.b);
		q[1] = static_cast<unsigned char>(p.g);
		q[2] = static_cast<unsigned char>(p.r);
	}
};

struct WriteRGB888 : PackedRow
{
	WriteRGB888(const Context &c, int i) : PackedRow(c, i, 3) {}
	void operator()(int j, RGB p) const
	{
		unsigned char *q = row + 3 * j;
		q[0] = static_cast<unsigned char>(p.r);
		q[1] = static_cast<unsigned char>(p.g);
		q[2] = static_cast<unsigned char>(p.b);
	}
};

struct WriteYUV888 : PackedRow
{
	WriteYUV888(const Context &c, int i) : PackedRow(c, i, 3) {}
	void operator()(int j, YUV p) const
	{
		unsigned char *q = row + 3 * j;
		q[0] = static_cast<unsigned char>(p.y);
		q[1] = static_cast<unsigned char>(p.u);
		q[2] = static_cast<unsigned char>(p.v);
	}
};

// Pairs start at the pair holding dst_x; an even j writes Y, U and V of its
// pair, an odd j the second Y.
struct WriteYUV422
{
	unsigned char *row;
	WriteYUV422(const Context &c, int i) : row(c.out_rows[c.dst_y + i] + 4 * (c.dst_x / 2)) {}
	void operator()(int j, YUV p) const
	{
		unsigned char *pair = row + 4 * (j >> 1);
		if(j & 1)
		{
			pair[2] = static_cast<unsigned char>(p.y);
		}
		else
		{
			pair[0] = static_cast<unsigned char>(p.y);
			pair[1] = static_cast<unsigned char>(p.u);
			pair[3] = static_cast<unsigned char>(p.v);
		}
	}
};

// dst_x counts whole bytes; every row starts a fresh byte.
struct WriteMask
{
	unsigned char *row;
	WriteMask(const Context &c, int i) : row(c.out_rows[c.dst_y + i] + c.dst_x) {}
	void operator()(int j, int alpha) const
	{
		unsigned char &byte = row[j >> 3];
		if(!(j & 7)) byte = 0;
		if(alpha <= 126) byte |= static_cast<unsigned char>(1 << (j & 7));
	}
};

// ---------------------------------------------------------------- row loops

// The operation, reader and writer are copied into locals: byte stores may
// alias anything reached through a pointer, which would make the compiler
// reload every table and row pointer after each store.
template <class Reader, class Writer, class Op, bool Identity>
void packed_rows(const Context &c, const Op &shared_op)
{
	const Op op = shared_op;
	const int w = c.dst_w;
	const int h = c.dst_h;
	const int x0 = c.src_x;
	const int *const columns = c.column_map;
	for(int i = 0; i < h; i++)
	{
		const Reader in(c, c.row_map[i]);
		const Writer out(c, i);
		if constexpr(Identity)
		{
#pragma GCC unroll 4
			for(int j = 0; j < w; j++) out(j, op(in(x0 + j)));
		}
		else
		{
#pragma GCC unroll 4
			for(int j = 0; j < w; j++) out(j, op(in(columns[j])));
		}
	}
}

// ---------------------------------------------------------------- SSSE3 rows
// YUV to RGB-8 Bit, sixteen pixels at a time: the chroma offsets are looked up
// as in the plain loop, added to the luma in 16-bit lanes and clamped by
// saturating packs, which gives the plain loop's bytes exactly.  The plain
// loop does the rest of each row and every row on processors without SSSE3.

#if defined(__x86_64__) || defined(__i386__)
#define OSTREL_CMODEL_SSSE3 1
#endif

#ifdef OSTREL_CMODEL_SSSE3

bool have_ssse3()
{
	static const bool present = __builtin_cpu_supports("ssse3");
	return present;
}

struct alignas(16) ChromaOffsets
{
	int16_t r[8], g[8], b[8];
};

// Byte k of output register m is channel (16 m + k) % 3 of pixel (16 m + k) / 3.
struct InterleaveMasks
{
	alignas(16) signed char mask[3][3][16];	// [register][channel][byte]
	constexpr InterleaveMasks() : mask()
	{
		for(int m = 0; m < 3; m++)
			for(int c = 0; c < 3; c++)
				for(int k = 0; k < 16; k++)
				{
					int n = 16 * m + k;
					mask[m][c][k] = static_cast<signed char>(n % 3 == c ? n / 3 : -128);
				}
	}
};

constexpr InterleaveMasks interleave_masks;

__attribute__((target("ssse3"))) inline __m128i channel_bytes(__m128i y_low, __m128i y_high, const int16_t *offsets)
{
	__m128i o = _mm_load_si128(reinterpret_cast<const __m128i *>(offsets));
	__m128i low = _mm_add_epi16(y_low, _mm_unpacklo_epi16(o, o));
	__m128i high = _mm_add_epi16(y_high, _mm_unpackhi_epi16(o, o));
	return _mm_packus_epi16(low, high);
}

// Sixteen pixels of luma y with the offsets of their eight chroma samples.
__attribute__((target("ssse3"))) inline void store_rgb16(unsigned char *out, __m128i y, const ChromaOffsets &o)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i y_low = _mm_unpacklo_epi8(y, zero), y_high = _mm_unpackhi_epi8(y, zero);
	__m128i channels[3] = {channel_bytes(y_low, y_high, o.r), channel_bytes(y_low, y_high, o.g),
		channel_bytes(y_low, y_high, o.b)};
	for(int m = 0; m < 3; m++)
	{
		__m128i bytes = zero;
		for(int c = 0; c < 3; c++)
			bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(channels[c],
				_mm_load_si128(reinterpret_cast<const __m128i *>(interleave_masks.mask[m][c]))));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * m), bytes);
	}
}

inline void fill_offsets(ChromaOffsets &o, const YUVToRGB &op, const int *u, const int *v)
{
	for(int k = 0; k < 8; k++)
	{
		YUVToRGB::Offsets one = op.offsets(u[k], v[k]);
		o.r[k] = static_cast<int16_t>(one.r);
		o.g[k] = static_cast<int16_t>(one.g);
		o.b[k] = static_cast<int16_t>(one.b);
	}
}

// Planar input: luma from x (even), chroma from x / 2.  Returns the pixels done.
__attribute__((target("ssse3"))) int planar_rgb_row(const unsigned char *y, const unsigned char *u,
	const unsigned char *v, int x, int w, unsigned char *out, const YUVToRGB &op)
{
	int j = 0;
	for(; j + 16 <= w; j += 16)
	{
		int cu[8], cv[8];
		for(int k = 0; k < 8; k++)
		{
			cu[k] = u[((x + j) >> 1) + k];
			cv[k] = v[((x + j) >> 1) + k];
		}
		ChromaOffsets o;
		fill_offsets(o, op, cu, cv);
		store_rgb16(out + 3 * j, _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x + j)), o);
	}
	return j;
}

// Packed Y0 U Y1 V input from pixel x (even).
__attribute__((target("ssse3"))) int packed_rgb_row(const unsigned char *row, int x, int w, unsigned char *out,
	const YUVToRGB &op)
{
	const __m128i even_low = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -128, -128, -128, -128, -128, -128, -128, -128);
	const __m128i even_high = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, 0, 2, 4, 6, 8, 10, 12, 14);
	int j = 0;
	for(; j + 16 <= w; j += 16)
	{
		const unsigned char *p = row + 2 * (x + j);
		int cu[8], cv[8];
		for(int k = 0; k < 8; k++)
		{
			cu[k] = p[4 * k + 1];
			cv[k] = p[4 * k + 3];
		}
		ChromaOffsets o;
		fill_offsets(o, op, cu, cv);
		__m128i y = _mm_or_si128(
			_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), even_low),
			_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), even_high));
		store_rgb16(out + 3 * j, y, o);
	}
	return j;
}

template <class Reader>
int rgb888_row_ssse3(const Reader &in, int x, int w, unsigned char *out, const YUVToRGB &op)
{
	if constexpr(std::is_same_v<Reader, ReadYUV422>)
		return packed_rgb_row(in.row, x, w, out, op);
	else
		return planar_rgb_row(in.y, in.u, in.v, x, w, out, op);
}

#endif

// Unscaled YUV to RGB from an even first column: each pair of pixels shares
// one chroma sample, so its offsets are looked up once.
template <class Reader, class Writer>
void yuv_pairs_to_rgb(const Context &c, const YUVToRGB &shared_op)
{
	const YUVToRGB op = shared_op;
	const int w = c.dst_w;
	const int h = c.dst_h;
	const int x0 = c.src_x;
#ifdef OSTREL_CMODEL_SSSE3
	const bool vector_rows = std::is_same_v<Writer, WriteRGB888> && have_ssse3();
#endif
	for(int i = 0; i < h; i++)
	{
		const Reader in(c, c.row_map[i]);
		const Writer out(c, i);
		int j = 0;
#ifdef OSTREL_CMODEL_SSSE3
		if constexpr(std::is_same_v<Writer, WriteRGB888>)
		{
			if(vector_rows) j = rgb888_row_ssse3(in, x0, w, out.row, op);
		}
#endif
#pragma GCC unroll 2
		for(; j + 1 < w; j += 2)
		{
			int y0, y1, u, v;
			in.pair(x0 + j, y0, y1, u, v);
			YUVToRGB::Offsets o = op.offsets(u, v);
			out(j, op.apply(y0, o));
			out(j + 1, op.apply(y1, o));
		}
		if(j < w) out(j, op(in(x0 + j)));
	}
}

template <class Reader, class Writer, class Op>
void packed(const Context &c, const Op &op, bool identity)
{
	if constexpr(std::is_same_v<Op, YUVToRGB>)
	{
		if(identity && c.src_x % 2 == 0)
		{
			yuv_pairs_to_rgb<Reader, Writer>(c, op);
			return;
		}
	}
	if(identity)
		packed_rows<Reader, Writer, Op, true>(c, op);
	else
		packed_rows<Reader, Writer, Op, false>(c, op);
}

// One chroma sample covers two columns (and two rows for 4:2:0).  With
// LastWins each covered pixel stores the chroma and the last one written
// remains, so only that one is converted: the right-hand column, and for
// 4:2:0 the lower row.  Otherwise only the pixel at even j (and, for 4:2:0,
// even i) stores it.
template <class Reader, class Op, bool YUV420, bool LastWins, bool Identity>
void planar_rows(const Context &c, const Op &shared_op)
{
	const Op op = shared_op;
	const int w = c.dst_w;
	const int h = c.dst_h;
	const int x0 = c.src_x;
	const int *const columns = c.column_map;
	const int chroma_span = c.out_span / 2;
	for(int i = 0; i < h; i++)
	{
		const Reader in(c, c.row_map[i]);
		unsigned char *y = c.out_y + static_cast<std::ptrdiff_t>(i) * c.out_span + c.dst_x;
		std::ptrdiff_t chroma_row = static_cast<std::ptrdiff_t>(YUV420 ? i / 2 : i) * chroma_span + c.dst_x / 2;
		unsigned char *u = c.out_u + chroma_row;
		unsigned char *v = c.out_v + chroma_row;
		bool store_chroma;
		if constexpr(!YUV420)
			store_chroma = true;
		else if constexpr(LastWins)
			store_chroma = (i & 1) || i == h - 1;
		else
			store_chroma = !(i & 1);

		auto column = [=](int j)
		{
			if constexpr(Identity)
				return x0 + j;
			else
				return columns[j];
		};

		int j = 0;
		if(store_chroma)
		{
#pragma GCC unroll 2
			for(; j + 1 < w; j += 2)
			{
				auto p0 = in(column(j));
				auto p1 = in(column(j + 1));
				y[j] = static_cast<unsigned char>(op.luma(p0));
				y[j + 1] = static_cast<unsigned char>(op.luma(p1));
				op.chroma(LastWins ? p1 : p0, u[j / 2], v[j / 2]);
			}
			if(j < w)
			{
				auto p0 = in(column(j));
				y[j] = static_cast<unsigned char>(op.luma(p0));
				op.chroma(p0, u[j / 2], v[j / 2]);
			}
		}
		else
		{
#pragma GCC unroll 4
			for(; j < w; j++) y[j] = static_cast<unsigned char>(op.luma(in(column(j))));
		}
	}
}

template <class Reader, class Op, bool LastWins>
void planar(const Context &c, const Op &op, bool yuv420, bool identity)
{
	if(yuv420)
	{
		if(identity)
			planar_rows<Reader, Op, true, LastWins, true>(c, op);
		else
			planar_rows<Reader, Op, true, LastWins, false>(c, op);
	}
	else
	{
		if(identity)
			planar_rows<Reader, Op, false, LastWins, true>(c, op);
		else
			planar_rows<Reader, Op, false, LastWins, false>(c, op);
	}
}

// Packed RGB outputs 2 to 6 and 9 from RGB pixels.
template <class Reader, class Op>
void to_rgb(const Context &c, int out_cmodel, const Op &op, bool identity)
{
	switch(out_cmodel)
	{
	case CMODEL_RGB233: packed<Reader, WriteRGB233>(c, op, identity); break;
	case CMODEL_RGB565:
	case CMODEL_RGB565_ALT: packed<Reader, WriteRGB565>(c, op, identity); break;
	case CMODEL_BGR888: packed<Reader, WriteBGR888>(c, op, identity); break;
	case CMODEL_BGR8888: packed<Reader, WriteBGR8888>(c, op, identity); break;
	case CMODEL_RGB888: packed<Reader, WriteRGB888>(c, op, identity); break;
	}
}

// Outputs of the YUV inputs 7, 17 and 19.
template <class Reader>
void from_yuv(const Context &c, int out_cmodel, bool identity)
{
	switch(out_cmodel)
	{
	case CMODEL_YUV888: packed<Reader, WriteYUV888>(c, CopyYUV{}, identity); break;
	case CMODEL_YUV422: packed<Reader, WriteYUV422>(c, CopyYUV{}, identity); break;
	case CMODEL_YUV420P: planar<Reader, CopyYUV, false>(c, CopyYUV{}, true, identity); break;
	case CMODEL_YUV422P: planar<Reader, CopyYUV, false>(c, CopyYUV{}, false, identity); break;
	default: to_rgb<Reader>(c, out_cmodel, YUVToRGB{c.shared}, identity); break;
	}
}

constexpr uint32_t bit(int cmodel) { return 1u << cmodel; }

constexpr uint32_t rgb_outputs = bit(CMODEL_RGB233) | bit(CMODEL_RGB565) | bit(CMODEL_RGB565_ALT) |
	bit(CMODEL_BGR888) | bit(CMODEL_BGR8888);

// Output models each input model converts into.
constexpr uint32_t supported_outputs[20] = {
	0, 0, 0, 0, 0,
	bit(CMODEL_RGB888),                                                         // 5
	bit(CMODEL_RGB888),                                                         // 6
	rgb_outputs | bit(CMODEL_RGB888) | bit(CMODEL_YUV888),                      // 7
	0,
	rgb_outputs | bit(CMODEL_YUV420P) | bit(CMODEL_YUV422P),                    // 9
	rgb_outputs | bit(CMODEL_MASK),                                             // 10
	0,
	rgb_outputs,                                                                // 12
	0, 0, 0, 0,
	rgb_outputs | bit(CMODEL_RGB888) | bit(CMODEL_YUV888) | bit(CMODEL_YUV422), // 17
	0,
	rgb_outputs | bit(CMODEL_RGB888) | bit(CMODEL_YUV888) |
		bit(CMODEL_YUV420P) | bit(CMODEL_YUV422P),                          // 19
};

void dispatch(const Context &c, int in_cmodel, int out_cmodel, bool identity)
{
	switch(in_cmodel)
	{
	case CMODEL_BGR888: packed<ReadBGR888, WriteRGB888>(c, CopyRGB{}, identity); break;
	case CMODEL_BGR8888: packed<ReadBGR8888, WriteRGB888>(c, CopyRGB{}, identity); break;
	case CMODEL_RGB888:
		if(out_cmodel == CMODEL_YUV420P || out_cmodel == CMODEL_YUV422P)
		{
			bool yuv420 = out_cmodel == CMODEL_YUV420P;
			if(c.shared->rgb_to_yuv_in_range)
				planar<ReadRGB888, RGBToYUV<false>, true>(c, RGBToYUV<false>{c.t}, yuv420, identity);
			else
				planar<ReadRGB888, RGBToYUV<true>, true>(c, RGBToYUV<true>{c.t}, yuv420, identity);
		}
		else
			to_rgb<ReadRGB888>(c, out_cmodel, CopyRGB{}, identity);
		break;
	case CMODEL_RGBA8888:
		if(out_cmodel == CMODEL_MASK)
			packed<ReadRGBA8888, WriteMask>(c, Alpha{}, identity);
		else if(out_cmodel == CMODEL_BGR888 || out_cmodel == CMODEL_BGR8888)
			to_rgb<ReadRGBA8888>(c, out_cmodel, RGBAOver<true>{c.bg_r, c.bg_g, c.bg_b}, identity);
		else
			to_rgb<ReadRGBA8888>(c, out_cmodel, RGBAOver<false>{c.bg_r, c.bg_g, c.bg_b}, identity);
		break;
	case CMODEL_RGBA16161616: to_rgb<ReadRGBA16161616>(c, out_cmodel, RGBA16Weighted{}, identity); break;
	case CMODEL_YUV420P: from_yuv<ReadYUV420P>(c, out_cmodel, identity); break;
	case CMODEL_YUV422P: from_yuv<ReadYUV422P>(c, out_cmodel, identity); break;
	case CMODEL_YUV422: from_yuv<ReadYUV422>(c, out_cmodel, identity); break;
	}
}

// map[k] = offset + floor(k * source / destination), for k < destination,
// stepped with a running quotient and remainder (no division a step).
std::unique_ptr<int[]> make_map(int offset, int source, int destination)
{
	std::unique_ptr<int[]> map(new(std::nothrow) int[destination]);
	if(!map) return map;
	const int64_t whole = source / destination, part = source % destination;
	int64_t quotient = 0, remainder = 0;
	for(int k = 0; k < destination; k++)
	{
		map[k] = offset + static_cast<int>(quotient);
		quotient += whole;
		remainder += part;
		if(remainder >= destination)
		{
			remainder -= destination;
			quotient++;
		}
	}
	return map;
}

}

bool cmodel_can_transfer(int in_cmodel, int out_cmodel)
{
	if(in_cmodel < 0 || in_cmodel >= 20 || out_cmodel < 0 || out_cmodel >= 20) return false;
	return supported_outputs[in_cmodel] & bit(out_cmodel);
}

void cmodel_transfer(unsigned char **out_rows,
	const unsigned char *const *in_rows,
	unsigned char *out_plane_y,
	unsigned char *out_plane_u,
	unsigned char *out_plane_v,
	const unsigned char *in_plane_y,
	const unsigned char *in_plane_u,
	const unsigned char *in_plane_v,
	int src_x, int src_y, int src_w, int src_h,
	int dst_x, int dst_y, int dst_w, int dst_h,
	int in_cmodel, int out_cmodel,
	int background,
	int in_span, int out_span)
{
	const SharedTables &shared = shared_tables();
	if(!cmodel_can_transfer(in_cmodel, out_cmodel)) return;
	if(dst_w <= 0 || dst_h <= 0 || src_w < 0 || src_h < 0) return;

	std::unique_ptr<int[]> column_map = make_map(src_x, src_w, dst_w);
	std::unique_ptr<int[]> row_map = make_map(src_y, src_h, dst_h);
	if(!column_map || !row_map) return;

	Context c;
	c.out_rows = out_rows;
	c.in_rows = in_rows;
	c.out_y = out_plane_y;
	c.out_u = out_plane_u;
	c.out_v = out_plane_v;
	c.in_y = in_plane_y;
	c.in_u = in_plane_u;
	c.in_v = in_plane_v;
	c.src_x = src_x;
	c.dst_x = dst_x;
	c.dst_y = dst_y;
	c.dst_w = dst_w;
	c.dst_h = dst_h;
	c.in_span = in_span;
	c.out_span = out_span;
	c.column_map = column_map.get();
	c.row_map = row_map.get();
	c.t = &shared.tables;
	c.shared = &shared;
	c.bg_r = (background >> 16) & 0xff;
	c.bg_g = (background >> 8) & 0xff;
	c.bg_b = background & 0xff;

	dispatch(c, in_cmodel, out_cmodel, src_w == dst_w);
}
