// The audio console of a pass run directly: expansion of shared references,
// and the mix of tracks made by sox against the mix computed here.

#include "core/asset.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/autos.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/toggleautos.h"
#include "core/aedits.h"
#include "core/filehtal.h"
#include "core/sharedlocation.h"
#include "core/transition.h"
#include "headless_project.h"
#include "media/file.h"
#include "media_support.h"
#include "render/amodule.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/plugin.h"
#include "render/patchbay.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/pluginserver.h"
#include "render/virtualconsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;
using namespace media_test;

namespace {

Module *module_of(MainWindow &mw, int n) { return mw.console->modules->module_number(n); }

// Counts the lines of text that start with the given words.
int count_lines(const std::string &text, const std::string &start)
{
	int count = 0;
	for(size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size())
		count++;
	return count;
}

} // namespace

// Shared modules and shared effects named by slot 0 of the first track's
// module: the good ones expand, the bad ones give no node and one message,
// and the numbers stay as they were read.
TEST(VirtualConsole, SharedReferencesExpandOrAreRefused)
{
	struct Case
	{
		const char *name;
		int kind;           // 2 shared effect, 3 shared module
		int module, slot;   // the reference
		int back_reference; // module 1's slot 0 names this module (-1: nothing)
		bool expands;
	};
	const Case cases[] = {
		{ "shared module", 3, 1, 0, -1, true },
		{ "shared module naming its own track", 3, 0, 0, -1, false },
		{ "shared modules in a circle", 3, 1, 0, 0, true },
		{ "shared module out of range", 3, 7, 0, -1, false },
		{ "shared module of a video track", 3, 3, 0, -1, false },
		{ "shared effect", 2, 1, 2, -1, true },
		{ "shared effect in slot 7", 2, 1, 7, -1, false },
		{ "shared effect in slot -1", 2, 1, -1, -1, false },
		{ "shared effect out of range", 2, 9, 0, -1, false },
		{ "shared effect of a video track", 2, 3, 0, -1, false },
		{ "shared effect of an empty slot", 2, 2, 1, -1, false },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		HeadlessProject project;
		MainWindow &mw = project.mwindow;
		for(int i = 0; i < 3; i++) mw.tracks->add_audio_track(0);
		mw.tracks->add_video_track(0);
		// Module 1 slot 2 holds an effect of its own (no program behind it).
		module_of(mw, 1)->plugins[2]->update(1, 1, 1, "Gain", nullptr, nullptr);
		Plugin *slot = module_of(mw, 0)->plugins[0];
		slot->update(c.kind, 1, 1, "Shared", nullptr, nullptr);
		slot->shared_module_location = SharedModuleLocation(c.module);
		slot->shared_plugin_location = SharedPluginLocation(c.module, c.slot);
		if(c.back_reference >= 0)
		{
			Plugin *back = module_of(mw, 1)->plugins[0];
			back->update(3, 1, 1, "Back", nullptr, nullptr);
			back->shared_module_location = SharedModuleLocation(c.back_reference);
		}

		testing::internal::CaptureStderr();
		{
			AudioConsoleRun console(&mw, 64, 2);
			console.build(0);
			ASSERT_EQ(console.nodes.size(), 3u);
			VirtualNode *node = console.nodes[0].get();
			VirtualNode *child = node->virtual_plugins[0];
			EXPECT_EQ(child != nullptr, c.expands);
			if(child && c.kind == 3)
			{
				EXPECT_EQ(child->real_module, module_of(mw, c.module));
			}
			if(child && c.kind == 2)
			{
				EXPECT_EQ(child->real_plugin, module_of(mw, c.module)->plugins[c.slot]);
			}
			// The circle is cut where it would come back: module 1 under module 0
			// has no node for its slot naming module 0.
			if(child && c.back_reference >= 0)
			{
				EXPECT_EQ(child->virtual_plugins[0], nullptr);
			}
			// Every node of the console is in the render list once.
			ArrayList<VirtualNode *> all;
			for(auto &top : console.nodes) top->collect(&all);
			EXPECT_EQ(console.render_list.total, all.total);
		}
		const std::string messages = testing::internal::GetCapturedStderr();
		const int refusals = count_lines(messages, "VirtualNode::expand: ");
		// The circle is refused once in the first track's console and once in
		// the second track's own, where its slot leads back to itself through
		// module 0.
		EXPECT_EQ(refusals, c.expands ? (c.back_reference >= 0 ? 2 : 0) : 1) << messages;
		EXPECT_EQ(slot->shared_module_location.module, c.module);
		EXPECT_EQ(slot->shared_plugin_location.plugin, c.slot);
	}
}

