#ifndef OSTREL_PREFERENCERULES_H
#define OSTREL_PREFERENCERULES_H

#include <string>

class Preferences;

// The rules by which the preference pages turn what was typed into the
// values they store, and the names of the driver codes.  The pages only
// forward to these, so they hold without a window.
namespace PreferenceRules {
// A base-10 number as far as digits reach; 0 for text that is no number.
long typed_number(const char *text);
// An index file smaller than 64000 bytes is not worth keeping.
long index_size(long typed);
int index_count(long typed);
// The box counts processors; smp counts the extra ones.
int smp_from_cpus(long typed);
int cpus_from_smp(int smp);
float frames_per_foot(float typed);

// The rendering quality: 0 fastest, 1 alpha, 2 floating point alpha,
// 3 bilinear interpolation, from the highest of the three flags set.
int quality_level(const Preferences &preferences);
void set_quality_level(Preferences &preferences, int level);

// Names the popups show; an unknown code gives "".
const char *audio_driver_name(int code);
const char *video_playback_driver_name(int code);
const char *video_capture_driver_name(int code);
const char *edit_handle_mode_name(int mode);

// Deletes the index files of the folder: names ending in ".idx" that hold
// an index of this program, nothing else; a "~" at the start is the home folder.  Returns how many went.
int delete_index_files(const char *directory);
// The folder with "~" expanded, as the question names it.
std::string complete_directory(const char *directory);
} // namespace PreferenceRules

#endif
