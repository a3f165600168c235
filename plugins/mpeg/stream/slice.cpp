// Slices and macroblocks: addresses, types, motion vectors, coefficients,
// prediction and reconstruction.
#include "video.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The prediction kinds: the first three are the frame picture codes, the
// field picture codes 1 and 2 are mapped to the last two, and dual prime is
// code 3 in both.
enum
{
	MOTION_FIELD = 1,
	MOTION_FRAME = 2,
	MOTION_DUAL = 3,
	MOTION_FIELD_16X16 = 4,
	MOTION_FIELD_16X8 = 5
};

int saturate(int x, int lo, int hi) { return x < lo ? lo : x > hi ? hi : x; }

int quantiser_scale(dorvvideo_t *v, int code)
{
	return v->mpeg2 && v->q_scale_type ? dorv_non_linear_quantiser_scale[code] : code * 2;
}

int decode_motion(dorv_slice_state_t *s, int r_size, int pred)
{
	const dorv_vlc_set_t &t = dorv_vlc_tables();
	int code = s->bits.vlc(t.b10);
	if(code < 0)
	{
		s->fault = 1;
		return pred;
	}
	if(code == 0) return pred;
	int sign = s->bits.get(1);
	int residual = r_size ? (int)s->bits.get(r_size) : 0;
	int delta = ((code - 1) << r_size) + residual + 1;
	if(sign) delta = -delta;
	int f = 1 << r_size, v = pred + delta;
	if(v > 16 * f - 1) v -= 32 * f;
	if(v < -16 * f) v += 32 * f;
	return v;
}

int is_field_picture(const dorvvideo_t *v) { return v->picture_structure != 3; }

// The parity of the field being decoded: 0 top, 1 bottom.
int field_parity(const dorvvideo_t *v) { return v->picture_structure == 2; }

int dmvector(dorv_slice_state_t *s)
{
	int d = s->bits.vlc(dorv_vlc_tables().b11);
	if(d == -32768)
	{
		s->fault = 1;
		return 0;
	}
	return d;
}

} // namespace

void dorvvideo_decode_vector(dorv_slice_state_t *s, dorvvideo_t *, int PMV[2], int dmvector[2],
							 int r_size_h, int r_size_v, int dmv, int mvscale, int full_pel)
{
	// Full-sample vectors are predicted in full samples and kept in half
	// samples.
	int p = full_pel ? PMV[0] >> 1 : PMV[0];
	p = decode_motion(s, r_size_h, p);
	if(s->fault) return;
	PMV[0] = full_pel ? p * 2 : p;
	if(dmv) dmvector[0] = ::dmvector(s);
	// A field vector of a frame picture is predicted in field rows from a
	// predictor kept in frame rows.
	p = mvscale ? PMV[1] >> 1 : PMV[1];
	if(full_pel) p >>= 1;
	p = decode_motion(s, r_size_v, p);
	if(s->fault) return;
	if(full_pel) p *= 2;
	PMV[1] = mvscale ? p * 2 : p;
	if(dmv) dmvector[1] = ::dmvector(s);
}

int dorvvideo_decode_vectors(dorv_slice_state_t *s, dorvvideo_t *v, int PMV[2][2][2],
							 int dmvector[2], int motion_vertical_field_select[2][2], int dir,
							 int motion_vector_count, int mv_format, int r_size_h, int r_size_v,
							 int dmv, int mvscale)
{
	if(motion_vector_count == 1)
	{
		if(!mv_format && !dmv)
			motion_vertical_field_select[0][dir] = motion_vertical_field_select[1][dir] =
				(int)s->bits.get(1);
		dorvvideo_decode_vector(s, v, PMV[0][dir], dmvector, r_size_h, r_size_v, dmv, mvscale, 0);
		if(s->fault) return 1;
		PMV[1][dir][0] = PMV[0][dir][0];
		PMV[1][dir][1] = PMV[0][dir][1];
		return 0;
	}
	motion_vertical_field_select[0][dir] = (int)s->bits.get(1);
	dorvvideo_decode_vector(s, v, PMV[0][dir], dmvector, r_size_h, r_size_v, dmv, mvscale, 0);
	if(s->fault) return 1;
	motion_vertical_field_select[1][dir] = (int)s->bits.get(1);
	dorvvideo_decode_vector(s, v, PMV[1][dir], dmvector, r_size_h, r_size_v, dmv, mvscale, 0);
	return s->fault;
}

