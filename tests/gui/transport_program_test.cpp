// The transport of the real `ostrel` on an X server of the test's own,
// driven with XTest, with the playback device of the rc file at a FIFO that
// the test reads: play starts a pass (bytes arrive) and the view follows the
// cursor, the same button pauses (bytes stop) and resumes from the same
// place, stop ends the pass so that the next play starts at the cursor again,
// frame steps move the cursor by one frame each, and "l" puts a label on the
// time bar at the cursor.
#include <gtest/gtest.h>

#include "fifo_device.h"
#include "own_x_server.h"
#include "program_driver.h"
#include "testhome.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

using program_driver::Session;
using program_driver::wait_until;

// The lines of a widget tree that hold every one of the pieces.
std::vector<std::string> lines_with(const std::string &tree, std::vector<std::string> pieces)
{
	std::vector<std::string> found;
	std::istringstream in(tree);
	for(std::string line; std::getline(in, line);)
	{
		bool all = true;
		for(const std::string &piece : pieces) all = all && line.find(piece) != std::string::npos;
		if(all) found.push_back(line);
	}
	return found;
}

std::string line_with(const std::string &tree, std::vector<std::string> pieces)
{
	std::vector<std::string> found = lines_with(tree, std::move(pieces));
	return found.empty() ? "" : found[0];
}

// The value after ` key=` on a line, without quotes; empty when missing.
std::string field(const std::string &line, const std::string &key)
{
	const size_t at = line.find(" " + key + "=");
	if(at == std::string::npos) return "";
	size_t from = at + key.size() + 2;
	if(from < line.size() && line[from] == '"')
		return line.substr(from + 1, line.find('"', from + 1) - from - 1);
	return line.substr(from, line.find(' ', from) - from);
}

// A field as a number; fallback when it is not one.
long number(const std::string &text, long fallback = -1)
{
	char *end = nullptr;
	const long value = strtol(text.c_str(), &end, 10);
	return text.empty() || *end ? fallback : value;
}

struct Driver
{
	Display *x;
	Window main;
	std::string dump_path;

	// A click on the main window, each step handled by the program before
	// the next is sent.
	void click(int root_x, int root_y)
	{
		XTestFakeMotionEvent(x, 0, root_x, root_y, CurrentTime);
		program_driver::sync(x, main);
		XTestFakeButtonEvent(x, 1, True, CurrentTime);
		program_driver::sync(x, main);
		XTestFakeButtonEvent(x, 1, False, CurrentTime);
		XFlush(x);
	}
	// A key on its unshifted level, with Control when asked.
	void key(KeySym sym, bool control = false)
	{
		XSetInputFocus(x, main, RevertToPointerRoot, CurrentTime);
		KeyCode code = XKeysymToKeycode(x, sym);
		KeyCode control_code = XKeysymToKeycode(x, XK_Control_L);
		if(control) XTestFakeKeyEvent(x, control_code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, False, CurrentTime);
		if(control) XTestFakeKeyEvent(x, control_code, False, CurrentTime);
		XFlush(x);
	}
	// The widget tree, written after every earlier event.
	std::string dump() { return program_driver::dump(x, main, dump_path); }
	// The status bar's position, in samples; -1 before it shows one.
	long position()
	{
		return number(field(line_with(dump(), { "GX_Title text=", " x=340 " }), "text"));
	}
	std::string look(const char *button)
	{
		return field(line_with(dump(), { " " + std::string(button) + " class=" }), "look");
	}
	long view_start() { return number(field(line_with(dump(), { "GX_XScrollBar " }), "position")); }
};

constexpr long rate = 44100;
constexpr int fps = 25;
constexpr long frame = rate / fps;

} // namespace

