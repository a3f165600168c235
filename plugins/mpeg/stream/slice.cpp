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

// The motion types: field (16x16 in field pictures), frame (16x8 in field
// pictures) and dual prime.
enum
{
	MOTION_FIELD = 1,
	MOTION_FRAME = 2,
	MOTION_16X8 = 2,
	MOTION_DUAL = 3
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

// Reads the vectors of one direction into the predictors (in half samples,
// vertical in frame rows in frame pictures).  MPEG-1 has one vector of one
// size for both components.
void decode_vectors(dorv_slice_state_t *s, int dir, int count, int mv_format, int dmv, int mvscale)
{
	dorvvideo_t *v = s->v;
	// Sizes beyond the codes' range (f_code 0, and 10 to 15) come only from
	// damaged headers: they are kept to 0..8, so that no shift is negative.
	const int rh = saturate(dir ? v->backward_r_size_h : v->forward_r_size_h, 0, 8);
	const int rv = saturate(dir ? v->backward_r_size_v : v->forward_r_size_v, 0, 8);
	if(v->mpeg2)
		dorvvideo_decode_vectors(s, v, s->PMV, s->mb.dmv, s->mb.field_select, dir, count, mv_format,
								 rh, rv, dir ? 0 : dmv, mvscale);
	else
	{
		const int full_pel = dir ? v->full_pel_backward_vector : v->full_pel_forward_vector;
		const int r = saturate(dir ? v->backward_r_size : v->forward_r_size, 0, 8);
		dorvvideo_decode_vector(s, v, s->PMV[0][dir], s->mb.dmv, r, r, 0, 0, full_pel);
		for(int k = 0; k < 2; k++) s->PMV[1][dir][k] = s->PMV[0][dir][k];
	}
}

// The rows of one prediction: half-sample interpolation across (hx), down
// (hy, with the row s_next samples on), and averaging with what d holds (the
// second direction).  s and d advance by their steps from row to row.
template <int hx, int hy, int average, int fixed_w>
void predict_rows_of(uint8_t *__restrict d, int d_step, const uint8_t *__restrict s, int s_next,
					 int s_step, int h, int any_w = 0)
{
	const int w = fixed_w ? fixed_w : any_w;
	for(int j = 0; j < h; j++, s += s_step, d += d_step)
		for(int i = 0; i < w; i++)
		{
			int p;
			if(!hx && !hy)
				p = s[i];
			else if(!hy)
				p = (s[i] + s[i + 1] + 1) >> 1;
			else if(!hx)
				p = (s[i] + s[i + s_next] + 1) >> 1;
			else
				p = (s[i] + s[i + 1] + s[i + s_next] + s[i + s_next + 1] + 2) >> 2;
			d[i] = average ? (uint8_t)((d[i] + p + 1) >> 1) : (uint8_t)p;
		}
}

// Blocks are 16 or 8 samples wide: a width known when compiling lets the
// loops run on whole vectors.  Together the sixteen cases: copy, average,
// and the three interpolations of each, 16 and 8 wide.
template <int hx, int hy, int average>
void predict_rows(uint8_t *d, int d_step, const uint8_t *s, int s_next, int s_step, int w, int h)
{
	if(w == 16)
		predict_rows_of<hx, hy, average, 16>(d, d_step, s, s_next, s_step, h);
	else if(w == 8)
		predict_rows_of<hx, hy, average, 8>(d, d_step, s, s_next, s_step, h);
	else
		predict_rows_of<hx, hy, average, 0>(d, d_step, s, s_next, s_step, h, w);
}

// One prediction rectangle of one plane (plane_w x plane_h samples of the
// frame): lx apart are the rows the interpolation takes, lx2 apart the rows
// predicted, and a field 1 starts lx2 / 2 samples on, as the standard's
// prediction is written.  A vector reaching outside the reference repeats
// its edge samples (of the same field when fields are addressed) instead of
// reading past them.
__attribute__((always_inline)) inline void predict_plane(const uint8_t *src, int src_field,
														 uint8_t *dst, int dst_field, int plane_w,
														 int plane_h, int lx, int lx2, int w, int h,
														 int x, int y, int dx, int dy, int average)
{
	const int xint = dx >> 1, xh = dx & 1, yint = dy >> 1, yh = dy & 1;
	const uint8_t *base = src + (src_field ? lx2 / 2 : 0);
	uint8_t *d = dst + (dst_field ? lx2 / 2 : 0) + (ptrdiff_t)lx * y + x;
	// The rows addressed (lx apart) are frame rows or the rows of one field;
	// the first of them is frame row f (a field 1 starts a frame row on,
	// lx2 being two frame rows).  step: the rows predicted are one or two
	// rows addressed apart.
	const int field_rows = lx != plane_w, step = lx2 != lx ? 2 : 1;
	const int f = src_field && lx2 == 2 * plane_w;
	const int row_min = field_rows ? 0 : -f, row_max = (plane_h - 1 - f) >> field_rows;
	const int sx = x + xint, sy = y + yint;
	const int rows = (h - 1) * step + 1 + yh;
	const uint8_t *s;
	int s_next = lx, s_step = lx2;
	uint8_t edge[17 * 17];
	if(sx < 0 || sy < row_min || sx + w + xh > plane_w || sy + rows - 1 > row_max)
	{
		for(int j = 0; j < rows; j++)
		{
			const uint8_t *row = base + (ptrdiff_t)lx * saturate(sy + j, row_min, row_max);
			for(int i = 0; i < w + xh; i++)
				edge[j * 17 + i] = row[saturate(sx + i, 0, plane_w - 1)];
		}
		s = edge;
		s_next = 17;
		s_step = 17 * step;
	}
	else
		s = base + (ptrdiff_t)lx * sy + sx;
	// The next macroblock's reference is most often the samples beside
	// these: asking for them now hides the wait on the rows' next lines.
	for(int j = 0; j < rows; j += step) __builtin_prefetch(s + (ptrdiff_t)s_next * j + w + 15);
	switch(xh | yh << 1 | average << 2)
	{
		case 0: predict_rows<0, 0, 0>(d, lx2, s, s_next, s_step, w, h); break;
		case 1: predict_rows<1, 0, 0>(d, lx2, s, s_next, s_step, w, h); break;
		case 2: predict_rows<0, 1, 0>(d, lx2, s, s_next, s_step, w, h); break;
		case 3: predict_rows<1, 1, 0>(d, lx2, s, s_next, s_step, w, h); break;
		case 4: predict_rows<0, 0, 1>(d, lx2, s, s_next, s_step, w, h); break;
		case 5: predict_rows<1, 0, 1>(d, lx2, s, s_next, s_step, w, h); break;
		case 6: predict_rows<0, 1, 1>(d, lx2, s, s_next, s_step, w, h); break;
		default: predict_rows<1, 1, 1>(d, lx2, s, s_next, s_step, w, h); break;
	}
}

} // namespace

