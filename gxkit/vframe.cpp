/*
 * Manages the memory behind a video frame, either allocated here or borrowed from the caller, and
 * the tables of row pointers into it. reallocate empties the frame and sets it up anew, and
 * build_rows then derives the tables that copying, clearing and fading walk. Compressed frames
 * have no tables, only a block with a used and an allocated size. Pointers handed out earlier are
 * stale once reallocate has run or a compressed block has grown.
 */
#include "gxkit/vframe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Own pixel storage is limited to what a frame of any real size needs.
constexpr int64_t max_dimension = 32768;
constexpr int64_t max_own_bytes = int64_t(1) << 30;
// Spare bytes after own rows, for readers that overrun a row by a few bytes.
constexpr int64_t spare_bytes = 4;

// alpha must lie in 0 to 255, which replace_from sees to. A value of 200 at alpha 128 gives 25600
// / 255, truncated to 100.
inline unsigned char fade_byte(unsigned char value, int alpha)
{
	return static_cast<unsigned char>(value * alpha / 255);
}

} // namespace

VFrame::VFrame(unsigned char *data, int w, int h, int color_model, long bytes_per_line)
{
	reallocate(data, w, h, color_model, bytes_per_line);
}

VFrame::VFrame() { color_model = VFRAME_COMPRESSED; }

VFrame::~VFrame() = default;

// Borrowed memory is only forgotten, while own storage is released. color_model and shm_offset
// keep their values.
void VFrame::make_empty()
{
	data = nullptr;
	own_data.clear();
	own_data.shrink_to_fit();
	rows.clear();
	pixel_rows.clear();
	w = h = 0;
	bytes_per_line = 0;
	compressed_size = 0;
	compressed_allocated = 0;
}

int VFrame::reallocate(unsigned char *new_data, int new_w, int new_h, int new_model,
					   long new_bytes_per_line)
{
	// Own storage is released here, before new_data is looked at, so new_data must not point into
	// this frame's own storage.
	make_empty();
	color_model = new_model;
	int bpp = bytes_per_pixel(new_model);
	if(bpp == 0)
	{
		fprintf(stderr, "VFrame::reallocate: unknown colour model %d\n", new_model);
		// Leaves a known model behind, so that bytes_per_pixel does not give 0 for this frame
		// later.
		color_model = VFRAME_VPIXEL;
		return 1;
	}

	if(new_model == VFRAME_COMPRESSED)
	{
		w = std::max(new_w, 0);
		h = std::max(new_h, 0);
		if(new_data)
		{
			data = new_data;
			// Only the allocation is known here; compressed_size stays 0 until set_compressed_size
			// tells how much of the block is in use.
			compressed_allocated = std::max(new_bytes_per_line, 0L);
			return 0;
		}
		if(new_bytes_per_line > 0) return allocate_compressed_data(new_bytes_per_line);
		return 0;
	}

	if(new_w <= 0 || new_h <= 0 || new_w > max_dimension || new_h > max_dimension)
	{
		// 0 x 0 is a valid request for an empty frame and succeeds quietly; 0 x 10 is refused.
		if(new_w != 0 || new_h != 0)
			fprintf(stderr, "VFrame::reallocate: frame size %dx%d refused\n", new_w, new_h);
		return new_w == 0 && new_h == 0 ? 0 : 1;
	}
	int64_t row_bytes = int64_t(new_w) * bpp;
	// A length shorter than a row, -1 included, becomes the packed length. For 100 VPixel pixels,
	// -1 gives 400 and 512 stays 512.
	int64_t line = new_bytes_per_line < row_bytes ? row_bytes : new_bytes_per_line;
	if(line > max_own_bytes)
	{
		fprintf(stderr, "VFrame::reallocate: row length %ld refused\n", new_bytes_per_line);
		return 1;
	}
	if(!new_data)
	{
		// Sides within the limit can still be too much together: 32768 x 32768 x 4 is 2^32 bytes,
		// hence the 64-bit product and the second test.
		int64_t total = line * new_h + spare_bytes;
		if(total > max_own_bytes)
		{
			fprintf(stderr, "VFrame::reallocate: frame size %dx%d refused\n", new_w, new_h);
			return 1;
		}
		own_data.assign(static_cast<size_t>(total), 0);
		new_data = own_data.data();
	}
	data = new_data;
	w = new_w;
	h = new_h;
	bytes_per_line = static_cast<long>(line);
	build_rows();
	return 0;
}

// Needs data, h, bytes_per_line and color_model in place. pixel_rows stays empty for other models,
// so get_pixel_rows gives null for them.
void VFrame::build_rows()
{
	rows.resize(h);
	pixel_rows.clear();
	for(int i = 0; i < h; i++) rows[i] = data + static_cast<int64_t>(i) * bytes_per_line;
	if(color_model == VFRAME_VPIXEL)
	{
		pixel_rows.resize(h);
		for(int i = 0; i < h; i++) pixel_rows[i] = reinterpret_cast<VPixel *>(rows[i]);
	}
}

