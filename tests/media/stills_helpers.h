#ifndef OSTREL_TESTS_MEDIA_STILLS_HELPERS_H
#define OSTREL_TESTS_MEDIA_STILLS_HELPERS_H

// Pictures for the still-image and JPEG list tests, made and judged by
// ImageMagick.

#include "gxkit/vframe.h"
#include "testhome.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace stills_test {

using Bytes = std::vector<uint8_t>;

// A smooth picture with some detail, so that JPEG's losses stay small and
// every pixel still differs from its neighbours; alpha runs across.
inline Bytes test_rgba(int w, int h, unsigned seed)
{
	Bytes pixels((size_t)w * h * 4);
	srand(seed);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			uint8_t *p = &pixels[((size_t)y * w + x) * 4];
			p[0] = (uint8_t)(x * 255 / std::max(w - 1, 1));
			p[1] = (uint8_t)(y * 255 / std::max(h - 1, 1));
			p[2] = (uint8_t)(128 + 100 * std::sin((x + y + (int)seed) * 0.3));
			p[3] = (uint8_t)((x * 7 + y * 3 + rand() % 2) & 0xff);
		}
	return pixels;
}

// A PAM file of RGBA pixels that ImageMagick reads without any choice.
inline std::string write_pam(const std::string &path, const Bytes &rgba, int w, int h)
{
	std::string text = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
					   "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
	text.append(rgba.begin(), rgba.end());
	testing_support::write_file(path, text);
	return path;
}

// ImageMagick's own decode of a picture file as 8-bit RGBA.
inline Bytes magick_rgba(const std::string &path)
{
	const std::string out =
		testing_support::command_output("convert '" + path + "' -depth 8 rgba:- 2>/dev/null");
	return Bytes(out.begin(), out.end());
}

inline Bytes frame_rgba(VFrame *frame)
{
	Bytes result;
	if(!frame || !frame->get_rows()) return result;
	for(int y = 0; y < frame->get_h(); y++)
		result.insert(result.end(), frame->get_rows()[y],
					  frame->get_rows()[y] + frame->get_w() * 4);
	return result;
}

// Peak signal-to-noise ratio of the colour channels, alpha left out.
inline double psnr_rgb(const Bytes &a, const Bytes &b)
{
	if(a.size() != b.size() || a.empty()) return 0;
	double sum = 0;
	size_t count = 0;
	for(size_t i = 0; i < a.size(); i++)
	{
		if(i % 4 == 3) continue;
		const double d = (double)a[i] - b[i];
		sum += d * d;
		count++;
	}
	if(sum == 0) return INFINITY;
	return 10 * std::log10(255.0 * 255.0 / (sum / count));
}

} // namespace stills_test

#endif
