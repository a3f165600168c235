// The motion-JPEG engine's decompressor on any data: one or two fields,
// with or without a field marker, into packed and planar frames.  The first
// three bytes choose the frame size and the layout, the rest is the frame.

#include "fuzz_support.h"
#include "media/colormodels/colormodels.h"
#include "media/mov/mjpeg.h"

#include <memory>
#include <vector>

namespace {

struct EngineDeleter
{
	void operator()(mjpeg_t *engine) const { mjpeg_delete(engine); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const int models[] = { CMODEL_RGB888,  CMODEL_RGBA8888, CMODEL_YUV888, CMODEL_YUV420P,
								  CMODEL_YUV422P, CMODEL_BGR8888,  CMODEL_RGB565, CMODEL_YUV422 };
	fuzz_support::Reader in(data, size);
	const int w = 1 + in.byte();
	const int h = 1 + in.byte();
	const uint8_t flags = in.byte();
	const int fields = 1 + (flags & 1);
	const int model = models[(flags >> 1) & 7];
	const int cpus = 1 + ((flags >> 4) & 1);

	std::unique_ptr<mjpeg_t, EngineDeleter> engine(mjpeg_new(w, h, fields));
	if(!engine) return 0;
	const unsigned char *frame = in.data;
	const int bytes = (int)in.size;
	int second = 0;
	if(flags & 0x20)
		second = mjpeg_get_quicktime_field2(frame, bytes);
	else if(flags & 0x40)
		second = mjpeg_find_second_field(frame, bytes);

	if(cmodel_is_planar(model))
	{
		const int chroma_rows = model == CMODEL_YUV420P ? (h + 1) / 2 : h;
		std::vector<unsigned char> y((size_t)w * h), u((size_t)(w + 1) / 2 * chroma_rows),
			v(u.size());
		unsigned char *planes[] = { y.data(), u.data(), v.data() };
		mjpeg_decompress(engine.get(), frame, bytes, second, planes, y.data(), u.data(), v.data(),
						 model, cpus);
	}
	else
	{
		const size_t row_bytes = cmodel_row_bytes(model, w);
		std::vector<unsigned char> pixels(row_bytes * h);
		std::vector<unsigned char *> rows(h);
		for(int i = 0; i < h; i++) rows[i] = pixels.data() + (size_t)i * row_bytes;
		mjpeg_decompress(engine.get(), frame, bytes, second, rows.data(), nullptr, nullptr, nullptr,
						 model, cpus);
	}
	return 0;
}
