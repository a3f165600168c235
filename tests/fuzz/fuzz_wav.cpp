// WAV files through the file layer: the probe, the header and every
// channel's samples.

#include "file_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string path = fuzz_support::write_input(data, size, "input.wav");
	Asset asset(path.c_str());
	fuzz_support::read_file(asset);
	return 0;
}
