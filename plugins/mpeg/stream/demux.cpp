// Demultiplexer reading and seeking: a byte stream of the selected stream
// that runs across packets, regions and title files, both ways.
#include "dorv.h"

#include <cmath>
#include <cstring>

// Turns a chain of title files into one run of payload bytes of a selected stream. Packet reads
// first settle which region and title hold the next bytes, then load data_buffer, and the char and
// data calls draw from it through data_position. last_packet_start, last_packet_end and reverse
// record which packet was loaded and on which side of it the file stands, so that direction can
// change between calls. Seeks drop the buffer and reset those marks; a seek by time also reads
// packets to learn their clocks.
int dorv_read_program_before(dorv_demuxer_t *demuxer, int64_t limit);

static dorv_title_t *current(dorv_demuxer_t *demuxer)
{
	if(demuxer->current_title < 0 || demuxer->current_title >= demuxer->total_titles) return 0;
	return demuxer->titles[demuxer->current_title];
}

// Closes the current title before opening the new one. A number out of range changes nothing. Both
// that case and success return error_flag as it stands, so a caller that tests the result needs
// the flag cleared beforehand.
int dorvdemux_open_title(dorv_demuxer_t *demuxer, int title_number)
{
	if(title_number < 0 || title_number >= demuxer->total_titles) return demuxer->error_flag;
	if(dorv_title_t *title = current(demuxer)) dorvio_close_file(title->fs);
	// No title counts as open until the open succeeds; after a failure current() gives null, and
	// the old file is not closed a second time.
	demuxer->current_title = -1;
	dorv_title_t *title = demuxer->titles[title_number];
	if(dorvio_open_file(title->fs))
	{
		fprintf(stderr, "dorvdemux_open_title: cannot open %s\n", title->fs->path);
		demuxer->error_flag = 1;
		return 1;
	}
	demuxer->current_title = title_number;
	demuxer->last_packet_start = 0;
	return demuxer->error_flag;
}

static int is_multiplexed(dorv_demuxer_t *demuxer)
{
	return demuxer->file->is_transport || demuxer->file->is_program;
}

// Puts the file inside a region of the current program, going on to later regions and titles as
// needed. Returns 1 when nothing is left. With read_all set, or in a title without regions, the
// position is left alone.
static int region_step_forward(dorv_demuxer_t *demuxer)
{
	dorv_title_t *title = current(demuxer);
	if(!title || !title->total_regions || demuxer->read_all) return title ? 0 : 1;
	int changed = 0;
	if(demuxer->current_region >= title->total_regions) demuxer->current_region = 0;
	dorv_region_t *region = &title->regions[demuxer->current_region];
	if(dorvio_tell(title->fs) < region->start_byte) dorvio_seek(title->fs, region->start_byte);
	while(
		!(dorvio_tell(title->fs) < region->end_byte && region->program == demuxer->current_program))
	{
		demuxer->current_region++;
		if(demuxer->current_region >= title->total_regions)
		{
			if(demuxer->current_title + 1 >= demuxer->total_titles)
			{
				demuxer->current_region = title->total_regions - 1;
				// Leaves the file at its end, which is what dorvdemux_eof looks at.
				dorvio_seek(title->fs, title->fs->total_bytes);
				return 1;
			}
			if(dorvdemux_open_title(demuxer, demuxer->current_title + 1)) return 1;
			title = current(demuxer);
			demuxer->current_region = 0;
			changed = 1;
			if(!title->total_regions) return 0;
		}
		region = &title->regions[demuxer->current_region];
		// In a newly opened title the file goes to the region start whatever its position; within
		// one title it only ever skips forwards over a gap.
		if(changed || dorvio_tell(title->fs) < region->start_byte)
		{
			dorvio_seek(title->fs, region->start_byte);
			changed = 0;
		}
	}
	return 0;
}