namespace {

// Reads the vectors of one direction into the predictors and the
// macroblock's vectors (field vectors of frame pictures in field rows).
// MPEG-1 has one vector of one size for both components.
void decode_vectors(dorv_slice_state_t *s, int dir, int count, int mv_format, int dmv, int mvscale)
{
	dorvvideo_t *v = s->v;
	// Sizes beyond the codes' range come only from damaged headers.
	const int rh = saturate(v->f_code[dir][0] - 1, 0, 8);
	const int rv = saturate(v->f_code[dir][1] - 1, 0, 8);
	if(v->mpeg2)
		dorvvideo_decode_vectors(s, v, s->PMV, s->mb.dmv, s->mb.field_select, dir, count, mv_format,
								 rh, rv, dir ? 0 : dmv, mvscale);
	else
	{
		const int full_pel = dir ? v->full_pel_backward_vector : v->full_pel_forward_vector;
		dorvvideo_decode_vector(s, v, s->PMV[0][dir], s->mb.dmv, rh, rh, 0, 0, full_pel);
		for(int k = 0; k < 2; k++) s->PMV[1][dir][k] = s->PMV[0][dir][k];
	}
	for(int r = 0; r < 2; r++)
	{
		s->mb.mv[r][dir][0] = s->PMV[r][dir][0];
		s->mb.mv[r][dir][1] = mvscale ? s->PMV[r][dir][1] >> 1 : s->PMV[r][dir][1];
	}
}

// The rows of one prediction: half-sample interpolation across (hx), down
// (hy), and averaging with what dst holds (the second direction).
template <int hx, int hy, int average, int fixed_w>
void predict_rows_of(uint8_t *__restrict d, int stride, const uint8_t *__restrict s, int s_stride,
					 int h, int any_w = 0)
{
	const int w = fixed_w ? fixed_w : any_w;
	for(int j = 0; j < h; j++, s += s_stride, d += stride)
		for(int i = 0; i < w; i++)
		{
			int p;
			if(!hx && !hy)
				p = s[i];
			else if(!hy)
				p = (s[i] + s[i + 1] + 1) >> 1;
			else if(!hx)
				p = (s[i] + s[i + s_stride] + 1) >> 1;
			else
				p = (s[i] + s[i + 1] + s[i + s_stride] + s[i + s_stride + 1] + 2) >> 2;
			d[i] = average ? (uint8_t)((d[i] + p + 1) >> 1) : (uint8_t)p;
		}
}

// Blocks are 16 or 8 samples wide: a width
// known when compiling lets the loops run on whole vectors.
template <int hx, int hy, int average>
void predict_rows(uint8_t *d, int stride, const uint8_t *s, int s_stride, int w, int h)
{
	if(w == 16)
		predict_rows_of<hx, hy, average, 16>(d, stride, s, s_stride, h);
	else if(w == 8)
		predict_rows_of<hx, hy, average, 8>(d, stride, s, s_stride, h);
	else
		predict_rows_of<hx, hy, average, 0>(d, stride, s, s_stride, h, w);
}

// Predicts a w x h block at (x, y) of a plane from the reference plane,
// moved by a half-sample vector.  A vector reaching outside the reference
// (plane_w x plane_h samples of the frame or field addressed) repeats the
// edge samples instead of reading past them.
void predict(uint8_t *dst, const uint8_t *ref, int stride, int plane_w, int plane_h, int x, int y,
			 int w, int h, int mvx, int mvy, int average)
{
	int hx = mvx & 1, hy = mvy & 1;
	int sx = x + (mvx >> 1), sy = y + (mvy >> 1);
	const uint8_t *s = ref + (ptrdiff_t)sy * stride + sx;
	int s_stride = stride;
	uint8_t edge[17 * 17];
	if(sx < 0 || sy < 0 || sx + w + hx > plane_w || sy + h + hy > plane_h)
	{
		for(int j = 0; j <= h; j++)
			for(int i = 0; i <= w; i++)
				edge[j * 17 + i] = ref[saturate(sy + j, 0, plane_h - 1) * stride +
									   saturate(sx + i, 0, plane_w - 1)];
		s = edge;
		s_stride = 17;
	}
	uint8_t *d = dst + y * stride + x;
	switch(hx | hy << 1 | average << 2)
	{
		case 0: predict_rows<0, 0, 0>(d, stride, s, s_stride, w, h); break;
		case 1: predict_rows<1, 0, 0>(d, stride, s, s_stride, w, h); break;
		case 2: predict_rows<0, 1, 0>(d, stride, s, s_stride, w, h); break;
		case 3: predict_rows<1, 1, 0>(d, stride, s, s_stride, w, h); break;
		case 4: predict_rows<0, 0, 1>(d, stride, s, s_stride, w, h); break;
		case 5: predict_rows<1, 0, 1>(d, stride, s, s_stride, w, h); break;
		case 6: predict_rows<0, 1, 1>(d, stride, s, s_stride, w, h); break;
		default: predict_rows<1, 1, 1>(d, stride, s, s_stride, w, h); break;
	}
}

// One plane of a picture store addressed as a field or as the frame.
struct plane_view_t
{
	uint8_t *cur;
	const uint8_t *ref;
	int stride, w, h;
};

// Predicts one rectangle of all three planes: (x, y, w, h) in luma samples
// of the field or frame addressed, vector in half luma samples.  cur and ref
// point at the planes' first rows of the fields or frames concerned.
void predict_planes(dorv_slice_state_t *s, const dorv_planes_t &cur, const dorv_planes_t &ref,
					int field, int x, int y, int w, int h, int mvx, int mvy, int average)
{
	dorvvideo_t *v = s->v;
	const int W = v->coded_picture_width, H = v->coded_picture_height;
	const int CW = v->chroma_width, CH = v->chroma_height;
	const int cx_shift = v->chroma_format == 3 ? 0 : 1, cy_shift = v->chroma_format == 1 ? 1 : 0;
	const int m = field ? 2 : 1;
	predict(cur.y, ref.y, m * W, W, H / m, x, y, w, h, mvx, mvy, average);
	// Chroma vectors are halved towards zero where chroma is subsampled.
	int cmx = cx_shift ? mvx / 2 : mvx, cmy = cy_shift ? mvy / 2 : mvy;
	int cx = x >> cx_shift, cy = y >> cy_shift, cw = w >> cx_shift, ch = h >> cy_shift;
	predict(cur.cb, ref.cb, m * CW, CW, CH / m, cx, cy, cw, ch, cmx, cmy, average);
	predict(cur.cr, ref.cr, m * CW, CW, CH / m, cx, cy, cw, ch, cmx, cmy, average);
}

dorv_planes_t field_of(const dorv_planes_t &p, int parity, const dorvvideo_t *v)
{
	if(!parity) return p;
	dorv_planes_t f = p;
	f.y += v->coded_picture_width;
	f.cb += v->chroma_width;
	f.cr += v->chroma_width;
	return f;
}

// The reference field of a field picture: in the second field of an I or P
// frame, the field of the other parity is the first field of the frame
// itself.
dorv_planes_t reference_field(dorv_slice_state_t *s, int dir, int select)
{
	dorvvideo_t *v = s->v;
	if(v->second_field && v->picture_coding_type != 3 && select != field_parity(v))
		return field_of(v->current_frame, select, v);
	return field_of(dir ? v->backward_ref_frame : v->forward_ref_frame, select, v);
}

void predict_macroblock(dorv_slice_state_t *s, int mbx, int mby)
{
	dorvvideo_t *v = s->v;
	const int x = mbx * 16, y = mby * 16;
	int average = 0;
	for(int dir = 0; dir < 2; dir++)
	{
		if(!(s->mb.type & (dir ? DORV_MB_BACKWARD : DORV_MB_FORWARD))) continue;
		const dorv_planes_t &ref = dir ? v->backward_ref_frame : v->forward_ref_frame;
		const dorv_planes_t &cur = v->current_frame;
		const int(*mv)[2][2] = s->mb.mv;
		switch(s->mb.motion_type)
		{
			case MOTION_FIELD:
				for(int r = 0; r < 2; r++)
					predict_planes(s, field_of(cur, r, v),
								   field_of(ref, s->mb.field_select[r][dir], v), 1, x, y / 2, 16, 8,
								   mv[r][dir][0], mv[r][dir][1], average);
				break;
			case MOTION_DUAL:
				if(is_field_picture(v))
				{
					const int parity = field_parity(v);
					dorv_planes_t own = field_of(cur, parity, v);
					predict_planes(s, own, reference_field(s, 0, parity), 1, x, y, 16, 16,
								   mv[0][0][0], mv[0][0][1], 0);
					int derived[2][2];
					dorvvideo_dual_prime_vectors(v, derived, s->mb.dmv, mv[0][0][0], mv[0][0][1]);
					predict_planes(s, own, reference_field(s, 0, !parity), 1, x, y, 16, 16,
								   derived[0][0], derived[0][1], 1);
				}
				else
				{
					// Each field from both fields of the reference frame: from
					// the other parity by the derived vectors, DMV[0] for the
					// top field, DMV[1] for the bottom one.
					int derived[2][2];
					dorvvideo_dual_prime_vectors(v, derived, s->mb.dmv, mv[0][0][0], mv[0][0][1]);
					for(int r = 0; r < 2; r++)
					{
						dorv_planes_t own = field_of(cur, r, v);
						predict_planes(s, own, field_of(ref, r, v), 1, x, y / 2, 16, 8, mv[0][0][0],
									   mv[0][0][1], 0);
						predict_planes(s, own, field_of(ref, !r, v), 1, x, y / 2, 16, 8,
									   derived[r][0], derived[r][1], 1);
					}
				}
				break;
			case MOTION_FIELD_16X16:
				predict_planes(s, field_of(cur, field_parity(v), v),
							   reference_field(s, dir, s->mb.field_select[0][dir]), 1, x, y, 16, 16,
							   mv[0][dir][0], mv[0][dir][1], average);
				break;
			case MOTION_FIELD_16X8:
				for(int r = 0; r < 2; r++)
					predict_planes(s, field_of(cur, field_parity(v), v),
								   reference_field(s, dir, s->mb.field_select[r][dir]), 1, x,
								   y + 8 * r, 16, 8, mv[r][dir][0], mv[r][dir][1], average);
				break;
			default:
				predict_planes(s, cur, ref, 0, x, y, 16, 16, mv[0][dir][0], mv[0][dir][1], average);
		}
		average = 1;
	}
}

// A DC differential of the size coded by the table given.
int dc_difference(dorv_slice_bits_t *bits, const dorv_vlc_t &sizes)
{
	const int size = bits->vlc(sizes);
	if(size <= 0) return 0;
	const int diff = (int)bits->get(size);
	return diff < (1 << (size - 1)) ? diff - ((1 << size) - 1) : diff;
}

} // namespace

