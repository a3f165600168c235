// Separable inverse DCT in single precision: the products cannot overflow
// whatever the coefficients.
#include "video.h"

#include <cmath>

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

void dorv_idct(int16_t *block)
{
	float tmp[64];
	for(int r = 0; r < 8; r++)
	{
		const int16_t *in = block + r * 8;
		float *out = tmp + r * 8;
		int nonzero = 0;
		for(int u = 0; u < 8; u++) nonzero |= in[u];
		if(!nonzero)
		{
			for(int x = 0; x < 8; x++) out[x] = 0;
			continue;
		}
		for(int x = 0; x < 8; x++)
		{
			const float *c = table.c[x];
			out[x] = c[0] * in[0] + c[1] * in[1] + c[2] * in[2] + c[3] * in[3] + c[4] * in[4] +
					 c[5] * in[5] + c[6] * in[6] + c[7] * in[7];
		}
	}
	for(int col = 0; col < 8; col++)
	{
		for(int y = 0; y < 8; y++)
		{
			const float *c = table.c[y];
			float v = 0;
			for(int u = 0; u < 8; u++) v += c[u] * tmp[u * 8 + col];
			long r = std::lround(v);
			block[y * 8 + col] = (int16_t)(r < -256 ? -256 : r > 255 ? 255 : r);
		}
	}
}
