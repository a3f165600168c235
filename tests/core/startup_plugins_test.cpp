// Finding the plug-in programs at start-up: both directories, listing order,
// programs that fail their query, and directories that cannot be read.  The
// programs are the host tests' real plug-ins under other names.
#include <gtest/gtest.h>

#include "core/initplugins.h"
#include "gxkit/defaults.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing_support::make_temp_dir;
using testing_support::test_home;
using testing_support::write_file;

namespace {

const std::string plugin_dir = std::string(OSTREL_BINARY_DIR) + "/test-plugins";

// Links let one built program appear under several names and in several folders. The function
// returns void because ASSERT_EQ needs that; a failure leaves only this helper, not the calling
// test.
void link_plugin(const std::string &program, const std::string &path)
{
	ASSERT_EQ(symlink((plugin_dir + "/" + program).c_str(), path.c_str()), 0) << path;
}

// Makes a program that starts but reports failure by its exit status. The execute bits matter:
// without them it could not be started at all, which is a different failure.
void failing_program(const std::string &path)
{
	ASSERT_TRUE(write_file(path, "#!/bin/sh\nexit 3\n"));
	chmod(path.c_str(), 0755);
}

struct Found
{
	std::string path;
	std::string title;
};

// A null title is turned into an empty text, since a std::string must not be built from a null
// pointer.
std::vector<Found> listed(ArrayList<PluginServer *> &plugindb)
{
	std::vector<Found> found;
	for(int i = 0; i < plugindb.total; i++)
		found.push_back({ plugindb.values[i]->path,
						  plugindb.values[i]->title ? plugindb.values[i]->title : "" });
	return found;
}

} // namespace

TEST(StartupPlugins, GlobalFirstEachInListingOrderFailuresDropped)
{
	// The entries are created out of order, b before a and z before m, so the expected a, b, m, z
	// cannot come from creation order. "ab" fails between two good programs, "c.plugin.txt" has
	// the wrong ending, and "d.plugin" is a directory; none of them may appear or stop the search.
	std::string global = make_temp_dir("global");
	std::string local = test_home() + "/mine";
	ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
	link_plugin("vgain.plugin", global + "/b.plugin");
	link_plugin("gain.plugin", global + "/a.plugin");
	failing_program(global + "/ab.plugin");
	link_plugin("gain.plugin", global + "/c.plugin.txt");
	ASSERT_EQ(mkdir((global + "/d.plugin").c_str(), 0755), 0);
	link_plugin("gain.plugin", local + "/z.plugin");
	link_plugin("vgain.plugin", local + "/m.plugin");
	failing_program(local + "/n.plugin");

	// This object is never loaded from a file; the two update() calls supply its only keys.
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	defaults.update("GLOBAL_PLUGIN_DIR", global.c_str());
	defaults.update("LOCAL_PLUGIN_DIR", "~/mine");
	ArrayList<PluginServer *> plugindb;
	char local_dir[1024], global_dir[1024];
	testing::internal::CaptureStdout();
	EXPECT_EQ(init_plugins(&defaults, &plugindb, local_dir, global_dir), 0);
	std::string out = testing::internal::GetCapturedStdout();

	std::vector<Found> found = listed(plugindb);
	// An ASSERT, because the lines below index four entries.
	ASSERT_EQ(found.size(), 4u) << out;
	EXPECT_EQ(found[0].path, global + "/a.plugin");
	EXPECT_EQ(found[0].title, "Gain");
	EXPECT_EQ(found[1].path, global + "/b.plugin");
	EXPECT_EQ(found[1].title, "Video Gain");
	EXPECT_EQ(found[2].path, local + "/m.plugin");
	EXPECT_EQ(found[2].title, "Video Gain");
	EXPECT_EQ(found[3].path, local + "/z.plugin");
	EXPECT_EQ(out.find("Couldn't open"), std::string::npos);

	// Both directories go back to the rc object expanded.
	EXPECT_EQ(defaults.get("GLOBAL_PLUGIN_DIR", std::string()), global);
	EXPECT_EQ(defaults.get("LOCAL_PLUGIN_DIR", std::string()), local);
	EXPECT_EQ(std::string(local_dir), local);

	// The servers are deleted but the total stays 4 and the pointers become null, so code that
	// walks the list afterwards has to check each entry.
	EXPECT_EQ(delete_plugins(&plugindb), 0);
	// The entries stay, emptied.
	ASSERT_EQ(plugindb.total, 4);
	EXPECT_EQ(plugindb.values[0], nullptr);
}

TEST(StartupPlugins, UnreadableDirectoriesPrintTheirMessage)
{
	struct Case
	{
		const char *global;
		const char *local;
		const char *want;
	};
	// The parent folder exists and "missing" does not. The string has to outlive the table, which
	// holds only pointers into it.
	std::string missing = make_temp_dir("gone") + "/missing";
	const Case cases[] = {
		{ missing.c_str(), "", "Couldn't open global plugin directory.\n" },
		{ "", missing.c_str(), "Couldn't open local plugin directory.\n" },
		{ missing.c_str(), missing.c_str(),
		  "Couldn't open global plugin directory.\nCouldn't open local plugin directory.\n" },
		{ "", "", "" },
	};
	for(const Case &c : cases)
	{
		// A new object for each case, because init_plugins writes the folder names back and one
		// case would otherwise leak into the next. An empty folder name means no search and no
		// message, as the last case shows.
		Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
		defaults.update("GLOBAL_PLUGIN_DIR", c.global);
		defaults.update("LOCAL_PLUGIN_DIR", c.local);
		ArrayList<PluginServer *> plugindb;
		char local_dir[1024], global_dir[1024];
		testing::internal::CaptureStdout();
		init_plugins(&defaults, &plugindb, local_dir, global_dir);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want) << c.global << " " << c.local;
		EXPECT_EQ(plugindb.total, 0);
	}
}

TEST(StartupPlugins, WithoutRcKeysTheGlobalDirectoryIsTheDefault)
{
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	ArrayList<PluginServer *> plugindb;
	char local_dir[1024], global_dir[1024];
	testing::internal::CaptureStdout();
	init_plugins(&defaults, &plugindb, local_dir, global_dir);
	// The output is taken and dropped: whether the default folder can be read depends on the
	// machine, so only the folder names are checked.
	testing::internal::GetCapturedStdout();
	EXPECT_STREQ(global_dir, default_global_plugin_dir());
	EXPECT_STREQ(local_dir, "");
	delete_plugins(&plugindb);
	// Holds for an empty list too, so the test does not depend on how many plug-ins were found.
	for(int i = 0; i < plugindb.total; i++) EXPECT_EQ(plugindb.values[i], nullptr);
}
