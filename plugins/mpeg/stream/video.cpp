// The video decoder object: reading start-code units from the track's
// demultiplexer, sequence and picture headers, the picture stores and
// display order, frame seeks and the slice workers.
#include "video.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const dorv_vlc_set_t &dorv_vlc_tables()
{
	static const dorv_vlc_set_t set = [] {
		dorv_vlc_set_t s;
		dorv_vlc_build(&s.b1, dorv_table_b1, dorv_table_b1_size);
		dorv_vlc_build(&s.b2, dorv_table_b2, dorv_table_b2_size);
		dorv_vlc_build(&s.b3, dorv_table_b3, dorv_table_b3_size);
		dorv_vlc_build(&s.b4, dorv_table_b4, dorv_table_b4_size);
		dorv_vlc_build(&s.b9, dorv_table_b9, dorv_table_b9_size);
		dorv_vlc_build(&s.b10, dorv_table_b10, dorv_table_b10_size);
		dorv_vlc_build(&s.b11, dorv_table_b11, dorv_table_b11_size);
		dorv_vlc_build(&s.b12, dorv_table_b12, dorv_table_b12_size);
		dorv_vlc_build(&s.b13, dorv_table_b13, dorv_table_b13_size);
		dorv_vlc_build(&s.b14, dorv_table_b14, dorv_table_b14_size);
		dorv_vlc_build(&s.b15, dorv_table_b15, dorv_table_b15_size);
		dorv_vlc_build(&s.b5, dorv_table_b5, dorv_table_b5_size);
		dorv_vlc_build(&s.b6, dorv_table_b6, dorv_table_b6_size);
		dorv_vlc_build(&s.b7, dorv_table_b7, dorv_table_b7_size);
		dorv_vlc_build(&s.b8, dorv_table_b8, dorv_table_b8_size);
		return s;
	}();
	return set;
}

