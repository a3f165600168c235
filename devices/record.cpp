/*
 * Runs one recording at a time in a thread, from gathering the settings to pasting the result into
 * the project. Settings come from the rc file, then from a script or the dialog, and are checked
 * against the file format before a new file is opened. The take itself is a RecordEngine that
 * lives only inside record_take; engine_lock guards the pointer to it, and engine_changed wakes a
 * caller waiting for a take to appear or the recording to end. The lengths measured before and
 * after the take decide whether the file is kept and which range is pasted.
 */
#include "devices/record.h"
#include "core/arraylist.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/asset.h"
#include "core/preferences.h"
#include "core/undo.h"
#include "devices/audiodevice.h"
#include "devices/channel.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "devices/recordlabels.h"
#include "devices/recordwindow.h"
#include "devices/videodevice.h"
#include "core/videoconfig.h"
#include "gui/formattools.h"
#include "gui/question.h"
#include "gxkit/errorbox.h"
#include "gui/projectlock.h"
#include "gui/timebar.h"
#include "core/labels.h"
#include "gxkit/defaults.h"
#include "gxkit/filesystem.h"
#include "media/file.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <unistd.h>

Record::Record(Defaults *defaults, MainWindow *mwindow, int x, int y)
	: Thread(1, 0), mwindow(mwindow), defaults(defaults), x(x), y(y)
{
	// The sum with 0.5 is cut to an int and then held in range: 16 gives 3.14 and becomes 3, while
	// 235 gives 258.15 and is held to 255.
	for(int i = 0; i < 256; i++)
		luma_table[i] = static_cast<unsigned char>(
			std::clamp(static_cast<int>(i * 1.1644 - 15.9885 + 0.5), 0, 255));
}

Record::~Record() { join(); }

int Record::set_script(FileHTAL *script)
{
	// The script is borrowed: the recording reads it and run() drops the pointer at its end
	// without deleting it, so its owner must keep it alive until then.
	this->script = script;
	// The recording that reads it is yet to come, even if one just ended.
	std::lock_guard<std::mutex> guard(engine_lock);
	take_over = 0;
	return 0;
}

int Record::load_defaults()
{
	// Without an rc file the values the object already holds stand.
	if(!defaults) return 0;
	path[0] = 0;
	defaults->get("RECORDPATH", path);
	snprintf(format, sizeof(format), "WAV");
	defaults->get("RENDERFORMAT", format);
	snprintf(video_compression, sizeof(video_compression), "yuv2");
	defaults->get("RECORDCOMPRESSION", video_compression);
	to_tracks = defaults->get("RECORDTOTRACKS", 1);
	record_audio = defaults->get("RENDERAUDIO", 1);
	record_video = defaults->get("RENDERVIDEO", 1);
	quality = defaults->get("RENDERQUALITY", 80);
	dither = defaults->get("RENDERDITHER", 0);
	signed_samples = defaults->get("RENDERSIGNED", 1);
	byte_order = defaults->get("RENDERBYTEORDER", 1);
	channels = defaults->get("RECORDSESSIONCHANNELS", 2);
	current_channel = defaults->get("RECORDCHANNEL", 0);
	bits = defaults->get("RENDERBITS", 16);
	record_mode = defaults->get("RECORDMODE", 0);
	duration = defaults->get("RECORDLOOPDURATION", 0L);
	monitor_audio = defaults->get("MONITORAUDIO", 1);
	monitor_video = defaults->get("MONITORVIDEO", 1);
	video_window_open = defaults->get("VIDEOMONITOROPEN", 1);
	video_window_w = defaults->get("RECORDVIDEOW", 320);
	video_x = defaults->get("VIDEOMONITORX", 0);
	video_y = defaults->get("VIDEOMONITORY", 0);
	video_zoom = defaults->get("VIDEOMONITORZ", 1.0f);
	reverse_interlace = defaults->get("REVERSE_INTERLACE", 0);
	video_brightness = defaults->get("VIDEO_BRIGHTNESS", 0);
	video_hue = defaults->get("VIDEO_HUE", 0);
	video_color = defaults->get("VIDEO_COLOR", 0);
	video_contrast = defaults->get("VIDEO_CONTRAST", 0);
	video_whiteness = defaults->get("VIDEO_WHITENESS", 0);
	duplex_status = defaults->get("RECORDDUPLEX", 0);
	for(int i = 0; i < 10; i++)
	{
		char key[32];
		snprintf(key, sizeof(key), "RECORDDCOFFSET%d", i);
		dc_offset[i] = defaults->get(key, 0L);
	}
	return 0;
}

