// The packet layer: transport stream packets and program stream packs, with
// the payload of the one selected stream copied into the data buffer.
#include "dorv.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

dorv_demuxer_t *dorvdemux_new(dorv_t *file, int do_audio, int do_video, int stream_id)
{
	dorv_demuxer_t *demuxer = (dorv_demuxer_t *)calloc(1, sizeof(dorv_demuxer_t));
	demuxer->file = file;
	demuxer->packet = (uint8_t *)calloc(1, DORV_BUFFER_SIZE);
	demuxer->data_buffer = (uint8_t *)calloc(1, DORV_BUFFER_SIZE);
	demuxer->data_allocated = DORV_BUFFER_SIZE;
	demuxer->packet_size = file->packet_size;
	demuxer->do_audio = do_audio;
	demuxer->do_video = do_video;
	demuxer->audio_pid = demuxer->video_pid = stream_id;
	demuxer->astream = demuxer->vstream = stream_id;
	demuxer->current_title = -1;
	return demuxer;
}

int dorvdemux_delete(dorv_demuxer_t *demuxer)
{
	for(int i = 0; i < demuxer->total_titles; i++) dorv_delete_title(demuxer->titles[i]);
	free(demuxer->packet);
	free(demuxer->data_buffer);
	free(demuxer);
	return 0;
}

int dorvdemux_copy_titles(dorv_demuxer_t *dst, dorv_demuxer_t *src)
{
	dst->packet_size = src->packet_size;
	dst->total_titles = src->total_titles;
	memcpy(dst->astream_table, src->astream_table, sizeof(dst->astream_table));
	memcpy(dst->vstream_table, src->vstream_table, sizeof(dst->vstream_table));
	for(int i = 0; i < src->total_titles; i++)
	{
		dst->titles[i] = dorv_new_title(dst->file, src->titles[i]->fs->path);
		dorv_copy_title(dst->titles[i], src->titles[i]);
	}
	if(src->current_title >= 0) dorvdemux_open_title(dst, src->current_title);
	dst->current_region = 0;
	return 0;
}

static dorv_fs_t *current_fs(dorv_demuxer_t *demuxer)
{
	if(demuxer->current_title < 0 || demuxer->current_title >= demuxer->total_titles) return 0;
	return demuxer->titles[demuxer->current_title]->fs;
}

// Appends at most len bytes to the data buffer.
static void copy_payload(dorv_demuxer_t *demuxer, const uint8_t *src, int len)
{
	int room = demuxer->data_allocated - demuxer->data_size;
	if(len > room) len = room;
	if(len <= 0) return;
	memcpy(demuxer->data_buffer + demuxer->data_size, src, len);
	demuxer->data_size += len;
}

static void set_time(dorv_demuxer_t *demuxer, uint64_t base, uint32_t extension)
{
	// The 33-bit base is kept whole: clocks past 2^32 ticks are common in
	// broadcast captures.
	demuxer->time = (double)(base + extension / 300) / 90000;
	demuxer->time_count++;
}

// Keeps the presentation time of a selected stream's PES packet: seeks land
// by it rather than by the pack clock, which the multiplexer runs ahead.
static void take_pts(dorv_demuxer_t *demuxer, const uint8_t *c)
{
	if(!c) return;
	uint64_t pts = ((uint64_t)((c[0] >> 1) & 7) << 30) | ((uint64_t)(c[1] << 7 | c[2] >> 1) << 15) |
				   (c[3] << 7 | c[4] >> 1);
	demuxer->pts = (double)pts / 90000;
	demuxer->pts_count++;
	demuxer->pts_lowest = std::min(demuxer->pts_lowest, demuxer->pts);
}

static int transport_pes_start(dorv_demuxer_t *demuxer, const uint8_t *p, int len)
{
	if(len < 6 || p[0] || p[1] || p[2] != 1) return 0;
	int stream_id = p[3];
	if(stream_id == DORV_PRIVATE_STREAM_2)
	{
		fprintf(stderr, "stream_id == DORV_PRIVATE_STREAM_2\n");
		return 0;
	}
	int audio = (stream_id >> 4) == 0xc || (stream_id >> 4) == 0xd;
	int video = (stream_id >> 4) == 0xe;
	if(!audio && !video) return 0;
	// Stream ids keep the low four bits: 0xC3 and 0xD3 are one stream, so a
	// file with more than 16 MPEG audio streams mixes some of them.
	int id = stream_id & 0xf;
	int *table = audio ? demuxer->astream_table : demuxer->vstream_table;
	int *selected = audio ? &demuxer->astream : &demuxer->vstream;
	int wanted = audio ? demuxer->do_audio : demuxer->do_video;
	if(demuxer->read_all)
		table[id] = audio ? AUDIO_MPEG : 1;
	else if(*selected == -1)
		*selected = id;
	if(id != *selected || !wanted) return 0;
	int pos = 6;
	if(pos + 3 > len) return 0;
	int header_length = p[pos + 2];
	if((p[pos + 1] & 0x80) && header_length >= 5 && pos + 8 <= len) take_pts(demuxer, p + pos + 3);
	pos += 3 + header_length;
	if(pos > len) return 0;
	if(audio)
		demuxer->audio_pid = demuxer->pid;
	else
		demuxer->video_pid = demuxer->pid;
	copy_payload(demuxer, p + pos, len - pos);
	return 0;
}