namespace {

// Header fields read from a unit in memory; reads past its end give zeros.
struct header_bits_t
{
	const std::vector<uint8_t> &data;
	size_t pos = 0;
	explicit header_bits_t(const std::vector<uint8_t> &d) : data(d) {}
	uint32_t get(int n)
	{
		uint32_t v = 0;
		for(int i = 0; i < n; i++, pos++)
		{
			size_t byte = pos >> 3;
			int bit = byte < data.size() ? (data[byte] >> (7 - (pos & 7))) & 1 : 0;
			v = v << 1 | (uint32_t)bit;
		}
		return v;
	}
};

// Codes 1 to 8 are the standard's rates, 9 to 13 further rates this
// library accepts; 0, 14 and 15 give no rate.
const float frame_rates[16] = {
	0, 24000.0f / 1001, 24, 25, 30000.0f / 1001, 30, 50, 60000.0f / 1001, 60, 1, 5, 10, 12, 15, 0, 0
};

// The bit reader's window holds the start code the demultiplexer has just
// passed (its last byte given; 0 to 255), so that the next search finds it
// there; or nothing, at the end of the stream (-2) or when the bytes ahead
// are still to be searched (-1).
void hold_code(dorvvideo_t *v, int code)
{
	dorv_bits_t *b = v->bits;
	v->end_of_stream = code == -2;
	if(code < 0)
	{
		b->bfr = 0;
		b->bit_number = b->bfr_size = 0;
		return;
	}
	b->bfr = 0x100u | (uint32_t)code;
	b->bit_number = b->bfr_size = 32;
}

// Reads the bytes after a start code up to the next one into out (when
// given); returns the next code's last byte, or -2 at the end, and leaves
// that code to the next search.  Packets are scanned in place and copied a
// run at a time.
int read_unit(dorvvideo_t *v, std::vector<uint8_t> *out)
{
	dorv_demuxer_t *d = v->demuxer;
	uint32_t window = 0xffffffff;
	for(;;)
	{
		while(d->data_position >= d->data_size)
			if(dorvdemux_read_next_packet(d) || d->data_size <= 0)
			{
				hold_code(v, -2);
				return -2;
			}
		const uint8_t *buf = d->data_buffer;
		int start = d->data_position, n = d->data_size;
		for(int i = start; i < n; i++)
		{
			if((window & 0xffffff) == 0x000001)
			{
				if(out)
				{
					out->insert(out->end(), buf + start, buf + i);
					out->resize(out->size() >= 3 ? out->size() - 3 : 0);
				}
				d->data_position = i + 1;
				hold_code(v, buf[i]);
				return buf[i];
			}
			window = window << 8 | buf[i];
		}
		if(out) out->insert(out->end(), buf + start, buf + n);
		d->data_position = n;
	}
}

// The next start code (dorvvideo_next_start_code), without consuming it:
// its last byte, or -2 at the end of the stream.
int peek_code(dorvvideo_t *v)
{
	if(v->end_of_stream) return -2;
	const uint32_t code = dorvvideo_next_start_code(v->bits);
	if(code >> 8 != 1)
	{
		hold_code(v, -2);
		return -2;
	}
	return (int)(code & 0xff);
}

// The next start code, consumed; the unit after it is then read with
// read_unit.
int next_code(dorvvideo_t *v)
{
	const int code = peek_code(v);
	if(code >= 0) dorv_bits_getbits(v->bits, 32);
	return code;
}

// Values in zig-zag order into a matrix in raster order.
void load_matrix(const dorvvideo_t *v, header_bits_t &b, int *matrix)
{
	for(int i = 0; i < 64; i++) matrix[v->zigzag_scan_table[i]] = (int)b.get(8);
}

void dorvvideo_sequence_header(dorvvideo_t *v, const std::vector<uint8_t> &u)
{
	header_bits_t b(u);
	int h = (int)b.get(12), vs = (int)b.get(12);
	v->aspect_ratio = (int)b.get(4);
	v->frame_rate_code = (int)b.get(4);
	b.get(18 + 1 + 10 + 1);
	if(b.get(1))
		load_matrix(v, b, v->intra_quantiser_matrix);
	else
		for(int i = 0; i < 64; i++) v->intra_quantiser_matrix[i] = dorv_default_intra_matrix[i];
	if(b.get(1))
		load_matrix(v, b, v->non_intra_quantiser_matrix);
	else
		for(int i = 0; i < 64; i++) v->non_intra_quantiser_matrix[i] = 16;
	memcpy(v->chroma_intra_quantiser_matrix, v->intra_quantiser_matrix,
		   sizeof(v->intra_quantiser_matrix));
	memcpy(v->chroma_non_intra_quantiser_matrix, v->non_intra_quantiser_matrix,
		   sizeof(v->non_intra_quantiser_matrix));
	v->frame_rate = frame_rates[v->frame_rate_code];
	// Every sequence header states the size; the picture stores follow it
	// at the next picture (check_geometry).
	v->horizontal_size = h;
	v->vertical_size = vs;
	// Until the sequence extension that follows says otherwise, this is an
	// MPEG-1 sequence (streams joined end to end may mix the two).
	v->mpeg2 = 0;
	v->progressive_sequence = 1;
	v->sequence_chroma_format = 1;
	v->found_sequence_header = 1;
}

void dorvvideo_sequence_extension(dorvvideo_t *v, header_bits_t &b)
{
	b.get(8);
	v->progressive_sequence = (int)b.get(1);
	int chroma = (int)b.get(2);
	int h_ext = (int)b.get(2), v_ext = (int)b.get(2);
	// Chroma format 0 is reserved: the one before stays.
	if(chroma) v->sequence_chroma_format = chroma;
	v->horizontal_size = (v->horizontal_size & 0xfff) | h_ext << 12;
	v->vertical_size = (v->vertical_size & 0xfff) | v_ext << 12;
	v->mpeg2 = 1;
	v->scalable_mode = 0;
}

void dorvvideo_sequence_display_extension(dorvvideo_t *v, header_bits_t &b)
{
	b.get(3);
	if(b.get(1))
	{
		b.get(16);
		v->matrix_coefficients = (int)b.get(8);
	}
}

void dorvvideo_quant_matrix_extension(dorvvideo_t *v, header_bits_t &b)
{
	// The first two load luma and chroma alike; the last two chroma alone.
	if(b.get(1))
	{
		load_matrix(v, b, v->intra_quantiser_matrix);
		memcpy(v->chroma_intra_quantiser_matrix, v->intra_quantiser_matrix,
			   sizeof(v->intra_quantiser_matrix));
	}
	if(b.get(1))
	{
		load_matrix(v, b, v->non_intra_quantiser_matrix);
		memcpy(v->chroma_non_intra_quantiser_matrix, v->non_intra_quantiser_matrix,
			   sizeof(v->non_intra_quantiser_matrix));
	}
	if(b.get(1)) load_matrix(v, b, v->chroma_intra_quantiser_matrix);
	if(b.get(1)) load_matrix(v, b, v->chroma_non_intra_quantiser_matrix);
}

void dorvvideo_sequence_scalable_extension(dorvvideo_t *v, header_bits_t &b)
{
	v->scalable_mode = (int)b.get(2) + 1;
	b.get(4);
	if(v->scalable_mode == 2)
	{
		v->lower_layer_prediction_horizontal_size = (int)b.get(14);
		b.get(1);
		v->lower_layer_prediction_vertical_size = (int)b.get(14);
		v->horizontal_subsampling_factor_m = (int)b.get(5);
		v->horizontal_subsampling_factor_n = (int)b.get(5);
		v->vertical_subsampling_factor_m = (int)b.get(5);
		v->vertical_subsampling_factor_n = (int)b.get(5);
	}
	else if(v->scalable_mode == 4)
		fprintf(stderr,
				"dorvvideo_sequence_scalable_extension: temporal scalability not implemented\n");
}

// Read and passed over.
void dorvvideo_picture_display_extension(dorvvideo_t *, header_bits_t &) {}

void dorvvideo_picture_coding_extension(dorvvideo_t *v, header_bits_t &b)
{
	v->forward_r_size_h = (int)b.get(4) - 1;
	v->forward_r_size_v = (int)b.get(4) - 1;
	v->backward_r_size_h = (int)b.get(4) - 1;
	v->backward_r_size_v = (int)b.get(4) - 1;
	v->intra_dc_precision = (int)b.get(2);
	v->picture_structure = (int)b.get(2);
	v->top_field_first = (int)b.get(1);
	v->frame_pred_frame_dct = (int)b.get(1);
	v->concealment_motion_vectors = (int)b.get(1);
	v->q_scale_type = (int)b.get(1);
	v->intra_vlc_format = (int)b.get(1);
	v->alternate_scan = (int)b.get(1);
	v->repeat_first_field = (int)b.get(1);
	b.get(1);
	v->progressive_frame = (int)b.get(1);
}

void dorvvideo_picture_spatial_scalable_extension(dorvvideo_t *v, header_bits_t &b)
{
	auto signed15 = [](uint32_t x) { return (int)(x & 0x4000 ? x - 0x8000 : x); };
	v->picture_spatial_scalable = 1;
	v->lower_layer_temporal_reference = (int)b.get(10);
	b.get(1);
	v->lower_layer_horizontal_offset = signed15(b.get(15));
	b.get(1);
	v->lower_layer_vertical_offset = signed15(b.get(15));
	v->spatial_temporal_weight_code_table_index = (int)b.get(2);
	v->lower_layer_progressive_frame = (int)b.get(1);
	v->lower_layer_deinterlaced_field_select = (int)b.get(1);
}

// One extension unit, by its identifier.
void extension(dorvvideo_t *v, const std::vector<uint8_t> &u)
{
	header_bits_t b(u);
	const int id = (int)b.get(4);
	switch(id)
	{
		case 1: dorvvideo_sequence_extension(v, b); break;
		case 2: dorvvideo_sequence_display_extension(v, b); break;
		case 3: dorvvideo_quant_matrix_extension(v, b); break;
		case 5: dorvvideo_sequence_scalable_extension(v, b); break;
		case 7: dorvvideo_picture_display_extension(v, b); break;
		case 8: dorvvideo_picture_coding_extension(v, b); break;
		case 9: dorvvideo_picture_spatial_scalable_extension(v, b); break;
		case 10:
			fprintf(stderr, "dorvvideo_picture_temporal_scalable_extension: temporal scalability "
							"not supported\n");
			break;
		default:
			fprintf(stderr, "dorvvideo_ext_user_data: reserved extension start code ID %d\n", id);
	}
}

// The extension and user data units that follow a header: each extension
// parsed, user data passed over.
void dorvvideo_ext_user_data(dorvvideo_t *v)
{
	std::vector<uint8_t> unit;
	for(int code = peek_code(v); code == 0xb5 || code == 0xb2; code = peek_code(v))
	{
		next_code(v);
		unit.clear();
		read_unit(v, code == 0xb5 ? &unit : nullptr);
		if(code == 0xb5) extension(v, unit);
	}
}

void dorvvideo_gop_header(dorvvideo_t *v, const std::vector<uint8_t> &u)
{
	header_bits_t b(u);
	b.get(1);
	v->gop_hours = (int)b.get(5);
	v->gop_minutes = (int)b.get(6);
	b.get(1);
	v->gop_seconds = (int)b.get(6);
	v->gop_pictures = (int)b.get(6);
}

void dorvvideo_picture_header(dorvvideo_t *v, const std::vector<uint8_t> &u)
{
	header_bits_t b(u);
	v->picture_spatial_scalable = 0;
	b.get(10);
	v->picture_coding_type = (int)b.get(3);
	b.get(16);
	v->full_pel_forward_vector = v->full_pel_backward_vector = 0;
	if(v->picture_coding_type == 2 || v->picture_coding_type == 3)
	{
		v->full_pel_forward_vector = (int)b.get(1);
		v->forward_r_size = (int)b.get(3) - 1;
	}
	if(v->picture_coding_type == 3)
	{
		v->full_pel_backward_vector = (int)b.get(1);
		v->backward_r_size = (int)b.get(3) - 1;
	}
	// The fields a sequence without extensions keeps fixed.
	v->intra_dc_precision = 0;
	v->picture_structure = 3;
	v->frame_pred_frame_dct = 1;
	v->concealment_motion_vectors = 0;
	v->q_scale_type = 0;
	v->intra_vlc_format = 0;
	v->alternate_scan = 0;
	v->repeat_first_field = 0;
	v->progressive_frame = 1;
}

// The macroblock counts the sequence's size and structure call for.
void macroblocks_of(const dorvvideo_t *v, int *mb_width, int *mb_height)
{
	*mb_width = (v->horizontal_size + 15) / 16;
	*mb_height = v->mpeg2 && !v->progressive_sequence ? 2 * ((v->vertical_size + 31) / 32)
													  : (v->vertical_size + 15) / 16;
}

// Makes the picture stores for the size and chroma format the headers
// give.  When they cannot be had, the stores and geometry before stay as
// they were and 1 is returned.
int dorvvideo_allocate_frames(dorvvideo_t *v)
{
	if(v->horizontal_size <= 0 || v->vertical_size <= 0) return 1;
	const int chroma_format = v->sequence_chroma_format;
	int mb_width, mb_height;
	macroblocks_of(v, &mb_width, &mb_height);
	const size_t W = 16 * (size_t)mb_width, H = 16 * (size_t)mb_height;
	const size_t CW = chroma_format == 3 ? W : W / 2, CH = chroma_format == 1 ? H / 2 : H;
	std::vector<uint8_t> stores[3];
	std::vector<uint32_t> passes;
	try
	{
		for(std::vector<uint8_t> &store : stores) store.assign(W * H + 2 * CW * CH, 0);
		passes.assign((size_t)mb_width * mb_height, 0);
	}
	catch(const std::bad_alloc &)
	{
		return 1;
	}
	v->chroma_format = chroma_format;
	v->mb_width = mb_width;
	v->mb_height = mb_height;
	v->coded_picture_width = (int)W;
	v->coded_picture_height = (int)H;
	v->chroma_width = (int)CW;
	v->chroma_height = (int)CH;
	v->blocks_per_macroblock = chroma_format == 1 ? 6 : chroma_format == 2 ? 8 : 12;
	v->macroblock_pass.swap(passes);
	v->slice_pass = 0;
	dorv_planes_t *sets[3] = { &v->backward_ref_frame, &v->forward_ref_frame, &v->b_frame };
	for(int i = 0; i < 3; i++)
	{
		v->frame_store[i].swap(stores[i]);
		sets[i]->y = v->frame_store[i].data();
		sets[i]->cr = sets[i]->y + W * H;
		sets[i]->cb = sets[i]->cr + CW * CH;
	}
	dorvvideo_init_color_tables(v);
	return 0;
}

// A sequence header or extension met since the stores were made may give
// another size, structure or chroma format: the stores are made anew for it
// and decoding starts again at the next I picture, so that every sample
// written or read lies inside them.  Returns 1 when the new stores cannot be
// had.
int check_geometry(dorvvideo_t *v)
{
	int mb_width, mb_height;
	macroblocks_of(v, &mb_width, &mb_height);
	if(mb_width == v->mb_width && mb_height == v->mb_height &&
	   v->sequence_chroma_format == v->chroma_format)
		return 0;
	if(dorvvideo_allocate_frames(v))
	{
		fprintf(stderr, "dorvvideo_read_frame: no picture stores for %dx%d, chroma format %d\n",
				v->horizontal_size, v->vertical_size, v->sequence_chroma_format);
		return 1;
	}
	v->anchor_pending = 0;
	v->anchors_decoded = 0;
	v->field_pending = 0;
	v->second_field = 0;
	v->output_frame = 0;
	v->repeat_count = v->current_repeat = 0;
	return 0;
}

} // namespace

