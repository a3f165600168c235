// Variable-length code tables of the video decoder, written as code strings
// and turned into look-up tables once.
#ifndef OSTREL_DORV_VLC_H
#define OSTREL_DORV_VLC_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct dorv_vlc_code_t
{
	const char *code;
	int value;
};

// Special values of the coefficient tables.
#define DORV_VLC_EOB -1
#define DORV_VLC_ESCAPE -2
#define DORV_VLC_RUN_LEVEL(run, level) ((run) << 8 | (level))
// Special values of the address increment table.
#define DORV_VLC_STUFFING -3
#define DORV_VLC_MB_ESCAPE -4

// A look-up table in two levels, small enough for the first-level cache:
// the first over the first root_bits bits of the code; an entry of codes
// longer than that leads (sub > 0) to a second table over the next sub bits,
// which starts at entry value.  An entry holds the code's value and whole
// length (length 0 marks a bit pattern no code starts).
struct dorv_vlc_entry_t
{
	int16_t value;
	uint8_t length;
	uint8_t sub;
};

struct dorv_vlc_t
{
	// The longest code, and the first level's width.
	int bits = 0;
	int root_bits = 0;
	std::vector<dorv_vlc_entry_t> entries;
};

// Builds the table; returns 1 when two codes collide (the set is not
// prefix-free).
int dorv_vlc_build(dorv_vlc_t *vlc, const dorv_vlc_code_t *codes, int count);

// The entry of the code that begins the bits given, most significant first,
// in the top vlc->bits bits of a word of that width.
inline const dorv_vlc_entry_t &dorv_vlc_lookup(const dorv_vlc_t &vlc, uint32_t bits)
{
	const dorv_vlc_entry_t &root = vlc.entries[bits >> (vlc.bits - vlc.root_bits)];
	if(!root.sub) return root;
	const uint32_t next = (bits >> (vlc.bits - vlc.root_bits - root.sub)) & ((1u << root.sub) - 1);
	return vlc.entries[(std::size_t)root.value + next];
}

extern const dorv_vlc_code_t dorv_table_b1[];
extern const int dorv_table_b1_size;
extern const dorv_vlc_code_t dorv_table_b2[];
extern const int dorv_table_b2_size;
extern const dorv_vlc_code_t dorv_table_b3[];
extern const int dorv_table_b3_size;
extern const dorv_vlc_code_t dorv_table_b4[];
extern const int dorv_table_b4_size;
// Spatial scalability's I, P and B pictures, and SNR scalability.
extern const dorv_vlc_code_t dorv_table_b5[];
extern const int dorv_table_b5_size;
extern const dorv_vlc_code_t dorv_table_b6[];
extern const int dorv_table_b6_size;
extern const dorv_vlc_code_t dorv_table_b7[];
extern const int dorv_table_b7_size;
extern const dorv_vlc_code_t dorv_table_b8[];
extern const int dorv_table_b8_size;
extern const dorv_vlc_code_t dorv_table_b9[];
extern const int dorv_table_b9_size;
extern const dorv_vlc_code_t dorv_table_b10[];
extern const int dorv_table_b10_size;
extern const dorv_vlc_code_t dorv_table_b11[];
extern const int dorv_table_b11_size;
extern const dorv_vlc_code_t dorv_table_b12[];
extern const int dorv_table_b12_size;
extern const dorv_vlc_code_t dorv_table_b13[];
extern const int dorv_table_b13_size;
// Table B-14 without its first-coefficient form (code "1" for run 0 level 1,
// handled by the decoder) and B-15.
extern const dorv_vlc_code_t dorv_table_b14[];
extern const int dorv_table_b14_size;
extern const dorv_vlc_code_t dorv_table_b15[];
extern const int dorv_table_b15_size;

extern const uint8_t dorv_zigzag_scan[64];
extern const uint8_t dorv_alternate_scan[64];
extern const uint8_t dorv_default_intra_matrix[64];
extern const uint8_t dorv_non_linear_quantiser_scale[32];

// Macroblock type flags of tables B-2 to B-8.
#define DORV_MB_WEIGHT_CLASS_4 64
#define DORV_MB_WEIGHT_CODE 32
#define DORV_MB_QUANT 16
#define DORV_MB_FORWARD 8
#define DORV_MB_BACKWARD 4
#define DORV_MB_PATTERN 2
#define DORV_MB_INTRA 1

#endif
