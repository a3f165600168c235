// The patch bay beside the tracks of the real `ostrel`: its play, record,
// automate and draw switches change the track's patch, Shift solos one,
// and the switches come back from the saved project.
#include <gtest/gtest.h>

#include "own_x_server.h"
#include "program_driver.h"

#include <sstream>

using namespace program_driver;
using testing_support::make_temp_dir;
using testing_support::read_file;

namespace {

struct Widget
{
	std::string line;
	int x = 0, y = 0, value = -1;
};

int field(const std::string &line, const std::string &name)
{
	size_t at = line.find(" " + name + "=");
	return at == std::string::npos ? -1 : atoi(line.c_str() + at + name.size() + 2);
}

// The widgets inside the patch bay window, in the order they were made,
// with positions in the main window.
std::vector<Widget> patch_widgets(const std::string &tree)
{
	std::istringstream in(tree);
	std::string line;
	std::vector<Widget> result;
	int depth = -1, bay_x = 0, bay_y = 0;
	while(std::getline(in, line))
	{
		const int indent = int(line.find_first_not_of(' '));
		if(depth < 0)
		{
			if(line.find("class=PatchBayGUI") == std::string::npos) continue;
			depth = indent;
			bay_x = field(line, "x");
			bay_y = field(line, "y");
			continue;
		}
		if(indent <= depth) break;
		if(indent != depth + 2) continue;
		result.push_back(
			{ line, bay_x + field(line, "x"), bay_y + field(line, "y"), field(line, "value") });
	}
	return result;
}

// The switches of patch n: record, play, title, auto, draw.
enum
{
	RECORD,
	PLAY,
	TITLE,
	AUTO,
	DRAW,
	PER_PATCH
};

std::vector<int> switches(const std::vector<Widget> &widgets, int patch)
{
	std::vector<int> values;
	for(int w : { PLAY, RECORD, AUTO, DRAW })
		values.push_back(widgets.at(patch * PER_PATCH + w).value);
	return values;
}

TEST(PatchBayProgram, SwitchesChangeThePatchesAndComeBackFromTheProject)
{
	const std::string dir = make_temp_dir("patchbay");
	const std::string dump_path = dir + "/dump", project = dir + "/bay.htal";
	Session session;
	ASSERT_TRUE(session.connect());
	Display *x = session.x;
	Driver screen(x);
	{
		ASSERT_TRUE(session.start(dir));
		Window main = session.main;
		std::vector<Widget> widgets;
		// The default project has two audio tracks.
		ASSERT_TRUE(wait_until([&] {
			return (widgets = patch_widgets(dump(x, main, dump_path))).size() == 10;
		})) << dump(x, main, dump_path);
		EXPECT_NE(widgets[PLAY].line.find("GX_PlayPatch"), std::string::npos);
		EXPECT_NE(widgets[RECORD].line.find("GX_RecordPatch"), std::string::npos);
		EXPECT_NE(widgets[TITLE].line.find("Audio 1"), std::string::npos);
		EXPECT_NE(widgets[PER_PATCH + TITLE].line.find("Audio 2"), std::string::npos);
		EXPECT_EQ(switches(widgets, 0), (std::vector<int>{ 1, 1, 1, 0 }));
		// The second patch stands one track height below the first.
		EXPECT_EQ(widgets[PER_PATCH + PLAY].y - widgets[PLAY].y, 64);

		screen.focus(main);
		for(int w : { PLAY, RECORD, AUTO, DRAW })
			screen.click_in(main, widgets[w].x + 8, widgets[w].y + 8);
		widgets = patch_widgets(dump(x, main, dump_path));
		EXPECT_EQ(switches(widgets, 0), (std::vector<int>{ 0, 0, 0, 1 }));
		EXPECT_EQ(switches(widgets, 1), (std::vector<int>{ 1, 1, 1, 0 }));

		// File > Save as... writes the switches into each track's patch.
		ASSERT_TRUE(screen.choose(main, {}, 4));
		Window box = 0;
		ASSERT_TRUE(wait_until([&] { return (box = screen.named("Save")); }));
		dump(x, box, dump_path);
		screen.focus(box);
		screen.type(project);
		screen.key(XK_Return);
		ASSERT_TRUE(wait_until([&] { return !read_file(project).empty(); }));
		const std::string saved = read_file(project);
		EXPECT_NE(saved.find("<PATCH><DRAW><TITLE>Audio 1</TITLE></PATCH>"), std::string::npos)
			<< saved;
		EXPECT_NE(saved.find("<PATCH><PLAY><RECORD><AUTO><TITLE>Audio 2</TITLE></PATCH>"),
				  std::string::npos)
			<< saved;
		main = screen.named("Ostrel: bay.htal");
		ASSERT_TRUE(main);
		screen.focus(main);
		screen.key(XK_q);
		EXPECT_EQ(session.program->wait_exit(), 0);
	}
	{
		ASSERT_TRUE(session.launch(dir, { project }));
		Window main = 0;
		ASSERT_TRUE(wait_until([&] { return (main = screen.named("Ostrel: bay.htal")); }))
			<< read_file(dir + "/.stdout");
		std::vector<Widget> widgets = patch_widgets(dump(x, main, dump_path));
		ASSERT_EQ(widgets.size(), 10u);
		EXPECT_EQ(switches(widgets, 0), (std::vector<int>{ 0, 0, 0, 1 }));
		EXPECT_EQ(switches(widgets, 1), (std::vector<int>{ 1, 1, 1, 0 }));

		// Shift on the second play switch, the only one on, turns all on; a
		// second time leaves it alone on.
		screen.focus(main);
		KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
		const Widget play = widgets[PER_PATCH + PLAY];
		for(int expected_first : { 1, 0 })
		{
			XTestFakeKeyEvent(x, shift, True, CurrentTime);
			screen.click_in(main, play.x + 8, play.y + 8);
			XTestFakeKeyEvent(x, shift, False, CurrentTime);
			XFlush(x);
			widgets = patch_widgets(dump(x, main, dump_path));
			EXPECT_EQ(widgets[PLAY].value, expected_first);
			EXPECT_EQ(widgets[PER_PATCH + PLAY].value, 1);
		}
		screen.key(XK_q);
	}
}

} // namespace

