// Crop, nearest-neighbour scaling and YCbCr to RGB conversion of a picture.
#include "video.h"

#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void dorvvideo_init_color_tables(dorvvideo_t *v)
{
	for(int c = 0; c < 256; c++)
	{
		v->cr_to_r[c] = (int)((c - 128) * 89849.856);
		v->cr_to_g[c] = (int)((c - 128) * -45744.128);
		v->cb_to_g[c] = (int)((c - 128) * -22020.096);
		v->cb_to_b[c] = (int)((c - 128) * 113508.352);
	}
}

static inline uint8_t clamp8(int x) { return x < 0 ? 0 : x > 255 ? 255 : (uint8_t)x; }

namespace {

// Saturation by look-up: index 384 + v gives v kept to 0..255, for every
// sum of a luma value and a chroma term.
struct clip_table_t
{
	uint8_t v[1024];
	clip_table_t()
	{
		for(int i = 0; i < 1024; i++) v[i] = clamp8(i - 384);
	}
};
const clip_table_t clip_table;

// One output row from luma row y and its chroma rows, the source columns
// given by xs (or, without xs, from in_x on, one per output pixel).  As the
// luma term is a whole multiple of 65536, (l + c) >> 16 equals
// y + (c >> 16): the chroma terms are shifted once per chroma sample.
template <int pixel>
void convert_row(const dorvvideo_t *v, const uint8_t *y, const uint8_t *cb, const uint8_t *cr,
				 uint8_t *out, const int *xs, int in_x, int out_w, const int16_t *const *row_terms)
{
	const int *cr_r = v->cr_to_r, *cr_g = v->cr_to_g, *cb_g = v->cb_to_g, *cb_b = v->cb_to_b;
	const uint8_t *clip = clip_table.v + 384;
	auto put = [&](uint8_t *o, int luma, int r, int g, int b) {
		o[0] = clip[luma + r];
		o[1] = clip[luma + g];
		o[2] = clip[luma + b];
		if(pixel == 4) o[3] = 0;
	};
	auto terms = [&](int sx, auto *r, auto *g, auto *b) {
		int u = cb[sx >> 1], w = cr[sx >> 1];
		*r = cr_r[w] >> 16;
		*g = (cr_g[w] + cb_g[u]) >> 16;
		*b = cb_b[u] >> 16;
	};
	int r, g, b;
	if(xs)
	{
		for(int x = 0; x < out_w; x++, out += pixel)
		{
			terms(xs[x], &r, &g, &b);
			put(out, y[xs[x]], r, g, b);
		}
		return;
	}
	// Unscaled: each chroma sample serves two pixels.
	int x = 0, sx = in_x;
	if(sx & 1)
	{
		terms(sx, &r, &g, &b);
		put(out, y[sx], r, g, b);
		x++, sx++, out += pixel;
	}
#ifdef __SSE2__
	// Sixteen pixels at a time: the sums in 16 bits, saturated to bytes by
	// packing, which keeps them to 0..255 as the table does.
	const __m128i zero = _mm_setzero_si128();
	for(; x + 16 < out_w; x += 16, sx += 16, out += 16 * pixel)
	{
		const __m128i luma = _mm_loadu_si128((const __m128i *)(y + sx));
		const __m128i lo = _mm_unpacklo_epi8(luma, zero), hi = _mm_unpackhi_epi8(luma, zero);
		__m128i c[3];
#pragma GCC unroll 3
		for(int k = 0; k < 3; k++)
		{
			__m128i t = _mm_loadu_si128((const __m128i *)(row_terms[k] + (sx >> 1)));
			__m128i sum_lo = _mm_add_epi16(lo, _mm_unpacklo_epi16(t, t));
			__m128i sum_hi = _mm_add_epi16(hi, _mm_unpackhi_epi16(t, t));
			c[k] = _mm_packus_epi16(sum_lo, sum_hi);
		}
		// R, G, B, 0 of each pixel as one 32-bit word, four to a register.
		const __m128i rg_lo = _mm_unpacklo_epi8(c[0], c[1]), rg_hi = _mm_unpackhi_epi8(c[0], c[1]);
		const __m128i b0_lo = _mm_unpacklo_epi8(c[2], zero), b0_hi = _mm_unpackhi_epi8(c[2], zero);
		const __m128i quads[4] = { _mm_unpacklo_epi16(rg_lo, b0_lo),
								   _mm_unpackhi_epi16(rg_lo, b0_lo),
								   _mm_unpacklo_epi16(rg_hi, b0_hi),
								   _mm_unpackhi_epi16(rg_hi, b0_hi) };
		if(pixel == 4)
			for(int q = 0; q < 4; q++) _mm_storeu_si128((__m128i *)(out + 16 * q), quads[q]);
		else
		{
			// Two words of each half to six bytes, the zero bytes dropped;
			// each eight-byte store runs two bytes into the next pixel,
			// which is written after it (the loop leaves the row's last
			// pixel to the tail).
			const __m128i first = _mm_set1_epi64x(0xffffff),
						  second = _mm_set1_epi64x(0xffffff000000);
#pragma GCC unroll 4
			for(int q = 0; q < 4; q++)
			{
				__m128i six = _mm_or_si128(_mm_and_si128(quads[q], first),
										   _mm_and_si128(_mm_srli_epi64(quads[q], 8), second));
				_mm_storel_epi64((__m128i *)(out + 12 * q), six);
				_mm_storel_epi64((__m128i *)(out + 12 * q + 6), _mm_srli_si128(six, 8));
			}
		}
	}
#endif
	for(; x + 1 < out_w; x += 2, sx += 2, out += 2 * pixel)
	{
		terms(sx, &r, &g, &b);
		put(out, y[sx], r, g, b);
		put(out + pixel, y[sx + 1], r, g, b);
	}
	if(x < out_w)
	{
		terms(sx, &r, &g, &b);
		put(out, y[sx], r, g, b);
	}
}

} // namespace

