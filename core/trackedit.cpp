// Editing operations of one track and of the track list: the clipboard
// blocks, clearing, silence, handles, feathers, automation and transitions.

#include "core/asset.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/autoconf.h"
#include "core/bezierautos.h"
#include "core/clipboard.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/filehtal.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/toggleautos.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "core/vtrack.h"
#include "gui/timebar.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A block of the automation clipboard: the keyframes of start..end, the
// block numbered (its PLUGIN or CHANNEL) when number is 0 or more.
void write_block(FileHTAL *file, Autos *autos, const char *title, long start, long end,
				 int number = -1, const char *numbered = "PLUGIN")
{
	// The opening and closing tags are written even when autos is null, so a reader that waits for
	// the closing title always finds a complete pair. The number goes into the opening tag only.
	file->tag.set_title(title);
	if(number >= 0) file->tag.set_property(numbered, number);
	file->append_tag();
	if(autos) autos->copy(start, end, file, 1);
	file->tag.set_title((std::string("/") + title).c_str());
	file->append_tag();
	file->append_newline();
}

// Track::paste matches titles through exact, Track::paste_automation through caseless. The derived
// hooks call title_equals and title_is on the tag themselves, so a change in how titles are
// matched has to be made there as well.
bool exact(FileHTAL *file, const char *title) { return file->tag.title_equals(title); }
bool caseless(FileHTAL *file, const char *title) { return file->tag.title_is(title); }

// The effect list that a PLUGINAUTOS tag names: PLUGIN, or the previous
// block's number; null (with a message) outside the track's four lists.
FloatAutos *plugin_list(Track *track, FileHTAL *file, int &plugin, const char *who)
{
	// A tag without PLUGIN repeats the number held in plugin: after a block numbered 2 an
	// unnumbered one goes to list 2 again, and the first block of a track falls back to the
	// caller's 0.
	int n = file->tag.get_property("PLUGIN", (int32_t)plugin);
	if(n < 0 || n > 3)
	{
		printf("%s: PLUGINAUTOS %d skipped\n", who, n);
		return nullptr;
	}
	// Stored only after the range test, so a refused number does not become the default of the
	// next block. The list returned may itself be null, which the callers test.
	plugin = n;
	return track->plugin_autos[n];
}

} // namespace

// Default hooks for tracks without lists of their own. The paste hooks are called for every tag
// the base class does not know, including the inner tags of a block that was skipped, so an
// override has to ignore titles it does not handle.
int Track::copy_automation_derived(AutoConf *, long, long, FileHTAL *) { return 0; }
int Track::paste_derived(long, long, long, FileHTAL *, int &) { return 0; }
int Track::paste_automation_derived(long, long, long, FileHTAL *, int, int &) { return 0; }
int Track::clear_automation_derived(AutoConf *, long, long, int) { return 0; }

// Writes one TRACK block for the range, given in samples: the edits first, then the automation if
// it follows the edits. TYPE is what Tracks::paste later uses to choose a track of the same kind.
int Track::copy(long start, long end, FileHTAL *file)
{
	file->tag.set_title("TRACK");
	file->tag.set_property("TYPE", data_type == TRACK_VIDEO ? "VIDEO" : "AUDIO");
	file->append_tag();
	file->append_newline();

	// The converted range is kept in separate variables because copy_automation converts start and
	// end itself; handing it the converted values would convert them twice.
	long units_start = start, units_end = end;
	samples_to_units(units_start, units_end);
	edits->copy(units_start, units_end, file, 0);
	if(mwindow && mwindow->autos_follow_edits)
	{
		// A local configuration with everything set is used instead of the auto_conf of the track
		// list, so the kinds chosen there do not limit what travels with the edits.
		AutoConf conf;
		conf.set_all();
		copy_automation(&conf, start, end, file);
	}

	file->tag.set_title("/TRACK");
	file->append_tag();
	file->append_newline();
	file->append_newline();
	return 0;
}

