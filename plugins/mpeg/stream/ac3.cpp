// AC3 sync frames: the search for the next sync frame and its header, and
// the six audio blocks of a frame: the block parse, exponents, the
// parametric bit allocation, mantissas, uncoupling, rematrixing and the
// inverse transform into the output buffer.
#include "ac3.h"
#include "audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Bytes searched for a sync word before the search gives up.
constexpr int max_slides = 65536;

const int sample_rates[3] = { 48000, 44100, 32000 };
// Full-range channels for each acmod; the LFE channel is not counted. Mode 0 is two independent
// mono programmes and mode 7 has five channels.
const int channels_by_acmod[8] = { 2, 1, 2, 3, 3, 4, 4, 5 };
// First and last bins of the rematrixing bands, both inclusive. Coupling can end the last band in
// use earlier.
const int remat_start[4] = { 13, 25, 37, 61 };
const int remat_end[4] = { 24, 36, 60, 252 };
// Bits of the mantissas of bit allocation pointers 6 to 15.
const int mantissa_bits[16] = { 0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16 };

// A bounded reader over the sync frame: reads past its end give zeros and
// mark the frame as overrun.
struct FrameBits
{
	const uint8_t *data;
	int size;
	// Counted in bits, as size is.
	int pos;
	bool overrun;

	// Takes n bits, the most significant first. Four bytes are loaded from the byte that holds
	// pos, so n must be 1 to 25, and the buffer needs three readable bytes past the frame. After
	// an overrun pos stays at the end, so the reads that follow fail too.
	uint32_t get(int n)
	{
		if(pos + n > size)
		{
			overrun = true;
			pos = size;
			return 0;
		}
		const uint8_t *p = data + (pos >> 3);
		const uint32_t word =
			(uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
		const uint32_t value = (word << (pos & 7)) >> (32 - n);
		pos += n;
		return value;
	}
	void skip(int n)
	{
		if(pos + n > size)
		{
			overrun = true;
			pos = size;
		}
		else
			pos += n;
	}
};

// The quantiser levels of the symmetric mantissas, full scale 32768.
struct Levels
{
	int16_t l3[3], l5[5], l7[7], l11[11], l15[15];
	float exponent_scale[25];
	Levels()
	{
		auto fill = [](int16_t *l, int n) {
			// Levels lie evenly around zero: for n = 3 they are -21845, 0 and 21845, two thirds of
			// full scale on either side.
			for(int j = 0; j < n; j++) l[j] = (int16_t)((2 * j - n + 1) * 32768 / n);
		};
		fill(l3, 3);
		fill(l5, 5);
		fill(l7, 7);
		fill(l11, 11);
		fill(l15, 15);
		// One factor takes out the 16-bit full scale and applies the exponent: a value of 16384
		// with exponent 1 gives 16384 / 65536 = 0.25.
		for(int e = 0; e < 25; e++) exponent_scale[e] = std::ldexp(1.0f, -(15 + e));
	}
};

const Levels &levels()
{
	// Built at the first call and shared by later ones; the language makes the initialisation of a
	// local static safe between threads.
	static const Levels built;
	return built;
}

// Steps a shift register by eight bits and returns noise scaled by 181/256, about 0.707 of full
// scale. The register must not start at zero, because zero stays zero.
int16_t next_dither(uint32_t &reg)
{
	for(int i = 0; i < 8; i++)
	{
		reg <<= 1;
		if(reg & 0x10000) reg ^= 0xa011;
	}
	// The low 24 bits are taken as a signed number, so the result lies between -23168 and 23167.
	const int32_t v = (int32_t)(reg << 8) >> 8;
	return (int16_t)((v * 181) >> 16);
}

// Reads the groups of one channel's exponents; false for a group value or
// an exponent outside the standard's range.
bool read_exponents(FrameBits &bits, int groups, int strategy, int absolute, uint8_t *exp)
{
	// Strategies 1, 2 and 3 use each exponent for 1, 2 or 4 bins. Strategy 0 sends no exponents,
	// and callers must not pass it.
	const int repeat = 1 << (strategy - 1);
	int prev = absolute;
	int bin = 0;
	for(int g = 0; g < groups; g++)
	{
		const int value = (int)bits.get(7);
		if(value > 124) return false;
		// Three differences of -2 to 2 are packed as digits in base 5, with 124 as the largest
		// code. Code 38 is 1, 2, 3 and gives -1, 0, 1, so a previous exponent of 10 leads to 9, 9,
		// 10.
		const int d[3] = { value / 25 - 2, value % 25 / 5 - 2, value % 5 - 2 };
		for(int j = 0; j < 3; j++)
		{
			prev += d[j];
			if(prev < 0 || prev > 24) return false;
			for(int r = 0; r < repeat; r++) exp[bin++] = (uint8_t)prev;
		}
	}
	return true;
}

void read_delta(FrameBits &bits, dorvaudio_ac3_delta_t &delta)
{
	delta.nseg = (int)bits.get(3) + 1;
	for(int seg = 0; seg < delta.nseg; seg++)
	{
		// The offset counts from the end of the previous segment, not from band 0.
		delta.offst[seg] = (int)bits.get(5);
		delta.len[seg] = (int)bits.get(4);
		delta.ba[seg] = (int)bits.get(3);
	}
}

// Ties the decoder's state to the reader of one frame. Each block needs parse_block, then
// bit_allocate for its rows, then mantissas, because the pointers decide how many bits a mantissa
// takes. uncouple and rematrix work on the finished coefficients, in that order.
struct Ac3Frame
{
	dorvaudio_ac3_t &s;
	dorvaudio_ac3_block_t &b;
	FrameBits bits;

