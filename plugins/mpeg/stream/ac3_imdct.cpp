// The inverse transform of AC3: a 512-sample block from 256 coefficients
// through one 128-point complex transform, or two 256-sample blocks through
// two 64-point ones, then the window and the overlap with the channel's
// previous block.
#include "ac3.h"

namespace {

// z[n] = sum over k of Z[k] e^(-i 2 pi k n / size), in place, for size 128
// or 64; the input is given in bit-reversed order.
void fft(float *re, float *im, int size)
{
	const dorvaudio_ac3_tables_t &t = dorvaudio_ac3_tables();
	// The first two stages, whose twiddles are 1 and -i, as one pass.
	for(int a = 0; a < size; a += 4)
	{
		const float r0 = re[a] + re[a + 1], i0 = im[a] + im[a + 1];
		const float r1 = re[a] - re[a + 1], i1 = im[a] - im[a + 1];
		const float r2 = re[a + 2] + re[a + 3], i2 = im[a + 2] + im[a + 3];
		const float r3 = re[a + 2] - re[a + 3], i3 = im[a + 2] - im[a + 3];
		re[a] = r0 + r2;
		im[a] = i0 + i2;
		re[a + 2] = r0 - r2;
		im[a + 2] = i0 - i2;
		// (r3 + i i3) times -i.
		re[a + 1] = r1 + i3;
		im[a + 1] = i1 - r3;
		re[a + 3] = r1 - i3;
		im[a + 3] = i1 + r3;
	}
	for(int half = 4; half < size; half *= 2)
	{
		const int step = 128 / (2 * half);
		for(int k = 0; k < half; k++)
		{
			const float wr = t.root_re[k * step], wi = t.root_im[k * step];
			for(int a = k; a < size; a += 2 * half)
			{
				const int b = a + half;
				const float br = re[b] * wr - im[b] * wi;
				const float bi = re[b] * wi + im[b] * wr;
				re[b] = re[a] - br;
				im[b] = im[a] - bi;
				re[a] += br;
				im[a] += bi;
			}
		}
	}
}

// One complex transform of size n (128 or 64) over the coefficients x[0],
// x[stride], ... of a transform of 2n coefficients, with its twiddles.
void transform(const float *x, int stride, int n, const float *xcos, const float *xsin,
			   const uint8_t *reverse, float *yr, float *yi)
{
	float re[128], im[128];
	const int last = 2 * n - 1;
	for(int k = 0; k < n; k++)
	{
		const float even = x[2 * k * stride], odd = x[(last - 2 * k) * stride];
		const int r = reverse[k];
		re[r] = odd * xcos[k] - even * xsin[k];
		im[r] = -even * xcos[k] - odd * xsin[k];
	}
	fft(re, im, n);
	for(int k = 0; k < n; k++)
	{
		yr[k] = re[k] * xcos[k] + im[k] * xsin[k];
		yi[k] = re[k] * xsin[k] - im[k] * xcos[k];
	}
}

} // namespace

void dorvaudio_ac3_imdct(float *coef, float *delay, int short_blocks, float *out, int stride)
{
	const dorvaudio_ac3_tables_t &t = dorvaudio_ac3_tables();
	const float *w = t.window;
	// x: the windowed 512 samples; the first half is added to the delay
	// and goes out, the second half becomes the new delay.
	float x[512];
	if(!short_blocks)
	{
		float yr[128], yi[128];
		transform(coef, 1, 128, t.xcos1, t.xsin1, t.bit_reverse128, yr, yi);
		for(int n = 0; n < 64; n++)
		{
			x[2 * n] = -yi[64 + n] * w[2 * n];
			x[2 * n + 1] = yr[63 - n] * w[2 * n + 1];
			x[128 + 2 * n] = -yr[n] * w[128 + 2 * n];
			x[129 + 2 * n] = yi[127 - n] * w[129 + 2 * n];
			x[256 + 2 * n] = -yr[64 + n] * w[255 - 2 * n];
			x[257 + 2 * n] = yi[63 - n] * w[254 - 2 * n];
			x[384 + 2 * n] = yi[n] * w[127 - 2 * n];
			x[385 + 2 * n] = -yr[127 - n] * w[126 - 2 * n];
		}
	}
	else
	{
		// Each short transform covers one half of the block, its aliasing
		// mirrored about that half's centre, where the neighbouring long
		// blocks' aliasing lies.
		float y1r[64], y1i[64], y2r[64], y2i[64];
		transform(coef, 2, 64, t.xcos2, t.xsin2, t.bit_reverse64, y1r, y1i);
		transform(coef + 1, 2, 64, t.xcos2, t.xsin2, t.bit_reverse64, y2r, y2i);
		for(int n = 0; n < 64; n++)
		{
			x[2 * n] = -y1i[n] * w[2 * n];
			x[2 * n + 1] = y1r[63 - n] * w[2 * n + 1];
			x[128 + 2 * n] = -y1r[n] * w[128 + 2 * n];
			x[129 + 2 * n] = y1i[63 - n] * w[129 + 2 * n];
			x[256 + 2 * n] = -y2r[n] * w[255 - 2 * n];
			x[257 + 2 * n] = y2i[63 - n] * w[254 - 2 * n];
			x[384 + 2 * n] = y2i[n] * w[127 - 2 * n];
			x[385 + 2 * n] = -y2r[63 - n] * w[126 - 2 * n];
		}
	}
	for(int n = 0; n < 256; n++)
	{
		out[n * stride] = x[n] + delay[n];
		delay[n] = x[256 + n];
	}
}
