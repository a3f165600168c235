/*
 * Carries one effect job from menu choice to pasted result. run() goes through fixed steps: check
 * the project, choose effect and output, clear the output path, ask for parameters, render into a
 * new file and, if asked, paste it. A step that returns nonzero ends the run, and the steps behind
 * it rely on what it checked. The user is reached through MenuEffectDialogs alone, so the same job
 * runs with windows or with the rc values. The title, dither, to_tracks and realtime fields carry
 * state from step to step, which is why one object holds off a second run while one is going.
 */
#include "render/menueffectthread.h"

#include "core/attachmentpoint.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/track.h"
#include "core/undo.h"
#include "gui/formattools.h"
#include "gui/projectlock.h"
#include "gxkit/defaults.h"
#include "gxkit/units.h"
#include "media/file.h"
#include "render/patchbay.h"
#include "render/playbackengine.h"
#include "render/pluginarray.h"
#include "render/pluginhost/pluginserver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// True for anything stat can reach, directories and devices included; a failing stat for whatever
// reason counts as absent.
bool exists(const char *path)
{
	struct stat status;
	return !stat(path, &status);
}

} // namespace

// Returning 1 makes choose_effect ask again, so the message must reach the user first. The second
// text is optional and is joined to the first with a space.
int MenuEffectDialogs::check_format(Asset &asset)
{
	const FormatCheck::Failure failure = FormatCheck::find_failure(&asset);
	if(failure.text.empty()) return 0;
	error(failure.text2.empty() ? failure.text.c_str()
								: (failure.text + " " + failure.text2).c_str());
	return 1;
}

// The first ask is accepted and each later one is Cancel. As asked is not set back, an object
// serves one run: given to a second run, it cancels at once. The row comes in as -1, so a list of
// titles without a named effect ends in no choice.
int MenuEffectDefaults::choose(MenuEffectThread *, const std::vector<std::string> &effects, Asset &,
							   int &row)
{
	if(asked++) return 1;
	// Without a dialog only a named effect can run.
	row = effects.empty() ? -1 : row;
	return 0;
}

int MenuEffectDefaults::open_effect(PluginServer *server, const char *)
{
	return server->open_plugin();
}

void MenuEffectDefaults::error(const char *text) { printf("MenuEffectThread::run: %s\n", text); }

MenuEffectThread::MenuEffectThread(MainWindow *mwindow, int data_type)
	: mwindow(mwindow), data_type(data_type)
{
}

MenuEffectThread::~MenuEffectThread() { join(); }

// Null becomes an empty title, which choose_effect takes as a request to offer the list. Longer
// texts are cut to 1023 characters.
void MenuEffectThread::set_title(const char *text)
{
	title = text ? text : "";
	if(title.size() > 1023) title.resize(1023);
}

// The dialogs object is captured as a bare pointer and must outlive the run. The result of run()
// is dropped here; a caller that needs the reason reads message after join().
int MenuEffectThread::start(MenuEffectDialogs *dialogs, const char *title)
{
	// A second choice of the menu while a run goes is ignored: the run owns
	// the title, the asset and the dialogs.
	if(job.running()) return 1;
	// Set before the thread starts, so that the run never reads a title still being written.
	// Without a title argument the one already stored stays in force.
	if(title) set_title(title);
	return job.start([this, dialogs] { run(dialogs); });
}

void MenuEffectThread::join() { job.join(); }

// Keeps the text as well as showing it, so that it can still be read once the run is over; run()
// clears it at its start.
void MenuEffectThread::report(MenuEffectDialogs *dialogs, const std::string &text)
{
	message = text;
	dialogs->error(text.c_str());
}

// The count is returned and also stored in the asset. Without a patch bay it is 0, which
// check_project turns into a refusal.
int MenuEffectThread::get_recordable_tracks(Asset &asset)
{
	PatchBay *patches = mwindow->patches;
	if(data_type == TRACK_AUDIO)
		return asset.channels = patches ? patches->total_playable_atracks() : 0;
	return asset.layers = patches ? patches->total_playable_vtracks() : 0;
}

