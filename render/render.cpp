#include "render/render.h"

#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gui/loadsave.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/timebar.h"
#include "gxkit/defaults.h"
#include "gxkit/errorbox.h"
#include "gxkit/units.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playabletracks.h"
#include "render/playbackengine.h"
#include "render/renderengine.h"
#include "render/renderitem.h"
#include "render/renderwindow.h"
#include "render/videodeviceoutput.h"
#include "render/virtualconsole.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The formats that can hold pictures.
bool holds_video(int format)
{
	switch(format)
	{
		case FILE_MOV:
		case FILE_JPEG_LIST:
		case FILE_PNG:
		case FILE_JPEG:
		case FILE_TIFF: return true;
		default: return false;
	}
}

} // namespace

Render::Render(MainWindow *mwindow, int list_mode)
	: list_mode(list_mode), mwindow(mwindow), dialog(std::make_unique<DialogSlot>())
{
	settings.format = FILE_WAV;
	strcpy(settings.compression, "yuv2");
	settings.quality = 100;
	settings.bits = 16;
	settings.signed_ = 1;
	settings.byte_order = 1;
}

Render::~Render() { join(); }

int Render::load_defaults(Defaults *defaults)
{
	char path[1024] = "";
	defaults->get("RENDERPATH", path);
	settings.update_path(path);
	render_to_tracks = defaults->get("RENDERTOTRACKS", 1);
	render_audio = defaults->get("RENDERAUDIO", 1);
	render_video = defaults->get("RENDERVIDEO", 1);
	char format[64] = "WAV";
	defaults->get("RENDERFORMAT", format);
	const int code = File::strtoformat(mwindow->plugindb, format);
	settings.format = code ? code : FILE_WAV;
	char compression[sizeof(settings.compression)];
	strcpy(compression, "yuv2");
	defaults->get("RENDERCOMPRESSION", compression);
	memcpy(settings.compression, compression, sizeof(compression));
	settings.quality = defaults->get("RENDERQUALITY", 100);
	settings.bits = defaults->get("RENDERBITS", 16);
	dither = defaults->get("RENDERDITHER", 0);
	settings.signed_ = defaults->get("RENDERSIGNED", 1);
	settings.byte_order = defaults->get("RENDERBYTEORDER", 1);
	return 0;
}

int Render::save_defaults(Defaults *defaults)
{
	defaults->update("RENDERPATH", settings.path);
	defaults->update("RENDERTOTRACKS", render_to_tracks);
	defaults->update("RENDERAUDIO", render_audio);
	defaults->update("RENDERVIDEO", render_video);
	const char *format = File::formattostr(mwindow->plugindb, settings.format);
	defaults->update("RENDERFORMAT", format ? format : "WAV");
	defaults->update("RENDERCOMPRESSION", settings.compression);
	defaults->update("RENDERQUALITY", settings.quality);
	defaults->update("RENDERBITS", settings.bits);
	defaults->update("RENDERDITHER", dither);
	defaults->update("RENDERSIGNED", settings.signed_);
	defaults->update("RENDERBYTEORDER", settings.byte_order);
	return 0;
}

int Render::start()
{
	// The thread counts from its start, dialog included, so that a second
	// start neither opens a second dialog nor waits for the first.
	return job.start([this] {
		if(!ask()) run();
	});
}

int Render::ask()
{
	if(!mwindow->gui) return 0;
	// The switches start from what the project and the format can give.
	Asset probe;
	probe = settings;
	apply_format_rules(probe);
	for(;;)
	{
		RenderWindow window(mwindow->display, this);
		window.create_objects();
		if(dialog->run(&window)) return 1;
		window.apply();
		if(window.check_format()) continue;
		RenderNumbering numbering;
		if(list_mode && numbering.find(settings.path))
		{
			report("ask", "List filenames must contain a starting number", "e.g. file001.mov");
			continue;
		}
		if(mwindow->defaults) save_defaults(mwindow->defaults);
		return 0;
	}
}

void Render::join() { job.join(); }

void Render::end_pass()
{
	ending = true;
	dialog->close();
	join();
}

void Render::report(const char *operation, const char *text, const char *text2)
{
	message = text;
	if(text2) message += std::string(" ") + text2;
	if(mwindow->gui)
	{
		ErrorBox box(mwindow->display);
		box.create_objects(text, text2);
		box.run_window();
	}
	else
		printf("Render::%s: %s\n", operation, message.c_str());
}

int Render::processors() const
{
	const int smp = mwindow->preferences ? mwindow->preferences->smp : 0;
	return smp >= 3 ? smp - 1 : 1;
}