// Moves to the region holding the byte before the file position, going back
// through titles.  Returns 1 at the start of the first title.
static int region_step_backward(dorv_demuxer_t *demuxer, int64_t *limit)
{
	dorv_title_t *title = current(demuxer);
	if(!title) return 1;
	if(!title->total_regions || demuxer->read_all) return *limit <= 0;
	if(demuxer->current_region >= title->total_regions)
		demuxer->current_region = title->total_regions - 1;
	dorv_region_t *region = &title->regions[demuxer->current_region];
	// limit is the end of the bytes still to be read backwards, so a region that starts at limit
	// has nothing left to give.
	while(!(*limit > region->start_byte && region->program == demuxer->current_program))
	{
		demuxer->current_region--;
		if(demuxer->current_region < 0)
		{
			if(demuxer->current_title == 0)
			{
				demuxer->current_region = 0;
				dorvio_seek(title->fs, 0);
				return 1;
			}
			if(dorvdemux_open_title(demuxer, demuxer->current_title - 1)) return 1;
			title = current(demuxer);
			if(!title->total_regions)
			{
				*limit = title->total_bytes;
				demuxer->current_region = 0;
				return 0;
			}
			demuxer->current_region = title->total_regions - 1;
			*limit = title->regions[demuxer->current_region].end_byte;
		}
		region = &title->regions[demuxer->current_region];
		// Skips the gap between regions: with regions 0 to 1000 and 3000 to 5000, a limit of 3000
		// drops to the first region and becomes 1000.
		if(*limit > region->end_byte) *limit = region->end_byte;
	}
	return 0;
}

// The offset turns a region's own clock into time over all titles. A region whose clock starts at
// 500 and whose absolute start is 60 gets -440, so clock 510 means 70 seconds.
static void update_time_offset(dorv_demuxer_t *demuxer)
{
	dorv_title_t *title = current(demuxer);
	demuxer->time_offset = 0;
	if(!title || !title->total_regions || demuxer->current_region >= title->total_regions) return;
	dorv_region_t *region = &title->regions[demuxer->current_region];
	demuxer->time_offset = region->absolute_start_time - region->start_time;
}

static int read_one_packet(dorv_demuxer_t *demuxer)
{
	dorv_title_t *title = current(demuxer);
	if(!title) return 1;
	if(demuxer->file->is_transport)
	{
		demuxer->last_packet_start = dorvio_tell(title->fs);
		return dorv_read_transport(demuxer);
	}
	if(demuxer->file->is_program) return dorv_read_program(demuxer);
	demuxer->last_packet_start = dorvio_tell(title->fs);
	int size = demuxer->packet_size;
	// The read must fit data_buffer, so a size that is unset or larger than the allocation falls
	// back to 2048.
	if(size <= 0 || size > demuxer->data_allocated) size = 2048;
	int64_t got = dorvio_read_some(demuxer->data_buffer, size, title->fs);
	// The last packet of a file is short: only what was read is payload.
	demuxer->data_size = (int)got;
	return got <= 0;
}

// Loads the next packet with payload for the selected stream, passing over packets that leave
// data_size at 0. A demuxer with neither do_audio nor do_video takes one packet per call, payload
// or not. Returns 1 at the end or on failure, and error_flag holds the same value.
int dorvdemux_read_next_packet(dorv_demuxer_t *demuxer)
{
	int result = 0;
	demuxer->data_size = 0;
	demuxer->data_position = 0;
	if(demuxer->reverse)
	{
		dorv_title_t *title = current(demuxer);
		if(!title) return demuxer->error_flag = 1;
		// Past the packet that the backward read left the file at.
		dorvio_seek(title->fs, demuxer->last_packet_end);
		demuxer->reverse = 0;
	}
	do {
		if((result = region_step_forward(demuxer))) break;
		update_time_offset(demuxer);
		int64_t start = current(demuxer) ? dorvio_tell(current(demuxer)->fs) : 0;
		result = read_one_packet(demuxer);
		dorv_title_t *title = current(demuxer);
		// A read that reports success without moving the file would repeat forever, so it counts
		// as the end.
		if(title && dorvio_tell(title->fs) <= start && !result) result = 1;
	} while(!result && demuxer->data_size == 0 && (demuxer->do_audio || demuxer->do_video));
	if(dorv_title_t *title = current(demuxer)) demuxer->last_packet_end = dorvio_tell(title->fs);
	return demuxer->error_flag = result;
}

