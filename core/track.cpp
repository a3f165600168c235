/*
 * Holds what tracks of different kinds share: the automation lists, the walk over edits, and
 * saving and loading as HTAL blocks. Methods that do nothing or return their argument are the
 * defaults a track kind can replace. Edits and automation are addressed in track units, so editing
 * calls convert sample positions first and pass the results on. Patch and console module are not
 * stored but looked up by the track's number at each use. Rendering remembers the transition found
 * by render_init, and test_transition compares later positions with it.
 */
#include "core/track.h"
#include "core/asset.h"
#include "core/autoconf.h"
#include "core/edits.h"
#include "core/filehtal.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/toggleautos.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <climits>
#include <cstdio>
#include <cstring>

Track::Track(MainWindow *mwindow, Tracks *tracks) : tracks(tracks), mwindow(mwindow) {}

Track::Track() = default;

// The track owns its automation lists. Lists that were not created are null, which delete accepts.
Track::~Track()
{
	delete play_autos;
	delete mute_autos;
	delete fade_autos;
	for(FloatAutos *autos : plugin_autos) delete autos;
}

int Track::create_objects(int pixel, int flash)
{
	this->pixel = pixel;
	play_autos = new ToggleAutos(this, 0xE0E0E0, 1, 0, 1);
	play_autos->create_objects();
	mute_autos = new ToggleAutos(this, 0xE0E0E0, -1, 0, 1);
	mute_autos->create_objects();
	for(FloatAutos *&autos : plugin_autos)
	{
		autos = new FloatAutos(this, 0xE0E0E0, -1.0, 1.0, 160, 1);
		autos->create_objects();
	}
	// Runs last, so the play, mute and plugin lists exist by then. The fade list does not come
	// from here: create_fade_autos makes it, with limits chosen by its caller.
	create_derived_objs(flash);
	return 0;
}

int Track::create_derived_objs(int) { return 0; }

void Track::create_fade_autos(float min, float max)
{
	fade_autos = new FloatAutos(this, 0xE0E0E0, min, max, 160, 0);
	fade_autos->create_objects();
}

// Lists returned here join the clear, silence and scale loops below, which use each entry without
// a null test.
std::vector<Autos *> Track::kind_autos() { return {}; }

int Track::clear_kind_autos(long start, long end)
{
	if(mwindow->autos_follow_edits)
		for(Autos *autos : kind_autos()) autos->clear(start, end, 1, 1);
	return 0;
}

int Track::paste_silence_kind_autos(long start, long end)
{
	for(Autos *autos : kind_autos()) autos->paste_silence(start, end);
	return 0;
}

int Track::scale_time_kind_autos(float factor, int scale_edits, int scale_autos, long start,
								 long end)
{
	for(Autos *autos : kind_autos())
		autos->scale_time(factor, scale_edits, scale_autos, start, end);
	return 0;
}
int Track::set_index_files(int, Asset *) { return 0; }
int Track::save_derived(FileHTAL *, int) { return 0; }
int Track::load_derived(FileHTAL *, int, int, int, int &) { return 0; }
int Track::change_channels(int, int) { return 0; }
int Track::clear_derived(long, long) { return 0; }
int Track::paste_auto_silence_derived(long, long) { return 0; }
int Track::automation_is_used_derived(long, long) { return 0; }
long Track::length() { return 0; }
// Conversion works in place through the reference; here a unit is one sample. The overloads with
// two or three positions rely on that and drop the return value.
long Track::samples_to_units(long &position) { return position; }
long Track::units_to_samples(long &position) { return position; }

int Track::dump()
{
	for(Edit *edit = edits ? edits->first : nullptr; edit; edit = edit->next) edit->dump();
	return 0;
}

int Track::samples_to_units(long &a, long &b)
{
	samples_to_units(a);
	samples_to_units(b);
	return 0;
}

int Track::samples_to_units(long &a, long &b, long &c)
{
	samples_to_units(a);
	samples_to_units(b);
	samples_to_units(c);
	return 0;
}

int Track::units_to_samples(long &a, long &b)
{
	units_to_samples(a);
	units_to_samples(b);
	return 0;
}

