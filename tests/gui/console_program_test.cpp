// The console and level windows of the real `ostrel`, and the playback
// driver of the preferences: the console opens from the Window menu, its
// mute and fade change the saved project, four output channels give four
// meters and four pans, a new meter format reaches both windows at once,
// and the Audio Out driver chosen in the preferences is the device the
// next playback opens (an EsounD server of the test, then a file as OSS
// device), with the console's meters moving while it plays and their
// reset button clearing the overload marks.
#include <gtest/gtest.h>

#include "devices/esdclient.h"
#include "esd_server.h"
#include "own_x_server.h"
#include "program_driver.h"

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

using namespace program_driver;
using testing_support::make_temp_dir;
using testing_support::OwnXServer;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// The lines of a widget tree that hold the text.
std::vector<std::string> lines_with(const std::string &tree, const std::string &text)
{
	std::vector<std::string> found;
	std::istringstream in(tree);
	for(std::string line; std::getline(in, line);)
		if(line.find(text) != std::string::npos) found.push_back(line);
	return found;
}

// The number after " key=" on a line; fallback when it has none.
double value_of(const std::string &line, const std::string &key, double fallback = -1)
{
	const size_t at = line.find(" " + key + "=");
	return at == std::string::npos ? fallback : atof(line.c_str() + at + key.size() + 2);
}

// The gains a pan control shows: the numbers after its stick position.
int pan_values(const std::string &line)
{
	std::istringstream in(line.substr(line.find(" stick=") + 7));
	std::string word;
	in >> word;
	int count = 0;
	while(in >> word && word.find('=') == std::string::npos) count++;
	return count;
}

// The menus before Audio, Settings and Window on the main window's bar.
const std::vector<std::string> before_audio = { "File", "Edit" };
const std::vector<std::string> before_settings = { "File", "Edit", "Audio", "Video", "Tracks" };
const std::vector<std::string> before_window = { "File",   "Edit",     "Audio", "Video",
												 "Tracks", "Settings", "View" };

// The preferences window's page lies at (150, 10); OK at (35, 390).
constexpr int page_x = 150, page_y = 10;

struct Session
{
	Display *x;
	Driver &screen;
	std::string dump_path;
	std::string out;

	std::string tree(Window w) { return dump(x, w, dump_path); }

	Window wait_named(const char *title)
	{
		Window w = 0;
		wait_until([&] { return (w = screen.named(title)) != 0; });
		return w;
	}

	// Opens the preferences on a page, lets edit work on it, and presses OK.
	void preferences(Window main, int page, const std::function<void(Window)> &edit)
	{
		ASSERT_TRUE(screen.choose(main, before_settings, 5));
		const Window prefs = wait_named("Ostrel: Preferences");
		ASSERT_TRUE(prefs) << out;
		tree(prefs);
		screen.focus(prefs);
		screen.click_in(prefs, 35, 10 + 40 + 30 * page + 10);
		tree(prefs);
		edit(prefs);
		tree(prefs);
		screen.click_in(prefs, 35, 390);
		ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Preferences"); }));
	}

	void click_page(Window prefs, int px, int py)
	{
		screen.click_in(prefs, page_x + px, page_y + py);
	}

	void type_into(Window prefs, int px, int py, const std::string &text)
	{
		click_page(prefs, px, py);
		EXPECT_TRUE(screen.replace_text(prefs, dump_path, text));
	}

	// A drag in a window from (x0, y0) to (x1, y1), by way of the first
	// pixel past the start, so that the press is seen before the move; the
	// window has handled each step before the next is sent.
	void drag(Window w, int x0, int y0, int x1, int y1)
	{
		int ox = 0, oy = 0;
		screen.origin(w, ox, oy);
		screen.focus(w);
		XTestFakeMotionEvent(x, 0, ox + x0, oy + y0, CurrentTime);
		XTestFakeButtonEvent(x, 1, True, CurrentTime);
		EXPECT_TRUE(sync(x, w));
		XTestFakeMotionEvent(x, 0, ox + x0 + (x1 > x0 ? 1 : -1), oy + y0, CurrentTime);
		EXPECT_TRUE(sync(x, w));
		XTestFakeMotionEvent(x, 0, ox + x1, oy + y1, CurrentTime);
		XTestFakeButtonEvent(x, 1, False, CurrentTime);
		EXPECT_TRUE(sync(x, w));
	}

