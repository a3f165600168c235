// The conversion loops of cmodel_transfer.  The pair of models is chosen once
// per call; each pair is one template instance whose row loop reads a source
// pixel, converts it and stores it, with the column map skipped when the
// width is not scaled.
#include "media/colormodels/colormodels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

static_assert(
	std::endian::native == std::endian::little,
	"RGB 5-6-5 and 16-bit RGBA words are in host order; the XVideo codes assume little-endian");

namespace {

// One chroma table, trunc(d k 65536) for d in -128..127, rebuilt from
// n = |d| as sign(d k) (n whole + (n fraction >> 24)): integer steps that
// vector lanes can take.  fit_term finds the fraction from the table's own
// entries and checks every entry, so exact says the rebuilt table is the
// table.  The products stay below 2^31 for n <= 128 and fraction < 2^24.
struct ChromaTerm
{
	int32_t whole = 0, fraction = 0, sign = 1;
	bool exact = false;

	int32_t entry(int d) const
	{
		int32_t n = d < 0 ? -d : d;
		int32_t magnitude = n * whole + ((n * fraction) >> 24);
		return (d < 0) != (sign < 0) ? -magnitude : magnitude;
	}
};

// table is indexed by d + 128.
ChromaTerm fit_term(const int32_t *table)
{
	ChromaTerm t;
	for(int d = -128; d < 128; d++)
	{
		if(table[d + 128] != 0) t.sign = (table[d + 128] < 0) != (d < 0) ? -1 : 1;
	}
	t.whole = table[129] < 0 ? -table[129] : table[129];
	// Each entry bounds the fraction: rest <= n fraction / 2^24 < rest + 1.
	int64_t low = 0, high = (int64_t(1) << 24) - 1;
	for(int d = -128; d < 128; d++)
	{
		int64_t n = d < 0 ? -d : d,
				rest = std::abs(static_cast<int64_t>(table[d + 128])) - n * t.whole;
		if(n == 0) continue;
		low = std::max(low, (rest * (int64_t(1) << 24) + n - 1) / n);
		high = std::min(high, ((rest + 1) * (int64_t(1) << 24) - 1) / n);
	}
	if(low > high || t.whole >= (1 << 24)) return t;
	t.fraction = static_cast<int32_t>(low);
	t.exact = true;
	for(int d = -128; d < 128; d++) t.exact = t.exact && t.entry(d) == table[d + 128];
	return t;
}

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
		auto in_range = [](const int32_t *a, const int32_t *b, const int32_t *c) {
			int64_t low = static_cast<int64_t>(*std::min_element(a, a + 256)) +
						  *std::min_element(b, b + 256) + *std::min_element(c, c + 256);
			int64_t high = static_cast<int64_t>(*std::max_element(a, a + 256)) +
						   *std::max_element(b, b + 256) + *std::max_element(c, c + 256);
			return low >= 0 && (high >> 16) <= 255;
		};
		const cmodel_yuv_tables &t = tables;
		rgb_to_yuv_in_range = in_range(t.r_to_y, t.g_to_y, t.b_to_y) &&
							  in_range(t.r_to_u, t.g_to_u, t.b_to_u) &&
							  in_range(t.r_to_v, t.g_to_v, t.b_to_v);
		for(int i = 0; i < 256; i++)
		{
			red_offset[i] = t.v_to_r_tab[i] >> 16;
			blue_offset[i] = t.u_to_b_tab[i] >> 16;
		}
		for(int i = 0; i < clip_size; i++)
			clip_table[i] = static_cast<unsigned char>(std::clamp(i - clip_zero, 0, 255));
		fit_vr = fit_term(t.v_to_r_tab);
		fit_vg = fit_term(t.v_to_g_tab);
		fit_ug = fit_term(t.u_to_g_tab);
		fit_ub = fit_term(t.u_to_b_tab);
		chroma_fits_exact = fit_vr.exact && fit_vg.exact && fit_ug.exact && fit_ub.exact;
	}

	static constexpr int clip_zero = 384;
	static constexpr int clip_size = 1152;
	cmodel_yuv_tables tables;
	bool rgb_to_yuv_in_range;
	int16_t red_offset[256];  // by V
	int16_t blue_offset[256]; // by U
	unsigned char clip_table[clip_size];
	ChromaTerm fit_vr, fit_vg, fit_ug, fit_ub;
	bool chroma_fits_exact;
};

// Filled once, at the first conversion, and only read afterwards.
const SharedTables &shared_tables()
{
	static SharedTables shared;
	return shared;
}

struct RowKernels;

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
	const RowKernels *kernels;
	int bg_r, bg_g, bg_b;
};

inline int clamp255(int value) { return std::clamp(value, 0, 255); }

struct RGB
{
	int r, g, b;
};
struct RGBA
{
	int r, g, b, a;
};
struct YUV
{
	int y, u, v;
};

// ---------------------------------------------------------------- readers
// Each reader is made for one source row and returns the pixel at column x.

// Red, green and blue at the byte offsets R, G and B of a Bytes-byte pixel.
template <int Bytes, int R, int G, int B>
struct ReadChannels
{
	const unsigned char *row;
	ReadChannels(const Context &c, int r) : row(c.in_rows[r]) {}
	RGB operator()(int x) const
	{
		const unsigned char *p = row + Bytes * x;
		return { p[R], p[G], p[B] };
	}
};

using ReadRGB888 = ReadChannels<3, 0, 1, 2>;
using ReadBGR888 = ReadChannels<3, 2, 1, 0>;
using ReadBGR8888 = ReadChannels<4, 2, 1, 0>;

