// Project files and imported media: MainWindow's load and save, the project
// file name, deleting the project and the TV channel file.

#include "core/asset.h"
#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "devices/channel.h"
#include "devices/videowindow.h"
#include "gui/assetmanager.h"
#include "gui/formattools.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/rawprompt.h"
#include "gui/timebar.h"
#include "gxkit/defaults.h"
#include "gxkit/errorbox.h"
#include "gxkit/filesystem.h"
#include "gxkit/windowlock.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "render/cache.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <strings.h>
#include <vector>

namespace {

// The blocks that the loader reads up to their closing tags: each must close
// before the block around it does.
constexpr const char *closed_blocks[] = {
	"HTAL", "ASSETS", "ASSET", "INDEX", "LABELS", "TRACK", "EDITS",
};

bool closed_block(const char *title)
{
	for(const char *name : closed_blocks)
		if(!strcasecmp(title, name)) return true;
	return false;
}

// Why the project text cannot be loaded, or empty when it can: it must run
// from an HTAL tag to its closing tag, hold no tag cut short and close each of
// the closed blocks in turn.
std::string project_damage(FileHTAL &file)
{
	auto unclosed = [](const std::string &block) {
		return "the " + block + " block is not closed";
	};
	std::vector<std::string> open;
	int64_t start = file.position;
	// The load that follows reads the text again and reports what it refuses.
	file.tag.quiet = 1;
	struct Loud
	{
		HTALTag &tag;
		~Loud() { tag.quiet = 0; }
	} loud{ file.tag };
	while(!file.read_tag())
	{
		const char *title = file.tag.get_title();
		const bool cut = tag_cut_short(&file, start);
		start = file.position;
		if(open.empty() && strcmp(title, "HTAL")) continue;
		if(cut) return std::string("the tag ") + title + " is cut short";
		if(title[0] == '/' && closed_block(title + 1))
		{
			if(strcasecmp(open.back().c_str(), title + 1))
			{
				for(const std::string &outer : open)
					if(!strcasecmp(outer.c_str(), title + 1)) return unclosed(open.back());
				return std::string(title) + " closes no block";
			}
			open.pop_back();
			if(open.empty()) return "";
		}
		else if(closed_block(title))
		{
			for(const std::string &outer : open)
				if(!strcasecmp(outer.c_str(), title)) return unclosed(outer);
			open.push_back(title);
		}
	}
	return open.empty() ? "it holds no HTAL block" : unclosed(open.back());
}

// The main window's lock and then the console window's, for a change of the
// whole project; given back in the reverse order.
class ProjectWindowsLock
{
public:
	explicit ProjectWindowsLock(MainWindow *mwindow)
		: main(mwindow->gui),
		  console(mwindow->gui && mwindow->console ? mwindow->console->gui : nullptr)
	{
	}

private:
	GX_WindowLock main;
	GX_WindowLock console;
};

std::string channel_file_path()
{
	return FileSystem::complete_path(std::string("~/.ostrel/")) + "channels";
}

} // namespace

int MainWindow::report_load_error(const char *path, const std::string &cause)
{
	const std::string because = cause.empty() ? "" : ": " + cause;
	if(gui)
	{
		ErrorBox box(display);
		box.create_objects((std::string("Couldn't open ") + path + because).c_str());
		box.run_window();
		resize_lock = 0;
	}
	else
		printf("MainWindow::load: Unable to open %s%s\n", path, because.c_str());
	return 1;
}

int MainWindow::change_output_channels(int old_count, int new_count)
{
	if(new_count < 1 || new_count > 10 || old_count == new_count) return 0;
	if(tracks) tracks->change_channels(old_count, new_count);
	output_channels = new_count;
	return 0;
}

