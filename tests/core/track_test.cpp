/*
 * Builds small projects in memory and checks how tracks, with their edits, keyframe lists, patches
 * and effect modules, are written, read back and edited. save_project turns a project into text
 * and load_project feeds such text into a project, which may already hold tracks.
 * build_rich_project supplies the non-default content for the round trip and for appending to a
 * filled project. The remaining tests change tracks directly and compare positions, lengths and
 * conversions with worked numbers. Tracks, patches and modules are three parallel lists matched by
 * index, so several tests end by asking TrackStrips whether they still agree.
 */
#include "headless_project.h"

#include "core/aedits.h"
#include "core/atrack.h"
#include "core/autoconf.h"
#include "core/bezierautos.h"
#include "core/floatautos.h"
#include "core/toggleautos.h"
#include "core/trackstrips.h"
#include "core/transition.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "render/amodule.h"
#include "render/modules.h"
#include "render/plugin.h"
#include "render/vmodule.h"

#include <gtest/gtest.h>

#include <cstring>

using testing_support::HeadlessProject;
using testing_support::markup_text;
using testing_support::start_reading;

namespace {

// The text of an effect slot nobody has touched: type 0, shown and switched on. The expected track
// blocks compare whole strings, so the line breaks count as well.
const char *plugin_slot = "<PLUGIN TYPE=0>\n<SHOW><ON>\n</PLUGIN>\n";

// A module writes all of its four slots, the unused ones too, so each expected MODULE block needs
// this text four times.
std::string four_slots()
{
	std::string text;
	for(int i = 0; i < 4; i++) text += plugin_slot;
	return text;
}

TEST(Track, FreshAudioTrackBlock)
{
	// No keyframes and no edits exist yet. The keyframe lists therefore leave no trace in the
	// text, while the empty EDITS block is still written. The first audio track is panned fully to
	// channel 0, hence PAN0 at 1 and PAN1 at 0.
	HeadlessProject project;
	project.mwindow.tracks->add_audio_track(0);
	FileHTAL file;
	project.mwindow.tracks->save(&file);
	EXPECT_EQ(markup_text(file),
			  "<TRACK TYPE=AUDIO>\n"
			  "<PATCH><PLAY><RECORD><AUTO><TITLE>Audio 1</TITLE></PATCH>\n"
			  "<MODULE>\n<TITLE>Audio 1</TITLE>\n" +
				  four_slots() +
				  "<PAN X=0 Y=0 PAN0=1.000000 PAN1=0.000000><FADE VALUE=0.000000>\n</MODULE>\n"
				  "<EDITS>\n</EDITS>\n"
				  "</TRACK>\n\n");
}

TEST(Track, VideoTrackBlockWithAutomation)
{
	HeadlessProject project;
	Tracks *tracks = project.mwindow.tracks;
	tracks->add_video_track(0);
	VTrack *track = (VTrack *)tracks->first;
	// Each list gets one keyframe at a position of its own, 0 to 5, so a keyframe written under
	// the wrong tag would show in the text. Only slot 2 has plug-in keyframes, and only one
	// PLUGINAUTOS block is expected.
	track->play_autos->add_auto(0, 1);
	track->mute_autos->add_auto(3, -1);
	track->plugin_autos[2]->add_auto(1, 0.5);
	track->fade_autos->add_auto(2, 50);
	track->camera_autos->add_auto(4, 1, 2, 1.5);
	track->projector_autos->add_auto(5, -1, -2, 2);
	Asset *asset = project.mwindow.assets->update("/m/v.mov");
	// Source 0 to 10 is placed at project position 0. Video edits count in frames, so the length
	// appears as FRAMES=10.
	track->paste_output(0, 0, 0, 10, 0, asset);
	VModule *module = (VModule *)track->get_module_of();
	module->mute = 1;
	module->mode = 2;
	// The fade is held in single precision, and 55.9 has no exact value there; with six decimals
	// it prints as 55.900002.
	module->fade = 55.9;

	FileHTAL file;
	tracks->save(&file);
	EXPECT_EQ(
		markup_text(file),
		"<TRACK TYPE=VIDEO>\n"
		"<PATCH><PLAY><RECORD><AUTO><TITLE>Video 1</TITLE></PATCH>\n"
		"<MODULE>\n<TITLE>Video 1</TITLE>\n<MUTE>\n" +
			four_slots() +
			"<MODE VALUE=2>\n<FADE VALUE=55.900002>\n</MODULE>\n"
			"<PLAYAUTOS><AUTO SAMPLE=0 VALUE=1.000000></PLAYAUTOS>\n"
			"<MUTEAUTOS><AUTO SAMPLE=3 VALUE=-1.000000></MUTEAUTOS>\n"
			"<PLUGINAUTOS PLUGIN=2><AUTO SAMPLE=1 VALUE=0.500000></PLUGINAUTOS>\n"
			"<FADEAUTOS><AUTO SAMPLE=2 VALUE=50.000000></FADEAUTOS>\n"
			"<EDITS>\n"
			"<EDIT STARTSOURCE=0 FEATHERLEFT=0 FEATHERRIGHT=0 FRAMES=10 CENTERX=0 CENTERY=0 "
			"CENTERZ=1.000000 LAYER=0>\n<FILE SRC=/m/v.mov></EDIT>\n"
			"</EDITS>\n"
			"<CAMERAAUTOS>\n"
			"<AUTO CENTER_X=1.000000 CENTER_Y=2.000000 CENTER_Z=1.500000 CONTROL_IN_X=0.000000 "
			"CONTROL_IN_Y=0.000000 CONTROL_IN_Z=0.000000 CONTROL_OUT_X=0.000000 "
			"CONTROL_OUT_Y=0.000000 CONTROL_OUT_Z=0.000000 FRAME=4>\n"
			"</CAMERAAUTOS>\n"
			"<PROJECTORAUTOS>\n"
			"<AUTO CENTER_X=-1.000000 CENTER_Y=-2.000000 CENTER_Z=2.000000 CONTROL_IN_X=0.000000 "
			"CONTROL_IN_Y=0.000000 CONTROL_IN_Z=0.000000 CONTROL_OUT_X=0.000000 "
			"CONTROL_OUT_Y=0.000000 CONTROL_OUT_Z=0.000000 FRAME=5>\n"
			"</PROJECTORAUTOS>\n"
			"</TRACK>\n\n");
}

// The project as the project file carries it: assets, then one TRACK block
// per track.
std::string save_project(MainWindow &mwindow)
{
	// The assets go first, so a reader that takes the blocks in order knows them before it meets
	// the edits that name their files.
	FileHTAL file;
	mwindow.assets->save(&file, 0);
	mwindow.tracks->save(&file);
	return markup_text(file);
}

void load_project(MainWindow &mwindow, const std::string &text)
{
	FileHTAL file;
	start_reading(file, text);
	// The offset must be read before the first track is loaded, because the total grows with each
	// TRACK block. Appending to three tracks gives all the new ones the offset 3; read inside the
	// loop it would become 3, 4, 5 and their shared references would point apart.
	int offset = mwindow.tracks->total();
	// read_tag returns non-zero at the end of the text. Top-level tags other than ASSETS and TRACK
	// are passed over.
	while(!file.read_tag())
	{
		if(file.tag.title_is("ASSETS"))
			mwindow.assets->load(&file);
		else if(file.tag.title_is("TRACK"))
			mwindow.tracks->load(&file, offset);
	}
}

// Fills an empty project with two audio tracks and a video track, in that order; the numbers 0 to
// 2 used below, and in the tests that call this, depend on it. A field lost or swapped on the way
// through the text then differs from its neighbours or its default.
void build_rich_project(HeadlessProject &project)
{
	MainWindow &mw = project.mwindow;
	Tracks *tracks = mw.tracks;
	Asset *a = mw.assets->update("/m/a dir/voice.wav");
	a->format = 2;
	a->audio_data = 1;
	a->channels = 2;
	a->sample_rate = 48000;
	a->bits = 16;
	Asset *v = mw.assets->update("/m/v.mov");
	v->format = 3;
	v->video_data = 1;
	v->width = 320;
	v->height = 240;
	v->frame_rate = 25;
	v->layers = 1;

	tracks->add_audio_track(0);
	tracks->add_audio_track(0);
	tracks->add_video_track(0);
	ATrack *a1 = (ATrack *)tracks->number(0);
	ATrack *a2 = (ATrack *)tracks->number(1);
	VTrack *v1 = (VTrack *)tracks->number(2);

	// Source 100 to 1100 is 1000 samples long and covers project 0 to 1000, so the next paste at
	// 1000 joins it without a gap. The silence from 500 to 700 then falls inside the first edit.
	a1->paste_output(0, 0, 100, 1100, 0, a);
	a1->paste_output(1000, 1000, 0, 500, 1, a);
	a1->edits->paste_silence(500, 700);
	a1->edits->first->feather_right = 40;
	// This local object is only a pattern and dies with the function, so the last edit receives a
	// copy made on the heap.
	Transition transition(&mw, nullptr, 1, 0);
	transition.update(0, 0, 0, "Transition", nullptr, nullptr);
	a1->edits->last->transition = new Transition(&transition, a1->edits->last);
	a2->paste_output(0, 0, 0, 300, 1, a);

	for(ATrack *t : { a1, a2 })
	{
		t->play_autos->add_auto(0, 1);
		t->play_autos->add_auto(900, -1);
		t->mute_autos->add_auto(10, -1);
		t->fade_autos->add_auto(0, -6);
		t->fade_autos->add_auto(400, 3);
		t->pan_autos[0]->add_auto(0, 0.25);
		t->pan_autos[1]->add_auto(50, -0.75);
		// Slot i gets a keyframe at 10 times i with value 0.1 times i, for example position 20 and
		// value 0.2 in slot 2, which tells the four lists apart.
		for(int i = 0; i < 4; i++) t->plugin_autos[i]->add_auto(i * 10, 0.1 * i);
	}

	v1->paste_output(0, 0, 0, 20, 0, v);
	v1->paste_output(20, 20, 40, 50, 0, v);
	((VEdit *)v1->edits->first)->center_x = 12;
	((VEdit *)v1->edits->first)->center_z = 1.25;
	v1->fade_autos->add_auto(0, -50);
	BezierAuto *key = v1->camera_autos->add_auto(0, 10, 20, 1.5);
	// add_auto returns the new keyframe, and its control points are set afterwards through that
	// pointer. Only some of them are set, so incoming and outgoing handles cannot be confused
	// unnoticed.
	key->control_out_x = 5;
	key->control_out_z = 0.25;
	key = v1->camera_autos->add_auto(30, -10, 0, 1);
	key->control_in_y = -3;
	v1->projector_autos->add_auto(15, 0, 0, 2);

	// Effect slots of every kind.
	Module *m1 = a1->get_module_of();
	m1->plugins[0]->update(1, 1, 1, "Normalize", nullptr, nullptr);
	// The settings are themselves markup with quotes and a line break, and must come back from the
	// project text character for character.
	m1->plugins[0]->get_configuration_change("<NORMALIZE DB=\"-1.5\" SEPARATE=1>\n");
	m1->plugins[1]->update(2, 1, 0, "Shared", nullptr, nullptr);
	// Module 1, slot 3. Both numbers count from 0, and only the module number shifts when the
	// project is appended to another.
	m1->plugins[1]->shared_plugin_location = SharedPluginLocation(1, 3);
	m1->plugins[3]->update(3, 0, 1, "Module", nullptr, nullptr);
	m1->plugins[3]->shared_module_location = SharedModuleLocation(1);
	m1->plugins[3]->on = 0;
	((AModule *)m1)->inv = 1;
	m1->mute = 1;
	((AModule *)m1)->pan_x = 7;
	((AModule *)m1)->pan_y = -3;
	m1->fade = -12.5;
	VModule *vm = (VModule *)v1->get_module_of();
	vm->mode = 3;
	vm->plugins[2]->update(1, 1, 1, "Chroma key", nullptr, nullptr);
	tracks->number(1)->get_patch_of()->draw = 1;
	tracks->number(1)->get_patch_of()->play = 0;
	// The title contains characters that have a meaning in markup, so it comes back whole only if
	// writer and reader treat them alike.
	tracks->number(2)->get_patch_of()->set_title("Pictures & <sound>");
}

TEST(Track, ProjectSaveLoadSaveIsIdentity)
{
	HeadlessProject project;
	build_rich_project(project);
	std::string first = save_project(project.mwindow);

	// The second project starts without tracks, so the offset is 0 and the shared references keep
	// their numbers. That is needed for the two texts to be equal.
	HeadlessProject loaded;
	load_project(loaded.mwindow, first);
	EXPECT_TRUE(TrackStrips::consistent(&loaded.mwindow));
	EXPECT_EQ(loaded.mwindow.tracks->total(), 3);
	std::string second = save_project(loaded.mwindow);
	EXPECT_EQ(second, first);

	// The effect whose plug-in is missing kept its kind, title and settings.
	Plugin *slot = loaded.mwindow.tracks->first->get_module_of()->plugins[0];
	EXPECT_EQ(slot->plugin_type, 1);
	EXPECT_STREQ(slot->title, "Normalize");
	EXPECT_STREQ(slot->data, "<NORMALIZE DB=\"-1.5\" SEPARATE=1>\n");
	EXPECT_TRUE(slot->is_unresolved());
}

// An appended project keeps its shared references by the track offset.
TEST(Track, AppendOffsetsSharedReferences)
{
	HeadlessProject project;
	build_rich_project(project);
	std::string text = save_project(project.mwindow);
	// The project is loaded onto itself: its three tracks are followed by copies at 3 to 5. A
	// reference to module 1 becomes 1 + 3 = 4 in the copy, while slot number 3 within that module
	// stays as it is.
	load_project(project.mwindow, text);
	EXPECT_EQ(project.mwindow.tracks->total(), 6);
	Module *appended = project.mwindow.tracks->number(3)->get_module_of();
	EXPECT_EQ(appended->plugins[1]->shared_plugin_location.module, 4);
	EXPECT_EQ(appended->plugins[1]->shared_plugin_location.plugin, 3);
	EXPECT_EQ(appended->plugins[3]->shared_module_location.module, 4);
	EXPECT_EQ(project.mwindow.assets->total(), 3);
}

// The kind's own lists (the pan lists, the camera and the projector) follow
// an edit clear while keyframes follow edits, a pasted silence and a change
// of the time scale, as the base's lists do.
TEST(Track, KindListsFollowClearSilenceAndScale)
{
	for(int kind : { TRACK_AUDIO, TRACK_VIDEO })
	{
		SCOPED_TRACE(kind == TRACK_AUDIO ? "audio" : "video");
		HeadlessProject project;
		Tracks *tracks = project.mwindow.tracks;
		kind == TRACK_AUDIO ? tracks->add_audio_track(0) : tracks->add_video_track(0);
		Track *track = tracks->first;
		std::vector<Autos *> lists;
		if(kind == TRACK_AUDIO)
			lists = { ((ATrack *)track)->pan_autos[0], ((ATrack *)track)->pan_autos[1] };
		else
			lists = { ((VTrack *)track)->camera_autos, ((VTrack *)track)->projector_autos };
		// The base class's add_auto takes a single value, but camera and projector keyframes need
		// a centre and a zoom, hence the cast. Both branches are cast to void because the two
		// calls return different types.
		for(Autos *autos : lists)
			kind == TRACK_AUDIO ? (void)autos->add_auto(100, 0.5f)
								: (void)((BezierAutos *)autos)->add_auto(100, 1, 2, 1);
		// An empty list reports -1, so a keyframe that was deleted instead of moved fails the
		// comparison too.
		auto positions = [&] {
			std::vector<long> at;
			for(Autos *autos : lists) at.push_back(autos->first ? autos->first->position : -1);
			return at;
		};
		// The keyframe at 100 is traced through each step: clearing 50 to 60 takes off 10 and
		// gives 90, silence from 50 to 70 adds 20 and gives 110, and doubling the time scale gives
		// 220. With autos_follow_edits off, the last clear leaves it at 220.
		track->clear(50, 60, 0);
		EXPECT_EQ(positions(), std::vector<long>(2, 90));
		track->paste_auto_silence(50, 70);
		EXPECT_EQ(positions(), std::vector<long>(2, 110));
		track->scale_time(2.0f, 0, 1, 0, 1000);
		EXPECT_EQ(positions(), std::vector<long>(2, 220));
		project.mwindow.autos_follow_edits = 0;
		track->clear(50, 60, 0);
		EXPECT_EQ(positions(), std::vector<long>(2, 220));
	}
}

// The automation clipboard holds a PANAUTOS block, numbered by its channel,
// for each channel whose pan kind is shown, with the keyframes of the range.
TEST(Track, AudioAutomationCopyWritesAPanBlockForEachShownChannel)
{
	HeadlessProject project(3);
	project.mwindow.tracks->add_audio_track(0);
	ATrack *track = (ATrack *)project.mwindow.tracks->first;
	// Channel 1 gets a keyframe as well, although its pan is not switched on in conf below. Its
	// block is thus missing because of the switch and not because the list is empty.
	for(int channel = 0; channel < 3; channel++) track->pan_autos[channel]->add_auto(5, 0.25f);
	AutoConf conf;
	conf.pan[0] = 1;
	conf.pan[2] = 1;
	FileHTAL file;
	track->copy_automation_derived(&conf, 0, 10, &file);
	const std::string text = markup_text(file);
	const size_t first = text.find("<PANAUTOS CHANNEL=0>");
	const size_t second = text.find("<PANAUTOS CHANNEL=2>");
	ASSERT_EQ(first, 0u) << text;
	ASSERT_NE(second, std::string::npos) << text;
	EXPECT_EQ(text.find("CHANNEL=1"), std::string::npos) << text;
	EXPECT_NE(text.find("<AUTO SAMPLE=5", first), std::string::npos) << text;
	EXPECT_NE(text.find("<AUTO SAMPLE=5", second), std::string::npos) << text;
	// The first closing tag ends exactly where the second block begins, so nothing stands between
	// the two blocks.
	EXPECT_EQ(text.find("</PANAUTOS>\n"), second - strlen("</PANAUTOS>\n")) << text;
	EXPECT_EQ(text.substr(text.size() - strlen("</PANAUTOS>\n")), "</PANAUTOS>\n") << text;
}

TEST(Track, ReadersSkipWhatDoesNotFit)
{
	HeadlessProject project(2);
	// The lower-case type yields an audio track. Pan blocks without a channel fill channels 0 and
	// 1 in turn, while 3 and -1 lie outside the two channels and are dropped. The plug-in block
	// without a number ends up in slot 1, where its keyframe at 6 replaces the one at 5; slots 9
	// and -2 do not exist. The edit of negative length is dropped, so the next one starts at 0.
	load_project(
		project.mwindow,
		"<TRACK TYPE=video>"
		"<PANAUTOS><AUTO SAMPLE=1 VALUE=0.5></PANAUTOS>"
		"<PANAUTOS><AUTO SAMPLE=2 VALUE=0.5></PANAUTOS>"
		"<PANAUTOS CHANNEL=3><AUTO SAMPLE=3 VALUE=0.5></PANAUTOS>"
		"<PANAUTOS CHANNEL=-1><AUTO SAMPLE=4 VALUE=0.5></PANAUTOS>"
		"<PLUGINAUTOS PLUGIN=1><AUTO SAMPLE=5 VALUE=0.5></PLUGINAUTOS>"
		"<PLUGINAUTOS><AUTO SAMPLE=6 VALUE=0.5></PLUGINAUTOS>"
		"<PLUGINAUTOS PLUGIN=9><AUTO SAMPLE=7 VALUE=0.5></PLUGINAUTOS>"
		"<PLUGINAUTOS PLUGIN=-2><AUTO SAMPLE=8 VALUE=0.5></PLUGINAUTOS>"
		"<EDITS><EDIT SAMPLES=-40><SILENCE></EDIT><EDIT SAMPLES=10><FILE SRC=/m/x.wav></EDIT>"
		"</EDITS></TRACK>"
		"<TRACK><PATCH><TITLE>Only title</TITLE></PATCH></TRACK>");
	Tracks *tracks = project.mwindow.tracks;
	ASSERT_EQ(tracks->total(), 2);
	ATrack *track = (ATrack *)tracks->first;
	EXPECT_EQ(track->data_type, TRACK_AUDIO);
	EXPECT_EQ(track->pan_autos[0]->first->position, 1);
	EXPECT_EQ(track->pan_autos[1]->first->position, 2);
	EXPECT_EQ(track->pan_autos[0]->total() + track->pan_autos[1]->total(), 2);
	EXPECT_EQ(track->plugin_autos[1]->total(), 1);
	EXPECT_EQ(track->plugin_autos[1]->first->position, 6);
	EXPECT_EQ(track->plugin_autos[0]->total() + track->plugin_autos[2]->total() +
				  track->plugin_autos[3]->total(),
			  0);
	ASSERT_EQ(track->edits->total(), 1);
	EXPECT_EQ(track->edits->first->startproject, 0);
	EXPECT_EQ(track->edits->first->length, 10);

	Patch *patch = tracks->last->get_patch_of();
	EXPECT_STREQ(patch->title, "Only title");
	// The patch switches are bare tags, present when on. A PATCH block without them leaves all
	// four off.
	EXPECT_EQ(patch->play + patch->record + patch->automate + patch->draw, 0);
}

// Fewer output channels keep only the pan automation of the channels left.
TEST(Track, PanAutomationFollowsTheChannelCount)
{
	HeadlessProject four(4);
	four.mwindow.tracks->add_audio_track(0);
	ATrack *track = (ATrack *)four.mwindow.tracks->first;
	// The position equals the channel number, so after loading it shows which channel a list came
	// from.
	for(int i = 0; i < 4; i++) track->pan_autos[i]->add_auto(i, 1);
	std::string text = save_project(four.mwindow);

	HeadlessProject two(2);
	load_project(two.mwindow, text);
	ATrack *loaded = (ATrack *)two.mwindow.tracks->first;
	EXPECT_EQ(loaded->pan_autos[0]->first->position, 0);
	EXPECT_EQ(loaded->pan_autos[1]->first->position, 1);
	EXPECT_EQ(loaded->pan_autos[2], nullptr);

	// The arguments are the old and the new channel count. A channel that is added starts with an
	// empty list, and going from 3 to 1 removes the lists from index 1 upward.
	loaded->change_channels(2, 3);
	ASSERT_NE(loaded->pan_autos[2], nullptr);
	EXPECT_EQ(loaded->pan_autos[2]->total(), 0);
	loaded->change_channels(3, 1);
	EXPECT_EQ(loaded->pan_autos[1], nullptr);
}

TEST(Track, UnitsAndRenderQuestions)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.tracks->add_video_track(0);
	VTrack *track = (VTrack *)mw.tracks->first;
	struct Case
	{
		long rate;
		float frame_rate;
		long samples, frames;
	};
	// Conversion rounds to the nearest frame, with halves going away from zero. At 2 samples per
	// frame, 1 sample is 0.5 and gives 1, and -1 gives -1. At 48000 and 25, -1 sample is about
	// -0.0005 and gives 0. Ten seconds at 29.97 are 299.7 frames and give 300.
	const Case cases[] = {
		{ 48000, 25, -1, 0 },
		{ 2, 1, 1, 1 },
		{ 2, 1, -1, -1 },
		{ 48000, 25, 48000, 25 },
		{ 44100, 29.97, 44100 * 10, 300 },
	};
	for(const Case &c : cases)
	{
		mw.sample_rate = c.rate;
		mw.frame_rate = c.frame_rate;
		long p = c.samples;
		// The value is converted in place, so p holds frames after the call.
		track->samples_to_units(p);
		EXPECT_EQ(p, c.frames) << c.samples;
	}
	mw.sample_rate = 48000;
	mw.frame_rate = 25;
	long p = 25;
	track->units_to_samples(p);
	EXPECT_EQ(p, 48000);

