// The DV decoder on any frame: picture in each colour model it writes, and
// sound.  A DV frame is 120000 or 144000 bytes; the input is repeated to
// that length (the size the header's system flag asks for) so that small
// inputs reach every DIF sequence.

#include "fuzz_support.h"
#include "media/colormodels/colormodels.h"
#include "media/dv/dv.h"

#include <memory>
#include <vector>

namespace {

struct DecoderDeleter
{
	void operator()(dv_decoder *decoder) const { dv_delete(decoder); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if(!size) return 0;
	// The system flag is the top bit of the header block's fourth byte.
	const bool pal = size > 3 && (data[3] & 0x80);
	const size_t bytes = pal ? DV_PAL_SIZE : DV_NTSC_SIZE;
	const int lines = pal ? 576 : 480;
	std::vector<unsigned char> frame(bytes);
	for(size_t i = 0; i < bytes; i++) frame[i] = data[i % size];

	std::unique_ptr<dv_decoder, DecoderDeleter> decoder(dv_new());
	if(!decoder) return 0;
	dv_frame_check(frame.data(), bytes);
	// A frame that is cut short is refused, not read past its end.
	dv_frame_check(frame.data(), size < bytes ? size : bytes);

	std::vector<unsigned char> packed((size_t)DV_WIDTH * lines * 3);
	unsigned char *rows[] = { packed.data() };
	dv_read_video(decoder.get(), rows, frame.data(), bytes, CMODEL_RGB888);
	dv_read_video(decoder.get(), rows, frame.data(), bytes, CMODEL_YUV888);
	std::vector<unsigned char> y((size_t)DV_WIDTH * lines), u((size_t)DV_WIDTH / 2 * lines),
		v(u.size());
	unsigned char *planes[] = { y.data(), u.data(), v.data() };
	dv_read_video(decoder.get(), planes, frame.data(), bytes, CMODEL_YUV422P);

	std::vector<int16_t> sound(1920 * 2 * 2);
	dv_read_audio(decoder.get(), sound.data(), frame.data(), bytes);
	return 0;
}
