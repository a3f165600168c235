#ifndef OSTREL_RECORDENGINE_H
#define OSTREL_RECORDENGINE_H

#include "gxkit/timer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class Asset;
class AudioDevice;
class Channel;
class File;
class FileHTAL;
class MainWindow;
class Record;
class RecordAudio;
class RecordGUI;
class RecordLabels;
class RecordPreview;
class RecordThread;
class RecordVideo;
class VideoDevice;
class VFrame;
class RecordVideoWindow;
template <class T>
class ArrayList;

// Recording modes of a take.
enum RecordMode
{
	RECORD_UNTIMED = 0,
	RECORD_TIMED = 1,
	RECORD_LOOP = 2
};

// Drives one use of the recorder: owns the input devices and the capture
// thread of the take, and keeps the take's position in samples at the
// project rate.
class RecordEngine
{
public:
	RecordEngine(MainWindow *mwindow, Record *record, File *file, Asset *asset,
				 RecordLabels *labels = nullptr);
	// Stops and joins a running take before the devices go.
	~RecordEngine();
	RecordEngine(const RecordEngine &) = delete;
	RecordEngine &operator=(const RecordEngine &) = delete;

	// Position at the end of what the file already holds.
	int initialize();
	// duplex 1: with ENABLE_DUPLEX and a playable audio track the output
	// opens too, for the project's playback during the take.
	int open_input_devices(int duplex = 0);
	int close_input_devices();
	// The window the engine draws into; null for none.  Shows the current
	// position in it.
	int set_gui(RecordGUI *gui);
	RecordGUI *get_gui() { return gui.load(); }
	// The recording window's lock; nothing without a window.
	int lock_window();
	int unlock_window();
	// Opens the input devices and starts the monitor pass, which comes
	// back whenever a take or preview ends, until the window closes.
	int start_monitor();
	// The monitor pass's clock; -1 when it does not run.
	long absolute_monitor_position();
	// Ends the monitor pass for good, paused or not.
	int end_monitor();
	std::atomic<int> monitoring{ 0 };
	std::atomic<int> duplex_playing{ 0 };
	// The output direction opened with the take's input.
	int duplex_output = 0;
	int stop_duplex();
	// Starts a take; nothing while one runs or after the file was lost.
	// duplex 1 also plays the project's affected range while recording.
	int start_saving(int duplex = 0);
	// A take of one frame (video without audio only).
	int save_frame();
	// Asks a running take to stop, from any thread.
	int request_stop();
	// Stops a running take and waits for its capture threads, else stops a
	// preview.  final 1: the session is ending.
	int stop_operation(int final = 0);
	// Ends the capture threads of a running take and closes the devices;
	// what was captured is in the file.  The take goes on at the file's end
	// with resume_recording.
	int pause_recording();
	int resume_recording();
	// Ends the session: a running or paused take is stopped, and the
	// recording is kept (result 0) or dropped (1).
	int set_done(int result);
	// Waits until the take ends by itself or is stopped; a paused take has
	// not ended.  The result of set_done, else 0.
	int wait_for_completion();
	// Waits until the take has read `samples` from the device, or has ended.
	int wait_for_samples_read(long samples);
	// Closes, deletes and reopens the file for a fresh take; 1 when it could
	// not be opened again, after which no take starts.
	int start_over();
	// The second part of a record script, up to "ok"; 1 when "ok" was read.
	int run_script(FileHTAL *script);

	// Plays the file from the current position to its end; the position
	// follows what is heard.  Nothing while a take runs.
	int start_preview();
	int stop_preview();
	int wait_for_preview();
	// Called by the preview as it ends.
	void preview_ended();
	int open_output_devices();
	int close_output_devices();
	// Stops what runs and moves the position, as the transport buttons do.
	int set_position(long position);
	// The preview's clock in samples; -1 when none plays.
	long absolute_preview_position();

	// Marks or removes a label at the current position.
	int toggle_label();
	// Move the position to the nearest label before or after it; nothing
	// while a take runs.
	int goto_prev_label();
	int goto_next_label();

