// The video decoder of the MPEG stream library: sequence and picture
// headers, slices decoded by worker threads, display order, frame seeks and
// RGB output.
#ifndef OSTREL_DORV_VIDEO_H
#define OSTREL_DORV_VIDEO_H

#include "dorv.h"
#include "vlc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#define DORV_MAX_WORKERS 256

// One picture store: Y, Cb and Cr planes of the coded size.
struct dorv_planes_t
{
	uint8_t *y;
	uint8_t *cb;
	uint8_t *cr;
};

// One slice's bytes: its start code, the slice, then 0, 0, 1, 0 so that it
// ends in a start code, and zero padding for the reader's look-ahead.
struct dorv_slice_buffer_t
{
	// Grows by doubling from 1024 bytes and keeps its capacity.
	std::vector<uint8_t> data;
	// Bytes of the slice after its start code.
	int size;
	// Raised while the buffer is free; lowered from the moment a picture's
	// decoding hands it out until a worker has decoded it.
	dorv_sema_t lock;
	// A worker has claimed the buffer in this picture (under slice_lock).
	int taken;
};

// A place decoding can start again: the packet holding the last byte of a
// sequence or group start code, the code and where its unit begins in the
// packet's payload, with the frame the I picture after it shows as and the
// display remainder carried into it.
struct dorv_entry_point_t
{
	int title;
	int64_t packet;
	int offset;
	int code;
	int frame;
	int carry;
};

// One slice worker.
struct dorv_slice_t
{
	dorvvideo_t *video;
	dorv_slice_buffer_t *slice_buffer;
	int thread_number;
	// Its search through the picture's buffers: the next to try, the
	// direction and the last (inclusive).
	int current_buffer, buffer_step, last_buffer;
	std::thread thread_id;
	// Lowered while the worker has nothing to do; the picture's decoding
	// raises it to start the worker.
	dorv_sema_t input_lock;
	// Asked to convert bands (under slice_lock), and raised when done.
	int convert_pending;
	dorv_sema_t converted;
	// Asked to end (under slice_lock).
	int done;
};

struct dorvvideo_t
{
	dorv_t *handle;
	dorv_vtrack_t *track;
	dorv_demuxer_t *demuxer;
	// The bit reader over the demultiplexer, whose window holds the start
	// code ahead once a unit has been read; the stream has ended.
	dorv_bits_t *bits;
	int end_of_stream;

	// Sequence.
	int found_sequence_header;
	int mpeg2;
	int horizontal_size, vertical_size;
	int aspect_ratio, frame_rate_code;
	float frame_rate;
	// chroma_format is that of the picture stores, which decoding and output
	// follow; sequence_chroma_format that of the last sequence extension,
	// which the stores take on at the next picture.
	int progressive_sequence, chroma_format, sequence_chroma_format;
	int mb_width, mb_height;
	int coded_picture_width, coded_picture_height;
	int chroma_width, chroma_height;
	int blocks_per_macroblock;
	// A macroblock of other than six blocks has been told of.
	int clearblock_told;
	// The slice pass that last wrote each macroblock of the picture, and
	// the number of the pass under way: a macroblock is written by the one
	// slice that claims it in a pass, so that damaged slices that overlap
	// or repeat never write the same samples from two workers.
	std::vector<uint32_t> macroblock_pass;
	uint32_t slice_pass;
	int matrix_coefficients;
	// Scalability: 0 none, else the sequence scalable extension's mode + 1
	// (1 data partitioning, 2 spatial, 3 SNR, 4 temporal).
	int scalable_mode;
	int lower_layer_prediction_horizontal_size, lower_layer_prediction_vertical_size;
	int horizontal_subsampling_factor_m, horizontal_subsampling_factor_n;
	int vertical_subsampling_factor_m, vertical_subsampling_factor_n;
	// The picture spatial scalable extension came with the current picture.
	int picture_spatial_scalable;
	int lower_layer_temporal_reference, lower_layer_horizontal_offset, lower_layer_vertical_offset;
	int spatial_temporal_weight_code_table_index;
	int lower_layer_progressive_frame, lower_layer_deinterlaced_field_select;
	// The time code of the last group of pictures header.
	int gop_hours, gop_minutes, gop_seconds, gop_pictures;
	// The frame numbers of the first and last pictures (in an elementary
	// stream by the first group's time code; 0 and the count less one in
	// others).
	int first_frame, last_frame;
	int intra_quantiser_matrix[64], non_intra_quantiser_matrix[64];
	int chroma_intra_quantiser_matrix[64], chroma_non_intra_quantiser_matrix[64];