struct convert_job_t
{
	const dorv_planes_t *planes;
	uint8_t **rows;
	int in_x, in_y, in_w, in_h, out_w, out_h, color_model;
	int bands;
	int result;
};

namespace {

// Rows a band of a shared conversion covers.
const int band_rows = 32;

void convert_bands(dorvvideo_t *v, convert_job_t *job)
{
	for(;;)
	{
		int i = std::atomic_ref<int>(v->next_band).fetch_add(1);
		if(i >= job->bands) break;
		if(dorvvideo_convert_rows(v, *job->planes, job->rows, job->in_x, job->in_y, job->in_w,
								  job->in_h, job->out_w, job->out_h, job->color_model,
								  i * band_rows, (i + 1) * band_rows))
			std::atomic_ref<int>(job->result).store(1);
	}
}

} // namespace

// A worker: started on a picture, it claims the next free buffer of its
// range, decodes it and frees its lock, until none is left; then it waits
// for the next picture.  Started on a conversion, it converts bands.
void dorv_slice_worker_loop(dorv_slice_t *w)
{
	dorvvideo_t *v = w->video;
	for(;;)
	{
		dorv_sema_wait(&w->input_lock);
		dorv_slice_buffer_t *claimed = 0;
		int convert = 0;
		{
			// A worker may pass here once more after its last slice, while
			// the caller goes on: what it is asked to do is read under the
			// lock.
			std::lock_guard<std::mutex> guard(v->slice_lock);
			if(w->done) return;
			convert = w->convert_pending;
			w->convert_pending = 0;
			for(; !convert && (w->buffer_step > 0 ? w->current_buffer <= w->last_buffer
												  : w->current_buffer >= w->last_buffer);
				w->current_buffer += w->buffer_step)
			{
				const int i = w->current_buffer;
				if(i < 0 || i >= v->slice_buffers_used) break;
				if(!v->slice_buffers[i]->taken)
				{
					claimed = v->slice_buffers[i].get();
					claimed->taken = 1;
					break;
				}
			}
		}
		if(convert)
		{
			convert_bands(v, v->convert_job);
			dorv_sema_post(&w->converted);
			continue;
		}
		if(!claimed) continue;
		// Ready to look for the next buffer at once.
		w->slice_buffer = claimed;
		dorv_sema_post(&w->input_lock);
		dorvvideo_decode_slice(v, *claimed);
		dorv_sema_post(&claimed->lock);
	}
}