namespace {

struct MixFixture : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("amix");
		const char *tones[] = { "sine 300", "square 170", "sawtooth 440" };
		for(int i = 0; i < 3; i++)
		{
			const std::string path = dir + "/t" + std::to_string(i) + ".wav";
			ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.125 " +
								  tones[i] + " vol 0.7"),
					  0);
			ASSERT_EQ(sox_floats(path).size(), (size_t)length);
			Asset *asset = mw.assets->update(path.c_str());
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
			mw.tracks->add_audio_track(0);
			ATrack *track = (ATrack *)mw.tracks->last;
			AEdit *edit = (AEdit *)track->edits->append_new_edit();
			edit->asset = asset;
			edit->startproject = 0;
			edit->length = length;
			edit->startsource = 0;
			edit->channel = 0;
			tracks.push_back(track);
			modules.push_back((AModule *)module_of(mw, i));
			// The mix is judged on the samples as the project reads them.
			PluginBuffer buffer(length, sizeof(float));
			ASSERT_EQ(track->render(&buffer, 0, length, 0), 0);
			const float *samples = reinterpret_cast<float *>(buffer.get_data());
			sources.emplace_back(samples, samples + length);
			ASSERT_GT(*std::max_element(sources.back().begin(), sources.back().end()), 0.5f);
		}
	}

	void TearDown() override { remove_tree(dir); }

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	std::string dir;
	const long length = 1000;
	std::vector<std::vector<float>> sources;
	std::vector<ATrack *> tracks;
	std::vector<AModule *> modules;
};

float fromdb(float db) { return db < -40 ? 0 : std::pow(10.0f, db / 20); }

} // namespace

// Track 0: fade -6 dB, pans 1.0 and 0.25, muted by a keyframe from sample
// 600 on.  Track 1: inverted, fade automation from -40 dB at 0 to 0 dB at
// 1000, pans 0.5 and 0.5 with pan automation -2 on channel 1 (silenced).
// Track 2: mute switch on.
TEST_F(MixFixture, ThreeTracksMixAsTheirModulesSay)
{
	for(int i = 0; i < 3; i++)
	{
		modules[i]->fade = 0;
		modules[i]->pan[0] = modules[i]->pan[1] = 0;
		modules[i]->init_meters(64);
	}
	modules[0]->fade = -6;
	modules[0]->pan[0] = 1.0f;
	modules[0]->pan[1] = 0.25f;
	tracks[0]->mute_autos->add_auto(0, -1);
	tracks[0]->mute_autos->add_auto(600, 1);
	modules[1]->inv = 1;
	modules[1]->pan[0] = 0.5f;
	modules[1]->pan[1] = 0.5f;
	tracks[1]->fade_autos->add_auto(0, -40);
	tracks[1]->fade_autos->add_auto(1000, 0);
	tracks[1]->pan_autos[1]->add_auto(0, -2.5f);
	modules[2]->mute = 1;
	modules[2]->pan[0] = 1;

	std::vector<float> left(length, 0.0f), right(length, 0.0f);
	float *output[2] = { left.data(), right.data() };
	AudioMeterCursor meter;
	meter.meter_render_fragment = 125;
	meter.total_peaks = 64;
	{
		AudioConsoleRun console(&mw, 250, 2);
		console.build(0);
		ASSERT_EQ(console.render_list.total, 3);
		console.render(output, 0, length, &meter);
	}

	float worst = 0;
	for(long i = 0; i < length; i++)
	{
		const float a = sources[0][i] * fromdb(-6),
					b = -sources[1][i] * fromdb(-40 + 40.0f * i / 1000);
		const float want_left = (i < 600 ? a : 0) + 0.5f * b;
		const float want_right = (i < 600 ? 0.25f * a : 0);
		worst =
			std::max({ worst, std::fabs(left[i] - want_left), std::fabs(right[i] - want_right) });
	}
	EXPECT_LE(worst, 1e-6f);

	// The meters see each track after its fade, before pan and mute, the
	// muted track too: four fragments of 250 samples, each cut into two
	// meter pieces of 125.
	for(int t = 0; t < 3; t++)
		for(int piece = 0; piece < 8; piece++)
		{
			float peak = 0;
			for(long i = piece * 125; i < (piece + 1) * 125; i++)
			{
				const float gain = t == 0   ? fromdb(-6)
								   : t == 1 ? fromdb(-40 + 40.0f * i / 1000)
											: 1.0f;
				peak = std::max(peak, std::fabs(sources[t][i] * gain));
			}
			EXPECT_NEAR(modules[t]->peaks[piece], peak, 1e-6f)
				<< "track " << t << " piece " << piece;
		}
}