	// Picture.
	int picture_coding_type;
	int full_pel_forward_vector, full_pel_backward_vector;
	// The picture header's forward and backward f_code less one (the vector
	// sizes of MPEG-1), and the picture coding extension's four f_codes less
	// one, [direction][horizontal, vertical] (MPEG-2).
	int forward_r_size, backward_r_size;
	int forward_r_size_h, forward_r_size_v, backward_r_size_h, backward_r_size_v;
	int intra_dc_precision, picture_structure, top_field_first;
	int frame_pred_frame_dct, concealment_motion_vectors;
	int q_scale_type, intra_vlc_format, alternate_scan;
	int repeat_first_field, progressive_frame;
	// Decoding the second field of a frame, whose first field was the
	// picture before.
	int second_field;
	// A first field waits for its second: its structure and coding type,
	// and whether the frame is left undecoded.
	int field_pending, first_field_structure, frame_type, frame_skipped;
	// Display durations in hundredths of a frame period of the picture just
	// read and of the two anchors.
	int picture_duration, forward_duration, backward_duration;
	// The display duration of the picture being shown, with the remainder
	// below one frame period carried from the picture before, and the part
	// of it already output, in hundredths of a frame period: the picture is
	// output again while a whole frame period is left.
	int repeat_count, current_repeat;
	// Frames of a skip still to come: a B picture is decoded only when its
	// display lasts beyond them (0: every B picture is decoded).
	int skip_b_frames;

	// The slice buffers, made as a picture first needs them and kept; the
	// buffers filled with the picture's slices, and those handed out to the
	// workers (under slice_lock).
	std::vector<std::unique_ptr<dorv_slice_buffer_t>> slice_buffers;
	int slice_buffers_initialised;
	int slice_buffers_filled;
	int slice_buffers_used;
	std::mutex slice_lock;

	// The three picture stores (spatial scalability's two further stores
	// are not made: its lower layer is not decoded).
	std::vector<uint8_t> frame_store[3];
	// The scan orders, scan position to raster index.
	const uint8_t *zigzag_scan_table = dorv_zigzag_scan;
	const uint8_t *alternate_scan_table = dorv_alternate_scan;
	dorv_planes_t forward_ref_frame, backward_ref_frame, b_frame, current_frame;
	dorv_planes_t *output_frame;
	// The newer anchor was decoded but not yet shown.
	int anchor_pending;
	int anchors_decoded;

	// A conversion shared by the workers in bands of rows, instead of
	// slices, while set.
	struct convert_job_t *convert_job;
	int next_band;
	dorv_slice_t *workers[DORV_MAX_WORKERS];
	int worker_count;

	int total_frames;
	int frame_seek;
	int frame_number;

	// Entry points met so far, in stream order, each with its frame: seeks
	// start decoding again from the last one at or before their target.
	std::vector<dorv_entry_point_t> entry_points;
	// The start code met since the last picture (its frame not yet known),
	// and whether there is one.
	dorv_entry_point_t entry_candidate;
	int have_entry_candidate;
	// Entry points (indices of entry_points' order to be; -1 none) whose I
	// picture the two reference stores hold, waiting to be shown.
	int forward_entry, backward_entry;
	dorv_entry_point_t forward_entry_point, backward_entry_point;
	// Reading ahead for entry points only: no slice is kept or decoded.
	int scanning;
	// Pictures (or fields) decoded since creation.
	int64_t pictures_decoded;