	// Only the edits in the range decide whether frames pass untranslated.
	Asset *v = mw.assets->update("/m/v.mov");
	track->paste_output(0, 0, 0, 10, 0, v);
	track->paste_output(10, 10, 100, 110, 0, v);
	Module *module = track->get_module_of();
	module->fade = 100;
	for(Plugin *plugin : module->plugins) plugin->on = 0;
	((VEdit *)track->edits->first)->center_x = 5;
	// The edits cover 0 to 10 and 10 to 20, and only the first is shifted. The range 12 to 13
	// misses it, 3 to 4 lies within it, and 8 to 12 touches both, which is enough to rule out a
	// direct copy.
	EXPECT_EQ(track->direct_copy_possible(12, 13), 1);
	EXPECT_EQ(track->direct_copy_possible(3, 4), 0);
	EXPECT_EQ(track->direct_copy_possible(8, 12), 0);
	module->mute = 1;
	EXPECT_EQ(track->direct_copy_possible(12, 13), 0);
	module->mute = 0;
	// This keyframe has centre 0, 0 and zoom 1, yet its presence alone already rules out the
	// direct copy.
	track->projector_autos->add_auto(0, 0, 0, 1);
	EXPECT_EQ(track->direct_copy_possible(12, 13), 0);

	// Projection at zoom 2 into the output frame.
	mw.output_w = 640;
	mw.output_h = 480;
	while(track->projector_autos->last) delete track->projector_autos->last;
	track->projector_autos->add_auto(0, 0, 0, 2);
	float in[4], out[4];
	BezierAuto *previous = nullptr, *next = nullptr;
	// Zoom 2 shows half the input in each direction, centred: 640 / 2 = 320 columns from 160 to
	// 480, and 480 / 2 = 240 rows from 120 to 360. They are stretched over the whole 640 by 480
	// output.
	track->get_projection(in[0], in[1], in[2], in[3], out[0], out[1], out[2], out[3], 640, 480, 0,
						  &previous, &next);
	EXPECT_FLOAT_EQ(in[0], 160);
	EXPECT_FLOAT_EQ(in[1], 120);
	EXPECT_FLOAT_EQ(in[2], 480);
	EXPECT_FLOAT_EQ(in[3], 360);
	EXPECT_FLOAT_EQ(out[0], 0);
	EXPECT_FLOAT_EQ(out[3], 480);
}

