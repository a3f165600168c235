// MPEG audio layer 3 inside the stream library: the standard's tables as
// data, and the decoder's steps that the tests reach on their own.
#ifndef OSTREL_DORV_LAYER3_H
#define OSTREL_DORV_LAYER3_H

#include <cstdint>
#include <cstring>

// One Huffman code table: a square of xlen × xlen value pairs (16 entries
// for the count1 quadruples), each pair's code and length in row order.
struct dorv_l3_huffman_t
{
	int xlen;
	int linbits;
	const uint16_t *codes;
	const uint8_t *lengths;
};

extern const dorv_l3_huffman_t dorv_l3_huffman_tables[32];
extern const dorv_l3_huffman_t dorv_l3_count1_tables[2];

// Scale factor band start lines, the last entry the end of the granule
// (long) or of one short window.
struct dorv_l3_bands_t
{
	int16_t long_start[23];
	int16_t short_start[14];
};

extern const dorv_l3_bands_t dorv_l3_bands[9];
extern const uint8_t dorv_l3_pretab[22];
extern const uint8_t dorv_l3_slen[2][16];
extern const uint8_t dorv_l3_lsf_partitions[6][3][4];

// A bit reader over a block of memory that reads zeros past its end, so
// that no stream value moves a read outside the block.
struct dorv_l3_bits_t
{
	const uint8_t *data;
	int64_t size;
	int64_t position;

	uint32_t peek(int n) const
	{
		const int64_t byte = position >> 3;
		uint64_t v = 0;
		if(byte >= 0 && byte + 8 <= size)
		{
			std::memcpy(&v, data + byte, 8);
			v = __builtin_bswap64(v);
		}
		else
			for(int i = 0; i < 8; i++)
			{
				const int64_t at = byte + i;
				v = v << 8 | (at >= 0 && at < size ? data[at] : 0);
			}
		return n ? (uint32_t)((v << (position & 7)) >> (64 - n)) : 0;
	}
	uint32_t get(int n)
	{
		uint32_t v = peek(n);
		position += n;
		return v;
	}
};

// Decodes one Huffman code of table index 0..31, or of count1 table 32 + 0/1,
// returning the entry's index in its table; -1 for a table without codes.
int dorvaudio_l3_huffman_decode(int table, dorv_l3_bits_t &bits);

// The slen values, partition table row and preflag of a low-sampling-
// frequency scalefac_compress; the right channel of an intensity-coded
// frame uses its own rule.
struct dorv_l3_lsf_lengths_t
{
	int slen[4];
	int partition;
	int preflag;
};
dorv_l3_lsf_lengths_t dorvaudio_l3_lsf_lengths(int scalefac_compress, bool intensity_right);

#endif