	int cr_to_r[256], cr_to_g[256], cb_to_g[256], cb_to_b[256];
	// The source column of every output column and the source row of every
	// output row, made again only when the rectangle, the output size or
	// the picture size (table_key) changes.
	std::vector<int> x_table, y_table;
	int table_key[8];
};

struct dorv_vlc_set_t
{
	dorv_vlc_t b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15;
};
// The look-up tables, built on first use.
const dorv_vlc_set_t &dorv_vlc_tables();

// Reads a slice held in memory, padded with 16 zero bytes, so that an
// eight-byte load for a look-ahead of 32 bits is always inside the buffer;
// reading on past the end is an error.
struct dorv_slice_bits_t
{
	const uint8_t *data;
	size_t bits_total;
	size_t pos;

	uint32_t show(int n) const
	{
		if(n <= 0) return 0;
		uint64_t w;
		memcpy(&w, data + (pos >> 3), 8);
		w = __builtin_bswap64(w);
		return (uint32_t)((w << (pos & 7)) >> (64 - n));
	}
	// Reading on past the end stops a little after it, within the padding.
	void skip(int n) { pos = std::min(pos + n, bits_total + 32); }
	uint32_t get(int n)
	{
		uint32_t v = show(n);
		skip(n);
		return v;
	}
	bool overrun() const { return pos > bits_total; }
	// The value of a code of the table, -32768 on an invalid code.
	int vlc(const dorv_vlc_t &t)
	{
		const dorv_vlc_entry_t &e = dorv_vlc_lookup(t, show(t.bits));
		if(!e.length) return -32768;
		skip(e.length);
		return e.value;
	}
};

struct dorv_macroblock_t
{
	int type;
	// 1 field, 2 frame (16x8 in field pictures), 3 dual prime.
	int motion_type;
	int field_select[2][2];
	// Dual prime: the differential vector.
	int dmv[2];
	// The spatial-temporal weight type, 0 to 8: the upper field's weight is
	// weight_type % 3, the lower field's weight_type / 3.
	int weight_type;
	// Vectors per direction: 2 for field motion in frame pictures and 16x8
	// motion in field pictures, else 1.
	int motion_vector_count;
};

// What one slice's decoding holds: its bits, the quantiser scale, the
// predictors carried from one macroblock to the next and the coefficient
// blocks of the macroblock under way.
struct dorv_slice_state_t
{
	dorvvideo_t *v;
	dorv_slice_bits_t bits;
	int quantiser_scale;
	// Data partitioning's breakpoint, from the slice header.
	int priority_breakpoint;
	// Y, Cb and Cr.
	int dc_predictor[3];
	// [vector][direction: 0 forward, 1 backward][0 horizontal, 1 vertical],
	// in half samples.
	int PMV[2][2][2];
	dorv_macroblock_t mb;
	alignas(16) int16_t block[12][64];
	// A decoding error: the slice ends at the next check.
	int fault;
};

// The slice header after the start code: sets quantiser_scale and, with
// data partitioning, priority_breakpoint; returns the slice's vertical
// position extension (0 to 7; 0 unless an MPEG-2 picture is taller than
// 2800 lines).
int dorvvideo_slice_header(dorv_slice_state_t *slice, dorvvideo_t *video);
// The macroblock address increment (1 or more, escapes counted, stuffing
// passed over); a bad code sets fault and gives 1.
int dorvvideo_address_increment(dorv_slice_state_t *slice);
// The 4:2:0 coded block pattern, 0 to 63; a bitstream of no code (nine zero
// bits) sets fault and gives 0.
int dorvvideo_coded_block_pattern(dorv_slice_state_t *slice);
// One vector into its predictor pair (horizontal, vertical; in half
// samples), with the dual prime differential when dmv is set; mvscale
// predicts the vertical component in field rows from a predictor in frame
// rows, full_pel (MPEG-1) in full samples.  A bad code sets fault.
void dorvvideo_decode_vector(dorv_slice_state_t *slice, dorvvideo_t *video, int PMV[2],
							 int dmvector[2], int r_size_h, int r_size_v, int dmv, int mvscale,
							 int full_pel);
