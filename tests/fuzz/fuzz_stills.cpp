// JPEG, PNG and TIFF pictures through the file layer as the editor reads
// them: the probe picks the format, the picture is decoded while the file
// opens, and its frame is read full size, scaled, raw and compressed.

#include "file_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A picture larger than this is a header that claims more than it holds.
	if(size > (1 << 16)) return 0;
	const std::string path = fuzz_support::write_input(data, size, "input.still");
	Asset asset(path.c_str());
	fuzz_support::read_file(asset);
	return 0;
}
