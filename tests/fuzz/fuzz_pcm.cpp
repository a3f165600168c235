// Headerless PCM through the file layer, as a project names it: the first
// four bytes choose the sample format the asset gives, the rest is the file.

#include "file_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const int bits[] = { 8, 16, 24, BITS_ULAW, BITS_IMA4, BITS_WMX2, 0, 32 };
	fuzz_support::Reader in(data, size);
	const uint8_t format = in.byte();
	const uint8_t channels = in.byte();
	const uint8_t header = in.byte();
	const uint8_t rate = in.byte();
	const std::string path = fuzz_support::write_input(in.data, in.size, "input.raw");

	Asset asset(path.c_str());
	asset.format = FILE_PCM;
	asset.audio_data = 1;
	asset.bits = bits[format & 7];
	asset.signed_ = (format >> 3) & 1;
	asset.byte_order = (format >> 4) & 1;
	// Zero to nine channels: none at all is a case of its own.
	asset.channels = channels % 10;
	asset.header = header;
	asset.sample_rate = rate * 1000;
	fuzz_support::read_file(asset);
	return 0;
}