// Fills the asset in three layers: built-in values, then the rc keys when there are defaults, then
// the project's own rate, or size and frame rate, which no key overrides. The dither choice goes
// to the thread's field, not to the asset.
void MenuEffectThread::get_derived_attributes(Asset &asset, Defaults *defaults)
{
	ArrayList<PluginServer *> *plugindb = mwindow->plugindb;
	char path[1024] = "";
	char format[64] = "";
	File file;
	if(data_type == TRACK_AUDIO)
	{
		strcpy(format, "WAV");
		if(defaults)
		{
			defaults->get("AEFFECTPATH", path);
			defaults->get("AEFFECTFORMAT", format);
		}
		// A format that cannot hold this data type is replaced before it is turned into a code
		// below.
		if(!file.supports_audio(plugindb, format)) strcpy(format, "WAV");
		asset.bits = defaults ? defaults->get("AEFFECTBITS", 16) : 16;
		dither = defaults ? defaults->get("AEFFECTDITHER", 0) : 0;
		asset.signed_ = defaults ? defaults->get("AEFFECTSIGNED", 1) : 1;
		asset.byte_order = defaults ? defaults->get("AEFFECTBYTEORDER", 1) : 1;
		asset.sample_rate = static_cast<int>(mwindow->sample_rate);
		asset.audio_data = 1;
		asset.video_data = 0;
	}
	else
	{
		strcpy(format, "Quicktime");
		char compression[sizeof(asset.compression)] = "yuv2";
		if(defaults)
		{
			defaults->get("VEFFECTPATH", path);
			defaults->get("VEFFECTFORMAT", format);
			defaults->get("VEFFECTCOMPRESSION", compression);
		}
		if(!file.supports_video(plugindb, format)) strcpy(format, "Quicktime");
		// The whole array is copied next, so its last byte is forced to zero to keep the asset's
		// string terminated whatever the key held.
		compression[sizeof(compression) - 1] = 0;
		memcpy(asset.compression, compression, sizeof(compression));
		asset.quality = defaults ? defaults->get("VEFFECTQUALITY", 100) : 100;
		asset.width = mwindow->track_w;
		asset.height = mwindow->track_h;
		asset.frame_rate = mwindow->frame_rate;
		asset.video_data = 1;
		asset.audio_data = 0;
	}
	asset.update_path(path);
	const int code = File::strtoformat(plugindb, format);
	// A code of 0 means the name was not recognised; the asset then still gets a definite format
	// for its data type.
	asset.format = code ? code : (data_type == TRACK_AUDIO ? FILE_WAV : FILE_MOV);
}

// Writes the keys that get_derived_attributes reads, so the next dialog opens with these choices.
// Rate and frame size are left out because they are taken from the project each time.
void MenuEffectThread::save_derived_attributes(Asset &asset, Defaults *defaults)
{
	if(!defaults) return;
	const char *format = File::formattostr(mwindow->plugindb, asset.format);
	if(data_type == TRACK_AUDIO)
	{
		defaults->update("AEFFECTPATH", asset.path);
		defaults->update("AEFFECTFORMAT", format ? format : "WAV");
		defaults->update("AEFFECTBITS", asset.bits);
		defaults->update("AEFFECTDITHER", dither);
		defaults->update("AEFFECTSIGNED", asset.signed_);
		defaults->update("AEFFECTBYTEORDER", asset.byte_order);
	}
	else
	{
		defaults->update("VEFFECTPATH", asset.path);
		defaults->update("VEFFECTFORMAT", format ? format : "Quicktime");
		defaults->update("VEFFECTCOMPRESSION", asset.compression);
		defaults->update("VEFFECTQUALITY", asset.quality);
	}
}

// Audio stays in samples. For video both ends are rounded to whole frames: at 48000 samples and 25
// frames a second, sample 96000 becomes frame 50. The frame rate must be above 0, which
// check_project has made sure of.
void MenuEffectThread::convert_units(long &start, long &end)
{
	if(data_type == TRACK_AUDIO) return;
	const int rate = static_cast<int>(mwindow->sample_rate);
	start = toframes_round(start, rate, mwindow->frame_rate);
	end = toframes_round(end, rate, mwindow->frame_rate);
}

