#ifndef OSTREL_VDEVICELML_H
#define OSTREL_VDEVICELML_H

#include "devices/vdevicebase.h"
#include "media/mov/jpeg.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

// The LML 33 motion-JPEG board through its stream device file.  Captured
// frames are two JPEG fields, the first carrying the board's APP3 block
// with a frame sequence number; they are cut out of the byte stream and
// handed out with field markers in APP1 blocks.  Played frames go to the
// board with an APP3 block of their own.  The stream is read without
// blocking: a board that stops delivering holds a read only until
// interrupt_crash().
class SysIo;

class VDeviceLML : public VDeviceBase
{
public:
	static constexpr int INPUT_BUFFER_SIZE = 65536;
	static constexpr int FRAME_BUFFER_START = 256000;
	static constexpr int ATTEMPTS = 5;
	static constexpr int APP3_SIZE = 46;

	explicit VDeviceLML(VideoDevice *device);
	~VDeviceLML() override;

	int open_input() override;
	int open_output() override;
	int close_all() override;
	int read_buffer(VFrame *frame) override;
	int write_buffer(VFrame *frame) override;
	ArrayList<int> *get_render_strategies() override { return &render_strategies; }
	// Releases a read that waits for the board, and every later read of
	// this driver: a stop ends the capture, which opens a new driver next
	// time.
	int interrupt_crash() override;

	// How long one wait for the board looks at the interrupt before it
	// waits again.
	static constexpr int WAIT_SLICE_MS = 50;

	// The stream played frames go to.
	FILE *jvideo_fd;
	// The stream frames are captured from.
	int input_fd;
	std::vector<unsigned char> input_buffer;
	std::vector<unsigned char> frame_buffer;
	// INPUT_BUFFER_SIZE means empty: the next byte refills.
	int input_position;
	int frame_size;
	int frame_allocated;
	int input_error;
	quicktime_jpeg_markers jpeg_markers;
	uint32_t last_frame_no;
	ArrayList<int> render_strategies;

private:
	// Bytes of the input buffer that came from the file.
	int input_end;
	SysIo *io;
	std::atomic<int> interrupted{ 0 };

	void refill();
	// Waits until the stream has bytes and reads what it has: 0 at its end,
	// after a failed read or when interrupted.
	size_t read_stream(unsigned char *data, size_t bytes);
	int read_byte();
	// The two bytes at the input position as a marker, not consumed; 0 at
	// the end of the input.
	int peek_marker();
	void skip_to_marker(int marker);
	void append(const unsigned char *data, int bytes);
	void append_byte(int byte);
	void append_placeholder_app1();
	// 0 when a first field with the board's block was read, 1 at the end of
	// the input or after a stall (the stream was reopened).
	int read_first_field();
	void read_second_field();
	int reopen();
};

#endif
