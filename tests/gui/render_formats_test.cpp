// The render dialog's format tools driven with XTest on an X server of the
// test's own: a WAV chosen in the format popup, its sample format in the
// audio option window (one window however often "Options..." is pressed,
// its choice kept when the window manager closes it), video switched off,
// a typed path; then the selection renders to a file that ffprobe judges.
#include <gtest/gtest.h>

#include "core/aedits.h"
#include "core/edits.h"
#include "core/track.h"
#include "gxkit/windowlock.h"
#include "gui/formattools.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/toggle.h"
#include "headless_project.h"
#include "media/file.h"
#include "program_driver.h"
#include "render/render.h"
#include "render/renderwindow.h"

#include <cstdlib>
#include <thread>

using testing_support::command_output;
using testing_support::make_temp_dir;

namespace {

using program_driver::click_in;
using program_driver::count_named;
using program_driver::find_object;
using program_driver::Geometry;
using program_driver::ignore_x_errors;
using program_driver::OwnXServer;
using program_driver::run;
using program_driver::Screen;
using program_driver::wait_until;

// A click on the object of the window's tree that holds the texts.
bool click(Screen &screen, GX_Window &window, std::initializer_list<std::string> texts)
{
	std::string tree;
	{
		GX_WindowLock hold(&window);
		tree = window.dump_tree();
	}
	Geometry where;
	if(!find_object(tree, texts, where)) return false;
	screen.focus(window.get_x_window());
	click_in(screen, window.get_x_window(), where.x + where.w / 2, where.y + where.h / 2);
	return true;
}

// Opens the popup and chooses its row.
bool choose(Screen &screen, GX_Window &window, std::initializer_list<std::string> popup, int row)
{
	if(!click(screen, window, popup)) return false;
	int px = 0, py = 0;
	if(!wait_until([&] { return screen.pane(px, py) != 0; })) return false;
	screen.click(px + 20, py + 2 + row * 20 + 10);
	return true;
}

TEST(RenderFormats, SelectionRendersToTheWavChosenInTheFormatTools)
{
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	// The option windows open on the default display.
	testing_support::ScopedEnv display("DISPLAY", server.name);
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Screen screen(x);

	const std::string dir = make_temp_dir("renderformats");
	const std::string source = dir + "/tone.wav", out = dir + "/out.wav";
	// The test hook tells when the dialog has taken every earlier event.
	const std::string dump_path = dir + "/dump";
	testing_support::ScopedEnv dump_setting("GX_TEST_DUMP", dump_path);
	gx_enable_test_hook(1);
	ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + source + " synth 3 sine 300 vol 0.5"));
	testing_support::HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.sample_rate = 8000;
	Asset *asset = mw.assets->update(source.c_str());
	{
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
	}
	mw.tracks->add_audio_track(0);
	AEdit *edit = static_cast<AEdit *>(mw.tracks->last->edits->append_new_edit());
	edit->asset = asset;
	edit->startproject = 0;
	edit->length = 24000;
	edit->startsource = 0;
	edit->channel = 0;
	mw.set_selection(4000, 12000);

	Render render(&mw, 0);
	render.settings.format = FILE_MOV;
	render.settings.update_path("x");
	render.render_to_tracks = 0;
	RenderWindow window(server.name.c_str(), &render);
	ASSERT_EQ(window.create_objects(), 0);
	int answer = -1;
	std::thread loop([&] { answer = window.run_window(); });
	ASSERT_TRUE(
		wait_until([&] { return window.is_running() && count_named(x, "Ostrel: Render"); }));

	// The dialog's handlers write the settings in its thread, under its lock.
	auto locked = [&](auto read) {
		GX_WindowLock hold(&window);
		return read();
	};
	ASSERT_TRUE(choose(screen, window, { "class=FormatFormat", "text=\"Quicktime\"" }, 0));
	ASSERT_TRUE(
		wait_until([&] { return locked([&] { return render.settings.format == FILE_WAV; }); }));

	// Pressed twice: one option window.
	ASSERT_TRUE(click(screen, window, { "text=\"Options...\"", "y=135" }));
	ASSERT_TRUE(wait_until([&] { return count_named(x, "Ostrel: File format") == 1; }));
	ASSERT_TRUE(click(screen, window, { "text=\"Options...\"", "y=135" }));
	program_driver::dump(x, window.get_x_window(), dump_path);
	EXPECT_EQ(count_named(x, "Ostrel: File format"), 1);

	// The WAV window has the sample formats and Dither, 115 high; the
	// choice stays when the window manager closes it.
	Window options = screen.named("Ostrel: File format");
	XWindowAttributes a;
	ASSERT_TRUE(XGetWindowAttributes(x, options, &a));
	EXPECT_EQ(a.height, 115);
	screen.focus(options);
	click_in(screen, options, 55 + 30, 40 + 10);
	int px = 0, py = 0;
	ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; }));
	screen.click(px + 20, py + 2 + 2 * 20 + 10);
	// The option window's thread stores the choice: its widget shows it.
	ASSERT_TRUE(wait_until([&] {
		program_driver::dump(x, options, dump_path);
		return testing_support::read_file(dump_path).find(
				   "GX_PopupMenu class=FormatBits text=\"24\"") != std::string::npos;
	}));
	XEvent close = {};
	close.xclient.type = ClientMessage;
	close.xclient.window = options;
	close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
	XSendEvent(x, options, False, NoEventMask, &close);
	XFlush(x);
	ASSERT_TRUE(wait_until([&] { return count_named(x, "Ostrel: File format") == 0; }));
	// Once closed, a press opens a new one, showing the choice.
	ASSERT_TRUE(click(screen, window, { "text=\"Options...\"", "y=135" }));
	ASSERT_TRUE(wait_until([&] { return count_named(x, "Ostrel: File format") == 1; }));
	options = screen.named("Ostrel: File format");
	program_driver::dump(x, options, dump_path);
	EXPECT_NE(
		testing_support::read_file(dump_path).find("GX_PopupMenu class=FormatBits text=\"24\""),
		std::string::npos)
		<< testing_support::read_file(dump_path);
	screen.focus(options);
	screen.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return count_named(x, "Ostrel: File format") == 0; }));

	// Video off, then the path typed, and Return renders.
	ASSERT_TRUE(click(screen, window, { "text=\"Render video tracks\"" }));
	ASSERT_TRUE(wait_until([&] { return locked([&] { return render.render_video == 0; }); }));
	ASSERT_TRUE(click(screen, window, { "class=FormatPathText" }));
	screen.key(XK_End);
	screen.key(XK_BackSpace);
	screen.type(out);
	ASSERT_TRUE(wait_until(
		[&] { return locked([&] { return std::string(render.settings.path) == out; }); }));
	screen.key(XK_Return);
	loop.join();
	ASSERT_EQ(answer, 0);
	// The choice of the option window that the window manager closed stayed.
	EXPECT_EQ(render.settings.bits, 24);
	render.settings.audio_data = render.render_audio;
	render.settings.video_data = render.render_video;
	EXPECT_EQ(FormatCheck(&render.settings).check_format(), 0);
	ASSERT_EQ(render.run(), 0) << render.message;

	const std::string probe =
		command_output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,"
					   "duration_ts -of default=noprint_wrappers=1 '" +
					   out + "'");
	EXPECT_NE(probe.find("codec_name=pcm_s24le"), std::string::npos) << probe;
	EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
	EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
	EXPECT_NE(probe.find("duration_ts=8000"), std::string::npos) << probe;

	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

} // namespace
