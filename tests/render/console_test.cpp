/*
 * Drives the patches, console modules and plugin slots of a headless project and checks them
 * through saved markup, counts, pixel positions and playback state. Adding a track is what makes
 * its patch and its module, so the tests add tracks and then pick these objects out of the patch
 * bay or the console. Markup saved by one object goes through a second FileHTAL into another; load
 * expects the opening tag to be consumed already, hence the read_tag before it. The closing tests
 * lend the project a playback engine or a plugin list of their own and take it back at the end.
 */
#include "headless_project.h"
#include "render/amodule.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/patchbaygui.h"
#include "render/playbackengine.h"
#include "core/tracks.h"
#include "gxkit/toggle.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginserver.h"
#include "render/vmodule.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::HeadlessProject;
using testing_support::markup_text;

namespace {

// The console's strips of a project without a main window.
struct Strips : HeadlessProject
{
	using HeadlessProject::HeadlessProject;
	Modules *modules() { return mwindow.console->modules; }
};

TEST(Patch, BlockAndDefaults)
{
	Strips strips;
	strips.mwindow.tracks->add_audio_track(0);
	Patch *patch = strips.mwindow.patches->first;
	FileHTAL file;
	patch->save(&file);
	EXPECT_EQ(markup_text(file), "<PATCH><PLAY><RECORD><AUTO><TITLE>Audio 1</TITLE></PATCH>\n");

	patch->play = patch->automate = 0;
	patch->draw = 1;
	// The quotes show that a title is escaped on saving and restored on loading.
	patch->set_title("Drums \"left\"");
	FileHTAL changed;
	patch->save(&changed);
	EXPECT_EQ(markup_text(changed),
			  "<PATCH><RECORD><DRAW><TITLE>Drums &quot;left&quot;</TITLE></PATCH>\n");

	Patch loaded(&strips.mwindow, strips.mwindow.patches, 0);
	FileHTAL in;
	in.read_from_string(markup_text(changed).c_str());
	in.read_tag();
	loaded.load(&in);
	EXPECT_EQ(loaded.record, 1);
	EXPECT_EQ(loaded.draw, 1);
	// A flag that is off has no tag in the block, so load must read a missing PLAY or AUTO as off.
	EXPECT_EQ(loaded.play + loaded.automate, 0);
	EXPECT_STREQ(loaded.title, "Drums \"left\"");
}

TEST(Patch, TitlesAndCounts)
{
	Strips strips;
	Tracks *tracks = strips.mwindow.tracks;
	tracks->add_video_track(0);
	tracks->add_audio_track(0);
	tracks->add_audio_track(0);
	tracks->add_video_track(0);
	PatchBay *patches = strips.mwindow.patches;
	// Numbers start at 0 and titles count per kind: the fourth track is the second video track.
	// Past the end, number gives null.
	EXPECT_STREQ(patches->number(3)->title, "Video 2");
	EXPECT_EQ(patches->number(4), nullptr);
	EXPECT_EQ(patches->number(0)->pixel, 0);
	// Two tracks of 64 pixels lie above this patch.
	EXPECT_EQ(patches->number(2)->pixel, 128);
	// Patch 2 is audio and patch 3 is video, so one of two audio tracks stays recordable, while
	// both video tracks do and only one of them plays.
	patches->number(2)->record = 0;
	patches->number(3)->play = 0;
	EXPECT_EQ(patches->copy_length(), 3);
	EXPECT_EQ(patches->total_recordable_atracks(), 1);
	EXPECT_EQ(patches->total_recordable_vtracks(), 2);
	EXPECT_EQ(patches->total_playable_vtracks(), 1);
	// The argument is an offset taken off the positions: patch 1 moves from 64 to 54.
	patches->redo_pixels(10);
	EXPECT_EQ(patches->number(1)->pixel, 54);
}

TEST(Module, AudioBlockAndChannels)
{
	Strips strips(2);
	strips.mwindow.tracks->add_audio_track(0);
	strips.mwindow.tracks->add_audio_track(0);
	strips.mwindow.tracks->add_audio_track(0);
	// Default pans go round the output channels: with two channels the third audio module falls on
	// 2 mod 2 = 0, full on the first and silent on the second.
	AModule *third = (AModule *)strips.modules()->module_number(2);
	EXPECT_FLOAT_EQ(third->pan[0], 1.0);
	EXPECT_FLOAT_EQ(third->pan[1], 0.0);

	AModule *module = (AModule *)strips.modules()->first;
	module->pan[1] = 0.5;
	FileHTAL file;
	module->save(&file);
	// Empty slots are written too, so the block holds one of these for each of the module's four
	// slots.
	std::string slot = "<PLUGIN TYPE=0>\n<SHOW><ON>\n</PLUGIN>\n";
	EXPECT_EQ(markup_text(file),
			  "<MODULE>\n<TITLE>Audio 1</TITLE>\n" + slot + slot + slot + slot +
				  "<PAN X=0 Y=0 PAN0=1.000000 PAN1=0.500000><FADE VALUE=0.000000>\n</MODULE>\n");

	// Into six channels: the channels the block lacks read 0.
	Strips six(6);
	six.mwindow.tracks->add_audio_track(0);
	AModule *wide = (AModule *)six.modules()->first;
	FileHTAL in;
	in.read_from_string(markup_text(file).c_str());
	in.read_tag();
	// Set to a non-zero value first, so that the 0 read below must come from load and not from the
	// default.
	wide->pan[4] = 0.9;
	wide->load(&in, 0);
	EXPECT_FLOAT_EQ(wide->pan[1], 0.5);
	EXPECT_FLOAT_EQ(wide->pan[4], 0.0);
	EXPECT_FLOAT_EQ(wide->fade, 0.0);
}

TEST(Module, VideoBlockAndModes)
{
	Strips strips;
	strips.mwindow.tracks->add_video_track(0);
	VModule *module = (VModule *)strips.modules()->first;
	FileHTAL file;
	module->save(&file);
	std::string slot = "<PLUGIN TYPE=0>\n<SHOW><ON>\n</PLUGIN>\n";
	EXPECT_EQ(markup_text(file), "<MODULE>\n<TITLE>Video 1</TITLE>\n" + slot + slot + slot + slot +
									 "<MODE VALUE=0>\n<FADE VALUE=100.000000>\n</MODULE>\n");

	// The block starts after the MODULE tag, where load begins. mode is the number kept as read,
	// and transfer is what transfer_mode makes of it: 9 and -1 stay in mode but give 0.
	struct Case
	{
		const char *block;
		int mode, transfer;
		float fade;
	};
	const Case cases[] = {
		{ "<FADE VALUE=55.9></MODULE>", 0, 0, 55.9 },
		{ "<MODE VALUE=4></MODULE>", 4, 4, 100 },
		{ "<MODE VALUE=9></MODULE>", 9, 0, 100 },
		{ "<MODE VALUE=-1></MODULE>", -1, 0, 100 },
	};
	for(const Case &c : cases)
	{
		// Starts at 3 so that the first row, which has no MODE tag, shows that load resets the
		// mode to 0.
		module->mode = 3;
		module->fade = 100;
		FileHTAL in;
		in.read_from_string(c.block);
		module->load(&in, 0);
		EXPECT_EQ(module->mode, c.mode) << c.block;
		EXPECT_EQ(module->transfer_mode(), c.transfer) << c.block;
		EXPECT_FLOAT_EQ(module->fade, c.fade) << c.block;
	}
	EXPECT_STREQ(VModule::mode_to_text(9), "Normal");
	EXPECT_STREQ(VModule::mode_to_text(2), "Subtract");

	// A fifth PLUGIN block is passed over whole.
	FileHTAL extra;
	std::string five;
	for(int i = 0; i < 5; i++) five += "<PLUGIN TYPE=0><TITLE>x</TITLE></PLUGIN>";
	// The title comes after the surplus block, so it is read only if load carries on to the
	// module's own tags.
	extra.read_from_string((five + "<TITLE>Kept</TITLE></MODULE>").c_str());
	module->load(&extra, 0);
	EXPECT_STREQ(module->title, "Kept");
}

TEST(Module, AdjustingAndRouting)
{
	Strips strips;
	strips.mwindow.tracks->add_video_track(0);
	Module *module = strips.modules()->first;
	EXPECT_EQ(module->console_adjusting_used(), 0);
	// Even a small departure from the video default of 100 counts as adjusting.
	module->fade = 99.9;
	EXPECT_EQ(module->console_adjusting_used(), 1);
	module->fade = 100;
	module->mute = 1;
	EXPECT_EQ(module->console_adjusting_used(), 1);

	EXPECT_EQ(module->console_routing_used(), 0);
	module->plugins[2]->update(2, 0, 0, "Shared", nullptr, nullptr);
	EXPECT_EQ(module->console_routing_used(), 1);
	// A filled slot counts as routing only while it is on.
	module->plugins[2]->on = 0;
	EXPECT_EQ(module->console_routing_used(), 0);
}

TEST(Module, PositionsAndPixels)
{
	Strips strips;
	for(int i = 0; i < 3; i++) strips.mwindow.tracks->add_audio_track(0);
	// Three strips of 91 pixels make 273; with vertical set each takes 106, which makes 318.
	EXPECT_EQ(strips.modules()->total_pixels(), 273);
	strips.mwindow.console->vertical = 1;
	EXPECT_EQ(strips.modules()->total_pixels(), 318);
	// Too high a number gives null, but a negative one gives the first module.
	EXPECT_EQ(strips.modules()->module_number(3), nullptr);
	EXPECT_EQ(strips.modules()->module_number(-2), strips.modules()->first);
	EXPECT_EQ(strips.modules()->number_of_audio(strips.modules()->last), 2);
}

// Shared references follow deletions and swaps of modules.
TEST(Module, ReferenceRenumbering)
{
	// kind is the slot's type: 2 refers to a slot of another module, 3 to a whole module, 0 to
	// nothing. argument is the deleted module, or one of the two swapped. Deleting 3 turns a
	// reference to 4 into 3, empties a slot that refers to 3 and leaves 2 alone; swapping 2 and 3
	// exchanges those two references and leaves 4 alone. reference_after is not checked when
	// kind_after is 0.
	struct Case
	{
		const char *change;
		int kind, reference, argument, argument2;
		int kind_after, reference_after;
	};
	const Case cases[] = {
		{ "delete", 2, 3, 3, 0, 0, 0 }, { "delete", 2, 4, 3, 0, 2, 3 },
		{ "delete", 3, 2, 3, 0, 3, 2 }, { "delete", 3, 4, 1, 0, 3, 3 },
		{ "delete", 3, 1, 1, 0, 0, 0 }, { "swap", 2, 2, 2, 3, 2, 3 },
		{ "swap", 3, 3, 2, 3, 3, 2 },   { "swap", 2, 4, 2, 3, 2, 4 },
		{ "swap", 0, 2, 2, 3, 0, 2 },
	};
	for(const Case &c : cases)
	{
		Strips strips;
		for(int i = 0; i < 6; i++) strips.mwindow.tracks->add_audio_track(0);
		Plugin *slot = strips.modules()->first->plugins[1];
		slot->update(c.kind, 0, 0, "Shared", nullptr, nullptr);
		// Both locations get the module number, and the kind decides which is checked. The slot
		// number 2 must survive, since only modules are renumbered.
		slot->shared_plugin_location = SharedPluginLocation(c.reference, 2);
		slot->shared_module_location = SharedModuleLocation(c.reference);
		if(std::string(c.change) == "delete")
			strips.modules()->shift_module_pointers(c.argument);
		else
			strips.modules()->swap_plugins(strips.modules()->module_number(c.argument),
										   strips.modules()->module_number(c.argument2));
		EXPECT_EQ(slot->plugin_type, c.kind_after) << c.change << " " << c.reference;
		if(c.kind_after == 2)
		{
			EXPECT_EQ(slot->shared_plugin_location.module, c.reference_after);
			EXPECT_EQ(slot->shared_plugin_location.plugin, 2);
		}
		if(c.kind_after == 3)
		{
			EXPECT_EQ(slot->shared_module_location.module, c.reference_after);
		}
	}
}

TEST(Module, SlotBlocks)
{
	Strips strips;
	strips.mwindow.tracks->add_audio_track(0);
	Plugin *slot = strips.modules()->first->plugins[0];
	slot->in = 1;
	slot->show = 0;
	slot->update(2, 1, 0, "Echo", nullptr, nullptr);
	slot->shared_plugin_location = SharedPluginLocation(4, 1);
	FileHTAL shared;
	slot->save(&shared, "PLUGIN");
	EXPECT_EQ(
		markup_text(shared),
		"<PLUGIN TYPE=2>\n<IN><ON><SHARED MODULE=4 PLUGIN=1><TITLE>Echo</TITLE>\n\n</PLUGIN>\n");

	Plugin loaded(&strips.mwindow, nullptr, 1);
	FileHTAL in;
	in.read_from_string(markup_text(shared).c_str());
	in.read_tag();
	// The 3 is added to the module number of the shared reference, 4 + 3 = 7; the slot number
	// within that module stays 1.
	loaded.load(&in, 3, "/PLUGIN");
	EXPECT_EQ(loaded.shared_plugin_location.module, 7);
	EXPECT_EQ(loaded.shared_plugin_location.plugin, 1);
	EXPECT_EQ(loaded.in, 1);
	EXPECT_EQ(loaded.show, 0);
	EXPECT_STREQ(loaded.title, "Echo");
	// The original is moved by the same 3 modules, since the reference takes part in the
	// comparison.
	slot->shared_plugin_location.module = 7;
	EXPECT_TRUE(loaded == *slot);
	EXPECT_TRUE(loaded.identical(*slot));

	slot->detach(1);
	slot->update(0, 0, 0, "Plugin", nullptr, nullptr);
	FileHTAL empty;
	slot->save(&empty, "PLUGIN");
	// Emptying the slot cleared IN; SHOW is missing because show is still 0 from above. An empty
	// slot's title is not written, though the slot keeps one.
	EXPECT_EQ(markup_text(empty), "<PLUGIN TYPE=0>\n<ON>\n</PLUGIN>\n");
	EXPECT_STREQ(slot->title, "Plugin");

	// Two kind-1 slots of one title and settings are identical, on or off.
	Plugin a(&strips.mwindow, nullptr, 1), b(&strips.mwindow, nullptr, 2);
	a.update(1, 0, 0, "Scale", nullptr, nullptr);
	b.update(1, 1, 1, "Scale", nullptr, nullptr);
	b.on = 0;
	EXPECT_TRUE(a == b);
	// b already differs in its in, out and on flags without being unequal; the settings are what
	// break the match.
	b.set_data("<SCALE W=2>");
	EXPECT_FALSE(a == b);
}

} // namespace