// Visits the base lists in a fixed order. The fade list may be null, so the callbacks test their
// argument.
template <class F>
void Track::for_base_autos(F f)
{
	f(play_autos);
	for(FloatAutos *autos : plugin_autos) f(autos);
	f(mute_autos);
	f(fade_autos);
}

static void save_block(FileHTAL *file, Autos *autos, const char *title, int plugin = -1)
{
	// An empty list leaves no block at all, which is why load has to clear lists before an undo
	// step is read.
	if(!autos || !autos->first) return;
	file->tag.set_title(title);
	if(plugin >= 0) file->tag.set_property("PLUGIN", plugin);
	file->append_tag();
	autos->save(file);
	char closing[64];
	snprintf(closing, sizeof(closing), "/%s", title);
	file->tag.set_title(closing);
	file->append_tag();
	file->append_newline();
}

int Track::save(FileHTAL *file, int relative_path)
{
	return save(file, relative_path, get_patch_of(), get_module_of());
}

int Track::save(FileHTAL *file, int relative_path, Patch *patch, Module *module)
{
	file->tag.set_title("TRACK");
	file->tag.set_property("TYPE", data_type == TRACK_VIDEO ? "VIDEO" : "AUDIO");
	file->append_tag();
	file->append_newline();

	if(patch) patch->save(file);
	if(module) module->save(file);

	save_block(file, play_autos, "PLAYAUTOS");
	save_block(file, mute_autos, "MUTEAUTOS");
	for(int i = 0; i < 4; i++) save_block(file, plugin_autos[i], "PLUGINAUTOS", i);
	save_block(file, fade_autos, "FADEAUTOS");

	// Must come before the closing tag, because load stops at "/TRACK" and would not reach
	// anything written after it.
	save_derived(file, relative_path);

	file->tag.set_title("/TRACK");
	file->append_tag();
	file->append_newline();
	file->append_newline();
	return 0;
}

int Track::load(FileHTAL *file, int track_offset, int automation_only, int edits_only)
{
	// Three modes share this loop. A full load takes everything, an edits-only load leaves out
	// PATCH and MODULE, and an automation-only load leaves out EDITS as well. The automation
	// blocks are read in all three.
	int full = !automation_only && !edits_only;
	int counter = 0;
	int plugin = 0;
	// An undo step rewrites the lists of an existing track; a list that was
	// empty when the step was saved has no block, so every list starts empty.
	if(!full)
	{
		for_base_autos([](Autos *autos) {
			if(autos) autos->clear(0, LONG_MAX, 1, 0);
		});
		AutoConf all;
		all.set_all();
		clear_automation_derived(&all, 0, LONG_MAX, 0);
	}
	while(!file->read_tag())
	{
		HTALTag &tag = file->tag;
		if(tag.title_is("/TRACK")) break;
		if(tag.title_is("PATCH"))
		{
			Patch *patch = get_patch_of();
			if(full && patch) patch->load(file);
		}
		else if(tag.title_is("MODULE"))
		{
			Module *module = get_module_of();
			if(full && module) module->load(file, track_offset);
		}
		else if(tag.title_is("PLAYAUTOS"))
			play_autos->load(file, "/PLAYAUTOS");
		else if(tag.title_is("MUTEAUTOS"))
			mute_autos->load(file, "/MUTEAUTOS");
		else if(tag.title_is("FADEAUTOS"))
			fade_autos->load(file, "/FADEAUTOS");
		else if(tag.title_is("PLUGINAUTOS"))
		{
			// A block without PLUGIN goes to the last valid slot: after a block for slot 2, an
			// unnumbered one loads into slot 2 again. The first defaults to slot 0, and numbers
			// outside 0 to 3 are reported and not loaded.
			int n = tag.get_property("PLUGIN", plugin);
			if(n >= 0 && n < 4)
			{
				plugin = n;
				plugin_autos[n]->load(file, "/PLUGINAUTOS");
			}
			else
				fprintf(stderr, "Track::load: PLUGINAUTOS %d skipped\n", n);
		}
		else if(tag.title_is("EDITS"))
		{
			if(full || edits_only) edits->load(file, track_offset);
		}
		else
			load_derived(file, automation_only, edits_only, full, counter);
	}
	return 0;
}