struct ReadRGBA8888
{
	const unsigned char *row;
	ReadRGBA8888(const Context &c, int r) : row(c.in_rows[r]) {}
	RGBA operator()(int x) const
	{
		const unsigned char *p = row + 4 * x;
		return { p[0], p[1], p[2], p[3] };
	}
};

struct ReadRGBA16161616
{
	const unsigned char *row;
	ReadRGBA16161616(const Context &c, int r) : row(c.in_rows[r]) {}
	RGBA operator()(int x) const
	{
		uint16_t w[4];
		std::memcpy(w, row + 8 * x, sizeof(w));
		return { w[0], w[1], w[2], w[3] };
	}
};

// Planar 4:2:0 (a chroma row for two luma rows) or 4:2:2.
template <bool SharedChromaRows>
struct ReadPlanarYUV
{
	const unsigned char *y, *u, *v;
	ReadPlanarYUV(const Context &c, int r)
	{
		std::ptrdiff_t chroma =
			static_cast<std::ptrdiff_t>(SharedChromaRows ? r / 2 : r) * (c.in_span / 2);
		y = c.in_y + static_cast<std::ptrdiff_t>(r) * c.in_span;
		u = c.in_u + chroma;
		v = c.in_v + chroma;
	}
	YUV operator()(int x) const { return { y[x], u[x >> 1], v[x >> 1] }; }
	// The two pixels x and x + 1 (x even), which share their chroma.
	void pair(int x, int &y0, int &y1, int &cu, int &cv) const
	{
		y0 = y[x];
		y1 = y[x + 1];
		cu = u[x >> 1];
		cv = v[x >> 1];
	}
};

using ReadYUV420P = ReadPlanarYUV<true>;
using ReadYUV422P = ReadPlanarYUV<false>;

struct ReadYUV422
{
	const unsigned char *row;
	ReadYUV422(const Context &c, int r) : row(c.in_rows[r]) {}
	YUV operator()(int x) const
	{
		const unsigned char *pair = row + 4 * (x >> 1);
		return { pair[(x & 1) * 2], pair[1], pair[3] };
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
	void chroma(YUV p, unsigned char &u, unsigned char &v) const
	{
		u = p.u;
		v = p.v;
	}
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
		u = static_cast<unsigned char>(
			limit((t->r_to_u[p.r] + t->g_to_u[p.g] + t->b_to_u[p.b]) >> 16));
		v = static_cast<unsigned char>(
			limit((t->r_to_v[p.r] + t->g_to_v[p.g] + t->b_to_v[p.b]) >> 16));
	}
};

// Chroma turned into three offsets that are added to the luma and clamped.
struct YUVToRGB
{
	const SharedTables *s;
	struct Offsets
	{
		int r, g, b;
	};
	Offsets offsets(int u, int v) const
	{
		const cmodel_yuv_tables &t = s->tables;
		return { s->red_offset[v], (t.u_to_g_tab[u] + t.v_to_g_tab[v]) >> 16, s->blue_offset[u] };
	}
	RGB apply(int y, Offsets o) const
	{
		const unsigned char *clip = s->clip_table + SharedTables::clip_zero;
		return { clip[y + o.r], clip[y + o.g], clip[y + o.b] };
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
		return { blend(p.r, bg_r, p.a) + one, blend(p.g, bg_g, p.a) + one,
				 blend(p.b, bg_b, p.a) + one };
	}
};

struct RGBA16Weighted
{
	RGB operator()(RGBA p) const
	{
		int a = p.a >> 8;
		return { (p.r * a) >> 16, (p.g * a) >> 16, (p.b * a) >> 16 };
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
	PackedRow(const Context &c, int i, int bytes)
		: row(c.out_rows[c.dst_y + i] + static_cast<std::ptrdiff_t>(c.dst_x) * bytes)
	{
	}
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
		uint16_t word =
			static_cast<uint16_t>(((p.r & 0xf8) << 8) | ((p.g & 0xfc) << 3) | (p.b >> 3));
		std::memcpy(row + 2 * j, &word, 2);
	}
};

// Three channels of a pixel (r, g, b or y, u, v) stored at the byte offsets
// First, Second and Third of a Bytes-byte pixel; other bytes stay untouched.
template <int Bytes, int First, int Second, int Third>
struct WriteChannels : PackedRow
{
	WriteChannels(const Context &c, int i) : PackedRow(c, i, Bytes) {}
	template <class Pixel>
	void operator()(int j, Pixel p) const
	{
		const auto [a, b, c] = p;
		unsigned char *q = row + Bytes * j;
		q[First] = static_cast<unsigned char>(a);
		q[Second] = static_cast<unsigned char>(b);
		q[Third] = static_cast<unsigned char>(c);
	}
};

using WriteBGR888 = WriteChannels<3, 2, 1, 0>;
using WriteBGR8888 = WriteChannels<4, 2, 1, 0>;
using WriteRGB888 = WriteChannels<3, 0, 1, 2>;
using WriteYUV888 = WriteChannels<3, 0, 1, 2>;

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

// ---------------------------------------------------------------- fast rows
// Vector versions of the busiest unscaled rows.  Each kernel converts a
// prefix of its row and returns how many pixels it did; the plain loop does
// the rest, and every row when no kernel serves.  They are picked once, from
// what the processor offers (and cmodel_limit_rows allows), and give the
// plain loop's bytes exactly.

#if defined(__x86_64__) || defined(__i386__)
#define OSTREL_CMODEL_X86 1
#endif

