#ifndef OSTREL_VIDEOCONFIG_H
#define OSTREL_VIDEOCONFIG_H

class Defaults;
template <class Record>
struct SettingsTable;

// The video capture and playback driver settings.
class VideoConfig
{
public:
	VideoConfig();
	VideoConfig(const VideoConfig &) = delete;

	// Copies every field and limits capture_length to 1..1000.
	VideoConfig &operator=(const VideoConfig &that);
	int load_defaults(Defaults *defaults);
	int save_defaults(Defaults *defaults);
	// The rc settings of the record, one row each.
	static const SettingsTable<VideoConfig> &settings();

	int video_in_driver;
	char v4l_in_device[1024];
	char lml_in_device[1024];
	char screencapture_display[1024];
	int vfirewire_in_port;
	int vfirewire_in_channel;
	// Capture buffers.
	int capture_length;
	int video_out_driver;
	char lml_out_device[1024];
};

#endif