int dorvvideo_chroma_dc_difference(dorv_slice_bits_t *bits)
{
	return dc_difference(bits, dorv_vlc_tables().b13);
}

namespace {

// Reads one block's coefficients into natural order, dequantised; returns 0
// or 1 on a bitstream error.  Every code of both DC size tables is one, so
// the DC term never fails.
template <int mpeg2, int intra>
int decode_block(dorv_slice_state_t *s, int b, int *dc_predictor, int dc_only)
{
	dorvvideo_t *v = s->v;
	const dorv_vlc_set_t &t = dorv_vlc_tables();
	int16_t *blk = s->block[b];
	int cc = b < 4 ? 0 : 1 + ((b - 4) & 1);
	const uint8_t *scan = v->alternate_scan ? dorv_alternate_scan : dorv_zigzag_scan;
	// The chroma matrices weight the chroma blocks of 4:2:2 and 4:4:4 only:
	// 4:2:0 and MPEG-1 weight every block by the luma ones.
	const int chroma = cc && mpeg2 && v->chroma_format != 1;
	const int *matrix =
		intra ? (chroma ? v->chroma_intra_quantiser_matrix : v->intra_quantiser_matrix)
			  : (chroma ? v->chroma_non_intra_quantiser_matrix : v->non_intra_quantiser_matrix);
	int sum = 0, i = 0;
	if(intra)
	{
		dc_predictor[cc] +=
			cc ? dorvvideo_chroma_dc_difference(&s->bits) : dc_difference(&s->bits, t.b12);
		int dc = dc_predictor[cc] * (8 >> v->intra_dc_precision);
		blk[0] = (int16_t)saturate(dc, -2048, 2047);
		sum = blk[0];
		i = 1;
		// A D picture's blocks hold their DC term alone.
		if(dc_only) return 0;
	}
	const dorv_vlc_t &table = intra && v->intra_vlc_format ? t.b15 : t.b14;
	for(int first = !intra;; first = 0)
	{
		int run, level;
		if(first && s->bits.show(1))
		{
			s->bits.skip(1);
			run = 0;
			level = s->bits.get(1) ? -1 : 1;
		}
		else
		{
			int e = s->bits.vlc(table);
			if(e == -32768) return 1;
			if(e == DORV_VLC_EOB) break;
			if(e == DORV_VLC_ESCAPE)
			{
				run = s->bits.get(6);
				if(mpeg2)
				{
					level = (int)s->bits.get(12);
					if(level >= 2048) level -= 4096;
					if(level == 0 || level == -2048) return 1;
				}
				else
				{
					level = (int)s->bits.get(8);
					if(level >= 128) level -= 256;
					if(level == 0)
						level = (int)s->bits.get(8);
					else if(level == -128)
						level = (int)s->bits.get(8) - 256;
				}
			}
			else
			{
				run = e >> 8;
				level = e & 0xff;
				if(s->bits.get(1)) level = -level;
			}
		}
		i += run;
		if(i > 63) return 1;
		int pos = scan[i++];
		int sign = level < 0 ? -1 : 1;
		int val = ((2 * level + (intra ? 0 : sign)) * matrix[pos] * s->quantiser_scale) / 32;
		if(!mpeg2 && val && !(val & 1)) val -= sign;
		val = saturate(val, -2048, 2047);
		blk[pos] = (int16_t)val;
		sum += val;
		if(s->bits.overrun()) return 1;
	}
	if(mpeg2 && !(sum & 1)) blk[63] ^= 1;
	return 0;
}

// Places block b of the macroblock: its top-left sample and row stride.
uint8_t *block_position(dorv_slice_state_t *s, int b, int mbx, int mby, int field_dct, int *stride)
{
	dorvvideo_t *v = s->v;
	// A field picture is laid out as a frame of every other row.
	const dorv_planes_t cur = field_of(v->current_frame, field_parity(v), v);
	const int m = is_field_picture(v) ? 2 : 1;
	const int W = m * v->coded_picture_width, CW = m * v->chroma_width;
	if(b < 4)
	{
		*stride = field_dct ? 2 * W : W;
		int y = field_dct ? mby * 16 + (b >> 1) : mby * 16 + (b & 2) * 4;
		return cur.y + y * W + mbx * 16 + (b & 1) * 8;
	}
	uint8_t *plane = ((b - 4) & 1) ? cur.cr : cur.cb;
	int k = (b - 4) >> 1;
	if(v->chroma_format == 1)
	{
		*stride = CW;
		return plane + mby * 8 * CW + mbx * 8;
	}
	if(v->chroma_format == 2)
	{
		*stride = field_dct ? 2 * CW : CW;
		int y = field_dct ? mby * 16 + k : mby * 16 + k * 8;
		return plane + y * CW + mbx * 8;
	}
	// 4:4:4: two blocks of each chroma plane side by side, then below.
	*stride = field_dct ? 2 * CW : CW;
	int y = field_dct ? mby * 16 + (k >> 1) : mby * 16 + (k & 2) * 4;
	return plane + y * CW + mbx * 16 + (k & 1) * 8;
}

// Puts a block's samples (intra) or adds its residual to the prediction,
// kept to 0..255 (the transform clips nothing, and a residual may lie far
// outside that range: the sum saturates rather than wraps).
void add_block(const int16_t *blk, uint8_t *dst, int stride, int intra)
{
#ifdef __SSE2__
	const __m128i zero = _mm_setzero_si128();
	for(int j = 0; j < 8; j++, dst += stride)
	{
		__m128i v = _mm_loadu_si128((const __m128i *)(blk + j * 8));
		if(!intra)
			v = _mm_adds_epi16(v, _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)dst), zero));
		_mm_storel_epi64((__m128i *)dst, _mm_packus_epi16(v, v));
	}
