/*
 * Holds the video driver settings in one table that ties each saved key to a field and its
 * default. Construction, assignment, loading and saving all go through this table, so they cover
 * the same fields.
 */
#include "core/videoconfig.h"
#include "core/settingstable.h"

namespace {

using V = VideoConfig;

// A field without a row here would be neither initialised nor copied, loaded or saved.
const Setting<VideoConfig> rows[] = {
	{ "VIDEO_IN_DRIVER", field<&V::video_in_driver>, 0 },
	{ "V4L_IN_DEVICE", field<&V::v4l_in_device>, "/dev/video" },
	{ "LML_IN_DEVICE", field<&V::lml_in_device>, "/dev/mvideo/stream" },
	{ "SCREENCAPTURE_DISPLAY", field<&V::screencapture_display>, "" },
	{ "VFIREWIRE_IN_PORT", field<&V::vfirewire_in_port>, 0 },
	{ "VFIREWIRE_IN_CHANNEL", field<&V::vfirewire_in_channel>, 63 },
	{ "VIDEO_CAPTURE_LENGTH", field<&V::capture_length>, 10, { .min = 1, .max = 1000 } },
	{ "VIDEO_OUT_DRIVER", field<&V::video_out_driver>, 0 },
	{ "LML_OUT_DEVICE", field<&V::lml_out_device>, "/dev/mvideo/stream" },
};

} // namespace

const SettingsTable<VideoConfig> &VideoConfig::settings()
{
	// Built on the first call and shared by all configurations afterwards.
	static const SettingsTable<VideoConfig> table{ rows };
	return table;
}

VideoConfig::VideoConfig() { settings().reset(*this); }

VideoConfig &VideoConfig::operator=(const VideoConfig &that)
{
	if(this != &that) settings().copy(*this, that);
	return *this;
}

int VideoConfig::load_defaults(Defaults *defaults)
{
	settings().load(*this, defaults);
	return 0;
}

int VideoConfig::save_defaults(Defaults *defaults)
{
	settings().save(*this, defaults);
	return 0;
}
