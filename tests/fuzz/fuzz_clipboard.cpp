// Edit and automation clipboard texts from other programs, pasted into a
// small project without a main window; the result is saved again so that
// whatever was pasted is also written.

#include "core/filehtal.h"
#include "fuzz_project.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if(size > 1 << 16) return 0;
	const std::string text(reinterpret_cast<const char *>(data), size);
	fuzz_support::Project project;
	MainWindow &mwindow = project.mwindow;
	mwindow.sample_rate = 48000;
	mwindow.frame_rate = 25;
	mwindow.add_audio_track();
	mwindow.add_audio_track();
	mwindow.add_video_track();
	mwindow.to_clipboard(text.c_str());
	mwindow.paste(0, 0);
	mwindow.paste(100, 4800);
	mwindow.paste_automation();
	FileHTAL file('<', '>');
	mwindow.save(&file, 0);
	return 0;
}
