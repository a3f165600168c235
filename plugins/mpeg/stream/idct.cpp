// The integer inverse DCT: eight row passes, then eight column passes, in
// 32-bit arithmetic with the row results kept in 16 bits between the passes
// and nothing clipped.  Only the two products by 181 in each pass can leave
// 32 bits, and only for coefficients no sound stream holds: they are formed
// wider, so that every block gives the result of exact arithmetic and a
// damaged one cannot overflow.
//
// Beside the plain form, an AVX2 form does eight rows (or columns) at once
// with the same arithmetic and gives the same blocks; dorv_idct is the one
// chosen when the library starts.
#include "video.h"

#include <cstring>

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace {

enum
{
	W1 = 2841,
	W2 = 2676,
	W3 = 2408,
	W5 = 1609,
	W6 = 1108,
	W7 = 565
};

// (181 x a + 128) >> 8, the product formed in 64 bits.
inline int32_t times_181(int32_t a) { return (int32_t)((181 * (int64_t)a + 128) >> 8); }

} // namespace

void dorvvideo_idct_row_pass(int16_t *b)
{
	if(!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7]))
	{
		const int16_t v = (int16_t)(b[0] * 8);
		for(int i = 0; i < 8; i++) b[i] = v;
		return;
	}
	int32_t x0 = ((int32_t)b[0] << 11) + 128, x1 = (int32_t)b[4] << 11;
	int32_t x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3], x8;
	// First stage.
	x8 = W7 * (x4 + x5);
	x4 = x8 + (W1 - W7) * x4;
	x5 = x8 - (W1 + W7) * x5;
	x8 = W3 * (x6 + x7);
	x6 = x8 - (W3 - W5) * x6;
	x7 = x8 - (W3 + W5) * x7;
	// Second stage.
	x8 = x0 + x1;
	x0 -= x1;
	x1 = W6 * (x3 + x2);
	x2 = x1 - (W2 + W6) * x2;
	x3 = x1 + (W2 - W6) * x3;
	x1 = x4 + x6;
	x4 -= x6;
	x6 = x5 + x7;
	x5 -= x7;
	// Third stage.
	x7 = x8 + x3;
	x8 -= x3;
	x3 = x0 + x2;
	x0 -= x2;
	x2 = times_181(x4 + x5);
	x4 = times_181(x4 - x5);
	b[0] = (int16_t)((x7 + x1) >> 8);
	b[1] = (int16_t)((x3 + x2) >> 8);
	b[2] = (int16_t)((x0 + x4) >> 8);
	b[3] = (int16_t)((x8 + x6) >> 8);
	b[4] = (int16_t)((x8 - x6) >> 8);
	b[5] = (int16_t)((x0 - x4) >> 8);
	b[6] = (int16_t)((x3 - x2) >> 8);
	b[7] = (int16_t)((x7 - x1) >> 8);
}

void dorvvideo_idct_column_pass(int16_t *b)
{
	if(!(b[8] | b[16] | b[24] | b[32] | b[40] | b[48] | b[56]))
	{
		const int16_t v = (int16_t)((b[0] + 32) >> 6);
		for(int i = 0; i < 8; i++) b[8 * i] = v;
		return;
	}
	int32_t x0 = ((int32_t)b[0] << 8) + 8192, x1 = (int32_t)b[32] << 8;
	int32_t x2 = b[48], x3 = b[16], x4 = b[8], x5 = b[56], x6 = b[40], x7 = b[24], x8;
	x8 = W7 * (x4 + x5) + 4;
	x4 = (x8 + (W1 - W7) * x4) >> 3;
	x5 = (x8 - (W1 + W7) * x5) >> 3;
	x8 = W3 * (x6 + x7) + 4;
	x6 = (x8 - (W3 - W5) * x6) >> 3;
	x7 = (x8 - (W3 + W5) * x7) >> 3;
	x8 = x0 + x1;
	x0 -= x1;
	x1 = W6 * (x3 + x2) + 4;
	x2 = (x1 - (W2 + W6) * x2) >> 3;
	x3 = (x1 + (W2 - W6) * x3) >> 3;
	x1 = x4 + x6;
	x4 -= x6;
	x6 = x5 + x7;
	x5 -= x7;
	x7 = x8 + x3;
	x8 -= x3;
	x3 = x0 + x2;
	x0 -= x2;
	x2 = times_181(x4 + x5);
	x4 = times_181(x4 - x5);
	b[0] = (int16_t)((x7 + x1) >> 14);
	b[8] = (int16_t)((x3 + x2) >> 14);
	b[16] = (int16_t)((x0 + x4) >> 14);
	b[24] = (int16_t)((x8 + x6) >> 14);
	b[32] = (int16_t)((x8 - x6) >> 14);
	b[40] = (int16_t)((x0 - x4) >> 14);
	b[48] = (int16_t)((x3 - x2) >> 14);
	b[56] = (int16_t)((x7 - x1) >> 14);
}

