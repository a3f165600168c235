// The picture of an undamaged DV frame as libdv decodes it, the reference
// for the glue's own decoder: planar 4:2:2, Y then U then V.
#ifndef OSTREL_TESTS_MEDIA_DV_LIBDV_REFERENCE_H
#define OSTREL_TESTS_MEDIA_DV_LIBDV_REFERENCE_H

#include <libdv/dv.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace dv_reference {

// Empty when libdv rejects the frame.
inline std::vector<unsigned char> libdv_planes(const unsigned char *frame, int height)
{
	std::vector<unsigned char> planes;
	dv_decoder_t *decoder = dv_decoder_new(0, 0, 0);
	if(!decoder) return planes;
	decoder->quality = DV_QUALITY_BEST;
	if(dv_parse_header(decoder, frame) >= 0)
	{
		std::vector<uint8_t> packed(size_t(720) * height * 2);
		uint8_t *pixels[3] = { packed.data(), nullptr, nullptr };
		int pitches[3] = { 720 * 2, 0, 0 };
		dv_decode_full_frame(decoder, frame, e_dv_color_yuv, pixels, pitches);
		const size_t luma = size_t(720) * height;
		planes.resize(luma * 2);
		for(size_t pair = 0; pair < luma / 2; pair++)
		{
			planes[2 * pair] = packed[4 * pair];
			planes[luma + pair] = packed[4 * pair + 1];
			planes[2 * pair + 1] = packed[4 * pair + 2];
			planes[luma + luma / 2 + pair] = packed[4 * pair + 3];
		}
	}
	dv_decoder_free(decoder);
	return planes;
}

inline double psnr(const unsigned char *a, const unsigned char *b, size_t n)
{
	double sum = 0;
	for(size_t i = 0; i < n; i++)
	{
		double d = double(a[i]) - b[i];
		sum += d * d;
	}
	return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

} // namespace dv_reference

#endif
