// The decoders' bit reader: a 32-bit window over the demultiplexer's payload
// or over a memory block.
#include "dorv.h"

#include <cstdlib>

// Serves runs of up to 32 bits, most significant first, from bfr, whose low bit_number bits are
// the ones still unread. showbits pulls bytes in through next_byte, from input_ptr when it is set
// and else from the demuxer, and getbits then takes bits off by lowering bit_number. The window
// reads ahead of its user, so changing source, seeking or copying raw bytes has to empty it or
// move the source back. The semaphore calls stand apart: they share one flag under a mutex.
void dorv_sema_post(dorv_sema_t *sema)
{
	std::lock_guard<std::mutex> guard(sema->lock);
	// A flag and not a count: two posts before a wait release only one wait.
	sema->raised = true;
	sema->cond.notify_one();
}

void dorv_sema_wait(dorv_sema_t *sema)
{
	std::unique_lock<std::mutex> guard(sema->lock);
	sema->cond.wait(guard, [sema] { return sema->raised; });
	sema->raised = false;
}

int dorv_sema_trywait(dorv_sema_t *sema)
{
	std::lock_guard<std::mutex> guard(sema->lock);
	if(!sema->raised) return 1;
	sema->raised = false;
	return 0;
}

dorv_bits_t *dorv_bits_new(dorv_t *file, dorv_demuxer_t *demuxer)
{
	dorv_bits_t *bits = (dorv_bits_t *)calloc(1, sizeof(dorv_bits_t));
	bits->file = file;
	bits->demuxer = demuxer;
	return bits;
}

int dorv_bits_delete(dorv_bits_t *bits)
{
	free(bits);
	return 0;
}

static inline uint8_t next_byte(dorv_bits_t *bits)
{
	if(bits->input_ptr) return *bits->input_ptr++;
	return dorvdemux_read_char(bits->demuxer);
}

int dorv_bits_refill(dorv_bits_t *bits)
{
	bits->bfr = 0;
	for(int i = 0; i < 4; i++) bits->bfr = (bits->bfr << 8) | next_byte(bits);
	bits->bit_number = 32;
	bits->bfr_size = 32;
	return dorvdemux_eof(bits->demuxer);
}

uint32_t dorv_bits_showbits(dorv_bits_t *bits, int n)
{
	while(bits->bit_number < n)
	{
		bits->bfr = (bits->bfr << 8) | next_byte(bits);
		bits->bit_number += 8;
		bits->bfr_size = bits->bfr_size + 8 > 32 ? 32 : bits->bfr_size + 8;
	}
	// Shifting a 32-bit value by 32 is undefined, so a full-width request takes its own mask.
	uint32_t mask = n >= 32 ? 0xffffffffu : (1u << n) - 1;
	return (bits->bfr >> (bits->bit_number - n)) & mask;
}

uint32_t dorv_bits_getbits(dorv_bits_t *bits, int n)
{
	uint32_t value = dorv_bits_showbits(bits, n);
	bits->bit_number -= n;
	return value;
}

int dorv_bits_use_ptr(dorv_bits_t *bits, const uint8_t *ptr)
{
	bits->bfr = 0;
	bits->bit_number = 0;
	bits->bfr_size = 0;
	bits->input_ptr = ptr;
	return 0;
}

int dorv_bits_use_demuxer(dorv_bits_t *bits)
{
	// When the demuxer is already the source the window stays, since its unread bits are still
	// next in line.
	if(bits->input_ptr)
	{
		bits->bfr = 0;
		bits->bit_number = 0;
		bits->bfr_size = 0;
		bits->input_ptr = 0;
	}
	return 0;
}

int dorv_bits_byte_align(dorv_bits_t *bits)
{
	// Rounds the unread count up, so a partly read byte is offered whole again: 13 unread bits
	// become 16.
	bits->bit_number = (bits->bit_number + 7) & ~7;
	return 0;
}

int dorv_bits_bit_offset(dorv_bits_t *bits) { return bits->bit_number & 7; }

static void give_back_byte(dorv_demuxer_t *demuxer)
{
	if(demuxer->data_position > 0)
		demuxer->data_position--;
	else
		dorvdemux_read_prev_char_packet(demuxer);
}

int dorv_bits_read_buffer(dorv_bits_t *bits, uint8_t *dst, int len)
{
	// The demuxer stands ahead by the bytes still unread here. With 12 unread bits 2 bytes go
	// back, so the copy begins with the partly read one.
	for(int i = 0; i < (bits->bit_number + 7) / 8; i++) give_back_byte(bits->demuxer);
	bits->bfr = 0;
	bits->bit_number = 0;
	bits->bfr_size = 0;
	return dorvdemux_read_data(bits->demuxer, dst, len);
}

int dorv_bits_start_reverse(dorv_bits_t *bits)
{
	for(int i = 0; i < bits->bfr_size / 8; i++)
	{
		if(bits->input_ptr)
			bits->input_ptr--;
		else
			give_back_byte(bits->demuxer);
	}
	return 0;
}

int dorv_bits_start_forward(dorv_bits_t *bits)
{
	// Undoes start_reverse. read_char_packet leaves data_position at 1, which counts as this one
	// step.
	for(int i = 0; i < bits->bfr_size / 8; i++)
	{
		if(bits->input_ptr)
			bits->input_ptr++;
		else if(bits->demuxer->data_position < bits->demuxer->data_size)
			bits->demuxer->data_position++;
		else
			dorvdemux_read_char_packet(bits->demuxer);
	}
	return 0;
}

static void empty_window(dorv_bits_t *bits)
{
	bits->bit_number = 0;
	bits->bfr_size = 0;
}

int dorv_bits_seek_start(dorv_bits_t *bits)
{
	empty_window(bits);
	return dorvdemux_seek_start(bits->demuxer);
}

int dorv_bits_seek_end(dorv_bits_t *bits)
{
	empty_window(bits);
	return dorvdemux_seek_end(bits->demuxer);
}

int dorv_bits_seek_byte(dorv_bits_t *bits, int64_t byte)
{
	empty_window(bits);
	return dorvdemux_seek_byte(bits->demuxer, byte);
}

int dorv_bits_seek_time(dorv_bits_t *bits, double seconds)
{
	empty_window(bits);
	return dorvdemux_seek_time(bits->demuxer, seconds);
}