void dorvvideo_predict_planes(dorvvideo_t *v, const dorv_planes_t &src, int src_field,
							  const dorv_planes_t &dst, int dst_field, int lx, int lx2, int w16,
							  int h, int x, int y, int dx, int dy, int average)
{
	const int W = v->coded_picture_width, H = v->coded_picture_height;
	const int w = w16 ? 16 : 8;
	predict_plane(src.y, src_field, dst.y, dst_field, W, H, lx, lx2, w, h, x, y, dx, dy, average);
	// Chroma: halved across unless 4:4:4, and down as well in 4:2:0; the
	// vectors halved towards zero.
	int cw = w;
	if(v->chroma_format != 3)
	{
		lx >>= 1;
		lx2 >>= 1;
		x >>= 1;
		cw = 8;
		dx /= 2;
	}
	if(v->chroma_format == 1)
	{
		h >>= 1;
		y >>= 1;
		dy /= 2;
	}
	const int CW = v->chroma_width, CH = v->chroma_height;
	predict_plane(src.cb, src_field, dst.cb, dst_field, CW, CH, lx, lx2, cw, h, x, y, dx, dy,
				  average);
	predict_plane(src.cr, src_field, dst.cr, dst_field, CW, CH, lx, lx2, cw, h, x, y, dx, dy,
				  average);
}

