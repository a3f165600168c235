// The uncompressed YUV video codecs:
//   "yuv2"  packed 4:2:2, Y0 U Y1 V with signed chroma, lines of an even
//           number of pixels (the last pixel repeated to fill a pair);
//   "yuv4"  4:2:0 in 2x2 blocks of U, V (signed) and four Y;
//   "yv12"  planar 4:2:0: Y plane, U plane, V plane, chroma offset by 128.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/codecs.h"
#include "media/mov/rawvideo.h"

namespace {

// The converter's tables without the 128 offset of the chroma sums, for
// signed chroma.
void init_signed_tables(cmodel_yuv_tables *tables)
{
	cmodel_init_yuv(tables);
	for(int i = 0; i < 256; i++)
	{
		tables->b_to_u[i] -= 128 * 65536;
		tables->b_to_v[i] -= 128 * 65536;
	}
}

bool allocate(std::vector<unsigned char> &buffer, size_t bytes)
{
	if(buffer.size() == bytes) return true;
	try
	{
		buffer.assign(bytes, 0);
	}
	catch(const std::bad_alloc &)
	{
		buffer.clear();
		return false;
	}
	return true;
}

// The crop rectangle cut to a width x height frame; false when empty.
bool crop_inside(const quicktime_handle *file, int width, int height, int *x, int *y, int *w,
				 int *h)
{
	*x = std::max(file->crop_x, 0);
	*y = std::max(file->crop_y, 0);
	*w = std::min(file->crop_w, width - *x);
	*h = std::min(file->crop_h, height - *y);
	return *w > 0 && *h > 0 && file->scale_w > 0 && file->scale_h > 0;
}

// Reads the current frame's first bytes; fails when the stored frame is
// shorter.
bool read_frame(quicktime_handle *file, int track, unsigned char *data, int64_t bytes)
{
	quicktime_video_map &map = file->video_maps[track];
	quicktime_set_video_position(file, map.current_frame, track);
	if(quicktime_frame_size(file, map.current_frame, track) < bytes) return false;
	return quicktime_read_data(file, reinterpret_cast<char *>(data), bytes);
}

int record_frame(quicktime_handle *file, int track, int64_t offset, int64_t bytes)
{
	quicktime_video_map &map = file->video_maps[track];
	quicktime_update_tables(file, map.track, offset, map.current_chunk, map.current_frame, 1,
							bytes);
	map.current_chunk++;
	return 0;
}

// Converts the handle's crop rectangle of a decoded frame (coded_w x coded_h)
// into the caller's rows or planes.  An unscaled request reaching past the
// coded picture (an odd size cut to even) is met by repeating the last
// column and row of packed output.
void transfer_out(quicktime_handle *file, unsigned char **rows, const unsigned char *const *in_rows,
				  const unsigned char *in_y, const unsigned char *in_u, const unsigned char *in_v,
				  int in_cmodel, int coded_w, int coded_h, int in_span)
{
	int x, y, cw, ch;
	if(!crop_inside(file, coded_w, coded_h, &x, &y, &cw, &ch)) return;
	const int model = file->output_cmodel;
	const bool planar = cmodel_is_planar(model);
	const bool unscaled = file->scale_w == file->crop_w && file->scale_h == file->crop_h;
	const int dst_w = unscaled ? cw : file->scale_w;
	const int dst_h = unscaled ? ch : file->scale_h;
	cmodel_transfer(planar ? nullptr : rows, in_rows, planar ? rows[0] : nullptr,
					planar ? rows[1] : nullptr, planar ? rows[2] : nullptr, in_y, in_u, in_v, x, y,
					cw, ch, 0, 0, dst_w, dst_h, in_cmodel, model, 0, in_span, file->scale_w);
	if(planar || model == CMODEL_YUV422 || (dst_w == file->scale_w && dst_h == file->scale_h))
		return;
	const size_t pixel = cmodel_calculate_pixelsize(model);
	for(int i = 0; i < dst_h; i++)
		for(int j = dst_w; j < file->scale_w; j++)
			std::memcpy(rows[i] + j * pixel, rows[i] + (dst_w - 1) * pixel, pixel);
	for(int i = dst_h; i < file->scale_h; i++)
		std::memcpy(rows[i], rows[dst_h - 1], pixel * file->scale_w);
}

int clamp_signed(int value) { return std::clamp(value, -128, 127); }
int clamp_luma(int value) { return std::clamp(value, 0, 255); }

// The codecs' states: each keeps the coded size it was set up for and
// remakes its derived sizes in resize().
template <class State>
State *state_of(quicktime_handle *file, int track)
{
	return static_cast<State *>(file->video_maps[track].codec->state);
}

// Takes the track's coded size into the state; false when it is not usable.
template <class State>
bool take_geometry(quicktime_handle *file, int track, State *state)
{
	int width, height;
	if(!quicktime_video_geometry(file->video_maps[track].track, &width, &height, nullptr))
		return false;
	if(width != state->width || height != state->height)
	{
		state->width = width;
		state->height = height;
		state->resize();
	}
	return true;
}

template <class State>
int delete_state(quicktime_video_map *vtrack)
{
	delete static_cast<State *>(vtrack->codec->state);
	vtrack->codec->state = nullptr;
	return 0;
}

// ================================================================ yuv2

struct Yuv2State
{
	cmodel_yuv_tables tables;
	std::vector<unsigned char> work;
	std::vector<const unsigned char *> lines;
	int width = 0, height = 0;
	// Pixels a line as written: the width rounded up to even, the lines
	// that ffmpeg reads.
	int coded_w = 0;
	int bytes_per_line = 0;
	// Pixels a line of the layout that rounds the width to the nearest
	// multiple of 4, as other writers do; read as well.
	int coded_w4 = 0;

