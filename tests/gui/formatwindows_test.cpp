// The format option windows as real windows: what each shows by format,
// the byte-order pair, an option window ended when its tools go, and the
// Browse... button's file box, whose Cancel leaves the path alone.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include "core/asset.h"
#include "gui/formatoptions.h"
#include "gui/formattools.h"
#include "gxkit/popupmenu.h"
#include "gxkit/toggle.h"
#include "gxkit/windowlock.h"
#include "media/file.h"
#include "program_driver.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace {

using program_driver::click_in;
using program_driver::count_lines;
using program_driver::find_object;
using program_driver::Geometry;
using program_driver::ignore_x_errors;
using program_driver::OwnXServer;
using program_driver::Screen;
using program_driver::wait_until;

// Tells only whether find_object succeeds. The place it reports lands in a local and is dropped,
// since callers that care about a position put it among the texts, such as "x=180 y=80".
bool has(const std::string &tree, std::initializer_list<std::string> texts)
{
	Geometry where;
	return find_object(tree, texts, where);
}

TEST(FormatAWindow, ShowsWhatTheFormatHas)
{
	struct Case
	{
		int format;
		int height;
		bool signed_box, byte_order;
		const char *ok_at, *bits;
	};
	// Height and the place of OK are separate columns because they don't move together: PCM's
	// byte-order pair pushes OK from y=80 to y=135 in a window 185 high, while the JPEG list has
	// that height with OK still at y=80. The item counts are those of the bits popup: 8, 16 and 24
	// make three, ULAW makes four for PCM, and IMA4 and WMX2 bring a movie to six.
	const Case cases[] = {
		{ FILE_WAV, 115, false, false, "x=180 y=80", "items=3" },
		{ FILE_PCM, 185, true, true, "x=180 y=135", "items=4" },
		{ FILE_MOV, 115, true, false, "x=180 y=80", "items=6" },
		{ FILE_JPEG_LIST, 185, false, false, "x=180 y=80", "items=3" },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(File::formattostr(nullptr, c.format));
		Asset asset;
		asset.format = c.format;
		// 16 bits is in the list of each format here, so one check of the popup's text "16" serves
		// all four rows.
		asset.bits = 16;
		asset.byte_order = 1;
		int dither = 1;
		FormatAWindow window(&asset, &dither);
		ASSERT_EQ(window.create_objects(), 0);
		const std::string tree = window.dump_tree();
		EXPECT_EQ(window.get_h(), c.height);
		EXPECT_TRUE(has(tree, { "GX_PopupMenu", "text=\"16\"", c.bits })) << tree;
		EXPECT_TRUE(has(tree, { "GX_CheckBox", "value=1", "text=\"Dither\"" })) << tree;
		EXPECT_EQ(has(tree, { "text=\"Signed\"" }), c.signed_box);
		// Counted rather than looked up, because a lookup would also pass with only one button of
		// the pair present.
		EXPECT_EQ(count_lines(tree, "GX_Radial"), c.byte_order ? 2 : 0);
		EXPECT_TRUE(has(tree, { "text=\"OK\"", c.ok_at })) << tree;
	}
}

TEST(FormatAWindow, ByteOrderButtonsAreAPair)
{
	Asset asset;
	asset.format = FILE_PCM;
	asset.byte_order = 1;
	int dither = 0;
	FormatAWindow window(&asset, &dither);
	window.create_objects();
	// Stops the test on a null button, as the lines below dereference both.
	ASSERT_TRUE(window.hilo && window.lohi);
	EXPECT_EQ(window.lohi->get_value(), 1);
	EXPECT_EQ(window.hilo->get_value(), 0);
	// A click flips the button and runs its handler.
	const struct
	{
		GX_Radial *button;
		int byte_order, lohi, hilo;
	} clicks[] = { { window.hilo, 0, 0, 1 }, { window.lohi, 1, 1, 0 }, { window.lohi, 0, 0, 1 } };
	// The rows build on each other, starting from byte_order 1 with lohi on. The third click hits
	// lohi while it is already on: that turns it off, but instead of leaving both off the handler
	// switches to hilo and byte_order 0, so exactly one button is on after each click.
	for(const auto &c : clicks)
	{
		c.button->update(!c.button->get_value());
		c.button->handle_event();
		EXPECT_EQ(asset.byte_order, c.byte_order);
		EXPECT_EQ(window.lohi->get_value(), c.lohi);
		EXPECT_EQ(window.hilo->get_value(), c.hilo);
	}
}