	// Opens the popup at (px, py) of the page and chooses its row.
	void choose_row(Window prefs, int px, int py, int row)
	{
		click_page(prefs, px, py);
		int ox = 0, oy = 0;
		ASSERT_TRUE(wait_until([&] { return screen.pane(ox, oy) != 0; }));
		screen.click(ox + 20, oy + 2 + row * GX_MenuPane::row_h + 10);
		ASSERT_TRUE(wait_until([&] { return screen.pane(ox, oy) == 0; }));
		tree(prefs);
	}
};

// The GX_Meter lines of a tree.
std::vector<std::string> meters(const std::string &tree) { return lines_with(tree, "GX_Meter "); }

TEST(ConsoleProgram, FadeMuteChannelsAndMeterFormat)
{
	const std::string dir = make_temp_dir("console_program");
	const std::string project = dir + "/console.htal";
	const std::string rc_dir = testing_support::test_home() + "/.ostrel";
	mkdir(rc_dir.c_str(), 0700);
	// The console starts hidden, the level window shown.
	ASSERT_TRUE(write_file(rc_dir + "/ostrelrc", "HIDECONSOLE 1\nMETERVISIBLE 1\n"));
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	Program program(server.name, dir);
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Driver screen(x);
	Session s{ x, screen, dir + "/dump", dir + "/.stdout" };
	Window main = s.wait_named("Ostrel");
	ASSERT_TRUE(main) << read_file(s.out);
	s.tree(main);
	EXPECT_FALSE(screen.named("Ostrel: Console"));

	// Window > Show Console.
	ASSERT_TRUE(screen.choose(main, before_window, 0));
	const Window console = s.wait_named("Ostrel: Console");
	ASSERT_TRUE(console) << read_file(s.out);
	std::string tree;
	ASSERT_TRUE(wait_until([&] {
		return lines_with(tree = s.tree(console), "class=AModuleGUI").size() == 2;
	})) << tree;
	// Each audio strip has a meter, at the preferences' default format.
	ASSERT_EQ(meters(tree).size(), 2u) << tree;
	for(const std::string &line : meters(tree))
	{
		EXPECT_EQ(value_of(line, "format"), 0) << line;
		EXPECT_EQ(value_of(line, "min_db"), -40) << line;
	}

	// Mute on the first strip; the second strip's fade dragged to its floor.
	Geometry strip0, strip1, mute, fade;
	ASSERT_TRUE(find_object(tree, { "class=AModuleGUI" }, strip0));
	const std::vector<std::string> strips = lines_with(tree, "class=AModuleGUI");
	ASSERT_TRUE(find_object(strips[1], { "class=AModuleGUI" }, strip1));
	ASSERT_TRUE(find_object(tree, { "class=AModuleMute" }, mute)) << tree;
	ASSERT_TRUE(find_object(tree, { "GX_FSlider" }, fade)) << tree;
	screen.focus(console);
	screen.click_in(console, strip0.x + mute.x + 8, strip0.y + mute.y + 8);
	const int fade_y = strip1.y + fade.y + fade.h / 2;
	s.drag(console, strip1.x + fade.x + fade.w / 2, fade_y, strip1.x + fade.x - 20, fade_y);
	s.tree(console);

	// File > Save as... keeps both in the tracks' MODULE blocks.
	ASSERT_TRUE(screen.choose(main, {}, 4));
	const Window box = s.wait_named("Save");
	ASSERT_TRUE(box);
	s.tree(box);
	screen.focus(box);
	screen.type(project);
	screen.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !read_file(project).empty(); }));
	const std::string saved = read_file(project);
	const size_t first = saved.find("<MODULE>"), second = saved.find("<MODULE>", first + 1);
	ASSERT_NE(second, std::string::npos) << saved;
	const std::string module0 = saved.substr(first, second - first), module1 = saved.substr(second);
	EXPECT_NE(module0.find("<MUTE>"), std::string::npos) << module0;
	EXPECT_NE(module0.find("<FADE VALUE=0.000000>"), std::string::npos) << module0;
	EXPECT_EQ(module1.find("<MUTE>"), std::string::npos) << module1;
	EXPECT_NE(module1.find("<FADE VALUE=-40.000000>"), std::string::npos) << module1;
	main = s.wait_named("Ostrel: console.htal");
	ASSERT_TRUE(main);

	// Audio > Output channels...: 4.
	const Window levels = s.wait_named("Ostrel: Levels");
	ASSERT_TRUE(levels);
	EXPECT_EQ(meters(s.tree(levels)).size(), 2u);
	ASSERT_TRUE(screen.choose(main, before_audio, 2));
	const Window channels = s.wait_named("Ostrel: Output Channels");
	ASSERT_TRUE(channels) << read_file(s.out);
	s.tree(channels);
	screen.focus(channels);
	screen.click_in(channels, 30, 38);
	ASSERT_TRUE(screen.replace_text(channels, s.dump_path, "4"));
	screen.click_in(channels, 5 + 20, 240 + 10);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Output Channels"); }));
	EXPECT_TRUE(wait_until([&] { return meters(s.tree(levels)).size() == 4; })) << s.tree(levels);
	EXPECT_TRUE(wait_until([&] {
		const std::vector<std::string> pans = lines_with(tree = s.tree(console), "GX_Pan ");
		return pans.size() == 2 && pan_values(pans[0]) == 4 && pan_values(pans[1]) == 4;
	})) << tree;

	// Interface page: meters in percent from -30 dB.  Both windows change
	// without a restart; the level window drops its dB scale.
	const size_t db_titles = lines_with(s.tree(levels), "GX_Title").size();
	s.preferences(main, 3, [&](Window prefs) {
		s.type_into(prefs, 160, 303, "-30");
		s.click_page(prefs, 145 + 60 + 8, 325 + 8);
	});
	EXPECT_TRUE(wait_until([&] {
		const std::vector<std::string> level_meters = meters(s.tree(levels));
		const std::vector<std::string> strip_meters = meters(tree = s.tree(console));
		bool all = level_meters.size() == 4 && strip_meters.size() == 2;
		for(const std::vector<std::string> *lines : { &level_meters, &strip_meters })
			for(const std::string &line : *lines)
				all = all && value_of(line, "format") == 1 && value_of(line, "min_db") == -30;
		return all;
	})) << s.tree(levels)
		<< tree;
	EXPECT_EQ(lines_with(s.tree(levels), "GX_Title").size(), db_titles - 6);
	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