int Track::load_edits(FileHTAL *file) { return load(file, 0, 0, 1); }

int Track::load_automation(FileHTAL *file) { return load(file, 0, 1, 0); }

int Track::number_of() { return tracks ? tracks->number_of(this) : 0; }

Patch *Track::get_patch_of()
{
	if(!mwindow || !mwindow->patches || !tracks) return nullptr;
	return mwindow->patches->number(number_of());
}

Module *Track::get_module_of()
{
	if(!mwindow || !mwindow->console || !mwindow->console->modules || !tracks) return nullptr;
	int n = number_of();
	Module *module = mwindow->console->modules->module_number(n);
	// The module is accepted only if its own number is the one asked for, so a track does not use
	// the settings of a module with another number.
	return mwindow->console->modules->number_of(module) == n ? module : nullptr;
}

int Track::is_armed()
{
	Patch *patch = get_patch_of();
	// A track with no patch counts as not armed, so clear and modify_handles leave it unchanged.
	return patch && patch->record;
}

int Track::clear(long start, long end, int convert)
{
	if(!is_armed()) return 0;
	// Pass convert as zero when the positions are already in track units; converting twice would
	// move the range. The lists and edits below all use the converted values.
	if(convert) samples_to_units(start, end);
	if(mwindow && mwindow->autos_follow_edits)
		for_base_autos([&](Autos *autos) {
			if(autos) autos->clear(start, end, 1, 1);
		});
	edits->clear(start, end);
	clear_derived(start, end);
	return 0;
}

int Track::paste_silence(long start, long end)
{
	samples_to_units(start, end);
	edits->paste_silence(start, end);
	// start and end are already in units here, and paste_auto_silence expects that: it does not
	// convert.
	if(mwindow && mwindow->autos_follow_edits) paste_auto_silence(start, end);
	return 0;
}

int Track::paste_auto_silence(long start, long end)
{
	if(!is_armed()) return 0;
	for_base_autos([&](Autos *autos) {
		if(autos) autos->paste_silence(start, end);
	});
	paste_auto_silence_derived(start, end);
	return 0;
}

int Track::modify_handles(long oldposition, long newposition, int handle, int mode)
{
	samples_to_units(oldposition, newposition);
	if(is_armed()) edits->modify_handles(oldposition, newposition, handle, mode);
	return 0;
}

int Track::clear_handle(long start, long end)
{
	samples_to_units(start, end);
	return edits->clear_handle(start, end);
}

Transition *Track::get_transition(long position)
{
	// An edit covers its start but not its end. For an edit from 0 to 100, position 99 matches and
	// position 100 belongs to the next edit. The position is compared as given, without
	// conversion.
	for(Edit *edit = edits->first; edit; edit = edit->next)
		if(edit->transition && edit->startproject <= position && position < edit->end())
			return edit->transition;
	return nullptr;
}

int Track::render_init(int realtime, int restarting, long position)
{
	// This is the reference point for test_transition. All transitions of the track are
	// initialised, not just this one, since playback may reach the others later.
	render_transition = get_transition(position);
	for(Edit *edit = edits->first; edit; edit = edit->next)
		if(edit->transition) edit->transition->render_init(realtime, restarting);
	return 0;
}

int Track::render_stop(int restarting)
{
	for(Edit *edit = edits->first; edit; edit = edit->next)
		if(edit->transition) edit->transition->render_stop(restarting);
	return 0;
}

// Tells whether the transition at position differs from the remembered one. Entering, leaving or
// passing to another transition gives true; staying in the same one, or having none both times,
// gives false.
int Track::test_transition(long position)
{
	Transition *transition = get_transition(position);
	if(transition) return transition != render_transition;
	return render_transition != nullptr;
}

int Track::playable_edit(long position)
{
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		// The first edit that covers the position decides. A transition makes it playable even
		// with a silent asset or none, and a gap between edits gives 0.
		if(edit->startproject <= position && position < edit->end())
			return edit->transition || (edit->asset && !edit->asset->silence);
	}
	return 0;
}