	void resize()
	{
		coded_w = (width + 1) / 2 * 2;
		bytes_per_line = 2 * coded_w;
		coded_w4 = static_cast<int>(width / 4.0 + 0.5) * 4;
		work.clear();
	}
};

Yuv2State *yuv2_of(quicktime_handle *file, int track) { return state_of<Yuv2State>(file, track); }

bool yuv2_setup(quicktime_handle *file, int track, Yuv2State *state)
{
	return take_geometry(file, track, state);
}

// Flips the chroma bytes of n lines between signed and offset form.
void flip_chroma(unsigned char *data, int64_t bytes)
{
	for(int64_t k = 1; k < bytes; k += 2) data[k] ^= 0x80;
}

// A frame's lines are those of the layout whose frame size it has: the
// width at the nearest multiple of 4, or rounded up to even.
int yuv2_line_bytes(quicktime_handle *file, int track, const Yuv2State *state)
{
	quicktime_video_map &map = file->video_maps[track];
	int64_t stored = quicktime_frame_size(file, map.current_frame, track);
	int four = 2 * state->coded_w4;
	if(four > 0 && stored == static_cast<int64_t>(four) * state->height) return four;
	return state->bytes_per_line;
}

int quicktime_decode_yuv2(quicktime_handle *file, unsigned char **rows, int track)
{
	Yuv2State *state = yuv2_of(file, track);
	if(!yuv2_setup(file, track, state)) return 1;
	const int w = state->width, h = state->height;
	const int model = file->output_cmodel;
	const int line_bytes = yuv2_line_bytes(file, track, state);
	const int64_t frame_bytes = static_cast<int64_t>(line_bytes) * h;

	if(model == CMODEL_YUV422)
	{
		if(!quicktime_whole_request(file, w, h)) return 1;
		// An odd width's last pair does not fit the caller's rows: those
		// take the copy below, cut to the rows' width.
		if(line_bytes == state->bytes_per_line && state->coded_w == w &&
		   quicktime_raw_rows_consecutive(rows, w, h, 2))
		{
			if(!read_frame(file, track, rows[0], frame_bytes)) return 1;
			flip_chroma(rows[0], frame_bytes);
			return 0;
		}
	}
	else if(!cmodel_can_transfer(CMODEL_YUV422, model))
		return 1;

	if(!allocate(state->work, frame_bytes)) return 1;
	if(!read_frame(file, track, state->work.data(), frame_bytes)) return 1;
	flip_chroma(state->work.data(), frame_bytes);

	if(model == CMODEL_YUV422)
	{
		size_t row_bytes = std::min<size_t>(static_cast<size_t>(w) * 2, line_bytes);
		for(int i = 0; i < h; i++)
		{
			std::memcpy(rows[i], state->work.data() + static_cast<size_t>(i) * line_bytes,
						row_bytes);
			// A line shorter than the row: its last pixel again.
			for(size_t k = row_bytes; row_bytes >= 4 && k + 1 < static_cast<size_t>(w) * 2; k += 2)
			{
				rows[i][k] = rows[i][row_bytes - 2];
				// The chroma of the same kind two pixels back.
				rows[i][k + 1] = rows[i][k - 3];
			}
		}
		return 0;
	}

	state->lines.resize(h);
	for(int i = 0; i < h; i++)
		state->lines[i] = state->work.data() + static_cast<size_t>(i) * line_bytes;
	int x, y, cw, ch;
	if(!crop_inside(file, std::min(w, line_bytes / 2), h, &x, &y, &cw, &ch)) return 1;
	transfer_out(file, rows, state->lines.data(), nullptr, nullptr, nullptr, CMODEL_YUV422,
				 std::min(w, line_bytes / 2), h, line_bytes / 2);
	return 0;
}

// A packed line of n pixels made coded_w long: an odd n's half pair gets
// the last luma again and, unless the converter wrote it (pair_written),
// the previous pair's V (neutral without one); the pairs past it repeat the
// last whole pair.
void yuv2_pad_line(unsigned char *line, int n, int coded_w, int pair_written)
{
	if(n <= 0 || n >= coded_w) return;
	if(n % 2)
	{
		line[2 * n] = line[2 * n - 2];
		if(!pair_written) line[2 * n + 1] = n > 1 ? line[2 * n - 3] : 128;
		n++;
	}
	for(int x = n; x < coded_w; x += 2) std::memcpy(line + 2 * x, line + 2 * x - 4, 4);
}

// Packs every line's pixel pairs into the work frame, the last pixel of an
// odd line repeated into its pair; pack writes a pair's four bytes.
template <class Pack>
void yuv2_encode_pairs(Yuv2State *state, unsigned char **rows, Pack pack)
{
	const int w = state->width;
	for(int i = 0; i < state->height; i++)
	{
		const unsigned char *in = rows[i];
		unsigned char *out = state->work.data() + static_cast<size_t>(i) * state->bytes_per_line;
		for(int x = 0; x < state->coded_w; x += 2, out += 4)
			pack(in + 3 * std::min(x, w - 1), in + 3 * std::min(x + 1, w - 1), out);
	}
}

void yuv2_encode_rgb(Yuv2State *state, unsigned char **rows)
{
	const cmodel_yuv_tables &t = state->tables;
	yuv2_encode_pairs(state, rows,
					  [&](const unsigned char *p1, const unsigned char *p2, unsigned char *out) {
						  int y1 = (t.r_to_y[p1[0]] + t.g_to_y[p1[1]] + t.b_to_y[p1[2]]) / 65536;
						  int y2 = (t.r_to_y[p2[0]] + t.g_to_y[p2[1]] + t.b_to_y[p2[2]]) / 65536;
						  int u = (t.r_to_u[p1[0]] + t.g_to_u[p1[1]] + t.b_to_u[p1[2]] +
								   t.r_to_u[p2[0]] + t.g_to_u[p2[1]] + t.b_to_u[p2[2]]) /
								  131072;
						  int v = (t.r_to_v[p1[0]] + t.g_to_v[p1[1]] + t.b_to_v[p1[2]] +
								   t.r_to_v[p2[0]] + t.g_to_v[p2[1]] + t.b_to_v[p2[2]]) /
								  131072;
						  out[0] = static_cast<unsigned char>(clamp_luma(y1));
						  out[1] = static_cast<unsigned char>(clamp_signed(u));
						  out[2] = static_cast<unsigned char>(clamp_luma(y2));
						  out[3] = static_cast<unsigned char>(clamp_signed(v));
					  });
}

// YUV-8 Bit rows: each pair's chroma is the average of its two pixels.
void yuv2_encode_yuv888(Yuv2State *state, unsigned char **rows)
{
	yuv2_encode_pairs(state, rows,
					  [](const unsigned char *p1, const unsigned char *p2, unsigned char *out) {
						  out[0] = p1[0];
						  out[1] = static_cast<unsigned char>((p1[1] + p2[1]) / 2 - 128);
						  out[2] = p2[0];
						  out[3] = static_cast<unsigned char>((p1[2] + p2[2]) / 2 - 128);
					  });
}

int quicktime_encode_yuv2(quicktime_handle *file, unsigned char **rows, int track)
{
	Yuv2State *state = yuv2_of(file, track);
	if(!yuv2_setup(file, track, state)) return 1;
	const int h = state->height;
	const int64_t frame_bytes = static_cast<int64_t>(state->bytes_per_line) * h;
	const int model = file->output_cmodel;
	if(model != CMODEL_RGB888 && model != CMODEL_YUV422 && model != CMODEL_YUV888 &&
	   model != CMODEL_YUV422P)
		return 1;
	if(!allocate(state->work, frame_bytes)) return 1;

	switch(model)
	{
		case CMODEL_RGB888: yuv2_encode_rgb(state, rows); break;
		case CMODEL_YUV888: yuv2_encode_yuv888(state, rows); break;
		case CMODEL_YUV422:
		{
			// The line takes n pixels of the row; what it has beyond them
			// repeats the last ones.
			const int n = std::min(state->width, state->coded_w);
			for(int i = 0; i < h; i++)
			{
				unsigned char *out =
					state->work.data() + static_cast<size_t>(i) * state->bytes_per_line;
				std::memcpy(out, rows[i], static_cast<size_t>(n) * 2);
				yuv2_pad_line(out, n, state->coded_w, 0);
			}
			flip_chroma(state->work.data(), frame_bytes);
			break;
		}
		case CMODEL_YUV422P:
		{
			const int n = std::min(state->width, state->coded_w);
			std::vector<unsigned char *> lines(h);
			for(int i = 0; i < h; i++)
				lines[i] = state->work.data() + static_cast<size_t>(i) * state->bytes_per_line;
			cmodel_transfer(lines.data(), nullptr, nullptr, nullptr, nullptr, rows[0], rows[1],
							rows[2], 0, 0, n, h, 0, 0, n, h, CMODEL_YUV422P, CMODEL_YUV422, 0,
							state->width, 0);
			for(int i = 0; i < h; i++) yuv2_pad_line(lines[i], n, state->coded_w, 1);
			flip_chroma(state->work.data(), frame_bytes);
			break;
		}
	}

	int64_t offset = quicktime_position(file);
	int ok =
		quicktime_write_data(file, reinterpret_cast<const char *>(state->work.data()), frame_bytes);
	record_frame(file, track, offset, frame_bytes);
	return !ok;
}

int quicktime_yuv2_colormodel(quicktime_handle *, int colormodel, int)
{
	return colormodel == CMODEL_RGB888 || colormodel == CMODEL_YUV888 ||
		   colormodel == CMODEL_YUV422P || colormodel == CMODEL_YUV422;
}

// ================================================================ yuv4

struct Yuv4State
{
	cmodel_yuv_tables tables;
	std::vector<unsigned char> work;
	std::vector<unsigned char> rgb; // a decoded frame when cropping or scaling
	std::vector<unsigned char *> rgb_rows;
	quicktime_scaletable *table = nullptr;
	int width = 0, height = 0;
	int bytes_per_row = 0; // six bytes for every two columns
	int rows = 0;          // block rows: half the height, rounded up