using PlanarRGBRow = int (*)(const unsigned char *y, const unsigned char *u, const unsigned char *v,
							 int x, int w, unsigned char *out, const YUVToRGB &op);
using PackedRGBRow = int (*)(const unsigned char *row, int x, int w, unsigned char *out,
							 const YUVToRGB &op);
using OverRow = int (*)(const unsigned char *in, int w, unsigned char *out,
						const RGBAOver<true> &op);
// Y0 U Y1 V from pixel x (even) split into planes; chroma null for luma alone.
using SplitRow = int (*)(const unsigned char *row, int x, int w, unsigned char *y, unsigned char *u,
						 unsigned char *v);
using WidenRow = int (*)(const unsigned char *row, int x, int w, unsigned char *out);

struct RowKernels
{
	PlanarRGBRow planar_rgb = nullptr; // YUV 4:2:0 and 4:2:2 planes to RGB-8 Bit
	PackedRGBRow packed_rgb = nullptr; // Y0 U Y1 V to RGB-8 Bit
	OverRow over_bgr = nullptr;        // RGBA-8 Bit over the background to BGR888
	OverRow over_bgrx = nullptr;       // and to BGR8888
	SplitRow split_yuv422 = nullptr;   // Y0 U Y1 V to planar 4:2:2 or 4:2:0
	WidenRow widen_yuv422 = nullptr;   // Y0 U Y1 V to YUV-8 Bit
};

#ifdef OSTREL_CMODEL_X86

// SSSE3: sixteen pixels at a time, the chroma offsets looked up as in the
// plain loop, added to the luma in 16-bit lanes and clamped by saturating
// packs.

struct alignas(16) ChromaOffsets
{
	int16_t r[8], g[8], b[8];
};

// Byte k of output register m is channel (16 m + k) % 3 of pixel (16 m + k) / 3.
struct InterleaveMasks
{
	alignas(16) signed char mask[3][3][16]; // [register][channel][byte]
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

__attribute__((target("ssse3"))) inline __m128i channel_bytes(__m128i y_low, __m128i y_high,
															  __m128i o)
{
	__m128i low = _mm_add_epi16(y_low, _mm_unpacklo_epi16(o, o));
	__m128i high = _mm_add_epi16(y_high, _mm_unpackhi_epi16(o, o));
	return _mm_packus_epi16(low, high);
}

// Sixteen pixels of luma y with the red, green and blue offsets of their
// eight chroma samples.
__attribute__((target("ssse3"))) inline void store_rgb16(unsigned char *out, __m128i y, __m128i o_r,
														 __m128i o_g, __m128i o_b)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i y_low = _mm_unpacklo_epi8(y, zero), y_high = _mm_unpackhi_epi8(y, zero);
	__m128i r = channel_bytes(y_low, y_high, o_r), g = channel_bytes(y_low, y_high, o_g),
			b = channel_bytes(y_low, y_high, o_b);
	auto mask = [](int m, int c) {
		return _mm_load_si128(reinterpret_cast<const __m128i *>(interleave_masks.mask[m][c]));
	};
	// Written out rather than looped, so that the channels stay in registers.
	_mm_storeu_si128(
		reinterpret_cast<__m128i *>(out),
		_mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mask(0, 0)), _mm_shuffle_epi8(g, mask(0, 1))),
					 _mm_shuffle_epi8(b, mask(0, 2))));
	_mm_storeu_si128(
		reinterpret_cast<__m128i *>(out + 16),
		_mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mask(1, 0)), _mm_shuffle_epi8(g, mask(1, 1))),
					 _mm_shuffle_epi8(b, mask(1, 2))));
	_mm_storeu_si128(
		reinterpret_cast<__m128i *>(out + 32),
		_mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mask(2, 0)), _mm_shuffle_epi8(g, mask(2, 1))),
					 _mm_shuffle_epi8(b, mask(2, 2))));
}

__attribute__((target("ssse3"))) inline void store_rgb16(unsigned char *out, __m128i y,
														 const ChromaOffsets &o)
{
	store_rgb16(out, y, _mm_load_si128(reinterpret_cast<const __m128i *>(o.r)),
				_mm_load_si128(reinterpret_cast<const __m128i *>(o.g)),
				_mm_load_si128(reinterpret_cast<const __m128i *>(o.b)));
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

// The even luma bytes of two registers of Y0 U Y1 V, in order.
__attribute__((target("ssse3"))) inline __m128i packed_luma(__m128i low, __m128i high)
{
	const __m128i even_low =
		_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -128, -128, -128, -128, -128, -128, -128, -128);
	const __m128i even_high =
		_mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, 0, 2, 4, 6, 8, 10, 12, 14);
	return _mm_or_si128(_mm_shuffle_epi8(low, even_low), _mm_shuffle_epi8(high, even_high));
}

// Planar input: luma from x (even), chroma from x / 2.
__attribute__((target("ssse3"))) int planar_rgb_row_ssse3(const unsigned char *y,
														  const unsigned char *u,
														  const unsigned char *v, int x, int w,
														  unsigned char *out, const YUVToRGB &op)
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
__attribute__((target("ssse3"))) int packed_rgb_row_ssse3(const unsigned char *row, int x, int w,
														  unsigned char *out, const YUVToRGB &op)
{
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
		__m128i y = packed_luma(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
								_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)));
		store_rgb16(out + 3 * j, y, o);
	}
	return j;
}

// AVX2: the chroma offsets are computed rather than looked up, eight chroma
// samples in 32-bit lanes, from the fitted form of the tables (ChromaTerm).