// The patch bay's switches restart an armed or running playback once, when
// the button is released after a click or drag that changed a play switch;
// the click itself, and a drag over other switches, restart nothing.
TEST(PatchBayDrag, PlaySwitchesRestartPlaybackOnceOnRelease)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.tracks->add_audio_track(0);
	mw.tracks->add_audio_track(0);
	PlaybackEngine engine(&mw);
	mw.playback_engine = &engine;
	PatchBay *patches = mw.patches;
	PatchBayGUI bay(&mw, patches, 0, 0, 130, 200);
	const struct
	{
		const char *what;
		// A member pointer lets one loop body click and check either flag.
		int Patch::*flag;
		// Both the value button_release returns and whether the engine leaves ARMED.
		int restarts;
	} rows[] = {
		{ "play", &Patch::play, 1 },
		{ "auto", &Patch::automate, 0 },
	};
	for(const auto &row : rows)
	{
		SCOPED_TRACE(row.what);
		mw.set_playback_range(0, 0, 1);
		// Playback is armed but not started, so a state other than ARMED after the release means
		// that it was restarted.
		ASSERT_EQ(engine.arm_playback(0, 1, 0, nullptr), 0);
		mw.is_playing = 1;
		GX_CheckBox toggle(0, 0, 1);
		PatchSwitch first(patches->first, row.flag, row.flag == &Patch::play);
		first.clicked(&toggle, 0, 0);
		EXPECT_EQ(patches->first->*row.flag, 0);
		EXPECT_EQ(patches->button_down, 1);
		// Nothing restarts while the button is held.
		EXPECT_EQ(engine.state, PlaybackEngine::ARMED);
		EXPECT_EQ(bay.button_release(), row.restarts);
		EXPECT_EQ(patches->button_down, 0);
		EXPECT_EQ(engine.state != PlaybackEngine::ARMED, row.restarts != 0);
		// The engine must come to rest before the next row arms it, and the flag goes back on so
		// that a patch switched off does not carry over.
		mw.stop_playback(0);
		engine.wait_for_completion();
		patches->first->*row.flag = 1;
	}
	// The engine is destroyed before the project, which must not be left pointing at it.
	mw.playback_engine = nullptr;
}

