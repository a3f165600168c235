// The integer inverse DCT: the worked blocks of its definition, the IEEE 1180
// random-block accuracy test, and the plain and AVX2 forms against the
// arithmetic written out here, on sound and on the most extreme blocks.
#include "video.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The transform as defined, in 64-bit arithmetic, noting the largest
// magnitude any intermediate value reaches: where that stays below 2^31 the
// definition's 32-bit arithmetic gives these very results.
struct reference_idct_t
{
	int64_t largest = 0;

	int64_t note(int64_t v)
	{
		largest = std::max(largest, v < 0 ? -v : v);
		return v;
	}

	void pass(int16_t *b, int step, bool column)
	{
		const int64_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;
		int64_t in[8];
		for(int i = 0; i < 8; i++) in[i] = b[i * step];
		bool rest_zero = true;
		for(int i = 1; i < 8; i++) rest_zero = rest_zero && !in[i];
		if(rest_zero)
		{
			const int64_t v = column ? (in[0] + 32) >> 6 : in[0] << 3;
			for(int i = 0; i < 8; i++) b[i * step] = (int16_t)v;
			return;
		}
		const int64_t round = column ? 4 : 0;
		const int shift3 = column ? 3 : 0;
		int64_t x0 = note((in[0] << (column ? 8 : 11)) + (column ? 8192 : 128));
		int64_t x1 = note(in[4] << (column ? 8 : 11));
		int64_t x2 = in[6], x3 = in[2], x4 = in[1], x5 = in[7], x6 = in[5], x7 = in[3], x8;
		x8 = note(note(W7 * note(x4 + x5)) + round);
		x4 = note(note(x8 + note((W1 - W7) * x4)) >> shift3);
		x5 = note(note(x8 - note((W1 + W7) * x5)) >> shift3);
		x8 = note(note(W3 * note(x6 + x7)) + round);
		x6 = note(note(x8 - note((W3 - W5) * x6)) >> shift3);
		x7 = note(note(x8 - note((W3 + W5) * x7)) >> shift3);
		x8 = note(x0 + x1);
		x0 = note(x0 - x1);
		x1 = note(note(W6 * note(x3 + x2)) + round);
		x2 = note(note(x1 - note((W2 + W6) * x2)) >> shift3);
		x3 = note(note(x1 + note((W2 - W6) * x3)) >> shift3);
		x1 = note(x4 + x6);
		x4 = note(x4 - x6);
		x6 = note(x5 + x7);
		x5 = note(x5 - x7);
		x7 = note(x8 + x3);
		x8 = note(x8 - x3);
		x3 = note(x0 + x2);
		x0 = note(x0 - x2);
		x2 = note(note(181 * note(x4 + x5)) + 128) >> 8;
		x4 = note(note(181 * note(x4 - x5)) + 128) >> 8;
		const int s = column ? 14 : 8;
		const int64_t out[8] = { x7 + x1, x3 + x2, x0 + x4, x8 + x6,
								 x8 - x6, x0 - x4, x3 - x2, x7 - x1 };
		for(int i = 0; i < 8; i++) b[i * step] = (int16_t)(note(out[i]) >> s);
	}

	void operator()(int16_t *block)
	{
		for(int r = 0; r < 8; r++) pass(block + 8 * r, 1, false);
		for(int c = 0; c < 8; c++) pass(block + c, 8, true);
	}
};

// Every form of the library on one block, each checked against the
// reference; returns the reference's result.
std::vector<int16_t> every_form(const int16_t *block, reference_idct_t *reference)
{
	std::vector<int16_t> expected(block, block + 64), plain(expected), chosen(expected);
	(*reference)(expected.data());
	dorvvideo_idct_block(plain.data());
	dorv_idct(chosen.data());
	EXPECT_EQ(plain, expected);
	EXPECT_EQ(chosen, expected);
	if(dorv_idct_avx2_available())
	{
		std::vector<int16_t> avx2(block, block + 64);
		dorv_idct_avx2(avx2.data());
		EXPECT_EQ(avx2, expected);
	}
	return expected;
}

TEST(InverseDct, WorkedBlocks)
{
	const struct
	{
		int index, value;
		int16_t row[8];
	} cases[] = {
		{ 0, 8, { 1, 1, 1, 1, 1, 1, 1, 1 } },
		{ 0, -8, { -1, -1, -1, -1, -1, -1, -1, -1 } },
		// Nothing is clipped: the store clips the pixels.
		{ 0, 2048, { 256, 256, 256, 256, 256, 256, 256, 256 } },
		{ 1, 16, { 3, 2, 2, 1, -1, -2, -2, -3 } },
	};
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.value);
		int16_t block[64] = {};
		block[c.index] = (int16_t)c.value;
		reference_idct_t reference;
		std::vector<int16_t> out = every_form(block, &reference);
		for(int r = 0; r < 8; r++)
			for(int i = 0; i < 8; i++) EXPECT_EQ(out[8 * r + i], c.row[i]) << r << "," << i;
	}
	// The row pass of a lone DC term of 8 gives 64 in row 0.
	int16_t row[8] = { 8 };
	dorvvideo_idct_row_pass(row);
	for(int i = 0; i < 8; i++) EXPECT_EQ(row[i], 64);
}

