// MPEG audio layer 3 frames: side information, scale factors, Huffman
// decoding of the main data through a bounded reader, requantisation,
// stereo processing, alias reduction and the hybrid filter bank, then the
// shared synthesis.  The main data of a frame may begin in the frames before
// it (the bit reservoir): each frame is kept in one of two buffers, with the
// bytes it borrows copied in front of its own.
#include "audio.h"
#include "layer3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Four floats, added and multiplied lane by lane.
typedef float Lanes __attribute__((vector_size(16)));

// Where a frame's bytes start in its buffer: room for 511 borrowed bytes.
constexpr int frame_offset = 512;
constexpr int frame_room = (int)sizeof(dorvaudio_layer3_t::frame_buffers[0]) - frame_offset;
// Gains in quarter powers of two, from 2^(min_quarter / 4) up.
constexpr int min_quarter = -576;
constexpr int max_quarter = 63;

// One level of a Huffman lookup: a leaf gives the entry index and the bits
// its code takes at this level; a branch the start and width of the next
// level.
struct HuffmanEntry
{
	int32_t value;
	uint8_t length;
	uint8_t sub_bits;
};

struct HuffmanDecoder
{
	std::vector<HuffmanEntry> entries;
	int root_bits = 0;
};

struct Code
{
	uint32_t code;
	int length;
	int value;
};

void build_level(HuffmanDecoder &decoder, size_t base, int width, const std::vector<Code> &codes)
{
	std::vector<std::vector<Code>> longer((size_t)1 << width);
	for(const Code &c : codes)
	{
		if(c.length <= width)
		{
			const uint32_t first = c.code << (width - c.length);
			for(uint32_t i = 0; i < (1u << (width - c.length)); i++)
				decoder.entries[base + first + i] = { c.value, (uint8_t)c.length, 0 };
			continue;
		}
		const int rest = c.length - width;
		longer[c.code >> rest].push_back({ c.code & ((1u << rest) - 1), rest, c.value });
	}
	for(size_t prefix = 0; prefix < longer.size(); prefix++)
	{
		if(longer[prefix].empty()) continue;
		int longest = 0;
		for(const Code &c : longer[prefix]) longest = std::max(longest, c.length);
		const int sub = std::min(longest, 6);
		const size_t at = decoder.entries.size();
		decoder.entries.resize(at + ((size_t)1 << sub));
		decoder.entries[base + prefix] = { (int32_t)at, 0, (uint8_t)sub };
		build_level(decoder, at, sub, longer[prefix]);
	}
}

// pairs: a big-value table, whose leaves then hold the pair (x, y) of
// entry x * xlen + y as x * 16 + y, so that decoding needs no division.
HuffmanDecoder build_decoder(const dorv_l3_huffman_t &table, bool pairs)
{
	HuffmanDecoder decoder;
	if(!table.codes) return decoder;
	const int entries = table.xlen * table.xlen;
	std::vector<Code> codes;
	int longest = 0;
	for(int i = 0; i < entries; i++)
	{
		codes.push_back({ table.codes[i], table.lengths[i],
						  pairs ? (i / table.xlen) * 16 + i % table.xlen : i });
		longest = std::max(longest, (int)table.lengths[i]);
	}
	decoder.root_bits = std::min(longest, 8);
	decoder.entries.resize((size_t)1 << decoder.root_bits);
	build_level(decoder, 0, decoder.root_bits, codes);
	return decoder;
}

struct Layer3Tables
{
	// 0..31 the big-value tables, 32 and 33 the count1 tables.
	HuffmanDecoder huffman[34];
	float pow43[8207];
	float quarter[max_quarter - min_quarter + 1];
	float cs[8], ca[8];
	// The 36-point inverse transform: of its 36 outputs only 18 differ (out
	// 17 - i is -out i, out 35 - i is out 18 + i), rows 0..8 and 18..26 of
	// the cosines, here as rows 0..17.  Then the windows of block types 0, 1
	// and 3 (2 unused).
	float long_cosines[18][18];
	// The same cosines by input: long_by_input[k][row], rows 18 and 19 zero,
	// so that the transform runs four rows at a time.
	alignas(16) float long_by_input[18][20];
	float long_windows[4][36];
	// The 12-point transform of one short window times its window.
	float short_transform[12][6];
	// Intensity ratios (left, right): MPEG-1 by position, plain and for M/S
	// frames; the low sampling frequencies by M/S, intensity scale and
	// position.
	float ratio1[2][16][2];
	float ratio2[2][2][32][2];

