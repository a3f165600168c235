/*
 * Scans a captured motion-JPEG field for its segments and records where they lie.
 * quicktime_fixmarker_jpeg pulls marker codes one by one through quicktime_getmarker_jpeg, sharing
 * a cursor and a count of remaining bytes, until the scan header, an end marker or the end of the
 * data. It then fills in the sizes and, if an APP1 segment was met, overwrites its contents with
 * the offsets as big-endian words.
 */
#include "media/mov/jpeg.h"

#include <algorithm>
#include <cstring>

namespace {

int read_be16(const unsigned char *p) { return p[0] << 8 | p[1]; }

void put_be32(unsigned char *p, uint32_t v)
{
	p[0] = v >> 24;
	p[1] = v >> 16;
	p[2] = v >> 8;
	p[3] = v;
}

} // namespace

// A zero after 0xff is a stuffed data byte, not a marker, so the search goes on: in ff 00 12 ff ff
// d8 the result is 0xd8.
int quicktime_getmarker_jpeg(unsigned char **cursor, int *remaining, int *length)
{
	*length = 0;
	while(*remaining > 0)
	{
		while(*remaining > 0 && **cursor != 0xff)
		{
			(*cursor)++;
			(*remaining)--;
		}
		while(*remaining > 0 && **cursor == 0xff)
		{
			(*cursor)++;
			(*remaining)--;
		}
		if(*remaining <= 0) return 0;
		int code = **cursor;
		(*cursor)++;
		(*remaining)--;
		if(code) return code;
	}
	return 0;
}

void quicktime_fixmarker_jpeg(quicktime_jpeg_markers *m, unsigned char *data, int length,
							  int next_field)
{
	m->field_size = m->padded_field_size = m->next_offset = 0;
	m->quant_offset = m->huffman_offset = m->image_offset = 0;
	m->scan_offset = m->data_offset = 0;
	unsigned char *cursor = data;
	int remaining = length;
	int marker_place = -1;
	// Reads a segment length at the cursor and moves past it.
	auto read_length = [&]() {
		if(remaining < 2)
		{
			cursor += remaining;
			remaining = 0;
			return 0;
		}
		int l = read_be16(cursor);
		cursor += 2;
		remaining -= 2;
		return l;
	};
	auto skip = [&](int count) {
		count = std::clamp(count, 0, remaining);
		cursor += count;
		remaining -= count;
	};
	bool scanning = true;
	while(scanning && remaining > 0)
	{
		int len;
		int code = quicktime_getmarker_jpeg(&cursor, &remaining, &len);
		// The cursor stands after the code, so two back is its 0xff: a marker at 20 leaves the
		// cursor at 22.
		int offset = static_cast<int>(cursor - data) - 2;
		switch(code)
		{
			case 0:
			case 0xd9: scanning = false; break;
			case 0xd8: break;
			case 0xdb:
			case 0xc4:
			case 0xc0:
			{
				int32_t &value = code == 0xdb   ? m->quant_offset
								 : code == 0xc4 ? m->huffman_offset
												: m->image_offset;
				value = offset;
				int l = read_length();
				skip(m->lengths_exclude_self ? l : l - 2);
				break;
			}
			case 0xe1:
			{
				marker_place = static_cast<int>(cursor - data) + 2;
				int l = read_length();
				skip(l - 2);
				break;
			}
			case 0xda:
			{
				m->scan_offset = offset;
				int after_length = static_cast<int>(cursor - data) + 2;
				int l = read_length();
				// The entropy-coded data follows the scan header: with the length field at 600, a
				// self-counting 12 and an exclusive 10 both give 612.
				m->data_offset = after_length + l - 2 + (m->lengths_exclude_self ? 2 : 0);
				scanning = false;
				break;
			}
			default: break;
		}
	}
	m->field_size = m->padded_field_size = m->next_offset = length;
	if(!next_field) m->next_offset = 0;
	if(marker_place < 0) return;
	const int32_t values[8] = { m->field_size,   m->padded_field_size, m->next_offset,
								m->quant_offset, m->huffman_offset,    m->image_offset,
								m->scan_offset,  m->data_offset };
	unsigned char group[40];
	std::memset(group, 0, 4);
	std::memcpy(group + 4, "mjpg", 4);
	for(int i = 0; i < 8; i++) put_be32(group + 8 + 4 * i, static_cast<uint32_t>(values[i]));
	// Words that would pass the end of the field are left out.
	for(int g = 0; g < 10 && marker_place + 4 * (g + 1) <= length; g++)
		std::memcpy(data + marker_place + 4 * g, group + 4 * g, 4);
}
