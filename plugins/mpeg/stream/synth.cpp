// The polyphase synthesis filter bank of MPEG audio: 32 subband samples of
// one channel become 32 output samples, through the matrixing into the
// channel's 1024-value history and the 512-tap window.
#include "audio.h"

#include <cmath>

namespace {

// The window coefficients D[0..256] of the standard's synthesis window,
// times 65536; the other half mirrors them.
const int32_t window_half[257] = {
	0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,
	-3,     -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,
	-13,    -14,    -16,    -17,    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,
	-41,    -45,    -49,    -53,    -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,
	-104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,   -161,   -169,   -176,   -183,
	-190,   -196,   -202,   -208,   213,    218,    222,    225,    227,    228,    228,    227,
	224,    221,    215,    208,    200,    189,    177,    163,    146,    127,    106,    83,
	57,     29,     -2,     -36,    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,
	-459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,
	-1283,  -1356,  -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,
	-2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,   1952,   1893,
	1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,    185,
	-45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,  -3004,  -3351,
	-3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
	-7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,
	-9966,  -9935,  -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,
	6574,   5959,   5288,   4561,   3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,
	-4533,  -5818,  -7154,  -8540,  -9975,  -11455, -12980, -14548, -16155, -17799, -19478, -21189,
	-22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006,
	-44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
	-64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
	-74313, -74630, -74856, -74992, 75038,
};

struct SynthTables
{
	float window[512];
	// matrix[k][i] = cos((16 + i)(2k + 1) pi / 64), by subband first so that
	// the products of one subband run along the values.
	float matrix[32][64];

	SynthTables()
	{
		for(int i = 0; i <= 256; i++) window[i] = window_half[i] / 65536.0f;
		// D[512 - i] is -D[i], except at the multiples of 64, where it is D[i].
		for(int i = 1; i < 256; i++) window[512 - i] = i % 64 ? -window[i] : window[i];
		for(int i = 0; i < 64; i++)
			for(int k = 0; k < 32; k++)
				matrix[k][i] = (float)std::cos((16 + i) * (2 * k + 1) * M_PI / 64);
	}
};

const SynthTables &tables()
{
	static const SynthTables built;
	return built;
}

} // namespace

int dorvaudio_build_tables(dorvaudio_t *)
{
	tables();
	return 0;
}

void dorvaudio_reset_synthesis(dorvaudio_t *audio)
{
	for(auto &history : audio->synth_history) history.fill(0.0f);
	audio->synth_offset[0] = audio->synth_offset[1] = 0;
	dorvaudio_reset_layer3(audio);
}

void dorvaudio_synth(dorvaudio_t *audio, const float *subbands, int channel, float *out, int stride)
{
	const SynthTables &t = tables();
	float *v = audio->synth_history[channel].data();
	int &offset = audio->synth_offset[channel];
	// The history shifts by 64: the newest values go in front of the oldest.
	offset = (offset - 64) & 1023;
	// Only 33 of the 64 matrixed values are distinct: with j = 16 + i, the
	// cosine at 64 - j is the negative of that at j and the cosine at 128 - j
	// equals it.  The ring is kept twice over, so that the window reads 544
	// values in a row from the offset.
	float low[16] = {}, high[16] = {}, low_last = 0, high_last = 0;
	for(int k = 0; k < 32; k++)
	{
		const float *row = t.matrix[k];
		const float x = subbands[k];
		for(int i = 0; i < 16; i++) low[i] += row[i] * x;
		for(int i = 0; i < 16; i++) high[i] += row[32 + i] * x;
		low_last += row[16] * x;
		high_last += row[48] * x;
	}
	float values[64];
	for(int i = 0; i < 16; i++) values[i] = low[i];
	for(int i = 0; i < 16; i++) values[32 + i] = high[i];
	values[16] = low_last;
	values[48] = high_last;
	for(int i = 17; i < 32; i++) values[i] = -values[32 - i];
	for(int i = 49; i < 64; i++) values[i] = values[96 - i];
	for(int i = 0; i < 64; i++) v[offset + i] = v[offset + 1024 + i] = values[i];

	float sums[32] = {};
	const float *history = v + offset;
	for(int i = 0; i < 8; i++)
	{
		const float *w0 = t.window + 64 * i, *w1 = w0 + 32;
		const float *v0 = history + 128 * i, *v1 = v0 + 96;
		for(int j = 0; j < 32; j++) sums[j] += w0[j] * v0[j] + w1[j] * v1[j];
	}
	for(int j = 0; j < 32; j++) out[j * stride] = sums[j];
}