// What a load found in the file before the project changes: a project's
// markup, read whole and checked, or a media file's asset with its lengths.
struct MainWindow::LoadSource
{
	explicit LoadSource(const char *path) : asset(std::make_unique<Asset>(path)) {}
	std::unique_ptr<Asset> asset;
	FileHTAL markup{ '<', '>' };
	bool project = false;
	long audio_length = 0;
	long video_length = 0;
	// A still image keeps the project's frame size and frame rate: its one
	// second is counted in the project's frames.
	bool keep_size = true;
	bool still = false;
};

int MainWindow::load(const char *path, int append)
{
	if(refuse_while_busy("MainWindow::load")) return 1;
	// No build may walk the asset list while it changes.
	interrupt_indexes();

	// Nothing of the project changes until the file has been read: a load
	// that fails leaves the tracks, the assets and the undo list as they were.
	LoadSource source(path);
	if(open_load_source(path, append, source)) return 1;

	{
		// The main window's lock before the console window's.
		ProjectWindowsLock hold(this);
		if(undo) undo->update_undo_all("Load", 0);
		if(!append) replace_project_for(path, source);
		if(source.project)
		{
			// The tracks' strips go under the locks, which are given up
			// between tracks so that a long load never freezes the windows.
			share_windows_while_loading = 1;
			loading = 1;
			load(&source.markup, append, 0, 0, 0, 0, 0);
			loading = 0;
			share_windows_while_loading = 0;
		}
		else
			import_media(source, append);
		changes_made = append ? 1 : 0;
		if(undo) undo->update_undo_all("", 1);
		if(!append && gui && gui->mainmenu) gui->mainmenu->add_load(path);
		// The canvas, the patch bay, the time bar and the title show the
		// project as it now is.
		draw();
	}
	if(assets) assets->build_indexes();
	return 0;
}

int MainWindow::open_load_source(const char *path, int append, LoadSource &source)
{
	Asset *asset = source.asset.get();
	File file;
	// A media file is of use only with an audio or a video track that can be
	// read; one without is refused like a file that does not open.
	auto take_media = [&]() {
		source.audio_length = file.get_audio_length();
		source.video_length = file.get_video_length(append ? frame_rate : asset->frame_rate);
		file.close_file();
		if(asset->audio_data || asset->video_data) return true;
		if(file.open_error.empty()) file.open_error = "no track can be read";
		return false;
	};

	switch(file.try_to_open_file(plugindb, asset, 1, 0))
	{
		case TRY_OPEN_OK:
			if(!take_media()) return report_load_error(path, file.open_error);
			break;

		case TRY_OPEN_UNKNOWN:
		{
			IndexFile index(this);
			Asset *listed = assets ? assets->get_asset(path) : nullptr;
			if(!index.open_index(this, asset) && asset->index_status == INDEX_OK)
				index.close_index();
			else if(listed)
				*asset = *listed;
			else if(ask_raw_format(asset))
			{
				resize_lock = 0;
				return 1;
			}
			if(file.try_to_open_file(plugindb, asset, 1, 0) != TRY_OPEN_OK || !take_media())
				return report_load_error(path, file.open_error);
			break;
		}

		case TRY_OPEN_PROJECT:
		{
			// The whole text is read and checked before the project changes.
			errno = 0;
			if(source.markup.read_from_file(path))
				return report_load_error(path, errno ? strerror(errno) : "");
			std::string damage = project_damage(source.markup);
			if(!damage.empty()) return report_load_error(path, "the project is damaged: " + damage);
			source.markup.position = 0;
			source.project = true;
			break;
		}

		default: return report_load_error(path, file.open_error);
	}

	if(source.video_length < 0)
	{
		source.video_length = (long)frame_rate;
		source.keep_size = false;
		source.still = true;
	}
	return 0;
}

void MainWindow::replace_project_for(const char *path, LoadSource &source)
{
	delete_project(1);
	loop_playback = 0;
	if(source.project)
	{
		set_filename(path);
		return;
	}
	// A media file gives the new project its channels and frame size.
	const Asset *asset = source.asset.get();
	set_filename("");
	if(asset->audio_data && asset->channels >= 1 && asset->channels <= 9)
		change_output_channels(output_channels, asset->channels);
	if(asset->video_data && source.keep_size)
	{
		track_w = output_w = asset->width;
		track_h = output_h = asset->height;
		if(gui && video_window) video_window->resize_window();
	}
}