// Takes samples and converts them once for all lists, the derived ones included. An unarmed track
// writes nothing and also returns 0, so the result does not tell the two cases apart. The paste
// side finds blocks by title and number, not by their order here.
int Track::copy_automation(AutoConf *conf, long start, long end, FileHTAL *file)
{
	if(!is_armed()) return 0;
	samples_to_units(start, end);
	if(conf->play) write_block(file, play_autos, "PLAYAUTOS", start, end);
	for(int i = 0; i < 4; i++)
		if(conf->plugin[i]) write_block(file, plugin_autos[i], "PLUGINAUTOS", start, end, i);
	if(conf->mute) write_block(file, mute_autos, "MUTEAUTOS", start, end);
	if(conf->fade) write_block(file, fade_autos, "FADEAUTOS", start, end);
	copy_automation_derived(conf, start, end, file);
	return 0;
}

// Expects the TRACK tag to be read already and consumes the file up to /TRACK or the end of input.
// It does not test whether the track is armed; Tracks::paste picks only armed ones.
int Track::paste(long start, long end, long length, FileHTAL *file)
{
	samples_to_units(start, end, length);
	// The keyframe blocks are handed to their lists even when this is 0; the flag is passed on and
	// the list decides what to do with it.
	const int follow = mwindow && mwindow->autos_follow_edits;
	// Both live outside the loop because they carry the default number from one block to the next:
	// counter for the derived hook, plugin for plugin_list.
	int counter = 0;
	int plugin = 0;
	while(!file->read_tag())
	{
		if(exact(file, "/TRACK")) break;
		if(exact(file, "EDITS"))
			edits->paste(start, end, length, file);
		else if(exact(file, "PLAYAUTOS"))
			play_autos->paste(start, end, length, file, "/PLAYAUTOS", follow, 1);
		else if(exact(file, "MUTEAUTOS"))
			mute_autos->paste(start, end, length, file, "/MUTEAUTOS", follow, 1);
		else if(exact(file, "FADEAUTOS"))
			fade_autos->paste(start, end, length, file, "/FADEAUTOS", follow, 1);
		else if(exact(file, "PLUGINAUTOS"))
		{
			if(FloatAutos *autos = plugin_list(this, file, plugin, "Track::paste"))
				autos->paste(start, end, length, file, "/PLUGINAUTOS", follow, 1);
		}
		else
			paste_derived(start, end, length, file, counter);
	}
	return 0;
}

// Differs from Track::paste in three ways: EDITS blocks are not handled, the lists get a fixed 1
// in place of the follow flag, and shift comes from the caller. The result tells whether the block
// was consumed: 0 for an unarmed track, with the file left where it was, and 1 after reading up to
// /TRACK or the end of input.
int Track::paste_automation(long start, long end, long length, FileHTAL *file, int shift)
{
	if(!is_armed()) return 0;
	samples_to_units(start, end, length);
	int counter = 0;
	int plugin = 0;
	while(!file->read_tag())
	{
		if(caseless(file, "/TRACK")) break;
		if(caseless(file, "PLAYAUTOS"))
			play_autos->paste(start, end, length, file, "/PLAYAUTOS", 1, shift);
		else if(caseless(file, "MUTEAUTOS"))
			mute_autos->paste(start, end, length, file, "/MUTEAUTOS", 1, shift);
		else if(caseless(file, "FADEAUTOS"))
			fade_autos->paste(start, end, length, file, "/FADEAUTOS", 1, shift);
		else if(caseless(file, "PLUGINAUTOS"))
		{
			if(FloatAutos *autos = plugin_list(this, file, plugin, "Track::paste_automation"))
				autos->paste(start, end, length, file, "/PLUGINAUTOS", 1, shift);
		}
		else
			paste_automation_derived(start, end, length, file, shift, counter);
	}
	return 1;
}

