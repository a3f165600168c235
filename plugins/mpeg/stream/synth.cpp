// The polyphase synthesis filter bank of MPEG audio: 32 subband samples of
// one channel become 32 output samples, through the matrixing into the
// channel's 1024-value history and the 512-tap window.
#include "audio.h"

#include <cmath>
#include <cstring>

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
	// The fast 32-point cosine transform's factors: stage s (blocks of
	// n = 32 >> s values) multiplies the difference of the pair i and
	// n - 1 - i by 1 / (2 cos(pi (2i + 1) / 2n)).  cosines + offsets[s] is
	// the table of stage s.
	float cosines[31];

	SynthTables()
	{
		for(int i = 0; i <= 256; i++) window[i] = window_half[i] / 65536.0f;
		// D[512 - i] is -D[i], except at the multiples of 64, where it is D[i].
		for(int i = 1; i < 256; i++) window[512 - i] = i % 64 ? -window[i] : window[i];
		int at = 0;
		for(int n = 32; n > 1; n /= 2)
			for(int i = 0; i < n / 2; i++)
				cosines[at++] = (float)(0.5 / std::cos(M_PI * (2 * i + 1) / (2 * n)));
	}
};

// Eight floats, added and multiplied lane by lane: one register where the
// processor has 256-bit vectors, two elsewhere.
typedef float Lanes __attribute__((vector_size(32)));

// The same at any float's address.
typedef float LanesAt __attribute__((vector_size(32), aligned(4), may_alias));

#define LANES_AT(p) (*(const LanesAt *)(p))

constexpr int stage_offset(int n) { return n == 32 ? 0 : 32 - n; }

// X[k] = sum of x[i] cos(pi (2i + 1) k / 2N): the even outputs are the
// transform of the mirrored sums, the odd ones the sums of neighbouring
// outputs of the transform of the weighted differences.
template <int N>
__attribute__((always_inline)) inline void fast_dct(const float *cosines, const float *x,
													float *out)
{
	if constexpr(N == 1)
		out[0] = x[0];
	else
	{
		const float *c = cosines + stage_offset(N);
		float sums[N / 2], differences[N / 2], even[N / 2], odd[N / 2];
		for(int i = 0; i < N / 2; i++)
		{
			sums[i] = x[i] + x[N - 1 - i];
			differences[i] = (x[i] - x[N - 1 - i]) * c[i];
		}
		fast_dct<N / 2>(cosines, sums, even);
		fast_dct<N / 2>(cosines, differences, odd);
		for(int k = 0; k < N / 2 - 1; k++)
		{
			out[2 * k] = even[k];
			out[2 * k + 1] = odd[k] + odd[k + 1];
		}
		out[N - 2] = even[N / 2 - 1];
		out[N - 1] = odd[N / 2 - 1];
	}
}

// The eight lanes in the opposite order.
#define REVERSED(v) __builtin_shufflevector((v), (v), 7, 6, 5, 4, 3, 2, 1, 0)

// The 32-point transform, its first stage eight values at a time.
__attribute__((always_inline)) inline void fast_dct32(const float *cosines, const float *x,
													  float *out)
{
	const Lanes low = LANES_AT(x), high = LANES_AT(x + 8);
	const Lanes top = REVERSED(LANES_AT(x + 24)), upper = REVERSED(LANES_AT(x + 16));
	float sums[16], differences[16], even[16], odd[16];
	*(LanesAt *)sums = low + top;
	*(LanesAt *)(sums + 8) = high + upper;
	*(LanesAt *)differences = (low - top) * LANES_AT(cosines);
	*(LanesAt *)(differences + 8) = (high - upper) * LANES_AT(cosines + 8);
	fast_dct<16>(cosines, sums, even);
	fast_dct<16>(cosines, differences, odd);
	for(int k = 0; k < 15; k++)
	{
		out[2 * k] = even[k];
		out[2 * k + 1] = odd[k] + odd[k + 1];
	}
	out[30] = even[15];
	out[31] = odd[15];
}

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

namespace {

// One synthesis step; compiled twice below, for processors with 256-bit
// vectors and for all others.
__attribute__((always_inline)) inline void synthesise(dorvaudio_t *audio, const float *subbands,
													  int channel, float *out, int stride)
{
	const SynthTables &t = tables();
	float *v = audio->synth_history[channel].data();
	int &offset = audio->synth_offset[channel];
	// The history shifts by 64: the newest values go in front of the oldest.
	offset = (offset - 64) & 1023;
	// The matrixed values V[i] = sum of cos((16 + i)(2k + 1) pi / 64) S[k]
	// come from the 32-point cosine transform X of the subband samples: V[i]
	// is X[16 + i] for i below 16, 0 at 16, -X[48 - i] up to 47 and
	// -X[i - 48] from 48 on.
	float x[32];
	fast_dct32(t.cosines, subbands, x);
	float *values = v + offset;
	for(int i = 0; i < 16; i++) values[i] = x[16 + i];
	values[16] = 0;
	for(int i = 17; i < 48; i++) values[i] = -x[48 - i];
	for(int i = 48; i < 64; i++) values[i] = -x[i - 48];

	// The window: 16 products a sample, eight samples at a time.  The ring's
	// blocks of 32 start at multiples of 32, so none runs over its end.
	Lanes samples[4];
	for(int j = 0; j < 4; j++)
	{
		Lanes sum = {};
		for(int i = 0; i < 8; i++)
		{
			const float *w = t.window + 64 * i + 8 * j;
			const float *h0 = v + ((offset + 128 * i) & 1023) + 8 * j;
			const float *h1 = v + ((offset + 128 * i + 96) & 1023) + 8 * j;
			sum += LANES_AT(w) * LANES_AT(h0) + LANES_AT(w + 32) * LANES_AT(h1);
		}
		samples[j] = sum;
	}
	const float *flat = (const float *)samples;
	for(int j = 0; j < 32; j++) out[j * stride] = flat[j];
}

} // namespace

__attribute__((target("avx2"))) void dorvaudio_synth_avx2(dorvaudio_t *audio, const float *subbands,
														  int channel, float *out, int stride)
{
	synthesise(audio, subbands, channel, out, stride);
}

void dorvaudio_synth_plain(dorvaudio_t *audio, const float *subbands, int channel, float *out,
						   int stride)
{
	synthesise(audio, subbands, channel, out, stride);
}

int dorvaudio_synth_avx2_available() { return __builtin_cpu_supports("avx2"); }

// The form for the processor is chosen once, at the first call; both do
// the same float arithmetic.
void dorvaudio_synth(dorvaudio_t *audio, const float *subbands, int channel, float *out, int stride)
{
	static const auto chosen =
		dorvaudio_synth_avx2_available() ? dorvaudio_synth_avx2 : dorvaudio_synth_plain;
	chosen(audio, subbands, channel, out, stride);
}

void dorvaudio_synth_mono(dorvaudio_t *audio, const float *subbands, float *out, int64_t *index)
{
	dorvaudio_synth(audio, subbands, 0, out + *index, 1);
	*index += 32;
}

#undef LANES_AT
#undef REVERSED