TEST(TransportProgram, PlayPauseResumeStopStepAndLabel)
{
	const std::string dir = make_temp_dir("transport");
	const std::string wav = dir + "/tone.wav", fifo = dir + "/dsp";
	ASSERT_EQ(
		std::system(("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 6 sine 440 vol 0.9").c_str()),
		0);
	ASSERT_TRUE(program_driver::write_rc(
		"AUDIO_OUT_DRIVER 0\nOSS_OUT_DEVICE " + fifo +
		"\nOUT_CHANNELS 2\nOUT_BITS 16\nTIME_FORMAT 2\n"
		"SAMPLERATE 44100\nFRAMERATE 25\nZOOMSAMPLE 64\n"
		"VIEW_FOLLOWS_PLAYBACK 1\nMETERVISIBLE 0\nVIDEOVISIBLE 0\nHIDECONSOLE 1\n"));
	testing_support::FifoDevice device(fifo);
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }));
	Display *x = session.x;
	Window main = session.main;
	Driver d{ x, main, dir + "/dump" };
	ASSERT_TRUE(wait_until([&] { return d.dump().find("tone.wav") != std::string::npos; }))
		<< read_file(dir + "/.stdout");
	int main_x = 0, main_y = 0;
	Window child;
	XTranslateCoordinates(x, main, DefaultRootWindow(x), 0, 0, &main_x, &main_y, &child);
	const std::string tree = d.dump();
	const long bar_top = number(field(line_with(tree, { "class=ButtonBar " }), "y"));
	ASSERT_GE(bar_top, 0) << tree;
	const int bar_y = main_y + (int)bar_top;
	auto press = [&](int button_x) { d.click(main_x + button_x + 12, bar_y + 3 + 12); };
	constexpr int play_x = 183, frame_forward_x = 158;

	// The ruler: at 64 samples a pixel and 44100 a second a tick every
	// 11025 samples (172 pixels), the first at the track canvas's left edge
	// (window x 130), each a dark line with a light one after it.
	auto window_pixel = [&](int px, int py) {
		XImage *image = XGetImage(x, main, px, py, 1, 1, AllPlanes, ZPixmap);
		if(!image) return -1;
		const int value = static_cast<int>(XGetPixel(image, 0, 0) & 0xFFFFFF);
		XDestroyImage(image);
		return value;
	};
	const int ruler_y = bar_y - main_y + 30 + 8;
	for(int tick : { 130, 302, 474 })
	{
		EXPECT_EQ(window_pixel(tick, ruler_y), 0x4B4B4B) << tick;
		EXPECT_EQ(window_pixel(tick + 1, ruler_y), 0xFFFFFF) << tick;
	}
	EXPECT_EQ(window_pixel(250, ruler_y), 0xAFAFAF);

	// Play: the pass writes to the device, the cursor moves and the view
	// turns pages after it.
	EXPECT_EQ(d.look("GX_ForwardButton"), "idle");
	press(play_x);
	ASSERT_TRUE(wait_until([&] { return device.bytes > 4 * rate; })) << read_file(dir + "/.stdout");
	EXPECT_EQ(d.look("GX_ForwardButton"), "running");
	EXPECT_TRUE(wait_until([&] { return d.view_start() > 0; })) << "the view did not follow";
	EXPECT_GT(d.position(), 0);

	// The same button again pauses: nothing more reaches the device.
	press(play_x);
	EXPECT_TRUE(wait_until([&] { return d.look("GX_ForwardButton") == "stopped"; }));
	const long paused_bytes = device.settled();
	const long paused_at = d.position();
	// The program has handled everything sent to it since (each look at
	// the position is a round trip), and the device has had nothing more.
	EXPECT_EQ(d.position(), paused_at);
	EXPECT_EQ(device.pending(), 0);
	EXPECT_EQ(device.bytes, paused_bytes);
	ASSERT_GT(paused_at, 0);
	ASSERT_LT(paused_at, 6 * rate);

	// "p" is the play button's own key: it resumes where the pass stopped.
	d.key(XK_p);
	ASSERT_TRUE(wait_until([&] { return device.bytes > paused_bytes + 4 * rate; }));
	EXPECT_EQ(d.look("GX_ForwardButton"), "running");
	const long resumed_at = d.position();
	EXPECT_GE(resumed_at, paused_at);
	EXPECT_LT(resumed_at, paused_at + 2 * rate);

	// "k" stops: the buttons go idle, the device is let go, and the next
	// play starts at the cursor (0) again.
	d.key(XK_k);
	EXPECT_TRUE(wait_until([&] { return d.look("GX_ForwardButton") == "idle"; }));
	const long stopped_bytes = device.settled();
	d.position();
	EXPECT_EQ(device.pending(), 0);
	EXPECT_EQ(device.bytes, stopped_bytes);
	d.key(XK_space);
	ASSERT_TRUE(wait_until([&] { return device.bytes > stopped_bytes + rate; }))
		<< read_file(dir + "/.stdout");
	EXPECT_EQ(d.look("GX_ForwardButton"), "running");
	EXPECT_LT(d.position(), resumed_at);
	d.key(XK_k);
	EXPECT_TRUE(wait_until([&] { return d.look("GX_ForwardButton") == "idle"; }));
	const long before_steps = device.settled();

	// Frame steps: each press of the frame button moves the cursor one
	// frame on and leaves the button in its stopped look; the keypad key
	// steps back.  A step plays no sound.
	press(frame_forward_x);
	ASSERT_TRUE(wait_until([&] { return d.look("GX_FrameForwardButton") == "stopped"; }));
	long at = d.position();
	for(int step = 0; step < 3; step++)
	{
		press(frame_forward_x);
		ASSERT_TRUE(wait_until([&] { return d.position() != at; }));
		EXPECT_NEAR(d.position() - at, frame, 2) << "step " << step;
		at = d.position();
	}
	d.key(XK_KP_Right);
	ASSERT_TRUE(wait_until([&] { return d.look("GX_FrameReverseButton") == "stopped"; }));
	const long back = d.position();
	EXPECT_LT(back, at);
	EXPECT_EQ(device.bytes, before_steps);
	d.key(XK_k);

	// "l" toggles a label at the cursor; the time bar shows it, "l" again
	// takes it away.
	EXPECT_EQ(d.dump().find("class=LabelToggle"), std::string::npos);
	d.key(XK_l);
	EXPECT_TRUE(wait_until([&] {
		const std::string t = d.dump();
		return !lines_with(t, { "GX_Label class=LabelToggle", " visible=1" }).empty();
	}));
	d.key(XK_l);
	EXPECT_TRUE(
		wait_until([&] { return d.dump().find("class=LabelToggle") == std::string::npos; }));

	// Times typed into the status bar set the selection, turned round when
	// To lies before From, and play then covers just that selection.
	const std::string bars = d.dump();
	const long status_top = number(field(line_with(bars, { "class=StatusBar " }), "y"));
	ASSERT_GE(status_top, 0) << bars;
	const int status_y = main_y + (int)status_top + 4 + 11;
	// The box's whole text goes (Control-A selects it, BackSpace takes it
	// away), the digits go in, and once the box holds them Return applies
	// them.
	auto type_into = [&](int box_x, const std::string &text) {
		d.click(main_x + box_x + 45, status_y);
		d.key(XK_a, true);
		d.key(XK_BackSpace);
		for(char c : text) d.key(XK_0 + (c - '0'));
		EXPECT_TRUE(wait_until([&] {
			return d.dump().find("text=\"" + text + "\" focus=1 ") != std::string::npos;
		})) << d.dump();
		d.key(XK_Return);
	};
	auto boxes_are = [&](const std::string &tree, const char *from, const char *length,
						 const char *to) {
		std::vector<std::string> shown;
		for(const std::string &line : lines_with(tree, { "class=StatusTimeBox" }))
			shown.push_back(field(line, "text"));
		return shown == std::vector<std::string>{ from, length, to };
	};
	auto boxes_show = [&](const char *from, const char *length, const char *to) {
		return wait_until([&] { return boxes_are(d.dump(), from, length, to); });
	};
	// From 30000 with To still at 0 is turned round.
	type_into(10, "30000");
	EXPECT_TRUE(boxes_show("0", "30000", "30000")) << d.dump();
	type_into(10, "10000");
	EXPECT_TRUE(boxes_show("10000", "20000", "30000")) << d.dump();
	// A single click on the ruler selects nothing and takes the focus from
	// the box, so that the keys reach the transport again.
	d.click(main_x + 300, bar_y + 30 + 9);
	const long before_selection = device.settled();
	d.key(XK_space);
	ASSERT_TRUE(wait_until([&] { return d.look("GX_ForwardButton") == "running"; }));
	ASSERT_TRUE(wait_until([&] { return d.look("GX_ForwardButton") == "idle"; }));
	const long played = device.settled() - before_selection;
	EXPECT_NEAR(played, 20000 * 4, 8192 * 4) << "the selection is 20000 samples";
	const long last_shown = d.position();
	EXPECT_GE(last_shown, 10000);
	EXPECT_LE(last_shown, 30000);

	// The view goes back to the start (Left scrolls a fifth of it, never
	// before 0), so that both ends of the selection lie in it whatever
	// page the passes before left it on.
	for(long view = d.view_start(); view > 0; view = d.view_start())
	{
		d.key(XK_Left);
		ASSERT_TRUE(wait_until([&] { return d.view_start() < view; })) << d.dump();
	}

	// "l" puts labels at both ends of the selection; a click on one moves
	// the cursor to it.
	d.key(XK_l);
	long label_x = -1, label_y = -1;
	ASSERT_TRUE(wait_until([&] {
		const std::string t = d.dump();
		for(const std::string &line : lines_with(t, { "class=LabelToggle" }))
		{
			label_x = number(field(line, "x"));
			label_y = number(field(line, "y"));
			// A toggle outside the view sits off the window's edge.
			if(label_x >= 0 && label_x < 640) break;
		}
		if(label_x < 0 || label_x >= 640) return false;
		return true;
	})) << d.dump();
	d.click(main_x + label_x + 7, main_y + label_y + 7);
	EXPECT_TRUE(wait_until([&] {
		const std::string t = d.dump();
		return boxes_are(t, "10000", "0", "10000") || boxes_are(t, "30000", "0", "30000");
	})) << d.dump();

	d.key(XK_q);
	Window question = 0;
	if(wait_until([&] { return (question = program_driver::named_window(x, "Ostrel: Question")); },
				  std::chrono::seconds(5)))
	{
		XSetInputFocus(x, question, RevertToPointerRoot, CurrentTime);
		KeyCode n = XKeysymToKeycode(x, XK_n);
		XTestFakeKeyEvent(x, n, True, CurrentTime);
		XTestFakeKeyEvent(x, n, False, CurrentTime);
		XFlush(x);
	}
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
}

