/*
 * Ties each stored preference to its rc key, default and limits through one table of rows, which
 * the constructor, load, save and assignment all go through. A new setting therefore needs a field
 * and a row, and no code in those methods. The audio and video driver records are separate objects
 * owned here, and load and save pass the same Defaults on to them.
 */
#include "core/preferences.h"
#include "core/audioconfig.h"
#include "core/settingstable.h"
#include "core/videoconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

using P = Preferences;

const SettingRule DIRECTORY{ .directory = true };
// The meter floor was kept under an older key, and as a whole number.
// The engines divide by the buffer lengths and loop over them.
const SettingRule LENGTH{ .min = 1 };
const SettingRule FRAGMENT{ .min = 64 };
const SettingRule METER_FLOOR{ .min = -100, .max = -1, .old_key = "MIN_RECORD_DB", .whole = true };

// smp and video_read_length are not stored; the driver records have tables
// of their own.
const Setting<Preferences> rows[] = {
	{ "INDEX_DIRECTORY", field<&P::index_directory>, "~/.ostrel/", DIRECTORY },
	{ "INDEX_SIZE", field<&P::index_size>, 1000000 },
	{ "INDEX_COUNT", field<&P::index_count>, 20 },
	{ "CACHE_SIZE", field<&P::cache_size>, 5, { .min = 1, .max = 100 } },
	{ "ENABLE_DUPLEX", field<&P::enable_duplex>, 1 },
	{ "MIN_METER_DB", field<&P::min_meter_db>, -40, METER_FLOOR },
	{ "RECORD_WRITE_LENGTH", field<&P::record_write_length>, 131072, LENGTH },
	{ "REALTIME_RECORD", field<&P::realtime_record>, 0 },
	{ "RECORD_SPEED", field<&P::record_speed>, 8 },
	{ "VIEW_FOLLOWS_PLAYBACK", field<&P::view_follows_playback>, 1 },
	{ "PLAYBACK_REALTIME", field<&P::playback_realtime>, 0 },
	{ "PLAYBACK_PRELOAD", field<&P::playback_preload>, 0 },
	{ "PLAYBACK_BUFFER", field<&P::playback_buffer>, 4096 },
	{ "PLAYBACK_SOFTWARE_TIMER", field<&P::playback_software_timer>, 1 },
	{ "PLAYBACK_READ_LENGTH", field<&P::playback_read_length>, 131072, LENGTH },
	{ "AUDIO_MODULE_FRAGMENT", field<&P::audio_module_fragment>, 4096, FRAGMENT },
	{ "TEST_PLAYBACK_EDITS", field<&P::test_playback_edits>, 1 },
	{ "SCRUB_SPEED", field<&P::scrub_speed>, 2.0f },
	{ "VIDEO_EVERY_FRAME", field<&P::video_every_frame>, 0 },
	{ "VIDEO_WRITE_LENGTH", field<&P::video_write_length>, 10, { .min = 1, .max = 1000 } },
	{ "ACTUAL_FRAME_RATE", field<&P::actual_frame_rate>, -1.0f },
	{ "VIDEO_FLOATINGPOINT", field<&P::video_floatingpoint>, 0 },
	{ "VIDEO_USE_ALPHA", field<&P::video_use_alpha>, 1 },
	{ "VIDEO_INTERPOLATE", field<&P::video_interpolate>, 0 },
	{ "TIME_FORMAT", field<&P::time_format>, 0 },
	{ "METER_FORMAT", field<&P::meter_format>, 0 },
	{ "EDIT_HANDLE_MODE0", field<&P::edit_handle_mode, 0>, 0 },
	{ "EDIT_HANDLE_MODE1", field<&P::edit_handle_mode, 1>, 1 },
	{ "EDIT_HANDLE_MODE2", field<&P::edit_handle_mode, 2>, 2 },
	{ "FRAMES_PER_FOOT", field<&P::frames_per_foot>, 16.0f, { .min = 1, .max = 32 } },
	{ "GLOBAL_PLUGIN_DIR", field<&P::global_plugin_dir>, "", DIRECTORY },
	{ "LOCAL_PLUGIN_DIR", field<&P::local_plugin_dir>, "", DIRECTORY },
};

} // namespace

// The table is built on the first call and shared from then on; C++ makes that first construction
// happen once even with several threads.
const SettingsTable<Preferences> &Preferences::settings()
{
	static const SettingsTable<Preferences> table{ rows };
	return table;
}

// smp and video_read_length have no row, so reset does not reach them and they get their values
// here.
Preferences::Preferences()
	: smp(0), aconfig(new AudioConfig), vconfig(new VideoConfig), video_read_length(1)
{
	settings().reset(*this);
}

Preferences::~Preferences()
{
	delete aconfig;
	delete vconfig;
}

// The driver records are copied by content into the ones this object already owns. Copying the
// pointers instead would leak the old records and make two destructors delete the same ones.
Preferences &Preferences::operator=(const Preferences &that)
{
	if(this == &that) return *this;
	settings().copy(*this, that);
	smp = that.smp;
	video_read_length = that.video_read_length;
	*aconfig = *that.aconfig;
	*vconfig = *that.vconfig;
	return *this;
}

// Each matching line overwrites the result, so the last one counts: "processor : 3" gives 4 and
// the method returns 3. A table without such a line gives 0, like one that cannot be opened.
int Preferences::calculate_smp(const char *cpuinfo)
{
	FILE *file = fopen(cpuinfo, "r");
	if(!file) return 0;
	int result = 1;
	char line[1024];
	while(fgets(line, sizeof(line), file))
	{
		if(strncasecmp(line, "processor", 9)) continue;
		const char *colon = strchr(line, ':');
		if(!colon) continue;
		long number = strtol(colon + 1, nullptr, 10);
		// The clamp comes before the cast, so a huge or negative number cannot spoil the int.
		result = static_cast<int>(std::clamp(number, 0L, 65535L)) + 1;
	}
	fclose(file);
	return result - 1;
}

int Preferences::load_defaults(Defaults *defaults)
{
	settings().load(*this, defaults);
	// Counted afresh on each load, since the rc file may come from another machine.
	smp = calculate_smp();
	video_read_length = 1;
	aconfig->load_defaults(defaults);
	vconfig->load_defaults(defaults);
	return 0;
}

int Preferences::save_defaults(Defaults *defaults)
{
	settings().save(*this, defaults);
	aconfig->save_defaults(defaults);
	vconfig->save_defaults(defaults);
	return 0;
}