std::vector<PluginServer *> MenuEffectThread::list_effects()
{
	std::vector<PluginServer *> list;
	if(!mwindow->plugindb) return list;
	for(int i = 0; i < mwindow->plugindb->total; i++)
	{
		PluginServer *server = mwindow->plugindb->values[i];
		// Entries without a title are left out because choose_effect builds a string from each
		// title, which a null pointer would break.
		if(server->fileio || !server->title) continue;
		if(data_type == TRACK_AUDIO ? server->audio : server->video) list.push_back(server);
	}
	return list;
}

// The order matters: the format is settled before the old file goes, and the old file goes before
// render() opens the new one. Returns 0 too when to_tracks is off and the file alone was wanted.
int MenuEffectThread::run(MenuEffectDialogs *dialogs)
{
	// The exchange tests and sets in one step, so of two threads calling at once just one gets
	// through. It also covers callers that use run() directly and not start().
	if(running.exchange(1)) return 1;
	// Clears the flag on every way out, early returns included. It is made only after the exchange
	// succeeded, so a refused call cannot clear the flag of the run that is going.
	struct Running
	{
		std::atomic<int> &flag;
		~Running() { flag = 0; }
	} running_hold{ running };
	message.clear();

	Asset asset;
	long start = 0, end = 0;
	if(check_project(dialogs, asset, start, end)) return 1;
	// Two ranges are kept: the render works in the effect's units, while the paste needs the
	// project's samples, unrounded.
	long effect_start = start, effect_end = end;
	convert_units(effect_start, effect_end);
	PluginServer *effect = nullptr;
	if(choose_effect(dialogs, asset, effect) || make_room(dialogs, asset)) return 1;
	std::string settings;
	if(effect_settings(dialogs, effect, asset, settings)) return 1;
	long before = 0, after = 0;
	const int result =
		render(dialogs, effect, asset, settings, effect_start, effect_end, before, after);
	if(render_failed(dialogs, result, asset)) return 1;
	if(!to_tracks) return 0;
	if(data_type == TRACK_AUDIO && asset.sample_rate != mwindow->sample_rate)
	{
		// The project's positions are samples at its own rate: another rate
		// would retime every edit.  The file stays for the user to convert.
		char text[1400];
		snprintf(text, sizeof(text),
				 "The effect's output rate of %d differs from the project's rate of %ld; "
				 "%s was not pasted.",
				 asset.sample_rate, mwindow->sample_rate, asset.path);
		report(dialogs, text);
		return 1;
	}
	return paste(title.c_str(), asset, start, end, before, after);
}

int MenuEffectThread::check_project(MenuEffectDialogs *dialogs, Asset &asset, long &start,
									long &end)
{
	// Declared outside the block so that the lock is gone before report() puts up a message, which
	// may wait for the user.
	int tracks;
	{
		// The main window's thread edits what these read.
		MainWindowLock hold(mwindow);
		tracks = get_recordable_tracks(asset);
		mwindow->get_affected_range(&start, &end, 0);
	}
	if(!tracks)
	{
		report(dialogs, "No recorable tracks specified.");
		return 1;
	}
	// The steps that follow use plugindb without testing it again.
	if(!mwindow->plugindb || !mwindow->plugindb->total)
	{
		report(dialogs, "No plugins available.");
		return 1;
	}
	// Frames follow from samples only at a rate above 0.
	if(data_type != TRACK_AUDIO && !(mwindow->frame_rate > 0))
	{
		report(dialogs, "The project's frame rate must be above 0.");
		return 1;
	}
	return 0;
}

