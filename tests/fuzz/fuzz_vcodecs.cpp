// The MOV library's picture codecs on any frame data: the input's first
// bytes choose the codec, the coded size and the depth of a one-frame
// movie that the library writes around the rest; the frame is then decoded
// as the file layer does (coded size in RGB and RGBA, and at half size).

#include "fuzz_support.h"
#include "media/colormodels/colormodels.h"
#include "media/mov/quicktime.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct HandleCloser
{
	void operator()(quicktime_handle *file) const { quicktime_close(file); }
};
using Handle = std::unique_ptr<quicktime_handle, HandleCloser>;

struct Rows
{
	Rows(int w, int h, int bytes) : data((size_t)w * h * bytes), pointers(h)
	{
		for(int y = 0; y < h; y++) pointers[y] = data.data() + (size_t)y * w * bytes;
	}
	std::vector<unsigned char> data;
	std::vector<unsigned char *> pointers;
};

const char *const codes[] = { "raw ", "png ", "yuv2", "yuv4", "yv12", "jpeg", "mjpa", "dvc " };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::Reader in(data, size);
	const uint8_t choice = in.byte();
	const char *code = codes[choice & 7];
	const int depth = (choice & 8) ? 32 : 24;
	const bool dv = choice % 8 == 7;
	const int w = dv ? 720 : 1 + in.byte() % 96;
	const int h = dv ? 480 : 1 + in.byte() % 96;

	const std::string path = fuzz_support::private_dir() + "/frame.mov";
	{
		Handle out(quicktime_open(path.c_str(), 0, 1));
		if(!out) return 0;
		if(quicktime_set_video(out.get(), 1, w, h, 25, code)) return 0;
		quicktime_set_depth(out.get(), depth, 0);
		std::vector<unsigned char> frame(in.data, in.data + in.size);
		if(frame.empty()) frame.push_back(0);
		quicktime_write_frame(out.get(), frame.data(), frame.size(), 0);
	}

	Handle file(quicktime_open(path.c_str(), 1, 0));
	if(!file || !quicktime_supported_video(file.get(), 0)) return 0;
	Rows rgb(w, h, 3), rgba(w, h, 4), half(std::max(w / 2, 1), std::max(h / 2, 1), 3);
	quicktime_set_cmodel(file.get(), CMODEL_RGB888);
	quicktime_set_video_position(file.get(), 0, 0);
	quicktime_decode_video(file.get(), rgb.pointers.data(), 0);
	quicktime_set_video_position(file.get(), 0, 0);
	quicktime_decode_scaled(file.get(), 0, 0, w, h, w, h, CMODEL_RGBA8888, rgba.pointers.data(), 0);
	quicktime_set_video_position(file.get(), 0, 0);
	quicktime_decode_scaled(file.get(), 0, 0, w, h, std::max(w / 2, 1), std::max(h / 2, 1),
							CMODEL_RGB888, half.pointers.data(), 0);
	return 0;
}