// Two empty frames do not count as equal, since their data is null.
int VFrame::equals(VFrame *frame) { return frame && frame->data == data && data != nullptr; }

long VFrame::get_data_size() const
{
	if(color_model == VFRAME_COMPRESSED) return compressed_allocated;
	return bytes_per_line * h;
}

int VFrame::set_compressed_size(long size)
{
	if(size < 0 || size > compressed_allocated)
	{
		fprintf(stderr, "VFrame::set_compressed_size: %ld beyond the allocation of %ld\n", size,
				compressed_allocated);
		return 1;
	}
	compressed_size = size;
	return 0;
}

int VFrame::allocate_compressed_data(long bytes)
{
	if(bytes < 0 || bytes > max_own_bytes)
	{
		fprintf(stderr, "VFrame::allocate_compressed_data: %ld bytes refused\n", bytes);
		return 1;
	}
	if(color_model != VFRAME_COMPRESSED)
	{
		// Pixels are not carried over into the compressed block: with compressed_size at 0 the
		// copy below is skipped.
		rows.clear();
		pixel_rows.clear();
		bytes_per_line = 0;
		compressed_size = 0;
		compressed_allocated = 0;
		if(data != own_data.data()) data = nullptr;
		color_model = VFRAME_COMPRESSED;
	}
	if(bytes <= compressed_allocated && data) return 0;

	// The new block is filled before the swap, while the old data still exists. A borrowed block
	// is replaced by own storage this way and stays with its owner.
	std::vector<unsigned char> grown(static_cast<size_t>(bytes), 0);
	if(data && compressed_size > 0)
		memcpy(grown.data(), data, static_cast<size_t>(std::min(compressed_size, bytes)));
	own_data.swap(grown);
	data = own_data.data();
	compressed_allocated = bytes;
	compressed_size = std::min(compressed_size, bytes);
	return 0;
}

int VFrame::set_shm_offset(long offset)
{
	shm_offset = offset;
	return 0;
}

int VFrame::clear_frame()
{
	if(color_model == VFRAME_COMPRESSED)
	{
		compressed_size = 0;
		return 0;
	}
	// Only the pixels are cleared; padding between the end of a row and bytes_per_line keeps its
	// content.
	int64_t row_bytes = int64_t(w) * bytes_per_pixel(color_model);
	for(int i = 0; i < h; i++) memset(rows[i], 0, static_cast<size_t>(row_bytes));
	return 0;
}

int VFrame::bytes_per_pixel(int color_model)
{
	switch(color_model)
	{
		case VFRAME_RAW: return 3;
		case VFRAME_VPIXEL: return 4;
		case VFRAME_COMPRESSED: return 1;
	}
	return 0;
}

int VFrame::copy_from(VFrame *frame)
{
	if(!frame) return 1;
	if(frame == this) return 0;
	if(frame->color_model == VFRAME_COMPRESSED || color_model == VFRAME_COMPRESSED)
	{
		if(frame->color_model != VFRAME_COMPRESSED || color_model != VFRAME_COMPRESSED)
		{
			fprintf(stderr, "VFrame::copy_from: compressed and uncompressed frames do not mix\n");
			return 1;
		}
		if(allocate_compressed_data(frame->compressed_size)) return 1;
		if(frame->compressed_size > 0)
			memmove(data, frame->data, static_cast<size_t>(frame->compressed_size));
		compressed_size = frame->compressed_size;
		return 0;
	}
	if(frame->w != w || frame->h != h || frame->color_model != color_model)
	{
		fprintf(stderr, "VFrame::copy_from: %dx%d model %d into %dx%d model %d refused\n", frame->w,
				frame->h, frame->color_model, w, h, color_model);
		return 1;
	}
	size_t row_bytes = static_cast<size_t>(w) * bytes_per_pixel(color_model);
	// Row by row because the two line lengths may differ, and with memmove because both frames may
	// wrap the same memory.
	for(int i = 0; i < h; i++) memmove(rows[i], frame->rows[i], row_bytes);
	return 0;
}

int VFrame::replace_from(VFrame *frame, int alpha, int use_alpha, int use_float)
{
	// Integer arithmetic serves both forms: the scaled alpha is exact.
	(void)use_alpha;
	(void)use_float;
	// For the frame itself copy_from returns 0 without copying, which lets apply_fade work in
	// place.
	if(copy_from(frame)) return 1;
	if(color_model != VFRAME_VPIXEL || alpha >= 255) return 0;
	alpha = std::max(alpha, 0);
	for(int i = 0; i < h; i++)
	{
		VPixel *row = pixel_rows[i];
		for(int j = 0; j < w; j++) row[j].alpha = fade_byte(row[j].alpha, alpha);
	}
	return 0;
}

// Repeated fades multiply: alpha 128 applied twice takes a pixel alpha of 255 to 128 and then to
// 64.
int VFrame::apply_fade(int alpha) { return replace_from(this, alpha, 1, 0); }
