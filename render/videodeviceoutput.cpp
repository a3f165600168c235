/*
 * Opens, feeds and closes one video device for a pass. A device pointer that is set means an open,
 * started device: start_playback either gets that far or leaves the pointer empty, and the other
 * methods test it before they forward a call.
 */
#include "render/videodeviceoutput.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/videodevice.h"

#include <cstdio>

VideoDeviceOutput::VideoDeviceOutput(MainWindow *mwindow, int force_window)
	: mwindow(mwindow), force_window(force_window)
{
}

VideoDeviceOutput::~VideoDeviceOutput() { stop_playback(); }

int VideoDeviceOutput::start_playback()
{
	stop_playback();
	VideoConfig settings;
	// The settings are a local copy, so forcing the driver below does not change the preferences.
	if(mwindow->preferences && mwindow->preferences->vconfig)
		settings = *mwindow->preferences->vconfig;
	if(force_window) settings.video_out_driver = PLAYBACK_X11;
	device = std::make_unique<VideoDevice>(mwindow);
	if(device->open_output(&settings, mwindow->frame_rate, mwindow->output_w, mwindow->output_h))
	{
		printf("VideoDeviceOutput::start_playback: the video driver %d did not open.\n",
			   settings.video_out_driver);
		device.reset();
		return 1;
	}
	if(device->start_playback())
	{
		printf("VideoDeviceOutput::start_playback: the video device did not start.\n");
		// The device did open in this case, so it is closed before it is dropped.
		device->close_all();
		device.reset();
		return 1;
	}
	return 0;
}

int VideoDeviceOutput::write_buffer(VFrame *frame)
{
	return device ? device->write_buffer(frame) : 1;
}

int VideoDeviceOutput::stop_playback()
{
	// start_playback and the destructor both come here, with or without a device.
	if(!device) return 0;
	device->stop_playback();
	device->close_all();
	device.reset();
	return 0;
}

ArrayList<int> *VideoDeviceOutput::get_render_strategies()
{
	return device ? device->get_render_strategies() : nullptr;
}

int VideoDeviceOutput::output_visible() { return device ? device->output_visible() : 0; }