// Loads the packet that ends where the last one began and leaves the file at its start, with
// reverse set. A following forward read therefore has to jump to last_packet_end first, or it
// would return this same packet again.
int dorvdemux_read_prev_packet(dorv_demuxer_t *demuxer)
{
	int result = 0;
	demuxer->data_size = 0;
	demuxer->data_position = 0;
	do {
		dorv_title_t *title = current(demuxer);
		if(!title)
		{
			result = 1;
			break;
		}
		// After a forward read the file stands behind the packet in the buffer, so the one before
		// it ends at last_packet_start. After a seek both marks equal the position, and that
		// position is the limit.
		int64_t limit = demuxer->reverse ? demuxer->last_packet_start : dorvio_tell(title->fs);
		if(!demuxer->reverse && demuxer->last_packet_end == limit)
			limit = demuxer->last_packet_start;
		int previous_title = demuxer->current_title;
		if((result = region_step_backward(demuxer, &limit))) break;
		title = current(demuxer);
		if(demuxer->current_title != previous_title && !title->total_regions)
			limit = title->total_bytes;
		update_time_offset(demuxer);
		if(limit <= 0)
		{
			result = 1;
			break;
		}
		int64_t start;
		if(demuxer->file->is_program)
		{
			result = dorv_read_program_before(demuxer, limit);
			start = demuxer->last_packet_start;
		}
		else
		{
			int64_t size = demuxer->packet_size;
			// Keeps the blocks of an elementary stream on multiples of the packet size. In a file
			// of 5000 bytes with blocks of 2048, the first step back reads 904 bytes from 4096,
			// and the next ones are full blocks.
			if(!demuxer->file->is_transport && limit % size) size = limit % size;
			start = limit - size;
			if(start < 0) start = 0;
			dorvio_seek(title->fs, start);
			if(demuxer->file->is_transport)
				result = dorv_read_transport(demuxer);
			else
			{
				int64_t got = dorvio_read_some(demuxer->data_buffer, limit - start, title->fs);
				demuxer->data_size = (int)got;
				result = got <= 0;
			}
		}
		demuxer->last_packet_start = start;
		demuxer->last_packet_end = limit;
		// Set within the loop, so that a further round takes its limit from last_packet_start.
		demuxer->reverse = 1;
		dorvio_seek(title->fs, start);
		if(start <= 0 && demuxer->current_title == 0 && demuxer->data_size == 0) break;
	} while(!result && demuxer->data_size == 0 && (demuxer->do_audio || demuxer->do_video));
	demuxer->reverse = 1;
	return demuxer->error_flag = result;
}

// Called when the buffer is used up: loads a packet and hands out its first byte. data_position
// becomes 1 because that byte is now consumed; with an empty packet it stays 0.
int dorvdemux_read_char_packet(dorv_demuxer_t *demuxer)
{
	demuxer->error_flag = dorvdemux_read_next_packet(demuxer);
	demuxer->next_char = demuxer->data_buffer[0];
	if(demuxer->data_size > 0) demuxer->data_position = 1;
	return demuxer->next_char;
}

// Steps back one byte and returns it without consuming it, so data_position rests on that byte and
// a forward read gives it again. Before the start of the buffer it loads the previous packet and
// rests on its last byte.
int dorvdemux_read_prev_char_packet(dorv_demuxer_t *demuxer)
{
	demuxer->data_position--;
	if(demuxer->data_position < 0)
	{
		demuxer->error_flag = dorvdemux_read_prev_packet(demuxer);
		demuxer->data_position = demuxer->error_flag ? 0 : demuxer->data_size - 1;
		if(demuxer->data_position < 0) demuxer->data_position = 0;
	}
	demuxer->next_char = demuxer->data_buffer[demuxer->data_position];
	return demuxer->next_char;
}

// Copies len bytes across as many packets as it takes. Returns 1 when the stream ends first; what
// was copied until then stays in dst, but its length is not reported.
int dorvdemux_read_data(dorv_demuxer_t *demuxer, uint8_t *dst, int len)
{
	int done = 0;
	int result = 0;
	if(demuxer->data_position < 0)
	{
		result = dorvdemux_read_prev_packet(demuxer);
		if(!result) demuxer->data_position += demuxer->data_size;
		if(demuxer->data_position < 0) demuxer->data_position = 0;
	}
	while(done < len && !result)
	{
		int have = demuxer->data_size - demuxer->data_position;
		if(have > len - done) have = len - done;
		if(have > 0)
		{
			memcpy(dst + done, demuxer->data_buffer + demuxer->data_position, have);
			demuxer->data_position += have;
			done += have;
		}
		// Fetches only when bytes are still wanted, so a copy that ends exactly with the packet
		// does not touch the next one.
		if(done < len) result = dorvdemux_read_next_packet(demuxer);
	}
	return demuxer->error_flag = result;
}

// The step of byte positions: a transport packet, or for program streams a
// sector, since the reader finds the next unit forwards by itself and
// packs may lie much further apart than that.
static int seek_unit(dorv_demuxer_t *demuxer)
{
	if(demuxer->file->is_transport) return 188;
	if(demuxer->packet_size > 2048 || demuxer->packet_size <= 0) return 2048;
	return demuxer->packet_size;
}

