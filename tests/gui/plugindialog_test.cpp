// The attach dialog: a plug-in, a shared plug-in and a shared module put into
// effect slots and taken out again, each saved and loaded back unchanged;
// the dialog's lists and its starting choice; a slot deleted while the
// dialog is open is left alone.

#include <gtest/gtest.h>

#include "core/attachmentpoint.h"
#include "core/filehtal.h"
#include "gui/plugindialog.h"
#include "gxkit/listbox.h"
#include "headless_project.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginserver.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>

using namespace testing_support;

namespace {

std::string test_plugin(const char *name)
{
	return std::string(OSTREL_BINARY_DIR) + "/test-plugins/" + name + ".plugin";
}

// Three audio tracks and the test plug-ins: a realtime gain, a non-realtime
// one and a video gain.
struct AttachProject : ::testing::Test
{
	void SetUp() override
	{
		for(const char *name : { "gain", "rgain", "vgain" })
		{
			auto *server = new PluginServer(test_plugin(name).c_str());
			ASSERT_EQ(server->query_plugin(), 0) << name;
			plugins.append(server);
		}
		mw.plugindb = &plugins;
		for(int i = 0; i < 3; i++) mw.tracks->add_audio_track(0);
	}
	void TearDown() override
	{
		// The slots close their plug-ins before the list goes.
		for(Module *module = modules()->first; module; module = module->next)
			for(Plugin *plugin : module->plugins)
				if(plugin) plugin->detach(0);
		mw.plugindb = nullptr;
		for(int i = 0; i < plugins.total; i++) delete plugins.values[i];
	}

	Modules *modules() { return mw.console->modules; }
	Plugin *slot(int module, int number)
	{
		return modules()->module_number(module)->plugins[number - 1];
	}

	// The project saved, loaded into a fresh one and saved again.
	std::string reloaded(const std::string &text)
	{
		HeadlessProject other;
		other.mwindow.plugindb = &plugins;
		FileHTAL file('<', '>');
		start_reading(file, text);
		other.mwindow.load(&file, 0, 0, 0, 0, 0, 0);
		std::string again = other.text();
		for(Module *module = other.mwindow.console->modules->first; module; module = module->next)
			for(Plugin *plugin : module->plugins)
				if(plugin) plugin->detach(0);
		other.mwindow.plugindb = nullptr;
		return again;
	}

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	ArrayList<PluginServer *> plugins;
};

} // namespace

TEST_F(AttachProject, EachKindAttachesDetachesAndRoundTrips)
{
	struct Case
	{
		const char *name;
		int module, number;
		PluginChoice choice;
		const char *saved;
	};
	PluginChoice gain;
	gain.plugin_type = 1;
	gain.in = gain.out = 1;
	gain.title = "Gain";
	PluginChoice shared_plugin;
	shared_plugin.plugin_type = 2;
	shared_plugin.in = 1;
	shared_plugin.title = "Audio 1: #1";
	shared_plugin.plugin_location = SharedPluginLocation(0, 0);
	PluginChoice shared_module;
	shared_module.plugin_type = 3;
	shared_module.out = 1;
	shared_module.title = "Audio 1";
	shared_module.module_location = SharedModuleLocation(0);
	const Case cases[] = {
		{ "plug-in", 0, 1, gain, "<PLUGIN TYPE=1>" },
		{ "shared plug-in", 1, 2, shared_plugin, "<PLUGIN TYPE=2>" },
		{ "shared module", 2, 3, shared_module, "<PLUGIN TYPE=3>" },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		PluginDialogThread thread(&mw, slot(c.module, c.number), nullptr, "Ostrel: Plugin");
		ASSERT_EQ(thread.apply(c.choice), 0);
		Plugin *p = slot(c.module, c.number);
		EXPECT_EQ(p->plugin_type, c.choice.plugin_type);
		EXPECT_EQ(std::string(p->title), c.choice.title);
		EXPECT_EQ(p->in, c.choice.in);
		EXPECT_EQ(p->out, c.choice.out);
		if(c.choice.plugin_type == 1)
		{
			EXPECT_NE(p->plugin_server, nullptr);
		}
		if(c.choice.plugin_type == 2)
		{
			EXPECT_EQ(p->shared_plugin_location, c.choice.plugin_location);
		}
		if(c.choice.plugin_type == 3)
		{
			EXPECT_EQ(p->shared_module_location, c.choice.module_location);
		}
		const std::string text = project.text();
		EXPECT_NE(text.find(c.saved), std::string::npos);
		EXPECT_EQ(reloaded(text), text);
	}
	// Detached, each slot is empty with Send and Receive off.
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		PluginDialogThread thread(&mw, slot(c.module, c.number), nullptr, "Ostrel: Plugin");
		ASSERT_EQ(thread.apply(PluginChoice()), 0);
		Plugin *p = slot(c.module, c.number);
		EXPECT_EQ(p->plugin_type, 0);
		EXPECT_EQ(std::string(p->title), p->default_title());
		EXPECT_EQ(p->in, 0);
		EXPECT_EQ(p->out, 0);
		EXPECT_EQ(p->plugin_server, nullptr);
	}
	const std::string text = project.text();
	EXPECT_EQ(text.find("<PLUGIN TYPE=1>"), std::string::npos);
	EXPECT_EQ(reloaded(text), text);
}

