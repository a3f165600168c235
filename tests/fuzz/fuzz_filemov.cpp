// MOV files through the file layer as the editor reads them: the probe and
// header, every channel's samples and every layer's frames.

#include "file_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string path = fuzz_support::write_input(data, size, "input.mov");
	Asset asset(path.c_str());
	asset.format = FILE_MOV;
	fuzz_support::read_file(asset);
	return 0;
}