int Record::save_engine_defaults()
{
	if(!defaults) return 0;
	defaults->update("RECORDMODE", record_mode);
	defaults->update("RECORDLOOPDURATION", duration);
	defaults->update("MONITORAUDIO", monitor_audio);
	defaults->update("MONITORVIDEO", monitor_video);
	defaults->update("VIDEOMONITOROPEN", video_window_open);
	defaults->update("RECORDVIDEOW", video_window_w);
	defaults->update("VIDEOMONITORX", video_x);
	defaults->update("VIDEOMONITORY", video_y);
	defaults->update("VIDEOMONITORZ", video_zoom.load());
	defaults->update("RECORDCHANNEL", current_channel);
	defaults->update("VIDEO_BRIGHTNESS", video_brightness);
	defaults->update("VIDEO_HUE", video_hue);
	defaults->update("VIDEO_COLOR", video_color);
	defaults->update("VIDEO_CONTRAST", video_contrast);
	defaults->update("VIDEO_WHITENESS", video_whiteness);
	defaults->update("REVERSE_INTERLACE", reverse_interlace);
	for(int i = 0; i < 10; i++)
	{
		char key[32];
		snprintf(key, sizeof(key), "RECORDDCOFFSET%d", i);
		defaults->update(key, dc_offset[i]);
	}
	return 0;
}

int Record::save_defaults()
{
	if(!defaults) return 0;
	defaults->update("RECORDPATH", path);
	defaults->update("RENDERFORMAT", format);
	// These drivers fix their compression: the rc keeps the chosen one.
	const int driver = get_video_driver();
	if(driver != CAPTURE_LML && driver != CAPTURE_FIREWIRE)
		defaults->update("RECORDCOMPRESSION", video_compression);
	defaults->update("RECORDTOTRACKS", to_tracks);
	defaults->update("RENDERAUDIO", record_audio);
	defaults->update("RENDERVIDEO", record_video);
	defaults->update("RENDERQUALITY", quality);
	defaults->update("RENDERDITHER", dither);
	defaults->update("RENDERSIGNED", signed_samples);
	defaults->update("RENDERBYTEORDER", byte_order);
	defaults->update("RECORDDUPLEX", duplex_status);
	defaults->update("RECORDSESSIONCHANNELS", channels);
	defaults->update("RENDERBITS", bits);
	return 0;
}

int Record::run_script()
{
	while(!script->read_tag())
	{
		HTALTag &tag = script->tag;
		// Reading stops right behind "ok", so the tags after it are left for the take's own
		// run_script, which gets the same script.
		if(tag.title_is("ok")) return 1;
		if(tag.title_is("set_path"))
			snprintf(path, sizeof(path), "%s", tag.get_property_text(0));
		else if(tag.title_is("set_audio"))
			record_audio = tag.get_property_int(0);
		else if(tag.title_is("set_video"))
			record_video = tag.get_property_int(0);
		else if(tag.title_is("set_paste_output"))
			to_tracks = tag.get_property_int(0);
		// An unknown name keeps the previous choice: format or bits 0 would
		// reach the writers.
		else if(tag.title_is("set_format"))
		{
			const char *name = tag.get_property_text(0);
			if(!File::strtoformat(mwindow->plugindb, name))
				printf("Invalid file format %s.  See the menu for possible file formats.\n", name);
			else
				snprintf(format, sizeof(format), "%s", name);
		}
		else if(tag.title_is("set_audio_compression"))
		{
			const char *name = tag.get_property_text(0);
			File names;
			int value = names.strtobits(name);
			if(!value)
				printf("Invalid audio compressor %s.  See the menu for possible compressors.\n",
					   name);
			else
			{
				snprintf(audio_compression, sizeof(audio_compression), "%s", name);
				bits = value;
			}
		}
		else if(tag.title_is("set_audio_dither"))
			dither = tag.get_property_int(0);
		else if(tag.title_is("set_audio_signed"))
			signed_samples = tag.get_property_int(0);
		else if(tag.title_is("set_audio_channels"))
		{
			// The limit of 10 matches the ten entries of dc_offset; a refused count leaves the
			// previous one in place.
			int count = tag.get_property_int(0);
			if(count < 1 || count > 10)
				printf("Invalid number of channels %d.\n", count);
			else
				channels = count;
		}
		else if(tag.title_is("set_channel"))
		{
			const char *title = tag.get_property_text(0);
			// Case is ignored and the first channel with the title wins; a title that matches none
			// leaves current_channel as it was.
			for(int i = 0; i < mwindow->channeldb.total; i++)
				if(!strcasecmp(mwindow->channeldb.values[i]->title, title))
				{
					current_channel = i;
					break;
				}
		}
		else if(tag.title_is("set_video_compression"))
			snprintf(video_compression, sizeof(video_compression), "%s", tag.get_property_text(0));
		else if(tag.title_is("set_video_quality"))
			quality = tag.get_property_int(0);
		else
			printf("Record::run_script: Unrecognized command: %s\n", tag.get_title());
	}
	return 0;
}