#else
	for(int j = 0; j < 8; j++, dst += stride)
		for(int i = 0; i < 8; i++)
			dst[i] = (uint8_t)saturate((intra ? 0 : dst[i]) + blk[j * 8 + i], 0, 255);
#endif
}

void reset_pmv(dorv_slice_state_t *s) { memset(s->PMV, 0, sizeof(s->PMV)); }

} // namespace

// Zeroes the coefficient blocks of a macroblock before any is decoded.  A
// macroblock of other than six blocks is told once per decoder, not for
// each macroblock, which would flood the terminal for every 4:2:2 picture.
void dorvvideo_clearblock(dorvvideo_t *v, int16_t (*blocks)[64], int first, int count)
{
	if(count != 6 && !std::atomic_ref<int>(v->clearblock_told).exchange(1))
		printf("dorvvideo_clearblock size = %d\n", count);
	memset(blocks[first], 0, (size_t)count * 64 * sizeof(int16_t));
}

namespace {

void reset_dc(dorv_slice_state_t *s)
{
	int p = 1 << (7 + s->v->intra_dc_precision);
	s->dc_predictor[0] = s->dc_predictor[1] = s->dc_predictor[2] = p;
}

// A macroblock left out of the slice: P pictures copy the reference, B
// pictures predict as the previous macroblock did, by frame.
void skipped_macroblock(dorv_slice_state_t *s, int mbx, int mby)
{
	dorvvideo_t *v = s->v;
	reset_dc(s);
	s->mb.weight_type = v->picture_coding_type == 1 ? 8 : 0;
	// Field pictures predict from the field of their own parity.
	const int field = is_field_picture(v);
	const int whole = field ? MOTION_FIELD_16X16 : MOTION_FRAME;
	if(v->picture_coding_type == 2)
	{
		reset_pmv(s);
		memset(&s->mb, 0, sizeof(s->mb));
		s->mb.type = DORV_MB_FORWARD;
		s->mb.motion_type = whole;
		s->mb.field_select[0][0] = field_parity(v);
	}
	else if(v->picture_coding_type == 3)
	{
		// The previous macroblock's directions, with its vector predictors
		// as one vector for the whole macroblock: a field macroblock's first
		// predictor, already in frame units.
		s->mb.motion_type = whole;
		for(int dir = 0; dir < 2; dir++)
		{
			for(int k = 0; k < 2; k++) s->mb.mv[0][dir][k] = s->PMV[0][dir][k];
			s->mb.field_select[0][dir] = field_parity(v);
		}
	}
	else
		return;
	predict_macroblock(s, mbx, mby);
}

} // namespace