// Clears the kinds enabled in conf over a range in samples and passes shift on to each list.
// Returns 1 for an armed track and 0, with nothing changed, for an unarmed one.
int Track::clear_automation(AutoConf *conf, long start, long end, int shift)
{
	if(!is_armed()) return 0;
	samples_to_units(start, end);
	if(conf->play) play_autos->clear(start, end, 1, shift);
	// A plugin slot may have no list, hence the extra test; the play, mute and fade lists must
	// exist whenever their kind is enabled.
	for(int i = 0; i < 4; i++)
		if(conf->plugin[i] && plugin_autos[i]) plugin_autos[i]->clear(start, end, 1, shift);
	if(conf->mute) mute_autos->clear(start, end, 1, shift);
	if(conf->fade) fade_autos->clear(start, end, 1, shift);
	clear_automation_derived(conf, start, end, shift);
	return 1;
}

// Adds the assets used in the range to list and writes nothing itself; Tracks::copy_assets does
// the writing. The end is exclusive: an edit that starts exactly at end is left out.
int Track::copy_assets(FileHTAL *, ArrayList<Asset *> *list, long start, long end)
{
	samples_to_units(start, end);
	for(Edit *edit = edits->editof(start); edit && edit->startproject < end; edit = edit->next)
	{
		if(!edit->asset) continue;
		bool listed = false;
		// The list is shared by all tracks of one copy, so this search by pointer keeps an asset
		// used by several edits or tracks from being listed twice.
		for(int i = 0; i < list->total; i++)
			if(list->values[i] == edit->asset) listed = true;
		if(!listed) list->append(edit->asset);
	}
	return 0;
}

// The tests for an armed track and for the right kind are made in Tracks::paste_transition; a
// direct caller has to make them itself.
int Track::paste_transition(long start, long end, Transition *transition)
{
	samples_to_units(start, end);
	return edits->paste_transition(start, end, transition);
}

// Sets the feather on every edit border inside the range, both ends included. Only the range is
// converted from samples; feather is stored as given. With a converted range of 100..200 and edits
// at 0..150 and 150..300, the first gets feather_right and the second feather_left, while the
// border at 300 is left alone.
int Track::feather_edits(long start, long end, long feather)
{
	if(!is_armed()) return 0;
	samples_to_units(start, end);
	for(Edit *edit = edits->editof(start); edit; edit = edit->next)
	{
		if(edit->startproject >= start && edit->startproject <= end) edit->feather_left = feather;
		if(edit->end() >= start && edit->end() <= end) edit->feather_right = feather;
	}
	return 0;
}

// Returns the feather of the first border found in the range, or 0 if there is none. The right
// border of an edit is tested before its left one, so an edit lying wholly inside the range
// answers with feather_right.
long Track::get_feather(long start, long end)
{
	samples_to_units(start, end);
	for(Edit *edit = edits->editof(start); edit; edit = edit->next)
	{
		if(edit->end() >= start && edit->end() <= end) return edit->feather_right;
		if(edit->startproject >= start && edit->startproject <= end) return edit->feather_left;
	}
	return 0;
}

// Pan lists, one block per channel whose kind is enabled.
int ATrack::copy_automation_derived(AutoConf *conf, long start, long end, FileHTAL *file)
{
	// A channel without a list gets no block at all. The later blocks still reach the right lists
	// because each carries its own CHANNEL number.
	for(int i = 0; i < channels() && i < 10; i++)
		if(conf->pan[i] && pan_autos[i])
			write_block(file, pan_autos[i], "PANAUTOS", start, end, i, "CHANNEL");
	return 0;
}

// Finds the pan list for a PANAUTOS tag. Without CHANNEL the blocks count upward: after channel 2
// an unnumbered block means channel 3, and the first means 0. This differs from plugin_list, which
// repeats the last number. A refused channel leaves counter as it was.
static FloatAutos *pan_list(ATrack *track, FileHTAL *file, int &counter, const char *who)
{
	int channel = file->tag.get_property("CHANNEL", (int32_t)counter);
	// The range tests come first because the last one indexes pan_autos with the number read from
	// the file.
	if(channel < 0 || channel >= MAXCHANNELS || !track->pan_autos[channel])
	{
		printf("%s: PANAUTOS of channel %d skipped\n", who, channel);
		return nullptr;
	}
	counter = channel + 1;
	return track->pan_autos[channel];
}

