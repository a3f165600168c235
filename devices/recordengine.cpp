/*
 * Runs a recorder's takes, previews and input monitoring over one shared set of devices, so that
 * one of them has the devices at a time. Starting a take or preview pauses the monitor, opens the
 * devices and starts threads; the last thread to end reports through take_ended, and a keeper
 * thread then brings monitoring back. pass_lock covers whole start and stop sequences, state_lock
 * the take's flags and the waits on them, and keeper_lock the keeper's signals. Where they nest,
 * they are taken in that order. Positions are samples at the project rate, converted to frames
 * only for the file.
 */
#include "devices/recordengine.h"
#include "core/asset.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "gxkit/windowlock.h"
#include "core/preferences.h"
#include "core/audioconfig.h"
#include "render/patchbay.h"
#include "render/playbackengine.h"
#include "devices/audiodevice.h"
#include "devices/channel.h"
#include "devices/record.h"
#include "devices/recordaudio.h"
#include "devices/recordgui.h"
#include "devices/recordlabels.h"
#include "devices/recordmonitor.h"
#include "devices/recordpreview.h"
#include "devices/recordthread.h"
#include "devices/recordvideo.h"
#include "devices/videodevice.h"
#include "media/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Devices and capture threads exist only for the kinds the recorder asks for. A null pointer
// therefore means "no audio" or "no video" throughout the engine, and each use tests for it. The
// capture objects keep bare pointers to devices that the engine owns.
RecordEngine::RecordEngine(MainWindow *mwindow, Record *record, File *file, Asset *asset,
						   RecordLabels *labels)
	: mwindow(mwindow), record(record), file(file), asset(asset), labels(labels)
{
	if(record->record_audio)
	{
		adevice = std::make_unique<AudioDevice>();
		record_audio = std::make_unique<RecordAudio>(this, adevice.get());
	}
	if(record->record_video)
	{
		vdevice = std::make_unique<VideoDevice>(mwindow);
		record_video = std::make_unique<RecordVideo>(this, vdevice.get());
	}
}

// The order matters. The keeper is joined first so that it can't reopen the devices, the preview
// goes while the devices it plays through still exist, and the capture threads are joined before
// those devices close.
RecordEngine::~RecordEngine()
{
	end_monitor();
	stop_preview();
	preview.reset();
	stop_operation(1);
	close_input_devices();
}

int RecordEngine::initialize()
{
	// Below any real position, so the first update_position raises it, even one at 0.
	total_length = -1;
	// Sound gives the length directly. Without it the picture length is converted through seconds:
	// 50 frames at 25 per second and a rate of 48000 give 96000 samples.
	current_position = record->record_audio ? file->get_audio_length()
					   : record->record_video
						   ? static_cast<long>(file->get_video_length(asset->frame_rate) /
											   asset->frame_rate * asset->sample_rate)
						   : 0;
	file->seek_end();
	monitor_pass = std::make_unique<RecordThread>(this);
	monitor_pass->initialize();
	preview = std::make_unique<RecordPreview>(record, this);
	preview->initialize();
	return 0;
}

// The file plays from current_position. Nothing starts during a take, during another preview or
// before initialize has made the preview object.
int RecordEngine::start_preview()
{
	std::lock_guard<std::mutex> pass(pass_lock);
	if(recording || previewing || !preview) return 0;
	pause_monitor();
	// The thread of an earlier preview may still be on its way out.
	preview->join();
	open_output_devices();
	// Set before the preview starts, so that a preview which ends at once has its clearing in
	// preview_ended come after this and not before.
	previewing = 1;
	preview_timer.update();
	int result = preview->start_preview(current_position, file);
	wake_keeper();
	return result;
}

int RecordEngine::stop_preview()
{
	if(previewing && preview) preview->stop_preview();
	return 0;
}

int RecordEngine::wait_for_preview()
{
	if(preview) preview->wait_for_preview();
	return 0;
}

