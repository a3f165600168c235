// MPEG audio layer 2 frames: bit allocation, scale factors and the twelve
// granules of three samples per subband, requantised and synthesised.
#include "audio.h"
#include "layer3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// One allocation choice: bits per code and either the offset that centres
// an ungrouped code (below 0) or the levels of a grouped one (3, 5 or 9).
struct Quantiser
{
	// For a grouped quantiser this is the width of the one code that carries three samples, not
	// the width of a sample.
	int bits;
	int offset;
};

struct Subband
{
	// Width in bits of the allocation field. Each band built below has 2^nbal - 1 choices, so any
	// nonzero field value finds an entry.
	int nbal;
	// Entry a - 1 for allocation a.
	std::vector<Quantiser> choices;
};

struct AllocTable
{
	int sblimit;
	std::vector<Subband> subbands;
};

Quantiser quantiser(int levels)
{
	switch(levels)
	{
		// Three samples share one code: 27 combinations fit in 5 bits, 125 in 7 and 729 in 10.
		case 3: return { 5, 3 };
		case 5: return { 7, 5 };
		case 9: return { 10, 9 };
		default:
		{
			// The smallest width holding all levels. For 7 levels this gives 3 bits and offset -3,
			// so codes 0..6 become -3..3.
			int bits = 0;
			while((1 << bits) - 1 < levels) bits++;
			return { bits, -((1 << (bits - 1)) - 1) };
		}
	}
}

// Subbands first..last, each choosing among the levels listed.
void add_rows(AllocTable &table, int first, int last, int nbal, std::initializer_list<int> levels)
{
	Subband band;
	band.nbal = nbal;
	for(int n : levels) band.choices.push_back(quantiser(n));
	// Bands are appended and later indexed by subband number, so calls for one table must run
	// upwards from subband 0 without gaps.
	for(int sb = first; sb <= last; sb++) table.subbands.push_back(band);
}

struct Layer2Tables
{
	AllocTable alloc[5];
	// First index: 0 is silence, 1 and 2 are -2/3 and 2/3, 3..16 the step for codes of that many
	// bits, 17..20 the fifths, 21..26 the remaining ninths. Second index: the scale factor.
	float muls[27][64];
	// Three muls rows per code of a group of 3, 5 or 9 levels.
	uint8_t group3[32][3], group5[128][3], group9[1024][3];

	Layer2Tables()
	{
		const auto high = { 3,    7,    15,   31,   63,    127,   255,  511,
							1023, 2047, 4095, 8191, 16383, 32767, 65535 };
		const auto middle = {
			3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535
		};
		const auto upper = { 3, 5, 7, 9, 15, 31, 65535 };
		const auto top = { 3, 5, 65535 };
		const auto low_rate = { 3,   5,    9,    15,   31,   63,    127,  255,
								511, 1023, 2047, 4095, 8191, 16383, 32767 };
		const auto low_rate_upper = { 3, 5, 9, 15, 31, 63, 127 };
		// Tables 0 and 1 differ only in where the last range ends, as do tables 2 and 3 below.
		for(int t = 0; t < 2; t++)
		{
			add_rows(alloc[t], 0, 2, 4, high);
			add_rows(alloc[t], 3, 10, 4, middle);
			add_rows(alloc[t], 11, 22, 3, upper);
			add_rows(alloc[t], 23, t ? 29 : 26, 2, top);
			alloc[t].sblimit = t ? 30 : 27;
		}
		for(int t = 2; t < 4; t++)
		{
			add_rows(alloc[t], 0, 1, 4, low_rate);
			add_rows(alloc[t], 2, t == 2 ? 7 : 11, 3, low_rate_upper);
			alloc[t].sblimit = t == 2 ? 8 : 12;
		}
		add_rows(alloc[4], 0, 3, 4,
				 { 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383 });
		add_rows(alloc[4], 4, 10, 3, { 3, 5, 9, 15, 31, 63, 127 });
		add_rows(alloc[4], 11, 29, 2, { 3, 5, 9 });
		alloc[4].sblimit = 30;

		double m[27] = { 0, -2.0 / 3, 2.0 / 3 };
		for(int b = 3; b <= 16; b++) m[b] = 2.0 / ((1 << b) - 1);
		const double fifths[4] = { -4.0 / 5, -2.0 / 5, 2.0 / 5, 4.0 / 5 };
		const double ninths[6] = { -8.0 / 9, -4.0 / 9, -2.0 / 9, 2.0 / 9, 4.0 / 9, 8.0 / 9 };
		for(int i = 0; i < 4; i++) m[17 + i] = fifths[i];
		for(int i = 0; i < 6; i++) m[21 + i] = ninths[i];
		for(int r = 0; r < 27; r++)
		{
			// Three scale factor steps halve the gain: 0 gives 2, 3 gives 1, 6 gives 0.5. Value 63
			// is set apart as silence.
			for(int i = 0; i < 63; i++) muls[r][i] = (float)(m[r] * std::pow(2.0, (3 - i) / 3.0));
			muls[r][63] = 0;
		}

		const uint8_t rows3[3] = { 1, 0, 2 };
		const uint8_t rows5[5] = { 17, 18, 0, 19, 20 };
		// Level k stands for (2k - 8) / 9. Levels 1 and 7 are -6/9 and 6/9, so they reuse the rows
		// of -2/3 and 2/3.
		const uint8_t rows9[9] = { 21, 1, 22, 23, 0, 24, 25, 2, 26 };
		fill_groups(group3, 32, 3, rows3);
		fill_groups(group5, 128, 5, rows5);
		fill_groups(group9, 1024, 9, rows9);
	}