int ATrack::paste_derived(long start, long end, long length, FileHTAL *file, int &counter)
{
	if(!file->tag.title_equals("PANAUTOS")) return 0;
	if(FloatAutos *autos = pan_list(this, file, counter, "ATrack::paste_derived"))
		autos->paste(start, end, length, file, "/PANAUTOS", mwindow->autos_follow_edits, 1);
	return 0;
}

int ATrack::paste_automation_derived(long start, long end, long length, FileHTAL *file, int shift,
									 int &counter)
{
	if(!file->tag.title_is("PANAUTOS")) return 0;
	if(FloatAutos *autos = pan_list(this, file, counter, "ATrack::paste_automation_derived"))
		autos->paste(start, end, length, file, "/PANAUTOS", 1, shift);
	return 0;
}

// Uses the same channel limit and null test as the copy hook, so clearing covers the same lists
// that copying writes.
int ATrack::clear_automation_derived(AutoConf *conf, long start, long end, int shift)
{
	for(int i = 0; i < channels() && i < 10; i++)
		if(conf->pan[i] && pan_autos[i]) pan_autos[i]->clear(start, end, 1, shift);
	return 0;
}

// Camera and projector have one list each, so their blocks carry no number and the paste hooks
// below leave the counter unused.
int VTrack::copy_automation_derived(AutoConf *conf, long start, long end, FileHTAL *file)
{
	if(conf->camera) write_block(file, camera_autos, "CAMERAAUTOS", start, end);
	if(conf->projector) write_block(file, projector_autos, "PROJECTORAUTOS", start, end);
	return 0;
}

int VTrack::paste_derived(long start, long end, long length, FileHTAL *file, int &)
{
	const int follow = mwindow->autos_follow_edits;
	if(file->tag.title_equals("CAMERAAUTOS"))
		camera_autos->paste(start, end, length, file, "/CAMERAAUTOS", follow, 1);
	else if(file->tag.title_equals("PROJECTORAUTOS"))
		projector_autos->paste(start, end, length, file, "/PROJECTORAUTOS", follow, 1);
	return 0;
}

int VTrack::paste_automation_derived(long start, long end, long length, FileHTAL *file, int shift,
									 int &)
{
	if(file->tag.title_is("CAMERAAUTOS"))
		camera_autos->paste(start, end, length, file, "/CAMERAAUTOS", 1, shift);
	else if(file->tag.title_is("PROJECTORAUTOS"))
		projector_autos->paste(start, end, length, file, "/PROJECTORAUTOS", 1, shift);
	return 0;
}

int VTrack::clear_automation_derived(AutoConf *conf, long start, long end, int shift)
{
	if(conf->camera) camera_autos->clear(start, end, 1, shift);
	if(conf->projector) projector_autos->clear(start, end, 1, shift);
	return 0;
}

// The armed tracks in list order.
template <class F>
static void for_armed(Tracks *tracks, F f)
{
	// The next pointer is read after f returns, so f may edit the track but must not remove it
	// from the list.
	for(Track *track = tracks->first; track; track = track->next)
		if(track->is_armed()) f(track);
}

// Builds the whole clipboard text in memory and hands it over at the end. An empty range returns 1
// and leaves the clipboard as it was.
int Tracks::copy(long start, long end)
{
	if(start == end) return 1;
	FileHTAL file('<', '>');
	file.tag.set_title("HTAL");
	file.append_tag();
	file.append_newline();
	file.tag.set_title("CLIPBOARD");
	// Tracks::paste takes this as the length of the pasted range: copying 1000..5000 writes 4000.
	file.tag.set_property("SAMPLES", end - start);
	file.append_tag();
	file.append_newline();
	file.append_newline();

	// The assets go ahead of the tracks because paste handles blocks in file order; the asset list
	// is then updated before any edit that uses it arrives.
	copy_assets(&file, start, end, 0);
	if(mwindow->timebar) mwindow->timebar->copy(start, end, &file);
	for_armed(this, [&](Track *track) { track->copy(start, end, &file); });

	file.tag.set_title("/CLIPBOARD");
	file.append_tag();
	file.append_newline();
	file.tag.set_title("/HTAL");
	file.append_tag();
	file.append_newline();
	file.terminate_string();
	mwindow->to_clipboard(file.string);
	return 0;
}

