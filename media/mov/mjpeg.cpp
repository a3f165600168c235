/*
 * Compresses and decompresses motion-JPEG frames with libjpeg, one JPEG image a field. Both
 * directions work on planar YUV: the caller's own planes when their layout matches, otherwise a
 * padded working frame converted from or to the caller's format. The calling thread writes the
 * frame's description into mjpeg_t, run_fields hands the fields to their workers, and results are
 * read after the wait, so the semaphores order the access to shared state and an engine serves one
 * call at a time. The marker functions find, measure and insert field markers in the coded bytes.
 */
#include "media/mov/mjpeg.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <thread>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/jpegmem.h"

namespace {

// Also keeps plane sizes computed in int within range: 16384 * 16384 is 268435456.
constexpr int MAX_SIZE = 16384;
// Marker 2, length 2, zeros 4, tag 4 and eight 4-byte values.
constexpr int MARKER_SIZE = 44;

// Rows of one field in the planes of a frame.
struct FieldRows
{
	std::vector<uint8_t *> y, u, v;
};

// One worker thread per field: the engine releases `start` to hand over a
// field and acquires `done` to wait for it.
class FieldWorker
{
public:
	template <class Body>
	void launch(Body body)
	{
		// stop_ is tested after waking and before the body, so a release made by stop() ends the
		// loop without coding a field.
		thread_ = std::thread([this, body] {
			for(;;)
			{
				start_.acquire();
				if(stop_.load()) break;
				body();
				done_.release();
			}
		});
	}
	// A binary semaphore holds at most one release, so each start() needs its wait() before the
	// next start() or stop().
	void start() { start_.release(); }
	void wait() { done_.acquire(); }
	void stop()
	{
		if(thread_.joinable())
		{
			// Set before the release, or the woken thread could run the body once more.
			stop_.store(true);
			start_.release();
			thread_.join();
		}
	}
	~FieldWorker() { stop(); }

private:
	std::binary_semaphore start_{ 0 }, done_{ 0 };
	std::atomic<bool> stop_{ false };
	std::thread thread_;
};

bool is_planar_yuv(int cmodel) { return cmodel == CMODEL_YUV420P || cmodel == CMODEL_YUV422P; }

int round_up(int value, int step) { return value % step ? value - value % step + step : value; }

struct Planes
{
	uint8_t *y, *u, *v;
};

// The planes of the frame the fields are coded from or into.
Planes frame_planes(mjpeg_t *e, bool direct)
{
	if(direct) return { e->caller_y, e->caller_u, e->caller_v };
	int pw = e->padded_width, ph = e->padded_height;
	uint8_t *y = e->work_buffer.get();
	// The chroma planes follow the luma without gaps. A padded 640x480 frame in 4:2:0 has U at
	// 307200 and V at 307200 + 320 * 240 = 384000.
	uint8_t *u = y + pw * ph;
	int chroma_rows = e->jpeg_cmodel == CMODEL_YUV420P ? ph / 2 : ph;
	return { y, u, u + (pw / 2) * chroma_rows };
}

// The planes are walked with the padded width as row span, so the picture must have no padding.
// 640x480 in one field qualifies; 1920x1080 does not, its height being padded to 1088.
bool caller_is_direct(const mjpeg_t *e)
{
	return e->caller_cmodel == e->jpeg_cmodel && e->width == e->padded_width &&
		   e->height == e->padded_height && e->caller_y && e->caller_u && e->caller_v;
}

// The rows of field `field` of a frame made of `fields` interleaved fields.
void select_rows(mjpeg_t *e, int field, int fields, bool direct, int field_height, FieldRows &rows)
{
	Planes p = frame_planes(e, direct);
	int pw = e->padded_width, ph = e->padded_height;
	bool is420 = e->jpeg_cmodel == CMODEL_YUV420P;
	int chroma_frame_rows = is420 ? ph / 2 : ph;
	int chroma_field_rows = is420 ? field_height / 2 : field_height;
	// With two fields, row 3 of field 1 is frame row 1 + 2 * 3 = 7. The clamp keeps the pointer
	// inside the plane.
	auto line = [&](int i, int limit) {
		int l = fields == 1 ? i : field + 2 * i;
		return std::min(l, limit - 1);
	};
	rows.y.resize(field_height);
	for(int i = 0; i < field_height; i++) rows.y[i] = p.y + static_cast<size_t>(line(i, ph)) * pw;
	rows.u.resize(chroma_field_rows);
	rows.v.resize(chroma_field_rows);
	for(int i = 0; i < chroma_field_rows; i++)
	{
		size_t offset = static_cast<size_t>(line(i, chroma_frame_rows)) * (pw / 2);
		rows.u[i] = p.u + offset;
		rows.v[i] = p.v + offset;
	}
}

// Points the 16-entry row arrays at the rows from `scanline` on.
void fill_mcu_rows(const FieldRows &rows, bool is420, int scanline, uint8_t *mcu[3][16])
{
	int luma = static_cast<int>(rows.y.size());
	int chroma = static_cast<int>(rows.u.size());
	int chroma_start = is420 ? scanline / 2 : scanline;
	for(int k = 0; k < 16; k++)
	{
		// Entries past the end repeat the last row. In a 544-row 4:2:2 field, scanline 536 fills
		// entries 8 to 15 with row 543; libjpeg takes eight rows a step there and leaves them
		// alone.
		mcu[0][k] = rows.y[std::min(scanline + k, luma - 1)];
		int c = std::min(chroma_start + k, chroma - 1);
		mcu[1][k] = rows.u[c];
		mcu[2][k] = rows.v[c];
	}
}

// Copies planar YUV between 4:2:0 and 4:2:2 layouts and row spans.
void copy_planar(int in_model, const uint8_t *iy, const uint8_t *iu, const uint8_t *iv, int in_span,
				 int out_model, uint8_t *oy, uint8_t *ou, uint8_t *ov, int out_span, int w, int h)
{
	for(int r = 0; r < h; r++)
		std::memcpy(oy + static_cast<size_t>(r) * out_span, iy + static_cast<size_t>(r) * in_span,
					w);
	int in_rows = in_model == CMODEL_YUV420P ? (h + 1) / 2 : h;
	int out_rows = out_model == CMODEL_YUV420P ? (h + 1) / 2 : h;
	// Chroma width is bounded by both half spans, since an odd span has no room for the rounded-up
	// column: width 5 with spans of 5 and 16 gives min(3, 2, 8) = 2.
	int cw = std::min({ (w + 1) / 2, in_span / 2, out_span / 2 });
	for(int r = 0; r < out_rows; r++)
	{
		int src = r;
		// Going to 4:2:2 repeats a chroma row for two lines, so rows 4 and 5 both read row 2;
		// going to 4:2:0 takes the even rows and drops the odd ones.
		if(in_model != out_model) src = in_model == CMODEL_YUV420P ? r / 2 : 2 * r;
		src = std::min(src, in_rows - 1);
		std::memcpy(ou + static_cast<size_t>(r) * (out_span / 2),
					iu + static_cast<size_t>(src) * (in_span / 2), cw);
		std::memcpy(ov + static_cast<size_t>(r) * (out_span / 2),
					iv + static_cast<size_t>(src) * (in_span / 2), cw);
	}
}

// Bytes Y, U, V a pixel into the planar working frame.
void yuv888_to_planar(unsigned char **rows, int model, Planes p, int span, int w, int h)
{
	bool is420 = model == CMODEL_YUV420P;
	for(int r = 0; r < h; r++)
	{
		const uint8_t *in = rows[r];
		uint8_t *y = p.y + static_cast<size_t>(r) * span;
		int cr = is420 ? r / 2 : r;
		uint8_t *u = p.u + static_cast<size_t>(cr) * (span / 2);
		uint8_t *v = p.v + static_cast<size_t>(cr) * (span / 2);
		for(int x = 0; x < w; x++)
		{
			y[x] = in[3 * x];
			// Chroma is not averaged: of the pixels sharing a sample the last one written stays,
			// so u[0] ends up with the value of pixel 1, and in 4:2:0 with that of the second row.
			u[x / 2] = in[3 * x + 1];
			v[x / 2] = in[3 * x + 2];
		}
	}
}

// Repeats the last column and row of the picture into the padding, so that
// the edge blocks code the picture's edge rather than stale bytes.
void pad_edges(mjpeg_t *e)
{
	Planes p = frame_planes(e, false);
	int pw = e->padded_width, ph = e->padded_height, w = e->width, h = e->height;
	bool is420 = e->jpeg_cmodel == CMODEL_YUV420P;
	int cpw = pw / 2, cw = (w + 1) / 2;
	int ch = is420 ? (h + 1) / 2 : h, cph = is420 ? ph / 2 : ph;
	// Columns are padded before rows, so that the row copied downwards already has its right edge.
	// At width 1000, luma columns 1000 to 1007 repeat 999 and chroma columns 500 to 503 repeat
	// 499.
	if(w < pw)
	{
		for(int r = 0; r < h; r++)
		{
			uint8_t *row = p.y + static_cast<size_t>(r) * pw;
			std::memset(row + w, row[w - 1], pw - w);
		}
		for(int r = 0; r < ch; r++)
		{
			uint8_t *u = p.u + static_cast<size_t>(r) * cpw,
					*v = p.v + static_cast<size_t>(r) * cpw;
			std::memset(u + cw, u[cw - 1], cpw - cw);
			std::memset(v + cw, v[cw - 1], cpw - cw);
		}
	}
	for(int r = h; r < ph; r++)
		std::memcpy(p.y + static_cast<size_t>(r) * pw, p.y + static_cast<size_t>(h - 1) * pw, pw);
	for(int r = ch; r < cph; r++)
	{
		std::memcpy(p.u + static_cast<size_t>(r) * cpw, p.u + static_cast<size_t>(ch - 1) * cpw,
					cpw);
		std::memcpy(p.v + static_cast<size_t>(r) * cpw, p.v + static_cast<size_t>(ch - 1) * cpw,
					cpw);
	}
}

void ensure_work_buffer(mjpeg_t *e)
{
	if(!e->work_buffer)
	{
		// Two bytes a pixel is the size of a 4:2:2 frame and more than 4:2:0 needs, so the buffer
		// still fits when jpeg_cmodel changes between frames.
		size_t bytes = 2 * static_cast<size_t>(e->padded_width) * e->padded_height;
		e->work_buffer.reset(new uint8_t[bytes]());
	}
}

uint32_t read_be32(const uint8_t *p)
{
	return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
int read_be16(const uint8_t *p) { return p[0] << 8 | p[1]; }

// Markers that carry no length field.
bool is_standalone_marker(int code)
{
	return code == 0xd8 || code == 0xd9 || code == 0x01 || (code >= 0xd0 && code <= 0xd7);
}

// The next marker code from `*pos`, the position left after it; 0 at the end.
int next_marker(const uint8_t *buffer, int *pos, int size)
{
	while(*pos < size)
	{
		while(*pos < size && buffer[*pos] != 0xff) (*pos)++;
		while(*pos < size && buffer[*pos] == 0xff) (*pos)++;
		if(*pos >= size) return 0;
		int code = buffer[(*pos)++];
		// Zero is the byte stuffed after an 0xff in entropy-coded data. After a hit, *pos - 2 is
		// the marker's 0xff even with fill bytes before it.
		if(code) return code;
	}
	return 0;
}

// Moves past the segment whose length field starts at `*pos`.
void skip_segment(const uint8_t *buffer, int *pos, int size)
{
	if(*pos + 2 > size)
	{
		*pos = size;
		return;
	}
	// The length counts its own two bytes. Taking at least 2 makes the scan move on after a
	// damaged length of 0 or 1.
	int length = read_be16(buffer + *pos);
	*pos = std::min(size, *pos + std::max(length, 2));
}

// The eight values in the order they take in the marker. mjpeg_insert_quicktime_markers walks them
// as a row of uint32_t, so adding or moving a member affects that loop too.
struct MarkerRecord
{
	uint32_t field_size, padded_field_size, next_offset, quant_offset, huffman_offset, image_offset,
		scan_offset, data_offset;
};

// Measures both fields in one pass, with offsets relative to the field's own start. An end marker
// moves on to the next record; the start marker met after it fixes where field 1 begins and
// thereby the size of field 0. Without a second image rec[0].next_offset stays 0.
void table_offsets(const uint8_t *buffer, int size, MarkerRecord rec[2])
{
	std::memset(rec, 0, 2 * sizeof(MarkerRecord));
	int field = 0, pos = 0, start = 0;
	while(field < 2)
	{
		int code = next_marker(buffer, &pos, size);
		int offset = pos - 2;
		MarkerRecord &r = rec[field];
		// Keeps the first occurrence, as a field may hold several tables of a kind. With field 1
		// starting at 40000, a table at 40020 is noted as 20.
		auto note = [&](uint32_t &value) {
			if(!value) value = offset - start;
		};
		if(code == 0 || code == 0xd9)
		{
			if(field == 1)
			{
				r.field_size = r.padded_field_size = pos - start;
				r.next_offset = 0;
			}
			field++;
			if(code == 0) break;
			continue;
		}
		switch(code)
		{
			case 0xd8:
				if(field == 1)
				{
					start = offset;
					rec[0].padded_field_size = rec[0].next_offset = offset;
				}
				break;
			case 0xdb:
				note(r.quant_offset);
				skip_segment(buffer, &pos, size);
				break;
			case 0xc4:
				note(r.huffman_offset);
				skip_segment(buffer, &pos, size);
				break;
			case 0xc0:
				note(r.image_offset);
				skip_segment(buffer, &pos, size);
				break;
			case 0xda:
				r.scan_offset = offset - start;
				// pos is at the length field here, so adding the length gives the first
				// entropy-coded byte: 602 + 12 = 614 in field 0.
				if(pos + 2 <= size) r.data_offset = pos + read_be16(buffer + pos) - start;
				skip_segment(buffer, &pos, size);
				break;
			default:
				if(!is_standalone_marker(code)) skip_segment(buffer, &pos, size);
				break;
		}
	}
	rec[0].field_size = rec[0].padded_field_size;
}

void put_be32(uint8_t *p, uint32_t v)
{
	p[0] = v >> 24;
	p[1] = v >> 16;
	p[2] = v >> 8;
	p[3] = v;
}

// Opens a gap at offset, just after a start-of-image marker, by shifting the tail. The buffer must
// come from malloc or realloc and may move, so pointers taken into it earlier are stale
// afterwards.
void insert_quicktime_marker(unsigned char **buffer, int *size, int *allocated, int offset,
							 const MarkerRecord &r)
{
	if(*allocated - *size < MARKER_SIZE)
	{
		auto *grown = static_cast<unsigned char *>(std::realloc(*buffer, *allocated + MARKER_SIZE));
		if(!grown) return;
		*buffer = grown;
		*allocated += MARKER_SIZE;
	}
	uint8_t *b = *buffer;
	std::memmove(b + offset + MARKER_SIZE, b + offset, *size - offset);
	*size += MARKER_SIZE;
	uint8_t *m = b + offset;
	m[0] = 0xff;
	m[1] = 0xe1;
	m[2] = 0;
	m[3] = MARKER_SIZE - 2;
	put_be32(m + 4, 0);
	std::memcpy(m + 8, "mjpg", 4);
	const uint32_t values[8] = { r.field_size,   r.padded_field_size, r.next_offset,
								 r.quant_offset, r.huffman_offset,    r.image_offset,
								 r.scan_offset,  r.data_offset };
	for(int i = 0; i < 8; i++) put_be32(m + 12 + 4 * i, values[i]);
}

// Sampling of the first image in a frame, from its start-of-frame segment.
struct FrameHeader
{
	int components = 0;
	int h[4] = {}, v[4] = {};
};

bool read_frame_header(const uint8_t *buffer, int size, FrameHeader *header)
{
	int pos = 0;
	for(;;)
	{
		int code = next_marker(buffer, &pos, size);
		if(code == 0 || code == 0xd9 || code == 0xda) return false;
		bool sof = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
		if(sof)
		{
			if(pos + 8 > size) return false;
			// From pos come length 2, precision 1, height 2 and width 2, then the component count.
			// A component takes three bytes with the sampling in the second, so 0x21 at pos + 9
			// means h 2, v 1 for the first.
			int n = buffer[pos + 7];
			header->components = n;
			for(int i = 0; i < std::min(n, 4) && pos + 10 + 3 * i < size; i++)
			{
				header->h[i] = buffer[pos + 9 + 3 * i] >> 4;
				header->v[i] = buffer[pos + 9 + 3 * i] & 15;
			}
			return true;
		}
		if(!is_standalone_marker(code)) skip_segment(buffer, &pos, size);
	}
}

// 7 or 17 when the sampling can be taken as raw planes of that layout, else 0.
int raw_layout(int components, const int *h, const int *v)
{
	// Luma 2x2 over 1x1 chroma is 4:2:0, 2x1 is 4:2:2. The count is tested first, so h and v are
	// not read for images with other counts.
	if(components != 3 || h[0] != 2 || (v[0] != 1 && v[0] != 2)) return 0;
	if(h[1] != 1 || v[1] != 1 || h[2] != 1 || v[2] != 1) return 0;
	return v[0] == 2 ? CMODEL_YUV420P : CMODEL_YUV422P;
}

} // namespace

// State of one field's compressor, kept from frame to frame. The worker and the JPEG object hold
// addresses inside it, so it must stay in place and is held by unique_ptr.
struct mjpeg_compressor
{
	mjpeg_t *engine = nullptr;
	int field_number = 0;
	std::vector<uint8_t> output;
	size_t output_length = 0;
	jpeg_compress_struct jpeg{};
	mjpeg_error_mgr error{};
	mjpeg_destination dest{};
	bool made = false;
	FieldRows rows;
	uint8_t *mcu_rows[3][16] = {};
	int field_height = 0;
	int result = 0;
	FieldWorker worker;