	Layer3Tables()
	{
		for(int t = 0; t < 32; t++) huffman[t] = build_decoder(dorv_l3_huffman_tables[t], true);
		for(int t = 0; t < 2; t++) huffman[32 + t] = build_decoder(dorv_l3_count1_tables[t], false);
		for(int n = 0; n < 8207; n++) pow43[n] = (float)std::pow((double)n, 4.0 / 3.0);
		for(int q = min_quarter; q <= max_quarter; q++)
			quarter[q - min_quarter] = (float)std::pow(2.0, q / 4.0);
		const double c[8] = { -0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037 };
		for(int i = 0; i < 8; i++)
		{
			const double root = std::sqrt(1 + c[i] * c[i]);
			cs[i] = (float)(1 / root);
			ca[i] = (float)(c[i] / root);
		}
		for(int row = 0; row < 18; row++)
		{
			const int i = row < 9 ? row : row + 9;
			for(int k = 0; k < 18; k++)
				long_cosines[row][k] = (float)std::cos(M_PI / 72 * (2 * i + 19) * (2 * k + 1));
		}
		for(int k = 0; k < 18; k++)
			for(int row = 0; row < 20; row++)
				long_by_input[k][row] = row < 18 ? long_cosines[row][k] : 0.0f;
		for(int type = 0; type < 4; type++)
			for(int i = 0; i < 36; i++) long_windows[type][i] = (float)window(type, i);
		for(int i = 0; i < 12; i++)
			for(int k = 0; k < 6; k++)
				short_transform[i][k] = (float)(std::sin(M_PI / 12 * (i + 0.5)) *
												std::cos(M_PI / 24 * (2 * i + 7) * (2 * k + 1)));
		for(int ms = 0; ms < 2; ms++)
		{
			const double scale = ms ? std::sqrt(2.0) : 1.0;
			for(int p = 0; p < 16; p++)
			{
				double left = 1, right = 0;
				if(p != 6)
				{
					const double t = std::tan(p * M_PI / 12);
					left = t / (1 + t);
					right = 1 / (1 + t);
				}
				ratio1[ms][p][0] = (float)(left * scale);
				ratio1[ms][p][1] = (float)(right * scale);
			}
			for(int j = 0; j < 2; j++)
			{
				const double base = std::pow(2.0, -0.25 * (j + 1));
				for(int p = 0; p < 32; p++)
				{
					double left = 1, right = 1;
					if(p & 1)
						left = std::pow(base, (p + 1) / 2);
					else
						right = std::pow(base, p / 2);
					ratio2[ms][j][p][0] = (float)(left * scale);
					ratio2[ms][j][p][1] = (float)(right * scale);
				}
			}
		}
	}

	// The windows of the normal, start, short-as-long (unused) and stop
	// blocks.
	static double window(int type, int i)
	{
		const double long_window = std::sin(M_PI / 36 * (i + 0.5));
		switch(type)
		{
			case 1:
				if(i < 18) return long_window;
				if(i < 24) return 1;
				if(i < 30) return std::sin(M_PI / 12 * (i - 18 + 0.5));
				return 0;
			case 3:
				if(i < 6) return 0;
				if(i < 12) return std::sin(M_PI / 12 * (i - 6 + 0.5));
				if(i < 18) return 1;
				return long_window;
			default: return long_window;
		}
	}

	float gain(int q) const
	{
		return q < min_quarter ? 0.0f : quarter[std::min(q, max_quarter) - min_quarter];
	}
};

const Layer3Tables &tables()
{
	static const Layer3Tables built;
	return built;
}

int huffman_decode(const HuffmanDecoder &decoder, dorv_l3_bits_t &bits)
{
	size_t base = 0;
	int width = decoder.root_bits;
	for(;;)
	{
		const HuffmanEntry &e = decoder.entries[base + bits.peek(width)];
		if(!e.sub_bits)
		{
			bits.position += e.length;
			return e.value;
		}
		bits.position += width;
		base = e.value;
		width = e.sub_bits;
	}
}

