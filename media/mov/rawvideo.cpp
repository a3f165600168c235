// The "raw " video codec: uncompressed frames, rows from top to bottom with
// no padding, 24-bit R, G, B or 32-bit A, R, G, B pixels.
#include "media/mov/rawvideo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "media/mov/codecs.h"

// ---------------------------------------------------------------- shared helpers

bool quicktime_video_geometry(quicktime_trak_record *trak, int *width, int *height, int *depth)
{
	// The outputs are written only when the result is true, so a caller must not use them after a
	// failure. Only the first sample description is consulted.
	if(!trak || trak->mdia.minf.stbl.stsd.table.empty()) return false;
	const quicktime_stsd_entry &desc = trak->mdia.minf.stbl.stsd.table[0];
	// Each side falls back on its own to the track header's display size, with any fraction cut
	// off, when the description holds no positive value.
	int w = desc.width > 0 ? desc.width : static_cast<int>(trak->tkhd.track_width);
	int h = desc.height > 0 ? desc.height : static_cast<int>(trak->tkhd.track_height);
	// The upper limit also bounds the buffer sizes that callers compute from these sides.
	if(w <= 0 || h <= 0 || w > QUICKTIME_MAX_FRAME_SIDE || h > QUICKTIME_MAX_FRAME_SIDE)
		return false;
	*width = w;
	*height = h;
	if(depth) *depth = desc.depth;
	return true;
}

// True only when the request neither crops nor scales, which is what lets a decoder bypass the
// scaling table. A request left at zero sizes is not whole.
bool quicktime_whole_request(const quicktime_handle *file, int width, int height)
{
	return file->crop_x == 0 && file->crop_y == 0 && file->crop_w == width &&
		   file->crop_h == height && file->scale_w == width && file->scale_h == height;
}

// The caller owns the result and releases it with quicktime_delete_scaletable. Null means that
// memory ran out.
quicktime_scaletable *quicktime_new_scaletable(int in_w, int in_h, int out_w, int out_h)
{
	auto *table = new(std::nothrow) quicktime_scaletable;
	if(!table) return nullptr;
	table->in_w = in_w;
	table->in_h = in_h;
	table->out_w = out_w;
	table->out_h = out_h;
	// Maps each output index to the input index it is copied from, by nearest lower sample: 4 to 2
	// gives 0, 2 and 2 to 4 gives 0, 0, 1, 1. The clamp keeps float rounding from producing an
	// index past the last input sample.
	auto fill = [](std::vector<int> &map, int in, int out) {
		map.resize(std::max(out, 0));
		if(out <= 0) return;
		float ratio = static_cast<float>(in) / static_cast<float>(out);
		for(int k = 0; k < out; k++)
			map[k] =
				std::clamp(static_cast<int>(static_cast<float>(k) * ratio), 0, std::max(in - 1, 0));
	};
	try
	{
		fill(table->input_x, in_w, out_w);
		fill(table->input_y, in_h, out_h);
	}
	catch(const std::bad_alloc &)
	{
		// The nothrow new covers the record alone; the vectors inside can still throw, and that is
		// turned into the same null result.
		delete table;
		return nullptr;
	}
	return table;
}

void quicktime_delete_scaletable(quicktime_scaletable *table) { delete table; }

// Nonzero means different, so a true result tells the caller to rebuild the table.
int quicktime_compare_scaletable(quicktime_scaletable *table, int in_w, int in_h, int out_w,
								 int out_h)
{
	return table->in_w != in_w || table->in_h != in_h || table->out_w != out_w ||
		   table->out_h != out_h;
}

int quicktime_identity_scaletable(quicktime_scaletable *table)
{
	return table->in_w == table->out_w && table->in_h == table->out_h;
}

// Tells whether the rows form one gapless block that a single read or write can cover. Rows stored
// bottom-up have a negative step and fail the test; a single row passes without looking at the
// pointers.
int quicktime_raw_rows_consecutive(unsigned char **rows, int width, int height, int bytes_per_pixel)
{
	if(height < 2) return 1;
	std::ptrdiff_t row_bytes = static_cast<std::ptrdiff_t>(width) * bytes_per_pixel;
	for(int i = 1; i < height; i++)
	{
		if(rows[i] - rows[i - 1] != row_bytes) return 0;
	}
	return 1;
}

int quicktime_init_yuv(cmodel_yuv_tables *tables)
{
	cmodel_init_yuv(tables);
	return 0;
}

int quicktime_delete_yuv(cmodel_yuv_tables *) { return 0; }

