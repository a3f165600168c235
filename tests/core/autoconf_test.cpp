/*
 * Saves track display switches and automation flags from one project to a defaults file, then
 * checks that a second project loads the same values back.
 */
#include "headless_project.h"

#include "gxkit/defaults.h"
#include "testhome.h"

#include <gtest/gtest.h>

using testing_support::HeadlessProject;

namespace {

TEST(AutoConf, RcKeysRoundTrip)
{
	std::string path = testing_support::test_home() + "/ostrelrc";
	{
		HeadlessProject project;
		Tracks *tracks = project.mwindow.tracks;
		Defaults defaults(path.c_str());
		defaults.load();
		tracks->load_defaults(&defaults);
		EXPECT_EQ(tracks->show_handles, 1);
		EXPECT_EQ(tracks->show_titles, 1);
		EXPECT_EQ(tracks->auto_conf.fade, 0);
		tracks->show_titles = 0;
		tracks->auto_conf.set_all();
		// One flag is cleared among the set ones, so a load that merely sets everything fails at
		// pan[7] below.
		tracks->auto_conf.pan[7] = 0;
		tracks->save_defaults(&defaults);
		defaults.save();
	}
	std::string text = testing_support::read_file(path);
	EXPECT_NE(text.find("AUTOPAN9"), std::string::npos);
	EXPECT_NE(text.find("AUTOPLUGIN3"), std::string::npos);

	// The first project and its defaults are destroyed by here, so the values have to come through
	// the file.
	HeadlessProject project;
	Defaults defaults(path.c_str());
	defaults.load();
	Tracks *tracks = project.mwindow.tracks;
	tracks->load_defaults(&defaults);
	EXPECT_EQ(tracks->show_titles, 0);
	EXPECT_EQ(tracks->auto_conf.fade, 1);
	EXPECT_EQ(tracks->auto_conf.projector, 1);
	EXPECT_EQ(tracks->auto_conf.pan[7], 0);
	EXPECT_EQ(tracks->auto_conf.pan[9], 1);
	EXPECT_EQ(tracks->auto_conf.plugin[3], 1);
}

} // namespace
