// Byte-level I/O of MOV files: the logical position, placing the stream, the
// read-ahead ring, big-endian integers, fixed point, four-character codes,
// Pascal strings and atom headers.
#include <cstring>
#include <ctime>

#include "media/mov/atoms.h"
#include "media/mov/quicktime.h"

namespace {

// Places the stream at offset for a transfer in the given direction.  A read
// outside the file fails; a write may extend it.
bool place_stream(quicktime_handle *file, int64_t offset, int direction)
{
	if(offset < 0) return false;
	// A change between reading and writing needs a seek even at the same offset, because C streams
	// require one between the two. Consecutive transfers in one direction skip it.
	if(file->stream_position != offset || file->stream_direction != direction)
	{
		if(fseeko(file->file, (off_t)offset, SEEK_SET))
		{
			// -1 matches no valid offset, so the next transfer has to seek again.
			file->stream_position = -1;
			return false;
		}
		file->stream_position = offset;
	}
	file->stream_direction = direction;
	return true;
}

// Reads straight from the stream; 1 when all bytes came.
int stream_read(quicktime_handle *file, char *data, int64_t offset, int64_t size)
{
	if(!file->file || size <= 0) return 0;
	if(offset < 0 || offset + size > file->file_length || !place_stream(file, offset, 1))
	{
		file->stream_position = -1;
		return 0;
	}
	size_t got = fread(data, 1, (size_t)size, file->file);
	if((int64_t)got != size)
	{
		file->stream_position = -1;
		clearerr(file->file);
		return 0;
	}
	file->stream_position += size;
	return 1;
}

// Brings an index back into 0 to capacity - 1 by whole turns: with capacity 100, 110 becomes 10
// and -3 becomes 97. The capacity must be positive, or the loops do not end.
void wrap(int64_t &index, int64_t capacity)
{
	while(index >= capacity) index -= capacity;
	while(index < 0) index += capacity;
}

} // namespace

int64_t quicktime_position(quicktime_handle *file) { return file->position; }

int64_t quicktime_byte_position(quicktime_handle *file) { return file->position; }

// Only records the logical position. The stream itself moves at the next transfer, so an offset
// outside the file shows up only when a read fails.
int quicktime_set_position(quicktime_handle *file, int64_t position)
{
	file->position = position;
	return 0;
}

int64_t quicktime_ftell(quicktime_handle *file) { return file->stream_position; }

int quicktime_fseek(quicktime_handle *file, int64_t offset)
{
	if(offset < 0 || offset > file->file_length)
	{
		file->stream_position = offset;
		return 1;
	}
	if(fseeko(file->file, (off_t)offset, SEEK_SET))
	{
		file->stream_position = -1;
		return 1;
	}
	file->stream_position = offset;
	// Zero matches neither direction, so the next transfer seeks once more before it starts.
	file->stream_direction = 0;
	return 0;
}

// Copies from the ring at the logical position without moving it. The whole range must already be
// held there, which also limits size to the capacity.
int quicktime_read_preload(quicktime_handle *file, char *data, int64_t size)
{
	const int64_t capacity = file->preload_capacity;
	// With capacity 100, ring offset 90, first byte 1000 and position 1020, the index is 110,
	// wrapped to 10.
	int64_t index = file->preload_ring_offset + (file->position - file->preload_first);
	wrap(index, capacity);
	int64_t done = 0;
	while(done < size)
	{
		int64_t len = std::min(size - done, capacity - index);
		memcpy(data + done, file->preload_ring.data() + index, (size_t)len);
		done += len;
		index = 0;
	}
	return 0;
}