void dorvvideo_build_tables(dorvvideo_t *v, int in_x, int in_y, int in_w, int in_h, int out_w,
							int out_h)
{
	const int W = v->coded_picture_width;
	const int key[8] = { in_x, in_y, in_w, in_h, out_w, out_h, W, v->coded_picture_height };
	if(!memcmp(key, v->table_key, sizeof(key)) && (int)v->y_table.size() == out_h) return;
	memcpy(v->table_key, key, sizeof(key));
	// The source column of each output column, kept inside the picture, and
	// the source row of each output row (rows outside it are left alone).
	v->x_table.resize(out_w > 0 ? out_w : 0);
	for(int x = 0; x < out_w; x++)
	{
		const int sx = in_x + (int)((int64_t)x * in_w / out_w);
		v->x_table[x] = sx < 0 ? 0 : sx >= W ? W - 1 : sx;
	}
	v->y_table.resize(out_h > 0 ? out_h : 0);
	for(int i = 0; i < out_h; i++) v->y_table[i] = in_y + (int)((int64_t)i * in_h / out_h);
}

namespace {

// A 4:4:4 row: a chroma sample for every pixel, by the same formula.
template <int pixel>
void convert_row_444(const dorvvideo_t *v, const uint8_t *y, const uint8_t *cb, const uint8_t *cr,
					 uint8_t *out, const int *xs, int in_x, int out_w)
{
	const uint8_t *clip = clip_table.v + 384;
	for(int x = 0; x < out_w; x++, out += pixel)
	{
		const int sx = xs ? xs[x] : in_x + x;
		const int u = cb[sx], w = cr[sx], luma = y[sx];
		out[0] = clip[luma + (v->cr_to_r[w] >> 16)];
		out[1] = clip[luma + ((v->cr_to_g[w] + v->cb_to_g[u]) >> 16)];
		out[2] = clip[luma + (v->cb_to_b[u] >> 16)];
		if(pixel == 4) out[3] = 0;
	}
}

} // namespace

int dorvvideo_convert_rows(dorvvideo_t *v, const dorv_planes_t &planes, uint8_t **rows, int in_x,
						   int /* in_y, in y_table */, int in_w, int in_h, int out_w, int out_h,
						   int color_model, int first_row, int end_row)
{
	if(out_w <= 0 || out_h <= 0 || in_w <= 0 || in_h <= 0) return 1;
	const int W = v->coded_picture_width, CW = v->chroma_width;
	// 4:2:2 keeps every chroma row; 4:2:0 has one for two luma rows.
	const int chroma_rows_shift = v->chroma_format == 1 ? 1 : 0;
	const bool straight = in_w == out_w && in_x >= 0 && in_x + in_w <= W;
	const int *xs = straight ? nullptr : v->x_table.data();
	if(v->chroma_format == 3)
	{
		for(int i = first_row; i < end_row && i < out_h; i++)
		{
			const int s = v->y_table[i];
			if(s < 0 || s >= v->coded_picture_height) continue;
			const size_t at = (size_t)s * W;
			if(color_model == 4)
				convert_row_444<4>(v, planes.y + at, planes.cb + at, planes.cr + at, rows[i], xs,
								   in_x, out_w);
			else
				convert_row_444<3>(v, planes.y + at, planes.cb + at, planes.cr + at, rows[i], xs,
								   in_x, out_w);
		}
		return 0;
	}
	// The chroma terms of a chroma row, for the luma rows that share it.
	// (Only the straight copy uses them: a scaled row has no table.)
	std::vector<int16_t> terms;
	const int16_t *row_terms[3] = { nullptr, nullptr, nullptr };
	if(straight)
	{
		terms.resize(3 * (size_t)CW);
		for(int k = 0; k < 3; k++) row_terms[k] = terms.data() + (size_t)k * CW;
	}
	int terms_row = -1;
	for(int i = first_row; i < end_row && i < out_h; i++)
	{
		const int s = v->y_table[i];
		if(s < 0 || s >= v->coded_picture_height) continue;
		const int cs = s >> chroma_rows_shift;
		const uint8_t *y = planes.y + s * W;
		const uint8_t *cb = planes.cb + cs * CW;
		const uint8_t *cr = planes.cr + cs * CW;
		if(straight && cs != terms_row)
		{
			for(int k = 0; k < CW; k++)
			{
				int u = cb[k], w = cr[k];
				terms[k] = (int16_t)(v->cr_to_r[w] >> 16);
				terms[CW + k] = (int16_t)((v->cr_to_g[w] + v->cb_to_g[u]) >> 16);
				terms[2 * CW + k] = (int16_t)(v->cb_to_b[u] >> 16);
			}
			terms_row = cs;
		}
		if(color_model == 4)
			convert_row<4>(v, y, cb, cr, rows[i], xs, in_x, out_w, row_terms);
		else
			convert_row<3>(v, y, cb, cr, rows[i], xs, in_x, out_w, row_terms);
	}
	return 0;
}