int Tracks::cut(long, long) { return 0; }

// With all set the unarmed tracks contribute too. The ASSETS pair is written even when no asset
// was found.
int Tracks::copy_assets(FileHTAL *file, long start, long end, int all)
{
	ArrayList<Asset *> list;
	for(Track *track = first; track; track = track->next)
		if(all || track->is_armed()) track->copy_assets(file, &list, start, end);
	file->tag.set_title("ASSETS");
	file->append_tag();
	file->append_newline();
	for(int i = 0; i < list.total; i++) list.values[i]->write(mwindow, file, 0, 0);
	file->tag.set_title("/ASSETS");
	file->append_tag();
	file->append_newline();
	return 0;
}

// Starts after the ASSETS tag and reads through /ASSETS, passing over any tag that is not ASSET.
// An asset without SRC is given the name SILENCE.
int Tracks::paste_assets(FileHTAL *file)
{
	while(!file->read_tag())
	{
		if(file->tag.title_is("/ASSETS")) break;
		if(!file->tag.title_is("ASSET")) continue;
		const char *src = file->tag.get_property("SRC");
		Asset asset(src ? src : "SILENCE");
		asset.read(mwindow, file);
		mwindow->assets->update(&asset);
	}
	return 0;
}

int Tracks::paste(long start, long end)
{
	// The text is checked as a whole before any track is touched, so a damaged clipboard returns 0
	// with the project unchanged.
	const ClipboardContents clipboard = read_clipboard(mwindow->clipboard_text().c_str(), false);
	if(!clipboard.damage.empty())
	{
		printf("Tracks::paste: the clipboard is refused: %s\n", clipboard.damage.c_str());
		return 0;
	}

	// Only what the check read: nothing after the clipboard block.
	FileHTAL file('<', '>');
	file.read_from_string(clipboard.text.c_str());
	long length = 0;
	while(!file.read_tag())
		if(file.tag.title_equals("HTAL")) break;
	while(!file.read_tag())
		if(file.tag.title_equals("CLIPBOARD"))
		{
			length = file.tag.get_property("SAMPLES", (int64_t)0);
			break;
		}

	// Audio blocks fill the armed audio tracks in order, video blocks the
	// armed video tracks.
	Track *cursor[2] = { first, first };
	// Returns the given track itself if it fits, else the next one that does, or null. With armed
	// tracks audio, video, audio, the blocks AUDIO, VIDEO, AUDIO fill all three, and a further
	// AUDIO block finds no track. The cursors are indexed by type, so TRACK_AUDIO and TRACK_VIDEO
	// must be 0 and 1.
	auto next_armed = [](Track *track, int type) {
		while(track && !(track->data_type == type && track->is_armed())) track = track->next;
		return track;
	};
	while(!file.read_tag())
	{
		if(file.tag.title_equals("/CLIPBOARD")) break;
		if(file.tag.title_equals("ASSETS"))
			paste_assets(&file);
		else if(file.tag.title_equals("LABELS"))
		{
			if(mwindow->timebar) mwindow->timebar->paste(start, end, length, &file);
		}
		else if(file.tag.title_equals("TRACK"))
		{
			const char *type_text = file.tag.get_property("TYPE");
			int type = !type_text                    ? -1
					   : !strcmp(type_text, "AUDIO") ? TRACK_AUDIO
					   : !strcmp(type_text, "VIDEO") ? TRACK_VIDEO
													 : -1;
			// The inner tags of a skipped block then pass through this loop one by one without
			// matching anything.
			if(type < 0) continue;
			Track *track = next_armed(cursor[type], type);
			if(!track) continue;
			track->paste(start, end, length, &file);
			// Moving past the filled track keeps the next block of this kind from landing on it,
			// and leaves the cursor at the first track the silence loop below has to consider.
			cursor[type] = track->next;
		}
	}

	// Armed tracks without a block lose the range and get silence in its
	// place, so that everything after it moves as in the filled tracks.
	for(int type : { TRACK_AUDIO, TRACK_VIDEO })
		for(Track *track = next_armed(cursor[type], type); track;
			track = next_armed(track->next, type))
		{
			// For a range of 1000..3000 and a clipboard of 500 samples, this removes 2000 samples
			// and puts 500 of silence at 1000.
			track->clear(start, end, 1);
			track->paste_silence(start, start + length);
		}

	mwindow->draw();
	mwindow->set_selection(start, start + length);
	mwindow->changes_made = 1;
	return 1;
}