// The lines of the subtree of the first line holding all the texts, that
// line first.
std::string subtree(const std::string &tree, std::initializer_list<std::string> texts)
{
	std::istringstream in(tree);
	std::string out;
	size_t indent = std::string::npos;
	for(std::string line; std::getline(in, line);)
	{
		const size_t depth = line.find_first_not_of(' ');
		if(indent == std::string::npos)
		{
			bool all = true;
			for(const std::string &text : texts) all = all && line.find(text) != std::string::npos;
			if(!all) continue;
			indent = depth;
		}
		else if(depth <= indent)
			break;
		out += line + "\n";
	}
	return out;
}

// One widget of a strip: the texts that find its line, its place, and its
// size where the table gives one (0: the toolkit's).
struct Place
{
	std::vector<std::string> texts;
	int x, y, w, h;
};

void expect_places(const std::string &strip, const std::vector<Place> &places)
{
	for(const Place &place : places)
	{
		std::string found;
		std::istringstream in(strip);
		for(std::string line; std::getline(in, line) && found.empty();)
		{
			bool all = true;
			for(const std::string &text : place.texts)
				all = all && line.find(text) != std::string::npos;
			if(all) found = line;
		}
		Geometry g;
		ASSERT_TRUE(find_object(found, { " x=" }, g)) << place.texts[0] << "\n" << strip;
		EXPECT_EQ(g.x, place.x) << found;
		EXPECT_EQ(g.y, place.y) << found;
		if(place.w)
		{
			EXPECT_EQ(g.w, place.w) << found;
		}
		if(place.h)
		{
			EXPECT_EQ(g.h, place.h) << found;
		}
	}
}

// The nth line (from 0) of the tree holding all the texts.
std::string nth_line(const std::string &tree, std::initializer_list<std::string> texts, int n)
{
	std::istringstream in(tree);
	for(std::string line; std::getline(in, line);)
	{
		bool all = true;
		for(const std::string &text : texts) all = all && line.find(text) != std::string::npos;
		if(all && n-- == 0) return line;
	}
	return "";
}