int dorv_slice_worker_start(dorvvideo_t *v, dorv_slice_t *w)
{
	w->video = v;
	w->slice_buffer = 0;
	w->current_buffer = 0;
	w->buffer_step = 1;
	w->last_buffer = -1;
	w->done = 0;
	w->convert_pending = 0;
	// The input lock starts lowered: the worker waits for its first
	// picture.
	w->thread_id = std::thread(dorv_slice_worker_loop, w);
	return 0;
}

int dorv_slice_worker_stop(dorv_slice_t *w)
{
	{
		std::lock_guard<std::mutex> guard(w->video->slice_lock);
		w->done = 1;
	}
	dorv_sema_post(&w->input_lock);
	w->thread_id.join();
	return 0;
}

int dorv_slice_buffer_init(dorv_slice_buffer_t *buffer)
{
	buffer->data.reserve(1024);
	buffer->size = 0;
	buffer->taken = 0;
	// Free until a picture hands it out.
	dorv_sema_post(&buffer->lock);
	return 0;
}

int dorv_slice_buffer_grow(dorv_slice_buffer_t *buffer, size_t needed)
{
	size_t capacity = std::max<size_t>(buffer->data.capacity(), 1024);
	while(capacity < needed) capacity *= 2;
	buffer->data.reserve(capacity);
	return 0;
}

