// Colour-model tables, names and queries.
#include "media/colormodels/colormodels.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// trunc(index * coefficient * 65536) formed without rounding the product:
// the coefficient's 53-bit mantissa times an 8-bit index fits in 64 bits, so
// the product is exact in integers and the truncation is a shift of its
// magnitude.
int32_t exact_entry(int index, double coefficient)
{
	// Zero is settled here, which leaves the code below with a nonzero magnitude whose sign is put
	// back at the end.
	if(index == 0 || coefficient == 0) return 0;
	int exponent = 0;
	double fraction = std::frexp(std::fabs(coefficient), &exponent);
	// frexp gives a fraction from 0.5 up to 1, so scaling by 2^53 yields a whole number with no
	// bits lost.
	int64_t mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
	int64_t magnitude = mantissa * (index < 0 ? -index : index);
	// value = magnitude * 2^(exponent - 53 + 16)
	int shift = 53 - 16 - exponent;
	// For index 2 and coefficient 0.5 the magnitude is 2^53 and the shift 37, giving 65536. A
	// shift of 63 or more has no bits left to keep and is answered with 0, as shifting by 64 or
	// more is undefined.
	int64_t whole = shift >= 0 ? (shift >= 63 ? 0 : magnitude >> shift) : magnitude << -shift;
	bool negative = (index < 0) != (coefficient < 0);
	// The sign is applied after the shift, so negative values are cut toward zero: 1 * -0.1687
	// gives -11055, where shifting a negative number would give -11056.
	return static_cast<int32_t>(negative ? -whole : whole);
}

struct NamedModel
{
	int cmodel;
	const char *text;
};

constexpr NamedModel named_models[] = {
	{ CMODEL_RGB888, "RGB-8 Bit" },     { CMODEL_RGBA8888, "RGBA-8 Bit" },
	{ CMODEL_RGB161616, "RGB-16 Bit" }, { CMODEL_RGBA16161616, "RGBA-16 Bit" },
	{ CMODEL_YUV888, "YUV-8 Bit" },     { CMODEL_YUVA8888, "YUVA-8 Bit" },
	{ CMODEL_YUV161616, "YUV-16 Bit" }, { CMODEL_YUVA16161616, "YUVA-16 Bit" },
};

// Bytes per pixel, indexed by the model's number, so the order must follow the values of the
// CMODEL_ constants.
constexpr int pixel_sizes[20] = {
	1, 1, 1, 2, 2, 3, 4, 1, 0, 3, 4, 6, 8, 3, 4, 6, 8, 1, 1, 2,
};

} // namespace

void cmodel_init_yuv(cmodel_yuv_tables *tables)
{
	for(int i = 0; i < 256; i++)
	{
		tables->r_to_y[i] = exact_entry(i, 0.299);
		tables->g_to_y[i] = exact_entry(i, 0.587);
		tables->b_to_y[i] = exact_entry(i, 0.114);
		tables->r_to_u[i] = exact_entry(i, -0.1687);
		tables->g_to_u[i] = exact_entry(i, -0.332);
		// The offset of 128 sits in only one of the three tables, so adding up the entries for
		// red, green and blue includes it once.
		tables->b_to_u[i] = exact_entry(i, 0.5) + 128 * 65536;
		tables->r_to_v[i] = exact_entry(i, 0.5);
		tables->g_to_v[i] = exact_entry(i, -0.4187);
		tables->b_to_v[i] = exact_entry(i, -0.0813) + 128 * 65536;
		int d = i - 128;
		tables->v_to_r_tab[i] = exact_entry(d, 1.402);
		tables->v_to_g_tab[i] = exact_entry(d, -0.7141);
		tables->u_to_g_tab[i] = exact_entry(d, -0.3441);
		tables->u_to_b_tab[i] = exact_entry(d, 1.772);
	}
	// These pointers start at the middle entry, so they are indexed by signed chroma from -128 to
	// 127; v_to_r[-128] is v_to_r_tab[0].
	tables->v_to_r = tables->v_to_r_tab + 128;
	tables->v_to_g = tables->v_to_g_tab + 128;
	tables->u_to_g = tables->u_to_g_tab + 128;
	tables->u_to_b = tables->u_to_b_tab + 128;
}

int cmodel_calculate_pixelsize(int cmodel)
{
	if(cmodel < 0 || cmodel >= 20) return 0;
	return pixel_sizes[cmodel];
}

int cmodel_row_bytes(int cmodel, int w)
{
	if(w <= 0) return 0;
	// Two pixels share 4 bytes, so an odd width is rounded up to a full pair: w 5 takes 12 bytes.
	if(cmodel == CMODEL_YUV422) return 4 * ((w + 1) / 2);
	return cmodel_calculate_pixelsize(cmodel) * w;
}

// A model without a name is written as "RGB-8 Bit". The buffer must hold 12 bytes, the longest
// name with its terminator.
void cmodel_to_text(char *text, int cmodel)
{
	const char *name = "RGB-8 Bit";
	for(const NamedModel &model : named_models)
	{
		if(model.cmodel == cmodel) name = model.text;
	}
	std::strcpy(text, name);
}

int cmodel_from_text(const char *text)
{
	if(!text) return CMODEL_RGB888;
	for(const NamedModel &model : named_models)
	{
		// Case is ignored; a null or unknown text falls back to CMODEL_RGB888.
		if(!strcasecmp(text, model.text)) return model.cmodel;
	}
	return CMODEL_RGB888;
}

int cmodel_gx_to_x(int cmodel)
{
	// Four characters in memory order, the first in the lowest byte.
	auto fourcc = [](char a, char b, char c, char d) {
		// Going through unsigned char keeps a negative char from spreading its sign into the
		// higher bytes. 'Y', 'V', '1', '2' gives 0x32315659.
		return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned char>(a)) |
								static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
								static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
								static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24);
	};
	switch(cmodel)
	{
		case CMODEL_YUV420P: return fourcc('Y', 'V', '1', '2');
		case CMODEL_YUV422: return fourcc('Y', 'U', 'Y', '2');
	}
	// Tells the caller that the model has no matching X video format here.
	return -1;
}

int cmodel_is_planar(int cmodel)
{
	return cmodel == CMODEL_YUV420P || cmodel == CMODEL_YUV422P || cmodel == CMODEL_PLANAR_BYTE;
}
