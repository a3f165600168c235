#ifndef GXKIT_VFRAME_H
#define GXKIT_VFRAME_H

#include <cstdint>
#include <vector>

// Colour models of a frame.
#define VFRAME_RAW 0        // rows of three-byte RGB pixels
#define VFRAME_VPIXEL 1     // rows of four-byte VPixel pixels
#define VFRAME_COMPRESSED 6 // one block of compressed data, no rows

// One pixel of a VFRAME_VPIXEL frame, in memory order.
struct VPixel
{
	unsigned char red, green, blue, alpha;
};
static_assert(sizeof(VPixel) == 4, "VPixel is four bytes");

// A video frame: width x height pixels of one colour model, in rows of
// bytes_per_line bytes.  A frame either owns its storage or wraps memory of
// the caller (a shared buffer, another frame's data), which it never frees.
// A compressed frame holds a block of compressed data instead of rows.
class VFrame
{
public:
	// Null data makes the frame's own storage (cleared); bytes_per_line -1
	// is width x bytes a pixel.  With data given the frame wraps it; for a
	// compressed frame bytes_per_line then gives the size of that block.
	// A size or colour model that cannot be served leaves an empty 0 x 0
	// frame and a message.
	VFrame(unsigned char *data, int w, int h, int color_model = VFRAME_VPIXEL,
		   long bytes_per_line = -1);
	// An empty compressed frame, for allocate_compressed_data.
	VFrame();
	~VFrame();

	VFrame(const VFrame &) = delete;
	VFrame &operator=(const VFrame &) = delete;

	// Remakes the frame as the constructor does.  0 when done, 1 when the
	// size or model was refused (the frame is then empty).
	int reallocate(unsigned char *data, int w, int h, int color_model, long bytes_per_line);

	// 1 when both objects show the same pixels (the same memory).
	int equals(VFrame *frame);

	unsigned char **get_rows() { return rows.empty() ? nullptr : rows.data(); }
	VPixel **get_pixel_rows() { return pixel_rows.empty() ? nullptr : pixel_rows.data(); }
	unsigned char *get_data() { return data; }
	int get_w() const { return w; }
	int get_h() const { return h; }
	int get_color_model() const { return color_model; }
	long get_bytes_per_line() const { return bytes_per_line; }
	// Bytes of the rows (bytes_per_line x h); for a compressed frame its
	// allocation.
	long get_data_size() const;

	// Compressed data: size in use and size allocated, in bytes.
	long get_compressed_size() const { return compressed_size; }
	// Refused (1) beyond the allocation or below 0.
	int set_compressed_size(long size);
	long get_compressed_allocated() const { return compressed_allocated; }
	// Makes room for at least `bytes` of compressed data and turns the frame
	// into a compressed frame; the data already held is kept.  0 when done.
	int allocate_compressed_data(long bytes);

	// The frame's byte offset inside the shared buffer it lives in.
	long get_shm_offset() const { return shm_offset; }
	int set_shm_offset(long offset);

	// Sets every byte of the rows to 0 (black, transparent); a compressed
	// frame becomes empty.
	int clear_frame();

	// Bytes a pixel of a colour model: 3, 4, 1 for compressed, 0 when unknown.
	static int bytes_per_pixel(int color_model);

	// Copies another frame's pixels or compressed data into this one.  Frames
	// of different size or model are refused (1) unless this is compressed.
	int copy_from(VFrame *frame);
	// Copies the input frame with its alpha scaled by alpha / 255 (0..255,
	// truncated); 255 leaves it as it was.  Frames of different size or model
	// are refused (1).
	int replace_from(VFrame *frame, int alpha, int use_alpha = 1, int use_float = 0);
	// The same, in place.
	int apply_fade(int alpha);

private:
	void make_empty();
	void build_rows();

	unsigned char *data = nullptr;
	std::vector<unsigned char> own_data;
	std::vector<unsigned char *> rows;
	std::vector<VPixel *> pixel_rows;
	int w = 0;
	int h = 0;
	int color_model = VFRAME_VPIXEL;
	long bytes_per_line = 0;
	long compressed_size = 0;
	long compressed_allocated = 0;
	long shm_offset = 0;
};

#endif