struct Granule
{
	int part2_3_length;
	int big_values;
	int global_gain;
	int scalefac_compress;
	int window_switching;
	int block_type;
	int mixed;
	int table_select[3];
	int subblock_gain[3];
	int region1start;
	int region2start;
	int preflag;
	int scalefac_scale;
	int count1table_select;
};

struct SideInfo
{
	int main_data_begin;
	int scfsi[2];
	Granule granules[2][2];
};

struct ScaleFactors
{
	int l[23];
	int s[13][3];
	// In the right channel of low-sampling-frequency intensity frames: the
	// position that marks a band without intensity, the largest value the
	// band's scale factor can take (none for a band coded with no bits).
	int max_l[23];
	int max_s[13];
};

// What the decode of one channel's granule leaves for the stereo and filter
// steps: the highest band holding a value (plus one), per short window and
// for the long bands, and the lines up to which values may be nonzero.
struct Extent
{
	int long_bound;
	int short_bound[3];
	int lines;
};

bool short_blocks(const Granule &g) { return g.window_switching && g.block_type == 2; }

int read_side_info(dorvaudio_t *audio, dorv_l3_bits_t &bits, SideInfo &info, int channels)
{
	const int lsf = audio->lsf;
	info.main_data_begin = bits.get(lsf ? 8 : 9);
	bits.get(lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
	if(!lsf)
		for(int ch = 0; ch < channels; ch++) info.scfsi[ch] = bits.get(4);
	const dorv_l3_bands_t &bands = dorv_l3_bands[audio->sampling_frequency_code];
	for(int gr = 0; gr < (lsf ? 1 : 2); gr++)
		for(int ch = 0; ch < channels; ch++)
		{
			Granule &g = info.granules[gr][ch];
			g = Granule{};
			g.part2_3_length = bits.get(12);
			g.big_values = bits.get(9);
			if(g.big_values > 288)
			{
				fprintf(stderr, "dorv_III_get_side_info: big_values too large!\n");
				g.big_values = 288;
			}
			g.global_gain = bits.get(8);
			g.scalefac_compress = bits.get(lsf ? 9 : 4);
			g.window_switching = bits.get(1);
			if(g.window_switching)
			{
				g.block_type = bits.get(2);
				g.mixed = bits.get(1);
				g.table_select[0] = bits.get(5);
				g.table_select[1] = bits.get(5);
				for(int w = 0; w < 3; w++) g.subblock_gain[w] = bits.get(3);
				if(!g.block_type)
				{
					fprintf(stderr,
							"dorv_III_get_side_info: Blocktype == 0 and window-switching == 1 not "
							"allowed.\n");
					return 1;
				}
				if(g.block_type != 2) g.mixed = 0;
				// Region 0 ends after short band 2 or long band 7, in pairs.
				if(g.block_type == 2 && !g.mixed)
					g.region1start = 3 * bands.short_start[3] / 2;
				else
					g.region1start = bands.long_start[8] / 2;
				g.region2start = 288;
			}
			else
			{
				for(int r = 0; r < 3; r++) g.table_select[r] = bits.get(5);
				const int region0 = bits.get(4);
				const int region1 = bits.get(3);
				g.region1start = bands.long_start[region0 + 1] / 2;
				// The two counts can point past the last band; the region
				// then runs to the end.
				const int second = region0 + region1 + 2;
				g.region2start = second <= 22 ? bands.long_start[second] / 2 : 288;
			}
			if(!lsf) g.preflag = bits.get(1);
			g.scalefac_scale = bits.get(1);
			g.count1table_select = bits.get(1);
		}
	return 0;
}

// The first long band and short band of a mixed block's short part.
int mixed_long_bands(int lsf) { return lsf ? 6 : 8; }
constexpr int mixed_first_short = 3;

int read_scale_factors(dorvaudio_t *audio, dorv_l3_bits_t &bits, const Granule &g, int gr, int ch,
					   int scfsi, ScaleFactors &sf)
{
	const int64_t start = bits.position;
	std::memset(&sf, 0, sizeof(sf));
	const int slen1 = dorv_l3_slen[0][g.scalefac_compress & 15];
	const int slen2 = dorv_l3_slen[1][g.scalefac_compress & 15];
	int *saved = audio->layer3.scalefac[ch];
	if(short_blocks(g))
	{
		int first = 0;
		if(g.mixed)
		{
			for(int b = 0; b < 8; b++) sf.l[b] = bits.get(slen1);
			first = mixed_first_short;
		}
		for(int b = first; b < 12; b++)
			for(int w = 0; w < 3; w++) sf.s[b][w] = bits.get(b < 6 ? slen1 : slen2);
	}
	else
	{
		const int groups[5] = { 0, 6, 11, 16, 21 };
		for(int i = 0; i < 4; i++)
		{
			const bool keep = gr == 1 && (scfsi & (8 >> i));
			for(int b = groups[i]; b < groups[i + 1]; b++)
				sf.l[b] = keep ? saved[b] : (int)bits.get(i < 2 ? slen1 : slen2);
		}
		for(int b = 0; b < 21; b++) saved[b] = sf.l[b];
	}
	return (int)(bits.position - start);
}

int read_scale_factors_lsf(dorv_l3_bits_t &bits, const Granule &g, bool intensity_right,
						   ScaleFactors &sf, int &preflag)
{
	const int64_t start = bits.position;
	std::memset(&sf, 0, sizeof(sf));
	const dorv_l3_lsf_lengths_t lengths =
		dorvaudio_l3_lsf_lengths(g.scalefac_compress, intensity_right);
	preflag = lengths.preflag;
	const int block = short_blocks(g) ? (g.mixed ? 2 : 1) : 0;
	const uint8_t *counts = dorv_l3_lsf_partitions[lengths.partition][block];
	int k = 0;
	for(int part = 0; part < 4; part++)
	{
		const int slen = lengths.slen[part];
		for(int n = 0; n < counts[part]; n++, k++)
		{
			const int value = slen ? (int)bits.get(slen) : 0;
			// A band coded with no bits is always intensity-coded.
			const int max = slen ? (1 << slen) - 1 : 32;
			if(!block || (block == 2 && k < 6))
			{
				if(k < 22) sf.l[k] = value, sf.max_l[k] = max;
				continue;
			}
			const int at = block == 2 ? k - 6 + 3 * mixed_first_short : k;
			const int b = at / 3;
			if(b < 13)
			{
				sf.s[b][at % 3] = value;
				sf.max_s[b] = max;
			}
		}
	}
	// The bands past the last coded one take the position of that one.
	sf.max_l[21] = sf.max_l[20];
	sf.max_s[12] = sf.max_s[11];
	return (int)(bits.position - start);
}

// Huffman values of one granule and channel, in the order they are coded;
// 1 when the data overruns part2_3_length or names a table without codes.
int read_values(dorv_l3_bits_t &bits, const Granule &g, int64_t end, int values[576])
{
	const Layer3Tables &t = tables();
	const int big = g.big_values * 2;
	const int bounds[3] = { std::min(g.region1start * 2, big), std::min(g.region2start * 2, big),
							big };
	int i = 0;
	for(int region = 0; region < 3; region++)
	{
		const int table = g.table_select[region];
		const dorv_l3_huffman_t &spec = dorv_l3_huffman_tables[table];
		if(i < bounds[region] && !spec.codes)
		{
			if(table)
			{
				fprintf(stderr, "dorvaudio_III_dequantize_sample: no Huffman table %d\n", table);
				return 1;
			}
			for(; i < bounds[region]; i++) values[i] = 0;
			continue;
		}
		const HuffmanDecoder &decoder = t.huffman[table];
		for(; i < bounds[region]; i += 2)
		{
			const int entry = huffman_decode(decoder, bits);
			int x = entry >> 4, y = entry & 15;
			if(spec.linbits && x == 15) x += bits.get(spec.linbits);
			if(x && bits.get(1)) x = -x;
			if(spec.linbits && y == 15) y += bits.get(spec.linbits);
			if(y && bits.get(1)) y = -y;
			values[i] = x;
			values[i + 1] = y;
		}
	}
	if(bits.position > end)
	{
		fprintf(stderr, "dorvaudio_III_dequantize_sample: Can't rewind stream %d bits!\n",
				(int)(bits.position - end));
		return 1;
	}
	const HuffmanDecoder &quads = t.huffman[32 + g.count1table_select];
	while(i + 4 <= 576 && bits.position < end)
	{
		const int entry = huffman_decode(quads, bits);
		int v[4];
		for(int n = 0; n < 4; n++)
		{
			v[n] = (entry >> (3 - n)) & 1;
			if(v[n] && bits.get(1)) v[n] = -1;
		}
		// A quadruple that runs past the granule's bits is stuffing.
		if(bits.position > end) break;
		for(int n = 0; n < 4; n++) values[i + n] = v[n];
		i += 4;
	}
	for(; i < 576; i++) values[i] = 0;
	return 0;
}

inline float requantise(const Layer3Tables &t, int value, float gain)
{
	if(!value) return 0.0f;
	const int magnitude = std::min(std::abs(value), 8206);
	const float x = t.pow43[magnitude] * gain;
	return value < 0 ? -x : x;
}

// Requantises the values into lines in the order the filter bank reads them
// (short blocks: line-major, window-minor within each band) and finds their
// extent.
void dequantise(dorvaudio_t *audio, const Granule &g, const ScaleFactors &sf, int preflag, bool ms,
				const int values[576], float xr[576], Extent &extent)
{
	const Layer3Tables &t = tables();
	const dorv_l3_bands_t &bands = dorv_l3_bands[audio->sampling_frequency_code];
	const int base = g.global_gain - 210 - (ms ? 2 : 0);
	const int shift = 2 * (1 + g.scalefac_scale);
	std::fill(xr, xr + 576, 0.0f);
	extent = Extent{};
	int j = 0;
	int long_bands = 22;
	int first_short = 13;
	if(short_blocks(g))
	{
		long_bands = g.mixed ? mixed_long_bands(audio->lsf) : 0;
		first_short = g.mixed ? mixed_first_short : 0;
		for(int w = 0; w < 3; w++) extent.short_bound[w] = first_short;
	}
	for(int b = 0; b < long_bands; b++)
	{
		const int end = bands.long_start[b + 1];
		// The last long band has no scale factor of its own and is not
		// reproduced.
		if(b == 21)
		{
			j = end;
			break;
		}
		const float gain = t.gain(base - shift * (sf.l[b] + (preflag ? dorv_l3_pretab[b] : 0)));
		for(; j < end; j++)
			if(values[j])
			{
				xr[j] = requantise(t, values[j], gain);
				extent.long_bound = b + 1;
				extent.lines = j + 1;
			}
	}
	if(long_bands < 22)
		for(int b = first_short; b < 13; b++)
		{
			const int start = bands.short_start[b];
			const int width = bands.short_start[b + 1] - start;
			for(int w = 0; w < 3; w++)
			{
				const float gain = t.gain(base - 8 * g.subblock_gain[w] - shift * sf.s[b][w]);
				for(int i = 0; i < width && j < 576; i++, j++)
				{
					if(!values[j]) continue;
					const int at = 3 * (start + i) + w;
					if(at >= 576) continue;
					xr[at] = requantise(t, values[j], gain);
					extent.short_bound[w] = b + 1;
					extent.lines = std::max(extent.lines, at + 1);
				}
			}
		}
}

void intensity_lines(float *left, float *right, int first, int count, int step, const float *ratio)
{
	for(int i = 0; i < count; i++)
	{
		const int at = first + i * step;
		if(at >= 576) break;
		const float v = left[at];
		left[at] = v * ratio[0];
		right[at] = v * ratio[1];
	}
}

// Intensity stereo over the bands above the right channel's last value.
void intensity_stereo(dorvaudio_t *audio, float xr[2][576], const Granule &right_granule,
					  const ScaleFactors &sf, const Extent &right, bool ms)
{
	const Layer3Tables &t = tables();
	const dorv_l3_bands_t &bands = dorv_l3_bands[audio->sampling_frequency_code];
	const int lsf = audio->lsf;
	const int scale = right_granule.scalefac_compress & 1;
	// The ratio pair of a position, or null for a band left as it is.
	auto ratio = [&](int position, int max) -> const float * {
		if(lsf) return position >= max ? nullptr : t.ratio2[ms][scale][position & 31];
		return position >= 7 ? nullptr : t.ratio1[ms][position];
	};
	if(short_blocks(right_granule))
	{
		for(int w = 0; w < 3; w++)
			for(int b = right.short_bound[w]; b < 13; b++)
			{
				const int from = b == 12 ? 11 : b;
				const float *r = ratio(sf.s[from][w], sf.max_s[from]);
				if(!r) continue;
				const int start = bands.short_start[b];
				intensity_lines(xr[0], xr[1], 3 * start + w, bands.short_start[b + 1] - start, 3,
								r);
			}
		const int top =
			std::max({ right.short_bound[0], right.short_bound[1], right.short_bound[2] });
		if(!right_granule.mixed || top > mixed_first_short) return;
		for(int b = right.long_bound; b < mixed_long_bands(lsf); b++)
		{
			const float *r = ratio(sf.l[b], sf.max_l[b]);
			if(!r) continue;
			const int start = bands.long_start[b];
			intensity_lines(xr[0], xr[1], start, bands.long_start[b + 1] - start, 1, r);
		}
		return;
	}
	for(int b = right.long_bound; b < 22; b++)
	{
		const int from = b == 21 ? 20 : b;
		const float *r = ratio(sf.l[from], sf.max_l[from]);
		if(!r) continue;
		const int start = bands.long_start[b];
		intensity_lines(xr[0], xr[1], start, bands.long_start[b + 1] - start, 1, r);
	}
}

void alias_reduce(float *xr, int boundaries)
{
	const Layer3Tables &t = tables();
	for(int sb = 1; sb <= boundaries; sb++)
	{
		float *low = xr + 18 * sb - 1, *high = xr + 18 * sb;
		for(int i = 0; i < 8; i++)
		{
			const float a = low[-i], b = high[i];
			low[-i] = a * t.cs[i] - b * t.ca[i];
			high[i] = b * t.cs[i] + a * t.ca[i];
		}
	}
}

// The inverse transforms with their windows and overlap, into 18 rows of
// 32 subband samples.
void hybrid(float overlap[32][18], const float *xr, const Granule &g, int subbands,
			float rows[18][32])
{
	const Layer3Tables &t = tables();
	for(int sb = 0; sb < 32; sb++)
	{
		float z[36];
		const float *x = xr + 18 * sb;
		if(sb >= subbands)
			std::fill(z, z + 36, 0.0f);
		else if(short_blocks(g) && !(g.mixed && sb < 2))
		{
			std::fill(z, z + 36, 0.0f);
			for(int w = 0; w < 3; w++)
				for(int i = 0; i < 12; i++)
				{
					float sum = 0;
					for(int k = 0; k < 6; k++) sum += t.short_transform[i][k] * x[3 * k + w];
					z[6 + 6 * w + i] += sum;
				}
		}
		else
		{
			const float *window = t.long_windows[short_blocks(g) ? 0 : g.block_type];
			// Each input adds its column of cosines to all 18 rows, four
			// rows at a time.
			Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {};
			for(int k = 0; k < 18; k++)
			{
				const Lanes xk = { x[k], x[k], x[k], x[k] };
				const Lanes *c = (const Lanes *)t.long_by_input[k];
				a0 += c[0] * xk;
				a1 += c[1] * xk;
				a2 += c[2] * xk;
				a3 += c[3] * xk;
				a4 += c[4] * xk;
			}
			const Lanes rows4[5] = { a0, a1, a2, a3, a4 };
			const float *half = (const float *)rows4;
			for(int i = 0; i < 9; i++)
			{
				z[i] = window[i] * half[i];
				z[17 - i] = -window[17 - i] * half[i];
				z[18 + i] = window[18 + i] * half[9 + i];
				z[35 - i] = window[35 - i] * half[9 + i];
			}
		}
		float *kept = overlap[sb];
		for(int i = 0; i < 18; i++)
		{
			float out = z[i] + kept[i];
			kept[i] = z[18 + i];
			// Frequency inversion: odd samples of odd subbands change sign.
			if(sb & i & 1) out = -out;
			rows[i][sb] = out;
		}
	}
}

// Loads the frame whose header was just read into the next frame buffer;
// returns its bytes, or null when they cannot be read.
uint8_t *load_frame(dorvaudio_t *audio)
{
	dorvaudio_layer3_t &l3 = audio->layer3;
	const int index = l3.frame_index;
	l3.frame_index ^= 1;
	uint8_t *data = l3.frame_buffers[index] + frame_offset;
	l3.frame_bytes[index] = 0;
	l3.main_bytes[index] = 0;
	if(audio->framesize <= 0 || audio->framesize > frame_room) return nullptr;
	if(dorv_bits_read_buffer(audio->astream, data, audio->framesize)) return nullptr;
	l3.frame_bytes[index] = audio->framesize;
	return data;
}

// Copies the tail of the main data that runs up to the end of the previous
// frame (as much as the room in front of the frame takes) in front of the
// main data of the frame just loaded, which then runs on without a gap.
void carry_reservoir(dorvaudio_t *audio, uint8_t *data)
{
	dorvaudio_layer3_t &l3 = audio->layer3;
	const int index = l3.frame_index ^ 1, previous = l3.frame_index;
	const int own = std::max(0, audio->framesize - audio->side_info_size);
	const int carried = std::min(l3.main_bytes[previous], 511);
	if(carried > 0)
		std::memcpy(data + audio->side_info_size - carried,
					l3.frame_buffers[previous] + frame_offset + l3.frame_bytes[previous] - carried,
					carried);
	l3.main_bytes[index] = carried + own;
}

} // namespace