int quicktime_read_data(quicktime_handle *file, char *data, int64_t size)
{
	const int64_t P = file->position;
	const int64_t C = file->preload_capacity;
	int result = 1;
	if(size < 0) return 0;
	if(size == 0)
	{
		// The stream delivers no item for an empty read.
		return C ? 1 : 0;
	}

	// A request larger than the ring goes directly to the stream and leaves the ring as it was.
	if(C == 0 || size > C)
	{
		result = stream_read(file, data, P, size);
	}
	else if(P >= file->preload_first && P < file->preload_limit &&
			P + size <= file->preload_limit && P + size > file->preload_first)
	{
		quicktime_read_preload(file, data, size);
	}
	else if(P >= file->preload_first && P + size > file->preload_limit &&
			P + size - C < file->preload_limit)
	{
		// Extend the ring, dropping its oldest bytes in place.
		while(P + size - file->preload_first > C)
		{
			// Each pass drops no further than the ring's physical end, so the offset lands exactly
			// on C before it returns to 0. The branch condition keeps the drop short of
			// preload_limit. With C 100, bytes 0 to 79 held and a read of 50 at 70, 20 bytes go.
			int64_t drop =
				std::min(P + size - file->preload_first - C, C - file->preload_ring_offset);
			file->preload_first += drop;
			file->preload_ring_offset += drop;
			if(file->preload_ring_offset >= C) file->preload_ring_offset = 0;
		}
		// The slot for file byte preload_limit. In the same example w is 80: 20 bytes fill slots
		// 80 to 99, then 20 more go in from slot 0.
		int64_t w = file->preload_ring_offset + file->preload_limit - file->preload_first;
		wrap(w, C);
		while(file->preload_limit < P + size && result)
		{
			int64_t len = P + size - file->preload_limit;
			if(w + len > C) len = C - w;
			result =
				stream_read(file, (char *)file->preload_ring.data() + w, file->preload_limit, len);
			if(!result) break;
			file->preload_limit += len;
			w += len;
			if(w >= C) w = 0;
		}
		if(result)
			quicktime_read_preload(file, data, size);
		else
		{
			// Forget what the ring may hold after a failed read.
			file->preload_first = file->preload_limit = file->preload_ring_offset = 0;
		}
	}
	else
	{
		// The range is neither held nor reachable by extending, so the ring starts over at P. It
		// fits, as size is at most C here.
		result = stream_read(file, (char *)file->preload_ring.data(), P, size);
		if(result)
		{
			file->preload_first = P;
			file->preload_limit = P + size;
			file->preload_ring_offset = 0;
			quicktime_read_preload(file, data, size);
		}
		else
			file->preload_first = file->preload_limit = file->preload_ring_offset = 0;
	}

	// The position moves on even when the read failed, so later fields are still taken from their
	// own offsets.
	file->position = P + size;
	return result;
}

int quicktime_write_data(quicktime_handle *file, const char *data, int64_t size)
{
	if(size < 0 || !file->file) return 0;
	if(size == 0) return 1;
	if(!place_stream(file, file->position, 2)) return 0;
	if((int64_t)fwrite(data, 1, (size_t)size, file->file) != size)
	{
		file->stream_position = -1;
		clearerr(file->file);
		return 0;
	}
	file->position += size;
	file->stream_position += size;
	// Growing the length lets stream_read accept the bytes just appended; overwriting inside the
	// file leaves it alone.
	if(file->stream_position > file->file_length) file->file_length = file->stream_position;
	return 1;
}

// ---------------------------------------------------------------- typed readers

int quicktime_read_char(quicktime_handle *file)
{
	char c = 0;
	quicktime_read_data(file, &c, 1);
	// The cast makes 0xFF read as -1 even where plain char is unsigned.
	return (signed char)c;
}

namespace {

// Folds up to eight bytes, most significant first: 01 02 gives 258. Bytes that do not arrive stay
// zero, so callers cannot tell a failed read from a stored 0.
uint64_t read_be(quicktime_handle *file, int bytes)
{
	unsigned char data[8] = {};
	quicktime_read_data(file, (char *)data, bytes);
	uint64_t value = 0;
	for(int i = 0; i < bytes; i++) value = (value << 8) | data[i];
	return value;
}

int write_be(quicktime_handle *file, uint64_t value, int bytes)
{
	unsigned char data[8];
	// The highest kept byte goes first and bits above the width are dropped: 0x1234 in two bytes
	// shifts by 8, then by 0, giving 12 34.
	for(int i = 0; i < bytes; i++) data[i] = (unsigned char)(value >> (8 * (bytes - 1 - i)));
	return quicktime_write_data(file, (char *)data, bytes);
}

} // namespace

// Not sign-extended: FF FE gives 65534.
int quicktime_read_int16(quicktime_handle *file) { return (int)read_be(file, 2); }

int64_t quicktime_read_int24(quicktime_handle *file) { return (int64_t)read_be(file, 3); }

// The step through int32_t extends the sign, so FF FF FF FF gives -1; quicktime_read_uint32
// returns 4294967295 for the same bytes.
int64_t quicktime_read_int32(quicktime_handle *file) { return (int32_t)(uint32_t)read_be(file, 4); }

int64_t quicktime_read_uint32(quicktime_handle *file)
{
	return (int64_t)(uint32_t)read_be(file, 4);
}

int64_t quicktime_read_int64(quicktime_handle *file) { return (int64_t)read_be(file, 8); }