// Runs as the preview ends and must not take pass_lock: start_preview joins the earlier preview
// while holding it, and the two would wait for each other.
void RecordEngine::preview_ended()
{
	close_output_devices();
	// A take after the preview goes on where it stopped: where the sound
	// was read up to, or after the last picture shown.
	if(record->record_audio) move_file_to(current_position);
	// Cleared only after the output is closed. resume_monitor tests this flag, so until then it
	// leaves the devices alone.
	previewing = 0;
	wake_keeper();
}

int RecordEngine::open_output_devices()
{
	Preferences *preferences = mwindow->preferences;
	if(!adevice || !preferences) return 0;
	adevice->set_software_positioning(preferences->playback_software_timer);
	return adevice->open_output(preferences->aconfig, asset->sample_rate,
								static_cast<int>(preferences->playback_buffer));
}

int RecordEngine::close_output_devices()
{
	if(adevice) adevice->close_all();
	return 0;
}

int RecordEngine::set_position(long position)
{
	stop_preview();
	if(recording) stop_operation();
	move_file_to(position);
	return update_position(position);
}

// With sound the preview's own position is the clock. Without it, time since preview_timer was set
// is scaled to samples.
long RecordEngine::absolute_preview_position()
{
	if(!previewing) return -1;
	if(record_audio && preview) return preview->absolute_position();
	return preview_timer.get_scaled_difference(asset->sample_rate);
}

// Gives the samples per device read: a power of two below rate / speed. At 48000 and speed 8, r is
// 6000, a grows to 8192 and 4096 is returned. An exact power is halved too, so r = 4096 gives
// 2048; the smallest result is 1.
long RecordEngine::get_in_length()
{
	// A speed of 0 or one beyond the rate would leave no fragment.
	long rate = asset->sample_rate > 0 ? asset->sample_rate : 1;
	long speed = mwindow->preferences ? mwindow->preferences->record_speed : 8;
	if(speed < 1) speed = 1;
	if(speed > rate) speed = rate;
	long r = rate / speed;
	long a = 1;
	while(a < r) a *= 2;
	return a > 1 ? a / 2 : 1;
}

// Opens video first, then audio, and returns 1 at the first failure. What had opened by then stays
// open, so callers answer a failure with close_input_devices.
int RecordEngine::open_input_devices(int duplex)
{
	Preferences *preferences = mwindow->preferences;
	if(!preferences) return 1;
	if(vdevice)
	{
		// Each device is told of the other when both exist, the video device before its input
		// opens and the audio device before its own.
		if(adevice) vdevice->set_adevice(adevice.get());
		if(vdevice->open_input(preferences->vconfig, asset->width, asset->height, record->video_x,
							   record->video_y, record->video_zoom, asset->frame_rate))
		{
			printf("RecordEngine::open_input_devices: Couldn't open the video input.\n");
			return 1;
		}
		vdevice->set_field_order(record->reverse_interlace);
		if(Channel *channel = record->get_current_channel()) vdevice->set_channel(channel);
		set_video_picture();
	}
	if(!adevice) return 0;
	if(vdevice) adevice->set_vdevice(vdevice.get());
	adevice->set_software_positioning(preferences->playback_software_timer);
	for(int i = 0; i < asset->channels && i < 10; i++)
		adevice->set_dc_offset(record->dc_offset[i], i);
	duplex_output = 0;
	if(duplex && wants_duplex())
	{
		AudioConfig *c = preferences->aconfig;
		// One device serves both directions when the two sections name it
		// alike; otherwise the output opens first, then the input.
		if(c->audio_in_driver == c->audio_duplex_driver &&
		   !strcmp(c->oss_in_device, c->oss_duplex_device) &&
		   c->oss_in_channels == c->oss_duplex_channels && c->oss_in_bits == c->oss_duplex_bits)
		{
			duplex_output = 1;
			if(adevice->open_duplex(c, asset->sample_rate, get_in_length()))
			{
				printf("RecordEngine::open_input_devices: Couldn't open the audio device.\n");
				return 1;
			}
			return 0;
		}
		// A failed output isn't an error here: duplex_output stays 0, start_duplex then does
		// nothing, and the take records without playback.
		duplex_output = !adevice->open_output(c, asset->sample_rate,
											  static_cast<int>(preferences->playback_buffer));
	}
	if(adevice->open_input(preferences->aconfig, asset->sample_rate, get_in_length()))
	{
		printf("RecordEngine::open_input_devices: Couldn't open the audio input.\n");
		return 1;
	}
	return 0;
}