namespace {

void stop_workers(dorvvideo_t *v)
{
	for(int i = 0; i < v->worker_count; i++)
	{
		dorv_slice_worker_stop(v->workers[i]);
		delete v->workers[i];
		v->workers[i] = 0;
	}
	v->worker_count = 0;
}

// At least one worker: a count below 1 would leave the slices undecoded.
int worker_cpus(dorvvideo_t *v) { return std::clamp(v->handle->cpus, 1, DORV_MAX_WORKERS); }

// The pool follows the handle's processor count: all stopped and the new
// number started when it changes.
void start_workers(dorvvideo_t *v)
{
	const int cpus = worker_cpus(v);
	if(v->worker_count == cpus) return;
	stop_workers(v);
	for(int i = 0; i < cpus; i++)
	{
		dorv_slice_t *w = new dorv_slice_t;
		w->thread_number = i;
		dorv_slice_worker_start(v, w);
		v->workers[i] = w;
	}
	v->worker_count = cpus;
}

// A conversion in bands on every worker, waiting for all of them.
void run_conversion(dorvvideo_t *v)
{
	start_workers(v);
	{
		std::lock_guard<std::mutex> guard(v->slice_lock);
		for(int i = 0; i < v->worker_count; i++) v->workers[i]->convert_pending = 1;
	}
	for(int i = 0; i < v->worker_count; i++) dorv_sema_post(&v->workers[i]->input_lock);
	for(int i = 0; i < v->worker_count; i++) dorv_sema_wait(&v->workers[i]->converted);
}

// Decodes the picture's slices, on the workers when there are several:
// each buffer is locked and handed out, worker 0 searches from the first
// buffer up, worker 1 from the last down, every other worker from its own
// number up; the picture is done when every buffer's lock has been freed.
void dorvvideo_decode_slices(dorvvideo_t *v)
{
	if(v->scanning) return;
	v->pictures_decoded++;
	if(++v->slice_pass == 0)
	{
		std::fill(v->macroblock_pass.begin(), v->macroblock_pass.end(), 0);
		v->slice_pass = 1;
	}
	const int used = v->slice_buffers_filled;
	if(!used) return;
	if(worker_cpus(v) == 1 || used < 2)
	{
		for(int i = 0; i < used; i++) dorvvideo_decode_slice(v, *v->slice_buffers[i]);
		return;
	}
	start_workers(v);
	{
		std::lock_guard<std::mutex> guard(v->slice_lock);
		for(int i = 0; i < used; i++)
		{
			dorv_sema_wait(&v->slice_buffers[i]->lock);
			v->slice_buffers[i]->taken = 0;
		}
		v->slice_buffers_used = used;
		for(int i = 0; i < v->worker_count; i++)
		{
			dorv_slice_t *w = v->workers[i];
			if(i == 1)
			{
				w->current_buffer = used - 1;
				w->buffer_step = -1;
				w->last_buffer = 0;
			}
			else
			{
				w->current_buffer = i;
				w->buffer_step = 1;
				w->last_buffer = used - 1;
			}
		}
	}
	for(int i = 0; i < v->worker_count; i++) dorv_sema_post(&v->workers[i]->input_lock);
	for(int i = 0; i < used; i++)
	{
		dorv_sema_wait(&v->slice_buffers[i]->lock);
		dorv_sema_post(&v->slice_buffers[i]->lock);
	}
	std::lock_guard<std::mutex> guard(v->slice_lock);
	v->slice_buffers_used = 0;
}

// Reads headers up to the next picture and gathers its slices; returns 1 at
// the end of the stream.
int dorvvideo_read_headers(dorvvideo_t *v, int keep_slices)
{
	std::vector<uint8_t> unit;
	for(;;)
	{
		int code = next_code(v);
		if(code == -2) return 1;
		unit.clear();
		if(code == 0xb3 || code == 0xb5 || code == 0xb8)
		{
			if(code != 0xb5 && !v->have_entry_candidate)
			{
				// Decoding can start again here: the demultiplexer stands
				// just past the code's last byte.
				dorv_demuxer_t *d = v->demuxer;
				v->entry_candidate = {
					d->current_title, d->last_packet_start, d->data_position, code, -1, 0
				};
				v->have_entry_candidate = 1;
			}
			read_unit(v, &unit);
			if(code == 0xb3)
				dorvvideo_sequence_header(v, unit);
			else if(code == 0xb8)
				dorvvideo_gop_header(v, unit);
			else
				extension(v, unit);
			dorvvideo_ext_user_data(v);
			continue;
		}
		if(code != 0)
		{
			read_unit(v, 0);
			continue;
		}
		read_unit(v, &unit);
		dorvvideo_picture_header(v, unit);
		dorvvideo_ext_user_data(v);
		// Pictures before the first sequence header are passed over.
		if(v->found_sequence_header) break;
	}
	v->slice_buffers_filled = 0;
	for(;;)
	{
		int code = next_code(v);
		if(code == -2 || code == 0 || code == 0xb3 || code == 0xb8 || code == 0xb7)
		{
			// Left for the next header read.
			hold_code(v, code);
			// The stores as the headers read so far call for, before any
			// slice is decoded into them.
			return check_geometry(v);
		}
		if(code == 0xb5)
		{
			unit.clear();
			read_unit(v, &unit);
			extension(v, unit);
			continue;
		}
		if(code >= 1 && code <= 0xaf && keep_slices && !v->scanning)
		{
			if(v->slice_buffers_filled == v->slice_buffers_initialised)
			{
				auto made = std::make_unique<dorv_slice_buffer_t>();
				dorv_slice_buffer_init(made.get());
				v->slice_buffers.push_back(std::move(made));
				v->slice_buffers_initialised++;
			}
			dorv_slice_buffer_t &buffer = *v->slice_buffers[v->slice_buffers_filled++];
			// The slice ends in the start code 0, 0, 1, 0 and zeros for the
			// reader's look-ahead.
			static const uint8_t end[20] = { 0, 0, 1, 0 };
			buffer.data.assign({ 0, 0, 1, (uint8_t)code });
			read_unit(v, &buffer.data);
			buffer.size = (int)buffer.data.size() - 4;
			dorv_slice_buffer_grow(&buffer, buffer.data.size() + sizeof(end));
			buffer.data.insert(buffer.data.end(), end, end + sizeof(end));
			continue;
		}
		read_unit(v, 0);
	}
}

// How long a picture is shown, in hundredths of a frame period: a
// progressive sequence repeats a frame once or twice, an interlaced one
// shows a progressive frame for three fields.
int picture_duration(const dorvvideo_t *v)
{
	if(!v->mpeg2 || !v->repeat_first_field) return 100;
	if(v->progressive_sequence) return v->top_field_first ? 300 : 200;
	return v->progressive_frame ? 150 : 100;
}

// The part below one frame period left of the picture shown last, which
// carries into the next picture's duration.
int display_carry(const dorvvideo_t *v)
{
	const int left = v->repeat_count - v->current_repeat;
	return left > 0 && left < 100 ? left : 0;
}

// Shows a picture for its duration: once now, and again for every whole
// frame period the duration (with what carried over) has left.
void show(dorvvideo_t *v, dorv_planes_t *planes, int duration)
{
	v->output_frame = planes;
	v->repeat_count = display_carry(v) + duration;
	v->current_repeat = 100;
}

// A B picture whose display ends within the frames a skip still has to
// pass is not decoded: nothing of it is shown.
int b_picture_wanted(const dorvvideo_t *v)
{
	return !v->skip_b_frames ||
		   display_carry(v) + v->picture_duration >= v->skip_b_frames * 100 + 100;
}

// The frame of the picture (or field pair) just decoded is complete: a B
// frame is shown at once, an anchor shows the anchor before it.  Returns 1
// when something is to be shown.
// The I picture of an entry point is shown now as frame_number: the entry
// point joins the list, unless a pass before found it.
void record_entry(dorvvideo_t *v, dorv_entry_point_t e)
{
	e.frame = v->frame_number;
	e.carry = display_carry(v);
	if(e.frame < 0 || (!v->entry_points.empty() && v->entry_points.back().frame >= e.frame)) return;
	v->entry_points.push_back(e);
}

int finish_frame(dorvvideo_t *v, int type)
{
	if(type == 3)
	{
		show(v, &v->b_frame, v->picture_duration);
		return 1;
	}
	v->anchors_decoded++;
	int shown = v->anchor_pending;
	v->anchor_pending = 1;
	if(shown && v->forward_entry) record_entry(v, v->forward_entry_point);
	v->forward_entry = 0;
	if(shown) show(v, &v->forward_ref_frame, v->forward_duration);
	return shown;
}

// The picture pass: the picture just read is decoded into its store.  An I
// or P picture exchanges the references first (its second field does not)
// and is decoded into the newer one; a B picture goes into b_frame, unless
// skip_b_frames leaves it out.  entry: an entry point comes before this I
// picture.  Returns 1 when the picture is passed over: a P picture without
// a reference, a B picture without both, or the second field of such a
// frame.
int dorvvideo_decode_picture(dorvvideo_t *v, int entry)
{
	const int type = v->picture_coding_type;
	const int field = v->picture_structure != 3;
	if(field && v->field_pending && v->picture_structure != v->first_field_structure)
	{
		// The second field completes the frame its first field began;
		// after an I field it may be a P field predicted from it.
		v->field_pending = 0;
		if(v->frame_skipped) return 1;
		if(v->frame_type != 3 || b_picture_wanted(v))
		{
			v->second_field = 1;
			dorvvideo_decode_slices(v);
			v->second_field = 0;
		}
		return 0;
	}
	// A frame picture, or a first field (a lone field of the parity just
	// seen starts a frame of its own).
	v->field_pending = field;
	v->first_field_structure = v->picture_structure;
	v->frame_type = type;
	v->frame_skipped = 0;
	v->picture_duration = field ? 100 : picture_duration(v);
	if(type == 3)
	{
		if(v->anchors_decoded < 2)
		{
			v->frame_skipped = 1;
			return 1;
		}
		v->current_frame = v->b_frame;
		if(b_picture_wanted(v)) dorvvideo_decode_slices(v);
		return 0;
	}
	if(type == 2 && !v->anchors_decoded)
	{
		v->frame_skipped = 1;
		return 1;
	}
	std::swap(v->forward_ref_frame, v->backward_ref_frame);
	v->forward_entry = v->backward_entry;
	v->forward_entry_point = v->backward_entry_point;
	v->backward_entry = entry;
	v->backward_entry_point = v->entry_candidate;
	v->forward_duration = v->backward_duration;
	v->backward_duration = v->picture_duration;
	v->current_frame = v->backward_ref_frame;
	dorvvideo_decode_slices(v);
	return 0;
}

// Decodes the next picture and chooses what it shows: a B picture itself,
// an I or P picture the anchor before it; a field picture waits for its
// second field.  The picture shown last is shown again instead while a
// whole frame period of its duration is left.  B pictures not wanted by
// skip_b_frames are left undecoded.  Returns 1 at the end, when the last
// anchor, if not yet shown, becomes the output.
int dorvvideo_decode_next(dorvvideo_t *v)
{
	if(v->output_frame && v->repeat_count - v->current_repeat >= 100)
	{
		v->current_repeat += 100;
		return 0;
	}
	v->output_frame = 0;
	for(;;)
	{
		if(dorvvideo_read_headers(v, 1))
		{
			if(v->anchor_pending)
			{
				v->anchor_pending = 0;
				if(v->backward_entry) record_entry(v, v->backward_entry_point);
				v->backward_entry = 0;
				show(v, &v->backward_ref_frame, v->backward_duration);
				return 0;
			}
			return 1;
		}
		int type = v->picture_coding_type;
		// An entry point counts when an I picture follows it.
		const int entry = v->have_entry_candidate && type == 1;
		v->have_entry_candidate = 0;
		// D pictures (4), intra only, stand alone as I pictures do.
		if(type < 1 || type > 4) continue;
		const int field = v->picture_structure != 3;
		const int second =
			field && v->field_pending && v->picture_structure != v->first_field_structure;
		if(dorvvideo_decode_picture(v, entry)) continue;
		if(second)
		{
			if(finish_frame(v, v->frame_type)) return 0;
			continue;
		}
		if(field) continue;
		if(finish_frame(v, type)) return 0;
	}
}

void reset_display(dorvvideo_t *v)
{
	v->anchor_pending = 0;
	v->anchors_decoded = 0;
	v->output_frame = 0;
	v->second_field = 0;
	v->field_pending = 0;
	v->repeat_count = v->current_repeat = 0;
	v->have_entry_candidate = 0;
	v->forward_entry = v->backward_entry = 0;
}

// Starts decoding again at an entry point; 1 when the demultiplexer does not
// give the packet it gave before.
int restart_at(dorvvideo_t *v, const dorv_entry_point_t &e)
{
	dorv_demuxer_t *d = v->demuxer;
	if(dorvdemux_seek_packet(d, e.title, e.packet) || dorvdemux_read_next_packet(d) ||
	   d->last_packet_start != e.packet || e.offset > d->data_size)
		return 1;
	d->data_position = e.offset;
	reset_display(v);
	hold_code(v, e.code);
	// The remainder carried into the entry point's picture.
	v->repeat_count = e.carry;
	v->current_repeat = 0;
	v->frame_number = e.frame;
	return 0;
}

void restart(dorvvideo_t *v)
{
	dorv_bits_seek_start(v->bits);
	hold_code(v, -1);
	reset_display(v);
	v->frame_number = 0;
}

// The frames a straight decode shows: each picture's duration from its
// coding extension, fields counting half.  The decoder's own fields are left
// as they are: the count reads only what a duration needs.
int count_frames(dorvvideo_t *v)
{
	std::vector<uint8_t> unit;
	int hundredths = 0, duration = 0;
	int progressive_sequence = v->progressive_sequence, mpeg2 = v->mpeg2;
	int code = read_unit(v, 0);
	while(code != -2)
	{
		if(code == 0)
		{
			hundredths += duration;
			duration = 100;
		}
		else if(code == 0xb5)
		{
			unit.clear();
			code = read_unit(v, &unit);
			header_bits_t b(unit);
			const int id = (int)b.get(4);
			if(id == 1)
			{
				b.get(8);
				progressive_sequence = (int)b.get(1);
				mpeg2 = 1;
			}
			else if(id == 8 && mpeg2)
			{
				b.get(16 + 2);
				const int structure = (int)b.get(2), top_field_first = (int)b.get(1);
				b.get(5);
				const int repeat_first_field = (int)b.get(1);
				b.get(1);
				const int progressive_frame = (int)b.get(1);
				if(structure != 3)
					duration = 50;
				else if(!repeat_first_field)
					duration = 100;
				else if(progressive_sequence)
					duration = top_field_first ? 300 : 200;
				else
					duration = progressive_frame ? 150 : 100;
			}
			continue;
		}
		code = read_unit(v, 0);
	}
	return (hundredths + duration) / 100;
}

// Reads a group of pictures header after its start code through the bit
// reader: its time code, and the frame number it gives.
int gop_time_code(dorvvideo_t *v)
{
	dorv_bits_t *b = v->bits;
	dorv_bits_getbits(b, 1);
	v->gop_hours = (int)dorv_bits_getbits(b, 5);
	v->gop_minutes = (int)dorv_bits_getbits(b, 6);
	dorv_bits_getbits(b, 1);
	v->gop_seconds = (int)dorv_bits_getbits(b, 6);
	v->gop_pictures = (int)dorv_bits_getbits(b, 6);
	const double r = v->frame_rate;
	return (int)(r * (3600 * v->gop_hours) + r * (60 * v->gop_minutes) + r * v->gop_seconds +
				 v->gop_pictures);
}

// The first and last frame numbers of a video elementary stream: the first
// group's time code, found searching forward from the start; the last
// group's, found searching backward from the end, and one more for each
// picture after its first.  Without groups the first frame is 0 and the
// last is -1.
void number_frames(dorvvideo_t *v)
{
	dorv_bits_t *b = v->bits;
	dorv_bits_seek_start(b);
	hold_code(v, -1);
	v->first_frame = 0;
	v->last_frame = -1;
	if(dorvvideo_find_code(b, DORV_GOP_START)) return;
	dorv_bits_getbits(b, 32);
	v->first_frame = gop_time_code(v);
	dorv_bits_seek_end(b);
	dorv_bits_start_reverse(b);
	const int found = !dorvvideo_find_code_backward(b, DORV_GOP_START);
	dorv_bits_start_forward(b);
	if(!found) return;
	// Forward reading resumes at the code's last byte.
	dorv_bits_getbits(b, 8);
	const int last_group = gop_time_code(v);
	// The codes after it start on whole bytes.
	dorv_bits_byte_align(b);
	int pictures = 0;
	while(!dorvvideo_find_code(b, DORV_PICTURE_START))
	{
		dorv_bits_getbits(b, 8);
		pictures++;
	}
	if(pictures) v->last_frame = last_group + pictures - 1;
}

// The frames of a program or transport stream.  The length of the pack
// clock's regions times the rate counts the time the multiplexer runs the
// clock ahead of the pictures and the sound after them as well (a 3000-frame
// stream gave 3011, and reads failed after 3000).  In a single file the
// pictures' own presentation times give the count instead: the frame
// periods from the first picture (the lowest time of the first packets) to
// the picture of the last time stamp, and the pictures from that one to the
// end, found in the last megabyte.
int64_t multiplexed_frames(dorvvideo_t *v)
{
	dorv_demuxer_t *d = v->demuxer;
	const int64_t by_clock = (int64_t)(dorvdemux_length(d) * v->frame_rate);
	if(d->total_titles != 1 || v->frame_rate <= 0) return by_clock;
	dorvdemux_seek_start(d);
	int64_t count = d->pts_count;
	d->pts_lowest = HUGE_VAL;
	for(int i = 0; i < 256 && d->pts_count < count + 16; i++)
		if(dorvdemux_read_next_packet(d)) break;
	if(d->pts_count == count) return by_clock;
	const double first = d->pts_lowest;
	dorvdemux_seek_byte(d, std::max<int64_t>(0, dorvdemux_movie_size(d) - (1 << 20)));
	count = d->pts_count;
	double last = first;
	int64_t after = 0;
	uint32_t window = 0xffffffff;
	while(!dorvdemux_read_next_packet(d))
	{
		if(d->pts_count != count)
		{
			count = d->pts_count;
			last = d->pts;
			after = 0;
		}
		for(int i = 0; i < d->data_size; i++)
		{
			window = window << 8 | d->data_buffer[i];
			if(window == DORV_PICTURE_START) after++;
		}
	}
	const int64_t by_pictures =
		(int64_t)std::lround((last - first) * v->frame_rate) + std::max<int64_t>(after, 1);
	// Times that jump (joined recordings) leave the clock's count.
	if(by_pictures <= 0 || by_pictures > by_clock + v->frame_rate ||
	   by_pictures < by_clock - 2 * v->frame_rate)
		return by_clock;
	return by_pictures;
}

} // namespace

