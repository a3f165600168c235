/*
 * Turns a list of codes, written as strings of 0 and 1, into the two-level table that
 * dorv_vlc_lookup reads. One pass finds the longest code behind each first-level entry, the next
 * appends the second-level tables, and the last writes each code into all slots whose leading bits
 * match it.
 */
#include "vlc.h"

#include <algorithm>
#include <cstring>

int dorv_vlc_build(dorv_vlc_t *vlc, const dorv_vlc_code_t *codes, int count)
{
	int bits = 0;
	for(int i = 0; i < count; i++) bits = std::max(bits, (int)strlen(codes[i].code));
	// Nine bits hold every code of the short tables whole, and the common
	// codes of the coefficient tables.
	const int root = std::min(bits, 9);
	vlc->bits = bits;
	vlc->root_bits = root;
	vlc->entries.assign(size_t(1) << root, dorv_vlc_entry_t{ 0, 0, 0 });
	auto pattern = [](const char *code, int len) {
		uint32_t p = 0;
		for(int j = 0; j < len; j++) p = p << 1 | (code[j] == '1');
		return p;
	};
	// The second levels: for each first-level entry, the longest code
	// through it sets the width of its table.
	std::vector<int> longest(size_t(1) << root, 0);
	for(int i = 0; i < count; i++)
	{
		const int len = (int)strlen(codes[i].code);
		if(len <= root) continue;
		const uint32_t first = pattern(codes[i].code, root);
		longest[first] = std::max(longest[first], len - root);
	}
	for(size_t k = 0; k < longest.size(); k++)
		if(longest[k])
		{
			vlc->entries[k].sub = (uint8_t)longest[k];
			// With a root of 9 and a longest code of 12 bits, the prefix gets 8 entries at the
			// vector's end, the first such table at index 512.
			vlc->entries[k].value = (int16_t)vlc->entries.size();
			vlc->entries.resize(vlc->entries.size() + (size_t(1) << longest[k]),
								dorv_vlc_entry_t{ 0, 0, 0 });
		}
	int result = 0;
	auto fill = [&](size_t from, size_t n, int value, int len) {
		for(size_t k = from; k < from + n; k++)
		{
			if(vlc->entries[k].length || vlc->entries[k].sub) result = 1;
			vlc->entries[k].length = (uint8_t)len;
			vlc->entries[k].value = (int16_t)value;
		}
	};
	for(int i = 0; i < count; i++)
	{
		const int len = (int)strlen(codes[i].code);
		const uint32_t p = pattern(codes[i].code, len);
		// Code 010 under a root of 9 fills 64 slots from 128, one for each setting of the six bits
		// after it.
		if(len <= root)
			fill(size_t(p) << (root - len), size_t(1) << (root - len), codes[i].value, len);
		else
		{
			const dorv_vlc_entry_t &head = vlc->entries[p >> (len - root)];
			const int sub = head.sub, rest = len - root;
			const uint32_t low = p & ((1u << rest) - 1);
			fill((size_t)head.value + (size_t(low) << (sub - rest)), size_t(1) << (sub - rest),
				 codes[i].value, len);
		}
	}
	return result;
}
