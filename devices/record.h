#ifndef OSTREL_RECORD_H
#define OSTREL_RECORD_H

#include "gxkit/thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class Asset;
class Channel;
class Defaults;
class FileHTAL;
class MainWindow;
class RecordEngine;

// The recorder: one recording runs in its thread.  A command script handed
// over with set_script gives the recording's settings in place of its
// dialog.
class Record : public Thread
{
public:
	// x, y: where the main window's button bar puts the record button.
	Record(Defaults *defaults, MainWindow *mwindow, int x, int y);
	// Waits for a running recording to end.
	~Record() override;

	Record(const Record &) = delete;
	Record &operator=(const Record &) = delete;

	int set_script(FileHTAL *script);
	// The main window's TV channel at the current index; null when the
	// index names none.
	Channel *get_current_channel();
	// The recording's settings from the script, up to "ok"; 1 when "ok" was
	// read.
	int run_script();
	int load_defaults();
	int save_defaults();
	// The settings the recording's session may have changed, after it.
	int save_engine_defaults();

	// Asks a running take to stop; the recording then ends as usual.
	int stop_recording();
	// What the recording window's buttons do to the running take.
	int toggle_label();
	int pause_recording();
	int resume_recording();
	// Closes the recording: 0 keeps the take, 1 drops it.
	int set_done(int result);
	// Waits until the take of the recording that runs, or is about to, has
	// read `samples` from its device, or until that recording is over.
	int wait_for_samples_read(long samples);
	// The processors the running take's file was given; 0 without a take.
	int take_processors();

	MainWindow *mwindow;
	Defaults *defaults;
	int x, y;
	// Set while a recording runs; taken with one compare-and-swap, so two
	// recordings never run at once.
	std::atomic<int> busy{ 0 };
	FileHTAL *script = nullptr;

	// Settings of the next recording.
	char path[1024] = {};
	char format[1024] = {};
	char audio_compression[1024] = {};
	char video_compression[1024] = {};
	int record_audio = 1;
	int record_video = 1;
	int to_tracks = 1;
	int dither = 0;
	int signed_samples = 1;
	int byte_order = 1;
	int channels = 2;
	int quality = 80;
	int current_channel = 0;
	int bits = 16;
	int realtime = 0;
	// Kept in the rc file only.
	int duplex_status = 0;
	// The machine's processors, copied when the recording starts.
	int processors = 1;
	// Studio-range bytes expanded to full range (i x 1.1644 - 15.9885,
	// rounded and held to 0..255), for the monitor's motion-JPEG fields.
	unsigned char luma_table[256];
	// The mode, duration and monitor flags change in the recording window
	// while the capture threads read them.
	std::atomic<int> record_mode{ 0 };
	// Samples of a timed or looping take.
	std::atomic<long> duration{ 0 };
	long dc_offset[10] = {};
	std::atomic<int> monitor_audio{ 1 };
	std::atomic<int> monitor_video{ 1 };
	// The file's lengths before and after the take: the pasted range.
	long audio_start = 0, audio_end = 0;
	long video_start = 0, video_end = 0;
	// Held by the video capture around each frame it captures into a file.
	std::mutex capture_lock;
	// The capture device's picture controls, -100..100 each.
	int video_brightness = 0, video_hue = 0, video_color = 0, video_contrast = 0,
		video_whiteness = 0;
	// The capture translation and zoom the video-in monitor steers while
	// the capture threads read them.
	std::atomic<int> video_x{ 0 }, video_y{ 0 };
	std::atomic<float> video_zoom{ 1 };
	// 1 keeps the board's field order of motion-JPEG frames.
	std::atomic<int> reverse_interlace{ 0 };
	// The video-in monitor's width and whether its window is open.
	std::atomic<int> video_window_w{ 320 };
	std::atomic<int> video_window_open{ 1 };

	// The capture driver of the video settings (VIDEO_IN_DRIVER).
	int get_video_driver() const;
	// Preferences the recording reads: PLAYBACK_BUFFER (both),
	// PLAYBACK_SOFTWARE_TIMER, VIDEO_EVERY_FRAME, VIDEO_FLOATINGPOINT and
	// VIDEO_WRITE_LENGTH.
	long get_out_length() const;
	long get_out_buffersize() const;
	int get_software_positioning() const;
	int get_everyframe() const;
	int use_floatingpoint() const;
	int get_video_buffersize() const;

protected:
	void run() override;

private:
	// The record dialog and the format check until the check passes or the
	// dialog is cancelled; 1 for Cancel.  confirmed: the script ended with
	// "ok", so the dialog is skipped unless the check fails.
	int ask(int confirmed);
	// The settings as the dialog's asset, and back.
	void fill_asset(Asset &asset) const;
	void take_asset(const Asset &asset);
	// Asks before an existing file is replaced; 1 when the recording ends.
	int test_file();
	// One take into a new file, pasted into the project when it holds
	// anything.
	void record_take();
	// Runs the recording window until Save (0) or Cancel (1).
	int run_window(RecordEngine *take);

	std::mutex engine_lock;
	std::condition_variable engine_changed;
	RecordEngine *engine = nullptr;
	int take_over = 0;
};

#endif
