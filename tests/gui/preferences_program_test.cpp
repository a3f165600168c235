// The preferences window of the real `ostrel`: every page stores what is
// entered, OK puts it into effect with the limits applied and the rc file
// keeps it, the window reopens on its last page, Cancel discards, and
// "Delete all indexes" deletes only the index files.
#include <gtest/gtest.h>

#include "own_x_server.h"
#include "program_driver.h"

#include <fstream>
#include <sys/stat.h>

using namespace program_driver;
using testing_support::make_temp_dir;
using testing_support::read_file;

namespace {

// Where the parts of the preferences window stand.
constexpr int page_x = 150, page_y = 10;

void click_category(Driver &screen, Window prefs, int page)
{
	screen.click_in(prefs, 10 + 5 + 20, 10 + 40 + 30 * page + 10);
}

void click_page(Driver &screen, Window prefs, int x, int y)
{
	screen.click_in(prefs, page_x + x, page_y + y);
}

const std::vector<std::string> before_settings = { "File", "Edit", "Audio", "Video", "Tracks" };

// Row 5 of the Settings menu opens the preferences, row 6 saves the settings.
Window open_preferences(Driver &screen, Window main)
{
	if(!screen.choose(main, before_settings, 5)) return 0;
	Window prefs = 0;
	wait_until([&] { return (prefs = screen.named("Ostrel: Preferences")) != 0; });
	return prefs;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PreferencesProgram, PagesOkCancelAndIndexes)
{
	const std::string dir = make_temp_dir("prefs");
	const std::string dump_path = dir + "/dump";
	const std::string home = testing_support::test_home();
	const std::string rc_dir = home + "/.ostrel";
	mkdir(rc_dir.c_str(), 0700);
	// The index folder is the rc folder by default: only the index goes.
	int32_t start = 64;
	std::string index(reinterpret_cast<const char *>(&start), 4);
	index += "<ASSET SRC=\"/x.wav\">" + std::string(40, ' ');
	write_bytes(rc_dir + "/x.wav-00000001.idx", index);
	write_bytes(rc_dir + "/list.idx", "not an index");
	write_bytes(rc_dir + "/keep.txt", index);
	const std::string plugins = dir + "/plugins";

	Session session;
	ASSERT_TRUE(session.start(dir));
	Display *x = session.x;
	Window main = session.main;
	Driver screen(x);
	dump(x, main, dump_path);

	Window prefs = open_preferences(screen, main);
	ASSERT_TRUE(prefs) << read_file(dir + "/.stdout");
	// A second choice of the item opens no second window.
	ASSERT_TRUE(screen.choose(main, before_settings, 5));
	dump(x, main, dump_path);
	dump(x, prefs, dump_path);
	EXPECT_EQ(screen.count_named("Ostrel: Preferences"), 1);

	// One setting on each page; the last page shown is Performance.
	const struct
	{
		int page, x, y;
		const char *typed;
	} edits[] = {
		{ 0, 18, 238, nullptr },                                // "View follows playback" off
		{ 1, 18, 248, nullptr },                                // "Enable full duplex" off
		{ 3, 18, 133, nullptr },                                // "Use Frames"
		{ 4, 30, 73, plugins.c_str() }, { 5, 18, 73, nullptr }, // "Play every frame" on
		{ 2, 260, 133, "0" },                                   // index files to keep
		{ 2, 260, 193, "500" },                                 // cache items
	};
	screen.focus(prefs);
	for(const auto &edit : edits)
	{
		click_category(screen, prefs, edit.page);
		const std::string page = dump(x, prefs, dump_path);
		// Nothing measured yet: the Video page shows the project's rate.
		if(edit.page == 5)
		{
			EXPECT_NE(page.find("10.00 fps"), std::string::npos) << page;
		}
		click_page(screen, prefs, edit.x, edit.y);
		if(edit.typed)
		{
			EXPECT_TRUE(screen.replace_text(prefs, dump_path, edit.typed));
		}
		dump(x, prefs, dump_path);
	}
	// OK
	screen.click_in(prefs, 10 + 10 + 15, 370 + 10 + 10);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Preferences"); }));
	ASSERT_TRUE(screen.choose(main, before_settings, 6));
	dump(x, main, dump_path);
	const std::string rc_path = rc_dir + "/ostrelrc";
	std::string rc = read_file(rc_path);
	const struct
	{
		const char *key, *value;
	} stored[] = {
		{ "VIEW_FOLLOWS_PLAYBACK", "0" }, { "ENABLE_DUPLEX", "0" }, { "TIME_FORMAT", "4" },
		{ "VIDEO_EVERY_FRAME", "1" },     { "INDEX_COUNT", "1" },   { "CACHE_SIZE", "100" },
		{ "DEFAULTPREF", "2" },
	};
	for(const auto &s : stored) EXPECT_EQ(rc_value(rc, s.key), s.value) << s.key << "\n" << rc;
	EXPECT_EQ(rc_value(rc, "GLOBAL_PLUGIN_DIR"), plugins + "/");

	// Reopened on Performance; Cancel drops what was typed, but indexes
	// deleted on the way stay deleted.
	prefs = open_preferences(screen, main);
	ASSERT_TRUE(prefs);
	EXPECT_NE(dump(x, prefs, dump_path).find("class=IndexPrefs"), std::string::npos);
	screen.focus(prefs);
	click_page(screen, prefs, 260, 193);
	ASSERT_TRUE(screen.replace_text(prefs, dump_path, "50"));
	click_page(screen, prefs, 30, 163);
	Window question = 0;
	ASSERT_TRUE(
		wait_until([&] { return (question = screen.named("Ostrel: Delete All Indexes")); }));
	const std::string asked = dump(x, question, dump_path);
	screen.focus(question);
	screen.key(XK_y);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Delete All Indexes"); })) << asked;
	EXPECT_TRUE(wait_until([&] { return access((rc_dir + "/x.wav-00000001.idx").c_str(), F_OK); }));
	EXPECT_EQ(access((rc_dir + "/list.idx").c_str(), F_OK), 0);
	EXPECT_EQ(access((rc_dir + "/keep.txt").c_str(), F_OK), 0);
	EXPECT_EQ(access(rc_path.c_str(), F_OK), 0);
	dump(x, prefs, dump_path);
	screen.focus(prefs);
	screen.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Preferences"); }));
	ASSERT_TRUE(screen.choose(main, before_settings, 6));
	dump(x, main, dump_path);
	rc = read_file(rc_path);
	EXPECT_EQ(rc_value(rc, "CACHE_SIZE"), "100") << rc;

	screen.focus(main);
	screen.key(XK_q);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
}

} // namespace