TEST(Track, EditChangeDuration)
{
	HeadlessProject project;
	project.mwindow.tracks->add_audio_track(0);
	ATrack *track = (ATrack *)project.mwindow.tracks->first;
	Asset *a = project.mwindow.assets->update("/m/a.wav");
	track->paste_output(0, 0, 0, 100, 0, a);
	track->edits->paste_silence(100, 150);
	track->paste_output(150, 150, 500, 600, 0, a);
	struct Case
	{
		long p, l;
		int reverse, transitions;
		long result;
	};
	// Edits meet at 100 and 150, and the track ends at 250. From 20 forward the next boundary is
	// 80 away, and past the end the asked length is returned. Backward from 120 the result is 120
	// - 100 + 1 = 21. With the transitions flag set there is no transition to stop at, so 500
	// stays 500.
	const Case cases[] = {
		{ 20, 500, 0, 0, 80 },  { 300, 40, 0, 0, 40 }, { 120, 10, 0, 0, 10 },
		{ 120, 500, 1, 0, 21 }, { 20, 10, 0, 1, 10 },  { 120, 500, 1, 1, 500 },
	};
	for(const Case &c : cases)
		EXPECT_EQ(track->edit_change_duration(c.p, c.l, c.reverse, c.transitions), c.result)
			<< c.p << " " << c.reverse;
}