// The tests run from left to right, so the track count is asked for only when duplex is enabled
// and both an audio device and a patch list exist.
int RecordEngine::wants_duplex()
{
	Preferences *preferences = mwindow->preferences;
	return preferences && preferences->enable_duplex && adevice && mwindow->patches &&
		   mwindow->patches->total_playable_atracks() > 0;
}

int RecordEngine::start_duplex()
{
	PlaybackEngine *playback = mwindow->playback_engine;
	// Only a device whose output opened is played through.
	if(!duplex_output || !playback) return 0;
	long start = 0, end = 0;
	mwindow->get_affected_range(&start, &end, 0);
	playback->reset_parameters();
	// The take's position counts from the start of the affected range. With a range starting at
	// 48000 and the take at 96000, playback begins at 144000.
	playback->set_range(start + current_position, end, start + current_position, 0, 1.0f);
	playback->arm_playback(0, 0, 1, adevice.get());
	playback->start_playback();
	duplex_playing = 1;
	return 0;
}

int RecordEngine::stop_duplex()
{
	// Swapping the flag in one step lets a single caller stop the playback when several get here,
	// as the keeper and a stop button may.
	if(!duplex_playing.exchange(0)) return 0;
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(0);
	return 0;
}

int RecordEngine::close_input_devices()
{
	if(adevice) adevice->close_all();
	if(vdevice) vdevice->close_all();
	return 0;
}

int RecordEngine::start_saving(int duplex)
{
	(void)duplex;
	if(recording || file_failed || (!record_audio && !record_video)) return 0;
	single_frame = 0;
	return start_take(duplex);
}

int RecordEngine::save_frame()
{
	// With sound a single frame would leave the two out of step.
	if(recording || file_failed || record_audio || !record_video) return 0;
	single_frame = 1;
	return start_take(0);
}

// Clears the devices of other users, opens them for input, then starts the threads. pass_lock is
// held throughout, so no other start or stop comes in between; request_stop takes only state_lock
// and can still get through while the devices open.
int RecordEngine::start_take(int duplex)
{
	std::lock_guard<std::mutex> pass(pass_lock);
	// Recording and previewing never overlap.
	stop_preview();
	pause_monitor();
	// A device that did not open would fill the take with frames or sound
	// that were never captured.
	if(open_input_devices(duplex))
	{
		close_input_devices();
		printf("RecordEngine::start_saving: Nothing is recorded.\n");
		return 1;
	}
	// Held across the start, so that a stop asked for meanwhile either
	// prevents the take or reaches its thread.
	std::lock_guard<std::mutex> guard(state_lock);
	// Nothing in the engine clears stop_requested, so after one request_stop every later start
	// ends here and resume_recording does nothing.
	if(stop_requested)
	{
		close_input_devices();
		return 0;
	}
	// A fresh take counts from zero and re-arms the waits. resume_recording goes straight to
	// start_threads and so skips this.
	samples_read = 0;
	started = 1;
	ended = 0;
	if(duplex) start_duplex();
	int result = start_threads();
	wake_keeper();
	return result;
}

// take_ended needs the state_lock held here, so a thread that ends at once can't lower
// threads_running before both starts have been counted.
int RecordEngine::start_threads()
{
	recording = 1;
	record_timer.update();
	threads_running = 0;
	if(record_audio && !record_audio->start_recording(file)) threads_running++;
	if(record_video && !record_video->start_recording(file, single_frame)) threads_running++;
	// No thread will call take_ended, so the take is ended here, which also releases those waiting
	// for it or for its samples.
	if(!threads_running)
	{
		recording = 0;
		ended = 1;
		close_input_devices();
		state_changed.notify_all();
		return 1;
	}
	return 0;
}

void RecordEngine::stop_threads()
{
	if(record_audio) record_audio->stop_recording();
	if(record_video) record_video->stop_recording();
}