Channel *Record::get_current_channel()
{
	// The index can come from the rc file, which knows nothing of how many channels the list holds
	// now, so it is checked at each call.
	if(!mwindow || current_channel < 0 || current_channel >= mwindow->channeldb.total)
		return nullptr;
	return mwindow->channeldb.values[current_channel];
}

int Record::get_video_driver() const
{
	const Preferences *preferences = mwindow ? mwindow->preferences : nullptr;
	return preferences && preferences->vconfig ? preferences->vconfig->video_in_driver
											   : VIDEO4LINUX;
}

long Record::get_out_length() const
{
	return mwindow && mwindow->preferences ? mwindow->preferences->playback_buffer : 4096;
}

long Record::get_out_buffersize() const { return get_out_length(); }

int Record::get_software_positioning() const
{
	return mwindow && mwindow->preferences ? mwindow->preferences->playback_software_timer : 0;
}

int Record::get_everyframe() const
{
	return mwindow && mwindow->preferences ? mwindow->preferences->video_every_frame : 0;
}

int Record::use_floatingpoint() const
{
	return mwindow && mwindow->preferences ? mwindow->preferences->video_floatingpoint : 0;
}

int Record::get_video_buffersize() const
{
	return mwindow && mwindow->preferences ? mwindow->preferences->video_write_length : 1;
}

void Record::fill_asset(Asset &asset) const
{
	asset.update_path(path);
	asset.format = File::strtoformat(mwindow->plugindb, format);
	asset.audio_data = record_audio;
	asset.video_data = record_video;
	asset.channels = channels;
	asset.sample_rate = static_cast<int>(mwindow->sample_rate);
	asset.bits = bits;
	asset.signed_ = signed_samples;
	asset.byte_order = byte_order;
	asset.quality = quality;
	snprintf(asset.compression, sizeof(asset.compression), "%.15s", video_compression);
	if(record_video)
	{
		asset.layers = 1;
		asset.frame_rate = mwindow->frame_rate;
		asset.width = mwindow->track_w;
		asset.height = mwindow->track_h;
	}
}

void Record::take_asset(const Asset &asset)
{
	snprintf(path, sizeof(path), "%s", asset.path);
	// A format of 0 has no name to store, so the previous one stays.
	if(asset.format)
		snprintf(format, sizeof(format), "%s", File::formattostr(mwindow->plugindb, asset.format));
	channels = asset.channels;
	bits = asset.bits;
	signed_samples = asset.signed_;
	byte_order = asset.byte_order;
	quality = asset.quality;
	snprintf(video_compression, sizeof(video_compression), "%s", asset.compression);
}

int Record::ask(int confirmed)
{
	// The dialog needs the editor's display; the recorder built on its own
	// takes the script's values as they are.
	const int can_ask = mwindow->gui != nullptr;
	for(;;)
	{
		Asset asset;
		fill_asset(asset);
		if(!confirmed)
		{
			// Unconfirmed settings with no display to ask on count as a cancel: a script run
			// without the editor has to end its settings with "ok".
			if(!can_ask) return 1;
			RecordWindow window(this, &asset);
			if(window.create_failed()) return 1;
			window.create_objects();
			const int result = window.run_window();
			// Taken before the result is looked at, so what was entered survives a Cancel.
			take_asset(asset);
			if(result) return 1;
			fill_asset(asset);
		}
		// Without a file to record to there is nothing to check.
		if(!can_ask && (!path[0] || !mwindow->preferences)) return 0;
		if(!can_ask)
		{
			const FormatCheck::Failure failure =
				FormatCheck::find_failure(&asset, FORMAT_MAX_CHANNELS);
			if(failure.text.empty()) return 0;
			printf("Record::ask: %s %s\n", failure.text.c_str(), failure.text2.c_str());
			return 1;
		}
		FormatCheck check(&asset, FORMAT_MAX_CHANNELS);
		// The loop ends here once the check passes; otherwise the dialog opens again with the
		// rejected values filled in.
		if(!check.check_format()) return 0;
		// A script's values that fail are corrected in the dialog.
		confirmed = 0;
	}
}