void dorvvideo_motion_compensate(dorvvideo_t *v, int x, int y, int macroblock_type, int motion_type,
								 int PMV[2][2][2], int motion_vertical_field_select[2][2],
								 int dmvector[2], int weight_type)
{
	const int W = v->coded_picture_width;
	// Weight 2 forms no prediction for its half, 1 averages it in.
	int U = weight_type % 3, L = weight_type / 3;
	const dorv_planes_t &cur = v->current_frame;
	const dorv_planes_t &forward = v->forward_ref_frame, &backward = v->backward_ref_frame;
	// In field pictures the current frame is the whole store: the field
	// decoded is its field c.
	const int field_picture = v->picture_structure != 3;
	const int c = v->picture_structure == 2;
	int(*const sel)[2] = motion_vertical_field_select;
	const int forward_motion = macroblock_type & DORV_MB_FORWARD;
	if(forward_motion || v->picture_coding_type == 2)
	{
		if(field_picture)
		{
			// The second field of a P frame predicts from the first field of
			// its own frame when that is the field selected.
			auto reference = [&](int r) -> const dorv_planes_t & {
				return v->picture_coding_type == 2 && v->second_field && sel[r][0] != c ? backward
																						: forward;
			};
			if(motion_type == 1 || !forward_motion)
			{
				if(U < 2)
					dorvvideo_predict_planes(v, reference(0), sel[0][0], cur, c, 2 * W, 2 * W, 1,
											 16, x, y, PMV[0][0][0], PMV[0][0][1], U);
			}
			else if(motion_type == 2)
			{
				if(U < 2)
				{
					dorvvideo_predict_planes(v, reference(0), sel[0][0], cur, c, 2 * W, 2 * W, 1, 8,
											 x, y, PMV[0][0][0], PMV[0][0][1], U);
					dorvvideo_predict_planes(v, reference(1), sel[1][0], cur, c, 2 * W, 2 * W, 1, 8,
											 x, y + 8, PMV[1][0][0], PMV[1][0][1], U);
				}
			}
			else if(motion_type == 3)
			{
				int DMV[2][2];
				dorvvideo_dual_prime_vectors(v, DMV, dmvector, PMV[0][0][0], PMV[0][0][1]);
				dorvvideo_predict_planes(v, forward, c, cur, c, 2 * W, 2 * W, 1, 16, x, y,
										 PMV[0][0][0], PMV[0][0][1], 0);
				dorvvideo_predict_planes(v, v->second_field ? backward : forward, 1 - c, cur, c,
										 2 * W, 2 * W, 1, 16, x, y, DMV[0][0], DMV[0][1], 1);
			}
		}
		else if(motion_type == 2 || !forward_motion)
		{
			// Both fields at once where they are predicted alike: the same
			// samples as field by field.
			if(U == L && U < 2)
				dorvvideo_predict_planes(v, forward, 0, cur, 0, W, W, 1, 16, x, y, PMV[0][0][0],
										 PMV[0][0][1], U);
			else
			{
				if(U < 2)
					dorvvideo_predict_planes(v, forward, 0, cur, 0, W, 2 * W, 1, 8, x, y,
											 PMV[0][0][0], PMV[0][0][1], U);
				if(L < 2)
					dorvvideo_predict_planes(v, forward, 1, cur, 1, W, 2 * W, 1, 8, x, y,
											 PMV[0][0][0], PMV[0][0][1], L);
			}
		}
		else if(motion_type == 1)
		{
			if(U < 2)
				dorvvideo_predict_planes(v, forward, sel[0][0], cur, 0, 2 * W, 2 * W, 1, 8, x,
										 y >> 1, PMV[0][0][0], PMV[0][0][1] >> 1, U);
			if(L < 2)
				dorvvideo_predict_planes(v, forward, sel[1][0], cur, 1, 2 * W, 2 * W, 1, 8, x,
										 y >> 1, PMV[1][0][0], PMV[1][0][1] >> 1, L);
		}
		else if(motion_type == 3)
		{
			int DMV[2][2];
			const int mvx = PMV[0][0][0], mvy = PMV[0][0][1] >> 1;
			dorvvideo_dual_prime_vectors(v, DMV, dmvector, mvx, mvy);
			if(U < 2)
			{
				dorvvideo_predict_planes(v, forward, 0, cur, 0, 2 * W, 2 * W, 1, 8, x, y >> 1, mvx,
										 mvy, 0);
				dorvvideo_predict_planes(v, forward, 1, cur, 0, 2 * W, 2 * W, 1, 8, x, y >> 1,
										 DMV[0][0], DMV[0][1], 1);
			}
			if(L < 2)
			{
				dorvvideo_predict_planes(v, forward, 1, cur, 1, 2 * W, 2 * W, 1, 8, x, y >> 1, mvx,
										 mvy, 0);
				dorvvideo_predict_planes(v, forward, 0, cur, 1, 2 * W, 2 * W, 1, 8, x, y >> 1,
										 DMV[1][0], DMV[1][1], 1);
			}
		}
		// A backward prediction is averaged into the forward one.
		U = L = 1;
	}
	if(!(macroblock_type & DORV_MB_BACKWARD)) return;
	if(field_picture)
	{
		if(motion_type == 1)
			dorvvideo_predict_planes(v, backward, sel[0][1], cur, c, 2 * W, 2 * W, 1, 16, x, y,
									 PMV[0][1][0], PMV[0][1][1], U);
		else if(motion_type == 2)
		{
			dorvvideo_predict_planes(v, backward, sel[0][1], cur, c, 2 * W, 2 * W, 1, 8, x, y,
									 PMV[0][1][0], PMV[0][1][1], U);
			dorvvideo_predict_planes(v, backward, sel[1][1], cur, c, 2 * W, 2 * W, 1, 8, x, y + 8,
									 PMV[1][1][0], PMV[1][1][1], U);
		}
	}
	else if(motion_type == 2)
	{
		if(U == L && U < 2)
			dorvvideo_predict_planes(v, backward, 0, cur, 0, W, W, 1, 16, x, y, PMV[0][1][0],
									 PMV[0][1][1], U);
		else
		{
			if(U < 2)
				dorvvideo_predict_planes(v, backward, 0, cur, 0, W, 2 * W, 1, 8, x, y, PMV[0][1][0],
										 PMV[0][1][1], U);
			if(L < 2)
				dorvvideo_predict_planes(v, backward, 1, cur, 1, W, 2 * W, 1, 8, x, y, PMV[0][1][0],
										 PMV[0][1][1], L);
		}
	}
	else
	{
		if(U < 2)
			dorvvideo_predict_planes(v, backward, sel[0][1], cur, 0, 2 * W, 2 * W, 1, 8, x, y >> 1,
									 PMV[0][1][0], PMV[0][1][1] >> 1, U);
		if(L < 2)
			dorvvideo_predict_planes(v, backward, sel[1][1], cur, 1, 2 * W, 2 * W, 1, 8, x, y >> 1,
									 PMV[1][1][0], PMV[1][1][1] >> 1, L);
	}
}