void MainWindow::import_media(LoadSource &source, int append)
{
	Asset *asset = source.asset.get();
	Asset *listed = assets->update(asset);
	if(!append)
	{
		if(asset->audio_data && asset->sample_rate > 0) sample_rate = asset->sample_rate;
		if(asset->video_data && asset->frame_rate > 0 && source.video_length > 0 && !source.still)
			frame_rate = asset->frame_rate;
	}
	if(asset->video_data)
		for(int layer = 0; layer < asset->layers; layer++)
			tracks->import_video_track(source.video_length, layer, listed);
	if(asset->audio_data)
		for(int channel = 0; channel < asset->channels; channel++)
			tracks->import_audio_track(source.audio_length, channel, listed);
}

void MainWindow::share_windows()
{
	if(!gui) return;
	using clock = std::chrono::steady_clock;
	static thread_local clock::time_point last = clock::now();
	const clock::time_point now = clock::now();
	if(now - last < std::chrono::milliseconds(50)) return;
	// The main window's thread gets its lock for a moment: its events, and
	// any redraw of what has loaded so far, go on during a long load.
	GX_Window *console_window = console ? console->gui : nullptr;
	if(console_window) console_window->unlock_window();
	gui->unlock_window();
	std::this_thread::sleep_for(std::chrono::milliseconds(2));
	gui->lock_window();
	if(console_window) console_window->lock_window();
	last = clock::now();
}

int MainWindow::ask_raw_format(Asset *asset)
{
	asset->format = FILE_PCM;
	asset->audio_data = 1;
	if(defaults)
	{
		asset->channels = defaults->get("CHANNELS", 2);
		asset->sample_rate = defaults->get("RATE", 44100);
		asset->bits = defaults->get("BITS", 16);
		asset->byte_order = defaults->get("BYTE_ORDER", 1);
		asset->signed_ = defaults->get("SIGNED_", 1);
		asset->header = defaults->get("HEADER", 0);
	}
	else
	{
		asset->channels = 2;
		asset->sample_rate = 44100;
		asset->bits = 16;
		asset->byte_order = 1;
		asset->signed_ = 1;
		asset->header = 0;
	}

	int result = 0;
	if(gui)
	{
		char name[1024];
		FileSystem::extract_name(name, asset->path);
		std::string text = std::string(name) + "'s format couldn't be determined.";
		FileFormat prompt(display);
		prompt.create_objects(asset, text.c_str());
		result = prompt.run_window();
	}
	else
	{
		const std::string error = audio_parameters_error(asset->channels, asset->sample_rate,
														 asset->header, RAW_MAX_CHANNELS);
		if(!error.empty())
		{
			printf("MainWindow::ask_raw_format: %s: %s\n", asset->path, error.c_str());
			result = 1;
		}
	}

	if(defaults)
	{
		// Whatever the answer, the values typed become the next defaults;
		// one that no file could be read with keeps the old default.
		if(asset->channels >= 1 && asset->channels <= RAW_MAX_CHANNELS)
			defaults->update("CHANNELS", asset->channels);
		if(asset->sample_rate > 0) defaults->update("RATE", asset->sample_rate);
		defaults->update("BITS", asset->bits);
		defaults->update("BYTE_ORDER", asset->byte_order);
		defaults->update("SIGNED_", asset->signed_);
		if(asset->header >= 0) defaults->update("HEADER", asset->header);
	}
	return result;
}