struct ChromaVectors
{
	__m256i whole, fraction, sign;
};

struct ChromaSetup
{
	ChromaVectors vr, vg, ug, ub;
};

__attribute__((target("avx2"))) inline ChromaVectors chroma_vectors(const ChromaTerm &t)
{
	return { _mm256_set1_epi32(t.whole), _mm256_set1_epi32(t.fraction), _mm256_set1_epi32(t.sign) };
}

__attribute__((target("avx2"))) inline ChromaSetup chroma_setup(const SharedTables &s)
{
	return { chroma_vectors(s.fit_vr), chroma_vectors(s.fit_vg), chroma_vectors(s.fit_ug),
			 chroma_vectors(s.fit_ub) };
}

// The table entries of differences d (magnitudes n) as ChromaTerm::entry forms them.
__attribute__((target("avx2"))) inline __m256i chroma_entries(__m256i n, __m256i d,
															  const ChromaVectors &t)
{
	__m256i magnitude = _mm256_add_epi32(_mm256_mullo_epi32(n, t.whole),
										 _mm256_srli_epi32(_mm256_mullo_epi32(n, t.fraction), 24));
	return _mm256_sign_epi32(magnitude, _mm256_sign_epi32(d, t.sign));
}

// The red, green and blue offsets of eight chroma samples u and v (0..255
// in 32-bit lanes), in 32-bit lanes.
__attribute__((target("avx2"))) inline void
chroma_offsets32(__m256i u, __m256i v, const ChromaSetup &k, __m256i &r, __m256i &g, __m256i &b)
{
	const __m256i centre = _mm256_set1_epi32(128);
	__m256i du = _mm256_sub_epi32(u, centre), dv = _mm256_sub_epi32(v, centre);
	__m256i nu = _mm256_abs_epi32(du), nv = _mm256_abs_epi32(dv);
	r = _mm256_srai_epi32(chroma_entries(nv, dv, k.vr), 16);
	g = _mm256_srai_epi32(
		_mm256_add_epi32(chroma_entries(nu, du, k.ug), chroma_entries(nv, dv, k.vg)), 16);
	b = _mm256_srai_epi32(chroma_entries(nu, du, k.ub), 16);
}

// The same as eight 16-bit lanes.
__attribute__((target("avx2"))) inline void
chroma_offsets(__m256i u, __m256i v, const ChromaSetup &k, __m128i &o_r, __m128i &o_g, __m128i &o_b)
{
	__m256i r, g, b;
	chroma_offsets32(u, v, k, r, g, b);
	// The packs work inside 128-bit lanes: reorder the quadwords to r0-7, g0-7.
	__m256i rg = _mm256_permute4x64_epi64(_mm256_packs_epi32(r, g), 0xd8);
	__m256i bb = _mm256_permute4x64_epi64(_mm256_packs_epi32(b, b), 0xd8);
	o_r = _mm256_castsi256_si128(rg);
	o_g = _mm256_extracti128_si256(rg, 1);
	o_b = _mm256_castsi256_si128(bb);
}

__attribute__((target("avx2"))) inline __m256i channel_bytes32(__m256i y_low, __m256i y_high,
															   __m256i o)
{
	return _mm256_packus_epi16(_mm256_add_epi16(y_low, _mm256_unpacklo_epi16(o, o)),
							   _mm256_add_epi16(y_high, _mm256_unpackhi_epi16(o, o)));
}

__attribute__((target("avx2"))) inline __m256i mask32(int m, int c)
{
	return _mm256_broadcastsi128_si256(
		_mm_load_si128(reinterpret_cast<const __m128i *>(interleave_masks.mask[m][c])));
}

// U, the second byte of each 32-bit lane of Y0 U Y1 V pairs.
__attribute__((target("avx2"))) inline __m256i pair_u(__m256i pairs)
{
	return _mm256_and_si256(_mm256_srli_epi32(pairs, 8), _mm256_set1_epi32(0xff));
}

// Thirty-two pixels in two 128-bit halves that each hold sixteen, as
// store_rgb16 does: y_low has the 16-bit luma of pixels 0-7 and 16-23,
// y_high of 8-15 and 24-31; the offsets are those of chroma samples 0-15.
__attribute__((target("avx2"))) inline void store_rgb32(unsigned char *out, __m256i y_low,
														__m256i y_high, __m256i o_r, __m256i o_g,
														__m256i o_b)
{
	__m256i r = channel_bytes32(y_low, y_high, o_r), g = channel_bytes32(y_low, y_high, o_g),
			b = channel_bytes32(y_low, y_high, o_b);
	__m256i m0 = _mm256_or_si256(
		_mm256_or_si256(_mm256_shuffle_epi8(r, mask32(0, 0)), _mm256_shuffle_epi8(g, mask32(0, 1))),
		_mm256_shuffle_epi8(b, mask32(0, 2)));
	__m256i m1 = _mm256_or_si256(
		_mm256_or_si256(_mm256_shuffle_epi8(r, mask32(1, 0)), _mm256_shuffle_epi8(g, mask32(1, 1))),
		_mm256_shuffle_epi8(b, mask32(1, 2)));
	__m256i m2 = _mm256_or_si256(
		_mm256_or_si256(_mm256_shuffle_epi8(r, mask32(2, 0)), _mm256_shuffle_epi8(g, mask32(2, 1))),
		_mm256_shuffle_epi8(b, mask32(2, 2)));
	// Low halves are bytes 0-47 of the output, high halves bytes 48-95.
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute2x128_si256(m0, m1, 0x20));
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32),
						_mm256_permute2x128_si256(m2, m0, 0x30));
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 64),
						_mm256_permute2x128_si256(m1, m2, 0x31));
}

