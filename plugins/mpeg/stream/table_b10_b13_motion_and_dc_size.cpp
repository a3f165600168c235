/*
 * Constant tables that pair bit strings, written as text, with the values they decode to; within a
 * table no code begins another, so the first match is the only one.
 */
#include "vlc.h"

// B-10: motion_code magnitude (a sign bit follows every nonzero code).
const dorv_vlc_code_t dorv_table_b10[] = {
	{ "1", 0 },           { "01", 1 },          { "001", 2 },         { "0001", 3 },
	{ "000011", 4 },      { "0000101", 5 },     { "0000100", 6 },     { "0000011", 7 },
	{ "000001011", 8 },   { "000001010", 9 },   { "000001001", 10 },  { "0000010001", 11 },
	{ "0000010000", 12 }, { "0000001111", 13 }, { "0000001110", 14 }, { "0000001101", 15 },
	{ "0000001100", 16 },
};
// Seven zero bits in a row match no row above.
const int dorv_table_b10_size = sizeof(dorv_table_b10) / sizeof(dorv_table_b10[0]);

// B-11: dmvector.
const dorv_vlc_code_t dorv_table_b11[] = { { "0", 0 }, { "10", 1 }, { "11", -1 } };
// Counted by hand, so it must change with the rows.
const int dorv_table_b11_size = 3;

// B-12: dct_dc_size_luminance.
const dorv_vlc_code_t dorv_table_b12[] = {
	{ "100", 0 },     { "00", 1 },       { "01", 2 },         { "101", 3 },
	{ "110", 4 },     { "1110", 5 },     { "11110", 6 },      { "111110", 7 },
	{ "1111110", 8 }, { "11111110", 9 }, { "111111110", 10 }, { "111111111", 11 },
};
// Sizes 0 to 11; the codes leave no gap, so nine bits always settle a row.
const int dorv_table_b12_size = 12;

// B-13: dct_dc_size_chrominance.
const dorv_vlc_code_t dorv_table_b13[] = {
	{ "00", 0 },       { "01", 1 },        { "10", 2 },          { "110", 3 },
	{ "1110", 4 },     { "11110", 5 },     { "111110", 6 },      { "1111110", 7 },
	{ "11111110", 8 }, { "111111110", 9 }, { "1111111110", 10 }, { "1111111111", 11 },
};
// Also gapless, but up to ten bits long: 110 is size 3 here and 4 in B-12.
const int dorv_table_b13_size = 12;
