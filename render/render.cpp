#include "render/render.h"

#include "core/attachmentpoint.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gui/formattools.h"
#include "gui/loadsave.h"
#include "gui/neworappend.h"
#include "gxkit/progressbox.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/timebar.h"
#include "gxkit/defaults.h"
#include "gxkit/errorbox.h"
#include "gxkit/filesystem.h"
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

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The largest starting number of a list: the numbers of the files that
// follow it stay far from the int's end.
constexpr long max_list_number = 999999999;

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

Render::Render(Defaults *defaults, MainWindow *mwindow, int list_mode)
	: GX_MenuItem(list_mode ? "Render list..." : "Render..."),
	  list_mode(list_mode),
	  defaults(defaults),
	  mwindow(mwindow),
	  dialog(std::make_unique<DialogSlot>())
{
	settings.format = FILE_WAV;
	strcpy(settings.compression, "yuv2");
	settings.quality = 100;
	settings.bits = 16;
	settings.signed_ = 1;
	settings.byte_order = 1;
}

Render::Render(MainWindow *mwindow, int list_mode) : Render(mwindow->defaults, mwindow, list_mode)
{
}

Render::~Render() { join(); }

int Render::load_defaults(Asset *asset)
{
	if(!defaults) return 1;
	char path[1024] = "";
	defaults->get("RENDERPATH", path);
	asset->update_path(path);
	render_to_tracks = defaults->get("RENDERTOTRACKS", 1);
	render_audio = defaults->get("RENDERAUDIO", 1);
	render_video = defaults->get("RENDERVIDEO", 1);
	char format[64] = "WAV";
	defaults->get("RENDERFORMAT", format);
	const int code = File::strtoformat(mwindow->plugindb, format);
	asset->format = code ? code : FILE_WAV;
	char compression[sizeof(asset->compression)];
	strcpy(compression, "yuv2");
	defaults->get("RENDERCOMPRESSION", compression);
	memcpy(asset->compression, compression, sizeof(compression));
	asset->quality = defaults->get("RENDERQUALITY", 100);
	asset->bits = defaults->get("RENDERBITS", 16);
	dither = defaults->get("RENDERDITHER", 0);
	asset->signed_ = defaults->get("RENDERSIGNED", 1);
	asset->byte_order = defaults->get("RENDERBYTEORDER", 1);
	return 0;
}

int Render::save_defaults(Asset *asset)
{
	if(!defaults) return 1;
	defaults->update("RENDERPATH", asset->path);
	defaults->update("RENDERTOTRACKS", render_to_tracks);
	defaults->update("RENDERAUDIO", render_audio);
	defaults->update("RENDERVIDEO", render_video);
	const char *format = File::formattostr(mwindow->plugindb, asset->format);
	defaults->update("RENDERFORMAT", format ? format : "WAV");
	defaults->update("RENDERCOMPRESSION", asset->compression);
	defaults->update("RENDERQUALITY", asset->quality);
	defaults->update("RENDERBITS", asset->bits);
	defaults->update("RENDERDITHER", dither);
	defaults->update("RENDERSIGNED", asset->signed_);
	defaults->update("RENDERBYTEORDER", asset->byte_order);
	return 0;
}

int Render::check_numbering(Asset &asset)
{
	if(!list_mode) return 0;
	number_start = number_digits = 0;
	const char *path = asset.path;
	int last = static_cast<int>(strlen(path)) - 1;
	while(last >= 0 && !isdigit(static_cast<unsigned char>(path[last]))) last--;
	if(last < 0)
	{
		report("check_numbering", "List filenames must contain a starting number",
			   "e.g. file001.mov");
		return 1;
	}
	int first = last;
	while(first > 0 && isdigit(static_cast<unsigned char>(path[first - 1]))) first--;
	long value = 0;
	for(int i = first; i <= last && value <= max_list_number; i++)
		value = value * 10 + (path[i] - '0');
	if(value > max_list_number)
	{
		report("check_numbering", "The starting number of list filenames is too large",
			   "e.g. file001.mov");
		return 1;
	}
	number_start = first;
	number_digits = last - first + 1;
	current_number = static_cast<int>(value);
	return 0;
}

int Render::inject_number(Asset &asset, int number)
{
	if(!list_mode) return 0;
	std::string path(asset.path);
	if(number_start + number_digits > static_cast<int>(path.size())) return 1;
	std::string digits = std::to_string(number);
	if(static_cast<int>(digits.size()) < number_digits)
		digits.insert(0, number_digits - digits.size(), '0');
	path.replace(number_start, number_digits, digits);
	return asset.update_path(path.c_str());
}

int Render::handle_event()
{
	start();
	return 1;
}

int Render::start()
{
	// The thread counts from its start, dialog included, so that a second
	// start neither opens a second dialog nor waits for the first.
	return job.start([this] {
		long start = 0, end = 0;
		if(!ask(start, end)) render_range(start, end);
	});
}