// MPEG-2 motion_vectors(s) of direction dir: one vector (with field
// selects for both when of field format and not dual prime; the second
// predictor follows the first) or two, each after its field select.
// Returns 1 on fault.
int dorvvideo_decode_vectors(dorv_slice_state_t *slice, dorvvideo_t *video, int PMV[2][2][2],
							 int dmvector[2], int motion_vertical_field_select[2][2], int dir,
							 int motion_vector_count, int mv_format, int r_size_h, int r_size_v,
							 int dmv, int mvscale);
// The dual prime vectors derived from the vector (mvx, mvy; vertical in
// field rows) and the differential: in field pictures DMV[0] alone, for the
// field of the other parity; in frame pictures DMV[0] predicting the top
// field from the bottom one and DMV[1] the bottom field from the top one.
void dorvvideo_dual_prime_vectors(const dorvvideo_t *video, int DMV[2][2], const int dmvector[2],
								  int mvx, int mvy);
// One chrominance DC differential.
int dorvvideo_chroma_dc_difference(dorv_slice_bits_t *bits);
// The block decoders: block number b of the macroblock, into slice->block[b]
// (cleared before), dequantised, in raster order; the intra ones update the
// DC predictors given.  A bitstream error sets fault, which they return.
int dorvvideo_mpeg1_intra_block(dorv_slice_state_t *slice, dorvvideo_t *video, int b,
								int dc_predictor[3]);
int dorvvideo_mpeg1_nonintra_block(dorv_slice_state_t *slice, dorvvideo_t *video, int b);
int dorvvideo_mpeg2_intra_block(dorv_slice_state_t *slice, dorvvideo_t *video, int b,
								int dc_predictor[3]);
int dorvvideo_mpeg2_nonintra_block(dorv_slice_state_t *slice, dorvvideo_t *video, int b);
// The macroblock type of the next code, by the picture's kind and
// scalability (tables B-2 to B-8); a forbidden code sets fault.
int dorvvideo_macroblock_type(dorv_slice_state_t *slice, dorvvideo_t *video);
// The macroblock's modes: its type, spatial-temporal weight type and class,
// motion type (0 none, 1 field, 2 frame or 16x8 in field pictures, 3 dual
// prime), vector count, vector format (1 frame), dual prime, vertical
// vector scaling and field DCT.  Returns 1 when the type set fault.
int dorvvideo_read_macroblock_modes(dorv_slice_state_t *slice, dorvvideo_t *video,
									int *macroblock_type, int *weight_type,
									int *spatial_temporal_weight_class, int *motion_type,
									int *motion_vector_count, int *mv_format, int *dmv,
									int *mvscale, int *dct_type);

// Start-code searches over a bit reader (startcode.cpp).  Byte-aligns and
// moves to the next start code, which it returns without consuming it (at
// the end of the stream, whatever the reader holds).
uint32_t dorvvideo_next_start_code(dorv_bits_t *bits);
// Moves forward until code is the next 32 bits: 0, or 1 at the end of the
// stream.
int dorvvideo_find_code(dorv_bits_t *bits, uint32_t code);
// Moves backward until code is the 32 bits before the reader's position: 0,
// or 1 at the start of the stream.  Run between dorv_bits_start_reverse and
// dorv_bits_start_forward; forward reading then resumes at the code's last
// byte.
int dorvvideo_find_code_backward(dorv_bits_t *bits, uint32_t code);

int dorvvideo_read_frame(dorvvideo_t *video, int frame, uint8_t **output_rows, int in_x, int in_y,
						 int in_w, int in_h, int out_w, int out_h, int color_model);