int dorvvideo_macroblock_type(dorv_slice_state_t *s, dorvvideo_t *v)
{
	const dorv_vlc_set_t &t = dorv_vlc_tables();
	const dorv_vlc_t *table;
	// SNR scalability's layer has a table of its own for every picture.
	if(v->scalable_mode == 3)
		table = &t.b8;
	else
		switch(v->picture_coding_type)
		{
			case 1:
				if(v->picture_spatial_scalable)
				{
					table = &t.b5;
					break;
				}
				if(s->bits.get(1)) return DORV_MB_INTRA;
				// "01" is intra with a quantiser; "00" is no code, read as one.
				if(!s->bits.get(1)) s->fault = 1;
				return DORV_MB_QUANT | DORV_MB_INTRA;
			case 2: table = v->picture_spatial_scalable ? &t.b6 : &t.b3; break;
			case 3: table = v->picture_spatial_scalable ? &t.b7 : &t.b4; break;
			case 4:
				// A D picture's macroblocks are intra, a 1 bit.
				if(!s->bits.get(1)) s->fault = 1;
				return DORV_MB_INTRA;
			default: return 0;
		}
	int type = s->bits.vlc(*table);
	if(type < 0)
	{
		s->fault = 1;
		return 0;
	}
	return type;
}

int dorvvideo_read_macroblock_modes(dorv_slice_state_t *s, dorvvideo_t *v, int *macroblock_type,
									int *weight_type, int *spatial_temporal_weight_class,
									int *motion_type, int *motion_vector_count, int *mv_format,
									int *dmv, int *mvscale, int *dct_type)
{
	// The weight type by the picture's table index (index 0 codes no bits
	// and gives 4) and the 2-bit code, and the class of each weight type.
	static const int weight_types[4][4] = {
		{ 4, 4, 4, 4 }, { 6, 3, 7, 4 }, { 2, 1, 5, 4 }, { 2, 5, 7, 4 }
	};
	static const int weight_classes[9] = { 0, 1, 2, 1, 1, 2, 3, 3, 4 };
	const int type = dorvvideo_macroblock_type(s, v);
	*macroblock_type = type;
	if(s->fault) return 1;
	if(type & DORV_MB_WEIGHT_CODE)
	{
		const int index = v->spatial_temporal_weight_code_table_index & 3;
		*weight_type = index ? weight_types[index][s->bits.get(2)] : 4;
	}
	else
		*weight_type = type & DORV_MB_WEIGHT_CLASS_4 ? 8 : 0;
	*spatial_temporal_weight_class = weight_classes[*weight_type];
	const int frame = v->picture_structure == 3;
	if(type & (DORV_MB_FORWARD | DORV_MB_BACKWARD))
		*motion_type = !frame || !v->frame_pred_frame_dct ? (int)s->bits.get(2) : 2;
	else if((type & DORV_MB_INTRA) && v->concealment_motion_vectors)
		*motion_type = frame ? 2 : 1;
	else
		*motion_type = 0;
	if(frame)
	{
		*motion_vector_count = *motion_type == 1 && *spatial_temporal_weight_class < 2 ? 2 : 1;
		*mv_format = *motion_type == 2;
	}
	else
	{
		*motion_vector_count = *motion_type == 2 ? 2 : 1;
		*mv_format = 0;
	}
	*dmv = *motion_type == 3;
	*mvscale = frame && !*mv_format;
	*dct_type = frame && !v->frame_pred_frame_dct && (type & (DORV_MB_INTRA | DORV_MB_PATTERN))
					? (int)s->bits.get(1)
					: 0;
	return 0;
}