// Without a strip window a slot sends no title to its effect: a retitle of
// the module leaves the title the effect opened with.
TEST(PluginSlot, NoTitleIsSentWithoutAStripWindow)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
	PluginServer server_of_gain(gain.c_str());
	ASSERT_EQ(server_of_gain.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server_of_gain);
	mw.plugindb = &plugindb;
	mw.tracks->add_audio_track(0);
	Module *module = mw.console->modules->first;
	Plugin *slot = module->plugins[0];
	slot->update(1, 0, 0, "Gain", nullptr, nullptr);
	ASSERT_EQ(slot->attach(0), 0);
	ASSERT_NE(slot->plugin_server, nullptr);
	ASSERT_TRUE(slot->plugin_server->is_running());
	EXPECT_EQ(slot->use_gui(), 0);
	// "Audio 1: Gain\n" when the effect opened.
	EXPECT_NE(std::string(slot->plugin_server->save_data()).find("TITLE=14 "), std::string::npos)
		<< slot->plugin_server->save_data();
	// The title's length is what the effect's data shows: 7 for "Audio 1", 2 for the colon and
	// space, 4 for "Gain" and 1 for the newline make 14. Had the new title been sent, the length
	// would be 19 + 7 = 26.
	module->set_title("A much longer title");
	EXPECT_NE(std::string(slot->plugin_server->save_data()).find("TITLE=14 "), std::string::npos)
		<< slot->plugin_server->save_data();
	// The effect is detached while the plugin list still stands; the list and its server go before
	// the project does, so the pointer is cleared next.
	slot->detach(0);
	mw.plugindb = nullptr;
}
