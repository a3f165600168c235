// Titles and regions: the region scan of a stream opened directly, the
// absolute-time pass and the table-of-contents file.
#include "dorv.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>

// The zeroed allocation gives an empty title: no regions, and a null array that new_region can
// grow. The title owns its file object and region array until dorv_delete_title.
dorv_title_t *dorv_new_title(dorv_t *file, const char *path)
{
	dorv_title_t *title = (dorv_title_t *)calloc(1, sizeof(dorv_title_t));
	title->file = file;
	title->fs = dorvio_new(path);
	return title;
}

int dorv_delete_title(dorv_title_t *title)
{
	dorvio_delete(title->fs);
	free(title->regions);
	free(title);
	return 0;
}

// Needs a dst made by dorv_new_title, and distinct from src, because dst's regions are freed
// before src's are read. The array is duplicated, so each title can later be deleted on its own.
int dorv_copy_title(dorv_title_t *dst, dorv_title_t *src)
{
	dorvio_copy_path(dst->fs, src->fs);
	dst->total_bytes = src->total_bytes;
	free(dst->regions);
	dst->regions = 0;
	dst->total_regions = src->total_regions;
	dst->regions_allocated = src->regions_allocated;
	if(src->regions_allocated)
	{
		dst->regions = (dorv_region_t *)calloc(src->regions_allocated, sizeof(dorv_region_t));
		memcpy(dst->regions, src->regions, sizeof(dorv_region_t) * src->total_regions);
	}
	return 0;
}

// Appends a zeroed region, doubling the array when full: 64, 128, 256 and so on. Growth moves the
// array, so region pointers obtained earlier must not be used after this call.
static dorv_region_t *new_region(dorv_title_t *title)
{
	if(title->total_regions >= title->regions_allocated)
	{
		int allocated = title->regions_allocated ? title->regions_allocated * 2 : 64;
		dorv_region_t *regions = (dorv_region_t *)calloc(allocated, sizeof(dorv_region_t));
		if(title->total_regions)
			memcpy(regions, title->regions, sizeof(dorv_region_t) * title->total_regions);
		free(title->regions);
		title->regions = regions;
		title->regions_allocated = allocated;
	}
	dorv_region_t *region = &title->regions[title->total_regions++];
	memset(region, 0, sizeof(*region));
	return region;
}

// Leaves the absolute times at zero; dorvdemux_program_times fills them once the list is complete.
int dorv_append_region(dorv_title_t *title, int64_t start_byte, double start_time, int64_t end_byte,
					   double end_time, int program)
{
	dorv_region_t *region = new_region(title);
	region->start_byte = start_byte;
	region->start_time = start_time;
	region->end_byte = end_byte;
	region->end_time = end_time;
	region->program = program;
	return 0;
}

static void close_region(dorv_region_t *region, int64_t end_byte, double end_time)
{
	region->end_byte = end_byte;
	region->end_time = end_time;
	// The absolute start must be set first. With an absolute start of 100, a region from 5 to 65
	// ends at 160.
	region->absolute_end_time = region->absolute_start_time + end_time - region->start_time;
}

static void measure_packet_size(dorv_demuxer_t *demuxer, dorv_fs_t *fs)
{
	// Skips the code expected at byte 0, so the search finds the second pack. The count then
	// equals the distance between the two: for packs 2048 bytes apart, bytes 4 to 2051 are read
	// and n is 2048.
	dorvio_seek(fs, 4);
	uint32_t word = 0;
	int n = 0;
	int found = 0;
	while(n < 0x40000)
	{
		int c = dorvio_read_char(fs);
		if(c == EOF) break;
		n++;
		word = (word << 8) | c;
		if(word == DORV_PACK_START)
		{
			found = 1;
			break;
		}
	}
	// A distance of 2047 or less gives 4096 instead. With no second pack in range, the packet size
	// stays as it was.
	if(found && n <= 0x3ffff) demuxer->packet_size = n <= 0x7ff ? 4096 : n;
	dorvio_seek(fs, 0);
}