int Render::ask(long &start, long &end)
{
	// The range as the render was chosen: the selection, or from the
	// position to the end.
	{
		MainWindowLock hold(mwindow);
		mwindow->get_affected_range(&start, &end, 0);
	}
	if(!mwindow->gui) return 0;
	if(end <= start)
	{
		report("ask", "Nothing to render.");
		return 1;
	}
	// Each render starts from the rc keys: what the last render from
	// either menu item chose, and nothing of a dialog that was cancelled.
	if(defaults)
	{
		settings.update_path("");
		load_defaults(&settings);
	}
	// The switches start from what the project and the format can give.
	apply_format_rules(settings);
	for(int passed = 0; !passed;)
	{
		int cancelled = 1;
		{
			// The dialog closes before a check shows its error.
			RenderWindow window(mwindow->display, this);
			window.create_objects();
			cancelled = dialog->run(&window);
		}
		settings.audio_data = render_audio;
		settings.video_data = render_video;
		if(cancelled) return 1;
		FormatCheck check(&settings);
		passed = !check.check_format() && !check_numbering(settings);
	}
	apply_format_rules(settings);
	save_defaults(&settings);
	return 0;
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

int Render::make_room(RenderItem &item)
{
	// Without a window nobody can be asked: work driven from outside
	// overwrites, as scripted work does.
	if(mwindow->gui &&
	   NewOrAppend::test_file(mwindow->display, item.asset.get(), nullptr,
							  [this](GX_Window *question) { return dialog->run(question); }))
		return 1;
	replace_existing(item.asset->path);
	return 0;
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
	long start = 0, end = 0;
	{
		MainWindowLock hold(mwindow);
		mwindow->get_affected_range(&start, &end, 0);
	}
	return render_range(start, end);
}

int Render::render_range(long start, long end)
{
	if(running.exchange(1)) return 1;
	message.clear();
	const int render_audio_was = render_audio, render_video_was = render_video;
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
	else if(check_numbering(asset))
		result = 1;
	if(!result)
	{
		// The files and the project's assets have full paths.  Completing
		// only changes the front of a path: the number the path was given
		// with is then found where it lies now.
		FileSystem::complete_path(asset.path);
		if(check_numbering(asset)) result = 1;
	}
	if(!result)
	{
		if(mwindow->gui)
		{
			progress_box =
				std::make_unique<ProgressBox>(mwindow->display, "Rendering...", end - start, 1);
			progress_box->start();
		}
		result = render_items(asset, start, end);
		if(progress_box) progress_box->stop_progress();
		progress_box.reset();
	}
	render_audio = render_audio_was;
	render_video = render_video_was;
	running = 0;
	return result;
}

int Render::render_items(const Asset &asset, long start, long end)
{
	for(long from = start; from < end; current_number++)
	{
		long to = end;
		if(list_mode)
		{
			// The labels are the main window's: they may change between files.
			MainWindowLock hold(mwindow);
			to = RenderItem::list_file_end(mwindow->timebar ? mwindow->timebar->labels : nullptr,
										   from, end);
		}
		RenderItem item(asset, from, to);
		inject_number(*item.asset, current_number);
		if(make_room(item)) return 1;
		if(progress_box)
		{
			const std::string title = std::string("Rendering ") + item.asset->path;
			progress_box->update_title(title.c_str());
			progress_box->update_length(item.end - item.start);
			progress_box->update(0);
		}
		long audio_length = 0, video_length = 0;
		bool cancelled = false;
		if(render_item(item, audio_length, video_length, cancelled) || cancelled) return 1;
		if(render_to_tracks && paste(item, audio_length, video_length)) return 1;
		from = to;
	}
	return 0;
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

// What one file of a render holds while it is written.
struct Render::FilePass
{
	explicit FilePass(RenderItem &item) : item(item), asset(*item.asset) {}

	RenderItem &item;
	Asset &asset;
	File file;
	long rate = 1;
	float frame_rate = 1;
	// Write-behind buffers: two let a second processor write while the next
	// one renders.
	int ring = 1;
	// Frames handed to the file at once, compressed side by side.
	long batch = 1;
	// The pass without devices that renders both kinds, driven chunk by
	// chunk; audio and video tell which of its renders are armed.
	std::unique_ptr<RenderEngine> engine;
	ARender *audio = nullptr;
	VRender *video = nullptr;
	std::unique_ptr<VideoDeviceOutput> own_preview;
	PlaybackVideoOutput *shown = nullptr;
	bool preview_failed = false;
	// Frames that a single unchanged track plays from a file the output can
	// take as they are compressed are copied without decoding and encoding
	// again; the write-behind thread, which would reorder them with the
	// rendered frames, stops while frames are copied.
	VFrame compressed_frame;
	bool compressed_mode = false;
	long pending = 0;
	long position = 0, frame = 0;
	long audio_length = 0, video_length = 0, frames_done = 0;
	bool failed = false, cancelled = false, reported = false;
};

int Render::render_item(RenderItem &item, long &audio_length, long &video_length, bool &cancelled)
{
	FilePass pass(item);
	if(open_output(item, pass.file)) return 1;
	// A playing pass would share the effect slots with the render.
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
	BusyHold busy(mwindow);
	frames_copied = frames_rendered = 0;
	const auto began = std::chrono::steady_clock::now();
	if(start_pass(pass)) pass.failed = true;
	while(pass.position < item.end && !pass.failed && !pass.cancelled)
		render_chunk(pass, std::min(pass.rate, item.end - pass.position));
	const long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
											   std::chrono::steady_clock::now() - began)
											   .count());
	achieved_frame_rate = ::achieved_frame_rate(pass.frames_done, elapsed, achieved_frame_rate);
	const int failed = finish_pass(pass);
	audio_length = pass.audio_length;
	video_length = pass.video_length;
	cancelled = pass.cancelled;
	return failed;
}