	long get_in_length();
	// The mode by name ("untimed", "timed", "loop") or as its code.
	int set_record_mode(const char *text);
	int get_record_mode();
	int get_record_mode(char *text);
	// The duration from the window's hours, minutes and seconds boxes.
	int set_loop_duration();
	long get_loop_duration();
	// Store the recorder's flags and show them in the window's boxes.
	int set_monitor_audio(int value);
	int set_monitor_video(int value);
	// Measures the DC offset of every input channel into the recorder's
	// offsets and the window's boxes.
	int calibrate_dc_offset();
	// Sets one channel's offset.
	int calibrate_dc_offset(long value, int channel);
	long get_dc_offset(int channel);
	// Meter updates a peak mark and the over light hold.
	static int get_meter_peak_hold(int speed) { return speed * 2; }
	static int get_meter_over_hold(int speed) { return speed * 15; }
	int get_samplerate();
	int get_bits();
	int get_input_channels();
	int get_format(char *text);
	// The recorder's dither flag times the bits.
	int get_dither();
	float get_frame_rate();
	float get_frames_per_foot();
	int get_time_format();
	int get_vu_format();
	float get_min_db();
	int get_meter_speed();
	static int text_to_mode(const char *text);
	// The mode's name; other codes leave the text as it is.
	static void mode_to_text(char *text, int mode);
	// The duration of timed and looping takes as hours, minutes and seconds.
	long get_loop_hr();
	long get_loop_min();
	long get_loop_sec();
	// The interval of a held fast button: 100 ms, then quicker the longer
	// it is held, down to 5 ms.
	int reset_current_delay();
	int get_current_delay();
	int update_position(long position);
	long absolute_record_position();
	// 1 when the file holds any recorded audio or video.
	int file_holds_anything();
	// A write of the take failed: the terminal and, with the editor's
	// window, an error box the caller waits on say "No space left on disk.".
	void show_disk_full(const char *operation);

	// Called by each capture thread as it ends; the take is over when all
	// have.
	void samples_were_read(long total);
	void take_ended();

	MainWindow *mwindow;
	Record *record;
	File *file;
	Asset *asset;
	RecordLabels *labels;
	std::unique_ptr<AudioDevice> adevice;
	std::unique_ptr<VideoDevice> vdevice;
	std::unique_ptr<RecordAudio> record_audio;
	std::unique_ptr<RecordVideo> record_video;
	// Made by initialize; goes before the devices it plays through.
	std::unique_ptr<RecordPreview> preview;
	std::atomic<int> previewing{ 0 };
	Timer preview_timer;
	// The clock of a take without sound.
	Timer record_timer;
	// Written by the capture threads and read by the others.
	std::atomic<int> recording{ 0 };
	int file_failed = 0;
	std::atomic<long> current_position{ 0 };
	std::atomic<long> total_length{ -1 };
	// The labels around the position, as a window would show them.
	std::atomic<long> prev_label_shown{ -1 }, next_label_shown{ -1 };

	// The file's positions follow the take's position.
	void move_file_to(long position);

private:
	// The caller holds pass_lock.
	int resume_monitor();
	int pause_monitor();
	// Brings monitoring back after a take or preview that ended by itself.
	void wake_keeper();
	void keep_monitor();
	// The transport shows what runs.
	int show_activity();

	std::unique_ptr<RecordThread> monitor_pass;
	Timer monitor_timer;
	// Serialises the starts and stops of takes, previews and monitoring.
	std::mutex pass_lock;
	int monitor_wanted = 0;
	std::thread keeper;
	std::mutex keeper_lock;
	std::condition_variable keeper_wake;
	int keeper_signal = 0, keeper_quit = 0;
	// Read by the capture and preview threads.
	std::atomic<RecordGUI *> gui{ nullptr };

	// The labels are marked from the window's thread while the capture
	// threads show them.
	std::mutex labels_lock;
	std::mutex state_lock;
	std::condition_variable state_changed;
	long samples_read = 0;
	int started = 0;
	int ended = 0;
	int stop_requested = 0;
	int threads_running = 0;
	int paused = 0;
	int done_result = 0;
	static constexpr int repeat_delays[5] = { 100, 50, 25, 10, 5 };
	static constexpr int repeat_counts[5] = { 20, 40, 60, 80, 100 };
	int current_step = 0;
	int repeats_left = 20;

	// Starts the capture threads; the caller holds state_lock.  1 when none
	// started.
	int start_threads();
	void stop_threads();
	// Opens the devices and starts the capture threads.
	int start_take(int duplex);
	int wants_duplex();
	// Plays the project's affected range through the device whose output
	// opened for the take.
	int start_duplex();
	// The take being started captures one frame.
	int single_frame = 0;

public:
	// Tunes the channel on the capture device; nothing without video.
	int change_channel(Channel *channel);
	// Applies the recorder's five picture values to the capture device.
	int set_video_picture();
	// The capture device's input names; null without video.
	ArrayList<char *> *get_video_inputs();
	// The video-in monitor that captured and previewed frames go to; null
	// for none.
	void set_video_monitor(RecordVideoWindow *monitor);
	// Hands one frame to the monitor, when there is one and the recorder
	// monitors video.
	void monitor_frame(VFrame *frame);

private:
	std::mutex monitor_lock;
	RecordVideoWindow *video_monitor = nullptr;
};

#endif