// Compares a packet's continuity counter with the one its PID expects.  A
// lost or repeated packet is reported and is no reason to stop: the count
// goes on from the packet's own.
static void check_continuity(dorv_demuxer_t *demuxer, int entry)
{
	if(demuxer->continuity_counters[entry] != demuxer->continuity_counter)
		fprintf(stderr,
				"demuxer->continuity_counters[table_entry] != demuxer->continuity_counter\n");
	demuxer->continuity_counters[entry] = (demuxer->continuity_counter + 1) & 0xf;
}

int dorv_read_transport(dorv_demuxer_t *demuxer)
{
	dorv_fs_t *fs = current_fs(demuxer);
	int size = demuxer->packet_size;
	if(!fs || size != 188) return 1;
	// Counters compare only along packets read one after another: after a
	// seek, a backward read or a change of title the expected values are
	// those of other packets.
	const int64_t at = dorvio_tell(fs);
	const bool in_sequence =
		at == demuxer->transport_next && demuxer->transport_title == demuxer->current_title;
	if(dorvio_read_some(demuxer->packet, size, fs) != size) return 1;
	demuxer->transport_next = at + size;
	demuxer->transport_title = demuxer->current_title;
	demuxer->packet_len = size;
	demuxer->packet_pos = 0;
	const uint8_t *p = demuxer->packet;
	if(p[0] != DORV_SYNC_BYTE)
	{
		fprintf(stderr, "dorvpacket_read_char(demuxer) != DORV_SYNC_BYTE\n");
		return 1;
	}
	uint32_t h = (p[1] << 16) | (p[2] << 8) | p[3];
	demuxer->transport_error_indicator = (h >> 23) & 1;
	demuxer->payload_unit_start_indicator = (h >> 22) & 1;
	demuxer->pid = (h >> 8) & 0x1fff;
	demuxer->adaptation_field_control = (h >> 4) & 3;
	demuxer->continuity_counter = h & 0xf;
	if(demuxer->transport_error_indicator)
	{
		fprintf(stderr, "demuxer->transport_error_indicator\n");
		return 1;
	}
	demuxer->is_null_packet = demuxer->pid == 0x1fff;
	if(demuxer->is_null_packet) return 0;

	if(!in_sequence) demuxer->total_pids = 0;
	int entry = -1;
	for(int i = 0; i < demuxer->total_pids; i++)
		if(demuxer->pid_table[i] == demuxer->pid) entry = i;
	if(entry < 0 && demuxer->total_pids < DORV_MAX_PIDS)
	{
		entry = demuxer->total_pids++;
		demuxer->pid_table[entry] = demuxer->pid;
		demuxer->continuity_counters[entry] = demuxer->continuity_counter;
	}
	int afc = demuxer->adaptation_field_control;
	if(entry >= 0 && demuxer->pid > 1 && (afc == 1 || afc == 3)) check_continuity(demuxer, entry);

	int pos = 4;
	if(afc == 2 || afc == 3)
	{
		int length = p[pos++];
		// Length 0 is one stuffing byte; anything past the packet is damage.
		if(length > 183) return 0;
		if(length > 0)
		{
			int flags = p[pos];
			if((flags & 0x10) && length >= 7)
			{
				const uint8_t *c = p + pos + 1;
				uint64_t base =
					((uint64_t)c[0] << 25) | (c[1] << 17) | (c[2] << 9) | (c[3] << 1) | (c[4] >> 7);
				uint32_t extension = ((c[4] & 1) << 8) | c[5];
				set_time(demuxer, base, extension);
			}
			else if(flags & 0x10)
				return 0;
		}
		pos += length;
	}
	if(afc != 1 && afc != 3) return 0;
	if(pos >= size) return 0;
	if(demuxer->payload_unit_start_indicator)
	{
		if(demuxer->pid == 0) return 0;
		return transport_pes_start(demuxer, p + pos, size - pos);
	}
	if((demuxer->pid == demuxer->audio_pid && demuxer->do_audio) ||
	   (demuxer->pid == demuxer->video_pid && demuxer->do_video))
		copy_payload(demuxer, p + pos, size - pos);
	return 0;
}