int Record::test_file()
{
	if(access(path, F_OK)) return 0;
	if(!script && mwindow->gui)
	{
		char text[1100];
		snprintf(text, sizeof(text), "Overwrite %s?", path);
		QuestionWindow window(mwindow->display);
		window.create_objects(text, nullptr, 1);
		// Yes is 2, No and Cancel end the recording.
		if(window.run_window() != 2) return 1;
	}
	mwindow->purge_asset(path);
	remove(path);
	return 0;
}

// One recording: the settings from the rc file, the script and the
// dialog, then a take into a new file.
void Record::run()
{
	int idle = 0;
	// A second start while a recording runs returns here and leaves the settings, script and
	// take_over untouched.
	if(!busy.compare_exchange_strong(idle, 1)) return;
	{
		std::lock_guard<std::mutex> guard(engine_lock);
		take_over = 0;
	}
	load_defaults();
	// The script comes after the rc file, so its values override the saved ones; a script without
	// "ok" gives 0 and leads to the dialog.
	const int confirmed = script ? run_script() : 0;
	const int driver = get_video_driver();
	// The driver's compression is forced before ask(), so the dialog opens with it and a confirmed
	// script is checked with it.
	if(driver == CAPTURE_LML)
		snprintf(video_compression, sizeof(video_compression), "mjpa");
	else if(driver == CAPTURE_FIREWIRE)
		snprintf(video_compression, sizeof(video_compression), "dvc ");
	const int cancelled = ask(confirmed);
	// Saved before complete_path, so the rc file keeps the path as it was entered, and saved even
	// when the dialog was cancelled.
	save_defaults();
	if(!cancelled)
	{
		FileSystem::complete_path(path);
		// Without the project's preferences there are no devices to record
		// from.
		if(path[0] && mwindow->preferences && (record_audio || record_video) && !test_file())
			record_take();
	}
	fflush(stdout);
	script = nullptr;
	{
		// A waiter is released here even when no take was ever made, as after a cancel or a file
		// that could not be opened.
		std::lock_guard<std::mutex> guard(engine_lock);
		take_over = 1;
		engine_changed.notify_all();
	}
	// Cleared last: a new recording may start from here on and must not have its script or
	// take_over overwritten by this one.
	busy = 0;
}

void Record::record_take()
{
	Asset asset(path);
	fill_asset(asset);
	realtime = mwindow->preferences->realtime_record;
	// smp + 1 is the number of processors, of which the file gets at most two: smp 3 gives 4 here
	// and 2 for the file.
	processors = mwindow->preferences->smp + 1;
	File file;
	file.set_processors(processors >= 2 ? 2 : 1);
	if(file.try_to_open_file(mwindow->plugindb, &asset, 1, 1))
	{
		printf("Record::record_take: Couldn't open %s\n", path);
		if(mwindow->gui)
		{
			char text[1100];
			snprintf(text, sizeof(text), "Couldn't open %s", path);
			ErrorBox box(mwindow->display);
			box.create_objects(text);
			box.run_window();
		}
		return;
	}
	// These are the baseline the take is measured against; a medium that is not recorded stays at
	// 0 on both ends.
	audio_start = record_audio ? file.get_audio_length() : 0;
	// An empty file reports a video length of -1.
	video_start = record_video ? std::max(0L, file.get_video_length(mwindow->frame_rate)) : 0;
	// Ends equal to the starts mean an empty take, which is what a dropped one keeps: its file is
	// removed below.
	audio_end = audio_start;
	video_end = video_start;
	// The selection is copied now, so the paste goes where it was when the take began, whatever
	// happens to it during the take.
	long selection_start = mwindow->selectionstart, selection_end = mwindow->selectionend;
	RecordLabels labels;
	Labels *project_labels = mwindow->timebar ? mwindow->timebar->labels : nullptr;
	if(!mwindow->labels_follow_edits)
		labels.get_project_labels(project_labels, selection_start, selection_end);
	int result;
	{
		auto take = std::make_unique<RecordEngine>(mwindow, this, &file, &asset, &labels);
		// The take is initialized before it is published under the lock, so a button or a waiter
		// never reaches a half-built one.
		take->initialize();
		{
			std::lock_guard<std::mutex> guard(engine_lock);
			engine = take.get();
			engine_changed.notify_all();
		}
		// Without the editor's own window (the recorder built on its own)
		// the take's end ends the recording.
		if(mwindow->gui)
			result = run_window(take.get());
		else
		{
			if(script) take->run_script(script);
			result = take->wait_for_completion();
		}
		// The guard is declared after the take and so released first; by the time the take is
		// destroyed engine is null and no caller can reach it.
		std::lock_guard<std::mutex> guard(engine_lock);
		engine = nullptr;
	}
	save_engine_defaults();
	if(!result)
	{
		if(record_audio) audio_end = file.get_audio_length();
		if(record_video) video_end = std::max(0L, file.get_video_length(mwindow->frame_rate));
	}
	file.close_file();
	// The take is kept when any medium holds something.
	if(audio_end <= audio_start && video_end <= video_start)
	{
		remove(path);
		return;
	}
	// Without pasting, the finished file stays on disk and the project is left alone.
	if(!to_tracks || !mwindow->tracks) return;
	// The labels pasted with the take go back with it on undo.
	int with_labels = project_labels && labels.first;
	// The main window stays locked to the end of the method, so the undo entries and the paste are
	// one step for others that take this lock.
	MainWindowLock hold(mwindow);
	if(mwindow->undo)
	{
		// The same choice of undo scope has to be made before and after the paste, so with_labels
		// is fixed once above.
		if(with_labels)
			mwindow->undo->update_undo_all("Record", 0);
		else
			mwindow->undo->update_undo_edits("Record", 0);
	}
	mwindow->paste_output(selection_start, selection_end, audio_start, audio_end, video_start,
						  video_end, &asset, &labels);
	if(mwindow->undo)
	{
		if(with_labels)
			mwindow->undo->update_undo_all("", 1);
		else
			mwindow->undo->update_undo_edits("", 1);
	}
	mwindow->changes_made = 1;
	// The Edit menu offers to undo the paste.
	mwindow->update_undo_captions();
}