TEST(Track, DeletingKeepsTheThreeListsTogether)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.tracks->add_audio_track(0);
	mw.tracks->add_video_track(0);
	mw.tracks->add_audio_track(0);
	mw.tracks->add_video_track(0);
	// Titles count per kind, so the fourth track is the second video track. The second audio track
	// is panned to channel 1.
	EXPECT_STREQ(mw.patches->number(3)->title, "Video 2");
	EXPECT_STREQ(mw.console->modules->module_number(2)->title, "Audio 2");
	EXPECT_FLOAT_EQ(((AModule *)mw.console->modules->module_number(2))->pan[1], 1.0);

	Track *second = mw.tracks->number(1);
	mw.tracks->delete_track(second);
	EXPECT_TRUE(TrackStrips::consistent(&mw));
	EXPECT_STREQ(mw.patches->number(1)->title, "Audio 2");
	EXPECT_EQ(mw.console->modules->module_number(1)->data_type, 0);
	EXPECT_EQ(mw.tracks->number(1)->data_type, TRACK_AUDIO);

	mw.tracks->number(0)->get_module_of()->plugins[0]->update(3, 0, 0, "M", nullptr, nullptr);
	// Module 2 is Video 2 at this point. The swap exchanges tracks 1 and 2, and the reference must
	// become 1 to keep pointing at the same module.
	mw.tracks->number(0)->get_module_of()->plugins[0]->shared_module_location.module = 2;
	TrackStrips::swap(&mw, 1);
	EXPECT_TRUE(TrackStrips::consistent(&mw));
	EXPECT_EQ(mw.tracks->number(1)->data_type, TRACK_VIDEO);
	EXPECT_STREQ(mw.patches->number(1)->title, "Video 2");
	EXPECT_STREQ(mw.console->modules->module_number(1)->title, "Video 2");
	EXPECT_EQ(mw.tracks->number(0)->get_module_of()->plugins[0]->shared_module_location.module, 1);

	mw.tracks->delete_all(0);
	EXPECT_EQ(mw.patches->total(), 0);
	EXPECT_EQ(mw.console->modules->total(), 0);
}

} // namespace