int dorvvideo_seek_frame(dorvvideo_t *v, int frame)
{
	v->frame_seek = frame < 0 ? 0 : frame;
	return 0;
}

int dorvvideo_skip_frames(dorvvideo_t *v, int frames)
{
	for(int i = 0; i < frames; i++)
	{
		// B pictures are left undecoded unless one is still showing when
		// the skip ends.
		v->skip_b_frames = frames - i;
		const int result = dorvvideo_decode_next(v);
		v->skip_b_frames = 0;
		if(result) return 1;
		v->frame_number++;
	}
	return 0;
}

namespace {

// Writes a picture to the output rows: cropped, scaled and converted, in
// bands on the workers when there are several.
void dorvvideo_present_frame(dorvvideo_t *v, dorv_planes_t *shown, uint8_t **output_rows, int in_x,
							 int in_y, int in_w, int in_h, int out_w, int out_h, int color_model)
{
	if(out_w <= 0 || out_h <= 0 || in_w <= 0 || in_h <= 0) return;
	dorvvideo_build_tables(v, in_x, in_y, in_w, in_h, out_w, out_h);
	convert_job_t job = {
		shown, output_rows, in_x,  in_y,        in_w,
		in_h,  out_w,       out_h, color_model, (out_h + band_rows - 1) / band_rows,
		0
	};
	if(worker_cpus(v) == 1 || job.bands < 2)
		dorvvideo_convert_rows(v, *shown, output_rows, in_x, in_y, in_w, in_h, out_w, out_h,
							   color_model, 0, out_h);
	else
	{
		v->next_band = 0;
		v->convert_job = &job;
		run_conversion(v);
		v->convert_job = 0;
	}
}

// The last entry point whose frame is at most t, or none.
const dorv_entry_point_t *entry_before(const dorvvideo_t *v, int t)
{
	auto after =
		std::upper_bound(v->entry_points.begin(), v->entry_points.end(), t,
						 [](int frame, const dorv_entry_point_t &e) { return frame < e.frame; });
	return after == v->entry_points.begin() ? nullptr : &*(after - 1);
}

// Frames ahead that are decoded rather than repositioned to.
const int near_frames = 16;

// Carries out a pending seek so that the next frame decoded is the target,
// the one a straight decode gives there.  Decoding starts again at the last
// entry point before the target when that is behind the current frame or
// further ahead than the near frames; a target beyond the entry points met
// so far is first found by reading ahead without decoding.
void dorvvideo_seek(dorvvideo_t *v)
{
	int t = std::min(v->frame_seek, v->total_frames);
	v->frame_seek = -1;
	if(v->frame_number < 0) restart(v);
	if(t >= v->frame_number && t - v->frame_number <= near_frames)
	{
		if(dorvvideo_skip_frames(v, t - v->frame_number)) v->frame_number = t;
		return;
	}
	const dorv_entry_point_t *e = entry_before(v, t);
	if(!e || (t < v->frame_number && e->frame > t) || e->frame < 0)
		restart(v);
	else if(t < v->frame_number || e->frame > v->frame_number)
	{
		if(restart_at(v, *e)) restart(v);
	}
	// Not met yet: read on for the entry points up to the target, then
	// start at the last of them.
	if(t - v->frame_number > near_frames &&
	   (v->entry_points.empty() || v->entry_points.back().frame < t))
	{
		v->scanning = 1;
		dorvvideo_skip_frames(v, t - v->frame_number);
		v->scanning = 0;
		e = entry_before(v, t);
		if(!e || restart_at(v, *e)) restart(v);
	}
	if(dorvvideo_skip_frames(v, t - v->frame_number)) v->frame_number = t;
}

} // namespace