namespace {

// The prediction of the macroblock at column mbx and row mby (field rows
// in field pictures) from the slice's vectors.
void predict_macroblock(dorv_slice_state_t *s, int mbx, int mby)
{
	dorvvideo_motion_compensate(s->v, mbx * 16, mby * 16, s->mb.type, s->mb.motion_type, s->PMV,
								s->mb.field_select, s->mb.dmv, s->mb.weight_type);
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
	// MPEG-1 has the zig-zag scan alone.
	const uint8_t *scan =
		mpeg2 && v->alternate_scan ? v->alternate_scan_table : v->zigzag_scan_table;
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
		// One window serves the code and its sign bit: no code with its
		// sign is longer than 17 bits.
		const uint32_t window = s->bits.show(32);
		if(first && window >> 31)
		{
			s->bits.skip(2);
			run = 0;
			level = (window >> 30) & 1 ? -1 : 1;
		}
		else
		{
			const dorv_vlc_entry_t &code = dorv_vlc_lookup(table, window >> (32 - table.bits));
			if(!code.length) return 1;
			const int e = code.value;
			if(e == DORV_VLC_EOB)
			{
				s->bits.skip(code.length);
				break;
			}
			if(e == DORV_VLC_ESCAPE)
			{
				s->bits.skip(code.length);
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
				if((window >> (31 - code.length)) & 1) level = -level;
				s->bits.skip(code.length + 1);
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

dorv_planes_t field_of(const dorv_planes_t &p, int parity, const dorvvideo_t *v)
{
	if(!parity) return p;
	dorv_planes_t f = p;
	f.y += v->coded_picture_width;
	f.cb += v->chroma_width;
	f.cr += v->chroma_width;
	return f;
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
	// Cb the even blocks, Cr the odd ones; 4:2:2 and 4:4:4 have a second
	// row of them (blocks 6 and 7, and 10 and 11), 4:4:4 a right-hand
	// column as well (blocks 8 to 11).
	uint8_t *plane = (b & 1) ? cur.cr : cur.cb;
	const int cx = v->chroma_format == 3 ? mbx * 16 : mbx * 8;
	const int cy = v->chroma_format == 1 ? mby * 8 : mby * 16;
	const int lower = (b >> 1) & 1;
	const int x = cx + (b & 8);
	if(field_dct && v->chroma_format != 1)
	{
		*stride = 2 * CW;
		return plane + (cy + lower) * CW + x;
	}
	*stride = CW;
	return plane + (cy + 8 * lower) * CW + x;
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
	const int whole = field ? MOTION_FIELD : MOTION_FRAME;
	if(v->picture_coding_type == 2)
	{
		reset_pmv(s);
		const int weight_type = s->mb.weight_type;
		memset(&s->mb, 0, sizeof(s->mb));
		s->mb.weight_type = weight_type;
		s->mb.type = DORV_MB_FORWARD;
		s->mb.motion_type = whole;
		s->mb.field_select[0][0] = field_parity(v);
	}
	else if(v->picture_coding_type == 3)
	{
		// The previous macroblock's directions, with its first vector
		// predictors (a field macroblock's already in frame rows) as one
		// vector for the whole macroblock.
		s->mb.type &= ~DORV_MB_INTRA;
		s->mb.motion_type = whole;
		for(int dir = 0; dir < 2; dir++) s->mb.field_select[0][dir] = field_parity(v);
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
	int motion_type = field ? MOTION_FIELD : MOTION_FRAME;
	if(motion)
	{
		motion_type = motion_code;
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
			s->mb.motion_type = field ? MOTION_FIELD : MOTION_FRAME;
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
		s->mb.type |= DORV_MB_FORWARD;
		s->mb.motion_type = field ? MOTION_FIELD : MOTION_FRAME;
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
