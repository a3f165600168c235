// MPEG streams through the stream library: the probe, the demultiplexer,
// and the first frames and samples of every track, decoded where a decoder
// exists.  The first input byte picks the file name's extension, which
// steers the probe.

#include "fuzz_support.h"
#include "plugins/mpeg/stream/dorv.h"

#include <algorithm>
#include <vector>

// Pictures up to the size of the seeds' and a little more: a mutated size
// field of thousands of lines would make each input take many times longer
// to convert, and the decoding is the same at any size.
constexpr int64_t max_pixels = 720 * 576;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const char *names[] = { "input.mpg", "input.vob", "input.ts", "input.m2v",
								   "input.mp2", "input.ac3", "input.mp3" };
	fuzz_support::Reader params(data, size);
	const char *name = names[params.byte() % (sizeof(names) / sizeof(names[0]))];
	const std::string path = fuzz_support::write_input(params.data, params.size, name);
	if(!dorv_check_sig(path.c_str())) return 0;
	dorv_t *file = dorv_open(path.c_str());
	if(!file) return 0;

	for(int stream = 0; stream < dorv_video_streams(file); stream++)
	{
		const int w = dorv_video_width(file, stream), h = dorv_video_height(file, stream);
		if(w <= 0 || h <= 0 || (int64_t)w * h > max_pixels) continue;
		std::vector<uint8_t> pixels((size_t)w * h * 3);
		std::vector<uint8_t *> rows(h);
		for(int i = 0; i < h; i++) rows[i] = pixels.data() + (size_t)i * w * 3;
		// Few reads an input, so that many inputs a second are tried: the
		// decoder alone has a target of its own (fuzz_mpegvideo).
		const int64_t frames = std::min<int64_t>(dorv_video_length(file, stream), 2);
		for(int64_t f = 0; f < frames; f++)
			dorv_read_frame(file, rows.data(), 0, 0, w, h, w, h, 0, stream);
		dorv_set_video_position(file, 0, stream);
		dorv_read_frame(file, rows.data(), 0, 0, w, h, w, h, 0, stream);
	}
	for(int stream = 0; stream < dorv_audio_streams(file); stream++)
	{
		const int channels = std::min(dorv_audio_channels(file, stream), 2);
		std::vector<float> samples(2048);
		for(int channel = 0; channel < channels; channel++)
		{
			dorv_set_audio_position(file, 0, stream);
			dorv_read_audio(file, samples.data(), channel, (int64_t)samples.size(), stream);
		}
	}
	dorv_close(file);
	return 0;
}