	int parse_block();
	void bit_allocate(int row, int start, int end);
	int mantissas();
	void uncouple();
	void rematrix();
};

// Reads a block's side information up to its mantissas. Fields that the block does not send keep
// the values of the block before, so the order of reads and the conditions on them must follow the
// bit stream exactly. Returns 1 for values out of range or a frame that ends early.
int Ac3Frame::parse_block()
{
	const int nfchans = s.nfchans;
	const int acmod = s.acmod;
	for(int ch = 0; ch < nfchans; ch++) b.blksw[ch] = (int)bits.get(1);
	for(int ch = 0; ch < nfchans; ch++) b.dithflag[ch] = (int)bits.get(1);
	// Dynamic range words are read and not applied.
	if(bits.get(1)) b.dynrng = (int)bits.get(8);
	if(!acmod && bits.get(1)) b.dynrng2 = (int)bits.get(8);

	// Whether this block's fields change any bit allocation pointer.
	bool reallocate = false;
	if(bits.get(1))
	{
		reallocate = true;
		b.cplinu = (int)bits.get(1);
		if(b.cplinu)
		{
			for(int ch = 0; ch < nfchans; ch++) b.chincpl[ch] = (int)bits.get(1);
			b.phsflginu = acmod == 2 ? (int)bits.get(1) : 0;
			b.cplbegf = (int)bits.get(4);
			b.cplendf = (int)bits.get(4);
			// Sub-bands are 12 bins wide. A begin code of 2 and an end code of 5 give 6 sub-bands,
			// from bin 61 up to but not including bin 133.
			b.ncplsubnd = 3 + b.cplendf - b.cplbegf;
			if(b.ncplsubnd < 1) return 1;
			b.ncplbnd = b.ncplsubnd;
			// The first sub-band has no bit of its own and starts a band; uncouple depends on this
			// zero to move its band index from -1 to 0.
			b.cplbndstrc[0] = 0;
			for(int bnd = 1; bnd < b.ncplsubnd; bnd++)
			{
				b.cplbndstrc[bnd] = (int)bits.get(1);
				// A set bit joins the sub-band to the one before, which leaves one band fewer.
				b.ncplbnd -= b.cplbndstrc[bnd];
			}
			b.cplstrtmant = 12 * b.cplbegf + 37;
			b.cplendmant = 12 * b.cplendf + 73;
		}
		else
			for(int ch = 0; ch < nfchans; ch++) b.chincpl[ch] = 0;
	}
	if(b.cplinu)
	{
		bool any_coordinates = false;
		for(int ch = 0; ch < nfchans; ch++)
		{
			// Uncoupled channels have no flag bit here, so the order of the two tests matters. A
			// coupled channel whose flag is 0 keeps its earlier coordinates.
			if(!b.chincpl[ch] || !bits.get(1)) continue;
			any_coordinates = true;
			b.mstrcplco[ch] = (int)bits.get(2);
			for(int bnd = 0; bnd < b.ncplbnd; bnd++)
			{
				const int cplcoexp = (int)bits.get(4);
				const int cplcomant = (int)bits.get(4);
				// Exponent 15 marks a mantissa without the implied leading one. With exponent 2,
				// mantissa 8 and master 1 the coordinate is 24/32 * 2^-5, about 0.0234.
				const float mantissa =
					cplcoexp == 15 ? cplcomant / 16.0f : (cplcomant + 16) / 32.0f;
				b.cplco[ch][bnd] = std::ldexp(mantissa, -(cplcoexp + 3 * b.mstrcplco[ch]));
			}
		}
		if(acmod == 2 && b.phsflginu && any_coordinates)
			for(int bnd = 0; bnd < b.ncplbnd; bnd++) b.phsflg[bnd] = (int)bits.get(1);
	}
	if(acmod == 2 && bits.get(1))
	{
		// Coupling that starts low leaves fewer bands below it to rematrix; rematrix makes the
		// same choice.
		const int bands = !b.cplinu || b.cplbegf > 2 ? 4 : b.cplbegf > 0 ? 3 : 2;
		for(int i = 0; i < 4; i++) b.rematflg[i] = i < bands ? (int)bits.get(1) : 0;
	}

	if(b.cplinu) b.cplexpstr = (int)bits.get(2);
	// The strategies of all channels come before the first bandwidth code, so they need a loop of
	// their own.
	for(int ch = 0; ch < nfchans; ch++) b.chexpstr[ch] = (int)bits.get(2);
	if(s.lfeon) b.lfeexpstr = (int)bits.get(1);
	reallocate = reallocate || (b.cplinu && b.cplexpstr) || (s.lfeon && b.lfeexpstr);
	for(int ch = 0; ch < nfchans; ch++) reallocate = reallocate || b.chexpstr[ch];
	for(int ch = 0; ch < nfchans; ch++)
	{
		if(!b.chexpstr[ch]) continue;
		if(b.chincpl[ch] && b.cplinu)
			b.endmant[ch] = b.cplstrtmant;
		else
		{
			b.chbwcod[ch] = (int)bits.get(6);
			// Codes above 60 are reserved and would end past the bins.
			if(b.chbwcod[ch] > 60) return 1;
			b.endmant[ch] = 3 * b.chbwcod[ch] + 73;
		}
	}

	if(b.cplinu && b.cplexpstr)
	{
		const int absolute = (int)bits.get(4) << 1;
		// A group covers 3, 6 or 12 bins. The 72 bins of the example above make 6 groups under
		// strategy 3.
		const int groups = (b.cplendmant - b.cplstrtmant) / (3 << (b.cplexpstr - 1));
		if(!read_exponents(bits, groups, b.cplexpstr, absolute, b.exp[AC3_CPL] + b.cplstrtmant))
			return 1;
	}
	b.endmant[AC3_CPL] = b.cplendmant;
	for(int ch = 0; ch < nfchans; ch++)
	{
		if(!b.chexpstr[ch]) continue;
		const int strategy = b.chexpstr[ch];
		const int end = b.endmant[ch];
		// Bin 0 is sent on its own and the groups cover the rest, rounded up. For an end of 76 the
		// strategies need 25, 13 or 7 groups. The last may run past the end, but with the largest
		// end, 253, all three stop at bin 252.
		const int groups = strategy == 1   ? (end - 1) / 3
						   : strategy == 2 ? (end + 2) / 6
										   : (end + 8) / 12;
		b.exp[ch][0] = (uint8_t)bits.get(4);
		if(!read_exponents(bits, groups, strategy, b.exp[ch][0], b.exp[ch] + 1)) return 1;
		// Two bits follow each channel's exponents; they are not used but have to be consumed.
		bits.get(2);
	}
	if(s.lfeon && b.lfeexpstr)
	{
		b.exp[AC3_LFE][0] = (uint8_t)bits.get(4);
		// Two groups of three exponents after the first one make up the seven LFE bins.
		if(!read_exponents(bits, 2, 1, b.exp[AC3_LFE][0], b.exp[AC3_LFE] + 1)) return 1;
	}
	b.endmant[AC3_LFE] = 7;

	if(bits.get(1))
	{
		reallocate = true;
		b.sdcycod = (int)bits.get(2);
		b.fdcycod = (int)bits.get(2);
		b.sgaincod = (int)bits.get(2);
		b.dbpbcod = (int)bits.get(2);
		b.floorcod = (int)bits.get(3);
	}
	if(bits.get(1))
	{
		reallocate = true;
		b.csnroffst = (int)bits.get(6);
		if(b.cplinu)
		{
			b.fsnroffst[AC3_CPL] = (int)bits.get(4);
			b.fgaincod[AC3_CPL] = (int)bits.get(3);
		}
		for(int ch = 0; ch < nfchans; ch++)
		{
			b.fsnroffst[ch] = (int)bits.get(4);
			b.fgaincod[ch] = (int)bits.get(3);
		}
		if(s.lfeon)
		{
			b.fsnroffst[AC3_LFE] = (int)bits.get(4);
			b.fgaincod[AC3_LFE] = (int)bits.get(3);
		}
	}
	if(b.cplinu && bits.get(1))
	{
		reallocate = true;
		b.cplfleak = (int)bits.get(3);
		b.cplsleak = (int)bits.get(3);
	}
	if(bits.get(1))
	{
		reallocate = true;
		if(b.cplinu) b.deltbae[AC3_CPL] = (int)bits.get(2);
		for(int ch = 0; ch < nfchans; ch++) b.deltbae[ch] = (int)bits.get(2);
		// The segments follow only after the codes of all rows, with those of the coupling row
		// first.
		if(b.cplinu && b.deltbae[AC3_CPL] == 1) read_delta(bits, b.delta[AC3_CPL]);
		for(int ch = 0; ch < nfchans; ch++)
			if(b.deltbae[ch] == 1) read_delta(bits, b.delta[ch]);
	}
	if(bits.get(1)) bits.skip(8 * (int)bits.get(9));
	b.reallocate = reallocate;
	return bits.overrun ? 1 : 0;
}

// Adds two levels given as logarithms: the larger one plus a correction looked up by half their
// distance, which stops at entry 255.
int log_add(const dorvaudio_ac3_tables_t &t, int a, int b)
{
	const int c = a - b;
	const int address = std::min(std::abs(c) >> 1, 255);
	return c >= 0 ? a + t.log_add[address] : b + t.log_add[address];
}

// Tracks the extra allowance for steep rises in the lowest bands. A rise of exactly 256 sets it to
// 384, or to 320 from band 7 on, and a fall takes 64 off. From band 20 on it fades by 128 a band,
// down to 0.
int low_compensation(int a, int b0, int b1, int bin)
{
	if(bin < 7)
	{
		if(b0 + 256 == b1)
			a = 384;
		else if(b0 > b1)
			a = std::max(0, a - 64);
	}
	else if(bin < 20)
	{
		if(b0 + 256 == b1)
			a = 320;
		else if(b0 > b1)
			a = std::max(0, a - 64);
	}
	else
		a = std::max(0, a - 128);
	return a;
}

// Works out how finely each bin of one row was quantised, from the exponents and the block's
// parameters alone. The encoder makes the same calculation, so the integer steps must match it bit
// for bit; one wrong pointer would shift every mantissa after it.
void Ac3Frame::bit_allocate(int row, int start, int end)
{
	const dorvaudio_ac3_tables_t &t = dorvaudio_ac3_tables();
	uint8_t *bap = b.bap[row];
	if(end <= start) return;
	if(!b.csnroffst && !b.fsnroffst[row])
	{
		// A zero offset everywhere means no mantissa bits at all.
		bool all_zero = !b.fsnroffst[AC3_CPL] && !b.fsnroffst[AC3_LFE];
		for(int ch = 0; ch < s.nfchans && all_zero; ch++) all_zero = !b.fsnroffst[ch];
		if(all_zero)
		{
			std::memset(bap + start, 0, end - start);
			return;
		}
	}
	const int sdecay = t.slow_decay[b.sdcycod];
	const int fdecay = t.fast_decay[b.fdcycod];
	const int sgain = t.slow_gain[b.sgaincod];
	const int dbknee = t.db_per_bit[b.dbpbcod];
	const int floor = t.floor[b.floorcod];
	const int fgain = t.fast_gain[b.fgaincod[row]];
	// Coarse and fine offsets share one scale, the coarse code 15 being neutral: coarse 20 and
	// fine 3 give (80 + 3) * 4 = 332.
	const int snroffset = (((b.csnroffst - 15) << 4) + b.fsnroffst[row]) << 2;
	int fastleak = 0, slowleak = 0, lowcomp = 0;
	if(row == AC3_CPL)
	{
		fastleak = (b.cplfleak << 8) + 768;
		slowleak = (b.cplsleak << 8) + 768;
	}

	int psd[256];
	// One exponent step is 128 units: exponent 0 gives 3072 and 24 gives 0.
	for(int bin = start; bin < end; bin++) psd[bin] = 3072 - (b.exp[row][bin] << 7);

	int bndpsd[50] = {}, excite[50] = {}, mask[50] = {};
	int j = start, k = t.mask_band[start], lastbin;
	// Sums the bins of each masking band into one level. The first and last bands may be covered
	// only in part, which is why lastbin is cut at end.
	do {
		lastbin = std::min(t.band_start[k] + t.band_size[k], end);
		bndpsd[k] = psd[j++];
		for(; j < lastbin; j++) bndpsd[k] = log_add(t, bndpsd[k], psd[j]);
		k++;
	} while(end > lastbin);

	const int bndstrt = t.mask_band[start];
	const int bndend = t.mask_band[end - 1] + 1;
	int begin;
	if(bndstrt == 0)
	{
		// The low bands, with the compensation for the low-frequency
		// masking; the LFE (seven bins) ends at band 7 and skips bin 6.
		const bool lfe = bndend == 7;
		lowcomp = low_compensation(lowcomp, bndpsd[0], bndpsd[1], 0);
		excite[0] = bndpsd[0] - fgain - lowcomp;
		lowcomp = low_compensation(lowcomp, bndpsd[1], bndpsd[2], 1);
		excite[1] = bndpsd[1] - fgain - lowcomp;
		begin = 7;
		for(int bin = 2; bin < 7; bin++)
		{
			if(!lfe || bin != 6)
				lowcomp = low_compensation(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
			// Up to the first band that is not louder than its successor the leaks restart at
			// every band. After that they decay from band to band in the loop below.
			fastleak = bndpsd[bin] - fgain;
			slowleak = bndpsd[bin] - sgain;
			excite[bin] = fastleak - lowcomp;
			if((!lfe || bin != 6) && bndpsd[bin] <= bndpsd[bin + 1])
			{
				begin = bin + 1;
				break;
			}
		}
		for(int bin = begin; bin < std::min(bndend, 22); bin++)
		{
			if(!lfe || bin != 6)
				lowcomp = low_compensation(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
			fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
			slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
			excite[bin] = std::max(fastleak - lowcomp, slowleak);
		}
		begin = 22;
	}
	else
		begin = bndstrt;
	for(int bin = begin; bin < bndend; bin++)
	{
		fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
		slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
		excite[bin] = std::max(fastleak, slowleak);
	}

	const int fscod = s.fscod;
	for(int bin = bndstrt; bin < bndend; bin++)
	{
		// Bands below the knee get a quarter of the missing level added to their excitation, and
		// the mask does not go below the hearing threshold.
		if(bndpsd[bin] < dbknee) excite[bin] += (dbknee - bndpsd[bin]) >> 2;
		mask[bin] = std::max(excite[bin], t.hearing_threshold[fscod][bin]);
	}

	if(row != AC3_LFE && (b.deltbae[row] == 0 || b.deltbae[row] == 1))
	{
		// The segments may address bands past the last; those are dropped.
		const dorvaudio_ac3_delta_t &delta = b.delta[row];
		int band = 0;
		for(int seg = 0; seg < delta.nseg; seg++)
		{
			band += delta.offst[seg];
			// Codes 0 to 3 lower the mask by 512 down to 128, and codes 4 to 7 raise it by 128 up
			// to 512; there is no code for zero.
			const int change = (delta.ba[seg] >= 4 ? delta.ba[seg] - 3 : delta.ba[seg] - 4) * 128;
			for(int i = 0; i < delta.len[seg]; i++, band++)
				if(band >= bndstrt && band < bndend) mask[band] += change;
		}
	}

	int i = start;
	j = t.mask_band[start];
	do {
		lastbin = std::min(t.band_start[j] + t.band_size[j], end);
		int m = mask[j] - snroffset - floor;
		if(m < 0) m = 0;
		// Drops the low five bits, so the mask moves in steps of 32 like the table address. A bin
		// 640 above it reads entry 640 / 32 = 20.
		m = (m & 0x1fe0) + floor;
		for(; i < lastbin; i++)
		{
			const int address = std::clamp((psd[i] - m) >> 5, 0, 63);
			bap[i] = t.bap[address];
		}
		j++;
	} while(end > lastbin);
}

// Mantissa groups of pointers 1, 2 and 4, shared by the channels of a block.
struct Groups
{
	int16_t values[3][3];
	// Values of the current group not yet handed out; zero makes take read the next code.
	int left[3];
};

// Hands out one mantissa and reads a new code when the group is used up. The digits come out last
// first, so the array is filled from its end: code 14 in base 3 is 1, 1, 2 and gives 0, 0, 21845.
int16_t take(FrameBits &bits, Groups &g, int which, int bits_per_group, int limit, int per_group,
			 const int16_t *levels_of, int n)
{
	if(!g.left[which])
	{
		int code = (int)bits.get(bits_per_group);
		if(code > limit) return 0;
		for(int i = per_group - 1; i >= 0; i--)
		{
			g.values[which][i] = levels_of[code % n];
			code /= n;
		}
		g.left[which] = per_group;
	}
	return g.values[which][per_group - g.left[which]--];
}

// Reads the mantissas in bit stream order: the channels, the coupling row straight after the first
// coupled channel, and the LFE last. The groups start empty in each block, but a group begun in
// one channel carries on into the next.
int Ac3Frame::mantissas()
{
	const Levels &q = levels();
	Groups groups{};
	bool coupling_done = false;
	auto decode_row = [&](int row, int start, int end, int dith) {
		const uint8_t *bap = b.bap[row];
		const uint8_t *exp = b.exp[row];
		float *coef = s.coef[row];
		for(int bin = start; bin < end; bin++)
		{
			int16_t value;
			switch(bap[bin])
			{
				case 0:
					// Coupled zeros are dithered per channel when uncoupled.
					value = dith ? next_dither(s.dither) : 0;
					break;
				case 1: value = take(bits, groups, 0, 5, 26, 3, q.l3, 3); break;
				case 2: value = take(bits, groups, 1, 7, 124, 3, q.l5, 5); break;
				case 3:
				{
					const int code = (int)bits.get(3);
					// Code 7 names no level of the seven and is decoded as zero.
					value = code < 7 ? q.l7[code] : 0;
					break;
				}
				case 4: value = take(bits, groups, 2, 7, 120, 2, q.l11, 11); break;
				case 5:
				{
					const int code = (int)bits.get(4);
					value = code < 15 ? q.l15[code] : 0;
					break;
				}
				default:
				{
					const int n = mantissa_bits[bap[bin]];
					// The bits are moved to the top of a 16-bit word, which brings the sign along.
					// Five bits 10110 become -20480, that is -0.625 of full scale.
					value = (int16_t)(uint16_t)(bits.get(n) << (16 - n));
					break;
				}
			}
			coef[bin] = value * q.exponent_scale[exp[bin]];
		}
	};
	for(int ch = 0; ch < s.nfchans; ch++)
	{
		decode_row(ch, 0, b.endmant[ch], b.dithflag[ch]);
		if(b.cplinu && b.chincpl[ch] && !coupling_done)
		{
			decode_row(AC3_CPL, b.cplstrtmant, b.cplendmant, 0);
			coupling_done = true;
		}
	}
	if(s.lfeon) decode_row(AC3_LFE, 0, 7, 0);
	return bits.overrun ? 1 : 0;
}

// Spreads the shared coupling row over the coupled channels, each scaled by its own coordinates.
// It overwrites the channel's bins from cplstrtmant on, which mantissas left at zero.
void Ac3Frame::uncouple()
{
	const Levels &q = levels();
	for(int ch = 0; ch < s.nfchans; ch++)
	{
		if(!b.chincpl[ch]) continue;
		int bnd = -1, bin = b.cplstrtmant;
		for(int sub = 0; sub < b.ncplsubnd; sub++)
		{
			if(!b.cplbndstrc[sub]) bnd++;
			// The factor 8 is part of the coordinates' scale: the 0.0234 of the example above
			// becomes 0.1875.
			float co = b.cplco[ch][bnd] * 8;
			// In stereo the phase flag turns the second channel's band over.
			if(s.acmod == 2 && ch == 1 && b.phsflginu && b.phsflg[bnd]) co = -co;
			for(int i = 0; i < 12; i++, bin++)
			{
				float value = s.coef[AC3_CPL][bin];
				// Bins without mantissa bits get fresh noise for each channel; a shared value
				// would make the noise the same in all of them.
				if(!b.bap[AC3_CPL][bin] && b.dithflag[ch])
					value = next_dither(s.dither) * q.exponent_scale[b.exp[AC3_CPL][bin]];
				s.coef[ch][bin] = value * co;
			}
		}
	}
}

// Turns sum and difference back into left and right for the bands that were flagged. It applies to
// stereo only, and the caller checks that.
void Ac3Frame::rematrix()
{
	const int bands = !b.cplinu || b.cplbegf > 2 ? 4 : b.cplbegf > 0 ? 3 : 2;
	for(int band = 0; band < bands; band++)
	{
		if(!b.rematflg[band]) continue;
		int end = remat_end[band];
		// The coupled bins are already separate channels, so the last band stops just below them.
		if(b.cplinu && band == bands - 1) end = b.cplstrtmant - 1;
		for(int bin = remat_start[band]; bin <= end; bin++)
		{
			const float l = s.coef[0][bin], r = s.coef[1][bin];
			s.coef[0][bin] = l + r;
			s.coef[1][bin] = l - r;
		}
	}
}

// The six bytes before the bit stream information, if they start a sync
// frame this decoder takes: the sample rate and frame size codes inside
// their tables and a bit stream of the standard's versions.
bool header_usable(uint64_t h)
{
	// The 48 bits hold the sync word, 16 bits of checksum, then the rate, size, version and mode
	// codes. The checksum is not looked at; the codes are tested because a sync word can also turn
	// up inside the audio data.
	if((h >> 32) != 0x0b77) return false;
	const int fscod = (h >> 14) & 3, frmsizecod = (h >> 8) & 0x3f, bsid = (h >> 3) & 0x1f;
	return fscod != 3 && frmsizecod < 38 && bsid <= 10;
}

} // namespace

void dorvaudio_ac3_deleter::operator()(dorvaudio_ac3_t *ac3) const { delete ac3; }

// Finds the next sync frame, copies it whole into s.frame and reads its header. The blocks are
// left to dorvaudio_do_ac3, which starts at the bit position kept in frame_bit. Returns 1 when no
// header turns up, the data ends or the header runs past the frame.
int dorvaudio_read_ac3_header(dorvaudio_t *audio)
{
	if(!audio->ac3) audio->ac3.reset(new dorvaudio_ac3_t());
	dorvaudio_ac3_t &s = *audio->ac3;
	dorv_bits_t *bits = audio->astream;
	dorv_demuxer_t *demuxer = audio->track->demuxer;
	dorv_bits_byte_align(bits);
	uint64_t window = 0;
	int have = 0;
	for(int slides = 0;; slides++)
	{
		if(slides >= max_slides || (demuxer->error_flag && dorvdemux_eof(demuxer))) return 1;
		window = (window << 8 | dorv_bits_getbits(bits, 8)) & 0xffffffffffffull;
		// The window moves on by one byte at a time, and a match counts only once six real bytes
		// have filled it.
		if(++have >= 6 && header_usable(window)) break;
	}
	for(int i = 0; i < 6; i++) s.frame[i] = (uint8_t)(window >> (40 - 8 * i));
	s.fscod = (window >> 14) & 3;
	s.frmsizecod = (window >> 8) & 0x3f;
	s.bsid = (window >> 3) & 0x1f;
	s.bsmod = window & 7;
	s.frame_bytes = 2 * dorvaudio_ac3_frame_words(s.fscod, s.frmsizecod);
	if(dorv_bits_read_buffer(bits, s.frame.data() + 6, s.frame_bytes - 6)) return 1;
	// Clears what a longer earlier frame left behind, since the bit reader loads a few bytes past
	// the frame's end.
	std::fill(s.frame.begin() + s.frame_bytes, s.frame.end(), 0);
	s.bitrate = dorvaudio_ac3_bitrate(s.frmsizecod);

	FrameBits in{ s.frame.data(), 8 * s.frame_bytes, 6 * 8, false };
	s.acmod = (int)in.get(3);
	s.nfchans = channels_by_acmod[s.acmod];
	// The centre level is present only with three front channels, the surround level only with
	// surround channels, and the next field only in stereo.
	s.cmixlev = (s.acmod & 1) && s.acmod != 1 ? (int)in.get(2) : 0;
	s.surmixlev = s.acmod & 4 ? (int)in.get(2) : 0;
	s.dsurmod = s.acmod == 2 ? (int)in.get(2) : 0;
	s.lfeon = (int)in.get(1);
	// Dialogue normalisation, compression, language and production
	// information are read and not applied.
	for(int pass = 0; pass < (s.acmod ? 1 : 2); pass++)
	{
		const int dialnorm = (int)in.get(5);
		if(!pass) s.dialnorm = dialnorm;
		const int compre = (int)in.get(1);
		const int compr = compre ? (int)in.get(8) : 0;
		if(!pass)
		{
			s.compre = compre;
			s.compr = compr;
		}
		if(in.get(1)) in.get(8);
		if(in.get(1)) in.get(7);
	}
	in.get(2);
	if(in.get(1)) in.get(14);
	if(in.get(1)) in.get(14);
	if(in.get(1)) in.skip(8 * ((int)in.get(6) + 1));
	if(in.overrun) return 1;
	s.frame_bit = in.pos;

	audio->sampling_frequency_code = s.fscod;
	// Versions 9 and 10 run at half and a quarter of the rate.
	audio->sample_rate = sample_rates[s.fscod] >> std::max(0, s.bsid - 8);
	audio->bitrate = s.bitrate;
	audio->framesize = s.frame_bytes;
	audio->frame_channels = s.nfchans;
	// The mean size of the frames of this rate: at 44.1 kHz they alternate.
	audio->avg_framesize = s.bitrate * 1000.0f * 1536 / 8 / sample_rates[s.fscod];
	return 0;
}

// Decodes the frame that dorvaudio_read_ac3_header left and appends six blocks of 256 interleaved
// samples per channel. A damaged block does not make the call fail; 1 is returned only when no
// header was ever read.
int dorvaudio_do_ac3(dorvaudio_t *audio)
{
	if(!audio->ac3) return 1;
	dorvaudio_ac3_t &s = *audio->ac3;
	// Blocks may reuse values only within their frame, so each frame starts from zeros. The
	// overlap in s.delay and the dither carry on from one frame to the next.
	std::memset(&s.block, 0, sizeof(s.block));
	Ac3Frame frame{ s, s.block,
					FrameBits{ s.frame.data(), 8 * s.frame_bytes, s.frame_bit, false } };
	dorvaudio_ac3_block_t &b = s.block;
	const int channels = audio->channels;
	// The LFE row is decoded to keep the bit position right, but it is not among the rows
	// transformed here.
	const int shown = std::min(s.nfchans, channels);
	int result = 0;
	for(int block = 0; block < 6; block++)
	{
		// Bins above a channel's end are not written by the mantissas and must read as zero.
		std::memset(s.coef, 0, sizeof(s.coef));
		if(!result) result = frame.parse_block();
		if(!result)
		{
			// Blocks that change nothing of the allocation keep the
			// previous block's pointers.
			if(b.reallocate)
			{
				for(int ch = 0; ch < s.nfchans; ch++) frame.bit_allocate(ch, 0, b.endmant[ch]);
				if(b.cplinu) frame.bit_allocate(AC3_CPL, b.cplstrtmant, b.cplendmant);
				if(s.lfeon) frame.bit_allocate(AC3_LFE, 0, 7);
			}
			result = frame.mantissas();
		}
		if(!result)
		{
			if(b.cplinu) frame.uncouple();
			if(s.acmod == 2) frame.rematrix();
		}
		else
			// The blocks after a damaged one are silent, so that the
			// frame keeps its length and later frames their times.
			std::memset(s.coef, 0, sizeof(s.coef));

		// output_fill counts single floats and output_allocated samples per channel, hence the
		// division.
		const int64_t filled = audio->output_fill / channels;
		if(filled + 256 > audio->output_allocated)
			dorvaudio_grow_output(audio, audio->output_allocated * 2 + 1536);
		// Taken after the output may have grown, since growing can move the data.
		float *out = audio->output.data() + audio->output_fill;
		for(int ch = 0; ch < shown; ch++)
			dorvaudio_ac3_imdct(s.coef[ch], s.delay[ch], result ? 0 : b.blksw[ch], out + ch,
								channels);
		// A frame with fewer channels than the track leaves the rest silent.
		for(int ch = shown; ch < channels; ch++)
		{
			std::fill(s.delay[ch], s.delay[ch] + 256, 0.0f);
			for(int i = 0; i < 256; i++) out[i * channels + ch] = 0;
		}
		audio->output_fill += 256 * channels;
	}
	return 0;
}

// Clears the overlap kept from the last block, so that sound from before a seek does not run into
// the first block after it.
void dorvaudio_reset_ac3(dorvaudio_t *audio)
{
	if(!audio->ac3) return;
	std::memset(audio->ac3->delay, 0, sizeof(audio->ac3->delay));
	// The dither restarts too, so that a decode from a position is the
	// same each time.
	audio->ac3->dither = 1;
}