int Record::run_window(RecordEngine *take)
{
	char name[1024], title[1100];
	FileSystem::extract_name(name, path);
	snprintf(title, sizeof(title), "Recording %s", name);
	int h = record_audio ? channels * 25 + 325 : 300;
	auto window = std::make_unique<RecordGUI>(this, take, title, h);
	if(window->create_failed())
	{
		printf("Record::run_window: No recording window: the take is dropped.\n");
		return 1;
	}
	window->create_objects();
	// RecordAudio asks for the window once at the start of a pass, so it has to be set before the
	// monitor starts.
	take->set_gui(window.get());
	take->start_monitor();
	if(script)
	{
		GX_WindowLock hold(window.get());
		take->run_script(script);
	}
	int result = window->run_window();
	// Nothing draws into the window once it goes.
	take->end_monitor();
	take->stop_operation(1);
	if(take->adevice) take->adevice->dc_offset_thread.stop_measurement();
	// The window is destroyed on return, so the take must have let go of its pointer by then.
	take->set_gui(nullptr);
	return result;
}

int Record::take_processors()
{
	// Holding the lock keeps the take from being destroyed during the call: record_take needs the
	// same lock to clear engine before the take goes. The button methods below rely on this too.
	std::lock_guard<std::mutex> guard(engine_lock);
	return engine && engine->file ? engine->file->processors : 0;
}

int Record::toggle_label()
{
	std::lock_guard<std::mutex> guard(engine_lock);
	if(engine) engine->toggle_label();
	return 0;
}

int Record::pause_recording()
{
	std::lock_guard<std::mutex> guard(engine_lock);
	if(engine) engine->pause_recording();
	return 0;
}

int Record::resume_recording()
{
	std::lock_guard<std::mutex> guard(engine_lock);
	if(engine) engine->resume_recording();
	return 0;
}

int Record::set_done(int result)
{
	std::lock_guard<std::mutex> guard(engine_lock);
	if(engine) engine->set_done(result);
	return 0;
}

int Record::stop_recording()
{
	std::lock_guard<std::mutex> guard(engine_lock);
	if(engine) engine->request_stop();
	return 0;
}

int Record::wait_for_samples_read(long samples)
{
	std::unique_lock<std::mutex> guard(engine_lock);
	// The wait ends when record_take publishes a take or run() sets take_over; set_script clears
	// the flag, so a call made right after it waits for the new recording and does not return
	// because of the last one.
	engine_changed.wait(guard, [this] { return engine || take_over; });
	if(engine) engine->wait_for_samples_read(samples);
	return 0;
}
