#include "core/preferences.h"
#include "core/audioconfig.h"
#include "core/videoconfig.h"
#include "core/fixedtext.h"
#include "gxkit/defaults.h"
#include "gxkit/filesystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

template <size_t N>
void complete_directory(char (&path)[N])
{
	if(!path[0]) return;
	FileSystem::complete_path(path);
	FileSystem::add_end_slash(path);
}

}

Preferences::Preferences()
	: aconfig(new AudioConfig), vconfig(new VideoConfig)
{
	set_text(index_directory, "~/.ostrel/");
	FileSystem::complete_path(index_directory);
	index_size = 1000000;
	index_count = 20;
	cache_size = 5;
	smp = 0;
	enable_duplex = 1;
	min_meter_db = -40;
	record_write_length = 131072;
	realtime_record = 0;
	record_speed = 8;
	view_follows_playback = 1;
	playback_realtime = 0;
	playback_preload = 0;
	playback_buffer = 4096;
	playback_software_timer = 1;
	playback_read_length = 131072;
	audio_module_fragment = 4096;
	test_playback_edits = 1;
	scrub_speed = 2.0;
	video_every_frame = 0;
	video_read_length = 1;
	video_write_length = 10;
	actual_frame_rate = -1.0;
	video_floatingpoint = 0;
	video_use_alpha = 1;
	video_interpolate = 0;
	time_format = 0;
	meter_format = 0;
	edit_handle_mode[0] = 0;
	edit_handle_mode[1] = 1;
	edit_handle_mode[2] = 2;
	frames_per_foot = 16.0;
	global_plugin_dir[0] = 0;
	local_plugin_dir[0] = 0;
}

Preferences::~Preferences()
{
	delete aconfig;
	delete vconfig;
}

Preferences &Preferences::operator=(const Preferences &that)
{
	if(this == &that) return *this;
	set_text(index_directory, that.index_directory);
	index_size = that.index_size;
	index_count = that.index_count;
	cache_size = that.cache_size;
	smp = that.smp;
	*aconfig = *that.aconfig;
	enable_duplex = that.enable_duplex;
	min_meter_db = that.min_meter_db;
	record_write_length = that.record_write_length;
	realtime_record = that.realtime_record;
	record_speed = that.record_speed;
	view_follows_playback = that.view_follows_playback;
	playback_realtime = that.playback_realtime;
	playback_preload = that.playback_preload;
	playback_buffer = that.playback_buffer;
	playback_software_timer = that.playback_software_timer;
	playback_read_length = that.playback_read_length;
	audio_module_fragment = that.audio_module_fragment;
	test_playback_edits = that.test_playback_edits;
	scrub_speed = that.scrub_speed;
	*vconfig = *that.vconfig;
	video_every_frame = that.video_every_frame;
	video_read_length = that.video_read_length;
	video_write_length = that.video_write_length;
	actual_frame_rate = that.actual_frame_rate;
	video_floatingpoint = that.video_floatingpoint;
	video_use_alpha = that.video_use_alpha;
	video_interpolate = that.video_interpolate;
	time_format = that.time_format;
	meter_format = that.meter_format;
	std::copy(std::begin(that.edit_handle_mode), std::end(that.edit_handle_mode), edit_handle_mode);
	frames_per_foot = that.frames_per_foot;
	set_text(global_plugin_dir, that.global_plugin_dir);
	set_text(local_plugin_dir, that.local_plugin_dir);

	video_write_length = std::clamp(video_write_length, 1, 1000);
	min_meter_db = std::clamp(min_meter_db, -100.0f, -1.0f);
	cache_size = std::clamp(cache_size, 1L, 100L);
	frames_per_foot = std::clamp(frames_per_foot, 1.0f, 32.0f);

	complete_directory(index_directory);
	complete_directory(global_plugin_dir);
	complete_directory(local_plugin_dir);
	return *this;
}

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
		result = static_cast<int>(std::clamp(number, 0L, 65535L)) + 1;
	}
	fclose(file);
	return result - 1;
}