	~mjpeg_compressor();
	void compress_field();
};

struct mjpeg_decompressor
{
	mjpeg_t *engine = nullptr;
	int field_number = 0;
	jpeg_decompress_struct jpeg{};
	mjpeg_error_mgr error{};
	mjpeg_source source{};
	bool made = false;
	FieldRows rows;
	uint8_t *mcu_rows[3][16] = {};
	std::vector<uint8_t> scanline;
	bool direct = false;
	const uint8_t *field_data = nullptr;
	size_t field_size = 0;
	int field_height = 0;
	int result = 0;
	FieldWorker worker;

	~mjpeg_decompressor();
	void decompress_field();
	void decode_guarded();
	bool decode_raw();
	bool decode_scanlines();
};

mjpeg_compressor::~mjpeg_compressor()
{
	// The thread uses jpeg and rows, so it has to end before they go.
	worker.stop();
	if(made) jpeg_destroy_compress(&jpeg);
}

mjpeg_decompressor::~mjpeg_decompressor()
{
	worker.stop();
	if(made) jpeg_destroy_decompress(&jpeg);
}

namespace {

std::unique_ptr<mjpeg_compressor> new_compressor(mjpeg_t *e, int field)
{
	auto c = std::make_unique<mjpeg_compressor>();
	c->engine = e;
	c->field_number = field;
	c->field_height = e->padded_height / e->field_count;
	c->jpeg.err = mjpeg_error_init(&c->error, "mjpeg_compress");
	// An error during setup lands here; returning destroys c, and made tells its destructor
	// whether the JPEG object needs freeing.
	if(setjmp(c->error.jump)) return nullptr;
	jpeg_create_compress(&c->jpeg);
	c->made = true;
	c->jpeg.image_width = e->width;
	// Rows of the coded field: 1080 lines give (1080 + 1) / 2 = 540, while field_height is the
	// padded 544.
	c->jpeg.image_height = (e->height + e->field_count - 1) / e->field_count;
	c->jpeg.input_components = 3;
	// jpeg_set_defaults derives YCbCr output and default sampling from this, so the sampling
	// factors are set after it. With raw_data_in the library does no colour conversion.
	c->jpeg.in_color_space = JCS_RGB;
	jpeg_set_defaults(&c->jpeg);
	jpeg_set_quality(&c->jpeg, std::clamp(e->quality, 1, 100), FALSE);
	if(e->float_dct) c->jpeg.dct_method = JDCT_FLOAT;
	// Must match the layout mjpeg_compress picks: 2x2 (4:2:0) for one field, 2x1 (4:2:2) for two.
	c->jpeg.comp_info[0].h_samp_factor = 2;
	c->jpeg.comp_info[0].v_samp_factor = e->field_count == 1 ? 2 : 1;
	for(int i = 1; i < 3; i++)
		c->jpeg.comp_info[i].h_samp_factor = c->jpeg.comp_info[i].v_samp_factor = 1;
	c->jpeg.raw_data_in = TRUE;
	mjpeg_mem_dest(&c->jpeg, &c->dest, &c->output);
	mjpeg_compressor *raw = c.get();
	c->worker.launch([raw] { raw->compress_field(); });
	return c;
}

std::unique_ptr<mjpeg_decompressor> new_decompressor(mjpeg_t *e, int field)
{
	auto d = std::make_unique<mjpeg_decompressor>();
	d->engine = e;
	d->field_number = field;
	d->jpeg.err = mjpeg_error_init(&d->error, "mjpeg_decompress");
	if(setjmp(d->error.jump)) return nullptr;
	jpeg_create_decompress(&d->jpeg);
	d->made = true;
	mjpeg_decompressor *raw = d.get();
	d->worker.launch([raw] { raw->decompress_field(); });
	return d;
}

} // namespace

// Runs on the worker thread. result starts as failure and is cleared after the last library call,
// so a jump out of libjpeg reports an error. Aborting there keeps the JPEG object usable for the
// next frame.
void mjpeg_compressor::compress_field()
{
	mjpeg_t *e = engine;
	result = 1;
	output_length = 0;
	bool is420 = e->jpeg_cmodel == CMODEL_YUV420P;
	select_rows(e, field_number, e->field_count, caller_is_direct(e), field_height, rows);
	if(setjmp(error.jump))
	{
		jpeg_abort_compress(&jpeg);
		return;
	}
	// TRUE writes the tables again, making each field a complete JPEG image.
	jpeg_start_compress(&jpeg, TRUE);
	while(jpeg.next_scanline < jpeg.image_height)
	{
		fill_mcu_rows(rows, is420, jpeg.next_scanline, mcu_rows);
		JSAMPARRAY planes[3] = { mcu_rows[0], mcu_rows[1], mcu_rows[2] };
		// The call takes one row of MCUs, 16 lines in 4:2:0 or 8 in 4:2:2, and moves next_scanline
		// by as many.
		jpeg_write_raw_data(&jpeg, planes, std::min(16, field_height));
	}
	jpeg_finish_compress(&jpeg);
	output_length = dest.length;
	result = 0;
}

bool mjpeg_decompressor::decode_raw()
{
	bool is420 = engine->jpeg_cmodel == CMODEL_YUV420P;
	jpeg.raw_data_out = TRUE;
	jpeg_start_decompress(&jpeg);
	// One row of MCUs: 2 * 8 = 16 lines for 4:2:0, 8 for 4:2:2. libjpeg writes whole blocks, which
	// the padded rows have room for.
	int lines = jpeg.max_v_samp_factor * DCTSIZE;
	while(jpeg.output_scanline < jpeg.output_height)
	{
		fill_mcu_rows(rows, is420, jpeg.output_scanline, mcu_rows);
		JSAMPARRAY planes[3] = { mcu_rows[0], mcu_rows[1], mcu_rows[2] };
		if(jpeg_read_raw_data(&jpeg, planes, lines) == 0) return false;
	}
	return true;
}

// Images whose sampling is not raw 4:2:0/4:2:2 go through the library's
// upsampling, and their chroma is taken down to 4:2:2 here.
bool mjpeg_decompressor::decode_scanlines()
{
	bool grey = jpeg.num_components == 1;
	jpeg.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
	jpeg_start_decompress(&jpeg);
	int w = jpeg.output_width, comps = jpeg.output_components;
	if(comps != (grey ? 1 : 3)) return false;
	scanline.resize(static_cast<size_t>(w) * comps);
	int pw2 = engine->padded_width / 2;
	while(jpeg.output_scanline < jpeg.output_height)
	{
		int line = jpeg.output_scanline;
		JSAMPROW row = scanline.data();
		if(jpeg_read_scanlines(&jpeg, &row, 1) != 1) return false;
		line = std::min(line, static_cast<int>(rows.y.size()) - 1);
		// decode_guarded comes here with a 4:2:2 working layout, where u and v have as many rows
		// as y and share its index.
		uint8_t *y = rows.y[line], *u = rows.u[line], *v = rows.v[line];
		for(int x = 0; x < w; x++) y[x] = row[x * comps];
		for(int x = 0; x < pw2 && 2 * x < w; x++)
		{
			if(grey)
			{
				u[x] = v[x] = 128;
				continue;
			}
			// Mean of two neighbours, rounded up: 100 and 103 give 204 / 2 = 102. At an odd width
			// the last pixel pairs with itself.
			int a = 2 * x, b = std::min(2 * x + 1, w - 1);
			u[x] = (row[3 * a + 1] + row[3 * b + 1] + 1) / 2;
			v[x] = (row[3 * a + 2] + row[3 * b + 2] + 1) / 2;
		}
	}
	return true;
}

void mjpeg_decompressor::decompress_field()
{
	mjpeg_t *e = engine;
	result = 1;
	const uint8_t *data = e->input_buffer;
	size_t size = e->input_length;
	if(e->input_fields == 2)
	{
		if(field_number == 0)
			size = e->input_second_field;
		else
		{
			data += e->input_second_field;
			size -= e->input_second_field;
		}
	}
	field_data = data;
	field_size = size;
	// Divided by the fields found in the data, not the engine's count: a two-field engine given
	// one image decodes it over the full height.
	field_height = e->padded_height / e->input_fields;
	select_rows(e, field_number, e->input_fields, direct, field_height, rows);
	decode_guarded();
}

// Everything the library may leave through longjmp lives in members.
void mjpeg_decompressor::decode_guarded()
{
	mjpeg_t *e = engine;
	if(setjmp(error.jump))
	{
		jpeg_abort_decompress(&jpeg);
		return;
	}
	mjpeg_mem_src(&jpeg, &source, field_data, field_size);
	if(jpeg_read_header(&jpeg, TRUE) != JPEG_HEADER_OK)
	{
		jpeg_abort_decompress(&jpeg);
		return;
	}
	// A larger image would make libjpeg write beyond the rows selected for the field.
	if(static_cast<int>(jpeg.image_width) > e->padded_width ||
	   static_cast<int>(jpeg.image_height) > field_height)
	{
		std::fprintf(stderr, "mjpeg_decompress: a %ux%u image does not fit a %dx%d field\n",
					 jpeg.image_width, jpeg.image_height, e->padded_width, field_height);
		jpeg_abort_decompress(&jpeg);
		return;
	}
	int h[3], v[3];
	for(int i = 0; i < std::min(jpeg.num_components, 3); i++)
	{
		h[i] = jpeg.comp_info[i].h_samp_factor;
		v[i] = jpeg.comp_info[i].v_samp_factor;
	}
	int layout = jpeg.jpeg_color_space == JCS_YCbCr ? raw_layout(jpeg.num_components, h, v) : 0;
	bool scanlines_ok = (jpeg.num_components == 3 && jpeg.jpeg_color_space == JCS_YCbCr) ||
						(jpeg.num_components == 1 && jpeg.jpeg_color_space == JCS_GRAYSCALE);
	bool ok;
	// jpeg_cmodel was chosen from the first field's header. A field with another sampling can
	// still go through decode_scanlines, provided the working layout is 4:2:2.
	if(layout && layout == e->jpeg_cmodel)
		ok = decode_raw();
	else if(e->jpeg_cmodel == CMODEL_YUV422P && scanlines_ok)
		ok = decode_scanlines();
	else
	{
		std::fprintf(stderr, "mjpeg_decompress: unsupported image layout in field %d\n",
					 field_number);
		ok = false;
	}
	// libjpeg treats missing data as a warning and fills in the rest, so truncation is detected by
	// the source's flag.
	if(ok && source.ran_out)
	{
		std::fprintf(stderr, "mjpeg_decompress: field %d is truncated\n", field_number);
		ok = false;
	}
	if(!ok)
	{
		jpeg_abort_decompress(&jpeg);
		return;
	}
	jpeg_finish_decompress(&jpeg);
	result = 0;
}

mjpeg_t::~mjpeg_t()
{
	// Resetting stops the workers, which read this object, before its buffers go.
	for(auto &c : compressors) c.reset();
	for(auto &d : decompressors) d.reset();
	std::free(output_buffer);
}

mjpeg_t *mjpeg_new(int width, int height, int fields)
{
	if(width <= 0 || height <= 0 || width > MAX_SIZE || height > MAX_SIZE || fields < 1 ||
	   fields > 2)
		return nullptr;
	auto *e = new mjpeg_t;
	e->width = width;
	e->height = height;
	e->field_count = fields;
	e->padded_width = round_up(width, 16);
	// Two fields need a multiple of 32 so that a single field is a multiple of 16: 1080 becomes
	// 1088, or 544 a field.
	e->padded_height = round_up(height, fields == 1 ? 16 : 32);
	e->jpeg_cmodel = fields == 1 ? CMODEL_YUV420P : CMODEL_YUV422P;
	return e;
}

void mjpeg_delete(mjpeg_t *engine) { delete engine; }
// Quality and DCT choice are read by new_compressor, so they are to be set before the first
// mjpeg_compress.
void mjpeg_set_quality(mjpeg_t *engine, int quality) { engine->quality = quality; }
void mjpeg_set_float(mjpeg_t *engine, int use_float) { engine->float_dct = use_float; }
void mjpeg_set_cpus(mjpeg_t *engine, int cpus) { engine->cpu_count = cpus; }
int mjpeg_get_fields(mjpeg_t *engine) { return engine->field_count; }
unsigned char *mjpeg_output_buffer(mjpeg_t *engine) { return engine->output_buffer; }
int mjpeg_output_size(mjpeg_t *engine) { return engine->output_length; }

namespace {

// Hands the fields to their workers: one after the other with one processor,
// together otherwise.
template <class Worker>
void run_fields(std::unique_ptr<Worker> *workers, int fields, bool parallel)
{
	// A start is matched by one wait. In sequence, two fields run start 0, wait 0, start 1, wait
	// 1; in parallel both start and then both are waited for.
	for(int f = 0; f < fields; f++)
	{
		workers[f]->worker.start();
		if(!parallel && f < fields - 1) workers[f]->worker.wait();
	}
	for(int f = 0; f < fields; f++)
		if(parallel || f == fields - 1) workers[f]->worker.wait();
}

bool append_output(mjpeg_t *e, const uint8_t *data, size_t length)
{
	size_t needed = e->output_length + length;
	if(!e->output_buffer || needed > static_cast<size_t>(e->output_capacity))
	{
		size_t capacity = std::max<size_t>(needed, 65536);
		auto *grown = static_cast<unsigned char *>(std::realloc(e->output_buffer, capacity));
		if(!grown) return false;
		if(!e->output_buffer) std::memset(grown, 0, capacity);
		e->output_buffer = grown;
		e->output_capacity = static_cast<int>(capacity);
	}
	std::memcpy(e->output_buffer + e->output_length, data, length);
	e->output_length = static_cast<int>(needed);
	return true;
}

} // namespace

int mjpeg_compress(mjpeg_t *e, unsigned char **row_pointers, unsigned char *y_plane,
				   unsigned char *u_plane, unsigned char *v_plane, int color_model, int cpus)
{
	e->caller_cmodel = color_model;
	e->cpu_count = cpus;
	e->output_length = 0;
	e->output_second_field = 0;
	// Set anew, since a decompression on the same engine may have left the layout of its input.
	e->jpeg_cmodel = e->field_count == 1 ? CMODEL_YUV420P : CMODEL_YUV422P;
	e->caller_rows = row_pointers;
	e->caller_y = y_plane;
	e->caller_u = u_plane;
	e->caller_v = v_plane;
	for(int f = 0; f < e->field_count; f++)
	{
		if(!e->compressors[f]) e->compressors[f] = new_compressor(e, f);
		if(!e->compressors[f]) return 1;
	}

	if(!caller_is_direct(e))
	{
		ensure_work_buffer(e);
		Planes p = frame_planes(e, false);
		if(is_planar_yuv(color_model))
		{
			if(!y_plane || !u_plane || !v_plane) return 1;
			copy_planar(color_model, y_plane, u_plane, v_plane, e->width, e->jpeg_cmodel, p.y, p.u,
						p.v, e->padded_width, e->width, e->height);
		}
		else if(!row_pointers)
		{
			return 1;
		}
		else if(color_model == CMODEL_YUV888)
		{
			yuv888_to_planar(row_pointers, e->jpeg_cmodel, p, e->padded_width, e->width, e->height);
		}
		else
		{
			cmodel_transfer(nullptr, row_pointers, p.y, p.u, p.v, nullptr, nullptr, nullptr, 0, 0,
							e->width, e->height, 0, 0, e->width, e->height, color_model,
							e->jpeg_cmodel, 0, e->width, e->padded_width);
		}
		pad_edges(e);
	}

	run_fields(e->compressors, e->field_count, e->cpu_count > 1);

	int result = 0;
	for(int f = 0; f < e->field_count; f++)
	{
		mjpeg_compressor *c = e->compressors[f].get();
		if(c->result)
		{
			result = 1;
			continue;
		}
		if(!append_output(e, c->output.data(), c->output_length)) result = 1;
		if(f == 0) e->output_second_field = e->output_length;
	}
	if(result) e->output_length = 0;
	return result;
}

int mjpeg_decompress(mjpeg_t *e, const unsigned char *data, int size, int second_field,
					 unsigned char **row_pointers, unsigned char *y_plane, unsigned char *u_plane,
					 unsigned char *v_plane, int color_model, int cpus)
{
	if(!data || size <= 0) return 1;
	int fields = e->field_count;
	// The caller's offset is a hint: if it is out of range the data is searched, and if no second
	// image is found the input is decoded as one field.
	if(fields == 2 && (second_field <= 0 || second_field >= size))
		second_field = mjpeg_find_second_field(data, size);
	if(fields == 2 && (second_field <= 0 || second_field >= size)) fields = 1;

	FrameHeader header;
	if(!read_frame_header(data, fields == 2 ? second_field : size, &header))
	{
		std::fprintf(stderr, "mjpeg_decompress: no image header\n");
		e->field_error = 1;
		return 1;
	}
	int layout = raw_layout(header.components, header.h, header.v);
	e->jpeg_cmodel = layout ? layout : CMODEL_YUV422P;

	e->caller_rows = row_pointers;
	e->caller_y = y_plane;
	e->caller_u = u_plane;
	e->caller_v = v_plane;
	e->caller_cmodel = color_model;
	e->cpu_count = cpus;
	e->input_buffer = data;
	e->input_length = size;
	e->input_second_field = fields == 2 ? second_field : 0;
	e->input_fields = fields;
	e->field_error = 0;

	// Depends on jpeg_cmodel and the caller's planes, so it comes after they are set. In the
	// direct case the picture is complete once the workers are done.
	bool direct = caller_is_direct(e);
	if(!direct) ensure_work_buffer(e);
	for(int f = 0; f < fields; f++)
	{
		if(!e->decompressors[f]) e->decompressors[f] = new_decompressor(e, f);
		if(!e->decompressors[f]) return 1;
		e->decompressors[f]->direct = direct;
	}

	run_fields(e->decompressors, fields, e->cpu_count > 1);
	for(int f = 0; f < fields; f++)
		if(e->decompressors[f]->result) e->field_error = 1;
	if(e->field_error) return 1;

	if(!direct)
	{
		Planes p = frame_planes(e, false);
		if(is_planar_yuv(color_model))
		{
			if(!y_plane || !u_plane || !v_plane) return 1;
			copy_planar(e->jpeg_cmodel, p.y, p.u, p.v, e->padded_width, color_model, y_plane,
						u_plane, v_plane, e->width, e->width, e->height);
		}
		else if(!row_pointers)
		{
			return 1;
		}
		else
		{
			cmodel_transfer(row_pointers, nullptr, nullptr, nullptr, nullptr, p.y, p.u, p.v, 0, 0,
							e->width, e->height, 0, 0, e->width, e->height, e->jpeg_cmodel,
							color_model, 0, e->padded_width, e->width);
		}
	}
	return 0;
}

// Measures first, then inserts. The first marker goes in at 2 and shifts what follows by 44, so
// offsets and sizes grow by 44; next_offset of the second record stays 0 because no field follows.
// With a second image at 40000 its new start is 40044, which *second_field receives, and its
// marker goes in at 40046.
void mjpeg_insert_quicktime_markers(unsigned char **buffer, int *buffer_size, int *buffer_allocated,
									int fields, int *second_field)
{
	if(fields < 2 || !*buffer || *buffer_size < 2) return;
	MarkerRecord rec[2];
	table_offsets(*buffer, *buffer_size, rec);
	bool has_second = rec[0].next_offset > 0;
	for(uint32_t *v = &rec[0].field_size; v <= &rec[0].data_offset; v++) *v += MARKER_SIZE;
	for(uint32_t *v = &rec[1].field_size; v <= &rec[1].data_offset; v++)
		if(v != &rec[1].next_offset) *v += MARKER_SIZE;
	if(!has_second) rec[0].next_offset = 0;
	insert_quicktime_marker(buffer, buffer_size, buffer_allocated, 2, rec[0]);
	*second_field = static_cast<int>(rec[0].next_offset);
	if(has_second && *second_field + 2 <= *buffer_size)
		insert_quicktime_marker(buffer, buffer_size, buffer_allocated, *second_field + 2, rec[1]);
}

// Returns 0 if scan data, an end marker or the buffer's end comes before an APP1 segment, or if
// the stored offset lies outside the buffer.
int mjpeg_get_quicktime_field2(const unsigned char *buffer, int buffer_size)
{
	int pos = 0;
	for(;;)
	{
		int code = next_marker(buffer, &pos, buffer_size);
		if(code == 0 || code == 0xd9 || code == 0xda) return 0;
		if(code == 0xe1)
		{
			// length, four zero bytes, the tag, field size, padded size, next field
			int at = pos + 2 + 4 + 4 + 8;
			if(at + 4 > buffer_size) return 0;
			uint32_t next = read_be32(buffer + at);
			return next < static_cast<uint32_t>(buffer_size) ? static_cast<int>(next) : 0;
		}
		if(!is_standalone_marker(code)) skip_segment(buffer, &pos, buffer_size);
	}
}

// Looks for the first image's end and returns the place of the start marker that comes next. 0 can
// serve as "none", as a second image cannot begin at 0.
int mjpeg_find_second_field(const unsigned char *buffer, int buffer_size)
{
	int pos = 0;
	bool in_scan = false;
	for(;;)
	{
		int code = next_marker(buffer, &pos, buffer_size);
		if(code == 0) return 0;
		if(code == 0xd9) break;
		if(code == 0xda) in_scan = true;
		// Once a scan has begun, tables, the restart interval and further scan headers are skipped
		// by length; for other codes the search goes on byte by byte.
		if(!is_standalone_marker(code) &&
		   (!in_scan || code == 0xda || code == 0xc4 || code == 0xdb || code == 0xdd))
			skip_segment(buffer, &pos, buffer_size);
	}
	int code = next_marker(buffer, &pos, buffer_size);
	return code == 0xd8 ? pos - 2 : 0;
}