int dorv_create_title(dorv_demuxer_t *demuxer)
{
	dorv_t *file = demuxer->file;
	demuxer->error_flag = 0;
	demuxer->read_all = 1;
	// Titles already listed are kept, and only the first is scanned.
	if(!demuxer->total_titles)
	{
		demuxer->titles[0] = dorv_new_title(file, file->fs->path);
		demuxer->total_titles = 1;
		dorvdemux_open_title(demuxer, 0);
	}
	dorv_title_t *title = demuxer->titles[0];
	if(demuxer->current_title < 0)
	{
		demuxer->read_all = 0;
		return 0;
	}
	title->total_bytes = title->fs->total_bytes;
	if(file->is_program)
		measure_packet_size(demuxer, title->fs);
	else
		demuxer->packet_size = file->packet_size;

	if(file->is_transport || file->is_program)
	{
		dorvdemux_seek_byte(demuxer, 0);
		dorv_region_t *region = 0;
		// Time of the previous packet. A step back, or one of more than 10 forward, starts a new
		// region: after 100, a time of 105 continues while 99 or 111 splits.
		double last_time = 0;
		// Whether a clock has been met: packets before the first clock carry
		// the time of none.
		bool clocked = false;
		while(!dorvdemux_eof(demuxer))
		{
			int64_t p = dorvdemux_tell(demuxer);
			int64_t count = demuxer->time_count;
			if(dorvdemux_read_next_packet(demuxer)) break;
			// The counter is compared, not the time, so a clock that repeats the previous value
			// still counts.
			const bool has_clock = demuxer->time_count != count;
			const double t = clocked || has_clock ? demuxer->time : 0;
			if(!region)
			{
				// The first packet, with or without a clock, begins the first
				// region.
				region = new_region(title);
				region->start_byte = p;
				region->start_time = t;
			}
			else if(has_clock && !clocked)
			{
				// The packets before the first clock play from its time.
				region->start_time = t;
			}
			else if(t < last_time || t > last_time + 10)
			{
				// The closed region ends where the new one begins, after its
				// own last packet, at that packet's time.
				close_region(region, p, last_time);
				// Saved before new_region, which may free the array that region points into. It
				// makes the new region continue the absolute timeline without a gap.
				const double absolute = region->absolute_end_time;
				region = new_region(title);
				region->start_byte = p;
				region->start_time = t;
				region->absolute_start_time = absolute;
			}
			if(has_clock) clocked = true;
			last_time = t;
			// Jumps are looked for only in about the first megabyte; the region open here is
			// extended to the end of the stream below.
			if(p > 0x100000) break;
		}
		// The end of the stream: back from the last byte until a packet
		// carries a clock, within a few megabytes.
		if(region)
		{
			// Stands if the backward search finds no clock.
			double end_time = last_time;
			dorvdemux_seek_byte(demuxer, title->total_bytes);
			demuxer->last_packet_start = demuxer->last_packet_end = title->total_bytes;
			demuxer->reverse = 1;
			int64_t count = demuxer->time_count;
			while(dorvdemux_tell(demuxer) > title->total_bytes - 0x400000)
			{
				if(dorvdemux_read_prev_packet(demuxer)) break;
				if(demuxer->time_count != count)
				{
					end_time = demuxer->time;
					break;
				}
				// In a stream shorter than 4 MB the loop's lower bound is negative, so reaching
				// the start has to end the search.
				if(dorvdemux_tell(demuxer) <= 0) break;
			}
			// A final clock below the region's start would give a negative length; the region gets
			// length zero instead.
			if(end_time < region->start_time) end_time = region->start_time;
			close_region(region, title->total_bytes, end_time);
		}
	}
	demuxer->read_all = 0;
	demuxer->current_region = 0;
	dorvdemux_seek_byte(demuxer, 0);
	return 0;
}