int Preferences::load_defaults(Defaults *defaults)
{
	set_text(index_directory, "~/.ostrel/");
	FileSystem::complete_path(index_directory);
	defaults->get("INDEX_DIRECTORY", index_directory);
	index_size = defaults->get("INDEX_SIZE", 1000000L);
	index_count = defaults->get("INDEX_COUNT", 20);
	cache_size = defaults->get("CACHE_SIZE", 5L);
	smp = calculate_smp();
	aconfig->load_defaults(defaults);
	enable_duplex = defaults->get("ENABLE_DUPLEX", 1);
	min_meter_db = defaults->get("MIN_RECORD_DB", -40);
	record_write_length = defaults->get("RECORD_WRITE_LENGTH", 131072L);
	realtime_record = defaults->get("REALTIME_RECORD", 0);
	record_speed = defaults->get("RECORD_SPEED", 8);
	view_follows_playback = defaults->get("VIEW_FOLLOWS_PLAYBACK", 1);
	playback_realtime = defaults->get("PLAYBACK_REALTIME", 0);
	playback_preload = defaults->get("PLAYBACK_PRELOAD", 0L);
	playback_buffer = defaults->get("PLAYBACK_BUFFER", 4096L);
	playback_software_timer = defaults->get("PLAYBACK_SOFTWARE_TIMER", 1);
	playback_read_length = defaults->get("PLAYBACK_READ_LENGTH", 131072L);
	audio_module_fragment = defaults->get("AUDIO_MODULE_FRAGMENT", 4096L);
	scrub_speed = defaults->get("SCRUB_SPEED", 2.0f);
	test_playback_edits = defaults->get("TEST_PLAYBACK_EDITS", 1);
	vconfig->load_defaults(defaults);
	video_every_frame = defaults->get("VIDEO_EVERY_FRAME", 0);
	video_read_length = 1;
	video_write_length = defaults->get("VIDEO_WRITE_LENGTH", 10);
	actual_frame_rate = defaults->get("ACTUAL_FRAME_RATE", -1.0f);
	video_floatingpoint = defaults->get("VIDEO_FLOATINGPOINT", 0);
	video_use_alpha = defaults->get("VIDEO_USE_ALPHA", 1);
	video_interpolate = defaults->get("VIDEO_INTERPOLATE", 0);
	time_format = defaults->get("TIME_FORMAT", 0);
	meter_format = defaults->get("METER_FORMAT", 0);
	// The meter floor was kept under an older key; the newer one wins.
	min_meter_db = defaults->get("MIN_METER_DB", static_cast<int>(min_meter_db));
	edit_handle_mode[0] = defaults->get("EDIT_HANDLE_MODE0", 0);
	edit_handle_mode[1] = defaults->get("EDIT_HANDLE_MODE1", 1);
	edit_handle_mode[2] = defaults->get("EDIT_HANDLE_MODE2", 2);
	frames_per_foot = defaults->get("FRAMES_PER_FOOT", 16.0f);
	global_plugin_dir[0] = 0;
	local_plugin_dir[0] = 0;
	defaults->get("GLOBAL_PLUGIN_DIR", global_plugin_dir);
	defaults->get("LOCAL_PLUGIN_DIR", local_plugin_dir);
	return 0;
}

int Preferences::save_defaults(Defaults *defaults)
{
	defaults->update("INDEX_DIRECTORY", index_directory);
	defaults->update("INDEX_SIZE", index_size);
	defaults->update("INDEX_COUNT", index_count);
	defaults->update("CACHE_SIZE", cache_size);
	aconfig->save_defaults(defaults);
	defaults->update("ENABLE_DUPLEX", enable_duplex);
	defaults->update("MIN_RECORD_DB", min_meter_db);
	defaults->update("RECORD_WRITE_LENGTH", record_write_length);
	defaults->update("REALTIME_RECORD", realtime_record);
	defaults->update("RECORD_SPEED", record_speed);
	defaults->update("VIEW_FOLLOWS_PLAYBACK", view_follows_playback);
	defaults->update("PLAYBACK_REALTIME", playback_realtime);
	defaults->update("PLAYBACK_PRELOAD", playback_preload);
	defaults->update("PLAYBACK_BUFFER", playback_buffer);
	defaults->update("PLAYBACK_SOFTWARE_TIMER", playback_software_timer);
	defaults->update("PLAYBACK_READ_LENGTH", playback_read_length);
	defaults->update("AUDIO_MODULE_FRAGMENT", audio_module_fragment);
	defaults->update("SCRUB_SPEED", scrub_speed);
	defaults->update("TEST_PLAYBACK_EDITS", test_playback_edits);
	vconfig->save_defaults(defaults);
	defaults->update("VIDEO_EVERY_FRAME", video_every_frame);
	defaults->update("VIDEO_WRITE_LENGTH", video_write_length);
	defaults->update("ACTUAL_FRAME_RATE", actual_frame_rate);
	defaults->update("VIDEO_FLOATINGPOINT", video_floatingpoint);
	defaults->update("VIDEO_USE_ALPHA", video_use_alpha);
	defaults->update("VIDEO_INTERPOLATE", video_interpolate);
	defaults->update("TIME_FORMAT", time_format);
	defaults->update("METER_FORMAT", meter_format);
	defaults->update("MIN_METER_DB", min_meter_db);
	defaults->update("EDIT_HANDLE_MODE0", edit_handle_mode[0]);
	defaults->update("EDIT_HANDLE_MODE1", edit_handle_mode[1]);
	defaults->update("EDIT_HANDLE_MODE2", edit_handle_mode[2]);
	defaults->update("FRAMES_PER_FOOT", frames_per_foot);
	defaults->update("GLOBAL_PLUGIN_DIR", global_plugin_dir);
	defaults->update("LOCAL_PLUGIN_DIR", local_plugin_dir);
	return 0;
}