int Tracks::clear(long start, long end)
{
	for_armed(this, [&](Track *track) { track->clear(start, end, 1); });
	return 0;
}

int Tracks::paste_silence(long start, long end)
{
	for_armed(this, [&](Track *track) { track->paste_silence(start, end); });
	return 0;
}

int Tracks::clear_handle(long start, long end)
{
	for_armed(this, [&](Track *track) { track->clear_handle(start, end); });
	return 0;
}

int Tracks::modify_handles(long oldposition, long newposition, int handle, int mode)
{
	for_armed(this,
			  [&](Track *track) { track->modify_handles(oldposition, newposition, handle, mode); });
	return 0;
}

static bool kind_selected(Track *track, int audio, int video)
{
	return (audio && track->data_type == TRACK_AUDIO) || (video && track->data_type == TRACK_VIDEO);
}

int Tracks::feather_edits(long start, long end, long feather, int audio, int video)
{
	for_armed(this, [&](Track *track) {
		if(kind_selected(track, audio, video)) track->feather_edits(start, end, feather);
	});
	return 0;
}

// Only the first armed track of a selected kind is asked; its answer stands even when it is 0.
long Tracks::get_feather(long start, long end, int audio, int video)
{
	for(Track *track = first; track; track = track->next)
		if(track->is_armed() && kind_selected(track, audio, video))
			return track->get_feather(start, end);
	return 0;
}

// Writes bare TRACK blocks into the caller's file; the enclosing tags and the clipboard are the
// caller's business. No TYPE is set, and Tracks::paste passes over blocks without one.
int Tracks::copy_automation(long start, long end, FileHTAL *file)
{
	for_armed(this, [&](Track *track) {
		file->tag.set_title("TRACK");
		file->append_tag();
		file->append_newline();
		track->copy_automation(&auto_conf, start, end, file);
		file->tag.set_title("/TRACK");
		file->append_tag();
		file->append_newline();
		file->append_newline();
	});
	return 0;
}

int Tracks::clear_automation(long start, long end)
{
	for_armed(this, [&](Track *track) { track->clear_automation(&auto_conf, start, end, 0); });
	return 0;
}

int Tracks::paste_transition(long start, long end, Transition *transition)
{
	for_armed(this, [&](Track *track) {
		if(kind_selected(track, transition->audio, transition->video))
			track->paste_transition(start, end, transition);
	});
	return 0;
}

// Deals the asset's channels to the armed audio tracks and its layers to the armed video tracks,
// counting each kind separately. A number is used up only when a track takes it: with 2 channels
// and three armed audio tracks, the third stays as it is.
int Tracks::paste_output(long start, long end, long audio_start, long audio_end, long video_start,
						 long video_end, Asset *asset)
{
	int channel = 0, layer = 0;
	for_armed(this, [&](Track *track) {
		if(track->data_type == TRACK_AUDIO && asset->audio_data && channel < asset->channels)
			static_cast<ATrack *>(track)->paste_output(start, end, audio_start, audio_end,
													   channel++, asset);
		else if(track->data_type == TRACK_VIDEO && asset->video_data && layer < asset->layers)
		{
			// Conversion works in place, so each video track needs its own copies; converting
			// start and end directly would spoil them for the tracks that follow.
			long s = start, e = end;
			track->samples_to_units(s, e);
			static_cast<VTrack *>(track)->paste_output(s, e, video_start, video_end, layer++,
													   asset);
		}
	});
	return 0;
}
