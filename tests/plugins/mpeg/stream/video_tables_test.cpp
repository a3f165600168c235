// The code tables of the video decoder: each is prefix-free, decodes every
// code to its own entry, and the complete ones use every bit pattern.
#include "video.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct table_case_t
{
	const char *name;
	const dorv_vlc_code_t *codes;
	int count;
	int entries;
	// Whether the code space is used up (the Kraft sum is exactly one).
	int complete;
};

const table_case_t tables[] = {
	{ "B1", dorv_table_b1, dorv_table_b1_size, 35, 0 },
	{ "B2", dorv_table_b2, dorv_table_b2_size, 2, 0 },
	{ "B3", dorv_table_b3, dorv_table_b3_size, 7, 0 },
	{ "B4", dorv_table_b4, dorv_table_b4_size, 11, 0 },
	{ "B5", dorv_table_b5, dorv_table_b5_size, 5, 0 },
	{ "B6", dorv_table_b6, dorv_table_b6_size, 16, 0 },
	{ "B7", dorv_table_b7, dorv_table_b7_size, 20, 0 },
	{ "B8", dorv_table_b8, dorv_table_b8_size, 3, 0 },
	{ "B9", dorv_table_b9, dorv_table_b9_size, 64, 0 },
	{ "B10", dorv_table_b10, dorv_table_b10_size, 17, 0 },
	{ "B11", dorv_table_b11, dorv_table_b11_size, 3, 1 },
	{ "B12", dorv_table_b12, dorv_table_b12_size, 12, 1 },
	{ "B13", dorv_table_b13, dorv_table_b13_size, 12, 1 },
	{ "B14", dorv_table_b14, dorv_table_b14_size, 113, 0 },
	{ "B15", dorv_table_b15, dorv_table_b15_size, 113, 0 },
};

TEST(VideoTables, PrefixFreeAndEveryCodeDecodesToItsEntry)
{
	for(const table_case_t &t : tables)
	{
		SCOPED_TRACE(t.name);
		EXPECT_EQ(t.count, t.entries);
		dorv_vlc_t vlc;
		EXPECT_EQ(dorv_vlc_build(&vlc, t.codes, t.count), 0);
		double kraft = 0;
		for(int i = 0; i < t.count; i++)
		{
			int len = (int)strlen(t.codes[i].code);
			kraft += 1.0 / (1 << len);
			uint32_t pattern = 0;
			for(int j = 0; j < len; j++) pattern = pattern << 1 | (t.codes[i].code[j] == '1');
			pattern <<= vlc.bits - len;
			// Whatever bits follow the code.
			for(uint32_t after : { 0u, (1u << (vlc.bits - len)) - 1 })
			{
				const dorv_vlc_entry_t &e = dorv_vlc_lookup(vlc, pattern | after);
				EXPECT_EQ(e.length, len) << t.codes[i].code;
				EXPECT_EQ(e.value, t.codes[i].value) << t.codes[i].code;
			}
		}
		if(t.complete)
		{
			EXPECT_DOUBLE_EQ(kraft, 1.0);
		}
		// The first level fits the first-level cache with room to spare.
		EXPECT_LE(vlc.entries.size() * sizeof(dorv_vlc_entry_t), 4096u) << t.name;
		EXPECT_LE(kraft, 1.0);
	}
}

TEST(VideoTables, CoefficientTablesHoldTheSameRunLevelPairs)
{
	// Both tables code run 0 to 31 with the same levels; only codes differ.
	auto pairs = [](const dorv_vlc_code_t *codes, int count) {
		std::vector<int> v;
		for(int i = 0; i < count; i++) v.push_back(codes[i].value);
		std::sort(v.begin(), v.end());
		return v;
	};
	EXPECT_EQ(pairs(dorv_table_b14, dorv_table_b14_size),
			  pairs(dorv_table_b15, dorv_table_b15_size));
}

TEST(VideoTables, ScansArePermutations)
{
	for(const uint8_t *scan : { dorv_zigzag_scan, dorv_alternate_scan })
	{
		int seen[64] = {};
		for(int i = 0; i < 64; i++) seen[scan[i]]++;
		for(int i = 0; i < 64; i++) EXPECT_EQ(seen[i], 1);
	}
	// The non-linear scale rises strictly.
	for(int i = 2; i < 32; i++)
		EXPECT_GT(dorv_non_linear_quantiser_scale[i], dorv_non_linear_quantiser_scale[i - 1]);
}

} // namespace