static inline int is_unit_start(const uint8_t *p)
{
	return !p[0] && !p[1] && p[2] == 1 && p[3] >= 0xb9;
}

// Bytes of the pack header, system header or PES packet at p, 0 when the
// bytes available do not tell yet, -1 when it is no unit.
static int unit_size(const uint8_t *p, int avail)
{
	if(avail < 6) return 0;
	int code = p[3];
	if(code == 0xb9) return 4;
	if(code == 0xba)
	{
		if((p[4] >> 4) == 0x2) return 12;
		if(p[4] & 0x40) return avail < 14 ? 0 : 14 + (p[13] & 7);
		return 6;
	}
	return 6 + ((p[4] << 8) | p[5]);
}

static void parse_pack_header(dorv_demuxer_t *demuxer, const uint8_t *p, int size)
{
	if((p[4] >> 4) == 0x2 && size >= 12)
	{
		uint64_t clock = ((uint64_t)((p[4] >> 1) & 7) << 30) |
						 ((uint64_t)(p[5] << 7 | p[6] >> 1) << 15) | (p[7] << 7 | p[8] >> 1);
		set_time(demuxer, clock, 0);
	}
	else if((p[4] & 0x40) && size >= 14)
	{
		const uint8_t *c = p + 4;
		uint64_t base = ((uint64_t)((c[0] >> 3) & 7) << 30) | ((uint64_t)(c[0] & 3) << 28) |
						((uint64_t)c[1] << 20) | ((uint64_t)(c[2] >> 3) << 15) |
						((uint64_t)(c[2] & 3) << 13) | (c[3] << 5) | (c[4] >> 3);
		uint32_t extension = ((c[4] & 3) << 7) | (c[5] >> 1);
		set_time(demuxer, base, extension);
	}
}

// One PES packet of a program stream, whole in p.  Returns 1 for a header
// the parser cannot accept.
static int parse_program_pes(dorv_demuxer_t *demuxer, const uint8_t *p, int size)
{
	int stream_id = p[3];
	if(stream_id == DORV_PADDING_STREAM || stream_id == DORV_PRIVATE_STREAM_2) return 0;
	int audio = (stream_id >> 4) == 0xc || (stream_id >> 4) == 0xd;
	int video = (stream_id >> 4) == 0xe;
	if(!audio && !video && stream_id != DORV_PRIVATE_STREAM_1) return 0;
	int pos = 6;
	const uint8_t *pts = 0;
	if(pos < size && (p[pos] >> 6) == 2)
	{
		if(pos + 3 > size) return 1;
		if((p[pos + 1] & 0x80) && p[pos + 2] >= 5 && pos + 8 <= size) pts = p + pos + 3;
		pos += 3 + p[pos + 2];
	}
	else
	{
		while(pos < size && p[pos] == 0xff) pos++;
		if(pos < size && (p[pos] & 0xc0) == 0x40) pos += 2;
		if(pos >= size) return 1;
		int b = p[pos];
		if(b >= 0x20 && pos + 5 <= size) pts = p + pos;
		if(b >= 0x30)
			pos += 10;
		else if(b >= 0x20)
			pos += 5;
		else if(b == 0x0f)
			pos += 1;
		else
			return 1;
	}
	if(pos > size) return 1;
	const uint8_t *payload = p + pos;
	int length = size - pos;

	if(audio || video)
	{
		int id = stream_id & 0xf;
		int *table = audio ? demuxer->astream_table : demuxer->vstream_table;
		int *selected = audio ? &demuxer->astream : &demuxer->vstream;
		int wanted = audio ? demuxer->do_audio : demuxer->do_video;
		if(demuxer->read_all)
			table[id] = audio ? AUDIO_MPEG : 1;
		else if(*selected == -1)
			*selected = id;
		if(id == *selected && wanted)
		{
			take_pts(demuxer, pts);
			copy_payload(demuxer, payload, length);
		}
		return 0;
	}

	if(length < 1) return 0;
	int sub = payload[0];
	// AC3 is 0x80 to 0x87 and LPCM 0xA0 to 0xAF; the other sub-streams
	// (sub-pictures, DTS and the rest) are none of ours.
	int format = 0;
	if((sub & 0xf0) == 0xa0)
		format = AUDIO_PCM;
	else if(sub >= 0x80 && sub <= 0x87)
		format = AUDIO_AC3;
	if(!format) return 0;
	if(demuxer->read_all)
		demuxer->astream_table[sub] = format;
	else if(demuxer->astream == -1)
		demuxer->astream = sub;
	if(sub == demuxer->astream && demuxer->do_audio && length > 4)
	{
		take_pts(demuxer, pts);
		copy_payload(demuxer, payload + 4, length - 4);
	}
	return 0;
}