// The four slots' widgets from (x, y): menu, Show, "Show", On, "On".
void expect_slots(const std::string &strip, int vertical, int x, int y)
{
	for(int slot = 0; slot < 4; slot++)
	{
		SCOPED_TRACE("slot " + std::to_string(slot + 1));
		const struct
		{
			std::initializer_list<std::string> texts;
			int dx, dy, w, h;
		} parts[] = {
			{ { "class=PluginPopup" }, 0, 0, 100, 0 },
			{ { "class=PluginShowToggle" }, 10, 23, 16, 16 },
			{ { "GX_Title", "\"Show\"" }, 30, 25, 0, 0 },
			{ { "class=PluginOnToggle" }, 60, 23, 16, 16 },
			{ { "GX_Title", "\"On\"" }, 80, 25, 0, 0 },
		};
		for(const auto &part : parts)
		{
			const std::string line = nth_line(strip, part.texts, slot);
			Geometry g;
			ASSERT_TRUE(find_object(line, { " x=" }, g)) << *part.texts.begin() << "\n" << strip;
			EXPECT_EQ(g.x, x + part.dx) << line;
			EXPECT_EQ(g.y, y + part.dy) << line;
			if(part.w)
			{
				EXPECT_EQ(g.w, part.w) << line;
			}
			if(part.h)
			{
				EXPECT_EQ(g.h, part.h) << line;
			}
		}
		// 44 pixels a slot: one column side by side, two to a column one
		// under the other, columns 103 apart.
		y += 44;
		if(!vertical && y > 47)
		{
			x += 103;
			y = 3;
		}
	}
}

