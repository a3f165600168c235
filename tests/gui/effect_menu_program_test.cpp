// The Audio and Video menus of the real `ostrel` on an X server of the
// test's own, driven with XTest: a recent effect renders the selection into
// the file the rc file names and pastes it as one undo step; "Effects..."
// opens the dialog with its list and cancels; Feather Edits
// applies its value as a step of its own; Resize and Crop Video open their
// windows and cancel, and Resize keeps its switches in the rc file.
#include <gtest/gtest.h>

#include "media_support.h"
#include "program_driver.h"
#include "testhome.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "own_x_server.h"

namespace {

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;

using program_driver::dump;
using program_driver::has_item;
using program_driver::Screen;
using program_driver::Session;
using program_driver::wait_for;

// The titles of the mapped top-level windows, for a failure's message.
std::string titles(Display *x)
{
	std::string text;
	program_driver::for_each_mapped(
		x, [&](Window, const XWindowAttributes &, const std::string &name) {
			if(!name.empty()) text += name + "; ";
		});
	return text;
}

// A menu pane is open.
bool pane_open(Display *x)
{
	int px = 0, py = 0;
	return program_driver::open_pane(x, px, py) != 0;
}

// The test plug-ins as the editor's plug-in folder, for the programs the
// test starts.
struct TestPluginFolder
{
	TestPluginFolder()
	{
		if(const char *before = getenv("GLOBAL_PLUGIN_DIR")) previous = before;
		setenv("GLOBAL_PLUGIN_DIR", OSTREL_BINARY_DIR "/test-plugins", 1);
	}
	~TestPluginFolder()
	{
		if(previous.empty())
			unsetenv("GLOBAL_PLUGIN_DIR");
		else
			setenv("GLOBAL_PLUGIN_DIR", previous.c_str(), 1);
	}
	std::string previous;
};

// Where a menu title of the bar starts: the titles sit side by side, each
// its text's width in the label font plus 20.
int title_x(Display *x, int index)
{
	const char *fonts[] = { "-*-helvetica-medium-r-normal--12-*-*-*-p-*-iso8859-1",
							"-*-*-medium-r-normal--12-*-*-*-*-*-iso8859-1", "fixed" };
	XFontStruct *font = nullptr;
	for(const char *name : fonts)
		if(!font) font = XLoadQueryFont(x, name);
	const char *titles[] = { "File", "Edit", "Audio", "Video" };
	int at = 2;
	for(int i = 0; i < index; i++)
		at += (font ? XTextWidth(font, titles[i], (int)strlen(titles[i])) : 0) + 20;
	if(font) XFreeFont(x, font);
	return at;
}

TEST(EffectMenuProgram, RecentEffectFeatherResizeAndCrop)
{
	const std::string dir = make_temp_dir("fxmenu");
	const std::string wav = dir + "/tone.wav", out = dir + "/out.wav";
	const std::string dump_path = dir + "/dump";
	ASSERT_EQ(testing_support::run_command("sox -n -r 8000 -b 16 -c 1 " + wav +
										   " synth 2 sine 300 vol 0.5"),
			  0);
	ASSERT_TRUE(
		program_driver::write_rc("TOTAL_AEFFECTS 1\nAEFFECTRECENT0 Gain\nAEFFECTPATH " + out +
								 "\nAEFFECTFORMAT WAV\nAEFFECTBITS 16\nSCALECONSTRAIN 1\n"));
	TestPluginFolder plugins;
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Display *x = session.x;
	Window main = session.main;
	Screen screen(x);
	int main_x = 0, main_y = 0;
	Window child;
	XTranslateCoordinates(x, main, DefaultRootWindow(x), 0, 0, &main_x, &main_y, &child);

	// Down n times from the top of a menu, then Return.
	auto choose = [&](int menu, int downs) {
		screen.focus(main);
		screen.click(main_x + title_x(x, menu) + 10, main_y + 12);
		ASSERT_TRUE(wait_for([&] { return pane_open(x); })) << "no menu opened";
		for(int i = 0; i < downs; i++) screen.key(XK_Down);
		screen.key(XK_Return);
	};
	auto answer = [&](const char *title, KeySym key) {
		Window window = 0;
		ASSERT_TRUE(wait_for([&] { return (window = screen.named(title)); })) << title;
		// Its loop runs before the key goes to it.
		dump(x, window, dump_path);
		screen.focus(window);
		screen.key(key);
		ASSERT_TRUE(wait_for([&] { return !screen.named(title); })) << title;
	};

	screen.focus(main);
	screen.key(XK_a);
	// Audio: Add track, Sample rate, Output channels, Paste Transition,
	// Feather Edits, Effects, then the recent "Gain".
	choose(2, 7);
	// A recent effect skips the list: the dialog shows the file part only.
	Window effect = 0;
	ASSERT_TRUE(wait_for([&] { return (effect = screen.named("Ostrel: Effect")); }));
	XWindowAttributes size;
	ASSERT_TRUE(XGetWindowAttributes(x, effect, &size));
	EXPECT_EQ(size.width, 420);
	answer("Ostrel: Effect", XK_Return);
	answer("Ostrel: Effect Prompt", XK_Return);
	ASSERT_TRUE(wait_for([&] { return has_item(dump(x, main, dump_path), "Undo Gain"); }))
		<< titles(x) << read_file(dir + "/.stdout");
	// Gain at its default of 1 writes the selection as it was.
	const std::vector<float> input = media_test::sox_floats(wav);
	const std::vector<float> written = media_test::sox_floats(out);
	ASSERT_EQ(written.size(), input.size());
	EXPECT_LE(media_test::max_difference(written, input), 1.0f / 32768 + 1e-6f);

	// "Effects..." lists the effects beside the file part; Cancel ends it.
	choose(2, 6);
	ASSERT_TRUE(wait_for([&] { return (effect = screen.named("Ostrel: Effect")); }));
	ASSERT_TRUE(XGetWindowAttributes(x, effect, &size));
	EXPECT_EQ(size.width, 580);
	answer("Ostrel: Effect", XK_Escape);

	choose(2, 5);
	answer("Ostrel: Feather Edits", XK_Return);
	EXPECT_TRUE(wait_for([&] { return has_item(dump(x, main, dump_path), "Undo Feather"); }));

	// Video: Add track, Frame rate, Resize, Crop Video.
	choose(3, 3);
	answer("Ostrel: Scale", XK_Escape);
	choose(3, 4);
	answer("Ostrel: Crop", XK_Escape);
	EXPECT_TRUE(has_item(dump(x, main, dump_path), "Undo Feather"));

	screen.focus(main);
	screen.key(XK_q);
	answer("Ostrel: Question", XK_n);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
	const std::string rc = read_file(program_driver::rc_path());
	EXPECT_NE(rc.find("SCALECONSTRAIN 1"), std::string::npos) << rc;
	EXPECT_NE(rc.find("AEFFECTRECENT0 Gain"), std::string::npos) << rc;
}

} // namespace