int Render::open_output(RenderItem &item, File &file)
{
	Asset &asset = *item.asset;
	file.set_processors(processors());
	if(file.try_to_open_file(mwindow->plugindb, &asset, 0, 1) != TRY_OPEN_OK)
	{
		const std::string text = std::string("Couldn't open ") + asset.path;
		// The render has ended: its progress goes before the error shows.
		if(progress_box) progress_box->stop_progress();
		report("render_item", text.c_str());
		return 1;
	}
	file.seek_end();
	if(dither) file.set_dither();
	return 0;
}

int Render::start_pass(FilePass &pass)
{
	pass.rate = std::max(1L, mwindow->sample_rate);
	pass.frame_rate = mwindow->frame_rate > 0 ? mwindow->frame_rate : 1;
	pass.ring = mwindow->preferences && mwindow->preferences->smp >= 1 ? 2 : 1;
	pass.batch = pass.asset.video_data ? std::max(processors(), 1) : 1;
	pass.position = pass.item.start;
	pass.frame = toframes_round(pass.item.start, pass.rate, pass.frame_rate);
	pass.engine = std::make_unique<RenderEngine>(mwindow, nullptr, nullptr, nullptr);
	RenderEngine &engine = *pass.engine;
	engine.arm_playback_common(pass.item.start, pass.item.end, pass.item.start, 0, 1.0f, 0, 0, 0);
	if(pass.asset.audio_data)
	{
		// The tracks are read a second at a time, mixed in fragments of 4096
		// into the file's buffer of a second.
		engine.arm_playback_audio(pass.rate, 4096, pass.rate, pass.rate, pass.asset.channels);
		pass.audio = &engine.audio_thread();
	}
	if(pass.asset.video_data)
	{
		// Every frame, input buffers of two frames a track, one frame a
		// console fragment; the file's frames are handed over one at a
		// time.  The tracks are read side by side, and one frame ahead, on
		// the processors the render has.
		engine.arm_playback_video(1, 2, 1, mwindow->track_w, mwindow->track_h, mwindow->output_w,
								  mwindow->output_h);
		pass.video = &engine.video_thread();
		pass.video->track_readers = processors();
	}
	if(pass.audio && pass.file.start_audio_thread(pass.rate, pass.ring)) return 1;
	if(!pass.video) return 0;
	if(pass.file.start_video_thread(pass.batch, VFRAME_VPIXEL, pass.ring, 0)) return 1;
	return start_preview(pass);
}

int Render::start_preview(FilePass &pass)
{
	// The video window previews a render of the editor's own.
	if(!preview && mwindow->video_window)
	{
		pass.own_preview = std::make_unique<VideoDeviceOutput>(mwindow, 1);
		preview = pass.own_preview.get();
	}
	if(!preview) return 0;
	// Without a display to show it in, the render goes on unseen.
	if(preview->start_playback())
		printf("Render::start_preview: the preview did not open; rendering without it.\n");
	else
		pass.shown = preview;
	return 0;
}

int Render::render_chunk(FilePass &pass, long chunk)
{
	if(pass.audio && render_audio_chunk(pass, chunk)) pass.failed = true;
	pass.position += chunk;
	if(pass.video && !pass.failed)
		render_frames(pass, static_cast<long>(toframes(pass.position, pass.rate, pass.frame_rate)),
					  pass.position >= pass.item.end);
	if(!pass.failed && cancel_asked(pass, true)) pass.cancelled = true;
	// A part buffer goes out when the range ends or the render stops.
	if(!pass.failed && (pass.cancelled || pass.position >= pass.item.end) && hand_over(pass))
		pass.failed = true;
	if(!pass.failed && effect_failed(pass)) pass.failed = true;
	if(pass.failed && !pass.reported)
	{
		pass.reported = true;
		report("render_item", "Error writing data.");
	}
	return pass.failed;
}