int Track::edit_is_interesting(Edit *edit, int test_transitions)
{
	if(test_transitions) return edit->transition != nullptr;
	return edit->asset && edit->asset->silence;
}

// Shortens a step of l units from p so that it stops where the kind of edit changes, and never
// returns more than l. Both directions first find the edit around p, then look at neighbours only
// as far as the step reaches.
long Track::edit_change_duration(long p, long l, int reverse, int test_transitions)
{
	auto plays = [&](Edit *edit) {
		return test_transitions ? edit->transition != nullptr
								: edit->asset && !edit->asset->silence;
	};
	long result = l;
	if(!reverse)
	{
		Edit *e = edits->last;
		while(e && e->startproject > p) e = e->previous;
		if(!e)
		{
			Edit *f = edits->first;
			result = f && plays(f) ? f->startproject - p : l;
		}
		else if(e->end() <= p)
			result = l;
		else if(edit_is_interesting(e, test_transitions))
			result = e->end() - p >= l ? l : e->end() - p;
		else
		{
			Edit *n = e->next;
			while(n && n->startproject < p + l && !edit_is_interesting(n, test_transitions))
				n = n->next;
			// With p 100 and l 50, an interesting edit starting at 120 gives 20. One starting at
			// 150 is outside the step, so the full 50 is returned.
			result = n && edit_is_interesting(n, test_transitions) && n->startproject < p + l
						 ? n->startproject - p
						 : l;
		}
	}
	else
	{
		Edit *e = edits->first;
		while(e && e->end() <= p) e = e->next;
		if(!e)
		{
			Edit *z = edits->last;
			result = z && plays(z) ? p - z->end() + 1 : l;
		}
		else if(e->startproject > p)
			result = l;
		else if(edit_is_interesting(e, test_transitions))
			result = p - e->startproject >= l ? l : p - e->startproject + 1;
		else
		{
			Edit *n = e->previous;
			while(n && n->end() > p - l && !edit_is_interesting(n, test_transitions))
				n = n->previous;
			// Ends are exclusive, hence the extra 1. With p 100, l 50 and an earlier interesting
			// edit ending at 80, the result is 21, which reaches 79, the last unit of that edit.
			result = n && edit_is_interesting(n, test_transitions) && n->end() > p - l
						 ? p - n->end() + 1
						 : l;
		}
	}
	return result > l ? l : result;
}

// A fade that varies in the range counts as used, and so does a constant one unless its value is
// exactly 0. The fade list must exist, as it is used without a null test.
int Track::fade_is_used(long start, long end)
{
	Auto *before = nullptr, *after = nullptr;
	if(!fade_autos->automation_is_constant(start, end, &before, &after)) return 1;
	before = after = nullptr;
	return fade_autos->get_automation_constant(start, end, &before, &after) != 0;
}

int Track::direct_copy_possible(long start, long end)
{
	Patch *patch = get_patch_of();
	if(patch && patch->automate)
	{
		// Any mute keyframe counts, even one outside the range, while the fade is judged within
		// the range alone. With automation switched off in the patch, none of this is looked at.
		if(fade_is_used(start, end) || mute_autos->first || automation_is_used_derived(start, end))
			return 0;
	}
	Module *module = get_module_of();
	if(module && (module->console_routing_used() || module->console_adjusting_used())) return 0;

	// Every edit that plays in the range must show its source untranslated.
	long range_end = end > start ? end : start + 1;
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		// An empty range still tests one unit: start and end both 100 check 100 to 101. An edit
		// ending at 100 is left out, one starting there is included.
		if(edit->startproject < range_end && edit->end() > start && edit->is_translated()) return 0;
	}
	return 1;
}

int Track::automation_is_used(long start, long end)
{
	Patch *patch = get_patch_of();
	// Without a patch, or with its automation off, the lists have no effect and are not examined.
	if(!patch || !patch->automate) return 0;
	if(mute_autos->first || automation_is_used_derived(start, end)) return 1;
	return fade_is_used(start, end);
}