static int64_t align(dorv_demuxer_t *demuxer, int64_t byte)
{
	// Rounds down to a unit boundary: byte 1000 of a transport stream becomes 940, which is 5
	// packets of 188. Elementary streams keep the exact byte.
	if(is_multiplexed(demuxer)) byte -= byte % seek_unit(demuxer);
	return byte;
}

// Takes the last listed region of the current program that starts at or before byte, or region 0
// if there is none. A byte in a gap gets the region before it, and region_step_forward moves on
// from there.
static void find_region(dorv_demuxer_t *demuxer, int64_t byte)
{
	dorv_title_t *title = current(demuxer);
	demuxer->current_region = 0;
	if(!title) return;
	for(int i = 0; i < title->total_regions; i++)
		if(title->regions[i].start_byte <= byte &&
		   title->regions[i].program == demuxer->current_program)
			demuxer->current_region = i;
}

// Seeks within the current title only. Nothing is loaded until the next read.
int dorvdemux_seek_byte(dorv_demuxer_t *demuxer, int64_t byte)
{
	dorv_title_t *title = current(demuxer);
	demuxer->data_size = demuxer->data_position = 0;
	demuxer->reverse = 0;
	if(!title) return demuxer->error_flag = 1;
	if(byte < 0) byte = 0;
	byte = align(demuxer, byte);
	find_region(demuxer, byte);
	// With both marks at the target, a backward read straight after the seek ends exactly here.
	demuxer->last_packet_start = demuxer->last_packet_end = byte;
	return demuxer->error_flag = dorvio_seek(title->fs, byte) ? 1 : 0;
}

int dorvdemux_seek_start(dorv_demuxer_t *demuxer)
{
	if(demuxer->total_titles) dorvdemux_open_title(demuxer, 0);
	demuxer->error_flag = 0;
	return dorvdemux_seek_byte(demuxer, 0);
}

int dorvdemux_seek_end(dorv_demuxer_t *demuxer)
{
	if(demuxer->total_titles && demuxer->current_title != demuxer->total_titles - 1)
		dorvdemux_open_title(demuxer, demuxer->total_titles - 1);
	dorv_title_t *title = current(demuxer);
	if(!title) return demuxer->error_flag = 1;
	demuxer->error_flag = 0;
	int64_t end = align(demuxer, title->fs->total_bytes);
	dorvdemux_seek_byte(demuxer, end);
	// find_region only considers the current program, so the last region is set outright; backward
	// reading then searches down from it.
	if(title->total_regions) demuxer->current_region = title->total_regions - 1;
	return demuxer->error_flag;
}

// The next packet of the selected stream that carries a presentation time,
// from the file position: its time on the regions' axis (that is, less the
// stream's lead over the pack clock) and where it starts.  Transport and
// program streams put a time on a packet only now and then.
static int next_stamped_packet(dorv_demuxer_t *demuxer, double *at, int64_t *start)
{
	// A change of pts_count is the sign of a new time, since pts alone cannot tell a fresh value
	// from the one left by an earlier packet.
	int64_t count = demuxer->pts_count;
	for(int n = 0; n < 4096; n++)
	{
		if(dorvdemux_read_next_packet(demuxer)) return 1;
		if(demuxer->pts_count == count) continue;
		*at = demuxer->pts + demuxer->time_offset - demuxer->pts_lead;
		*start = demuxer->last_packet_start;
		return 0;
	}
	return 1;
}

// The multiplexer sends each packet some time before it is due, so the pack
// clock runs ahead of the payload by a varying amount.  Seeks go by the
// presentation times instead, counted from the stream's first one, which is
// put at the start of the first region.
static int find_pts_lead(dorv_demuxer_t *demuxer)
{
	// Measured once per demuxer and then kept. A failed attempt is not remembered, so the next
	// seek tries again.
	if(demuxer->have_pts_lead) return 0;
	if(!demuxer->total_titles || !demuxer->titles[0]->total_regions) return 1;
	if(demuxer->current_title != 0 && dorvdemux_open_title(demuxer, 0)) return 1;
	dorvdemux_seek_byte(demuxer, 0);
	// next_stamped_packet subtracts pts_lead, so it must be 0 while the lead is measured. If the
	// first time comes out as 0.7 in a region that starts at 0, the lead is 0.7, and a later 10.7
	// counts as 10.
	demuxer->pts_lead = 0;
	double first;
	int64_t start;
	if(next_stamped_packet(demuxer, &first, &start)) return 1;
	dorv_region_t *region =
		&demuxer->titles[demuxer->current_title]->regions[demuxer->current_region];
	demuxer->pts_lead = first - region->absolute_start_time;
	demuxer->have_pts_lead = 1;
	return 0;
}