	~Yuv4State() { quicktime_delete_scaletable(table); }

	void resize()
	{
		bytes_per_row = 3 * width + ((3 * width) % 6 ? 3 : 0);
		rows = (height + 1) / 2;
		work.clear();
		rgb.clear();
	}
};

Yuv4State *yuv4_of(quicktime_handle *file, int track) { return state_of<Yuv4State>(file, track); }

bool yuv4_setup(quicktime_handle *file, int track, Yuv4State *state)
{
	return take_geometry(file, track, state) &&
		   allocate(state->work, static_cast<int64_t>(state->bytes_per_row) * state->rows);
}

void yuv4_decode_rgb(Yuv4State *state, unsigned char **rows)
{
	const cmodel_yuv_tables &t = state->tables;
	const int w = state->width, h = state->height;
	for(int k = 0; k < state->rows; k++)
	{
		const unsigned char *in =
			state->work.data() + static_cast<size_t>(k) * state->bytes_per_row;
		unsigned char *top = rows[2 * k];
		unsigned char *bottom = rows[2 * k + 1 < h ? 2 * k + 1 : 2 * k];
		for(int x = 0; x < w; x += 2, in += 6)
		{
			int u = static_cast<signed char>(in[0]);
			int v = static_cast<signed char>(in[1]);
			int r_offset = t.v_to_r[v];
			int g_offset = t.u_to_g[u] + t.v_to_g[v];
			int b_offset = t.u_to_b[u];
			auto store = [&](unsigned char *row, int column, int luma) {
				int l = luma << 16;
				unsigned char *p = row + 3 * column;
				p[0] = static_cast<unsigned char>(clamp_luma((l + r_offset) >> 16));
				p[1] = static_cast<unsigned char>(clamp_luma((l + g_offset) >> 16));
				p[2] = static_cast<unsigned char>(clamp_luma((l + b_offset) >> 16));
			};
			bool right = x + 1 < w;
			store(top, x, in[2]);
			if(right) store(top, x + 1, in[3]);
			store(bottom, x, in[4]);
			if(right) store(bottom, x + 1, in[5]);
		}
	}
}

int quicktime_decode_yuv4(quicktime_handle *file, unsigned char **rows, int track)
{
	Yuv4State *state = yuv4_of(file, track);
	if(!yuv4_setup(file, track, state)) return 1;
	const int model = file->output_cmodel;
	if(model != CMODEL_RGB888 && model != CMODEL_BGR8888 && model != CMODEL_RGBA8888) return 1;
	if(!read_frame(file, track, state->work.data(),
				   static_cast<int64_t>(state->bytes_per_row) * state->rows))
		return 1;
	if(model == CMODEL_RGB888 && quicktime_whole_request(file, state->width, state->height))
	{
		yuv4_decode_rgb(state, rows);
		return 0;
	}
	size_t row_bytes = static_cast<size_t>(state->width) * 3;
	if(!allocate(state->rgb, row_bytes * state->height)) return 1;
	state->rgb_rows.resize(state->height);
	for(int i = 0; i < state->height; i++) state->rgb_rows[i] = state->rgb.data() + row_bytes * i;
	yuv4_decode_rgb(state, state->rgb_rows.data());
	return quicktime_copy_scaled(file, state->rgb_rows.data(), quicktime_pixels::rgb, state->width,
								 state->height, rows, &state->table);
}

// Rows of R, G, B pixels, whatever the handle's colour model.
int quicktime_encode_yuv4(quicktime_handle *file, unsigned char **rows, int track)
{
	Yuv4State *state = yuv4_of(file, track);
	if(!yuv4_setup(file, track, state)) return 1;
	const cmodel_yuv_tables &t = state->tables;
	const int w = state->width, h = state->height;
	for(int k = 0; k < state->rows; k++)
	{
		const unsigned char *top = rows[2 * k];
		const unsigned char *bottom = rows[2 * k + 1 < h ? 2 * k + 1 : 2 * k];
		unsigned char *out = state->work.data() + static_cast<size_t>(k) * state->bytes_per_row;
		for(int x = 0; x < w; x += 2, out += 6)
		{
			int right = std::min(x + 1, w - 1);
			const unsigned char *pixels[4] = { top + 3 * x, top + 3 * right, bottom + 3 * x,
											   bottom + 3 * right };
			int u = 0, v = 0;
			for(int p = 0; p < 4; p++)
			{
				const unsigned char *c = pixels[p];
				out[2 + p] = static_cast<unsigned char>(
					clamp_luma((t.r_to_y[c[0]] + t.g_to_y[c[1]] + t.b_to_y[c[2]]) / 65536));
				u += t.r_to_u[c[0]] + t.g_to_u[c[1]] + t.b_to_u[c[2]];
				v += t.r_to_v[c[0]] + t.g_to_v[c[1]] + t.b_to_v[c[2]];
			}
			out[0] = static_cast<unsigned char>(clamp_signed(u / 262144));
			out[1] = static_cast<unsigned char>(clamp_signed(v / 262144));
		}
	}
	int64_t bytes = static_cast<int64_t>(state->bytes_per_row) * state->rows;
	int64_t offset = quicktime_position(file);
	int ok = quicktime_write_data(file, reinterpret_cast<const char *>(state->work.data()), bytes);
	record_frame(file, track, offset, bytes);
	return !ok;
}

// ================================================================ yv12

struct Yv12State
{
	std::vector<unsigned char> work;
	int width = 0, height = 0;
	int coded_w = 0, coded_h = 0; // rounded down to even
	int64_t len = 0;              // bytes of the Y plane

