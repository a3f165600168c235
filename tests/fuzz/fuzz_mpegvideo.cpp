// The MPEG video decoder alone: an elementary stream (a sequence start code
// is put in front when the input lacks one) read frame by frame with one to
// three slice workers, straight, cropped and scaled, in both colour models,
// with a seek back and one forward.  The first input byte picks the workers
// and the reads.

#include "fuzz_support.h"
#include "plugins/mpeg/stream/dorv.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Pictures up to the size of the seeds' and a little more: a mutated size
// field of thousands of lines would make each input take many times longer
// to convert, and the decoding is the same at any size.
constexpr int64_t max_pixels = 352 * 288;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::Reader params(data, size);
	const uint8_t choice = params.byte();
	std::string bytes((const char *)params.data, params.size);
	static const char sequence[4] = { 0, 0, 1, (char)0xb3 };
	if(bytes.size() < 4 || memcmp(bytes.data(), sequence, 4)) bytes.insert(0, sequence, 4);
	const std::string path =
		fuzz_support::write_input((const uint8_t *)bytes.data(), bytes.size(), "input.m2v");
	dorv_t *file = dorv_open(path.c_str());
	if(!file) return 0;
	dorv_set_cpus(file, 1 + choice % 3);
	if(dorv_video_streams(file) > 0)
	{
		const int w = dorv_video_width(file, 0), h = dorv_video_height(file, 0);
		if(w > 0 && h > 0 && (int64_t)w * h <= max_pixels)
		{
			std::vector<uint8_t> pixels((size_t)w * h * 4);
			std::vector<uint8_t *> rows(h);
			for(int i = 0; i < h; i++) rows[i] = pixels.data() + (size_t)i * w * 4;
			const int model = choice & 8 ? 4 : 3;
			const int64_t frames = std::min<int64_t>(dorv_video_length(file, 0), 6);
			for(int64_t f = 0; f < frames; f++)
			{
				// Straight first, then from the middle to a small size, then cropped
				// and scaled (small outputs keep the conversion, which every
				// picture goes through, from taking most of the time).
				const int small_w = std::min(w, 40), small_h = std::min(h, 24);
				switch(f ? 1 + (f + (choice >> 4)) % 2 : 0)
				{
					case 0: dorv_read_frame(file, rows.data(), 0, 0, w, h, w, h, model, 0); break;
					case 1:
						dorv_read_frame(file, rows.data(), w / 4, h / 4, std::max(1, w / 2),
										std::max(1, h / 2), small_w, small_h, model, 0);
						break;
					default:
						dorv_read_frame(file, rows.data(), 1, 1, w - 1, h - 1, small_w, small_h,
										model, 0);
						break;
				}
			}
			if(choice & 4)
			{
				const int small_w = std::min(w, 40), small_h = std::min(h, 24);
				dorv_set_video_position(file, 1, 0);
				dorv_read_frame(file, rows.data(), 0, 0, w, h, small_w, small_h, model, 0);
				dorv_set_video_position(file, 40, 0);
				dorv_read_frame(file, rows.data(), 0, 0, w, h, small_w, small_h, model, 0);
			}
		}
	}
	dorv_close(file);
	return 0;
}