TEST_F(AttachProject, ASlotDeletedMeanwhileIsLeftAlone)
{
	PluginDialogThread thread(&mw, slot(2, 1), nullptr, "Ostrel: Plugin");
	mw.tracks->delete_track(mw.tracks->last);
	PluginChoice gain;
	gain.plugin_type = 1;
	gain.title = "Gain";
	EXPECT_EQ(thread.apply(gain), 1);
	EXPECT_EQ(thread.find_slot(), nullptr);
}

TEST_F(AttachProject, TheDialogListsRealtimeEffectsOfTheKindAndTheOtherModules)
{
	PluginDialogThread attach(&mw, slot(0, 1), nullptr, "Ostrel: Plugin");
	PluginChoice gain;
	gain.plugin_type = 1;
	gain.title = "Gain";
	ASSERT_EQ(attach.apply(gain), 0);

	Plugin *second = slot(1, 1);
	second->in = second->out = 0;
	PluginDialog dialog(mw.display, "Ostrel: Plugin");
	dialog.create_objects(&mw, second, second->module, 1, 0);
	// Only the realtime audio effect; the non-realtime one and the video
	// effect are not offered.
	ASSERT_EQ(dialog.plugin_items.total, 1);
	EXPECT_STREQ(dialog.plugin_items.values[0]->get_text(), "Gain");
	// The other modules' running effect and the other modules themselves.
	ASSERT_EQ(dialog.plugin_locations.total, 1);
	EXPECT_EQ(*dialog.plugin_locations.values[0], SharedPluginLocation(0, 0));
	ASSERT_EQ(dialog.module_locations.total, 2);
	EXPECT_EQ(dialog.module_locations.values[0]->module, 0);
	EXPECT_EQ(dialog.module_locations.values[1]->module, 2);

	// Neither flag on: both toggles start on.
	PluginChoice choice = dialog.get_choice();
	EXPECT_EQ(choice.in, 1);
	EXPECT_EQ(choice.out, 1);
	EXPECT_EQ(choice.plugin_type, 0);
	ASSERT_EQ(dialog.choose(2, 1), 0);
	choice = dialog.get_choice();
	EXPECT_EQ(choice.plugin_type, 3);
	EXPECT_EQ(choice.module_location.module, 2);
	EXPECT_EQ(choice.title, dialog.module_items.values[1]->get_text());
	// A row out of range changes nothing.
	EXPECT_EQ(dialog.choose(1, 5), 1);
	EXPECT_EQ(dialog.get_choice().plugin_type, 3);
	dialog.choose_detach();
	choice = dialog.get_choice();
	EXPECT_EQ(choice.plugin_type, 0);
	EXPECT_EQ(choice.title, "None");
}

// The dialog's thread applies its choice while the main thread deletes the
// slot's module: the slot is either changed before it goes or found gone,
// never used while it is destroyed.
TEST_F(AttachProject, ASlotDeletedWhileTheChoiceIsAppliedIsNeverUsedAfterItGoes)
{
	PluginChoice shared;
	shared.plugin_type = 3;
	shared.title = "Audio 1";
	shared.module_location = SharedModuleLocation(0);
	for(int round = 0; round < 20; round++)
	{
		SCOPED_TRACE(round);
		modules()->add_audio_track();
		PluginDialogThread thread(&mw, slot(modules()->total() - 1, 1), nullptr, "Ostrel: Plugin");
		auto applied = std::async(std::launch::async, [&] { return thread.apply(shared); });
		modules()->delete_track();
		const int result = applied.get();
		EXPECT_TRUE(result == 0 || result == 1);
		EXPECT_EQ(thread.find_slot(), nullptr);
	}
}

// The console window's thread copies a slot's title while the dialog's
// thread sets it: every copy is one of the titles whole.
TEST_F(AttachProject, ASlotsTitleIsReadWholeWhileItIsSet)
{
	Plugin *p = slot(0, 1);
	const std::string a(900, 'a'), b(300, 'b');
	std::atomic<int> done{ 0 };
	auto writer = std::async(std::launch::async, [&] {
		for(int i = 0; i < 2000; i++) p->set_title(i % 2 ? a.c_str() : b.c_str());
		done = 1;
	});
	int torn = 0;
	while(!done)
	{
		char copy[1024];
		p->get_title(copy, sizeof(copy));
		const std::string text = copy;
		if(text != a && text != b && text != "Plugin") torn++;
	}
	writer.get();
	EXPECT_EQ(torn, 0);
}