// A stored title means the effect is already named: the list stays empty and the effect is looked
// up by exact title. Otherwise row indexes effects, which runs parallel to titles. A pick becomes
// the title, so the progress, the messages and the undo step carry its name.
int MenuEffectThread::choose_effect(MenuEffectDialogs *dialogs, Asset &asset, PluginServer *&effect)
{
	Defaults *defaults = mwindow->defaults;
	get_derived_attributes(asset, defaults);
	to_tracks = defaults ? defaults->get("RENDERTOTRACKS", 1) : 1;

	std::vector<PluginServer *> effects;
	std::vector<std::string> titles;
	if(title.empty())
	{
		effects = list_effects();
		for(PluginServer *server : effects) titles.push_back(server->title);
	}
	int row = -1;
	int cancelled = 0;
	// The dialog comes back, as the user left it, until the output format
	// holds the effect's data or the user cancels.
	for(;;)
	{
		cancelled = dialogs->choose(this, titles, asset, row);
		if(cancelled || !dialogs->check_format(asset)) break;
	}
	// Saved before the cancel test, so edits made in a cancelled dialog are remembered as well.
	save_derived_attributes(asset, defaults);
	if(defaults) defaults->update("RENDERTOTRACKS", to_tracks);

	effect = nullptr;
	if(!titles.empty())
	{
		if(row >= 0 && row < static_cast<int>(effects.size()))
		{
			effect = effects[row];
			set_title(effect->title);
		}
	}
	else
		for(int i = 0; i < mwindow->plugindb->total && !effect; i++)
		{
			PluginServer *server = mwindow->plugindb->values[i];
			if(server->title && title == server->title) effect = server;
		}
	if(effect && fix_menu) fix_menu(title.c_str());
	if(cancelled) return 1;
	if(!effect)
	{
		// The name is given only when it was fixed beforehand and not found; with a list on offer,
		// a missing pick means nothing was chosen.
		report(dialogs, title.empty() || !titles.empty()
							? std::string("No effect was chosen.")
							: "No effect called " + title + " is installed.");
		return 1;
	}
	return 0;
}

// By now the format is accepted and an effect found, so nothing is removed for a run that would
// have stopped there.
int MenuEffectThread::make_room(MenuEffectDialogs *dialogs, Asset &asset)
{
	if(!asset.path[0])
	{
		report(dialogs, "No output file specified.");
		return 1;
	}
	// Asked before anything of the old file goes.
	if(exists(asset.path) && dialogs->confirm_overwrite(asset.path)) return 1;
	{
		ProjectLock hold(mwindow);
		// The project lets go of the asset under the lock, before the file behind it is unlinked.
		mwindow->purge_asset(asset.path);
	}
	struct stat status;
	// Limited to regular files, so a device or directory given as the output path is left in
	// place.
	if(!stat(asset.path, &status) && S_ISREG(status.st_mode)) unlink(asset.path);
	return 0;
}

// The parameters, asked of a copy of the effect: a realtime one through its
// window and the prompt, another through its own dialog.
int MenuEffectThread::effect_settings(MenuEffectDialogs *dialogs, PluginServer *effect,
									  Asset &asset, std::string &settings)
{
	// Work is done on a copy, so opening, setting up and closing it leaves the installed entry as
	// it was for render() to start from.
	PluginServer setup(*effect);
	PluginHostSettings host = setup.get_settings();
	plugin_host_settings_of(mwindow, host);
	setup.set_settings(host);
	realtime = effect->realtime ? 1 : 0;
	if(realtime)
	{
		const std::string window_title = "Ostrel: " + title;
		if(dialogs->open_effect(&setup, window_title.c_str()) || !setup.is_running())
		{
			report(dialogs, "The effect " + title + " did not start.");
			return 1;
		}
		setup.load_defaults();
		const int result = dialogs->prompt(&setup);
		setup.save_defaults();
		// The text is copied while the instance is still open. At most 4095 characters are taken,
		// and a null result leaves the settings empty.
		if(!result)
			if(const char *text = setup.save_data()) settings.assign(text, strnlen(text, 4095));
		setup.close_plugin();
		// A realtime effect keeps the project's rates; only the other kind, below, can name rates
		// of its own.
		asset.sample_rate = static_cast<int>(mwindow->sample_rate);
		asset.frame_rate = mwindow->frame_rate;
		return result;
	}
	if(setup.open_plugin() || !setup.is_running())
	{
		report(dialogs, "The effect " + title + " did not start.");
		return 1;
	}
	setup.load_defaults();
	const int result = setup.get_parameters();
	if(!result)
	{
		const int rate = setup.get_samplerate();
		const float frame_rate = setup.get_framerate();
		// A rate of 0 or less means the effect named none, so the project's is used. A different
		// positive rate is kept and makes run() refuse the audio paste later.
		asset.sample_rate = rate > 0 ? rate : static_cast<int>(mwindow->sample_rate);
		asset.frame_rate = frame_rate > 0 ? frame_rate : mwindow->frame_rate;
		setup.save_defaults();
	}
	// Read before closing, since it tells a user's Cancel, with the effect still alive, from an
	// effect that died during its dialog. Only the second gets a message.
	const int was_running = setup.is_running();
	setup.close_plugin();
	if(result && !was_running) report(dialogs, "The effect " + title + " stopped.");
	return result;
}