// Takes no pass_lock and joins nothing, so it returns without waiting for the threads and can be
// called while another thread is inside a longer start or stop.
int RecordEngine::request_stop()
{
	std::lock_guard<std::mutex> guard(state_lock);
	stop_requested = 1;
	// Only running threads have a device to release: one being opened or
	// closed is the controlling thread's.
	if(recording && !paused) stop_threads();
	// A paused take has no thread to end it.
	if(paused)
	{
		paused = 0;
		ended = 1;
		state_changed.notify_all();
	}
	return 0;
}

// Joins the capture threads while holding pass_lock. This works because samples_were_read and
// take_ended take only state_lock and keeper_lock; a pass_lock taken on a capture thread's way out
// would hang here.
int RecordEngine::stop_operation(int final)
{
	std::lock_guard<std::mutex> pass(pass_lock);
	// Keeps resume_monitor below from opening the devices again for a session that is ending.
	if(final) monitor_wanted = 0;
	stop_preview();
	stop_duplex();
	// While monitoring no take runs, and the devices are the monitor's.
	if(monitoring) return 0;
	if(record_audio)
	{
		record_audio->stop_recording();
		record_audio->join();
	}
	if(record_video)
	{
		record_video->stop_recording();
		record_video->join();
	}
	close_input_devices();
	resume_monitor();
	wake_keeper();
	return 0;
}

int RecordEngine::pause_recording()
{
	std::lock_guard<std::mutex> pass(pass_lock);
	{
		// paused is set before the threads are told to stop, so the last one finds it in
		// take_ended and leaves the take open. The lock is dropped before the joins because
		// take_ended needs it.
		std::lock_guard<std::mutex> guard(state_lock);
		if(!recording || paused || stop_requested) return 0;
		paused = 1;
		stop_threads();
	}
	// The threads write what they hold and stop the file's writers as they
	// end, so the file is whole while the take pauses.
	if(record_audio) record_audio->join();
	if(record_video) record_video->join();
	close_input_devices();
	return 0;
}

int RecordEngine::resume_recording()
{
	std::lock_guard<std::mutex> pass(pass_lock);
	{
		std::lock_guard<std::mutex> guard(state_lock);
		if(!paused || stop_requested) return 0;
	}
	// The devices open without state_lock, so a request_stop isn't held up by a slow driver. It
	// clears paused, which is why the flag is tested again afterwards.
	int failed = open_input_devices();
	std::lock_guard<std::mutex> guard(state_lock);
	// Stopped while the devices opened.
	if(!paused)
	{
		close_input_devices();
		return 0;
	}
	paused = 0;
	if(failed)
	{
		close_input_devices();
		printf("RecordEngine::resume_recording: The take ends with what it holds.\n");
		// There is no capture thread left to end the take, so the waiters are released here.
		recording = 0;
		ended = 1;
		state_changed.notify_all();
		return 1;
	}
	return start_threads();
}

// The result is stored before ended is raised, so a thread woken in wait_for_completion returns
// this result and not the initial 0.
int RecordEngine::set_done(int result)
{
	{
		// Nothing comes back after the window closes.
		std::lock_guard<std::mutex> pass(pass_lock);
		monitor_wanted = 0;
	}
	stop_preview();
	{
		std::lock_guard<std::mutex> guard(state_lock);
		done_result = result;
	}
	// The threads are joined when the recording deletes the engine.
	request_stop();
	{
		std::lock_guard<std::mutex> guard(state_lock);
		ended = 1;
		state_changed.notify_all();
	}
	end_monitor();
	if(RecordGUI *window = gui.load()) window->set_done(result);
	return 0;
}

// Returns at once when no take was ever started. A paused take keeps ended at 0, so the wait goes
// on through the pause.
int RecordEngine::wait_for_completion()
{
	std::unique_lock<std::mutex> guard(state_lock);
	state_changed.wait(guard, [this] { return (!started && !paused) || ended; });
	// Whoever waits for samples of a take that never started is released.
	ended = 1;
	state_changed.notify_all();
	return done_result;
}

