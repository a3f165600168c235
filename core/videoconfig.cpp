#include "core/videoconfig.h"
#include "core/fixedtext.h"
#include "gxkit/defaults.h"

#include <algorithm>
#include <cstdio>

VideoConfig::VideoConfig()
{
	video_in_driver = 0;
	set_text(v4l_in_device, "/dev/video");
	set_text(lml_in_device, "/dev/mvideo/stream");
	screencapture_display[0] = 0;
	vfirewire_in_port = 0;
	vfirewire_in_channel = 63;
	capture_length = 10;
	video_out_driver = 0;
	set_text(lml_out_device, "/dev/mvideo/stream");
}

VideoConfig &VideoConfig::operator=(const VideoConfig &that)
{
	if(this == &that) return *this;
	video_in_driver = that.video_in_driver;
	set_text(v4l_in_device, that.v4l_in_device);
	set_text(lml_in_device, that.lml_in_device);
	set_text(screencapture_display, that.screencapture_display);
	vfirewire_in_port = that.vfirewire_in_port;
	vfirewire_in_channel = that.vfirewire_in_channel;
	capture_length = std::clamp(that.capture_length, 1, 1000);
	video_out_driver = that.video_out_driver;
	set_text(lml_out_device, that.lml_out_device);
	return *this;
}

int VideoConfig::load_defaults(Defaults *defaults)
{
	video_in_driver = defaults->get("VIDEO_IN_DRIVER", 0);
	set_text(v4l_in_device, "/dev/video");
	defaults->get("V4L_IN_DEVICE", v4l_in_device);
	set_text(lml_in_device, "/dev/mvideo/stream");
	defaults->get("LML_IN_DEVICE", lml_in_device);
	screencapture_display[0] = 0;
	defaults->get("SCREENCAPTURE_DISPLAY", screencapture_display);
	vfirewire_in_port = defaults->get("VFIREWIRE_IN_PORT", 0);
	vfirewire_in_channel = defaults->get("VFIREWIRE_IN_CHANNEL", 63);
	capture_length = defaults->get("VIDEO_CAPTURE_LENGTH", 10);
	video_out_driver = defaults->get("VIDEO_OUT_DRIVER", 0);
	set_text(lml_out_device, "/dev/mvideo/stream");
	defaults->get("LML_OUT_DEVICE", lml_out_device);
	return 0;
}

int VideoConfig::save_defaults(Defaults *defaults)
{
	defaults->update("VIDEO_IN_DRIVER", video_in_driver);
	defaults->update("V4L_IN_DEVICE", v4l_in_device);
	defaults->update("LML_IN_DEVICE", lml_in_device);
	defaults->update("SCREENCAPTURE_DISPLAY", screencapture_display);
	defaults->update("VFIREWIRE_IN_PORT", vfirewire_in_port);
	defaults->update("VFIREWIRE_IN_CHANNEL", vfirewire_in_channel);
	defaults->update("VIDEO_CAPTURE_LENGTH", capture_length);
	defaults->update("VIDEO_OUT_DRIVER", video_out_driver);
	defaults->update("LML_OUT_DEVICE", lml_out_device);
	return 0;
}