void dorvvideo_idct_block(int16_t *block)
{
	for(int r = 0; r < 8; r++) dorvvideo_idct_row_pass(block + 8 * r);
	for(int c = 0; c < 8; c++) dorvvideo_idct_column_pass(block + c);
}

#ifdef __x86_64__

namespace {

// An 8 x 8 block of 16-bit values in eight registers, turned about its
// diagonal.
__attribute__((target("avx2"))) inline void transpose(__m128i r[8])
{
	const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
	const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
	const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
	const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
	const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
	const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
	const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
	const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
	r[0] = _mm_unpacklo_epi64(b0, b4);
	r[1] = _mm_unpackhi_epi64(b0, b4);
	r[2] = _mm_unpacklo_epi64(b1, b5);
	r[3] = _mm_unpackhi_epi64(b1, b5);
	r[4] = _mm_unpacklo_epi64(b2, b6);
	r[5] = _mm_unpackhi_epi64(b2, b6);
	r[6] = _mm_unpacklo_epi64(b3, b7);
	r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The product by 181 of the plain form in 32-bit lanes: with a = 256h + l,
// (181a + 128) >> 8 is 181h + ((181l + 128) >> 8), and neither part leaves
// 32 bits.
__attribute__((target("avx2"))) inline __m256i times_181_x8(__m256i a)
{
	const __m256i k = _mm256_set1_epi32(181);
	const __m256i high = _mm256_mullo_epi32(_mm256_srai_epi32(a, 8), k);
	const __m256i low = _mm256_mullo_epi32(_mm256_and_si256(a, _mm256_set1_epi32(255)), k);
	return _mm256_add_epi32(high,
							_mm256_srai_epi32(_mm256_add_epi32(low, _mm256_set1_epi32(128)), 8));
}

// Eight 32-bit lanes cut to 16 bits (wrapping, as a store to int16 does).
__attribute__((target("avx2"))) inline __m128i to_16(__m256i v)
{
	v = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
	return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

#define DORV_AVX2 __attribute__((target("avx2"), always_inline)) inline
DORV_AVX2 __m256i wide(__m128i v) { return _mm256_cvtepi16_epi32(v); }
DORV_AVX2 __m256i mul(int k, __m256i v) { return _mm256_mullo_epi32(_mm256_set1_epi32(k), v); }
DORV_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
DORV_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
template <int column>
DORV_AVX2 __m256i shift3(__m256i v)
{
	return column ? _mm256_srai_epi32(v, 3) : v;
}

// One pass over eight lines at once: in[k] holds value k of every line,
// out[k] output k.  Column passes round and shift as the plain one does.
template <int column>
__attribute__((target("avx2"))) inline void pass_x8(const __m128i in[8], __m128i out[8])
{
	const __m256i round = _mm256_set1_epi32(column ? 4 : 0);
	__m256i x0 = add(_mm256_slli_epi32(wide(in[0]), column ? 8 : 11),
					 _mm256_set1_epi32(column ? 8192 : 128));
	__m256i x1 = _mm256_slli_epi32(wide(in[4]), column ? 8 : 11);
	__m256i x2 = wide(in[6]), x3 = wide(in[2]), x4 = wide(in[1]), x5 = wide(in[7]);
	__m256i x6 = wide(in[5]), x7 = wide(in[3]), x8;
	x8 = add(mul(W7, add(x4, x5)), round);
	x4 = shift3<column>(add(x8, mul(W1 - W7, x4)));
	x5 = shift3<column>(sub(x8, mul(W1 + W7, x5)));
	x8 = add(mul(W3, add(x6, x7)), round);
	x6 = shift3<column>(sub(x8, mul(W3 - W5, x6)));
	x7 = shift3<column>(sub(x8, mul(W3 + W5, x7)));
	x8 = add(x0, x1);
	x0 = sub(x0, x1);
	x1 = add(mul(W6, add(x3, x2)), round);
	x2 = shift3<column>(sub(x1, mul(W2 + W6, x2)));
	x3 = shift3<column>(add(x1, mul(W2 - W6, x3)));
	x1 = add(x4, x6);
	x4 = sub(x4, x6);
	x6 = add(x5, x7);
	x5 = sub(x5, x7);
	x7 = add(x8, x3);
	x8 = sub(x8, x3);
	x3 = add(x0, x2);
	x0 = sub(x0, x2);
	x2 = times_181_x8(add(x4, x5));
	x4 = times_181_x8(sub(x4, x5));
	const int s = column ? 14 : 8;
	out[0] = to_16(_mm256_srai_epi32(add(x7, x1), s));
	out[1] = to_16(_mm256_srai_epi32(add(x3, x2), s));
	out[2] = to_16(_mm256_srai_epi32(add(x0, x4), s));
	out[3] = to_16(_mm256_srai_epi32(add(x8, x6), s));
	out[4] = to_16(_mm256_srai_epi32(sub(x8, x6), s));
	out[5] = to_16(_mm256_srai_epi32(sub(x0, x4), s));
	out[6] = to_16(_mm256_srai_epi32(sub(x3, x2), s));
	out[7] = to_16(_mm256_srai_epi32(sub(x7, x1), s));
}

} // namespace

__attribute__((target("avx2"))) void dorv_idct_avx2(int16_t *block)
{
	// The shortcuts of the plain passes give what the full arithmetic gives,
	// so the eight lines of a pass need no separate treatment.
	__m128i r[8], t[8];
	for(int i = 0; i < 8; i++) r[i] = _mm_loadu_si128((const __m128i *)(block + 8 * i));
	transpose(r);
	pass_x8<0>(r, t);
	// t[k] holds output k of every row: a column.  Back to rows.
	transpose(t);
	pass_x8<1>(t, r);
	for(int i = 0; i < 8; i++) _mm_storeu_si128((__m128i *)(block + 8 * i), r[i]);
}

int dorv_idct_avx2_available()
{
	// (Run from a static constructor too, perhaps before the library's own.)
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx2") ? 1 : 0;
}

#else

void dorv_idct_avx2(int16_t *block) { dorvvideo_idct_block(block); }
int dorv_idct_avx2_available() { return 0; }

#endif

namespace {

using idct_t = void (*)(int16_t *);

// Chosen once, when the library is loaded.
const idct_t chosen = dorv_idct_avx2_available() ? dorv_idct_avx2 : dorvvideo_idct_block;

} // namespace

void dorv_idct(int16_t *block)
{
	// Most blocks of predicted pictures hold a lone DC term: its row pass
	// leaves every other row zero, and each column comes out flat.
	uint64_t rest = 0, word;
	memcpy(&word, block, 8);
	rest |= word & ~(uint64_t)0xffff;
	for(int i = 4; i < 64; i += 4)
	{
		memcpy(&word, block + i, 8);
		rest |= word;
	}
	if(!rest)
	{
		const int16_t v = (int16_t)(((int16_t)(block[0] * 8) + 32) >> 6);
		for(int i = 0; i < 64; i++) block[i] = v;
		return;
	}
	chosen(block);
}