// The offsets of chroma samples 0-7 (u_a, v_a) and 8-15 (u_b, v_b) as
// sixteen 16-bit lanes in order.
__attribute__((target("avx2"))) inline void chroma_offsets16(__m256i u_a, __m256i v_a, __m256i u_b,
															 __m256i v_b, const ChromaSetup &k,
															 __m256i &o_r, __m256i &o_g,
															 __m256i &o_b)
{
	__m256i r_a, g_a, b_a, r_b, g_b, b_b;
	chroma_offsets32(u_a, v_a, k, r_a, g_a, b_a);
	chroma_offsets32(u_b, v_b, k, r_b, g_b, b_b);
	o_r = _mm256_permute4x64_epi64(_mm256_packs_epi32(r_a, r_b), 0xd8);
	o_g = _mm256_permute4x64_epi64(_mm256_packs_epi32(g_a, g_b), 0xd8);
	o_b = _mm256_permute4x64_epi64(_mm256_packs_epi32(b_a, b_b), 0xd8);
}

__attribute__((target("avx2"))) int planar_rgb_row_avx2(const unsigned char *y,
														const unsigned char *u,
														const unsigned char *v, int x, int w,
														unsigned char *out, const YUVToRGB &op)
{
	const ChromaSetup k = chroma_setup(*op.s);
	const __m256i zero = _mm256_setzero_si256();
	int j = 0;
	for(; j + 32 <= w; j += 32)
	{
		int c = (x + j) >> 1;
		__m128i cu = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + c));
		__m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + c));
		__m256i o_r, o_g, o_b;
		chroma_offsets16(_mm256_cvtepu8_epi32(cu), _mm256_cvtepu8_epi32(cv),
						 _mm256_cvtepu8_epi32(_mm_srli_si128(cu, 8)),
						 _mm256_cvtepu8_epi32(_mm_srli_si128(cv, 8)), k, o_r, o_g, o_b);
		__m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + x + j));
		store_rgb32(out + 3 * j, _mm256_unpacklo_epi8(luma, zero), _mm256_unpackhi_epi8(luma, zero),
					o_r, o_g, o_b);
	}
	if(j + 16 <= w)
	{
		int c = (x + j) >> 1;
		__m256i cu =
			_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + c)));
		__m256i cv =
			_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + c)));
		__m128i o_r, o_g, o_b;
		chroma_offsets(cu, cv, k, o_r, o_g, o_b);
		store_rgb16(out + 3 * j, _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x + j)), o_r,
					o_g, o_b);
		j += 16;
	}
	return j;
}

__attribute__((target("avx2"))) int packed_rgb_row_avx2(const unsigned char *row, int x, int w,
														unsigned char *out, const YUVToRGB &op)
{
	const ChromaSetup k = chroma_setup(*op.s);
	const __m256i luma_bytes = _mm256_set1_epi16(0xff);
	int j = 0;
	for(; j + 32 <= w; j += 32)
	{
		const unsigned char *p = row + 2 * (x + j);
		__m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
		__m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
		// One 32-bit lane a pixel pair: U is its second byte, V its fourth.
		__m256i o_r, o_g, o_b;
		chroma_offsets16(pair_u(a), _mm256_srli_epi32(a, 24), pair_u(b), _mm256_srli_epi32(b, 24),
						 k, o_r, o_g, o_b);
		// 16-bit luma of pixels 0-15 (a) and 16-31 (b), regrouped by half.
		__m256i y_a = _mm256_and_si256(a, luma_bytes), y_b = _mm256_and_si256(b, luma_bytes);
		store_rgb32(out + 3 * j, _mm256_permute2x128_si256(y_a, y_b, 0x20),
					_mm256_permute2x128_si256(y_a, y_b, 0x31), o_r, o_g, o_b);
	}
	if(j + 16 <= w)
	{
		__m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 2 * (x + j)));
		__m128i o_r, o_g, o_b;
		chroma_offsets(pair_u(pairs), _mm256_srli_epi32(pairs, 24), k, o_r, o_g, o_b);
		__m128i y = packed_luma(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
		store_rgb16(out + 3 * j, y, o_r, o_g, o_b);
		j += 16;
	}
	return j;
}

// RGBA-8 Bit over the background, eight pixels at a time in 16-bit lanes.
// c a + b (255 - a) is formed as (c - b) a + 255 b modulo 2^16, which is the
// exact sum because that lies in 0..65025.
__attribute__((target("avx2"))) inline __m256i
over_lanes(__m256i channels, __m256i alpha, __m256i background, __m256i background_255, __m256i one)
{
	__m256i sum = _mm256_add_epi16(
		_mm256_mullo_epi16(_mm256_sub_epi16(channels, background), alpha), background_255);
	return _mm256_add_epi16(_mm256_srli_epi16(sum, 8), one);
}

struct OverConstants
{
	__m256i one, background, background_255, alpha_low, alpha_high;
};