int dorvaudio_l3_huffman_decode(int table, dorv_l3_bits_t &bits)
{
	if(table < 0 || table >= 34 || tables().huffman[table].entries.empty()) return -1;
	const int value = huffman_decode(tables().huffman[table], bits);
	// The entry of a pair of a big-value table.
	return table < 32 ? (value >> 4) * dorv_l3_huffman_tables[table].xlen + (value & 15) : value;
}

dorv_l3_lsf_lengths_t dorvaudio_l3_lsf_lengths(int scalefac_compress, bool intensity_right)
{
	dorv_l3_lsf_lengths_t r{};
	int s = scalefac_compress & 511;
	if(!intensity_right)
	{
		if(s < 400)
			r = { { (s >> 4) / 5, (s >> 4) % 5, (s & 15) >> 2, s & 3 }, 0, 0 };
		else if(s < 500)
		{
			s -= 400;
			r = { { (s >> 2) / 5, (s >> 2) % 5, s & 3, 0 }, 1, 0 };
		}
		else
		{
			s -= 500;
			r = { { s / 3, s % 3, 0, 0 }, 2, 1 };
		}
		return r;
	}
	s >>= 1;
	if(s < 180)
		r = { { s / 36, s % 36 / 6, s % 36 % 6, 0 }, 3, 0 };
	else if(s < 244)
	{
		s -= 180;
		r = { { (s & 63) >> 4, (s & 15) >> 2, s & 3, 0 }, 4, 0 };
	}
	else
	{
		s -= 244;
		r = { { s / 3, s % 3, 0, 0 }, 5, 0 };
	}
	return r;
}

