// What the video-in monitor, the channel picker and the channel editor need
// of the recording engine.
#include "devices/recordengine.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordmonitor.h"
#include "devices/videodevice.h"

// Passes channel, picture and input requests to the video device under the capture lock, and hands
// captured frames to the monitor window under a separate one. The three device requests test for a
// device before they lock. Without one, get_video_inputs answers null and the other two answer 1.
int RecordEngine::change_channel(Channel *channel)
{
	if(!vdevice || !channel) return 1;
	// Between two frames of a running capture.
	std::lock_guard<std::mutex> guard(record->capture_lock);
	return vdevice->set_channel(channel);
}

int RecordEngine::set_video_picture()
{
	if(!vdevice) return 1;
	std::lock_guard<std::mutex> guard(record->capture_lock);
	return vdevice->set_picture(record->video_brightness, record->video_hue, record->video_color,
								record->video_contrast, record->video_whiteness);
}

ArrayList<char *> *RecordEngine::get_video_inputs()
{
	if(!vdevice) return nullptr;
	std::lock_guard<std::mutex> guard(record->capture_lock);
	return vdevice->list_inputs();
}

void RecordEngine::set_video_monitor(RecordVideoWindow *monitor)
{
	// Once this returns, no monitor_frame call is still drawing into the previous window, since
	// drawing happens under the same lock.
	std::lock_guard<std::mutex> guard(monitor_lock);
	video_monitor = monitor;
}

void RecordEngine::monitor_frame(VFrame *frame)
{
	std::lock_guard<std::mutex> guard(monitor_lock);
	// The window pointer is tested under the lock that also covers its use below.
	if(!video_monitor || !record->monitor_video) return;
	int driver = mwindow && mwindow->preferences && mwindow->preferences->vconfig
					 ? mwindow->preferences->vconfig->video_in_driver
					 : VIDEO4LINUX;
	video_monitor->update(frame, driver);
}
