// The asset manager's "Rebuild Index" on an X server of the test's own: the
// index of a sox-made asset is built behind a progress box of the rebuild's
// own; a complete build replaces the old index and the asset reads the new
// one, while Cancel in the box (pressed with XTest) or a project replaced
// meanwhile stops it and leaves the old index, or none, and no part of one.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "gui/assetmanager.h"
#include "gxkit/progressbox.h"
#include "gxkit/window.h"
#include "headless_project.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "program_driver.h"

#include <cstdlib>
#include <filesystem>

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

using program_driver::click_in;
using program_driver::find_object;
using program_driver::Geometry;
using program_driver::ignore_x_errors;
using program_driver::OwnXServer;
using program_driver::Screen;
using program_driver::wait_until;

using testing_support::ScopedEnv;

enum class During
{
	nothing,
	cancel,
	replace_project
};

TEST(AssetManagerRebuild, TheIndexIsBuiltBehindItsOwnProgressBox)
{
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	// The progress box opens on the default display.
	ScopedEnv display("DISPLAY", server.name);
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Screen screen(x);
	const std::string dir = make_temp_dir("rebuild");
	const std::string dump_path = dir + "/dump";
	ScopedEnv dump("GX_TEST_DUMP", dump_path);
	gx_enable_test_hook(1);

	const std::string wav = dir + "/tone.wav";
	ASSERT_EQ(testing_support::run_command("sox -n -r 44100 -b 16 -c 2 " + wav +
										   " synth 2 sine 440 vol 0.5"),
			  0);
	testing_support::HeadlessProject project;
	MainWindow &mw = project.mwindow;
	// Two seconds need an index at the smallest index size.
	project.preferences().index_size = 64000;
	Asset *asset = mw.assets->update(wav.c_str());
	{
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
	}
	char index_path[1024] = "";
	IndexFile(&mw).get_index_filename(index_path, wav.c_str());
	const std::string index = index_path, part = index + ".part";

	struct Case
	{
		const char *name;
		bool old_index;
		During during;
		int result;
	};
	const Case cases[] = {
		{ "new", false, During::nothing, 0 },
		{ "over an old one", true, During::nothing, 0 },
		{ "cancelled", true, During::cancel, 1 },
		{ "cancelled without an old one", false, During::cancel, 1 },
		{ "project replaced", true, During::replace_project, 1 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::filesystem::remove(index);
		const std::string old_text = "an index of an older file";
		if(c.old_index)
		{
			ASSERT_TRUE(write_file(index, old_text));
		}
		asset->index_status = INDEX_OK;

		AssetManagerThread thread(&mw);
		std::string box_tree;
		thread.rebuild_shown = [&](ProgressBox &) {
			Window box = 0;
			ASSERT_TRUE(wait_until([&] { return (box = screen.named("Ostrel: Progress")) != 0; }));
			box_tree = program_driver::dump(x, box, dump_path);
			if(c.during == During::cancel)
			{
				Geometry cancel;
				ASSERT_TRUE(find_object(box_tree, { "text=\"Cancel\"" }, cancel)) << box_tree;
				screen.focus(box);
				click_in(screen, box, cancel.x + cancel.w / 2, cancel.y + cancel.h / 2);
				ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Progress"); }));
			}
			if(c.during == During::replace_project) thread.interrupt_indexes();
		};
		EXPECT_EQ(thread.build_index(wav, 0), c.result);
		// The background builder it stopped runs again: its pass ends first.
		mw.assets->interrupt_indexes();
		EXPECT_NE(box_tree.find("text=\"Rebuilding Index...\""), std::string::npos) << box_tree;
		EXPECT_TRUE(wait_until([&] { return !screen.named("Ostrel: Progress"); }));
		EXPECT_FALSE(std::filesystem::exists(part));
		if(c.result == 0)
		{
			EXPECT_TRUE(IndexFile::is_index_file(index.c_str()));
			// The asset reads the new index.
			EXPECT_NE(asset->index_status, INDEX_BUILDING);
			IndexFile reader(&mw);
			EXPECT_EQ(reader.open_index(&mw, asset), 0);
			reader.close_index();
			EXPECT_EQ(asset->index_status, INDEX_OK);
		}
		else
		{
			// What was there stays as it was.
			EXPECT_EQ(std::filesystem::exists(index), c.old_index);
			if(c.old_index)
			{
				EXPECT_EQ(read_file(index), old_text);
			}
			EXPECT_EQ(asset->index_status, INDEX_OK);
		}
	}

	// An asset that left the project has nothing to rebuild and shows no box.
	AssetManagerThread thread(&mw);
	bool shown = false;
	thread.rebuild_shown = [&](ProgressBox &) { shown = true; };
	EXPECT_EQ(thread.build_index(dir + "/gone.wav", 0), 1);
	EXPECT_FALSE(shown);

	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

} // namespace
