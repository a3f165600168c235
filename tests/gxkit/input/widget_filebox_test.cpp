// The file box and the error box driven like a user: typed names, "~",
// directories first, double clicks, an unreadable directory, Escape.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "gxkit/errorbox.h"
#include "gxkit/filebox.h"
#include "gxkit/listbox.h"
#include "testhome.h"
#include "win_inpututil.h"

using wintest::Input;
using wintest::LoopThread;
using wintest::TestDisplay;

namespace {

GX_ListBox *find_list(GX_WindowBase *node)
{
	for(GX_WindowBase *child : node->get_children())
	{
		if(auto *list = dynamic_cast<GX_ListBox *>(child)) return list;
		if(GX_ListBox *inner = find_list(child)) return inner;
	}
	return nullptr;
}

std::string rows_of(GX_ListBox *list, ArrayList<GX_ListBoxItem *> *)
{
	std::string dump;
	list->dump_state(dump);
	size_t first = dump.find(" [");
	return first == std::string::npos ? "" : dump.substr(first);
}

std::string make_tree()
{
	std::string dir = testing_support::make_temp_dir("files");
	mkdir((dir + "/beta").c_str(), 0755);
	mkdir((dir + "/alpha").c_str(), 0755);
	testing_support::write_file(dir + "/b.htal", "x");
	testing_support::write_file(dir + "/a.txt", "x");
	// Listing a FIFO must not open it (that would block).
	mkfifo((dir + "/pipe").c_str(), 0600);
	return dir;
}

} // namespace

TEST(WidgetFileBox, ListsDirectoriesFirstAndTakesTypedNames)
{
	TestDisplay test;
	Input input(test);
	std::string dir = make_tree();
	std::string home = testing_support::test_home();
	mkdir((home + "/sub").c_str(), 0755);

	struct Case
	{
		const char *what;
		std::vector<const char *> typed; // each followed by Return
		int result;
		std::string filename, directory;
	};
	const std::vector<Case> cases = {
		{ "a new name in the directory shown", { "new.htal" }, 0, dir + "/new.htal", dir },
		{ "a directory's name enters it",
		  { "alpha", "x.htal" },
		  0,
		  dir + "/alpha/x.htal",
		  dir + "/alpha" },
		{ "~ is the home directory", { "~/sub", "y" }, 0, home + "/sub/y", home + "/sub" },
		{ "an absolute name", { "/tmp/abs.htal" }, 0, "/tmp/abs.htal", dir },
	};
	for(const Case &c : cases)
	{
		GX_FileBox box(nullptr, dir.c_str(), "Save", "Select a file to save", 0);
		box.create_objects();
		LoopThread loop(&box);
		Window xw = box.get_x_window();
		ASSERT_TRUE(input.place(xw)) << c.what;
		input.focus(xw);
		wintest::locked(&box, [&] {
			EXPECT_EQ(rows_of(find_list(&box), nullptr),
					  " [alpha/] [beta/] [a.txt] [b.htal] [pipe]");
		});
		for(const char *text : c.typed)
		{
			input.type(text);
			input.key(XK_Return);
		}
		EXPECT_EQ(loop.join(), c.result) << c.what;
		EXPECT_EQ(box.get_filename(), c.filename) << c.what;
		EXPECT_EQ(box.get_directory(), c.directory) << c.what;
	}
}

TEST(WidgetFileBox, PointerEscapeAndUnreadableDirectories)
{
	TestDisplay test;
	Input input(test);
	std::string dir = make_tree();
	{
		// A double click on a directory enters it; Escape cancels.
		GX_FileBox box(nullptr, (dir + "/a.txt").c_str(), "Load", "Select a file", 0);
		box.create_objects();
		LoopThread loop(&box);
		Window xw = box.get_x_window();
		ASSERT_TRUE(input.place(xw));
		input.focus(xw);
		GX_ListBox *list = wintest::locked(&box, [&] { return find_list(&box); });
		int x = list->get_x() + 20, y = list->get_y() + 2 + list->row_height() / 2;
		input.click_at(xw, x, y + list->row_height()); // "beta/"
		input.click_at(xw, x, y + list->row_height());
		ASSERT_TRUE(test.ping(xw));
		wintest::locked(&box, [&] {
			EXPECT_EQ(box.get_directory(), dir + "/beta");
			EXPECT_EQ(list->total_rows(), 0);
		});
		input.key(XK_Escape);
		EXPECT_EQ(loop.join(), 1);
	}
	{
		// A directory that cannot be listed shows nothing and says so; the
		// window's close answers Cancel.
		GX_FileBox box(nullptr, dir.c_str(), "Load", "Select a file", 0);
		box.create_objects();
		LoopThread loop(&box);
		Window xw = box.get_x_window();
		ASSERT_TRUE(input.place(xw));
		wintest::locked(&box, [&] {
			EXPECT_EQ(box.enter_directory(dir + "/missing"), 1);
			EXPECT_EQ(find_list(&box)->total_rows(), 0);
			EXPECT_NE(box.dump_tree().find("Cannot read " + dir + "/missing"), std::string::npos);
			box.go_up();
			EXPECT_EQ(box.get_directory(), dir);
			EXPECT_EQ(find_list(&box)->total_rows(), 5);
		});
		test.send_close(xw);
		EXPECT_EQ(loop.join(), 1);
	}
	{
		// Choosing a directory.
		GX_FileBox box(nullptr, dir.c_str(), "Index Path", "Select the index directory", 1);
		box.create_objects();
		LoopThread loop(&box);
		Window xw = box.get_x_window();
		ASSERT_TRUE(input.place(xw));
		input.focus(xw);
		input.key(XK_Return);
		EXPECT_EQ(loop.join(), 0);
		EXPECT_EQ(box.get_filename(), dir);
	}
}

TEST(WidgetFileBox, ErrorBoxShowsBothLinesAndAnswersReturn)
{
	TestDisplay test;
	Input input(test);
	std::string long_line(120, 'w');
	ErrorBox box(nullptr, "Ostrel: Error");
	box.create_objects("Couldn't open /x.htal.", long_line.c_str());
	LoopThread loop(&box);
	Window xw = box.get_x_window();
	ASSERT_TRUE(input.place(xw));
	std::string dump = wintest::locked(&box, [&] { return box.dump_tree(); });
	EXPECT_NE(dump.find("title=\"Ostrel: Error\""), std::string::npos);
	EXPECT_NE(dump.find("GX_Title text=\"Couldn't open /x.htal.\""), std::string::npos);
	EXPECT_NE(dump.find("GX_BigButton text=\"OK\""), std::string::npos);
	wintest::locked(&box, [&] {
		// The second line fits in the window.
		GX_WindowBase *second = box.get_children()[1];
		EXPECT_LE(second->get_x() + second->get_w(), box.get_w());
	});
	input.focus(xw);
	input.key(XK_Return);
	EXPECT_EQ(loop.join(), 0);
}