// Lays each program's regions end to end from zero, in title and then region order. Regions of 10
// to 40 and 0 to 25 in one program become 0 to 30 and 30 to 55.
int dorvdemux_program_times(dorv_demuxer_t *demuxer)
{
	// Only the programs that exist are walked: a number from a file may be
	// anything.
	std::set<int> programs;
	for(int i = 0; i < demuxer->total_titles; i++)
		for(int j = 0; j < demuxer->titles[i]->total_regions; j++)
			programs.insert(demuxer->titles[i]->regions[j].program);
	for(int program : programs)
	{
		double sum = 0;
		for(int i = 0; i < demuxer->total_titles; i++)
			for(int j = 0; j < demuxer->titles[i]->total_regions; j++)
			{
				dorv_region_t *region = &demuxer->titles[i]->regions[j];
				if(region->program != program) continue;
				region->absolute_start_time = sum;
				sum += region->end_time - region->start_time;
				region->absolute_end_time = sum;
			}
	}
	demuxer->current_program = 0;
	return 0;
}

// Returns 1 for an unknown version, a refused value or a list without titles. Titles added before
// a refusal remain in the demuxer.
int dorv_read_toc(dorv_t *file)
{
	dorv_demuxer_t *demuxer = file->demuxer;
	FILE *in = file->fs->file;
	// Read as text: the file layer no longer knows where the stream is.
	file->fs->stdio_byte = -1;
	fseeko(in, 0, SEEK_SET);
	char word[1024];
	int version = 0;
	if(fscanf(in, "%1023s %d", word, &version) != 2 || (version != 3 && version != 4)) return 1;
	if(version == 3)
		file->is_program = 1;
	else
		file->is_video_stream = 1;
	int refused = 0;
	while(!refused && fscanf(in, "%1023s", word) == 1)
	{
		// Entries apply to the most recent PATH, so this is looked up again for every word.
		dorv_title_t *title =
			demuxer->total_titles ? demuxer->titles[demuxer->total_titles - 1] : 0;
		if(!strncasecmp(word, "PATH:", 5))
		{
			char path[1024];
			if(fscanf(in, "%1023s", path) != 1) break;
			if(demuxer->total_titles >= DORV_MAX_TITLES)
			{
				refused = 1;
				break;
			}
			demuxer->titles[demuxer->total_titles++] = dorv_new_title(file, path);
			continue;
		}
		long long value;
		// Text that is not a number stays in the input and is tried as the next keyword, which
		// lets unknown words be passed over.
		if(fscanf(in, "%lld", &value) != 1) continue;
		if(!title) continue;
		if(!strcasecmp(word, "SIZE:"))
		{
			if(value < 0) refused = 1;
			title->total_bytes = value;
		}
		else if(!strcasecmp(word, "PACKETSIZE:"))
		{
			if(value < 1 || value > DORV_BUFFER_SIZE)
				refused = 1;
			else
				demuxer->packet_size = (int)value;
		}
		else if(!strcasecmp(word, "ASTREAM:") || !strcasecmp(word, "VSTREAM:"))
		{
			long long extra;
			if(fscanf(in, "%lld", &extra) != 1) continue;
			// An out-of-range stream number only drops this entry, whereas an unknown audio format
			// below refuses the whole file.
			if(value < 0 || value >= DORV_MAX_STREAMS) continue;
			if(word[0] == 'A' || word[0] == 'a')
			{
				if(extra < AUDIO_MPEG || extra > AUDIO_PCM)
					refused = 1;
				else
					demuxer->astream_table[value] = (int)extra;
			}
			else
				demuxer->vstream_table[value] = extra ? 1 : 0;
		}
		else if(!strcasecmp(word, "REGION:"))
		{
			long long end_byte;
			double start_time, end_time, program;
			if(fscanf(in, "%lld %lf %lf %lf", &end_byte, &start_time, &end_time, &program) != 4)
				continue;
			// The negated time comparison also refuses times that are not numbers, for which every
			// ordering test is false.
			if(value < 0 || end_byte < value || program < 0 || program > 0xffff ||
			   !(end_time >= start_time))
			{
				refused = 1;
				break;
			}
			// The file gives both bytes before both times, while this call takes start byte and
			// time, then end byte and time.
			dorv_append_region(title, value, start_time, end_byte, end_time, (int)program);
		}
	}
	if(refused || !demuxer->total_titles) return 1;
	// Runs after the loop because the sums need every region of every title.
	dorvdemux_program_times(demuxer);
	dorvdemux_open_title(demuxer, 0);
	return 0;
}