	template <size_t N>
	static void fill_groups(uint8_t (&groups)[N][3], int codes, int n, const uint8_t *rows)
	{
		for(int c = 0; c < codes; c++)
		{
			// Codes beyond the last combination decode to silence. Without this, code 27 of the
			// 3-level table would index rows[3], past its end.
			if(c >= n * n * n)
			{
				groups[c][0] = groups[c][1] = groups[c][2] = 0;
				continue;
			}
			// The first sample is the lowest digit in base n. With n = 3, code 14 has digits 2, 1,
			// 1 and yields 2/3, 0, 0.
			groups[c][0] = rows[c % n];
			groups[c][1] = rows[c / n % n];
			groups[c][2] = rows[c / (n * n)];
		}
	}

	const uint8_t *group(int levels, int code) const
	{
		switch(levels)
		{
			case 3: return group3[code & 31];
			case 5: return group5[code & 127];
			default: return group9[code & 1023];
		}
	}
};

const Layer2Tables &tables()
{
	// Built on the first call and constant afterwards; the language runs the constructor once even
	// if threads arrive together.
	static const Layer2Tables built;
	return built;
}

// Allocation table by MPEG-1 sampling frequency (44.1, 48, 32 kHz), two
// channels or one, and bit rate index.
const uint8_t table_choice[3][2][16] = {
	{ { 0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 0 },
	  { 0, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 } },
	{ { 0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
	  { 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
	{ { 0, 3, 3, 3, 3, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0 },
	  { 0, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 } },
};

} // namespace

int dorvaudio_layer2_table(int lsf, int sampling_frequency_code, int channels, int bitrate_index)
{
	// Low sampling frequencies use one table whatever the bit rate or channel count.
	if(lsf) return 4;
	return table_choice[sampling_frequency_code % 3][channels == 1 ? 1 : 0][bitrate_index & 15];
}

int dorvaudio_layer2_sblimit(int table) { return tables().alloc[table].sblimit; }

int dorvaudio_do_layer2(dorvaudio_t *audio)
{
	const Layer2Tables &t = tables();
	// The frame's bytes are read whole and taken apart in memory; a frame
	// cut short by the end of the stream is no frame.
	uint8_t frame[2048] = {};
	if(audio->framesize <= 0 || audio->framesize > (int)sizeof(frame) ||
	   dorv_bits_read_buffer(audio->astream, frame, audio->framesize))
		return 1;
	dorv_l3_bits_t bits{ frame, audio->framesize, 0 };
	// The 16-bit check word is stepped over so that the next read starts at the allocation fields.
	if(audio->error_protection) bits.get(16);

	const int frame_channels = audio->frame_channels;
	const int table = dorvaudio_layer2_table(audio->lsf, audio->sampling_frequency_code,
											 frame_channels, audio->bitrate_index);
	const AllocTable &alloc = t.alloc[table];
	const int sblimit = alloc.sblimit;
	// From this subband up, both channels share allocation and sample codes. A mode_ext of 1 gives
	// 8; the cap matters for the 8-subband table, where 3 would give 16.
	const int jsbound = audio->mode == 1 ? std::min(audio->mode_ext * 4 + 4, sblimit) : sblimit;

	int allocation[2][32] = {};
	for(int sb = 0; sb < sblimit; sb++)
	{
		const int nbal = alloc.subbands[sb].nbal;
		if(sb < jsbound)
			for(int ch = 0; ch < frame_channels; ch++) allocation[ch][sb] = bits.get(nbal);
		else
			allocation[0][sb] = allocation[1][sb] = bits.get(nbal);
	}
	int scfsi[2][32] = {};
	// Selectors exist only for allocated subbands, and all of them precede the first scale factor,
	// so this pass cannot be merged with the next.
	for(int sb = 0; sb < sblimit; sb++)
		for(int ch = 0; ch < frame_channels; ch++)
			if(allocation[ch][sb]) scfsi[ch][sb] = bits.get(2);
	int scale[2][32][3] = {};
	for(int sb = 0; sb < sblimit; sb++)
		for(int ch = 0; ch < frame_channels; ch++)
		{
			if(!allocation[ch][sb]) continue;
			int *s = scale[ch][sb];
			// The selector tells which thirds of the frame share a factor, and so whether three,
			// two or one are read.
			switch(scfsi[ch][sb])
			{
				case 0:
					s[0] = bits.get(6);
					s[1] = bits.get(6);
					s[2] = bits.get(6);
					break;
				case 1:
					s[0] = s[1] = bits.get(6);
					s[2] = bits.get(6);
					break;
				case 2: s[0] = s[1] = s[2] = bits.get(6); break;
				default:
					s[0] = bits.get(6);
					s[1] = s[2] = bits.get(6);
					break;
			}
		}

	const int channels = audio->channels;
	const int shown = std::min(frame_channels, channels);
	float samples[2][3][32];
	for(int granule = 0; granule < 12; granule++)
	{
		// Each scale factor covers four granules, 12 samples per subband.
		const int part = granule / 4;
		// Subbands without allocation or above sblimit are skipped below and must not keep the
		// previous granule's values.
		std::memset(samples, 0, sizeof(samples));
		for(int sb = 0; sb < sblimit; sb++)
		{
			const int coded_channels = sb < jsbound ? frame_channels : 1;
			for(int ch = 0; ch < coded_channels; ch++)
			{
				const int a = allocation[ch][sb];
				if(!a) continue;
				const Quantiser q = alloc.subbands[sb].choices[a - 1];
				// Requantised fractions as muls rows, shared by both
				// channels in the jointly coded subbands.
				int rows[3];
				int codes[3] = { 0, 0, 0 };
				bool grouped = q.offset > 0;
				if(grouped)
				{
					const uint8_t *g = t.group(q.offset, (int)bits.get(q.bits));
					rows[0] = g[0], rows[1] = g[1], rows[2] = g[2];
				}
				else
					for(int j = 0; j < 3; j++) codes[j] = (int)bits.get(q.bits) + q.offset;
				const int first = sb < jsbound ? ch : 0;
				const int last = sb < jsbound ? ch : frame_channels - 1;
				for(int c = first; c <= last; c++)
				{
					// Shared codes are still scaled by each channel's own factor, which is what
					// places the sound between them. A 3-bit code 6 becomes 3, and with factor 3
					// gives 3 * 2/7 = 0.857.
					const int factor = scale[c][sb][part];
					for(int j = 0; j < 3; j++)
						samples[c][j][sb] =
							grouped ? t.muls[rows[j]][factor] : codes[j] * t.muls[q.bits][factor];
				}
			}
		}
		for(int j = 0; j < 3; j++)
		{
			// output_fill counts floats over all channels, while output_allocated is compared per
			// channel.
			int64_t filled = audio->output_fill / channels;
			if(filled + 32 > audio->output_allocated)
				dorvaudio_grow_output(audio, audio->output_allocated * 2 + 1152);
			// Fetched after the possible growth, which may move the buffer.
			float *out = audio->output.data() + audio->output_fill;
			if(channels == 1)
			{
				// output_fill is passed by address here, and the addition at the end of the loop
				// is skipped.
				dorvaudio_synth_mono(audio, samples[0][j], audio->output.data(),
									 &audio->output_fill);
				continue;
			}
			for(int ch = 0; ch < shown; ch++)
				dorvaudio_synth(audio, samples[ch][j], ch, out + ch, channels);
			// A mono frame in a two-channel track leaves the second silent.
			for(int ch = shown; ch < channels; ch++)
				for(int i = 0; i < 32; i++) out[i * channels + ch] = 0;
			audio->output_fill += 32 * channels;
		}
	}
	return 0;
}