__attribute__((target("avx2"))) inline OverConstants over_constants(const RGBAOver<true> &op)
{
	const short r = static_cast<short>(op.bg_r), g = static_cast<short>(op.bg_g),
				b = static_cast<short>(op.bg_b);
	OverConstants k;
	k.one = _mm256_set1_epi16(1);
	k.background = _mm256_setr_epi16(r, g, b, 0, r, g, b, 0, r, g, b, 0, r, g, b, 0);
	k.background_255 = _mm256_mullo_epi16(k.background, _mm256_set1_epi16(255));
	// Each pixel's alpha in the four 16-bit lanes of that pixel.
	k.alpha_low =
		_mm256_setr_epi8(3, -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128, 3,
						 -128, 3, -128, 3, -128, 3, -128, 7, -128, 7, -128, 7, -128, 7, -128);
	k.alpha_high = _mm256_setr_epi8(11, -128, 11, -128, 11, -128, 11, -128, 15, -128, 15, -128, 15,
									-128, 15, -128, 11, -128, 11, -128, 11, -128, 11, -128, 15,
									-128, 15, -128, 15, -128, 15, -128);
	return k;
}

// Eight pixels blended, red, green and blue in the first three bytes of each.
__attribute__((target("avx2"))) inline __m256i over8(const unsigned char *in,
													 const OverConstants &k)
{
	const __m256i zero = _mm256_setzero_si256();
	__m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
	__m256i low =
		over_lanes(_mm256_unpacklo_epi8(pixels, zero), _mm256_shuffle_epi8(pixels, k.alpha_low),
				   k.background, k.background_255, k.one);
	__m256i high =
		over_lanes(_mm256_unpackhi_epi8(pixels, zero), _mm256_shuffle_epi8(pixels, k.alpha_high),
				   k.background, k.background_255, k.one);
	return _mm256_packus_epi16(low, high);
}

__attribute__((target("avx2"))) inline __m256i bgrx_order()
{
	return _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
							4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
}

__attribute__((target("avx2"))) int
rgba_over_bgr_row_avx2(const unsigned char *in, int w, unsigned char *out, const RGBAOver<true> &op)
{
	const OverConstants k = over_constants(op);
	const __m256i to_bgr =
		_mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128, 2, 1, 0, 6,
						 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128);
	const __m256i close_gap = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
	int j = 0;
	for(; j + 8 <= w; j += 8)
	{
		__m256i packed = _mm256_permutevar8x32_epi32(
			_mm256_shuffle_epi8(over8(in + 4 * j, k), to_bgr), close_gap);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * j), _mm256_castsi256_si128(packed));
		_mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * j + 16),
						 _mm256_extracti128_si256(packed, 1));
	}
	return j;
}

// The fourth byte of each destination pixel is read and stored back as it was.
__attribute__((target("avx2"))) int rgba_over_bgrx_row_avx2(const unsigned char *in, int w,
															unsigned char *out,
															const RGBAOver<true> &op)
{
	const OverConstants k = over_constants(op);
	const __m256i to_bgrx = bgrx_order();
	const __m256i keep_fourth = _mm256_set1_epi32(static_cast<int>(0xff000000u));
	int j = 0;
	for(; j + 8 <= w; j += 8)
	{
		__m256i *q = reinterpret_cast<__m256i *>(out + 4 * j);
		__m256i bgrx = _mm256_shuffle_epi8(over8(in + 4 * j, k), to_bgrx);
		_mm256_storeu_si256(q, _mm256_blendv_epi8(bgrx, _mm256_loadu_si256(q), keep_fourth));
	}
	return j;
}

// With byte-masked stores the fourth byte is not touched at all.
__attribute__((target("avx2,avx512bw,avx512vl"))) int
rgba_over_bgrx_row_avx512(const unsigned char *in, int w, unsigned char *out,
						  const RGBAOver<true> &op)
{
	const OverConstants k = over_constants(op);
	const __m256i to_bgrx = bgrx_order();
	int j = 0;
	for(; j + 8 <= w; j += 8)
		_mm256_mask_storeu_epi8(out + 4 * j, 0x77777777u,
								_mm256_shuffle_epi8(over8(in + 4 * j, k), to_bgrx));
	return j;
}

// Thirty-two pixels a step: the even bytes are the luma, the odd ones U and V
// in turn.  The packs work inside 128-bit lanes, so the quadwords are put
// back in order after each.
__attribute__((target("avx2"))) int split_yuv422_row_avx2(const unsigned char *row, int x, int w,
														  unsigned char *y, unsigned char *u,
														  unsigned char *v)
{
	const __m256i low_bytes = _mm256_set1_epi16(0xff);
	int j = 0;
	for(; j + 32 <= w; j += 32)
	{
		const unsigned char *p = row + 2 * (x + j);
		__m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
		__m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
		__m256i luma =
			_mm256_packus_epi16(_mm256_and_si256(a, low_bytes), _mm256_and_si256(b, low_bytes));
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(y + j),
							_mm256_permute4x64_epi64(luma, 0xd8));
		if(!u) continue;
		__m256i chroma = _mm256_permute4x64_epi64(
			_mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)), 0xd8);
		__m256i planes = _mm256_permute4x64_epi64(
			_mm256_packus_epi16(_mm256_and_si256(chroma, low_bytes), _mm256_srli_epi16(chroma, 8)),
			0xd8);
		_mm_storeu_si128(reinterpret_cast<__m128i *>(u + j / 2), _mm256_castsi256_si128(planes));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(v + j / 2),
						 _mm256_extracti128_si256(planes, 1));
	}
	return j;
}

// Output byte k of pixel n (of four pixel pairs) is Y n, U or V of pair n / 2.
struct WidenMasks
{
	alignas(16) signed char mask[2][16];
	constexpr WidenMasks() : mask()
	{
		for(int k = 0; k < 32; k++)
		{
			int n = k / 3, channel = k % 3;
			int from = channel == 0 ? 2 * n : 4 * (n / 2) + (channel == 1 ? 1 : 3);
			mask[k / 16][k % 16] = static_cast<signed char>(k < 24 ? from : -128);
		}
	}
};