namespace {

// A drag that starts on a switch and leaves the patch bay past its bottom
// edge scrolls the tracks down by the distance past the edge, past its top
// edge back up, never before the first track; the switches follow the
// tracks.
TEST(PatchBayProgram, DraggingPastTheEdgesScrollsTheTracks)
{
	const std::string dir = make_temp_dir("patchbay_scroll");
	const std::string dump_path = dir + "/dump";
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Driver screen(x);
	Program program(server.name, dir);
	Window main = 0;
	ASSERT_TRUE(wait_until([&] { return (main = screen.named("Ostrel")); }))
		<< read_file(dir + "/.stdout");
	dump(x, main, dump_path);
	// Twelve tracks, more than the track area shows.
	screen.focus(main);
	for(int i = 0; i < 10; i++) screen.key(XK_t);
	std::vector<Widget> widgets;
	ASSERT_TRUE(wait_until([&] {
		return (widgets = patch_widgets(dump(x, main, dump_path))).size() == 12 * PER_PATCH;
	}));
	Geometry bay;
	ASSERT_TRUE(find_object(dump(x, main, dump_path), { "class=PatchBayGUI" }, bay));
	const int first_y = widgets[PLAY].y;
	int ox = 0, oy = 0;
	screen.origin(main, ox, oy);
	auto move = [&](int wx, int wy) {
		XTestFakeMotionEvent(x, 0, ox + wx, oy + wy, CurrentTime);
		XFlush(x);
		dump(x, main, dump_path);
	};
	auto scrolled = [&] { return first_y - patch_widgets(dump(x, main, dump_path))[PLAY].y; };
	const int px = widgets[PLAY].x + 8;
	move(px, widgets[PLAY].y + 8);
	XTestFakeButtonEvent(x, 1, True, CurrentTime);
	XFlush(x);
	const struct
	{
		int y, scrolled;
	} moves[] = {
		{ bay.y + bay.h / 2, 0 },   // inside: nothing moves
		{ bay.y + bay.h + 40, 40 }, // 40 past the bottom
		{ bay.y + bay.h + 41, 81 }, // and 41 more
		{ bay.y - 30, 51 },         // 30 past the top
		{ bay.y - 100, 0 },         // not before the first track
	};
	for(const auto &m : moves)
	{
		move(px, m.y);
		EXPECT_EQ(scrolled(), m.scrolled) << m.y;
	}
	XTestFakeButtonEvent(x, 1, False, CurrentTime);
	XFlush(x);
	widgets = patch_widgets(dump(x, main, dump_path));
	EXPECT_EQ(widgets[PLAY].value, 0);
	EXPECT_EQ(widgets[PER_PATCH + PLAY].value, 1);
	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

} // namespace