// Finds the region that contains t, narrows down a byte position by reading clocks, then stops at
// the packet whose time it recorded in seek_landing. A time outside the current program's regions
// returns 1 before the file is moved.
int dorvdemux_seek_time(dorv_demuxer_t *demuxer, double t)
{
	int title_number = -1, region_number = -1;
	for(int i = 0; i < demuxer->total_titles && title_number < 0; i++)
	{
		dorv_title_t *title = demuxer->titles[i];
		for(int j = 0; j < title->total_regions; j++)
		{
			dorv_region_t *r = &title->regions[j];
			// The end is exclusive, so a time on the border of two regions belongs to the later
			// one.
			if(r->program == demuxer->current_program && r->absolute_start_time <= t &&
			   t < r->absolute_end_time)
			{
				title_number = i;
				region_number = j;
				break;
			}
		}
	}
	if(title_number < 0) return demuxer->error_flag = 1;
	// Without any presentation time the pack clock is all there is.
	int by_pts = !find_pts_lead(demuxer);
	// Measuring the lead may have set error_flag and moved to another title. The flag is cleared
	// here because dorvdemux_open_title returns it on success.
	demuxer->error_flag = 0;
	if(demuxer->current_title != title_number && dorvdemux_open_title(demuxer, title_number))
		return demuxer->error_flag = 1;
	demuxer->error_flag = 0;
	dorv_region_t region = demuxer->titles[title_number]->regions[region_number];
	double duration = region.end_time - region.start_time;
	double bytes = (double)(region.end_byte - region.start_byte);
	// Assumes an even byte rate: for t = 25 in a region of 100 seconds and 1000000 bytes the first
	// guess is 250000.
	double e0 = duration > 0
					? (t - region.absolute_start_time) / duration * bytes + region.start_byte
					: region.start_byte;
	int result = 0;
	// The time of the payload at or after the file position; 1 when there
	// is none.
	auto clock_here = [&](double *h, int64_t *start) {
		if(by_pts) return next_stamped_packet(demuxer, h, start);
		// Without presentation times, time_count marks a new pack clock in the same way, and the
		// number of packets tried is bounded.
		int64_t count = demuxer->time_count;
		int failed = 0;
		for(int n = 0; n < 4096 && demuxer->time_count == count && !failed; n++)
			failed = dorvdemux_read_next_packet(demuxer);
		if(failed || demuxer->time_count == count) return 1;
		*h = demuxer->time + demuxer->time_offset;
		*start = demuxer->last_packet_start;
		return 0;
	};
	// The last position whose payload is not later than t, bracketed
	// between lo and hi: the guesses interpolate between the times known at
	// both ends, halving the bracket when that would not narrow it, and a
	// bounded count keeps a damaged clock from wandering.  The lead of the
	// payload over the pack clock varies, so the regions' byte rate is only
	// the first guess.
	double lo = region.start_byte, hi = region.end_byte;
	double h_lo = region.absolute_start_time, h_hi = region.absolute_end_time;
	double best = region.start_byte;
	const double unit = seek_unit(demuxer);
	for(int step = 0; step < 64 && hi - lo >= unit; step++)
	{
		// With t = 50 in a region of 100 seconds and 1000000 bytes, the first guess is 500000. If
		// the time there is 60, that becomes the upper end, and the next guess is 50/60 of 500000,
		// about 416666.
		double e =
			step == 0 ? e0 : (h_hi > h_lo ? lo + (t - h_lo) / (h_hi - h_lo) * (hi - lo) : lo);
		if(!(e > lo + unit / 2 && e < hi - unit / 2)) e = (lo + hi) / 2;
		if((result = dorvdemux_seek_byte(demuxer, (int64_t)e))) break;
		// Aligning can move the position to just before the region, where find_region would pick
		// another one, so the region is set again after each seek.
		demuxer->current_region = region_number;
		double h;
		int64_t at;
		// No time before the end, or reading ran into another region: the guess was too far, and
		// the region's end time again stands for the upper end.
		if(clock_here(&h, &at) || demuxer->current_region != region_number)
		{
			hi = e;
			h_hi = region.absolute_end_time;
			continue;
		}
		if(h <= t)
		{
			lo = best = e;
			h_lo = h;
			// Less than a millisecond before t is close enough to stop.
			if(t - h < 0.001) break;
		}
		else
		{
			hi = e;
			h_hi = h;
		}
	}
	double e = best;
	if(e < region.start_byte) e = region.start_byte;
	result = dorvdemux_seek_byte(demuxer, (int64_t)e);
	demuxer->current_region = region_number;
	// Used when no clock can be read at the landing point.
	demuxer->seek_landing = region.absolute_start_time;
	// Start at the packet whose time labels the payload, so that the
	// decoders know the time of what they read first.
	double h;
	int64_t start;
	if(!result && !clock_here(&h, &start) && demuxer->current_region == region_number)
	{
		demuxer->seek_landing = h;
		result = dorvdemux_seek_byte(demuxer, start);
		demuxer->current_region = region_number;
	}
	else if(!result)
	{
		// The search for a clock moved the file, so it goes back to the chosen byte.
		result = dorvdemux_seek_byte(demuxer, (int64_t)e);
		demuxer->current_region = region_number;
	}
	return demuxer->error_flag = result;
}