int RecordEngine::wait_for_samples_read(long samples)
{
	std::unique_lock<std::mutex> guard(state_lock);
	state_changed.wait(guard, [&] { return ended || samples_read >= samples; });
	return 0;
}

// The total replaces the old count and isn't added to it. Every waiter is woken and tests its own
// target.
void RecordEngine::samples_were_read(long total)
{
	std::lock_guard<std::mutex> guard(state_lock);
	samples_read = total;
	state_changed.notify_all();
}

// With sound and pictures the count goes from 2 to 1 for the first thread, which returns; only the
// last one ends the take. It runs on a capture thread, which can't join itself, so the joins and
// the return of monitoring are left to the keeper.
void RecordEngine::take_ended()
{
	{
		std::lock_guard<std::mutex> guard(state_lock);
		if(--threads_running > 0) return;
		recording = 0;
		// A pause ends the threads but not the take.
		if(!paused) ended = 1;
		state_changed.notify_all();
	}
	wake_keeper();
}

// The take is stopped first because its threads write into the file that is closed and deleted
// next.
int RecordEngine::start_over()
{
	stop_operation();
	file->close_file();
	remove(asset->path);
	if(file->try_to_open_file(mwindow->plugindb, asset, 1, 1))
	{
		// Capture into a closed file would write nowhere.
		printf("RecordEngine::start_over: Couldn't open %s\n", asset->path);
		file_failed = 1;
		return 1;
	}
	// The labels marked in this window go with the takes they marked.
	if(labels)
	{
		std::lock_guard<std::mutex> guard(labels_lock);
		labels->delete_new_labels();
	}
	// update_position only raises the total, so it has to be reset here before the position goes
	// back to 0.
	total_length = 0;
	if(RecordGUI *window = gui.load()) window->update_total_length(0);
	update_position(0);
	record->audio_start = record->video_start = 0;
	return 0;
}

// Case doesn't matter, and a text that is neither "timed" nor "loop" counts as untimed.
int RecordEngine::text_to_mode(const char *text)
{
	if(!strcasecmp(text, "timed")) return RECORD_TIMED;
	if(!strcasecmp(text, "loop")) return RECORD_LOOP;
	return RECORD_UNTIMED;
}

// The text needs room for 8 bytes, the length of "Untimed" with its end mark.
void RecordEngine::mode_to_text(char *text, int mode)
{
	static const char *const names[] = { "Untimed", "Timed", "Loop" };
	if(mode >= RECORD_UNTIMED && mode <= RECORD_LOOP) strcpy(text, names[mode]);
}

long RecordEngine::get_loop_hr()
{
	long seconds = record->duration / std::max(asset->sample_rate, 1);
	return seconds / 3600;
}

// The three parts divide whole seconds: 3725 seconds are 1 hour, 62 - 60 = 2 minutes and 3725 -
// 3720 = 5 seconds. The divisor is at least 1, so a rate of 0 doesn't divide by zero.
long RecordEngine::get_loop_min()
{
	long seconds = record->duration / std::max(asset->sample_rate, 1);
	return seconds / 60 - seconds / 3600 * 60;
}

long RecordEngine::get_loop_sec()
{
	long seconds = record->duration / std::max(asset->sample_rate, 1);
	return seconds - seconds / 60 * 60;
}

int RecordEngine::reset_current_delay()
{
	current_step = 0;
	repeats_left = repeat_counts[0];
	return 0;
}

// Each call uses up one repeat. After a reset, calls 1 to 19 return 100; the 20th empties the
// count, moves to the next step and returns 50, and the 60th returns 25. The last step has no
// successor, so 5 stays for as long as the button is held.
int RecordEngine::get_current_delay()
{
	if(repeats_left > 0)
	{
		repeats_left--;
		if(!repeats_left && current_step < 4) repeats_left = repeat_counts[++current_step];
	}
	return repeat_delays[current_step];
}