// 16.16 fixed point with an unsigned whole part: 00 01 80 00 is 1 + 32768 / 65536 = 1.5.
float quicktime_read_fixed32(quicktime_handle *file)
{
	unsigned char data[4] = {};
	quicktime_read_data(file, (char *)data, 4);
	unsigned a = (data[0] << 8) | data[1];
	unsigned b = (data[2] << 8) | data[3];
	return (float)a + (float)b / 65536.0f;
}

float quicktime_read_fixed16(quicktime_handle *file)
{
	unsigned char data[2] = {};
	quicktime_read_data(file, (char *)data, 2);
	return (float)data[0] + (float)data[1] / 256.0f;
}

double quicktime_read_double64(quicktime_handle *file)
{
	uint64_t bits = read_be(file, 8);
	double value;
	memcpy(&value, &bits, sizeof(value));
	return value;
}

int quicktime_read_char32(quicktime_handle *file, char *string)
{
	return quicktime_read_data(file, string, 4);
}

// data needs room for 256 bytes: up to 255 characters and the terminator. A failed read leaves an
// empty string.
int quicktime_read_pascal(quicktime_handle *file, char *data)
{
	unsigned char len = 0;
	quicktime_read_data(file, (char *)&len, 1);
	if(!quicktime_read_data(file, data, len)) len = 0;
	data[len] = 0;
	return len;
}

// ---------------------------------------------------------------- typed writers

int quicktime_write_char(quicktime_handle *file, char x)
{
	return quicktime_write_data(file, &x, 1);
}

int quicktime_write_int16(quicktime_handle *file, int number)
{
	return write_be(file, (uint64_t)(uint32_t)number, 2);
}

int quicktime_write_int24(quicktime_handle *file, int64_t number)
{
	return write_be(file, (uint64_t)number, 3);
}

int quicktime_write_int32(quicktime_handle *file, int64_t value)
{
	return write_be(file, (uint64_t)value, 4);
}

int quicktime_write_int64(quicktime_handle *file, int64_t value)
{
	return write_be(file, (uint64_t)value, 8);
}

int quicktime_write_fixed32(quicktime_handle *file, float number)
{
	int64_t a = (int64_t)number;
	// The fraction left after truncation, in steps of 1/65536: 1.5 gives a = 1 and b = 32768,
	// written as 00 01 80 00.
	int64_t b = (int64_t)((number - (float)a) * 65536.0f);
	unsigned char data[4] = { (unsigned char)(a >> 8), (unsigned char)a, (unsigned char)(b >> 8),
							  (unsigned char)b };
	return quicktime_write_data(file, (char *)data, 4);
}

int quicktime_write_fixed16(quicktime_handle *file, float number)
{
	int64_t a = (int64_t)number;
	int64_t b = (int64_t)((number - (float)a) * 256.0f);
	unsigned char data[2] = { (unsigned char)a, (unsigned char)b };
	return quicktime_write_data(file, (char *)data, 2);
}

int quicktime_write_double64(quicktime_handle *file, double number)
{
	uint64_t bits;
	memcpy(&bits, &number, sizeof(bits));
	return write_be(file, bits, 8);
}

int quicktime_write_char32(quicktime_handle *file, const char *string)
{
	return quicktime_write_data(file, string, 4);
}

int quicktime_write_pascal(quicktime_handle *file, const char *data)
{
	size_t len = strlen(data);
	// The length has to fit its single byte, so longer strings are cut.
	if(len > 255) len = 255;
	char length = (char)len;
	if(!quicktime_write_data(file, &length, 1)) return 0;
	return quicktime_write_data(file, data, (int64_t)len);
}

// ---------------------------------------------------------------- codes and helpers

int quicktime_match_32(const char *input, const char *output)
{
	return input[0] == output[0] && input[1] == output[1] && input[2] == output[2] &&
		   input[3] == output[3];
}

void quicktime_copy_char32(char *output, const char *input) { memcpy(output, input, 4); }

int64_t quicktime_current_time() { return ((int64_t)time(nullptr) + 2082844800) & 0xffffffff; }

void quicktime_print_chars(const char *desc, const char *input, int len)
{
	printf("%s", desc);
	for(int i = 0; i < len; i++) printf("%c", input[i]);
	printf("\n");
}

// ---------------------------------------------------------------- atom headers

uint32_t quicktime_atom_read_size(const char *data)
{
	const unsigned char *d = (const unsigned char *)data;
	return ((uint32_t)d[0] << 24) | ((uint32_t)d[1] << 16) | ((uint32_t)d[2] << 8) | d[3];
}