int Render::apply_format_rules(Asset &asset)
{
	asset.frame_rate = mwindow->frame_rate;
	asset.sample_rate = static_cast<int>(mwindow->sample_rate);
	PatchBay *patches = mwindow->patches;
	if(render_video && patches && patches->total_playable_vtracks() && holds_video(asset.format))
	{
		asset.video_data = 1;
		asset.layers = 1;
		asset.width = mwindow->output_w;
		asset.height = mwindow->output_h;
	}
	else
	{
		render_video = 0;
		asset.video_data = 0;
		asset.layers = 0;
	}
	if(render_audio && patches && patches->total_playable_atracks())
	{
		asset.audio_data = 1;
		asset.channels = mwindow->output_channels;
		if(asset.format == FILE_MOV) asset.byte_order = 0;
	}
	else
	{
		render_audio = 0;
		asset.audio_data = 0;
		asset.channels = 0;
	}
	return !asset.audio_data && !asset.video_data;
}

void Render::replace_existing(const char *path)
{
	{
		ProjectLock hold(mwindow);
		mwindow->purge_asset(path);
	}
	// Only a file of our own goes: a device node given as the path stays.
	struct stat status;
	if(!stat(path, &status) && S_ISREG(status.st_mode)) unlink(path);
}

int Render::run()
{
	if(running.exchange(1)) return 1;
	message.clear();
	const int render_audio_was = render_audio, render_video_was = render_video;
	long start = 0, end = 0;
	mwindow->get_affected_range(&start, &end, 0);
	Asset asset;
	asset = settings;
	int result = 0;
	if(end <= start)
		result = 1;
	else if(apply_format_rules(asset))
	{
		report("run", "Nothing to render.");
		result = 1;
	}
	std::vector<RenderItem> items;
	if(!result)
	{
		Labels *labels = mwindow->timebar ? mwindow->timebar->labels : nullptr;
		items = make_render_items(asset, start, end, labels, list_mode);
		if(items.empty())
		{
			report("run", "List filenames must contain a starting number", "e.g. file001.mov");
			result = 1;
		}
	}
	for(RenderItem &item : items)
	{
		replace_existing(item.asset->path);
		long audio_length = 0, video_length = 0;
		bool cancelled = false;
		if(render_item(item, audio_length, video_length, cancelled))
		{
			result = 1;
			break;
		}
		if(cancelled)
		{
			result = 1;
			break;
		}
		if(render_to_tracks && paste(item, audio_length, video_length))
		{
			result = 1;
			break;
		}
	}
	render_audio = render_audio_was;
	render_video = render_video_was;
	running = 0;
	return result;
}

Edit *Render::direct_copy_possible(long frame, File &file)
{
	if(!mwindow->cache) return nullptr;
	PlayableTracks playable(mwindow, frame, 0, TRACK_VIDEO);
	if(playable.total != 1) return nullptr;
	Track *track = playable.values[0];
	if(!track->direct_copy_possible(frame, frame + 1)) return nullptr;
	int strategy = 0;
	Edit *edit = track->edits->get_render_strategy(frame, nullptr, strategy);
	if(!edit || !edit->asset ||
	   !file.can_copy_from(edit->asset, mwindow->output_w, mwindow->output_h))
		return nullptr;
	return edit;
}

int Render::direct_frame_copy(long frame, Edit *edit, File &file, VFrame &compressed)
{
	auto *source = static_cast<VEdit *>(edit);
	if(source->compressed_frame_size(frame) <= 0) return 1;
	if(source->read_compressed_frame(&compressed, frame)) return 1;
	return file.write_compressed_frame(&compressed) ? 1 : 0;
}