// Undo ("z") during a pass stops it from the menu while the main window's
// lock is held: the pass ends, the device has nothing more, the buttons go
// back to idle and the program answers on.
TEST(TransportProgram, UndoDuringAPassStopsItAndTheButtonsGoIdle)
{
	const std::string dir = make_temp_dir("transport_undo");
	const std::string wav = dir + "/tone.wav", fifo = dir + "/dsp";
	ASSERT_EQ(
		std::system(("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 6 sine 440 vol 0.9").c_str()),
		0);
	ASSERT_TRUE(
		program_driver::write_rc("AUDIO_OUT_DRIVER 0\nOSS_OUT_DEVICE " + fifo +
								 "\nOUT_CHANNELS 2\nOUT_BITS 16\nSAMPLERATE 44100\nFRAMERATE 25\n"
								 "METERVISIBLE 0\nVIDEOVISIBLE 0\nHIDECONSOLE 1\n"));
	testing_support::FifoDevice device(fifo);
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }));
	Driver d{ session.x, session.main, dir + "/dump" };
	ASSERT_TRUE(wait_until([&] { return d.dump().find("tone.wav") != std::string::npos; }))
		<< read_file(dir + "/.stdout");
	d.key(XK_space);
	ASSERT_TRUE(wait_until([&] { return device.bytes > rate; })) << read_file(dir + "/.stdout");
	EXPECT_EQ(d.look("GX_ForwardButton"), "running");
	d.key(XK_z);
	EXPECT_TRUE(wait_until([&] { return d.look("GX_ForwardButton") == "idle"; }))
		<< read_file(dir + "/.stdout");
	const long stopped_bytes = device.settled();
	EXPECT_LT(stopped_bytes, 6 * rate * 4);
	EXPECT_EQ(d.look("GX_ForwardButton"), "idle");
	EXPECT_EQ(device.bytes, stopped_bytes);
}