namespace {

// Byte positions of the components within one pixel, and the pixel's size. An a of -1 marks a
// layout without alpha.
struct Offsets
{
	int r, g, b, a, bytes;
};

constexpr Offsets offsets_of(quicktime_pixels layout)
{
	switch(layout)
	{
		case quicktime_pixels::rgb: return { 0, 1, 2, -1, 3 };
		case quicktime_pixels::argb: return { 1, 2, 3, 0, 4 };
		case quicktime_pixels::rgba: return { 0, 1, 2, 3, 4 };
	}
	return { 0, 1, 2, -1, 3 };
}

// Layout and model are template parameters so that the choice of byte order is settled at compile
// time and not for each pixel.
template <quicktime_pixels Layout, int Model>
void copy_rows(const unsigned char *const *source, int crop_x, int crop_y, int crop_w,
			   unsigned char **rows, const quicktime_scaletable &table)
{
	constexpr Offsets in = offsets_of(Layout);
	// With equal widths the horizontal map is the identity, so the column index is used directly.
	const bool same_width = table.out_w == crop_w;
	for(int i = 0; i < table.out_h; i++)
	{
		// The table's indices are relative to the crop, so the crop's origin is added here: crop_y
		// 10 with input_y[i] 2 reads source row 12.
		const unsigned char *src =
			source[crop_y + table.input_y[i]] + static_cast<std::ptrdiff_t>(crop_x) * in.bytes;
		unsigned char *out = rows[i];
		for(int j = 0; j < table.out_w; j++)
		{
			const unsigned char *p =
				src + static_cast<std::ptrdiff_t>(same_width ? j : table.input_x[j]) * in.bytes;
			if constexpr(Model == CMODEL_RGB888)
			{
				out[3 * j] = p[in.r];
				out[3 * j + 1] = p[in.g];
				out[3 * j + 2] = p[in.b];
			}
			else if constexpr(Model == CMODEL_BGR8888)
			{
				out[4 * j] = p[in.b];
				out[4 * j + 1] = p[in.g];
				out[4 * j + 2] = p[in.r];
			}
			else
			{
				out[4 * j] = p[in.r];
				out[4 * j + 1] = p[in.g];
				out[4 * j + 2] = p[in.b];
				// Sources without alpha come out fully opaque.
				out[4 * j + 3] = in.a < 0 ? 255 : p[in.a];
			}
		}
	}
}

// Turns the run-time colour model into a template argument. Another model would write nothing, so
// quicktime_copy_scaled rejects those first.
template <quicktime_pixels Layout>
void copy_rows_to(int model, const unsigned char *const *source, int crop_x, int crop_y, int crop_w,
				  unsigned char **rows, const quicktime_scaletable &table)
{
	switch(model)
	{
		case CMODEL_RGB888:
			copy_rows<Layout, CMODEL_RGB888>(source, crop_x, crop_y, crop_w, rows, table);
			break;
		case CMODEL_BGR8888:
			copy_rows<Layout, CMODEL_BGR8888>(source, crop_x, crop_y, crop_w, rows, table);
			break;
		case CMODEL_RGBA8888:
			copy_rows<Layout, CMODEL_RGBA8888>(source, crop_x, crop_y, crop_w, rows, table);
			break;
	}
}

} // namespace

int quicktime_copy_scaled(quicktime_handle *file, const unsigned char *const *source,
						  quicktime_pixels layout, int width, int height, unsigned char **rows,
						  quicktime_scaletable **table)
{
	int model = file->output_cmodel;
	// This set must match what quicktime_reads_colormodel_raw reports.
	if(model != CMODEL_RGB888 && model != CMODEL_BGR8888 && model != CMODEL_RGBA8888) return 1;
	int crop_x = std::max(file->crop_x, 0);
	int crop_y = std::max(file->crop_y, 0);
	// Cuts the crop at the frame's edge: width 100, crop_x 90 and crop_w 20 leave 10 columns. A
	// crop wholly outside becomes zero or negative and is refused below.
	int crop_w = std::min(file->crop_w, width - crop_x);
	int crop_h = std::min(file->crop_h, height - crop_y);
	if(crop_w <= 0 || crop_h <= 0 || file->scale_w <= 0 || file->scale_h <= 0) return 1;

	// The caller keeps the table between frames. It depends on the crop's size but not its origin,
	// so moving the crop does not rebuild it.
	if(!*table ||
	   quicktime_compare_scaletable(*table, crop_w, crop_h, file->scale_w, file->scale_h))
	{
		quicktime_delete_scaletable(*table);
		*table = quicktime_new_scaletable(crop_w, crop_h, file->scale_w, file->scale_h);
		if(!*table) return 1;
	}
	switch(layout)
	{
		case quicktime_pixels::rgb:
			copy_rows_to<quicktime_pixels::rgb>(model, source, crop_x, crop_y, crop_w, rows,
												**table);
			break;
		case quicktime_pixels::argb:
			copy_rows_to<quicktime_pixels::argb>(model, source, crop_x, crop_y, crop_w, rows,
												 **table);
			break;
		case quicktime_pixels::rgba:
			copy_rows_to<quicktime_pixels::rgba>(model, source, crop_x, crop_y, crop_w, rows,
												 **table);
			break;
	}
	return 0;
}