int Render::render_item(RenderItem &item, long &audio_length, long &video_length, bool &cancelled)
{
	Asset &asset = *item.asset;
	File file;
	file.set_processors(processors());
	if(file.try_to_open_file(mwindow->plugindb, &asset, 0, 1) != TRY_OPEN_OK)
	{
		const std::string text = std::string("Couldn't open ") + asset.path;
		report("render_item", text.c_str());
		return 1;
	}
	file.seek_end();
	if(dither) file.set_dither();

	// A playing pass would share the effect slots with the render.
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
	BusyHold busy(mwindow);
	const long rate = std::max(1L, mwindow->sample_rate);
	const float frame_rate = mwindow->frame_rate > 0 ? mwindow->frame_rate : 1;
	// Two buffers let a second processor write while the next one renders.
	const int ring = mwindow->preferences && mwindow->preferences->smp >= 1 ? 2 : 1;
	int failed = 0;

	std::unique_ptr<AudioConsoleRun> audio;
	if(asset.audio_data)
	{
		audio = std::make_unique<AudioConsoleRun>(mwindow, 4096, asset.channels);
		audio->build(item.start);
		if(file.start_audio_thread(rate, ring)) failed = 1;
	}
	std::unique_ptr<VideoConsoleRun> video;
	std::unique_ptr<VideoDeviceOutput> own_preview;
	PlaybackVideoOutput *shown = nullptr;
	bool preview_failed = false;
	// Frames that a single unchanged track plays from a file the output can
	// take as they are compressed are copied without decoding and encoding
	// again; the write-behind thread, which would reorder them with the
	// rendered frames, stops while frames are copied.
	VFrame compressed_frame;
	bool compressed_mode = false;
	frames_copied = frames_rendered = 0;
	// The frames of one buffer are compressed side by side, one processor
	// each, while the next buffer renders.
	const long batch = asset.video_data ? std::max(processors(), 1) : 1;
	long pending = 0;
	const auto began = std::chrono::steady_clock::now();
	long frames_done = 0;
	auto hand_over = [&] {
		if(!pending) return 0;
		const long count = pending;
		pending = 0;
		if(file.write_video_buffer(count, 0, 0, 0)) return 1;
		video_length += count;
		frames_done += count;
		frames_rendered += count;
		return 0;
	};
	if(asset.video_data && !failed)
	{
		video = std::make_unique<VideoConsoleRun>(mwindow);
		video->set_processors(processors());
		video->build(toframes_round(item.start, rate, frame_rate));
		if(file.start_video_thread(batch, VFRAME_VPIXEL, ring, 0)) failed = 1;
		// The video window previews a render of the editor's own.
		if(!preview && mwindow->video_window)
		{
			own_preview = std::make_unique<VideoDeviceOutput>(mwindow, 1);
			preview = own_preview.get();
		}
		if(preview)
		{
			// Without a display to show it in, the render goes on unseen.
			if(preview->start_playback())
				printf("Render::render_item: the preview did not open; rendering without it.\n");
			else
				shown = preview;
		}
	}

	long position = item.start;
	long frame = toframes_round(item.start, rate, frame_rate);
	while(position < item.end && !failed && !cancelled)
	{
		const long chunk = std::min(rate, item.end - position);
		if(audio)
		{
			float **buffer = file.get_audio_buffer();
			if(!buffer)
				failed = 1;
			else
			{
				for(int c = 0; c < asset.channels; c++)
					std::fill(buffer[c], buffer[c] + chunk, 0.0f);
				audio->render(buffer, position, chunk);
				for(int c = 0; c < asset.channels; c++)
					for(long i = 0; i < chunk; i++)
						buffer[c][i] = std::clamp(buffer[c][i], -1.0f, 1.0f);
				if(file.write_audio_buffer(chunk))
					failed = 1;
				else
					audio_length += chunk;
			}
		}
		position += chunk;
		const long target = static_cast<long>(toframes(position, rate, frame_rate));
		for(; video && !failed && !cancelled && frame < target; frame++)
		{
			if(Edit *edit = direct_copy_possible(frame, file))
			{
				// The rendered frames before the copy go out first.
				if(!compressed_mode && (hand_over() || file.stop_video_thread()))
				{
					failed = 1;
					break;
				}
				compressed_mode = true;
				if(!direct_frame_copy(frame, edit, file, compressed_frame))
				{
					video_length++;
					frames_copied++;
					continue;
				}
			}
			if(compressed_mode)
			{
				compressed_mode = false;
				if(file.start_video_thread(batch, VFRAME_VPIXEL, ring, 0))
				{
					failed = 1;
					break;
				}
			}
			VFrame ***frames = file.get_video_buffer();
			if(!frames)
			{
				failed = 1;
				break;
			}
			VFrame *output = frames[0][pending];
			video->render(&output, frame, 1);
			// A preview that fails to show a frame is given no more.
			if(shown && !preview_failed && (!own_preview || own_preview->output_visible()) &&
			   shown->write_buffer(output))
				preview_failed = true;
			if(++pending == batch && hand_over()) failed = 1;
		}
		if(!failed && (ending || (progress && progress(position - item.start)))) cancelled = true;
		// A part buffer goes out when the range ends or the render stops.
		if(!failed && (cancelled || position >= item.end) && hand_over()) failed = 1;
		if(failed) report("render_item", "Error writing data.");
	}
	const long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
											   std::chrono::steady_clock::now() - began)
											   .count());
	achieved_frame_rate = ::achieved_frame_rate(frames_done, elapsed, achieved_frame_rate);

	if(shown) shown->stop_playback();
	if(own_preview) preview = nullptr;
	const int was_failed = failed;
	if(file.stop_audio_thread()) failed = 1;
	if(file.stop_video_thread()) failed = 1;
	if(file.close_file()) failed = 1;
	if(failed && !was_failed) report("render_item", "Error writing data.");
	if(!asset.audio_data) audio_length = tosamples(video_length, rate, frame_rate);
	return failed;
}

int Render::paste(RenderItem &item, long audio_length, long video_length)
{
	ProjectLock hold(mwindow);
	auto change = [&] {
		mwindow->paste_output(item.start, item.end, 0, audio_length, 0, video_length,
							  item.asset.get());
	};
	if(mwindow->undo)
		mwindow->undo->record("Render", "EDITS", change);
	else
		change();
	mwindow->changes_made = 1;
	return 0;
}