namespace {

std::string gain_path() { return std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin"; }

void load_gain(Plugin *slot, const char *value, int out)
{
	const std::string block = std::string("<PLUGIN TYPE=1>\n<IN>") + (out ? "<OUT>" : "") +
							  "<ON><DATA>\n&lt;GAIN VALUE=" + value +
							  "&gt;\n</DATA>\n<TITLE>Gain</TITLE>\n\n</PLUGIN>\n";
	FileHTAL in;
	in.read_from_string(block.c_str());
	in.read_tag();
	slot->load(&in, 0, "/PLUGIN");
}

} // namespace

// The real gain program in slot 0 runs before the module's fade; one in
// slot 1 with OUT clear writes into a buffer of its own and changes nothing.
TEST_F(MixFixture, EffectSlotsRunAtTheirPlaceInTheChain)
{
	ASSERT_EQ(access(gain_path().c_str(), X_OK), 0) << gain_path();
	auto gain = std::make_unique<PluginServer>(gain_path().c_str());
	ASSERT_EQ(gain->query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(gain.get());
	mw.plugindb = &plugindb;
	for(int i = 0; i < 3; i++)
	{
		mw.patches->number(i)->automate = 0;
		mw.patches->number(i)->play = i == 0;
	}
	modules[0]->fade = -6;
	modules[0]->pan[0] = 1;
	modules[0]->pan[1] = 0;
	load_gain(modules[0]->plugins[0], "0.5", 1);
	load_gain(modules[0]->plugins[1], "0.0", 0);
	ASSERT_NE(modules[0]->plugins[0]->plugin_server, nullptr);

	std::vector<float> left(length, 0.0f), right(length, 0.0f);
	float *output[2] = { left.data(), right.data() };
	{
		AudioConsoleRun console(&mw, 250, 2);
		console.build(0);
		// The two effects, then the module.
		ASSERT_EQ(console.render_list.total, 3);
		EXPECT_EQ(console.render_list.values[0]->real_plugin, modules[0]->plugins[0]);
		EXPECT_EQ(console.render_list.values[1]->real_plugin, modules[0]->plugins[1]);
		EXPECT_EQ(console.render_list.values[2]->real_module, modules[0]);
		console.render(output, 0, length);
	}
	mw.plugindb = nullptr;
	float worst = 0;
	for(long i = 0; i < length; i++)
		worst = std::max(
			{ worst, std::fabs(left[i] - sources[0][i] * 0.5f * fromdb(-6)), std::fabs(right[i]) });
	EXPECT_LE(worst, 1e-6f);
}

// A transition redirected to a shared effect slot (kind 2) gets positions
// counted from its edit's start and the edit's length, as a transition of
// its own does.
TEST_F(MixFixture, ATransitionRedirectedToASharedSlotCountsFromItsEdit)
{
	auto gain = std::make_unique<PluginServer>(gain_path().c_str());
	ASSERT_EQ(gain->query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(gain.get());
	mw.plugindb = &plugindb;
	// Track 0 plays an edit of [200, 1000) whose transition names slot 0 of
	// track 1's module; tracks 1 and 2 do not play.
	for(int i = 0; i < 3; i++) mw.patches->number(i)->play = i == 0;
	load_gain(modules[1]->plugins[0], "1.0", 1);
	ASSERT_NE(modules[1]->plugins[0]->plugin_server, nullptr);
	Edit *edit = tracks[0]->edits->first;
	edit->length = 200;
	Edit *second = tracks[0]->edits->append_new_edit();
	second->asset = edit->asset;
	second->startproject = 200;
	second->startsource = 200;
	second->length = 800;
	second->transition = new Transition(&mw, second, 1, 0);
	SharedPluginLocation target(1, 0);
	second->transition->update(2, 1, 1, "Gain", &target, nullptr);
	second->transition->shared_plugin_location = target;
	second->transition->on = 1;

	std::vector<float> left(length, 0.0f), right(length, 0.0f);
	float *output[2] = { left.data(), right.data() };
	{
		AudioConsoleRun console(&mw, 250, 2);
		console.build(200);
		console.render(output, 500, 100);
		VirtualNode *node = nullptr;
		for(int i = 0; i < console.render_list.total; i++)
			if(console.render_list.values[i]->real_transition) node = console.render_list.values[i];
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(node->real_plugin, modules[1]->plugins[0]);
		ASSERT_NE(node->plugin_server, nullptr);
		const std::string report = node->plugin_server->save_data();
		EXPECT_NE(report.find("POSITION=300 LENGTH=800"), std::string::npos) << report;
	}
	modules[1]->plugins[0]->detach(0);
	mw.plugindb = nullptr;
}

// An audio module at its default 0 dB counts as adjusting: the test is
// fade != 100, which only video's percent fade makes meaningful.
TEST(VirtualConsole, AudioModulesAlwaysCountAsAdjusting)
{
	HeadlessProject project;
	project.mwindow.tracks->add_audio_track(0);
	Module *module = module_of(project.mwindow, 0);
	EXPECT_FLOAT_EQ(module->fade, 0);
	EXPECT_EQ(module->console_adjusting_used(), 1);
}

// Titles read from a project file are cut to the slot's buffer.
TEST(VirtualConsole, LongSlotTitlesAreCopiedBounded)
{
	HeadlessProject project;
	project.mwindow.tracks->add_audio_track(0);
	Plugin *slot = module_of(project.mwindow, 0)->plugins[0];
	const std::string block =
		"<PLUGIN TYPE=1>\n<ON><TITLE>" + std::string(3000, 'x') + "</TITLE>\n</PLUGIN>\n";
	FileHTAL in;
	in.read_from_string(block.c_str());
	in.read_tag();
	testing::internal::CaptureStderr();
	slot->load(&in, 0, "/PLUGIN");
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(strlen(slot->title), (size_t)ATTACHMENT_TITLE_SIZE - 1);
	EXPECT_EQ(slot->title[0], 'x');
}