void dorvaudio_reset_layer3(dorvaudio_t *audio)
{
	std::memset(audio->layer3.overlap, 0, sizeof(audio->layer3.overlap));
}

void dorvaudio_reset_reservoir(dorvaudio_t *audio)
{
	audio->layer3.main_bytes[0] = audio->layer3.main_bytes[1] = 0;
}

int dorvaudio_preload_frame(dorvaudio_t *audio)
{
	int result = dorvaudio_read_header(audio);
	if(result) return result;
	if(audio->layer != 3) return 1;
	uint8_t *data = load_frame(audio);
	if(!data) return 1;
	carry_reservoir(audio, data);
	return 0;
}

int dorvaudio_prime_reservoir(dorvaudio_t *audio, int64_t byte, int64_t frame)
{
	dorvaudio_reset_reservoir(audio);
	const double own = audio->avg_framesize - 4 - audio->side_info_size;
	const int64_t back =
		std::min<int64_t>(frame, own >= 1 ? std::min(16, 1 + (int)(511 / own)) : 16);
	int result = dorv_bits_seek_byte(audio->astream, byte - (int64_t)(back * audio->avg_framesize));
	for(int64_t i = 0; i < back && !result; i++) result = dorvaudio_preload_frame(audio);
	return result;
}

int dorvaudio_do_layer3(dorvaudio_t *audio)
{
	tables();
	dorvaudio_layer3_t &l3 = audio->layer3;
	const int index = l3.frame_index;
	const int previous = index ^ 1;
	uint8_t *data = load_frame(audio);
	if(!data) return 1;
	const int framesize = audio->framesize;

	dorv_l3_bits_t side{ data, framesize, audio->error_protection ? 16 : 0 };
	const int frame_channels = audio->frame_channels;
	const int decoded = audio->single >= 0 ? 1 : frame_channels;
	SideInfo info{};
	if(read_side_info(audio, side, info, frame_channels)) return 1;
	const int main_data_begin = info.main_data_begin;
	if(main_data_begin >= 512) return 1;
	const int own = framesize - audio->side_info_size;
	if(own < 0) return 1;

	// The borrowed bytes end where the previous frame's bytes end; without
	// them (after a jump in the stream) the frame is silence.
	const bool usable = main_data_begin <= std::min(l3.main_bytes[previous], 511);
	carry_reservoir(audio, data);
	uint8_t *main = data + audio->side_info_size - main_data_begin;
	dorv_l3_bits_t bits{ main, usable ? main_data_begin + own : 0, 0 };
	const int64_t main_bits = bits.size * 8;

	const bool joint = audio->mode == 1;
	const bool ms = joint && (audio->mode_ext & 2) && decoded == 2;
	const bool is = joint && (audio->mode_ext & 1) && decoded == 2;
	const int channels = audio->channels;
	const int shown = std::min(decoded, channels);
	// A frame that fails leaves none of its samples, not the first granule's
	// alone.
	const int64_t fill = audio->output_fill;
	auto fail = [audio, fill] {
		audio->output_fill = fill;
		return 1;
	};

	for(int gr = 0; gr < (audio->lsf ? 1 : 2); gr++)
	{
		float xr[2][576];
		Extent extent[2]{};
		ScaleFactors sf[2];
		int values[576];
		for(int ch = 0; ch < decoded; ch++)
		{
			const Granule &g = info.granules[gr][ch];
			std::fill(xr[ch], xr[ch] + 576, 0.0f);
			std::memset(&sf[ch], 0, sizeof(sf[ch]));
			if(!usable) continue;
			const int64_t start = bits.position;
			const int64_t end = start + g.part2_3_length;
			if(end > main_bits)
			{
				fprintf(stderr, "dorvaudio_do_layer3: granule data past the frame's main data\n");
				return fail();
			}
			int preflag = g.preflag;
			if(audio->lsf)
				read_scale_factors_lsf(bits, g, is && ch == 1, sf[ch], preflag);
			else
				read_scale_factors(audio, bits, g, gr, ch, gr ? info.scfsi[ch] : -1, sf[ch]);
			if(read_values(bits, g, end, values)) return fail();
			dequantise(audio, g, sf[ch], preflag, ms, values, xr[ch], extent[ch]);
			bits.position = end;
		}

		int lines[2] = { extent[0].lines, extent[1].lines };
		if(decoded == 2 && (ms || is))
		{
			if(ms)
			{
				const int n = std::max(lines[0], lines[1]);
				for(int i = 0; i < n; i++)
				{
					const float m = xr[0][i], s = xr[1][i];
					xr[0][i] = m + s;
					xr[1][i] = m - s;
				}
			}
			if(is) intensity_stereo(audio, xr, info.granules[gr][1], sf[1], extent[1], ms);
			lines[0] = lines[1] = is ? 576 : std::max(lines[0], lines[1]);
		}

		float rows[2][18][32];
		for(int ch = 0; ch < decoded; ch++)
		{
			const Granule &g = info.granules[gr][ch];
			int subbands = (lines[ch] + 17) / 18;
			if(!short_blocks(g))
			{
				alias_reduce(xr[ch], std::min(subbands, 31));
				subbands = std::min(subbands + 1, 32);
			}
			else if(g.mixed)
			{
				alias_reduce(xr[ch], 1);
				subbands = std::max(subbands, 2);
			}
			hybrid(l3.overlap[ch], xr[ch], g, subbands, rows[ch]);
		}

		if(audio->output_fill / channels + 576 > audio->output_allocated)
			dorvaudio_grow_output(audio, audio->output_allocated * 2 + 1152);
		for(int k = 0; k < 18; k++)
		{
			float *out = audio->output.data() + audio->output_fill;
			if(channels == 1)
			{
				dorvaudio_synth_mono(audio, rows[0][k], audio->output.data(), &audio->output_fill);
				continue;
			}
			for(int ch = 0; ch < shown; ch++)
				dorvaudio_synth(audio, rows[ch][k], ch, out + ch, channels);
			for(int ch = shown; ch < channels; ch++)
				for(int i = 0; i < 32; i++) out[i * channels + ch] = 0;
			audio->output_fill += 32 * channels;
		}
	}
	return 0;
}