constexpr WidenMasks widen_masks;

// Eight pixels a step: 16 bytes of pairs into 24 of Y U V.
__attribute__((target("ssse3"))) int widen_yuv422_row_ssse3(const unsigned char *row, int x, int w,
															unsigned char *out)
{
	const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i *>(widen_masks.mask[0]));
	const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i *>(widen_masks.mask[1]));
	int j = 0;
	for(; j + 8 <= w; j += 8)
	{
		__m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * (x + j)));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * j), _mm_shuffle_epi8(pairs, first));
		_mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * j + 16),
						 _mm_shuffle_epi8(pairs, second));
	}
	return j;
}

// The kernels of instruction sets up to level that the processor has.
RowKernels pick_kernels(const SharedTables &s, int level)
{
	RowKernels k;
	if(level >= CMODEL_ROWS_SSSE3 && __builtin_cpu_supports("ssse3"))
	{
		k.planar_rgb = planar_rgb_row_ssse3;
		k.packed_rgb = packed_rgb_row_ssse3;
		k.widen_yuv422 = widen_yuv422_row_ssse3;
	}
	if(level >= CMODEL_ROWS_AVX2 && __builtin_cpu_supports("avx2"))
	{
		if(s.chroma_fits_exact)
		{
			k.planar_rgb = planar_rgb_row_avx2;
			k.packed_rgb = packed_rgb_row_avx2;
		}
		k.split_yuv422 = split_yuv422_row_avx2;
		k.over_bgr = rgba_over_bgr_row_avx2;
		k.over_bgrx = rgba_over_bgrx_row_avx2;
		if(level >= CMODEL_ROWS_AVX512 && __builtin_cpu_supports("avx512bw") &&
		   __builtin_cpu_supports("avx512vl"))
			k.over_bgrx = rgba_over_bgrx_row_avx512;
	}
	return k;
}

#else

RowKernels pick_kernels(const SharedTables &, int) { return {}; }

#endif

// Chosen once, for each limit on the instruction sets.
const RowKernels &chosen_kernels(int level)
{
	static const RowKernels kernels[] = { pick_kernels(shared_tables(), CMODEL_ROWS_PLAIN),
										  pick_kernels(shared_tables(), CMODEL_ROWS_SSSE3),
										  pick_kernels(shared_tables(), CMODEL_ROWS_AVX2),
										  pick_kernels(shared_tables(), CMODEL_ROWS_AVX512) };
	return kernels[std::clamp(level, CMODEL_ROWS_PLAIN, CMODEL_ROWS_AVX512)];
}

std::atomic<int> rows_limit{ CMODEL_ROWS_AVX512 };