// This is the file position in the current title, beyond any payload still waiting in data_buffer.
int64_t dorvdemux_tell(dorv_demuxer_t *demuxer)
{
	dorv_title_t *title = current(demuxer);
	return title ? dorvio_tell(title->fs) : 0;
}

// Returns a fraction from 0 to 1. With titles of 100 and 300 bytes and the file at 50 in the
// second, it is (100 + 50) / 400 = 0.375.
double dorvdemux_tell_percentage(dorv_demuxer_t *demuxer)
{
	double total = 0, before = 0;
	for(int i = 0; i < demuxer->total_titles; i++)
	{
		if(i < demuxer->current_title) before += demuxer->titles[i]->total_bytes;
		total += demuxer->titles[i]->total_bytes;
	}
	if(total <= 0) return 0;
	return (before + dorvdemux_tell(demuxer)) / total;
}

double dorvdemux_length(dorv_demuxer_t *demuxer)
{
	// Starts below any valid time, so that finding no region of the program can be told apart; the
	// answer is then 1.0.
	double length = -1;
	for(int i = 0; i < demuxer->total_titles; i++)
	{
		dorv_title_t *title = demuxer->titles[i];
		for(int j = 0; j < title->total_regions; j++)
			if(title->regions[j].program == demuxer->current_program &&
			   title->regions[j].absolute_end_time > length)
				length = title->regions[j].absolute_end_time;
	}
	return length < 0 ? 1.0 : length;
}

// Goes by the file and not the buffer: it is already true once the last packet is loaded, while
// its bytes are still unread.
int dorvdemux_eof(dorv_demuxer_t *demuxer)
{
	dorv_title_t *title = current(demuxer);
	if(!title) return 1;
	return demuxer->current_title >= demuxer->total_titles - 1 &&
		   dorvio_tell(title->fs) >= title->fs->total_bytes;
}

int dorvdemux_bof(dorv_demuxer_t *demuxer)
{
	dorv_title_t *title = current(demuxer);
	if(!title) return 1;
	return demuxer->current_title == 0 && dorvio_tell(title->fs) < 0;
}

int64_t dorvdemux_movie_size(dorv_demuxer_t *demuxer)
{
	dorv_title_t *title = current(demuxer);
	return title ? title->total_bytes : 0;
}

// Returns to a known packet start. The byte is not aligned as in dorvdemux_seek_byte, and a
// negative one is an error instead of being moved to 0.
int dorvdemux_seek_packet(dorv_demuxer_t *demuxer, int title_number, int64_t byte)
{
	if(title_number != demuxer->current_title &&
	   (title_number < 0 || title_number >= demuxer->total_titles ||
		dorvdemux_open_title(demuxer, title_number)))
		return demuxer->error_flag = 1;
	dorv_title_t *title = current(demuxer);
	demuxer->data_size = demuxer->data_position = 0;
	demuxer->reverse = 0;
	if(!title || byte < 0) return demuxer->error_flag = 1;
	find_region(demuxer, byte);
	demuxer->last_packet_start = demuxer->last_packet_end = byte;
	return demuxer->error_flag = dorvio_seek(title->fs, byte) ? 1 : 0;
}
