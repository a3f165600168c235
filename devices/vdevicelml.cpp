/*
 * Cuts two-field JPEG frames out of the board's byte stream and sends played frames back to a
 * board. For capture, read_buffer() calls read_first_field() and read_second_field(), which pull
 * bytes through peek_marker() and read_byte() and collect them in frame_buffer; refill() feeds
 * these from read_stream(). An input_error ends the field loops, and read_buffer() then reopens
 * the stream and tries again. Playback shares none of this: write_buffer() inserts a header block
 * and writes to jvideo_fd.
 */
#include "devices/vdevicelml.h"

#include "core/videoconfig.h"
#include "devices/sysio.h"
#include "devices/videodevice.h"
#include "gxkit/timer.h"
#include "gxkit/vframe.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>

namespace {

// JPEG markers with the FF in the high byte, as peek_marker() puts them together.
constexpr int SOI = 0xffd8;
constexpr int EOI = 0xffd9;
constexpr int APP3 = 0xffe3;
constexpr int DQT = 0xffdb;
constexpr int APP1_SIZE = 44;
// From the FF of the board's APP3 block to its sequence number.
constexpr int SEQUENCE_OFFSET = 22;

void put_le32(unsigned char *at, uint32_t value)
{
	// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
	for(int i = 0; i < 4; i++) at[i] = (value >> (8 * i)) & 0xff;
}

} // namespace

VDeviceLML::VDeviceLML(VideoDevice *device)
	: VDeviceBase(device),
	  jvideo_fd(nullptr),
	  input_fd(-1),
	  input_position(INPUT_BUFFER_SIZE),
	  frame_size(0),
	  frame_allocated(0),
	  input_error(0),
	  jpeg_markers{},
	  last_frame_no(0),
	  input_end(INPUT_BUFFER_SIZE),
	  io(device && device->get_sysio() ? device->get_sysio() : SysIo::system())
{
	render_strategies.append(5);
}

VDeviceLML::~VDeviceLML() { close_all(); }