// Unscaled YUV to RGB from an even first column: each pair of pixels shares
// one chroma sample, so its offsets are looked up once.
template <class Reader, class Writer>
void yuv_pairs_to_rgb(const Context &c, const YUVToRGB &shared_op)
{
	const YUVToRGB op = shared_op;
	const int w = c.dst_w;
	const int h = c.dst_h;
	const int x0 = c.src_x;
	const PlanarRGBRow planar_row = c.kernels->planar_rgb;
	const PackedRGBRow packed_row = c.kernels->packed_rgb;
	for(int i = 0; i < h; i++)
	{
		const Reader in(c, c.row_map[i]);
		const Writer out(c, i);
		int j = 0;
		if constexpr(std::is_same_v<Writer, WriteRGB888>)
		{
			if constexpr(std::is_same_v<Reader, ReadYUV422>)
			{
				if(packed_row) j = packed_row(in.row, x0, w, out.row, op);
			}
			else if(planar_row)
				j = planar_row(in.y, in.u, in.v, x0, w, out.row, op);
		}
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

// Unscaled RGBA-8 Bit over the background into BGR888 or BGR8888.
template <class Writer>
void rgba_over_rows(const Context &c, const RGBAOver<true> &shared_op)
{
	const RGBAOver<true> op = shared_op;
	const int w = c.dst_w;
	const int x0 = c.src_x;
	const OverRow row_kernel =
		std::is_same_v<Writer, WriteBGR888> ? c.kernels->over_bgr : c.kernels->over_bgrx;
	for(int i = 0; i < c.dst_h; i++)
	{
		const ReadRGBA8888 in(c, c.row_map[i]);
		const Writer out(c, i);
		int j = row_kernel ? row_kernel(in.row + 4 * x0, w, out.row, op) : 0;
#pragma GCC unroll 4
		for(; j < w; j++) out(j, op(in(x0 + j)));
	}
}

// Unscaled Y0 U Y1 V from an even first column into YUV-8 Bit.
void yuv422_to_yuv888(const Context &c)
{
	const int w = c.dst_w;
	const int x0 = c.src_x;
	const WidenRow row_kernel = c.kernels->widen_yuv422;
	for(int i = 0; i < c.dst_h; i++)
	{
		const ReadYUV422 in(c, c.row_map[i]);
		const WriteYUV888 out(c, i);
		int j = row_kernel ? row_kernel(in.row, x0, w, out.row) : 0;
		for(; j < w; j++) out(j, in(x0 + j));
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
	if constexpr(std::is_same_v<Reader, ReadYUV422> && std::is_same_v<Writer, WriteYUV888> &&
				 std::is_same_v<Op, CopyYUV>)
	{
		if(identity && c.src_x % 2 == 0)
		{
			yuv422_to_yuv888(c);
			return;
		}
	}
	if constexpr(std::is_same_v<Op, RGBAOver<true>> &&
				 (std::is_same_v<Writer, WriteBGR888> || std::is_same_v<Writer, WriteBGR8888>))
	{
		if(identity)
		{
			rgba_over_rows<Writer>(c, op);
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
	const SplitRow split = c.kernels->split_yuv422;
	for(int i = 0; i < h; i++)
	{
		const Reader in(c, c.row_map[i]);
		unsigned char *y = c.out_y + static_cast<std::ptrdiff_t>(i) * c.out_span + c.dst_x;
		std::ptrdiff_t chroma_row =
			static_cast<std::ptrdiff_t>(YUV420 ? i / 2 : i) * chroma_span + c.dst_x / 2;
		unsigned char *u = c.out_u + chroma_row;
		unsigned char *v = c.out_v + chroma_row;
		bool store_chroma;
		if constexpr(!YUV420)
			store_chroma = true;
		else if constexpr(LastWins)
			store_chroma = (i & 1) || i == h - 1;
		else
			store_chroma = !(i & 1);

		auto column = [=](int j) {
			if constexpr(Identity)
				return x0 + j;
			else
				return columns[j];
		};

		int j = 0;
		if constexpr(std::is_same_v<Reader, ReadYUV422> && std::is_same_v<Op, CopyYUV> &&
					 Identity && !LastWins)
		{
			// Pairs line up with the output's chroma only from an even column.
			if(split && x0 % 2 == 0) j = split(in.row, x0, w, y, store_chroma ? u : nullptr, v);
		}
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
		default: to_rgb<Reader>(c, out_cmodel, YUVToRGB{ c.shared }, identity); break;
	}
}

constexpr uint32_t bit(int cmodel) { return 1u << cmodel; }

constexpr uint32_t rgb_outputs = bit(CMODEL_RGB233) | bit(CMODEL_RGB565) | bit(CMODEL_RGB565_ALT) |
								 bit(CMODEL_BGR888) | bit(CMODEL_BGR8888);

// Output models each input model converts into.
constexpr uint32_t supported_outputs[20] = {
	0,
	0,
	0,
	0,
	0,
	bit(CMODEL_RGB888),                                    // 5
	bit(CMODEL_RGB888),                                    // 6
	rgb_outputs | bit(CMODEL_RGB888) | bit(CMODEL_YUV888), // 7
	0,
	rgb_outputs | bit(CMODEL_YUV420P) | bit(CMODEL_YUV422P), // 9
	rgb_outputs | bit(CMODEL_MASK),                          // 10
	0,
	rgb_outputs, // 12
	0,
	0,
	0,
	0,
	rgb_outputs | bit(CMODEL_RGB888) | bit(CMODEL_YUV888) | bit(CMODEL_YUV422), // 17
	0,
	rgb_outputs | bit(CMODEL_RGB888) | bit(CMODEL_YUV888) | bit(CMODEL_YUV420P) |
		bit(CMODEL_YUV422P), // 19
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
					planar<ReadRGB888, RGBToYUV<false>, true>(c, RGBToYUV<false>{ c.t }, yuv420,
															  identity);
				else
					planar<ReadRGB888, RGBToYUV<true>, true>(c, RGBToYUV<true>{ c.t }, yuv420,
															 identity);
			}
			else
				to_rgb<ReadRGB888>(c, out_cmodel, CopyRGB{}, identity);
			break;
		case CMODEL_RGBA8888:
			if(out_cmodel == CMODEL_MASK)
				packed<ReadRGBA8888, WriteMask>(c, Alpha{}, identity);
			else if(out_cmodel == CMODEL_BGR888 || out_cmodel == CMODEL_BGR8888)
				to_rgb<ReadRGBA8888>(c, out_cmodel, RGBAOver<true>{ c.bg_r, c.bg_g, c.bg_b },
									 identity);
			else
				to_rgb<ReadRGBA8888>(c, out_cmodel, RGBAOver<false>{ c.bg_r, c.bg_g, c.bg_b },
									 identity);
			break;
		case CMODEL_RGBA16161616:
			to_rgb<ReadRGBA16161616>(c, out_cmodel, RGBA16Weighted{}, identity);
			break;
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

} // namespace

int cmodel_limit_rows(int level)
{
	return rows_limit.exchange(std::clamp(level, CMODEL_ROWS_PLAIN, CMODEL_ROWS_AVX512));
}

bool cmodel_can_transfer(int in_cmodel, int out_cmodel)
{
	if(in_cmodel < 0 || in_cmodel >= 20 || out_cmodel < 0 || out_cmodel >= 20) return false;
	return supported_outputs[in_cmodel] & bit(out_cmodel);
}

void cmodel_transfer(unsigned char **out_rows, const unsigned char *const *in_rows,
					 unsigned char *out_plane_y, unsigned char *out_plane_u,
					 unsigned char *out_plane_v, const unsigned char *in_plane_y,
					 const unsigned char *in_plane_u, const unsigned char *in_plane_v, int src_x,
					 int src_y, int src_w, int src_h, int dst_x, int dst_y, int dst_w, int dst_h,
					 int in_cmodel, int out_cmodel, int background, int in_span, int out_span)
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
	c.kernels = &chosen_kernels(rows_limit.load(std::memory_order_relaxed));
	c.bg_r = (background >> 16) & 0xff;
	c.bg_g = (background >> 8) & 0xff;
	c.bg_b = background & 0xff;

	dispatch(c, in_cmodel, out_cmodel, src_w == dst_w);
}