int dorvvideo_seek_frame(dorvvideo_t *video, int frame);
int dorvvideo_skip_frames(dorvvideo_t *video, int frames);

// The slice workers: a worker's thread body; starting one (its
// thread_number set) and stopping it; a slice buffer made ready (1024 bytes,
// free) and grown by doubling to hold at least needed bytes.
void dorv_slice_worker_loop(dorv_slice_t *worker);
int dorv_slice_worker_start(dorvvideo_t *video, dorv_slice_t *worker);
int dorv_slice_worker_stop(dorv_slice_t *worker);
int dorv_slice_buffer_init(dorv_slice_buffer_t *buffer);
int dorv_slice_buffer_grow(dorv_slice_buffer_t *buffer, size_t needed);

// Decodes one slice into the current picture (slice.cpp).
void dorvvideo_decode_slice(dorvvideo_t *video, const dorv_slice_buffer_t &buffer);
// Zeroes blocks first to first + count - 1 of a macroblock (slice.cpp).
// Claims a macroblock of the picture for the slice about to write it; 0
// when another slice of this pass has it.
int dorvvideo_claim_macroblock(dorvvideo_t *video, int address);
void dorvvideo_clearblock(dorvvideo_t *video, int16_t (*blocks)[64], int first, int count);
// Inverse DCT of one block in place, coefficients in natural order, by the
// form chosen at start-up (idct.cpp).
void dorv_idct(int16_t *block);
// The plain form: eight row passes, then eight column passes.
void dorvvideo_idct_block(int16_t *block);
void dorvvideo_idct_row_pass(int16_t *row);
// column: the column's first value, the others following 8 apart.
void dorvvideo_idct_column_pass(int16_t *column);
// The AVX2 form, the same blocks; only where the processor has AVX2.
void dorv_idct_avx2(int16_t *block);
int dorv_idct_avx2_available();
// The prediction of one macroblock at (x, y) (luma samples; field rows in
// field pictures) into current_frame: the forward, then the backward one,
// each by the motion type (1 field, 2 frame or 16x8 in field pictures, 3
// dual prime) from the vector predictors in half samples, the vertical ones
// of frame pictures in frame rows.  Weight type % 3 and weight type / 3 are
// the weights of the upper and lower halves: 0 writes the prediction, 1
// averages it in, 2 forms none.
void dorvvideo_motion_compensate(dorvvideo_t *video, int x, int y, int macroblock_type,
								 int motion_type, int PMV[2][2][2],
								 int motion_vertical_field_select[2][2], int dmvector[2],
								 int weight_type);
// One prediction rectangle, in Y and then in Cb and Cr: from field
// src_field of src (0 the frame or top field, 1 the bottom field, lx2 / 2
// samples on) into field dst_field of dst; lx is the distance of the rows the
// interpolation takes, lx2 that of the rows predicted; 16 samples wide (w16)
// or 8, h rows from (x, y) of the rows lx apart, moved by (dx, dy) half
// samples, averaged into the destination when average is set.
void dorvvideo_predict_planes(dorvvideo_t *video, const dorv_planes_t &src, int src_field,
							  const dorv_planes_t &dst, int dst_field, int lx, int lx2, int w16,
							  int h, int x, int y, int dx, int dy, int average);
// Makes x_table and y_table for a request unless they are made for it.
void dorvvideo_build_tables(dorvvideo_t *video, int in_x, int in_y, int in_w, int in_h, int out_w,
							int out_h);
// Converts the output rows [first_row, end_row) of a picture, by the tables
// made for the same request.
int dorvvideo_convert_rows(dorvvideo_t *video, const dorv_planes_t &planes, uint8_t **rows,
						   int in_x, int in_y, int in_w, int in_h, int out_w, int out_h,
						   int color_model, int first_row, int end_row);
void dorvvideo_init_color_tables(dorvvideo_t *video);

#endif
