/*
 * Feeds short markup texts to the track, clipboard and asset readers, with titles in mixed case,
 * to pin down where case matters. Each table row pairs a text with the function that reads it and
 * a predicate on the project afterwards. The loop gives each row its own project and file, so
 * tracks or assets left by one row cannot satisfy the next.
 */
#include "headless_project.h"

#include "core/aedits.h"
#include "core/atrack.h"
#include "core/floatautos.h"
#include "render/amodule.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/plugin.h"

#include <gtest/gtest.h>

#include <functional>

using testing_support::HeadlessProject;
using testing_support::start_reading;

namespace {

// Which readers ignore the case of tag titles and which compare them exactly.
struct CaseRule
{
	const char *reader;
	const char *markup;
	// Receives the file at its very start, so it decides itself whether an opening tag has to be
	// consumed before the loader runs.
	std::function<void(HeadlessProject &, FileHTAL &)> read;
	std::function<bool(HeadlessProject &)> holds;
};

ATrack *first_track(HeadlessProject &p) { return (ATrack *)p.mwindow.tracks->first; }

void read_track(HeadlessProject &p, FileHTAL &file)
{
	// The loader carries on from inside the block, so the opening TRACK tag is taken off first.
	file.read_tag();
	p.mwindow.tracks->load(&file, 0);
}

void paste_edits(HeadlessProject &p, FileHTAL &file)
{
	// Pasting needs an existing track; the 100 passed below is the declared clipboard length,
	// separate from the lengths in the text.
	p.mwindow.tracks->add_audio_track(0);
	file.read_tag();
	first_track(p)->edits->paste(0, 0, 100, &file);
}

TEST(CaseRules, Table)
{
	const CaseRule rules[] = {
		{ "track block titles ignore case",
		  "<TRACK TYPE=AUDIO><patch><play></patch><fadeautos><AUTO SAMPLE=3 VALUE=1></FADEAUTOS>"
		  "<panautos CHANNEL=1><AUTO SAMPLE=4 VALUE=1></PANAUTOS></TRACK>",
		  read_track,
		  [](HeadlessProject &p) {
			  ATrack *t = first_track(p);
			  return t->get_patch_of()->play == 1 && t->get_patch_of()->record == 0 &&
					 t->fade_autos->total() == 1 && t->pan_autos[1]->total() == 1;
		  } },
		{ "the track type is compared exactly", "<TRACK TYPE=Video></TRACK>", read_track,
		  [](HeadlessProject &p) { return first_track(p)->data_type == TRACK_AUDIO; } },
		{ "keyframe titles are exact",
		  "<TRACK><FADEAUTOS><auto SAMPLE=3 VALUE=1><AUTO SAMPLE=5 VALUE=1></FADEAUTOS></TRACK>",
		  read_track,
		  [](HeadlessProject &p) {
			  // The lower-case keyframe at 3 is skipped, which leaves the one at 5 as the first.
			  return first_track(p)->fade_autos->total() == 1 &&
					 first_track(p)->fade_autos->first->position == 5;
		  } },
		{ "EDIT is exact, FILE and SILENCE ignore case",
		  "<TRACK><EDITS><edit SAMPLES=7><EDIT SAMPLES=10><file SRC=/m/a.wav></EDIT>"
		  "<EDIT SAMPLES=5><Silence></EDIT><EDIT SAMPLES=5><FILE SRC=/m/a.wav></EDIT>"
		  "</edits></EDITS></TRACK>",
		  read_track,
		  [](HeadlessProject &p) {
			  // The lower-case edit of 7 samples and the lower-case closing tag are passed over,
			  // so three edits remain and the first is 10 long.
			  Edits *edits = first_track(p)->edits;
			  return edits->total() == 3 && edits->first->length == 10 && edits->first->asset &&
					 !edits->first->asset->silence && edits->first->next->asset->silence;
		  } },
		{ "the clipboard's edit titles are exact",
		  "<EDITS><EDIT SAMPLES=10><file SRC=/m/a.wav></EDIT>"
		  "<EDIT SAMPLES=20><FILE SRC=/m/b.wav></EDIT></EDITS>",
		  paste_edits,
		  [](HeadlessProject &p) {
			  // The first edit keeps its 10 samples but gets no asset, because its file tag is in
			  // lower case.
			  Edits *edits = first_track(p)->edits;
			  return edits->first->asset == nullptr && edits->first->length == 10 &&
					 edits->first->next->asset == p.mwindow.assets->get_asset("/m/b.wav");
		  } },
		{ "slot titles ignore case",
		  "<TRACK><MODULE><plugin TYPE=2><in><shared MODULE=1 PLUGIN=2><title>S</title>"
		  "</plugin><Pan X=3><fade VALUE=-2></module></TRACK>",
		  read_track,
		  [](HeadlessProject &p) {
			  // Pan and fade follow the closing plugin tag, so they must land on the module and
			  // not on the slot.
			  AModule *module = (AModule *)first_track(p)->get_module_of();
			  Plugin *slot = module->plugins[0];
			  return slot->plugin_type == 2 && slot->in == 1 &&
					 slot->shared_plugin_location.module == 1 &&
					 slot->shared_plugin_location.plugin == 2 && !strcmp(slot->title, "S") &&
					 module->pan_x == 3 && module->fade == -2.0f;
		  } },
		{ "asset titles ignore case",
		  "<asset SRC=/m/c.wav><audio CHANNELS=1 RATE=8000></Asset></ASSETS>",
		  [](HeadlessProject &p, FileHTAL &file) { p.mwindow.assets->load(&file); },
		  [](HeadlessProject &p) {
			  Asset *asset = p.mwindow.assets->get_asset("/m/c.wav");
			  return asset && asset->channels == 1 && asset->sample_rate == 8000;
		  } },
	};
	for(const CaseRule &rule : rules)
	{
		HeadlessProject project;
		FileHTAL file;
		start_reading(file, rule.markup);
		rule.read(project, file);
		EXPECT_TRUE(rule.holds(project)) << rule.reader;
	}
}

} // namespace
