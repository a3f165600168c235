#ifndef OSTREL_COLORMODELS_H
#define OSTREL_COLORMODELS_H

#include <cstdint>

// Colour models of the MOV library, its codecs and this converter.  This is
// not the numbering of the toolkit's VFrame models: the only link between the
// two is that a VFrame raw frame has the row layout of CMODEL_RGB888.
constexpr int CMODEL_MASK = 0; // 1 bit a pixel, first pixel in the lowest bit
constexpr int CMODEL_BYTE = 1;
constexpr int CMODEL_RGB233 = 2;
constexpr int CMODEL_RGB565 = 3; // 16-bit host-order word
constexpr int CMODEL_RGB565_ALT = 4;
constexpr int CMODEL_BGR888 = 5;
constexpr int CMODEL_BGR8888 = 6; // fourth byte neither read nor written
constexpr int CMODEL_YUV420P = 7;
constexpr int CMODEL_NONE = 8;
constexpr int CMODEL_RGB888 = 9;
constexpr int CMODEL_RGBA8888 = 10;
constexpr int CMODEL_RGB161616 = 11;
constexpr int CMODEL_RGBA16161616 = 12; // 16-bit host-order words
constexpr int CMODEL_YUV888 = 13;
constexpr int CMODEL_YUVA8888 = 14;
constexpr int CMODEL_YUV161616 = 15;
constexpr int CMODEL_YUVA16161616 = 16;
constexpr int CMODEL_YUV422P = 17;
constexpr int CMODEL_PLANAR_BYTE = 18;
constexpr int CMODEL_YUV422 = 19; // packed Y0 U Y1 V

// RGB/YUV lookup tables in 16.16 fixed point.  The last four arrays are
// indexed through the centred pointers by a signed chroma difference
// (-128..127).  The pointers point into the record itself, so a record is
// filled in place with cmodel_init_yuv and never copied.
struct cmodel_yuv_tables
{
	int32_t r_to_y[256];
	int32_t g_to_y[256];
	int32_t b_to_y[256];
	int32_t r_to_u[256];
	int32_t g_to_u[256];
	int32_t b_to_u[256];
	int32_t r_to_v[256];
	int32_t g_to_v[256];
	int32_t b_to_v[256];
	int32_t v_to_r_tab[256];
	int32_t v_to_g_tab[256];
	int32_t u_to_g_tab[256];
	int32_t u_to_b_tab[256];
	int32_t *v_to_r;
	int32_t *v_to_g;
	int32_t *u_to_g;
	int32_t *u_to_b;
};

// Copies the source rectangle of a frame in in_cmodel into the destination
// rectangle of a frame in out_cmodel, scaling by nearest neighbour.  Packed
// frames are passed as row pointers, planar ones (7, 17, 18) as three planes
// and the byte span of one luma row.  dst_y applies to packed outputs only.
// background (0xRRGGBB) lies under RGBA-8 Bit input.  Unsupported pairs write
// nothing.  The rectangles must lie inside the frames.
void cmodel_transfer(unsigned char **out_rows, const unsigned char *const *in_rows,
					 unsigned char *out_plane_y, unsigned char *out_plane_u,
					 unsigned char *out_plane_v, const unsigned char *in_plane_y,
					 const unsigned char *in_plane_u, const unsigned char *in_plane_v, int src_x,
					 int src_y, int src_w, int src_h, int dst_x, int dst_y, int dst_w, int dst_h,
					 int in_cmodel, int out_cmodel, int background, int in_span, int out_span);

// The vector row loops of the busiest unscaled pairs are picked once, from
// what the processor offers, and give the plain loops' bytes exactly.  This
// caps the instruction sets they may use (CMODEL_ROWS_PLAIN: the plain loops
// alone), to compare or measure them; the previous cap is returned.  The
// default is CMODEL_ROWS_AVX512, everything the processor has.
constexpr int CMODEL_ROWS_PLAIN = 0;
constexpr int CMODEL_ROWS_SSSE3 = 1;
constexpr int CMODEL_ROWS_AVX2 = 2;
constexpr int CMODEL_ROWS_AVX512 = 3;
int cmodel_limit_rows(int level);

// Bytes a pixel (a luma sample for planar models); 0 for CMODEL_NONE and
// numbers outside 0..19.
int cmodel_calculate_pixelsize(int cmodel);

// Bytes of one row of w pixels of a packed model.  Packed 4:2:2 rows hold
// whole Y0 U Y1 V pairs, so an odd width rounds up to the next pair: the
// converter writes the V of the last pixel's pair.
int cmodel_row_bytes(int cmodel, int w);

// Fills a table record: each entry is the exact product of its index and the
// coefficient, truncated toward zero.
void cmodel_init_yuv(cmodel_yuv_tables *tables);

// Copies the model's name ("RGB-8 Bit" ...) into text (at least 12 bytes);
// models without a name give "RGB-8 Bit".
void cmodel_to_text(char *text, int cmodel);

// The model (9..16) whose name matches text, ignoring case; 9 otherwise.
int cmodel_from_text(const char *text);

// The XVideo image format code for models a port takes directly, else -1.
int cmodel_gx_to_x(int cmodel);

int cmodel_is_planar(int cmodel);

// The supported conversion pairs, for callers that want to know beforehand.
bool cmodel_can_transfer(int in_cmodel, int out_cmodel);

#endif