// The strips of the real program, through its widget tree: an audio and a
// video strip one under the other (the console's default layout), then,
// with the window made narrow, side by side; every widget at the place and
// of the size its strip's table gives.
TEST(ConsoleProgram, StripsLayTheirWidgetsOutAsTheirTablesSay)
{
	const std::string dir = make_temp_dir("console_places");
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	Program program(server.name, dir);
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Driver screen(x);
	Session s{ x, screen, dir + "/dump", dir + "/.stdout" };
	Window main = s.wait_named("Ostrel");
	ASSERT_TRUE(main) << read_file(s.out);
	s.tree(main);
	// A video track after the two audio tracks.
	screen.focus(main);
	screen.key(XK_T, true);
	Window console = screen.named("Ostrel: Console");
	if(!console)
	{
		ASSERT_TRUE(screen.choose(main, before_window, 0));
		console = s.wait_named("Ostrel: Console");
	}
	ASSERT_TRUE(console) << read_file(s.out);
	std::string tree;
	ASSERT_TRUE(wait_until([&] {
		tree = s.tree(console);
		return lines_with(tree, "class=AModuleGUI").size() == 2 &&
			   lines_with(tree, "class=VModuleGUI").size() == 1;
	})) << tree;

	// One under the other: the window 590 wide, strips 573 x 91.
	{
		SCOPED_TRACE("one under the other");
		const std::string audio = subtree(tree, { "class=AModuleGUI" });
		const std::string video = subtree(tree, { "class=VModuleGUI" });
		expect_places(audio, {
								 { { "class=AModuleGUI" }, 0, 0, 573, 91 },
								 { { "class=AModuleTitle" }, 3, 3, 100, 0 },
								 { { "class=AModuleInv" }, 35, 25, 16, 16 },
								 { { "GX_Title", "\"Inv\"" }, 55, 27, 0, 0 },
								 { { "class=AModulePan" }, 312, 3, 30, 30 },
								 { { "GX_Title", "\"Fade\"" }, 382, 33, 0, 0 },
								 { { "class=AModuleFade" }, 382, 3, 184, 30 },
								 { { "GX_Meter" }, 382, 56, 184, 30 },
								 { { "class=AModuleMute" }, 414, 33, 16, 16 },
								 { { "GX_Title", "\"Mute\"" }, 434, 35, 0, 0 },
								 { { "class=AModuleReset" }, 532, 33, 0, 0 },
							 });
		expect_slots(audio, 0, 106, 3);
		expect_places(video, {
								 { { "class=VModuleGUI" }, 0, 182, 573, 91 },
								 { { "class=VModuleTitle" }, 3, 3, 100, 0 },
								 { { "class=VModuleMode" }, 414, 58, 80, 0 },
								 { { "GX_Title", "\"Mode\"" }, 382, 63, 0, 0 },
								 { { "GX_Title", "\"Fade\"" }, 382, 33, 0, 0 },
								 { { "GX_ISlider", "class=VModuleFade" }, 382, 3, 184, 30 },
								 { { "class=VModuleMute" }, 414, 33, 16, 16 },
								 { { "GX_Title", "\"Mute\"" }, 434, 35, 0, 0 },
							 });
		expect_slots(video, 0, 106, 3);
	}

	// Narrowed to 393 the window turns to the side-by-side layout at
	// 393 x 440: strips 106 x 423.
	XResizeWindow(x, console, 393, 181);
	XFlush(x);
	ASSERT_TRUE(wait_until([&] {
		tree = s.tree(console);
		const std::string video = subtree(tree, { "class=VModuleGUI" });
		Geometry g;
		return find_object(video, { "class=VModuleGUI" }, g) && g.x == 212 && g.h == 423;
	})) << tree;
	{
		SCOPED_TRACE("side by side");
		const std::string audio = subtree(tree, { "class=AModuleGUI" });
		const std::string video = subtree(tree, { "class=VModuleGUI" });
		expect_places(audio, {
								 { { "class=AModuleGUI" }, 0, 0, 106, 423 },
								 { { "class=AModuleTitle" }, 3, 3, 100, 0 },
								 { { "class=AModuleInv" }, 35, 25, 16, 16 },
								 { { "GX_Title", "\"Inv\"" }, 55, 27, 0, 0 },
								 { { "class=AModulePan" }, 3, 221, 30, 30 },
								 { { "GX_Title", "\"Fade\"" }, 70, 218, 0, 0 },
								 { { "class=AModuleFade" }, 70, 231, 30, 184 },
								 { { "GX_Meter" }, 5, 286, 30, 129 },
								 { { "class=AModuleMute" }, 40, 296, 16, 16 },
								 { { "GX_Title", "\"Mute\"" }, 40, 316, 0, 0 },
								 { { "class=AModuleReset" }, 40, 376, 0, 0 },
							 });
		expect_slots(audio, 1, 3, 45);
		expect_places(video, {
								 { { "class=VModuleGUI" }, 212, 0, 106, 423 },
								 { { "class=VModuleTitle" }, 3, 3, 100, 0 },
								 { { "class=VModuleMode" }, 3, 201, 80, 0 },
								 { { "GX_Title", "\"Mode\"" }, 3, 226, 0, 0 },
								 { { "GX_Title", "\"Fade\"" }, 70, 223, 0, 0 },
								 { { "GX_ISlider", "class=VModuleFade" }, 70, 236, 30, 184 },
								 { { "class=VModuleMute" }, 40, 301, 16, 16 },
								 { { "GX_Title", "\"Mute\"" }, 40, 321, 0, 0 },
							 });
		expect_slots(video, 1, 3, 25);
	}
	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

TEST(ConsoleProgram, TheAudioOutDriverOfThePreferencesIsTheOnePlaybackOpens)
{
	const std::string dir = make_temp_dir("audio_out_program");
	const std::string wav = dir + "/tone.wav", oss = dir + "/dsp";
	ASSERT_EQ(
		std::system(("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 4 sine 440 vol 0.9").c_str()),
		0);
	const std::string rc_dir = testing_support::test_home() + "/.ostrel";
	mkdir(rc_dir.c_str(), 0700);
	ASSERT_TRUE(write_file(rc_dir + "/ostrelrc",
						   "AUDIO_OUT_DRIVER 0\nOSS_OUT_DEVICE /nonexistent/dsp\nSAMPLERATE 44100\n"
						   "METERVISIBLE 0\nVIDEOVISIBLE 0\nHIDECONSOLE 0\n"));
	// Read no faster than 16-bit stereo at 44100 plays, on a unix socket,
	// whose buffers hold a fraction of the tone (TCP on the loopback takes
	// seconds of it at once, and the pass would be over before the meters
	// had a turn).
	const std::string esd_socket = dir + "/esd";
	testing_support::EsdTestServer esd(0, esd_socket);
	esd.pace = 44100 * 4;
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	Program program(server.name, dir, wav);
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Driver screen(x);
	Session s{ x, screen, dir + "/dump", dir + "/.stdout" };
	Window main = s.wait_named("Ostrel");
	ASSERT_TRUE(main) << read_file(s.out);
	ASSERT_TRUE(wait_until([&] { return s.tree(main).find("tone.wav") != std::string::npos; }))
		<< read_file(s.out);
	const Window console = s.wait_named("Ostrel: Console");
	ASSERT_TRUE(console);
	auto play = [&] {
		screen.focus(main);
		screen.key(XK_space);
	};
	// "k" stops the pass before it returns: once the buttons show it, the
	// device is closed.
	auto stop = [&] {
		screen.focus(main);
		screen.key(XK_k);
		EXPECT_TRUE(wait_until([&] {
			for(const std::string &line : lines_with(s.tree(main), "GX_ForwardButton class="))
				if(line.find(" look=idle") != std::string::npos) return true;
			return false;
		})) << s.tree(main);
	};

	// ESound at the test's server: the pass streams to it, and the strips'
	// meters show the tone while it plays.
	s.preferences(main, 0, [&](Window prefs) {
		s.choose_row(prefs, 10 + 20, 65 + 8, 1);
		s.type_into(prefs, 145 + 20, 65 + 8, esd_socket);
		// A port of its own is not used by a unix socket, but it names the
		// server in place of the default one.
		s.type_into(prefs, 300 + 20, 65 + 8, "1");
	});
	// The first strip's fade at its top, +6 dB, takes the tone past full
	// scale.
	std::string tree;
	Geometry strip, fade, reset;
	// The strips follow the loaded tracks at the console's next tick.
	ASSERT_TRUE(wait_until([&] {
		return lines_with(tree = s.tree(console), "class=AModuleGUI").size() == 2;
	})) << tree;
	ASSERT_TRUE(find_object(tree, { "class=AModuleGUI" }, strip)) << tree;
	ASSERT_TRUE(find_object(tree, { "GX_FSlider" }, fade)) << tree;
	ASSERT_TRUE(find_object(tree, { "class=AModuleReset" }, reset)) << tree;
	const int fade_y = strip.y + fade.y + fade.h / 2;
	s.drag(console, strip.x + fade.x + fade.w / 2, fade_y, strip.x + fade.x + fade.w + 20, fade_y);
	ASSERT_TRUE(wait_until([&] {
		return s.tree(console).find("class=AModuleFade value=6 ") != std::string::npos;
	})) << s.tree(console);

	play();
	ASSERT_TRUE(wait_until([&] { return esd.bytes > 44100; })) << read_file(s.out);
	EXPECT_EQ(esd.play_streams, 1);
	EXPECT_EQ(esd.rate, 44100);
	auto overs = [&] {
		std::vector<int> marks;
		for(const std::string &line : meters(tree = s.tree(console)))
			marks.push_back(static_cast<int>(value_of(line, "over")));
		return marks;
	};
	EXPECT_TRUE(wait_until([&] {
		// One track per channel of the file, both carrying the tone.
		const std::vector<std::string> lines = meters(tree = s.tree(console));
		bool loud = lines.size() == 2;
		for(const std::string &line : lines) loud = loud && value_of(line, "level") > 0.5;
		return loud && overs() == std::vector<int>{ 1, 0 };
	})) << tree;
	stop();
	// The strip's reset button clears the overload mark the pass left.
	EXPECT_EQ(overs(), (std::vector<int>{ 1, 0 })) << tree;
	screen.focus(console);
	screen.click_in(console, strip.x + reset.x + reset.w / 2, strip.y + reset.y + reset.h / 2);
	EXPECT_TRUE(wait_until([&] { return overs() == std::vector<int>{ 0, 0 }; })) << tree;
	// The stream ends with the pass.
	ASSERT_TRUE(wait_until([&] { return esd.open_streams == 0; }));
	const long streamed = esd.bytes;

	// OSS on a file given on the page: the next pass writes there, and the
	// server hears nothing more.
	ASSERT_TRUE(write_file(oss, ""));
	s.preferences(main, 0, [&](Window prefs) {
		s.choose_row(prefs, 10 + 20, 65 + 8, 0);
		s.type_into(prefs, 145 + 20, 65 + 8, oss);
	});
	play();
	EXPECT_TRUE(wait_until([&] { return read_file(oss).size() > 44100; })) << read_file(s.out);
	stop();
	EXPECT_EQ(esd.play_streams, 1);
	EXPECT_EQ(esd.bytes, streamed);
	// sox reads the file as the stereo tone, near full scale.
	const std::string stat_file = dir + "/stat.txt";
	ASSERT_TRUE(
		run("sox -t raw -r 44100 -e signed -b 16 -c 2 " + oss + " -n stat 2> " + stat_file));
	const std::string stat = read_file(stat_file);
	const size_t at = stat.find("Maximum amplitude:");
	ASSERT_NE(at, std::string::npos) << stat;
	EXPECT_GT(atof(stat.c_str() + at + 18), 0.8) << stat;

	screen.focus(main);
	screen.key(XK_q);
	program.wait_exit();
	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

} // namespace