int dorvvideo_read_frame(dorvvideo_t *v, int, uint8_t **output_rows, int in_x, int in_y, int in_w,
						 int in_h, int out_w, int out_h, int color_model)
{
	if(v->frame_seek >= 0) dorvvideo_seek(v);
	if(v->frame_number < 0) restart(v);
	dorv_planes_t *shown = v->output_frame;
	v->skip_b_frames = 0;
	int result = dorvvideo_decode_next(v);
	if(!result)
	{
		v->frame_number++;
		shown = v->output_frame;
	}
	if(shown)
		dorvvideo_present_frame(v, shown, output_rows, in_x, in_y, in_w, in_h, out_w, out_h,
								color_model);
	return result;
}

dorvvideo_t *dorvvideo_new(dorv_t *file, dorv_vtrack_t *track)
{
	dorvvideo_t *v = new dorvvideo_t();
	v->handle = file;
	v->track = track;
	v->demuxer = track->demuxer;
	v->frame_seek = -1;
	v->frame_number = -1;
	v->bits = dorv_bits_new(file, v->demuxer);
	dorv_bits_seek_start(v->bits);
	// The geometry comes from the first sequence header and its extensions.
	std::vector<uint8_t> unit;
	for(;;)
	{
		int code = next_code(v);
		if(code == -2) break;
		if(v->found_sequence_header && code == 0) break;
		unit.clear();
		read_unit(v, code == 0xb3 ? &unit : nullptr);
		if(code == 0xb3)
		{
			dorvvideo_sequence_header(v, unit);
			dorvvideo_ext_user_data(v);
		}
	}
	if(!v->found_sequence_header || dorvvideo_allocate_frames(v))
	{
		dorvvideo_delete(v);
		return 0;
	}
	track->width = v->horizontal_size;
	track->height = v->vertical_size;
	track->frame_rate = v->frame_rate;
	if(file->is_video_stream)
	{
		number_frames(v);
		dorv_bits_seek_start(v->bits);
		track->total_frames = count_frames(v);
	}
	else
		track->total_frames = multiplexed_frames(v);
	v->total_frames = (int)track->total_frames;
	// The frame numbers of the first and last pictures: 0 and the count less
	// one in streams without group time codes.
	if(!file->is_video_stream || v->last_frame < v->first_frame)
		v->last_frame = v->first_frame + v->total_frames - 1;
	restart(v);
	v->frame_number = -1;
	return v;
}

int dorvvideo_delete(dorvvideo_t *v)
{
	stop_workers(v);
	if(v->bits) dorv_bits_delete(v->bits);
	delete v;
	return 0;
}
