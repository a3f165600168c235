/*
 * Turns typed text into the numbers the preferences store, names driver codes, and deletes index
 * files. The numeric rules keep no state, so they can run on every edit. Names come from small
 * tables searched by lookup, and complete_directory gives the question and the deletion the same
 * path.
 */
#include "gui/preferencerules.h"
#include "core/preferences.h"
#include "gxkit/filesystem.h"
#include "media/indexfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace PreferenceRules {

long typed_number(const char *text)
{
	if(!text) return 0;
	// strtol sets errno on overflow but does not clear it, so an old ERANGE would turn a good
	// number into 0.
	errno = 0;
	long value = strtol(text, nullptr, 10);
	return errno == ERANGE ? 0 : value;
}

long index_size(long typed) { return typed < 64000 ? 64000 : typed; }

// Limited while still a long, so a number too big for an int becomes INT_MAX instead of wrapping.
int index_count(long typed) { return static_cast<int>(std::clamp(typed, 1L, long(INT_MAX))); }

int smp_from_cpus(long typed) { return static_cast<int>(std::clamp(typed - 1, 0L, long(INT_MAX))); }

int cpus_from_smp(int smp) { return smp + 1; }

float frames_per_foot(float typed) { return typed < 1 ? 1 : typed; }

int quality_level(const Preferences &p)
{
	if(p.video_interpolate) return 3;
	if(p.video_floatingpoint) return 2;
	if(p.video_use_alpha) return 1;
	return 0;
}

// The flags add up: level 2 sets alpha and floating point and clears interpolation, which
// quality_level reads back as 2.
void set_quality_level(Preferences &p, int level)
{
	p.video_use_alpha = level >= 1;
	p.video_floatingpoint = level >= 2;
	p.video_interpolate = level >= 3;
}

namespace {

struct Name
{
	int code;
	const char *name;
};

template <size_t N>
const char *lookup(const Name (&names)[N], int code)
{
	for(const Name &n : names)
		if(n.code == code) return n.name;
	return "";
}

const Name audio_drivers[] = {
	{ 0, "OSS" }, { 1, "ESound" }, { 2, "NAS" }, { 3, "ALSA" }, { 4, "IEEE1394" }
};
const Name video_playback_drivers[] = { { 0, "X11" }, { 1, "LML 33" }, { 2, "IEEE 1394" } };
const Name video_capture_drivers[] = {
	{ 0, "Video4Linux" }, { 2, "Screencapture" }, { 3, "LML 33" }, { 4, "IEEE 1394" }
};
const Name edit_handle_modes[] = { { 0, "Drag all following edits" },
								   { 1, "Drag only one edit" },
								   { 2, "Drag source only" },
								   { 3, "No effect" } };

} // namespace

const char *audio_driver_name(int code) { return lookup(audio_drivers, code); }
const char *video_playback_driver_name(int code) { return lookup(video_playback_drivers, code); }
const char *video_capture_driver_name(int code) { return lookup(video_capture_drivers, code); }
const char *edit_handle_mode_name(int mode) { return lookup(edit_handle_modes, mode); }

std::string complete_directory(const char *directory)
{
	char path[1024];
	snprintf(path, sizeof(path), "%s", directory ? directory : "");
	FileSystem::complete_path(path);
	return path;
}

int delete_index_files(const char *directory)
{
	std::string folder = complete_directory(directory);
	DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
	if(!dir) return 0;
	// An empty folder gets no slash, since "/" would mean the root; the names then stay relative
	// and match the "." opened above.
	if(!folder.empty() && folder.back() != '/') folder += '/';
	int deleted = 0;
	while(dirent *entry = readdir(dir))
	{
		size_t length = strlen(entry->d_name);
		// The length test keeps the pointer from starting before the name.
		if(length < 4 || strcmp(entry->d_name + length - 4, ".idx")) continue;
		std::string path = folder + entry->d_name;
		// Only files that the index builder wrote go; a file that will not
		// go stays without a word.
		if(!IndexFile::is_index_file(path.c_str())) continue;
		if(!unlink(path.c_str())) deleted++;
	}
	closedir(dir);
	return deleted;
}

} // namespace PreferenceRules
