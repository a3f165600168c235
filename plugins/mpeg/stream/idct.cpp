// Separable inverse DCT in single precision: the products cannot overflow
// whatever the coefficients.
#include "video.h"

#include <cmath>
#include <cstring>

namespace {

struct idct_table_t
{
	float c[8][8];
	idct_table_t()
	{
		for(int x = 0; x < 8; x++)
			for(int u = 0; u < 8; u++)
				c[x][u] = (float)((u ? 1.0 : std::sqrt(0.5)) * 0.5 *
								  std::cos((2 * x + 1) * u * M_PI / 16));
	}
};

const idct_table_t table;

} // namespace

// Rounds half away from zero and keeps the result in the range of a
// residual.
static inline int16_t residual(float v)
{
	int r = (int)(v + (v < 0 ? -0.5f : 0.5f));
	return (int16_t)(r < -256 ? -256 : r > 255 ? 255 : r);
}

void dorv_idct(int16_t *block)
{
	// Many blocks, most of all in predicted pictures, hold a DC term only,
	// whose transform is flat.
	int rows = 0;
	for(int r = 0; r < 8; r++)
	{
		uint64_t a, b;
		memcpy(&a, block + r * 8, 8);
		memcpy(&b, block + r * 8 + 4, 8);
		if(a | b) rows |= 1 << r;
	}
	if(rows == 1 && !(block[1] | block[2] | block[3] | block[4] | block[5] | block[6] | block[7]))
	{
		int16_t v = residual(block[0] * 0.125f);
		for(int i = 0; i < 64; i++) block[i] = v;
		return;
	}
	float tmp[64];
	for(int r = 0; r < 8; r++)
	{
		const int16_t *in = block + r * 8;
		float *out = tmp + r * 8;
		if(!(rows & (1 << r))) continue;
		if(!(in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]))
		{
			// A row of its first term only is flat too.
			const float f = table.c[0][0] * in[0];
			for(int x = 0; x < 8; x++) out[x] = f;
			continue;
		}
		for(int x = 0; x < 8; x++)
		{
			const float *c = table.c[x];
			out[x] = c[0] * in[0] + c[1] * in[1] + c[2] * in[2] + c[3] * in[3] + c[4] * in[4] +
					 c[5] * in[5] + c[6] * in[6] + c[7] * in[7];
		}
	}
	// Columns eight at a time, over the rows that hold anything.
	for(int y = 0; y < 8; y++)
	{
		const float *c = table.c[y];
		float acc[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
		for(int u = 0; u < 8; u++)
		{
			if(!(rows & (1 << u))) continue;
			const float k = c[u];
			const float *t = tmp + u * 8;
			for(int col = 0; col < 8; col++) acc[col] += k * t[col];
		}
		for(int col = 0; col < 8; col++) block[y * 8 + col] = residual(acc[col]);
	}
}
