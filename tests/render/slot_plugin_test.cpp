#include "core/arraylist.h"
#include "core/filehtal.h"
#include "headless_project.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/plugin.h"
#include "core/atrack.h"
#include "render/pluginhost/pluginserver.h"
#include "gxkit/listbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

using testing_support::HeadlessProject;

namespace {

std::string gain_path() { return std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin"; }

// The gain test plug-in; it outlives the project whose slots use it.
struct GainPlugin
{
	std::unique_ptr<PluginServer> gain = std::make_unique<PluginServer>(gain_path().c_str());
	ArrayList<PluginServer *> plugindb;
};

// A project with the gain plug-in in its plug-in list.
struct GainProject : GainPlugin, HeadlessProject
{
	GainProject()
	{
		EXPECT_EQ(gain->query_plugin(), 0);
		plugindb.append(gain.get());
		mwindow.plugindb = &plugindb;
	}
};

// Slots of kind 1 find their program in the plug-in list by title.
TEST(SlotPlugin, AttachesToTheServerOfItsTitle)
{
	ASSERT_EQ(access(gain_path().c_str(), X_OK), 0) << gain_path();
	{
		GainProject project;
		MainWindow &mwindow = project.mwindow;
		mwindow.tracks->add_audio_track(0);
		Plugin *slot = mwindow.tracks->first->get_module_of()->plugins[0];

		// A loaded slot keeps the settings it was saved with.
		const char *block = "<PLUGIN TYPE=1>\n<ON><DATA>\n&lt;GAIN VALUE=0.5&gt;\n</DATA>\n"
							"<TITLE>Gain</TITLE>\n\n</PLUGIN>\n";
		FileHTAL in;
		in.read_from_string(block);
		in.read_tag();
		slot->load(&in, 0, "/PLUGIN");
		ASSERT_NE(slot->plugin_server, nullptr);
		EXPECT_FALSE(slot->is_unresolved());
		EXPECT_STREQ(slot->data, "<GAIN VALUE=0.5>\n");
		FileHTAL out;
		slot->save(&out, "PLUGIN");
		EXPECT_EQ(std::string(out.string, out.position), block);

		// Attached anew, it takes the program's defaults from a running copy.
		Plugin *other = mwindow.tracks->first->get_module_of()->plugins[1];
		other->show = 0;
		other->update(1, 0, 0, "Gain", nullptr, nullptr);
		EXPECT_EQ(other->attach(0), 0);
		ASSERT_NE(other->plugin_server, nullptr);
		EXPECT_EQ(std::string(other->data).rfind("<GAIN VALUE=", 0), 0u) << other->data;
		EXPECT_FALSE(other->plugin_server->is_running());

		other->detach(1);
		EXPECT_EQ(other->plugin_server, nullptr);
		EXPECT_EQ(other->plugin_type, 0);
		EXPECT_STREQ(other->data, "");

		// A title no program has stays as it is, bypassed.
		other->update(1, 0, 0, "Missing", nullptr, nullptr);
		EXPECT_EQ(other->attach(0), 1);
		EXPECT_EQ(other->plugin_type, 1);
		EXPECT_TRUE(other->is_unresolved());
	}
}

} // namespace

namespace {

// The attach dialog's lists: only attached plug-ins of the other modules of
// the same kind.
TEST(SlotPlugin, SharedListsOfTheAttachDialog)
{
	GainProject project;
	MainWindow &mwindow = project.mwindow;
	for(int i = 0; i < 3; i++) mwindow.tracks->add_audio_track(0);
	mwindow.tracks->add_video_track(0);
	Modules *modules = mwindow.console->modules;

	Plugin *attached = modules->module_number(1)->plugins[2];
	attached->show = 0;
	attached->update(1, 0, 0, "Gain", nullptr, nullptr);
	ASSERT_EQ(attached->attach(0), 0);
	modules->module_number(2)->plugins[0]->update(2, 0, 0, "Shared", nullptr, nullptr);
	modules->module_number(3)->plugins[0]->update(1, 0, 0, "Missing", nullptr, nullptr);

	ArrayList<GX_ListBoxItem *> items;
	ArrayList<SharedPluginLocation *> locations;
	modules->shared_aplugins(&items, &locations, 0);
	ASSERT_EQ(items.total, 1);
	EXPECT_STREQ(items.values[0]->get_text(), "Audio 2: #3");
	EXPECT_EQ(locations.values[0]->module, 1);
	EXPECT_EQ(locations.values[0]->plugin, 2);
	modules->shared_aplugins(&items, &locations, 1);
	EXPECT_EQ(items.total, 1);
	modules->shared_vplugins(&items, &locations, -1);
	EXPECT_EQ(items.total, 1);

	ArrayList<GX_ListBoxItem *> module_items;
	ArrayList<SharedModuleLocation *> module_locations;
	modules->shared_amodules(&module_items, &module_locations, 2);
	ASSERT_EQ(module_items.total, 2);
	EXPECT_STREQ(module_items.values[1]->get_text(), "Audio 2");
	EXPECT_EQ(module_locations.values[1]->module, 1);

	for(int i = 0; i < items.total; i++) delete items.values[i];
	for(int i = 0; i < locations.total; i++) delete locations.values[i];
	for(int i = 0; i < module_items.total; i++) delete module_items.values[i];
	for(int i = 0; i < module_locations.total; i++) delete module_locations.values[i];

	// The solo rule's helpers over all strips.
	EXPECT_EQ(modules->toggles_selected(1, 0, 0), 16);
	modules->deselect_all_toggles(1, 0, 1);
	EXPECT_EQ(modules->toggles_selected(1, 0, 0), 0);
	modules->select_all_toggles(0, 0, 1);
	EXPECT_EQ(modules->toggles_selected(0, 0, 1), 4);

	// Playing audio tracks in track order.
	mwindow.patches->number(1)->play = 0;
	RecordableATracks playing(mwindow.tracks, mwindow.patches);
	ASSERT_EQ(playing.total, 2);
	EXPECT_EQ((Track *)playing.values[0], mwindow.tracks->number(0));
	EXPECT_EQ((Track *)playing.values[1], mwindow.tracks->number(2));
}

} // namespace