// The random numbers of IEEE 1180-1990.
struct ieee_random_t
{
	// The generator's 32-bit state, wrapping as the original's long did.
	uint32_t state = 1;
	long operator()(long low, long high)
	{
		state = state * 1103515245u + 12345u;
		const long i = (long)(state & 0x7ffffffe);
		const double x = (double)i / (double)0x7fffffff * (double)(low + high + 1);
		return (long)x - low;
	}
};

// The exact transforms, separable: out = C^T in C (forward) or C in C^T.
struct exact_dct_t
{
	double c[8][8];
	exact_dct_t()
	{
		for(int x = 0; x < 8; x++)
			for(int u = 0; u < 8; u++)
				c[x][u] = (u ? 1.0 : std::sqrt(0.5)) * 0.5 * std::cos((2 * x + 1) * u * M_PI / 16);
	}
	// inverse 0: spatial to frequency; 1: back.
	void run(const double *in, double *out, int inverse) const
	{
		double t[64];
		for(int r = 0; r < 8; r++)
			for(int k = 0; k < 8; k++)
			{
				double sum = 0;
				for(int i = 0; i < 8; i++) sum += in[8 * r + i] * (inverse ? c[k][i] : c[i][k]);
				t[8 * r + k] = sum;
			}
		for(int col = 0; col < 8; col++)
			for(int k = 0; k < 8; k++)
			{
				double sum = 0;
				for(int i = 0; i < 8; i++) sum += t[8 * i + col] * (inverse ? c[k][i] : c[i][k]);
				out[8 * k + col] = sum;
			}
	}
};

TEST(InverseDct, Ieee1180RandomBlocks)
{
	const struct
	{
		long low, high;
		int sign;
	} ranges[] = { { 256, 255, 1 },  { 5, 5, 1 },  { 300, 300, 1 },
				   { 256, 255, -1 }, { 5, 5, -1 }, { 300, 300, -1 } };
	const int blocks = 10000;
	const exact_dct_t exact;
	for(const auto &range : ranges)
	{
		SCOPED_TRACE(std::to_string(range.low) + "/" + std::to_string(range.high) + " sign " +
					 std::to_string(range.sign));
		ieee_random_t random;
		reference_idct_t reference;
		double error[64] = {}, square[64] = {};
		int peak = 0;
		for(int n = 0; n < blocks; n++)
		{
			double pixels[64], frequencies[64], back[64];
			for(int i = 0; i < 64; i++)
				pixels[i] = (double)(range.sign * random(range.low, range.high));
			// The exact forward transform, rounded and kept to 12 bits.
			exact.run(pixels, frequencies, 0);
			int16_t coefficients[64];
			double rounded[64];
			for(int i = 0; i < 64; i++)
			{
				coefficients[i] = (int16_t)std::clamp(std::lround(frequencies[i]), -2048l, 2047l);
				rounded[i] = coefficients[i];
			}
			std::vector<int16_t> out = every_form(coefficients, &reference);
			exact.run(rounded, back, 1);
			for(int i = 0; i < 64; i++)
			{
				const long ideal = std::clamp(std::lround(back[i]), -256l, 255l);
				const long own = std::clamp((long)out[i], -256l, 255l);
				const int e = (int)(own - ideal);
				peak = std::max(peak, std::abs(e));
				error[i] += e;
				square[i] += e * e;
			}
		}
		EXPECT_LE(peak, 1);
		double total_error = 0, total_square = 0;
		for(int i = 0; i < 64; i++)
		{
			EXPECT_LE(std::fabs(error[i] / blocks), 0.015) << i;
			EXPECT_LE(square[i] / blocks, 0.06) << i;
			total_error += error[i];
			total_square += square[i];
		}
		EXPECT_LE(std::fabs(total_error / (64.0 * blocks)), 0.0015);
		EXPECT_LE(total_square / (64.0 * blocks), 0.02);
		// Sound blocks never take the 32-bit arithmetic to its limit.
		EXPECT_LT(reference.largest, (int64_t)1 << 31);
	}
	// All zero in, all zero out.
	int16_t zero[64] = {};
	reference_idct_t reference;
	std::vector<int16_t> out = every_form(zero, &reference);
	EXPECT_EQ(out, std::vector<int16_t>(64, 0));
}

// Blocks no encoder makes: every coefficient at the ends of 16 bits, and
// random 16-bit values.  The 32-bit arithmetic would overflow on some of
// them; every form still gives the exact result.
TEST(InverseDct, ExtremeBlocksGiveTheExactResult)
{
	std::mt19937 random(1180);
	reference_idct_t reference;
	for(int n = 0; n < 20000; n++)
	{
		int16_t block[64];
		for(int i = 0; i < 64; i++)
		{
			switch(n % 4)
			{
				case 0: block[i] = (int16_t)(random() & 1 ? 32767 : -32768); break;
				case 1: block[i] = (int16_t)random(); break;
				case 2: block[i] = (int16_t)(random() % 4096 - 2048); break;
				default: block[i] = random() % 8 ? 0 : (int16_t)random(); break;
			}
		}
		every_form(block, &reference);
		if(HasFailure()) break;
	}
	EXPECT_GE(reference.largest, (int64_t)1 << 31);
}

} // namespace