namespace {

int decode_macroblock(dorv_slice_state_t *s, int mbx, int mby)
{
	dorvvideo_t *v = s->v;
	// A D picture's blocks hold their DC terms alone, and an end of
	// macroblock bit follows them.
	const int d_picture = v->picture_coding_type == 4;
	int type, weight_type, weight_class, motion_code, vector_count, mv_format, dmv, mvscale,
		field_dct;
	if(dorvvideo_read_macroblock_modes(s, v, &type, &weight_type, &weight_class, &motion_code,
									   &vector_count, &mv_format, &dmv, &mvscale, &field_dct))
		return 1;
	int motion = type & (DORV_MB_FORWARD | DORV_MB_BACKWARD);
	const int field = is_field_picture(v);
	// The prediction kind of the motion type; a motion type of 0 is
	// reserved.
	int motion_type = MOTION_FRAME;
	if(motion)
	{
		const int kinds[4] = { 0, MOTION_FIELD_16X16, MOTION_FIELD_16X8, MOTION_DUAL };
		motion_type = field ? kinds[motion_code] : motion_code;
		if(!motion_type) return 1;
	}
	// Dual prime predicts P pictures only.
	if(motion_type == MOTION_DUAL && (v->picture_coding_type != 2 || (type & DORV_MB_BACKWARD)))
		return 1;
	if(type & DORV_MB_QUANT)
	{
		int code = (int)s->bits.get(5);
		if(!code) return 1;
		s->quantiser_scale = quantiser_scale(v, code);
	}
	int intra = type & DORV_MB_INTRA;
	if(intra)
	{
		if(v->concealment_motion_vectors)
		{
			// The vectors only hide losses; they are read and dropped.
			dorv_macroblock_t keep = s->mb;
			s->mb.motion_type = field ? MOTION_FIELD_16X16 : MOTION_FRAME;
			s->mb.motion_vector_count = 1;
			decode_vectors(s, 0, 1, !field, 0, 0);
			s->bits.skip(1);
			s->mb = keep;
		}
		else
			reset_pmv(s);
	}
	else
		reset_dc(s);
	s->mb.type = type;
	s->mb.motion_type = motion_type;
	s->mb.motion_vector_count = vector_count;
	s->mb.weight_type = weight_type;
	if(type & DORV_MB_FORWARD) decode_vectors(s, 0, vector_count, mv_format, dmv, mvscale);
	if(type & DORV_MB_BACKWARD) decode_vectors(s, 1, vector_count, mv_format, dmv, mvscale);
	if(s->fault) return 1;
	// Weight class 4 predicts from the lower layer alone.
	if(weight_class == 4) reset_pmv(s);
	if(v->picture_coding_type == 2 && !intra && !(type & DORV_MB_FORWARD))
	{
		// A P macroblock without vectors predicts from the same place.
		reset_pmv(s);
		memset(s->mb.mv, 0, sizeof(s->mb.mv));
		s->mb.type |= DORV_MB_FORWARD;
		s->mb.motion_type = field ? MOTION_FIELD_16X16 : MOTION_FRAME;
		s->mb.field_select[0][0] = field_parity(v);
	}
	int blocks = v->blocks_per_macroblock;
	dorvvideo_clearblock(v, s->block, 0, blocks);
	int cbp = intra ? (1 << blocks) - 1 : 0;
	if(type & DORV_MB_PATTERN)
	{
		cbp = dorvvideo_coded_block_pattern(s);
		if(s->fault) return 1;
		if(blocks == 8) cbp = cbp << 2 | (int)s->bits.get(2);
		if(blocks == 12) cbp = cbp << 6 | (int)s->bits.get(6);
	}
	if(!intra) predict_macroblock(s, mbx, mby);
	for(int b = 0; b < blocks; b++)
	{
		if(!(cbp & (1 << (blocks - 1 - b)))) continue;
		if(intra)
		{
			if(v->mpeg2)
				dorvvideo_mpeg2_intra_block(s, v, b, s->dc_predictor);
			else
				dorvvideo_mpeg1_intra_block(s, v, b, s->dc_predictor);
		}
		else if(v->mpeg2)
			dorvvideo_mpeg2_nonintra_block(s, v, b);
		else
			dorvvideo_mpeg1_nonintra_block(s, v, b);
		if(s->fault) return 1;
		dorv_idct(s->block[b]);
		int stride;
		uint8_t *dst = block_position(s, b, mbx, mby, field_dct, &stride);
		add_block(s->block[b], dst, stride, intra);
	}
	if(d_picture && !s->bits.get(1)) return 1;
	return s->bits.overrun();
}

} // namespace

