// Crop, nearest-neighbour scaling and YCbCr to RGB conversion of a picture.
#include "video.h"

void dorvvideo_init_color_tables(dorvvideo_t *v)
{
	for(int c = 0; c < 256; c++)
	{
		v->cr_to_r[c] = (int)((c - 128) * 89849.856);
		v->cr_to_g[c] = (int)((c - 128) * -45744.128);
		v->cb_to_g[c] = (int)((c - 128) * -22020.096);
		v->cb_to_b[c] = (int)((c - 128) * 113508.352);
	}
}

static inline uint8_t clamp8(int x) { return x < 0 ? 0 : x > 255 ? 255 : (uint8_t)x; }

int dorvvideo_convert_frame(dorvvideo_t *v, const dorv_planes_t &planes, uint8_t **rows, int in_x,
							int in_y, int in_w, int in_h, int out_w, int out_h, int color_model)
{
	if(v->chroma_format == 3 || out_w <= 0 || out_h <= 0 || in_w <= 0 || in_h <= 0) return 1;
	int W = v->coded_picture_width, CW = v->chroma_width;
	int pixel = color_model == 4 ? 4 : 3;
	// 4:2:2 keeps every chroma row; 4:2:0 has one for two luma rows.
	int chroma_rows_shift = v->chroma_format == 1 ? 1 : 0;
	for(int i = 0; i < out_h; i++)
	{
		int s = in_y + (int)((int64_t)i * in_h / out_h);
		if(s < 0 || s >= v->coded_picture_height) continue;
		const uint8_t *y = planes.y + s * W;
		const uint8_t *cb = planes.cb + (s >> chroma_rows_shift) * CW;
		const uint8_t *cr = planes.cr + (s >> chroma_rows_shift) * CW;
		uint8_t *out = rows[i];
		for(int x = 0; x < out_w; x++, out += pixel)
		{
			int sx = in_x + (int)((int64_t)x * in_w / out_w);
			if(sx < 0 || sx >= W) sx = sx < 0 ? 0 : W - 1;
			int l = y[sx] << 16, u = cb[sx >> 1], w = cr[sx >> 1];
			out[0] = clamp8((l + v->cr_to_r[w]) >> 16);
			out[1] = clamp8((l + v->cr_to_g[w] + v->cb_to_g[u]) >> 16);
			out[2] = clamp8((l + v->cb_to_b[u]) >> 16);
			if(pixel == 4) out[3] = 0;
		}
	}
	return 0;
}
