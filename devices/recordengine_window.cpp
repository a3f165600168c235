// What the recording window reads and changes through the recording engine.
#include "core/asset.h"
#include "core/mainwindow.h"
#include "gxkit/windowlock.h"
#include "core/preferences.h"
#include "devices/audiodevice.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "devices/recordmonitor.h"
#include "gxkit/errorbox.h"
#include "gxkit/units.h"
#include "media/file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Carries settings and readings between the recording window and the engine. What the user changes
// goes into the shared record, while format details come from the asset or, for display choices,
// from the main window's preferences with fixed fallbacks. The window pointer is atomic and is
// loaded once into a local where it is both tested and used, so a set_gui in between cannot turn
// it null halfway.
int RecordEngine::set_gui(RecordGUI *window)
{
	gui = window;
	if(window) update_position(current_position);
	return 0;
}

int RecordEngine::lock_window()
{
	if(RecordGUI *window = gui.load()) window->lock_window();
	return 0;
}

int RecordEngine::unlock_window()
{
	if(RecordGUI *window = gui.load()) window->unlock_window();
	return 0;
}

int RecordEngine::file_holds_anything()
{
	// Only streams being recorded count. The frame rate is tested first because the video length
	// is asked for in that rate.
	if(!file) return 0;
	return (record->record_audio && file->get_audio_length() > 0) ||
		   (record->record_video && asset->frame_rate > 0 &&
			file->get_video_length(asset->frame_rate) > 0);
}

void RecordEngine::show_disk_full(const char *operation)
{
	printf("%s: No space left on disk.\n", operation);
	// The console gets the message in any case; the box needs a main window that has a GUI.
	if(!mwindow || !mwindow->gui) return;
	ErrorBox box(mwindow->display);
	box.create_objects("No space left on disk.");
	box.run_window();
}

int RecordEngine::set_record_mode(const char *text)
{
	record->record_mode = text_to_mode(text);
	return 0;
}

int RecordEngine::get_record_mode() { return record->record_mode; }

int RecordEngine::get_record_mode(char *text)
{
	// The caller supplies the buffer and must make it large enough for the mode's name.
	mode_to_text(text, record->record_mode);
	return record->record_mode;
}

int RecordEngine::set_loop_duration()
{
	RecordGUI *window = gui.load();
	if(!window || !window->loop_hr) return 1;
	// atol gives 0 for empty or non-numeric text, so a blank box adds nothing.
	long hours = atol(window->loop_hr->get_text());
	long minutes = atol(window->loop_min->get_text());
	long seconds = atol(window->loop_sec->get_text());
	// The duration is kept in samples: 1 hour, 2 minutes and 3 seconds at 48000 are 3723 * 48000 =
	// 178704000.
	record->duration =
		static_cast<long>(get_samplerate()) * (seconds + minutes * 60 + hours * 3600);
	return 0;
}

long RecordEngine::get_loop_duration() { return record->duration; }

int RecordEngine::set_monitor_audio(int value)
{
	record->monitor_audio = value;
	RecordGUI *window = gui.load();
	// A change that came from the check box itself already matches, so it is not written back.
	if(window && window->monitor_audio && window->monitor_audio->get_value() != value)
		window->monitor_audio->update(value);
	return 0;
}

int RecordEngine::set_monitor_video(int value)
{
	RecordGUI *window = gui.load();
	RecordVideoWindow *monitor = window ? window->monitor_video_window.get() : nullptr;
	// This reads the old monitor_video, so it must come before the new value is stored below. The
	// window is shown only on a change from off to on while it is not yet open.
	if(!record->monitor_video && value && !record->video_window_open && monitor && monitor->gui)
	{
		GX_WindowLock hold(monitor->gui);
		monitor->gui->show_window();
	}
	if(window && window->monitor_video && window->monitor_video->get_value() != value)
		window->monitor_video->update(value);
	record->monitor_video = value;
	// Switching the monitor off leaves this flag as it is, so the window still counts as open.
	if(value) record->video_window_open = 1;
	return 0;
}

int RecordEngine::calibrate_dc_offset()
{
	if(!adevice) return 0;
	// The measured offsets go into the record's own array, with the recording window as the view
	// that shows progress.
	return adevice->get_dc_offset(record->dc_offset, gui.load());
}

int RecordEngine::calibrate_dc_offset(long value, int channel)
{
	// The channel indexes dc_offset, so values outside the array are dropped before the device or
	// the record sees them.
	if(!adevice || channel < 0 || channel >= DC_OFFSET_CHANNELS) return 0;
	adevice->set_dc_offset(value, channel);
	record->dc_offset[channel] = value;
	return 0;
}

long RecordEngine::get_dc_offset(int channel)
{
	if(channel < 0 || channel >= DC_OFFSET_CHANNELS) return 0;
	return record->dc_offset[channel];
}

int RecordEngine::get_samplerate() { return asset->sample_rate; }

int RecordEngine::get_bits() { return asset->bits; }

int RecordEngine::get_input_channels() { return asset->channels; }

int RecordEngine::get_format(char *text)
{
	const char *name = File::formattostr(mwindow ? mwindow->plugindb : nullptr, asset->format);
	// A format without a name becomes an empty string.
	strcpy(text, name ? name : "");
	return 0;
}

// Gives the sample's bit count when dither is 1 and 0 when it is 0.
int RecordEngine::get_dither() { return record->dither * asset->bits; }

// The main window's rate takes precedence over the asset's.
float RecordEngine::get_frame_rate() { return mwindow ? mwindow->frame_rate : asset->frame_rate; }

float RecordEngine::get_frames_per_foot()
{
	return mwindow && mwindow->preferences ? mwindow->preferences->frames_per_foot : 16;
}

int RecordEngine::get_time_format()
{
	return mwindow && mwindow->preferences ? mwindow->preferences->time_format : TIME_HMS;
}

int RecordEngine::get_vu_format()
{
	return mwindow && mwindow->preferences ? mwindow->preferences->meter_format : 0;
}

float RecordEngine::get_min_db()
{
	return mwindow && mwindow->preferences ? mwindow->preferences->min_meter_db : -40;
}

int RecordEngine::get_meter_speed()
{
	int speed = mwindow && mwindow->preferences ? mwindow->preferences->record_speed : 8;
	// A stored speed of 0 or less becomes 1 before the meters' hold counts are worked out from it.
	return std::max(speed, 1);
}