int MainWindow::load(FileHTAL *file, int append, int edits, int patches, int console, int timebar,
					 int automation)
{
	const bool full = !edits && !patches && !console && !timebar && !automation;
	Track *next_track = tracks ? tracks->first : nullptr;
	Patch *next_patch = this->patches ? this->patches->first : nullptr;
	Module *next_module =
		this->console && this->console->modules ? this->console->modules->first : nullptr;
	const int track_offset = tracks ? tracks->total() : 0;

	bool opened = false;
	while(!file->read_tag())
	{
		if(!opened)
		{
			opened = file->tag.title_equals("HTAL");
			continue;
		}
		HTALTag &tag = file->tag;
		if(tag.title_is("/HTAL")) break;
		if(tag.title_is("ASSETS"))
		{
			if((full || edits) && assets) assets->load(file);
		}
		else if(tag.title_is("LABELS"))
		{
			if(this->timebar)
			{
				if(timebar || edits) this->timebar->delete_project();
				if(timebar || full || edits) this->timebar->load(file);
			}
		}
		else if(tag.title_is("VIDEO"))
			load_video_config(file, append);
		else if(tag.title_is("AUDIO"))
			load_audio_config(file, append, edits, patches, console, automation);
		else if(tag.title_is("TRACK"))
		{
			if(full)
			{
				tracks->load(file, track_offset);
				if(share_windows_while_loading) share_windows();
			}
			else if(edits || automation)
			{
				if(next_track)
				{
					if(edits)
						next_track->load_edits(file);
					else
						next_track->load_automation(file);
					next_track = next_track->next;
				}
			}
			else if(patches)
			{
				if(next_patch)
				{
					next_patch->load(file);
					next_patch = next_patch->next;
				}
			}
			else if(console && next_module)
			{
				next_module->load(file, track_offset);
				next_module = next_module->next;
			}
		}
	}
	return 0;
}

int MainWindow::load_edits(FileHTAL *file) { return load(file, 0, 1, 0, 0, 0, 0); }
int MainWindow::load_patches(FileHTAL *file) { return load(file, 0, 0, 1, 0, 0, 0); }
int MainWindow::load_console(FileHTAL *file) { return load(file, 0, 0, 0, 1, 0, 0); }
int MainWindow::load_timebar(FileHTAL *file) { return load(file, 0, 0, 0, 0, 1, 0); }
int MainWindow::load_automation(FileHTAL *file) { return load(file, 0, 0, 0, 0, 0, 1); }

int MainWindow::save(FileHTAL *file, int relative_path)
{
	file->tag.set_title("HTAL");
	file->append_tag();
	file->append_newline();
	if(assets) assets->save(file, relative_path);
	if(timebar)
		timebar->save(file);
	else
	{
		// Without a time bar there are no labels: an empty block.
		file->tag.set_title("LABELS");
		file->append_tag();
		file->append_newline();
		file->tag.set_title("/LABELS");
		file->append_tag();
		file->append_newline();
		file->append_newline();
	}
	save_video_config(file);
	save_audio_config(file);
	if(tracks) tracks->save(file, relative_path);
	file->tag.set_title("/HTAL");
	file->append_tag();
	file->append_newline();
	file->terminate_string();
	return 0;
}

int MainWindow::save_video_config(FileHTAL *file)
{
	file->tag.set_title("VIDEO");
	file->tag.set_property("FRAMERATE", frame_rate);
	file->tag.set_property("FRAMES_PER_FOOT", preferences ? preferences->frames_per_foot : 16.0f);
	file->tag.set_property("TRACKW", track_w);
	file->tag.set_property("TRACKH", track_h);
	file->tag.set_property("OUTPUTW", output_w);
	file->tag.set_property("OUTPUTH", output_h);
	file->tag.set_property("ASPECTW", aspect_w);
	file->tag.set_property("ASPECTH", aspect_h);
	file->append_tag();
	file->append_newline();
	file->append_newline();
	return 0;
}