	void resize()
	{
		coded_w = width / 2 * 2;
		coded_h = height / 2 * 2;
		len = static_cast<int64_t>(coded_w) * coded_h;
		work.clear();
	}
};

Yv12State *yv12_of(quicktime_handle *file, int track) { return state_of<Yv12State>(file, track); }

bool yv12_setup(quicktime_handle *file, int track, Yv12State *state)
{
	return take_geometry(file, track, state) && state->len > 0 &&
		   allocate(state->work, state->len + state->len / 2);
}

int quicktime_decode_yv12(quicktime_handle *file, unsigned char **rows, int track)
{
	Yv12State *state = yv12_of(file, track);
	if(!yv12_setup(file, track, state)) return 1;
	const int model = file->output_cmodel;
	const int64_t len = state->len, frame_bytes = len + 2 * (len / 4);
	if(model == CMODEL_YUV420P)
	{
		if(!quicktime_whole_request(file, state->width, state->height)) return 1;
		quicktime_video_map &map = file->video_maps[track];
		quicktime_set_video_position(file, map.current_frame, track);
		if(quicktime_frame_size(file, map.current_frame, track) < frame_bytes) return 1;
		int ok = quicktime_read_data(file, reinterpret_cast<char *>(rows[0]), len);
		ok = quicktime_read_data(file, reinterpret_cast<char *>(rows[1]), len / 4) && ok;
		ok = quicktime_read_data(file, reinterpret_cast<char *>(rows[2]), len / 4) && ok;
		return !ok;
	}
	if(!cmodel_can_transfer(CMODEL_YUV420P, model)) return 1;
	if(!read_frame(file, track, state->work.data(), frame_bytes)) return 1;
	int x, y, cw, ch;
	if(!crop_inside(file, state->coded_w, state->coded_h, &x, &y, &cw, &ch)) return 1;
	const unsigned char *plane = state->work.data();
	transfer_out(file, rows, nullptr, plane, plane + len, plane + len + len / 4, CMODEL_YUV420P,
				 state->coded_w, state->coded_h, state->coded_w);
	return 0;
}

int quicktime_encode_yv12(quicktime_handle *file, unsigned char **rows, int track)
{
	Yv12State *state = yv12_of(file, track);
	if(!yv12_setup(file, track, state)) return 1;
	const int model = file->output_cmodel;
	const int64_t len = state->len, frame_bytes = len + 2 * (len / 4);
	int64_t offset = quicktime_position(file);
	int ok;
	if(model == CMODEL_YUV420P)
	{
		ok = quicktime_write_data(file, reinterpret_cast<const char *>(rows[0]), len) &&
			 quicktime_write_data(file, reinterpret_cast<const char *>(rows[1]), len / 4) &&
			 quicktime_write_data(file, reinterpret_cast<const char *>(rows[2]), len / 4);
	}
	else
	{
		if(!cmodel_can_transfer(model, CMODEL_YUV420P)) return 1;
		// An odd last column or row is left out of the even coded size.
		unsigned char *plane = state->work.data();
		bool planar = cmodel_is_planar(model);
		cmodel_transfer(nullptr, planar ? nullptr : rows, plane, plane + len, plane + len + len / 4,
						planar ? rows[0] : nullptr, planar ? rows[1] : nullptr,
						planar ? rows[2] : nullptr, 0, 0, state->coded_w, state->coded_h, 0, 0,
						state->coded_w, state->coded_h, model, CMODEL_YUV420P, 0, state->width,
						state->coded_w);
		ok = quicktime_write_data(file, reinterpret_cast<const char *>(plane), frame_bytes);
	}
	record_frame(file, track, offset, frame_bytes);
	return !ok;
}

int quicktime_yv12_reads_colormodel(quicktime_handle *, int colormodel, int)
{
	return colormodel == CMODEL_YUV420P || colormodel == CMODEL_RGB888 ||
		   colormodel == CMODEL_YUV888;
}

using frame_function = int (*)(quicktime_handle *, unsigned char **, int);
using colormodel_function = int (*)(quicktime_handle *, int, int);

// A new state in the track's table with the codec's slots; colour-model
// slots left null keep the stubs.
template <class State>
int init_codec(quicktime_video_map *vtrack, frame_function decode, frame_function encode,
			   colormodel_function reads = nullptr, colormodel_function writes = nullptr)
{
	auto *state = new(std::nothrow) State;
	if(!state) return 1;
	if constexpr(requires { state->tables; }) init_signed_tables(&state->tables);
	quicktime_track_codec *codec = vtrack->codec.get();
	codec->state = state;
	codec->delete_vcodec = delete_state<State>;
	codec->decode_video = decode;
	codec->encode_video = encode;
	codec->decode_audio = nullptr;
	codec->encode_audio = nullptr;
	if(reads) codec->reads_colormodel = reads;
	if(writes) codec->writes_colormodel = writes;
	return 0;
}

} // namespace

int quicktime_init_codec_yuv2(quicktime_video_map *vtrack)
{
	return init_codec<Yuv2State>(vtrack, quicktime_decode_yuv2, quicktime_encode_yuv2,
								 quicktime_yuv2_colormodel, quicktime_yuv2_colormodel);
}

int quicktime_init_codec_yuv4(quicktime_video_map *vtrack)
{
	return init_codec<Yuv4State>(vtrack, quicktime_decode_yuv4, quicktime_encode_yuv4);
}

int quicktime_init_codec_yv12(quicktime_video_map *vtrack)
{
	return init_codec<Yv12State>(vtrack, quicktime_decode_yv12, quicktime_encode_yv12,
								 quicktime_yv12_reads_colormodel);
}
