// The level window's rc keys and its thread.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "gui/levelwindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"
#include "gxkit/window.h"
#include "testhome.h"

#include <cctype>
#include <ostream>
#include <string>

using testing_support::make_temp_dir;
using testing_support::write_file;

namespace {

struct SizeCase
{
	const char *rc;
	int channels;
	int w;
	int h;
	int horizontal;
};

void PrintTo(const SizeCase &c, std::ostream *out)
{
	*out << c.channels << " channels, " << (*c.rc ? "rc " + testing_support::one_line(c.rc) : std::string("empty rc"));
}

class LevelWindowSize : public testing::TestWithParam<SizeCase> {};

}

TEST_P(LevelWindowSize, DefaultSizeFollowsTheChannels)
{
	const SizeCase &c = GetParam();
	MainWindow mwindow;
	mwindow.output_channels = c.channels;
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	ASSERT_TRUE(write_file(path, c.rc));
	Defaults defaults(path.c_str());
	defaults.load();
	LevelWindow window(&mwindow);
	window.load_defaults(&defaults);
	EXPECT_EQ(window.w, c.w);
	EXPECT_EQ(window.h, c.h);
	EXPECT_EQ(window.horizontal, c.horizontal);
}

INSTANTIATE_TEST_SUITE_P(Table, LevelWindowSize, testing::Values(
	SizeCase{"", 2, 120, 260, 0},
	SizeCase{"", 6, 240, 260, 0},
	SizeCase{"HORIZONTAL 1\n", 2, 120, 120, 1},
	SizeCase{"HORIZONTAL 1\n", 4, 120, 180, 1},
	SizeCase{"METERW 55\nMETERH 77\n", 8, 55, 77, 0}),
	[](const testing::TestParamInfo<SizeCase> &info)
	{
		std::string rc = *info.param.rc ? testing_support::name_of(info.param.rc) : "NoRc";
		return rc + "_Channels" + std::to_string(info.param.channels);
	});

TEST(LevelWindow, WithoutTheMainWindowOnlyTheCountChanges)
{
	MainWindow mwindow;
	mwindow.output_channels = 3;
	LevelWindow window(&mwindow);
	window.create_objects();
	EXPECT_EQ(window.channels, 3);
	EXPECT_EQ(window.gui, nullptr);
	EXPECT_EQ(window.start(), 0);
	window.change_channels(5);
	EXPECT_EQ(window.channels, 5);
	EXPECT_EQ(window.join(), 0);
}

TEST(LevelWindow, WindowRunsInItsThreadUntilDeleted)
{
	gx_init_threads();
	MainWindow mwindow;
	mwindow.gui = new MainWindowGUI("", 200, 100);
	ASSERT_NE(mwindow.gui->get_display(), nullptr);
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	defaults.update("METERVISIBLE", 0);
	auto *window = new LevelWindow(&mwindow);
	window->load_defaults(&defaults);
	window->create_objects();
	ASSERT_NE(window->gui, nullptr);
	EXPECT_STREQ(window->gui->get_title(), "Ostrel: Levels");
	EXPECT_TRUE(window->gui->get_hidden());
	ASSERT_EQ(window->start(), 0);
	window->show_window();
	EXPECT_EQ(window->visible, 1);
	EXPECT_FALSE(window->gui->get_hidden());
	window->update_defaults(&defaults);
	EXPECT_EQ(defaults.get("METERVISIBLE", -1), 1);
	EXPECT_EQ(defaults.get("METERW", 0), 120);
	EXPECT_EQ(defaults.get("METERH", 0), 260);
	delete window;
	delete mwindow.gui;
	mwindow.gui = nullptr;
}
