#ifndef OSTREL_PREFERENCES_H
#define OSTREL_PREFERENCES_H

class AudioConfig;
class Defaults;
template <class Record>
struct SettingsTable;
class VideoConfig;

// Every user preference of the editor, read from and written to the rc file.
// Values read from the rc file are taken as they are; assigning a copy back
// (the preferences window's OK) applies the limits.
class Preferences
{
public:
	Preferences();
	~Preferences();
	Preferences(const Preferences &) = delete;

	// Copies every field and the driver settings, then limits
	// video_write_length to 1..1000, min_meter_db to -100..-1, cache_size to
	// 1..100, frames_per_foot to 1..32, the read and write lengths to at
	// least 1 and audio_module_fragment to at least 64, and completes the non-empty
	// directory paths with a trailing "/".
	Preferences &operator=(const Preferences &that);

	int load_defaults(Defaults *defaults);
	int save_defaults(Defaults *defaults);
	// The rc settings of the record, one row each.
	static const SettingsTable<Preferences> &settings();
	// The number after the last "processor" line of the processor table, that
	// is the processors less one; 0 when the table cannot be read.
	static int calculate_smp(const char *cpuinfo = "/proc/cpuinfo");

	char index_directory[1024];
	long index_size;
	int index_count;
	long cache_size;
	int smp;
	AudioConfig *aconfig;
	int enable_duplex;
	float min_meter_db;
	long record_write_length;
	int realtime_record;
	int record_speed;
	int view_follows_playback;
	int playback_realtime;
	long playback_preload;
	long playback_buffer;
	int playback_software_timer;
	long playback_read_length;
	long audio_module_fragment;
	int test_playback_edits;
	float scrub_speed;
	VideoConfig *vconfig;
	int video_every_frame;
	int video_read_length;
	int video_write_length;
	float actual_frame_rate;
	int video_floatingpoint;
	int video_use_alpha;
	int video_interpolate;
	int time_format;
	int meter_format;
	int edit_handle_mode[3];
	float frames_per_foot;
	char global_plugin_dir[1024];
	char local_plugin_dir[1024];
};

#endif
