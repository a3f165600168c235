#ifndef OSTREL_VIDEODEVICEOUTPUT_H
#define OSTREL_VIDEODEVICEOUTPUT_H

#include "render/renderengine.h"

#include <memory>

class MainWindow;
class VideoDevice;

// A pass's video output on the video device: the playback driver of the
// preferences (the X11 driver draws into the video window) at the project's
// frame rate and output size.  The device is opened at each start and
// closed at each stop, so that settings changed between passes count.
class VideoDeviceOutput : public PlaybackVideoOutput
{
public:
	// With force_window the frames go to the video window whatever the
	// preferences' driver, as a render's preview does.
	explicit VideoDeviceOutput(MainWindow *mwindow, int force_window = 0);
	~VideoDeviceOutput() override;

	// 1 when the device did not open: the pass then shows nothing.
	int start_playback() override;
	int write_buffer(VFrame *frame) override;
	int stop_playback() override;
	// What the open device's driver lists.
	ArrayList<int> *get_render_strategies() override;
	// 1 while the output is shown on the screen.
	int output_visible();

private:
	MainWindow *mwindow;
	const int force_window;
	std::unique_ptr<VideoDevice> device;
};

#endif