// Negative positions become 0. The total only grows here, so moving back within the file keeps its
// length.
int RecordEngine::update_position(long position)
{
	if(position < 0) position = 0;
	current_position = position;
	RecordGUI *window = gui.load();
	if(window) window->update_position(position);
	if(position > total_length)
	{
		total_length = position;
		if(window) window->update_total_length(position);
	}
	if(labels)
	{
		long prev, next;
		{
			std::lock_guard<std::mutex> guard(labels_lock);
			prev = labels->get_prev_label(position);
			next = labels->get_next_label(position);
		}
		// The window is called only when a label differs from the one last shown, and after
		// labels_lock is released, so drawing doesn't hold up a thread marking labels.
		if(prev_label_shown.exchange(prev) != prev && window) window->update_prev_label(prev);
		if(next_label_shown.exchange(next) != next && window) window->update_next_label(next);
	}
	return 0;
}

int RecordEngine::toggle_label()
{
	if(!labels) return 0;
	long position = current_position;
	{
		std::lock_guard<std::mutex> guard(labels_lock);
		labels->toggle_label(position);
	}
	return update_position(position);
}

// A negative target means there is no label to go to, and the position stays. The file moves
// first, so the next take or preview starts at the label shown.
int RecordEngine::goto_prev_label()
{
	if(recording || !labels) return 0;
	long target;
	{
		std::lock_guard<std::mutex> guard(labels_lock);
		target = labels->goto_prev_label(current_position);
	}
	if(target < 0) return 0;
	move_file_to(target);
	return update_position(target);
}

int RecordEngine::goto_next_label()
{
	if(recording || !labels) return 0;
	long target;
	{
		std::lock_guard<std::mutex> guard(labels_lock);
		target = labels->goto_next_label(current_position);
	}
	// A label beyond the recorded end is passed over, since the file has nothing there yet.
	if(target < 0 || target > total_length) return 0;
	move_file_to(target);
	return update_position(target);
}

// Sound is placed by sample and pictures by whole frames, rounded down: 96000 samples at 48000 and
// 25 frames per second give frame 50.
void RecordEngine::move_file_to(long position)
{
	if(record->record_audio) file->set_audio_position(position);
	if(record->record_video && asset->sample_rate > 0)
		file->set_video_position(static_cast<long>(static_cast<double>(position) *
												   asset->frame_rate / asset->sample_rate),
								 asset->frame_rate);
}

long RecordEngine::absolute_record_position()
{
	if(!recording) return -1;
	// Once the sound has ended (a failed device) the pictures keep time by
	// the take's timer.
	long position = record_audio ? record_audio->absolute_position() : -1;
	if(position >= 0) return position;
	return record_timer.get_scaled_difference(asset->sample_rate);
}

// Reads tags until "ok" or the end of the script, which returns 0. Tags it doesn't know are
// skipped.
int RecordEngine::run_script(FileHTAL *script)
{
	RecordGUI *window = gui.load();
	while(!script->read_tag())
	{
		HTALTag &tag = script->tag;
		if(tag.title_is("ok")) return 1;
		if(tag.title_is("set_mode"))
		{
			set_record_mode(tag.get_property_text(0));
			char text[16] = "";
			if(window && window->mode_menu && get_record_mode(text) >= 0)
				window->mode_menu->update(text);
		}
		else if(tag.title_is("set_duration"))
		{
			// The script gives seconds, so 60 at a rate of 48000 is stored as 2880000 samples.
			record->duration = static_cast<long>(tag.get_property_int(0)) * asset->sample_rate;
			if(window) window->update_duration_boxes();
		}
		else if(tag.title_is("start_recording"))
		{
			// The capture threads draw into the window the caller locked.
			unlock_window();
			start_saving(0);
			lock_window();
		}
		else if(tag.title_is("set_monitor_video"))
		{
			int value = tag.get_property_int(0);
			set_monitor_video(value);
			RecordVideoWindow *monitor = window ? window->monitor_video_window.get() : nullptr;
			if(!value && monitor && monitor->gui)
			{
				GX_WindowLock hold(monitor->gui);
				monitor->gui->hide_window();
				record->video_window_open = 0;
			}
		}
		else if(tag.title_is("set_monitor_audio"))
			set_monitor_audio(tag.get_property_int(0));
	}
	return 0;
}