namespace {

// Quit while the "Delete all indexes" question is open: the question, the
// preferences window and their threads end, and the program exits cleanly.
TEST(PreferencesProgram, QuitWhileTheIndexQuestionIsOpen)
{
	const std::string dir = make_temp_dir("prefs_quit");
	const std::string dump_path = dir + "/dump";
	Session session;
	ASSERT_TRUE(session.start(dir));
	Display *x = session.x;
	Window main = session.main;
	Driver screen(x);
	dump(x, main, dump_path);
	Window prefs = open_preferences(screen, main);
	ASSERT_TRUE(prefs);
	screen.focus(prefs);
	click_category(screen, prefs, 2);
	dump(x, prefs, dump_path);
	click_page(screen, prefs, 30, 163);
	Window question = 0;
	ASSERT_TRUE(
		wait_until([&] { return (question = screen.named("Ostrel: Delete All Indexes")); }));
	dump(x, question, dump_path);
	screen.focus(main);
	screen.key(XK_q);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
}

} // namespace

namespace {

// Each Browse... button of the pages opens the file box with its own title;
// the folder chosen there fills the path box beside the button, and OK
// puts it into the saved settings.  Escape in a file box leaves the box as
// it was.
TEST(PreferencesProgram, BrowseButtonsFillTheirPathBoxes)
{
	const std::string dir = make_temp_dir("prefs_browse");
	const std::string dump_path = dir + "/dump";
	const std::string rc_dir = testing_support::test_home() + "/.ostrel";
	mkdir(rc_dir.c_str(), 0700);
	const struct
	{
		int page, x, y;
		const char *title, *key, *folder;
	} buttons[] = {
		{ 2, 260, 65, "Index Path", "INDEX_DIRECTORY", "indexes" },
		{ 4, 215, 65, "Global Plugin Path", "GLOBAL_PLUGIN_DIR", "global" },
		{ 4, 215, 120, "Personal Plugin Path", "LOCAL_PLUGIN_DIR", "personal" },
	};
	for(const auto &b : buttons) mkdir((dir + "/" + b.folder).c_str(), 0700);
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	Program program(server.name, dir);
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Driver screen(x);
	Window main = 0;
	ASSERT_TRUE(wait_until([&] { return (main = screen.named("Ostrel")); }));
	dump(x, main, dump_path);
	Window prefs = open_preferences(screen, main);
	ASSERT_TRUE(prefs);
	for(const auto &b : buttons)
	{
		SCOPED_TRACE(b.title);
		const std::string folder = dir + "/" + b.folder;
		screen.focus(prefs);
		click_category(screen, prefs, b.page);
		dump(x, prefs, dump_path);
		// Escape first: nothing changes.
		for(bool choose : { false, true })
		{
			click_page(screen, prefs, b.x + 20, b.y + 10);
			Window box = 0;
			ASSERT_TRUE(wait_until([&] { return (box = screen.named(b.title)); }));
			dump(x, box, dump_path);
			screen.focus(box);
			if(choose)
			{
				// Return on a folder's name enters it; Return on nothing takes it.
				screen.type(folder);
				screen.key(XK_Return);
				dump(x, box, dump_path);
				screen.key(XK_Return);
			}
			else
				screen.key(XK_Escape);
			ASSERT_TRUE(wait_until([&] { return !screen.named(b.title); }));
			const std::string page = dump(x, prefs, dump_path);
			const bool filled = page.find("text=\"" + folder) != std::string::npos;
			EXPECT_EQ(filled, choose) << page;
		}
	}
	screen.focus(prefs);
	screen.click_in(prefs, 10 + 10 + 15, 370 + 10 + 10);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Preferences"); }));
	ASSERT_TRUE(screen.choose(main, before_settings, 6));
	dump(x, main, dump_path);
	const std::string rc = read_file(rc_dir + "/ostrelrc");
	for(const auto &b : buttons)
		EXPECT_EQ(rc_value(rc, b.key).rfind(dir + "/" + b.folder, 0), 0u) << b.key << "\n" << rc;
	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

} // namespace