int dorvvideo_mpeg1_intra_block(dorv_slice_state_t *s, dorvvideo_t *v, int b, int dc_predictor[3])
{
	// A D picture's blocks hold their DC terms alone.
	if(decode_block<0, 1>(s, b, dc_predictor, v->picture_coding_type == 4)) s->fault = 1;
	return s->fault;
}

int dorvvideo_mpeg1_nonintra_block(dorv_slice_state_t *s, dorvvideo_t *, int b)
{
	if(decode_block<0, 0>(s, b, nullptr, 0)) s->fault = 1;
	return s->fault;
}

int dorvvideo_mpeg2_intra_block(dorv_slice_state_t *s, dorvvideo_t *, int b, int dc_predictor[3])
{
	if(decode_block<1, 1>(s, b, dc_predictor, 0)) s->fault = 1;
	return s->fault;
}

int dorvvideo_mpeg2_nonintra_block(dorv_slice_state_t *s, dorvvideo_t *, int b)
{
	if(decode_block<1, 0>(s, b, nullptr, 0)) s->fault = 1;
	return s->fault;
}

int dorvvideo_address_increment(dorv_slice_state_t *s)
{
	const dorv_vlc_t &t = dorv_vlc_tables().b1;
	int inc = 0;
	for(;;)
	{
		int c = s->bits.vlc(t);
		if(c == DORV_VLC_STUFFING) continue;
		if(c == DORV_VLC_MB_ESCAPE)
		{
			inc += 33;
			continue;
		}
		if(c < 0 || s->bits.overrun())
		{
			s->fault = 1;
			return 1;
		}
		return inc + c;
	}
}