// Parses the units in packet[pos, len); stops at a second pack header or at
// a unit that runs past len.  Returns the offset where parsing stopped.
static int parse_units(dorv_demuxer_t *demuxer, int pos, int len, int *result)
{
	const uint8_t *p = demuxer->packet;
	int packs = 0;
	*result = 0;
	while(pos + 4 <= len)
	{
		if(!is_unit_start(p + pos))
		{
			pos++;
			continue;
		}
		int size = unit_size(p + pos, len - pos);
		if(size <= 0 || pos + size > len) break;
		if(p[pos + 3] == 0xba)
		{
			if(packs++) break;
			parse_pack_header(demuxer, p + pos, size);
		}
		else if(p[pos + 3] != (DORV_SYSTEM_HEADER & 0xff) && p[pos + 3] != 0xb9)
		{
			if(parse_program_pes(demuxer, p + pos, size))
			{
				*result = 1;
				return pos + size;
			}
		}
		pos += size;
	}
	return pos;
}

// Finds the first unit start at or after the file position, reading
// forwards.  Returns 1 at the end of the file.
static int resync_forward(dorv_demuxer_t *demuxer, dorv_fs_t *fs)
{
	uint8_t window[4] = { 0, 0, 0, 0 };
	int64_t start = dorvio_tell(fs);
	if(fs->total_bytes - start < 4) return 1;
	uint8_t first[4];
	if(dorvio_read_some(first, 4, fs) != 4) return 1;
	if(is_unit_start(first)) return dorvio_seek(fs, start);
	memcpy(window, first, 4);
	while(1)
	{
		int c = dorvio_read_char(fs);
		if(c == EOF) return 1;
		memmove(window, window + 1, 3);
		window[3] = c;
		if(is_unit_start(window)) return dorvio_seek(fs, dorvio_tell(fs) - 4);
	}
	(void)demuxer;
}

int dorv_read_program(dorv_demuxer_t *demuxer)
{
	dorv_fs_t *fs = current_fs(demuxer);
	if(!fs) return 1;
	demuxer->packet_len = demuxer->packet_size;
	demuxer->packet_pos = 0;
	// Program streams need not have a pack header every packet_size bytes:
	// parsing starts at the next unit forwards, never searching back.
	if(resync_forward(demuxer, fs)) return 1;
	int64_t start = dorvio_tell(fs);
	int want = demuxer->packet_size;
	if(want < 16 || want > DORV_BUFFER_SIZE) want = 2048;
	int len = dorvio_read_some(demuxer->packet, want, fs);
	if(len < 4) return 1;
	// A first unit longer than the read is completed, so that no PES packet
	// is ever cut between two reads.
	int first = unit_size(demuxer->packet, len);
	if(first > len && first <= DORV_BUFFER_SIZE)
		len += dorvio_read_some(demuxer->packet + len, first - len, fs);
	int result;
	int end = parse_units(demuxer, 0, len, &result);
	if(end == 0) end = len >= 4 ? 4 : len;
	demuxer->packet_len = len;
	demuxer->packet_pos = end;
	demuxer->last_packet_start = start;
	dorvio_seek(fs, start + end);
	return result;
}

// Reads the pack (or failing that the unit) that ends at limit, leaving the
// file at its start.
int dorv_read_program_before(dorv_demuxer_t *demuxer, int64_t limit)
{
	dorv_fs_t *fs = current_fs(demuxer);
	if(!fs || limit <= 0) return 1;
	int64_t chunk = limit < DORV_BUFFER_SIZE ? limit : DORV_BUFFER_SIZE;
	int64_t base = limit - chunk;
	dorvio_seek(fs, base);
	int len = dorvio_read_some(demuxer->packet, chunk, fs);
	if(len < 4) return 1;
	int found = -1;
	int unit = -1;
	for(int i = len - 4; i >= 0 && found < 0; i--)
	{
		if(!is_unit_start(demuxer->packet + i)) continue;
		if(demuxer->packet[i + 3] == 0xba)
			found = i;
		else if(unit < 0)
			unit = i;
		// Packs are at most one buffer apart; a unit alone is enough when
		// the search reaches a full packet size without finding one.
		if(found < 0 && unit >= 0 && len - i > demuxer->packet_size + 65542) break;
	}
	if(found < 0) found = unit;
	if(found < 0)
	{
		dorvio_seek(fs, base);
		return 1;
	}
	int result;
	parse_units(demuxer, found, len, &result);
	demuxer->last_packet_start = base + found;
	demuxer->packet_len = len;
	dorvio_seek(fs, base + found);
	return result;
}