// A result of 1 ends the run without a message; 2 and 3 are explained first.
int MenuEffectThread::render_failed(MenuEffectDialogs *dialogs, int result, Asset &asset)
{
	if(result == 2)
		report(dialogs, "Couldn't open " + std::string(asset.path));
	else if(result == 3)
		report(dialogs,
			   "The effect " + title + " stopped before it was done; the project is unchanged.");
	return result != 0;
}

// 0 written, 1 cancelled, 2 the file did not open, 3 the effect failed.
int MenuEffectThread::render(MenuEffectDialogs *dialogs, PluginServer *effect, Asset &asset,
							 const std::string &settings, long start, long end, long &before,
							 long &after)
{
	// Declared before the array, which is given its address, so that the file is destroyed after
	// the array.
	File file;
	const int smp = mwindow->preferences ? mwindow->preferences->smp : 0;
	// Above 2 one is held back: 4 gives 3, while 2, 1 and 0 all give 1.
	file.set_processors(smp > 2 ? smp - 1 : 1);
	// The old file was deleted: the new material starts the file.
	if(file.try_to_open_file(mwindow->plugindb, &asset, 0, 1) != TRY_OPEN_OK) return 2;
	if(dither) file.set_dither();
	before = 0;
	file.seek_end();

	// A playing pass would share the tracks' edits with the render.
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
	// Held until render() returns, so editing commands stay off during the whole pass and the
	// closing of the file.
	BusyHold busy(mwindow);
	std::unique_ptr<PluginArray> array;
	if(data_type == TRACK_AUDIO)
		array = std::make_unique<APluginArray>(mwindow);
	else
		array = std::make_unique<VPluginArray>(mwindow);
	// A non-realtime effect shows its own progress.
	const bool shows_progress = realtime != 0;
	// Called during the run with the units done so far. The dialog's answer and the thread's own
	// callback are asked separately, and either one can cancel.
	array->progress = [&](long done) {
		bool cancel = shows_progress && dialogs->progress(title.c_str(), done, end - start);
		if(progress && progress(done, *array)) cancel = true;
		return cancel;
	};
	if(effect->multichannel) array->set_multichannel();
	int result;
	if(realtime)
	{
		array->start_realtime_plugins(effect, settings.c_str());
		array->set_range(start, end);
		array->set_file(&file);
		result = array->run_realtime_plugins(title.c_str());
		array->stop_realtime_plugins();
	}
	else
	{
		array->start_plugins(effect);
		array->set_range(start, end);
		array->set_file(&file);
		result = array->run_plugins();
		array->stop_plugins();
	}
	if(shows_progress) dialogs->progress_end();
	// The written stretch is before to after in the effect's units: 250 units written from 0 give
	// 0 to 250. On failure after keeps the caller's value.
	if(!result) after = before + array->written;
	// The close comes first in the test so that it happens whatever the result was. A failed close
	// spoils an otherwise good run.
	if(file.close_file() && !result) result = 1;
	// An effect's failure outranks the plain result, so it is reported as 3 even when the pass
	// also ended as cancelled.
	if(array->failed) return 3;
	return result ? 1 : 0;
}

// The edit runs inside record_edit_step under the project lock. The target range is in samples for
// both types, but the source range goes into the first pair for audio and the second for video,
// with zeros in the other. The project is marked as changed only on success.
int MenuEffectThread::paste(const char *description, Asset &asset, long start, long end,
							long before, long after)
{
	ProjectLock hold(mwindow);
	auto change = [&] {
		if(data_type == TRACK_AUDIO)
			mwindow->paste_output(start, end, before, after, 0, 0, &asset);
		else
			mwindow->paste_output(start, end, 0, 0, before, after, &asset);
	};
	const int result = record_edit_step(mwindow, description, change);
	if(!result) mwindow->changes_made = 1;
	return result;
}