int dorvvideo_coded_block_pattern(dorv_slice_state_t *s)
{
	int cbp = s->bits.vlc(dorv_vlc_tables().b9);
	if(cbp < 0)
	{
		s->fault = 1;
		return 0;
	}
	return cbp;
}

void dorvvideo_dual_prime_vectors(const dorvvideo_t *v, int DMV[2][2], const int dmvector[2],
								  int mvx, int mvy)
{
	auto h = [](int x) { return x > 0 ? (x + 1) >> 1 : x >> 1; };
	auto g = [](int x) { return x > 0 ? (3 * x + 1) >> 1 : (3 * x) >> 1; };
	if(v->picture_structure != 3)
	{
		DMV[0][0] = h(mvx) + dmvector[0];
		DMV[0][1] = h(mvy) + dmvector[1] + (v->picture_structure == 1 ? -1 : 1);
		return;
	}
	// The field nearer in time scales by a half, the farther by three halves.
	const int top_near = v->top_field_first != 0;
	DMV[0][0] = (top_near ? h(mvx) : g(mvx)) + dmvector[0];
	DMV[0][1] = (top_near ? h(mvy) : g(mvy)) + dmvector[1] - 1;
	DMV[1][0] = (top_near ? g(mvx) : h(mvx)) + dmvector[0];
	DMV[1][1] = (top_near ? g(mvy) : h(mvy)) + dmvector[1] + 1;
}

int dorvvideo_slice_header(dorv_slice_state_t *s, dorvvideo_t *v)
{
	int extension = 0;
	if(v->mpeg2 && v->vertical_size > 2800) extension = (int)s->bits.get(3);
	if(v->scalable_mode == 1) s->priority_breakpoint = (int)s->bits.get(7);
	s->quantiser_scale = quantiser_scale(v, (int)s->bits.get(5));
	if(s->bits.get(1))
	{
		// intra_slice and reserved bits, then extra information bytes.
		s->bits.skip(8);
		while(s->bits.get(1) && !s->bits.overrun()) s->bits.skip(8);
	}
	return extension;
}

int dorvvideo_claim_macroblock(dorvvideo_t *v, int address)
{
	std::atomic_ref<uint32_t> pass(v->macroblock_pass[(size_t)address]);
	uint32_t was = pass.load(std::memory_order_relaxed);
	// The samples are read only after every worker is done, which orders
	// them after the writes: the claim itself needs no ordering.
	return was != v->slice_pass &&
		   pass.compare_exchange_strong(was, v->slice_pass, std::memory_order_relaxed);
}

void dorvvideo_decode_slice(dorvvideo_t *v, const dorv_slice_buffer_t &buffer)
{
	auto s = std::make_unique<dorv_slice_state_t>();
	s->v = v;
	// After the start code, whose last byte is the slice's row.
	s->bits.data = buffer.data.data() + 4;
	s->bits.bits_total = (size_t)buffer.size * 8;
	s->bits.pos = 0;
	// The row, with its extension in MPEG-2 pictures taller than 2800 lines.
	const int row = buffer.data[3] - 1 + (dorvvideo_slice_header(s.get(), v) << 7);
	// A field picture has half the macroblock rows of the frame.
	const int mb_rows = is_field_picture(v) ? v->mb_height / 2 : v->mb_height;
	if(row >= mb_rows) return;
	reset_dc(s.get());
	reset_pmv(s.get());
	int total = v->mb_width * mb_rows;
	int inc = dorvvideo_address_increment(s.get());
	if(s->fault) return;
	int address = row * v->mb_width - 1 + inc;
	for(;;)
	{
		if(address < 0 || address >= total) return;
		// A macroblock another slice has written ends this one (a slice
		// repeated or overlapping another in a damaged stream).
		if(!dorvvideo_claim_macroblock(v, address)) return;
		if(decode_macroblock(s.get(), address % v->mb_width, address / v->mb_width)) return;
		// The slice ends where only zero bits are left before the next
		// start code.
		if(s->bits.pos + 23 >= s->bits.bits_total && !s->bits.show(23)) return;
		if(!s->bits.show(23)) return;
		inc = dorvvideo_address_increment(s.get());
		if(s->fault) return;
		for(int k = 1; k < inc; k++)
		{
			int a = address + k;
			if(a >= total || !dorvvideo_claim_macroblock(v, a)) return;
			skipped_macroblock(s.get(), a % v->mb_width, a / v->mb_width);
		}
		address += inc;
	}
}