int Render::render_audio_chunk(FilePass &pass, long chunk)
{
	float **buffer = pass.file.get_audio_buffer();
	if(!buffer) return 1;
	pass.audio->process_buffer(buffer, chunk, pass.position,
							   pass.position + chunk >= pass.item.end);
	if(pass.file.write_audio_buffer(chunk)) return 1;
	pass.audio_length += chunk;
	return 0;
}

int Render::render_frames(FilePass &pass, long target, bool last_chunk)
{
	for(; !pass.failed && !pass.cancelled && pass.frame < target; pass.frame++)
	{
		if(Edit *edit = direct_copy_possible(pass.frame, pass.file))
		{
			// The rendered frames before the copy go out first.
			if(!pass.compressed_mode && (hand_over(pass) || pass.file.stop_video_thread()))
				return pass.failed = true;
			pass.compressed_mode = true;
			if(!direct_frame_copy(pass.frame, edit, pass.file, pass.compressed_frame))
			{
				pass.video_length++;
				frames_copied++;
				continue;
			}
		}
		// The frame before the target ends the chunk.
		const int last = last_chunk && pass.frame == target - 1;
		if(render_frame(pass, last) || effect_failed(pass)) return pass.failed = true;
		if(cancel_asked(pass, false)) pass.cancelled = true;
	}
	return pass.failed;
}

int Render::render_frame(FilePass &pass, int last)
{
	if(pass.compressed_mode)
	{
		pass.compressed_mode = false;
		if(pass.file.start_video_thread(pass.batch, VFRAME_VPIXEL, pass.ring, 0)) return 1;
	}
	VFrame ***frames = pass.file.get_video_buffer();
	if(!frames) return 1;
	VFrame *output = frames[0][pass.pending];
	pass.video->process_buffer(&output, 1, pass.frame, last);
	// A preview that fails to show a frame is given no more.
	if(pass.shown && !pass.preview_failed &&
	   (!pass.own_preview || pass.own_preview->output_visible()) &&
	   pass.shown->write_buffer(output))
		pass.preview_failed = true;
	return ++pass.pending == pass.batch && hand_over(pass);
}

int Render::hand_over(FilePass &pass)
{
	if(!pass.pending) return 0;
	const long count = pass.pending;
	pass.pending = 0;
	if(pass.file.write_video_buffer(count, 0, 0, 0)) return 1;
	pass.video_length += count;
	pass.frames_done += count;
	frames_rendered += count;
	return 0;
}

bool Render::cancel_asked(FilePass &pass, bool update)
{
	if(ending) return true;
	if(!update) return progress_box && progress_box->cancelled();
	if(progress_box && progress_box->update(pass.position - pass.item.start)) return true;
	return progress && progress(pass.position - pass.item.start);
}

int Render::effect_failed(FilePass &pass)
{
	AttachmentPoint *slot = nullptr;
	for(CommonRender *render : { (CommonRender *)pass.audio, (CommonRender *)pass.video })
		if(!slot && render && render->thread) slot = render->thread->failed_effect();
	if(!slot || pass.reported) return slot != nullptr;
	pass.reported = true;
	char text[1200];
	snprintf(text, sizeof(text), "The effect %s stopped during the render.", slot->title);
	report("render_item", text, "Nothing was pasted.");
	return 1;
}

int Render::finish_pass(FilePass &pass)
{
	if(pass.shown) pass.shown->stop_playback();
	if(pass.own_preview) preview = nullptr;
	// The consoles' effects end before the file closes.
	if(pass.engine) pass.engine->stop_playback();
	pass.audio = nullptr;
	pass.video = nullptr;
	pass.engine.reset();
	int failed = pass.failed;
	if(pass.file.stop_audio_thread()) failed = 1;
	if(pass.file.stop_video_thread()) failed = 1;
	if(pass.file.close_file()) failed = 1;
	if(failed && !pass.reported) report("render_item", "Error writing data.");
	if(!pass.asset.audio_data)
		pass.audio_length = tosamples(pass.video_length, pass.rate, pass.frame_rate);
	return failed;
}

int Render::paste(RenderItem &item, long audio_length, long video_length)
{
	int refused = 0, failed = 1;
	{
		ProjectLock hold(mwindow);
		refused = record_edit_step(mwindow, "Render", [&] {
			failed = mwindow->paste_output(item.start, item.end, 0, audio_length, 0, video_length,
										   item.asset.get());
		});
		if(!refused && !failed) mwindow->changes_made = 1;
	}
	// Told with the main window free again.
	if(refused)
		report("paste", "The project is in use by another render or effect.",
			   "Nothing was pasted.");
	return refused || failed;
}