int MainWindow::save_audio_config(FileHTAL *file)
{
	file->tag.set_title("AUDIO");
	file->tag.set_property("SAMPLERATE", (int64_t)sample_rate);
	file->tag.set_property("OUTCHANNELS", (int64_t)output_channels);
	for(int i = 0; i < output_channels && i < 10; i++)
	{
		char name[32];
		snprintf(name, sizeof(name), "CHPOSITION%d", i);
		file->tag.set_property(name, channel_positions[i]);
	}
	file->append_tag();
	file->append_newline();
	file->append_newline();
	return 0;
}

int MainWindow::load_video_config(FileHTAL *file, int append)
{
	if(append) return 0;
	HTALTag &tag = file->tag;
	// A value no project can have is refused: the current one stays.
	frame_rate = tag.get_property_within("FRAMERATE", frame_rate, 0.001, 1000.0, frame_rate);
	if(preferences)
		preferences->frames_per_foot =
			tag.get_property_within("FRAMES_PER_FOOT", preferences->frames_per_foot, 0.001, 1000.0,
									preferences->frames_per_foot);
	auto size = [&](const char *name, int &value) {
		value = (int)tag.get_property_within(name, (int64_t)value, 1, 10000, value);
	};
	size("TRACKW", track_w);
	size("TRACKH", track_h);
	size("OUTPUTW", output_w);
	size("OUTPUTH", output_h);
	aspect_w = tag.get_property_within("ASPECTW", aspect_w, 0.001, 1e6, aspect_w);
	aspect_h = tag.get_property_within("ASPECTH", aspect_h, 0.001, 1e6, aspect_h);
	if(video_window) video_window->resize_window();
	return 0;
}

int MainWindow::load_audio_config(FileHTAL *file, int append, int edits, int patches, int console,
								  int automation)
{
	if(append) return 0;
	HTALTag &tag = file->tag;
	if(!edits && !patches && !console && !automation)
	{
		int count = (int)tag.get_property_within("OUTCHANNELS", (int64_t)output_channels, 1, 10,
												 output_channels);
		if(count != output_channels) change_output_channels(output_channels, count);
		for(int i = 0; i < output_channels && i < 10; i++)
		{
			char name[32];
			snprintf(name, sizeof(name), "CHPOSITION%d", i);
			channel_positions[i] = tag.get_property(name, channel_positions[i]);
		}
	}
	sample_rate =
		(long)tag.get_property_within("SAMPLERATE", (int64_t)sample_rate, 1, 1000000, sample_rate);
	return 0;
}

int MainWindow::set_filename(const char *path)
{
	snprintf(filename, sizeof(filename), "%s", path ? path : "");
	if(gui)
	{
		char name[1024];
		FileSystem::extract_name(name, filename);
		std::string title = filename[0] ? std::string("Ostrel: ") + name : "Ostrel";
		gui->set_title(title.c_str());
	}
	return 0;
}

int MainWindow::delete_project(int redraw)
{
	interrupt_indexes();
	// The asset windows show the project that goes.
	if(gui && gui->mainmenu && gui->mainmenu->asset_manager)
		gui->mainmenu->asset_manager->interrupt_indexes();
	if(tracks) tracks->delete_all(redraw);
	if(patches) patches->delete_all();
	if(timebar) timebar->delete_project();
	if(console) console->delete_project();
	if(assets) assets->delete_all();
	return 0;
}

int MainWindow::interrupt_indexes()
{
	if(assets) assets->interrupt_indexes();
	return 0;
}

int MainWindow::load_channels()
{
	FileHTAL file('<', '>');
	if(file.read_from_file(channel_file_path().c_str(), 1)) return 0;
	while(true)
	{
		auto channel = std::make_unique<Channel>();
		if(channel->load(&file)) break;
		channeldb.append(channel.release());
	}
	return 0;
}

int MainWindow::save_channels()
{
	if(!channeldb.total) return 0;
	FileHTAL file('<', '>');
	for(int i = 0; i < channeldb.total; i++) channeldb.values[i]->save(&file);
	file.terminate_string();
	return file.write_to_file(channel_file_path().c_str());
}
