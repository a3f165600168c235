// Start-code searches of the video decoder over the bit reader: forward to
// the next start code or to a given one, and backward to a given one.
#include "video.h"

namespace {

// A demultiplexer source has ended once its last packet is read and used up,
// or once no further packet can be read (a title set's last cell may end
// before its file does); a memory source ends in a start code of its own.
int stream_ended(const dorv_bits_t *bits)
{
	if(bits->input_ptr) return 0;
	const dorv_demuxer_t *d = bits->demuxer;
	return d->data_position >= d->data_size && (d->error_flag || dorvdemux_eof(bits->demuxer));
}

// The byte before the window: from memory the one before the pointer; from
// the demultiplexer the one at its position, which then moves back.  A
// packet before the first one sets *start; stepping into the packet before
// sets *crossed.
uint32_t previous_byte(dorv_bits_t *bits, int *start, int *crossed)
{
	if(bits->input_ptr) return *--bits->input_ptr;
	dorv_demuxer_t *d = bits->demuxer;
	if(d->data_position > 0) return dorvdemux_read_prev_char(d);
	*crossed = 1;
	uint32_t byte = (uint32_t)dorvdemux_read_prev_char_packet(d);
	if(d->error_flag) *start = 1;
	return byte;
}

// Steps 1 and 2 of stepping back n bits: the unread whole bytes leave the
// window, and earlier bytes come in above the read ones until n of those are
// held (never more than the 32 bits of the window).
void make_room_behind(dorv_bits_t *bits, int n, int *start, int *crossed)
{
	while(bits->bit_number >= 8)
	{
		bits->bfr >>= 8;
		bits->bfr_size -= 8;
		bits->bit_number -= 8;
	}
	while(bits->bfr_size - bits->bit_number < n && bits->bfr_size < 32)
	{
		bits->bfr |= previous_byte(bits, start, crossed) << bits->bfr_size;
		bits->bfr_size += 8;
	}
}

} // namespace

uint32_t dorvvideo_next_start_code(dorv_bits_t *bits)
{
	dorv_bits_byte_align(bits);
	while((dorv_bits_showbits(bits, 32) >> 8) != 1 && !stream_ended(bits))
		dorv_bits_getbits(bits, 8);
	return dorv_bits_showbits(bits, 32);
}

int dorvvideo_find_code(dorv_bits_t *bits, uint32_t code)
{
	dorv_demuxer_t *d = bits->demuxer;
	for(;;)
	{
		if(dorv_bits_showbits(bits, 32) == code) return 0;
		if(stream_ended(bits)) return 1;
		dorv_bits_getbits(bits, 8);
		// Inside a packet the window moves on a byte at a time here, as
		// showing 32 bits and taking 8 would move it.
		while(!bits->input_ptr && bits->bit_number == 24 && d->data_position < d->data_size)
		{
			d->next_char = d->data_buffer[d->data_position++];
			bits->bfr = bits->bfr << 8 | d->next_char;
			bits->bit_number = bits->bfr_size = 32;
			if(bits->bfr == code) return 0;
			if(stream_ended(bits)) return 1;
			bits->bit_number = 24;
		}
	}
}

int dorvvideo_find_code_backward(dorv_bits_t *bits, uint32_t code)
{
	// The demultiplexer's start, or a read before its first packet: the
	// bytes taken then are not the stream's, and the search ends there.
	// The demultiplexer's start can only be met on stepping into the packet
	// before: it is asked again only then.
	int start = 0, crossed = 1;
	while(!start && !(crossed && dorvdemux_bof(bits->demuxer)))
	{
		crossed = 0;
		make_room_behind(bits, 32, &start, &crossed);
		if(start) break;
		if((bits->bfr >> bits->bit_number) == code) return 0;
		make_room_behind(bits, 8, &start, &crossed);
		bits->bit_number += 8;
		// Inside a packet, with the window full and one byte stepped back,
		// the next steps come to this: the byte before enters at the top.
		dorv_demuxer_t *d = bits->demuxer;
		while(!bits->input_ptr && bits->bit_number == 8 && bits->bfr_size == 32 &&
			  d->data_position > 0)
		{
			d->next_char = d->data_buffer[d->data_position--];
			bits->bfr = bits->bfr >> 8 | (uint32_t)d->next_char << 24;
			if(bits->bfr == code)
			{
				bits->bit_number = 0;
				return 0;
			}
		}
	}
	return 1;
}