int VDeviceLML::open_input()
{
	// Opened without blocking so that all waiting happens in the poll of read_stream(), where an
	// interrupt is noticed.
	input_fd = io->open(device->in_config->lml_in_device, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if(input_fd < 0)
	{
		perror("VDeviceLML::open_input");
		return 1;
	}
	return 0;
}

int VDeviceLML::open_output()
{
	jvideo_fd = fopen(device->out_config->lml_out_device, "wbe");
	if(!jvideo_fd)
	{
		perror("VDeviceLML::open_output");
		return 1;
	}
	return 0;
}

int VDeviceLML::close_all()
{
	if(jvideo_fd) fclose(jvideo_fd);
	jvideo_fd = nullptr;
	if(input_fd >= 0) io->close(input_fd);
	input_fd = -1;
	input_buffer.clear();
	input_buffer.shrink_to_fit();
	frame_buffer.clear();
	frame_buffer.shrink_to_fit();
	input_position = input_end = INPUT_BUFFER_SIZE;
	frame_size = frame_allocated = 0;
	input_error = 0;
	jpeg_markers = {};
	last_frame_no = 0;
	return 0;
}

// Moves what is unread to the front and reads as much as was consumed.  A
// short read is no end yet: the input ends when a byte is wanted past it.
void VDeviceLML::refill()
{
	if(input_buffer.empty()) input_buffer.resize(INPUT_BUFFER_SIZE);
	int unread = input_position < input_end ? input_end - input_position : 0;
	if(unread) memmove(input_buffer.data(), input_buffer.data() + input_position, unread);
	// Both callers come with at most one unread byte, so at least 65535 bytes are wanted. With one
	// unread byte and 1000 new ones, input_end becomes 1001.
	size_t wanted = INPUT_BUFFER_SIZE - unread;
	size_t got = read_stream(input_buffer.data() + unread, wanted);
	input_end = unread + static_cast<int>(got);
	input_position = 0;
}

size_t VDeviceLML::read_stream(unsigned char *data, size_t bytes)
{
	while(input_fd >= 0 && !interrupted)
	{
		int ready = io->poll(input_fd, POLLIN, WAIT_SLICE_MS);
		if(ready == 0) continue;
		// A poll cut short by a signal goes on to the read, which gives EAGAIN if there is
		// nothing, and the loop waits again.
		if(ready < 0 && errno != EINTR) return 0;
		ssize_t got = io->read(input_fd, data, bytes);
		if(got > 0) return static_cast<size_t>(got);
		if(got == 0) return 0;
		if(errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
		{
			perror("VDeviceLML::read_buffer");
			return 0;
		}
	}
	return 0;
}

int VDeviceLML::interrupt_crash()
{
	interrupted = 1;
	return 0;
}

int VDeviceLML::read_byte()
{
	if(input_position >= input_end) refill();
	if(input_position >= input_end)
	{
		// The 0 returned here looks like a data byte; only input_error tells the two apart.
		input_error = 1;
		return 0;
	}
	return input_buffer[input_position++];
}

int VDeviceLML::peek_marker()
{
	// A marker can straddle two reads: a single byte left over is kept in front of the new ones.
	// No error is set here; the loops end because their next read_byte() sets it.
	if(input_end - input_position < 2) refill();
	if(input_end - input_position < 2) return 0;
	return (input_buffer[input_position] << 8) | input_buffer[input_position + 1];
}

// Leaves the marker itself unread. It also returns at the end of the input, so callers check
// input_error before they go on.
void VDeviceLML::skip_to_marker(int marker)
{
	while(!input_error && peek_marker() != marker) read_byte();
}

void VDeviceLML::append(const unsigned char *data, int bytes)
{
	// The size doubles, from 256000 to 512000 to 1024000, which keeps appending single bytes
	// cheap. Growing can move the buffer, so pointers into it are taken only once both fields are
	// in.
	if(frame_buffer.empty()) frame_buffer.resize(FRAME_BUFFER_START);
	while(frame_size + bytes > static_cast<int>(frame_buffer.size()))
		frame_buffer.resize(frame_buffer.size() * 2);
	frame_allocated = static_cast<int>(frame_buffer.size());
	memcpy(frame_buffer.data() + frame_size, data, bytes);
	frame_size += bytes;
}

void VDeviceLML::append_byte(int byte)
{
	unsigned char value = static_cast<unsigned char>(byte);
	append(&value, 1);
}

// The field marker goes here once the field is complete.
void VDeviceLML::append_placeholder_app1()
{
	// The length 0x2a is 42 and counts itself but not the two marker bytes, which makes 44 in all.
	// The rest stays zero until quicktime_fixmarker_jpeg() is run on the field.
	unsigned char block[APP1_SIZE] = { 0xff, 0xe1, 0x00, 0x2a };
	append(block, APP1_SIZE);
}

int VDeviceLML::read_first_field()
{
	while(!input_error)
	{
		skip_to_marker(SOI);
		if(input_error) return 1;
		// Drops whatever an earlier, unusable field left, such as one that ended without an APP3
		// block.
		frame_size = 0;
		read_byte();
		read_byte();
		append_byte(0xff);
		append_byte(0xd8);
		int board_block = 0;
		while(!input_error)
		{
			int marker = peek_marker();
			if(marker == EOI)
			{
				append_byte(read_byte());
				append_byte(read_byte());
				break;
			}
			if(marker != APP3)
			{
				// Moves on by a single byte, so a marker is found at any offset.
				append_byte(read_byte());
				continue;
			}
			// The placeholder takes the place of the board's block. The input is skipped to the
			// sequence number, stored lowest byte first, and what follows it up to the DQT marker
			// is dropped.
			append_placeholder_app1();
			for(int i = 0; i < SEQUENCE_OFFSET; i++) read_byte();
			uint32_t sequence = 0;
			for(int i = 0; i < 4; i++) sequence |= static_cast<uint32_t>(read_byte()) << (8 * i);
			skip_to_marker(DQT);
			if(input_error) break;
			// Numbers must rise but may leave gaps: after 7, 9 is accepted, while 7 or 6 counts as
			// a stall. As last_frame_no starts at 0, the first number must be at least 1.
			if(sequence <= last_frame_no)
			{
				// The board repeats itself: it has stalled.
				input_error = reopen();
				return 1;
			}
			last_frame_no = sequence;
			board_block = 1;
		}
		if(board_block && !input_error) return 0;
	}
	return 1;
}

void VDeviceLML::read_second_field()
{
	skip_to_marker(SOI);
	if(input_error) return;
	read_byte();
	read_byte();
	append_byte(0xff);
	append_byte(0xd8);
	// This field gets its placeholder right after the SOI, and no sequence number is checked.
	append_placeholder_app1();
	while(!input_error && peek_marker() != EOI) append_byte(read_byte());
	// The loop stops in front of the EOI, so its two bytes are copied here. After an input error
	// these are zeros, and read_buffer() discards the frame.
	append_byte(read_byte());
	append_byte(read_byte());
}

int VDeviceLML::reopen()
{
	if(interrupted) return 1;
	fprintf(stderr, "VDeviceLML::read_buffer: driver crash\n");
	if(input_fd >= 0) io->close(input_fd);
	input_fd = -1;
	Timer::delay(100);
	int result = open_input();
	if(!result) fprintf(stderr, "VDeviceLML::read_buffer: reopened\n");
	// Lets the numbers start again from 1. The bytes still buffered belong to the old stream and
	// are dropped too.
	last_frame_no = 0;
	input_position = input_end = INPUT_BUFFER_SIZE;
	return result;
}

int VDeviceLML::read_buffer(VFrame *frame)
{
	if(input_fd < 0) return 1;
	input_error = 0;
	for(int attempt = 0; attempt < ATTEMPTS && input_fd >= 0 && !interrupted; attempt++)
	{
		frame->set_compressed_size(0);
		if(read_first_field())
		{
			if(interrupted) return 1;
			// A stall reopened already; an end of the input reopens here.
			if(input_error)
			{
				input_error = 0;
				reopen();
			}
			continue;
		}
		int field2_start = frame_size;
		read_second_field();
		if(interrupted) return 1;
		if(input_error)
		{
			input_error = 0;
			reopen();
			continue;
		}
		int field1_size = field2_start;
		int field2_size = frame_size - field2_start;
		int swap = device->swap_fields;
		// The last argument is nonzero for the field that comes first in the output: the one read
		// first, or with swap the one read second.
		quicktime_fixmarker_jpeg(&jpeg_markers, frame_buffer.data(), field1_size, !swap);
		quicktime_fixmarker_jpeg(&jpeg_markers, frame_buffer.data() + field2_start, field2_size,
								 swap);
		if(frame->allocate_compressed_data(frame_size)) return 1;
		unsigned char *out = frame->get_data();
		if(swap)
		{
			// With fields of 30000 and 28000 bytes, the second goes to offset 0 and the first to
			// offset 28000.
			memcpy(out, frame_buffer.data() + field2_start, field2_size);
			memcpy(out + field2_size, frame_buffer.data(), field1_size);
		}
		else
			memcpy(out, frame_buffer.data(), frame_size);
		frame->set_compressed_size(frame_size);
		return 0;
	}
	return 1;
}

int VDeviceLML::write_buffer(VFrame *frame)
{
	if(!jvideo_fd || !frame || frame->get_color_model() != VFRAME_COMPRESSED) return 1;
	long n = frame->get_compressed_size();
	if(n < 2) return 1;
	const unsigned char *data = frame->get_data();
	// The APP3 block goes between the SOI and the rest, so 1000 bytes become 1046, which is also
	// the size stored in the block. Bytes not set below stay zero.
	std::vector<unsigned char> block(n + APP3_SIZE, 0);
	block[0] = data[0];
	block[1] = data[1];
	unsigned char *app3 = block.data() + 2;
	app3[0] = 0xff;
	app3[1] = 0xe3;
	app3[2] = 0x00;
	app3[3] = 0x2c;
	memcpy(app3 + 4, "LML", 4);
	put_le32(app3 + 18, static_cast<uint32_t>(n + APP3_SIZE));
	put_le32(app3 + 22, 0);
	put_le32(app3 + 26, 1);
	put_le32(app3 + 30, 1);
	app3[34] = 1;
	app3[35] = 0;
	memcpy(block.data() + 2 + APP3_SIZE, data + 2, n - 2);
	// The flush sends the frame out now and lets a write error show in this call.
	if(fwrite(block.data(), 1, block.size(), jvideo_fd) != block.size() || fflush(jvideo_fd))
	{
		perror("VDeviceLML::write_buffer");
		return 1;
	}
	return 0;
}