uint64_t quicktime_atom_read_size64(const char *data)
{
	const unsigned char *d = (const unsigned char *)data;
	uint64_t value = 0;
	for(int i = 0; i < 8; i++) value = (value << 8) | d[i];
	return value;
}

int quicktime_atom_read_type(const char *data, char *type)
{
	memcpy(type, data + 4, 4);
	for(int i = 0; i < 4; i++)
	{
		unsigned char c = (unsigned char)type[i];
		// The type is already copied when this reports 1, so the caller still has it. One digit or
		// space is enough, as in "mp4v".
		if(!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 1;
	}
	return 0;
}

int quicktime_atom_read_header(quicktime_handle *file, quicktime_atom_record *atom)
{
	char header[8];
	atom->end = 0;
	atom->uses_64bit_size = 0;
	memset(atom->type, 0, 4);
	atom->start = quicktime_position(file);
	if(!quicktime_read_data(file, header, 8)) return 1;
	int result = quicktime_atom_read_type(header, atom->type);
	atom->size = quicktime_atom_read_size(header);
	atom->end = atom->start + atom->size;

	if(quicktime_match_32(atom->type, "wide"))
	{
		atom->start = quicktime_position(file);
		atom->end = 0;
		memset(atom->type, 0, 4);
		if(!quicktime_read_data(file, header, 8)) return 1;
		result = quicktime_atom_read_type(header, atom->type);
		// The wide header's own 8 bytes come off its size. If that leaves nothing, the inner
		// header's size counts: a wide atom of size 8 at 100 and an inner size of 500 give start
		// 108 and end 608.
		atom->size -= 8;
		if(atom->size <= 0) atom->size = quicktime_atom_read_size(header);
		atom->end = atom->start + atom->size;
	}
	else if(atom->size == 1)
	{
		// A size of 1 means that the real one follows the type as eight bytes.
		if(!quicktime_read_data(file, header, 8)) return 1;
		uint64_t size = quicktime_atom_read_size64(header);
		if(size < 8) size = 8;
		// Sizes beyond what a file can hold are cut to a sane maximum.
		if(size > (uint64_t)INT64_MAX / 2) size = (uint64_t)INT64_MAX / 2;
		atom->size = (int64_t)size;
		atom->end = atom->start + atom->size;
		atom->uses_64bit_size = 1;
	}
	return result;
}

int quicktime_atom_write_header(quicktime_handle *file, quicktime_atom_record *atom,
								const char *text)
{
	atom->start = quicktime_position(file);
	atom->uses_64bit_size = 0;
	// A placeholder that quicktime_atom_write_footer replaces once the end is known.
	if(!quicktime_write_int32(file, 0)) return 1;
	if(!quicktime_write_char32(file, text)) return 1;
	return 0;
}

int quicktime_atom_write_header64(quicktime_handle *file, quicktime_atom_record *atom,
								  const char *text)
{
	atom->start = quicktime_position(file);
	atom->uses_64bit_size = 1;
	// The 1 sends quicktime_atom_read_header to the 64-bit size, whose placeholder follows the
	// type.
	if(!quicktime_write_int32(file, 1)) return 1;
	if(!quicktime_write_char32(file, text)) return 1;
	if(!quicktime_write_int64(file, 0)) return 1;
	return 0;
}

// Must be called with the position just past the atom's contents, since that becomes its end:
// start 100 and position 340 store a size of 240, header included.
int quicktime_atom_write_footer(quicktime_handle *file, quicktime_atom_record *atom)
{
	atom->end = quicktime_position(file);
	int result = 0;
	if(atom->uses_64bit_size)
	{
		quicktime_set_position(file, atom->start + 8);
		if(!quicktime_write_int64(file, atom->end - atom->start)) result = 1;
	}
	else
	{
		quicktime_set_position(file, atom->start);
		if(!quicktime_write_int32(file, atom->end - atom->start)) result = 1;
	}
	// Back past the atom, even after a failed patch, so that the next write follows it.
	quicktime_set_position(file, atom->end);
	return result;
}

int quicktime_atom_is(const quicktime_atom_record *atom, const char *type)
{
	return quicktime_match_32(atom->type, type);
}

int quicktime_atom_skip(quicktime_handle *file, quicktime_atom_record *atom)
{
	// Guarantees progress: a size of 0 gives an end equal to start, and a loop over atoms would
	// otherwise stay on the same one.
	if(atom->end <= atom->start) atom->end = atom->start + 1;
	quicktime_set_position(file, atom->end);
	return 0;
}

void quicktime_atom_reset(quicktime_atom_record *atom)
{
	atom->end = 0;
	memset(atom->type, 0, 4);
}