int RecordEngine::start_monitor()
{
	{
		std::lock_guard<std::mutex> pass(pass_lock);
		if(!monitor_pass) return 1;
		monitor_wanted = 1;
		resume_monitor();
	}
	std::lock_guard<std::mutex> hold(keeper_lock);
	// One keeper serves all later takes. end_monitor leaves it joined, so a later start_monitor
	// makes a new one.
	if(!keeper.joinable())
	{
		keeper_quit = 0;
		keeper = std::thread([this] { keep_monitor(); });
	}
	return 0;
}

// Does nothing unless monitoring is wanted and the devices are free. If they don't open,
// monitoring stays 0 and the next wake of the keeper tries again.
int RecordEngine::resume_monitor()
{
	if(!monitor_wanted || monitoring || recording || previewing || !monitor_pass) return 0;
	{
		// A take that ended by itself still holds the devices it read.
		std::lock_guard<std::mutex> guard(state_lock);
		if(paused) return 0;
	}
	// recording falls to 0 while the capture thread is still on its way out, so the joins make
	// sure it's done with the devices before they close.
	if(record_audio) record_audio->join();
	if(record_video) record_video->join();
	stop_duplex();
	close_input_devices();
	monitor_timer.update();
	if(open_input_devices())
	{
		close_input_devices();
		return 1;
	}
	monitoring = 1;
	// A pass that was paused for a take still has its thread and is resumed; otherwise a new one
	// is started.
	if(monitor_pass->is_active())
		monitor_pass->resume_recording();
	else
		monitor_pass->start_recording();
	return 0;
}

int RecordEngine::pause_monitor()
{
	if(!monitoring || !monitor_pass) return 0;
	monitor_pass->pause_recording();
	monitoring = 0;
	return 0;
}

// May be called more than once, as set_done and the destructor both do.
int RecordEngine::end_monitor()
{
	{
		std::lock_guard<std::mutex> pass(pass_lock);
		monitor_wanted = 0;
		// A pass paused for a take is ended too, so no thread is left
		// waiting for a resume.
		if(monitor_pass) monitor_pass->stop_recording();
		monitoring = 0;
	}
	{
		std::lock_guard<std::mutex> hold(keeper_lock);
		keeper_quit = 1;
		keeper_wake.notify_all();
	}
	// Joined with neither lock held, because the keeper needs both before it can see keeper_quit.
	// The thread test keeps the keeper from waiting for itself.
	if(keeper.joinable() && keeper.get_id() != std::this_thread::get_id()) keeper.join();
	return 0;
}

// The flag keeps a wake that comes while the keeper is busy, and several such wakes become one
// pass.
void RecordEngine::wake_keeper()
{
	std::lock_guard<std::mutex> hold(keeper_lock);
	keeper_signal = 1;
	keeper_wake.notify_all();
}

void RecordEngine::keep_monitor()
{
	std::unique_lock<std::mutex> hold(keeper_lock);
	while(true)
	{
		keeper_wake.wait(hold, [this] { return keeper_quit || keeper_signal; });
		if(keeper_quit) return;
		keeper_signal = 0;
		// keeper_lock is released for the work. Others call wake_keeper while holding pass_lock,
		// so keeping it while waiting for pass_lock would lock both sides up.
		hold.unlock();
		{
			std::lock_guard<std::mutex> pass(pass_lock);
			// A take that ended by itself ends its playback too.
			if(!recording) stop_duplex();
			resume_monitor();
		}
		show_activity();
		hold.lock();
	}
}

int RecordEngine::show_activity()
{
	if(RecordGUI *window = gui.load()) window->show_activity(recording, previewing);
	return 0;
}

// The pass's own position is used when it has one; a negative one falls back to the time since
// monitoring began.
long RecordEngine::absolute_monitor_position()
{
	if(!monitoring || !monitor_pass) return -1;
	long position = monitor_pass->absolute_position();
	if(position >= 0) return position;
	return monitor_timer.get_scaled_difference(asset->sample_rate);
}
