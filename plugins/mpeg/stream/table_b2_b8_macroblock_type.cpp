/*
 * Maps macroblock type bit strings to DORV_MB flags for plain I, P and B pictures, for their
 * spatially scalable forms and for an SNR layer. The same bits differ between tables: "11" is F |
 * B | P in b4 but W | Q | F | P in b6, so the table has to be chosen before a code is read.
 * dorv_vlc_tables passes each one with its size to dorv_vlc_build.
 */
#include "vlc.h"

#define Q DORV_MB_QUANT
#define F DORV_MB_FORWARD
#define B DORV_MB_BACKWARD
#define P DORV_MB_PATTERN
#define I DORV_MB_INTRA

// I pictures.
const dorv_vlc_code_t dorv_table_b2[] = { { "1", I }, { "01", Q | I } };
const int dorv_table_b2_size = 2;

// P pictures.
const dorv_vlc_code_t dorv_table_b3[] = {
	{ "1", F | P },         { "01", P },        { "001", F },        { "00011", I },
	{ "00010", Q | F | P }, { "00001", Q | P }, { "000001", Q | I },
};
const int dorv_table_b3_size = 7;

// B pictures.
const dorv_vlc_code_t dorv_table_b4[] = {
	{ "10", F | B },
	{ "11", F | B | P },
	{ "010", B },
	{ "011", B | P },
	{ "0010", F },
	{ "0011", F | P },
	{ "00011", I },
	{ "00010", Q | F | B | P },
	{ "000011", Q | F | P },
	{ "000010", Q | B | P },
	{ "000001", Q | I },
};
const int dorv_table_b4_size = 11;

#define W DORV_MB_WEIGHT_CODE
// In the tables below C is never combined with W, F, B or I; it stands alone or with P and Q.
#define C DORV_MB_WEIGHT_CLASS_4

// I pictures with spatial scalability.
const dorv_vlc_code_t dorv_table_b5[] = {
	{ "1", C | P }, { "01", C | Q | P }, { "0011", I }, { "0010", Q | I }, { "0001", C },
};
const int dorv_table_b5_size = 5;

// P pictures with spatial scalability.
const dorv_vlc_code_t dorv_table_b6[] = {
	{ "10", F | P },     { "011", W | F | P }, { "0000100", P },         { "000111", W | P },
	{ "0010", F },       { "0000111", W },     { "0011", W | F },        { "010", Q | F | P },
	{ "000100", Q | P }, { "0000110", Q | I }, { "11", W | Q | F | P },  { "000101", W | Q | P },
	{ "0000101", I },    { "000110", C | P },  { "0000010", C | Q | P }, { "0000011", C },
};
const int dorv_table_b6_size = 16;

// B pictures with spatial scalability.
const dorv_vlc_code_t dorv_table_b7[] = {
	{ "10", F | B },
	{ "11", F | B | P },
	{ "010", B },
	{ "011", B | P },
	{ "0010", F },
	{ "0011", F | P },
	{ "000110", W | B },
	{ "000111", W | B | P },
	{ "000100", W | F },
	{ "000101", W | F | P },
	{ "0000110", Q | B | P },
	{ "0000111", I },
	{ "0000100", Q | F | B | P },
	{ "0000101", Q | F | P },
	{ "00000100", Q | I },
	{ "00000101", W | Q | F | P },
	{ "000001100", W | Q | B | P },
	{ "000001110", C },
	{ "000001101", C | Q | P },
	{ "000001111", C | P },
};
// No code is the start of another, so a match is unambiguous; the longest here take nine bits.
const int dorv_table_b7_size = 20;

// Macroblocks of an SNR scalable layer.
const dorv_vlc_code_t dorv_table_b8[] = { { "1", P }, { "01", Q | P }, { "001", 0 } };
// The zero flags of "001" are a real entry, a macroblock with neither pattern nor quantiser
// change, not an end mark.
const int dorv_table_b8_size = 3;
