/*
 * Pairs each macroblock type bit string with its DORV_MB flags for I, P and B pictures;
 * dorv_vlc_tables hands each table and its row count to dorv_vlc_build, so a count must change
 * together with its rows.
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
