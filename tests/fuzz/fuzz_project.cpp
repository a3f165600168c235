// Project files through MainWindow::load without a main window, as a new
// project and appended to the one loaded before; the result is saved again
// so that whatever was read is also written.

#include "core/filehtal.h"
#include "fuzz_project.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Other files go to the media readers, which have targets of their own.
	if(size < 6 || memcmp(data, "<HTAL>", 6)) return 0;
	const std::string path = fuzz_support::write_input(data, size, "input.htal");
	fuzz_support::Project project;
	if(project.mwindow.load(path.c_str(), 0)) return 0;
	project.mwindow.load(path.c_str(), 1);
	FileHTAL file('<', '>');
	project.mwindow.save(&file, 0);
	return 0;
}