// ---------------------------------------------------------------- the codec

namespace {

// Per-track working memory, reused from frame to frame. The entries of rows point into frame, so
// the two must be rebuilt together.
struct RawState
{
	std::vector<unsigned char> frame; // the stored frame, when not read in place
	std::vector<unsigned char *> rows;
	quicktime_scaletable *table = nullptr;

	~RawState() { quicktime_delete_scaletable(table); }

	// A frame of height rows, row_bytes apart (width x bytes when 0).
	bool make_frame(int width, int height, int bytes, size_t row_bytes = 0)
	{
		if(!row_bytes) row_bytes = static_cast<size_t>(width) * bytes;
		if(frame.size() == row_bytes * height && rows.size() == static_cast<size_t>(height) &&
		   (height < 2 || static_cast<size_t>(rows[1] - rows[0]) == row_bytes))
			return true;
		try
		{
			frame.assign(row_bytes * height, 0);
			rows.resize(height);
		}
		catch(const std::bad_alloc &)
		{
			// Both are emptied so that a half-built buffer cannot pass the reuse test on the next
			// call.
			frame.clear();
			rows.clear();
			return false;
		}
		for(int i = 0; i < height; i++) rows[i] = frame.data() + row_bytes * i;
		return true;
	}
};

RawState *state_of(quicktime_handle *file, int track)
{
	return static_cast<RawState *>(file->video_maps[track].codec->state);
}

struct Layout
{
	int width, height, depth, bytes;
	int64_t frame_bytes;
};

// Fails for depths other than 24 and 32, so bytes is 3 or 4 for all callers. The frame size is
// computed in 64 bits to avoid int overflow.
bool layout_of(quicktime_video_map &map, Layout *layout)
{
	if(!quicktime_video_geometry(map.track, &layout->width, &layout->height, &layout->depth))
		return false;
	if(layout->depth != 24 && layout->depth != 32) return false;
	layout->bytes = layout->depth / 8;
	layout->frame_bytes = static_cast<int64_t>(layout->width) * layout->height * layout->bytes;
	return true;
}

// Reads one frame either straight into the caller's rows or through the state's buffer, which then
// goes through quicktime_copy_scaled for cropping, scaling and colour conversion.
int quicktime_decode_raw(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &map = file->video_maps[track];
	RawState *state = state_of(file, track);
	Layout layout;
	if(!layout_of(map, &layout)) return 1;

	// The reads below take no offset; they rely on the file being placed at the frame here.
	quicktime_set_video_position(file, map.current_frame, track);
	// A stored frame shorter than the picture is damaged; extra bytes are
	// left unread.  Rows padded to an even byte count, as other writers
	// store them, are recognised by the frame's size.
	int64_t stored = quicktime_frame_size(file, map.current_frame, track);
	int64_t row_bytes = static_cast<int64_t>(layout.width) * layout.bytes;
	// Rounds up to an even count: 3 pixels of 24 bits take 9 bytes, padded to 10, so a frame of 2
	// rows is stored as 20 bytes and not 18. Rows of 32-bit pixels are even already and are never
	// treated as padded.
	int64_t padded_row = (row_bytes + 1) / 2 * 2;
	bool padded = padded_row != row_bytes && stored == padded_row * layout.height;
	if(stored < layout.frame_bytes) return 1;

	int model = file->output_cmodel;
	bool whole = quicktime_whole_request(file, layout.width, layout.height);
	// The output pixel must be as large as the stored one, so that the frame fits the caller's
	// rows exactly and at most needs its bytes reordered.
	bool in_place = (model == CMODEL_RGB888 && layout.depth == 24) ||
					((model == CMODEL_BGR8888 || model == CMODEL_RGBA8888) && layout.depth == 32);
	if(!padded && whole && in_place &&
	   quicktime_raw_rows_consecutive(row_pointers, layout.width, layout.height, layout.bytes))
	{
		if(!quicktime_read_data(file, reinterpret_cast<char *>(row_pointers[0]),
								layout.frame_bytes))
			return 1;
		if(layout.depth == 32)
		{
			unsigned char *p = row_pointers[0];
			int64_t pixels = static_cast<int64_t>(layout.width) * layout.height;
			for(int64_t k = 0; k < pixels; k++, p += 4)
			{
				// All four bytes are fetched before any is stored, because source and destination
				// are the same memory.
				unsigned char a = p[0], r = p[1], g = p[2], b = p[3];
				if(model == CMODEL_RGBA8888)
					p[0] = r, p[1] = g, p[2] = b, p[3] = a;
				else
					p[0] = b, p[1] = g, p[2] = r, p[3] = a;
			}
		}
		return 0;
	}

	// The buffer takes the stored row distance, so padding bytes are read with the frame but
	// skipped by the row pointers.
	if(!state->make_frame(layout.width, layout.height, layout.bytes,
						  padded ? padded_row : row_bytes))
		return 1;
	if(!quicktime_read_data(file, reinterpret_cast<char *>(state->frame.data()),
							state->frame.size()))
		return 1;
	return quicktime_copy_scaled(file, state->rows.data(),
								 layout.depth == 32 ? quicktime_pixels::argb
													: quicktime_pixels::rgb,
								 layout.width, layout.height, row_pointers, &state->table);
}

// The caller's rows are R, G, B (depth 24) or R, G, B, A (depth 32); alpha-first
// frames are built in the codec's own buffer, so the caller's rows stay as
// they were.
int quicktime_encode_raw(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &map = file->video_maps[track];
	RawState *state = state_of(file, track);
	Layout layout;
	if(!layout_of(map, &layout)) return 1;
	// Taken before writing, since the writes move the position and the tables need the frame's
	// start.
	int64_t offset = quicktime_position(file);
	size_t row_bytes = static_cast<size_t>(layout.width) * layout.bytes;
	int ok = 1;
	if(layout.depth == 32)
	{
		if(!state->make_frame(layout.width, layout.height, layout.bytes)) return 1;
		for(int i = 0; i < layout.height; i++)
		{
			const unsigned char *in = row_pointers[i];
			unsigned char *out = state->rows[i];
			for(int j = 0; j < layout.width; j++, in += 4, out += 4)
			{
				// Reorders R, G, B, A into the stored A, R, G, B.
				out[0] = in[3];
				out[1] = in[0];
				out[2] = in[1];
				out[3] = in[2];
			}
		}
		ok = quicktime_write_data(file, reinterpret_cast<const char *>(state->frame.data()),
								  layout.frame_bytes);
	}
	else if(quicktime_raw_rows_consecutive(row_pointers, layout.width, layout.height, layout.bytes))
	{
		ok = quicktime_write_data(file, reinterpret_cast<const char *>(row_pointers[0]),
								  layout.frame_bytes);
	}
	else
	{
		// Rows with gaps between them are written one at a time, which leaves the gaps out of the
		// file. The loop stops at the first failed write.
		for(int i = 0; i < layout.height && ok; i++)
			ok = quicktime_write_data(file, reinterpret_cast<const char *>(row_pointers[i]),
									  row_bytes);
	}
	// Each frame becomes a chunk of its own holding one sample, with the unpadded size.
	quicktime_update_tables(file, map.track, offset, map.current_chunk, map.current_frame, 1,
							layout.frame_bytes);
	map.current_chunk++;
	return !ok;
}

// Clearing the pointer makes a repeated call harmless. The state's destructor also frees the
// scaling table.
int quicktime_delete_codec_raw(quicktime_video_map *vtrack)
{
	delete static_cast<RawState *>(vtrack->codec->state);
	vtrack->codec->state = nullptr;
	return 0;
}

int quicktime_reads_colormodel_raw(quicktime_handle *, int colormodel, int)
{
	return colormodel == CMODEL_RGB888 || colormodel == CMODEL_BGR8888 ||
		   colormodel == CMODEL_RGBA8888;
}

} // namespace

// The codec table must already exist. If the state cannot be allocated, the table is left as it
// was; otherwise the delete slot set here takes over freeing the state.
int quicktime_init_codec_raw(quicktime_video_map *vtrack)
{
	auto *state = new(std::nothrow) RawState;
	if(!state) return 1;
	quicktime_track_codec *codec = vtrack->codec.get();
	codec->state = state;
	codec->delete_vcodec = quicktime_delete_codec_raw;
	codec->decode_video = quicktime_decode_raw;
	codec->encode_video = quicktime_encode_raw;
	codec->decode_audio = nullptr;
	codec->encode_audio = nullptr;
	codec->reads_colormodel = quicktime_reads_colormodel_raw;
	return 0;
}