TEST(FormatVWindow, ShowsWhatTheFormatHas)
{
	struct Case
	{
		int format, recording;
		const char *first, *ok_at;
		int popups, sliders;
	};
	// A recording loses the direct DV copy, so its list has eight items and starts at JPEG Photo
	// instead of nine starting at the DV entry. The JPEG list has a quality slider but no
	// compression popup, and the audio formats show only the message, with OK moved up to y=50.
	const Case cases[] = {
		{ FILE_MOV, 0, "items=9 [Direct copy DV|0]", "x=180 y=80", 1, 1 },
		{ FILE_MOV, 1, "items=8 [JPEG Photo|0]", "x=180 y=80", 1, 1 },
		{ FILE_JPEG_LIST, 0, "text=\"Quality:\" x=10 y=40", "x=180 y=80", 0, 1 },
		{ FILE_WAV, 0, "text=\"Video is not supported in this format.\"", "x=180 y=50", 0, 0 },
		{ FILE_PCM, 0, "text=\"Video is not supported in this format.\"", "x=180 y=50", 0, 0 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(std::string(File::formattostr(nullptr, c.format)) + " " +
					 std::to_string(c.recording));
		Asset asset;
		asset.format = c.format;
		// The popup shows this code by its title, "Motion JPEG A", which is looked for below in
		// the rows that have a popup.
		snprintf(asset.compression, sizeof(asset.compression), "mjpa");
		asset.quality = 80;
		FormatVWindow window(&asset, c.recording);
		ASSERT_EQ(window.create_objects(), 0);
		const std::string tree = window.dump_tree();
		EXPECT_EQ(window.get_w(), 510);
		EXPECT_EQ(window.get_h(), 115);
		EXPECT_TRUE(has(tree, { c.first })) << tree;
		EXPECT_TRUE(has(tree, { "text=\"OK\"", c.ok_at })) << tree;
		EXPECT_EQ(count_lines(tree, "GX_PopupMenu"), c.popups);
		EXPECT_EQ(count_lines(tree, "GX_ISlider"), c.sliders);
		if(c.popups)
		{
			EXPECT_TRUE(has(tree, { "text=\"Motion JPEG A\"", "x=120 y=40" })) << tree;
		}
	}
}

// The tools' host window, with the render's flags.
struct ToolsHost
{
	explicit ToolsHost(const char *display)
		: window(display, 0, "Tools", 410, 350),
		  tools(&window, nullptr, &asset, &audio, &video, &dither)
	{
		// Set after the tools are built but before a test calls create_objects, which is when the
		// tools show the format.
		asset.format = FILE_MOV;
		asset.update_path("/tmp/first.mov");
	}
	// The order of these members matters. The tools hold pointers to the asset, the flags and the
	// window, so they come last: they are built when all of those exist and destroyed before any
	// of them goes.
	Asset asset;
	int audio = 1, video = 1, dither = 0;
	GX_Window window;
	FormatTools tools;
};

TEST(FormatTools, AnOpenOptionWindowEndsWithItsTools)
{
	// On the heap, so that the test can choose the moment of destruction and do it with the option
	// window still open.
	auto host = std::make_unique<ToolsHost>(nullptr);
	host->tools.create_objects(5, 30, 1, 1, 1, 1, 0, 1, 0);
	const std::string tree = host->window.dump_tree();
	EXPECT_TRUE(has(tree, { "text=\"Render audio tracks\"", "x=105 y=105" })) << tree;
	EXPECT_TRUE(has(tree, { "text=\"Render video tracks\"", "x=105 y=170" })) << tree;
	EXPECT_TRUE(has(tree, { "text=\"Options...\"", "x=5 y=200" })) << tree;
	EXPECT_TRUE(has(tree, { "class=FormatFormat", "text=\"Quicktime\"", "x=95 y=65" })) << tree;

	EXPECT_EQ(host->tools.open_options(1), 0);
	// A second press while it is open does nothing.
	EXPECT_EQ(host->tools.open_options(1), 1);
	// The option window of this process is on the screen.
	Display *x = XOpenDisplay(nullptr);
	ASSERT_NE(x, nullptr);
	// A window can vanish between being listed and being asked for its property. Xlib's default
	// handler would end the process on that error; this setting is process-wide, so the old
	// handler is put back at the end.
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Atom pid_atom = XInternAtom(x, "_NET_WM_PID", False);
	auto own_options_window = [&] {
		bool found = false;
		program_driver::for_each_mapped(
			x, [&](Window w, const XWindowAttributes &, const std::string &title) {
				// The title alone is not enough, as another process on the same display may show a
				// window of that name. The process id decides.
				if(title != "Ostrel: File format") return;
				Atom type;
				int format;
				unsigned long items, after;
				unsigned char *data = nullptr;
				// Xlib hands back 32-bit property values as an array of long, whatever the size of
				// a long, hence the cast. The data pointer is tested before it is read and freed
				// on each path that got one.
				if(XGetWindowProperty(x, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
									  &items, &after, &data) == Success &&
				   data && items == 1 && *reinterpret_cast<long *>(data) == getpid())
					found = true;
				if(data) XFree(data);
			});
		return found;
	};
	EXPECT_TRUE(wait_until(own_options_window));
	// Nothing is checked afterwards: the point is that the destructors return although the option
	// window was never closed.
	host.reset();
	XSetErrorHandler(old_handler);
	XCloseDisplay(x);
}

TEST(FormatTools, RecordingLayoutAsksForTheChannels)
{
	ToolsHost host(nullptr);
	host.asset.channels = 2;
	host.tools.create_objects(5, 30, 1, 1, 1, 1, 1, 0, 1);
	const std::string tree = host.window.dump_tree();
	EXPECT_TRUE(has(tree, { "text=\"Record audio tracks\"" })) << tree;
	EXPECT_TRUE(has(tree, { "text=\"Number of audio channels to record:\"", "x=5 y=165" }));
	EXPECT_TRUE(has(tree, { "GX_TextBox", "text=\"2\"", "x=265 y=165" })) << tree;
	EXPECT_TRUE(has(tree, { "text=\"Video:\"", "x=5 y=195" })) << tree;
	// This layout makes no button for video options, though the "Video:" line is still there.
	EXPECT_EQ(host.tools.vparams_button, nullptr);
	// Text that is not a number is no channels.
	host.tools.channels_textbox->update("two");
	host.tools.channels_textbox->handle_event();
	// FormatCheck refuses 0 channels when it is given a channel limit, so such text doesn't pass
	// as a count there.
	EXPECT_EQ(host.asset.channels, 0);
}

TEST(BrowseButton, CancelKeepsThePathAndOkTakesTheChosenFile)
{
	// Declared first so that it is destroyed last, after the host window that is connected to it.
	OwnXServer server;
	ASSERT_FALSE(server.name.empty());
	// The file box opens on the default display.
	testing_support::ScopedEnv display("DISPLAY", server.name);
	const std::string dump_path = testing_support::make_temp_dir("browse") + "/dump";
	testing_support::ScopedEnv dump("GX_TEST_DUMP", dump_path);
	gx_enable_test_hook(1);
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	Display *x = XOpenDisplay(server.name.c_str());
	ASSERT_NE(x, nullptr);
	Screen screen(x);
	ToolsHost host(server.name.c_str());
	host.tools.create_objects(5, 30, 1, 0, 1, 0, 0, 0, 0);
	// The window's loop gets its own thread while the test plays the user, so from here on the
	// test takes the window lock to touch the widgets.
	std::thread loop([&] { host.window.run_window(); });
	ASSERT_TRUE(wait_until([&] { return host.window.is_running(); }));

	// Escape has to come first: its round expects the path from the ToolsHost constructor, and the
	// Return round replaces that path for good.
	for(KeySym answer : { XK_Escape, XK_Return })
	{
		{
			// Held for the press alone. Keeping it through the waits below would shut the loop's
			// thread out of its own window.
			GX_WindowLock hold(&host.window);
			host.tools.path_button->handle_event();
		}
		Window box = 0;
		ASSERT_TRUE(wait_until([&] { return (box = screen.named("Output to file")) != 0; }));
		// Its loop runs before the keys reach it.
		program_driver::dump(x, box, dump_path);
		screen.focus(box);
		if(answer == XK_Return) screen.type("/tmp/second.mov");
		screen.key(answer);
		ASSERT_TRUE(wait_until([&] { return !screen.named("Output to file"); }));
		// The box being gone from the screen doesn't mean its thread has finished. The path and
		// the button are read only after both, when the answer has been dealt with.
		ASSERT_TRUE(wait_until([&] { return !host.tools.path_button->Thread::running(); }));
		std::string shown;
		int enabled;
		{
			GX_WindowLock hold(&host.window);
			shown = host.tools.path_textbox->get_text();
			enabled = host.tools.path_button->get_enabled();
		}
		const char *want = answer == XK_Escape ? "/tmp/first.mov" : "/tmp/second.mov";
		EXPECT_EQ(shown, want);
		EXPECT_STREQ(host.asset.path, want);
		EXPECT_EQ(enabled, 1);
	}
	// Ends run_window so that the join can return. The thread uses host by reference and must be
	// over before host is destroyed.
	host.window.set_done(0);
	loop.join();
	XCloseDisplay(x);
	XSetErrorHandler(old_handler);
}

} // namespace
