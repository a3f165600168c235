// The Audio and Video menus of the real `ostrel` on an X server of the
// test's own, driven with XTest: a recent effect renders the selection into
// the file and format chosen in the dialog's format tools, which ffprobe
// judges, and pastes it as one undo step; "Effects..."
// opens the dialog with its list and cancels; Feather Edits
// applies its value as a step of its own; Resize and Crop Video open their
// windows and cancel, and Resize keeps its switches in the rc file.  The
// Video menu's "Effects..." runs the non-realtime frame reversal over a
// selection of a movie track, and ffmpeg's frames of the pasted file are
// the selection's, last first.
#include <gtest/gtest.h>

#include "media_support.h"
#include "tests/media/mov/video_helpers.h"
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

using program_driver::click_object;
using program_driver::dump;
using program_driver::has_item;
using program_driver::Screen;
using program_driver::Session;
using program_driver::wait_until;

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

// The samples of a file as ffmpeg decodes them, channels interleaved.
std::vector<float> ffmpeg_floats(const std::string &path)
{
	const std::string data = testing_support::command_output(
		"ffmpeg -v error -i '" + path + "' -f f32le -acodec pcm_f32le - 2>/dev/null");
	std::vector<float> samples(data.size() / 4);
	memcpy(samples.data(), data.data(), samples.size() * 4);
	return samples;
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
	const std::string wav = dir + "/tone.wav", out = dir + "/out.wav", movie = dir + "/out.mov";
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
		ASSERT_TRUE(wait_until([&] { return pane_open(x); })) << "no menu opened";
		for(int i = 0; i < downs; i++) screen.key(XK_Down);
		screen.key(XK_Return);
	};
	auto answer = [&](const char *title, KeySym key) {
		Window window = 0;
		ASSERT_TRUE(wait_until([&] { return (window = screen.named(title)); })) << title;
		// Its loop runs before the key goes to it.
		dump(x, window, dump_path);
		screen.focus(window);
		screen.key(key);
		ASSERT_TRUE(wait_until([&] { return !screen.named(title); })) << title;
	};

	// Row `row` of the format popup (WAV, PCM, Quicktime, JPEG List).
	auto choose_format = [&](Window dialog, int row, const std::string &text) {
		const std::string shown = dump(x, dialog, dump_path);
		screen.focus(dialog);
		ASSERT_TRUE(click_object(screen, dialog, shown, { "class=FormatFormat" })) << shown;
		int px = 0, py = 0;
		ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; }));
		screen.click(px + 20, py + 2 + row * GX_MenuPane::row_h + 10);
		ASSERT_TRUE(wait_until([&] {
			return dump(x, dialog, dump_path).find("class=FormatFormat text=\"" + text + "\"") !=
				   std::string::npos;
		}));
	};

	screen.focus(main);
	screen.key(XK_a);
	// Audio: Add track, Sample rate, Output channels, Paste Transition,
	// Feather Edits, Effects, then the recent "Gain".
	choose(2, 7);
	// A recent effect skips the list: the dialog shows the file part only.
	Window effect = 0;
	ASSERT_TRUE(wait_until([&] { return (effect = screen.named("Ostrel: Effect")); }));
	XWindowAttributes size;
	ASSERT_TRUE(XGetWindowAttributes(x, effect, &size));
	EXPECT_EQ(size.width, 420);
	// The format tools show the rc file's path and format, and the audio
	// part only, without the switch.
	std::string tree = dump(x, effect, dump_path);
	EXPECT_NE(tree.find("class=FormatPathText text=\"" + out + "\""), std::string::npos) << tree;
	EXPECT_NE(tree.find("class=FormatFormat text=\"WAV\""), std::string::npos) << tree;
	EXPECT_NE(tree.find("text=\"Audio:\""), std::string::npos) << tree;
	EXPECT_EQ(tree.find("text=\"Video:\""), std::string::npos) << tree;
	EXPECT_EQ(tree.find("Render audio tracks"), std::string::npos) << tree;
	// Quicktime from the format popup, 24 bits in its audio option window,
	// and a path typed over the rc file's.
	choose_format(effect, 2, "Quicktime");
	tree = dump(x, effect, dump_path);
	screen.focus(effect);
	ASSERT_TRUE(click_object(screen, effect, tree, { "text=\"Options...\"" })) << tree;
	Window options = 0;
	ASSERT_TRUE(wait_until([&] { return (options = screen.named("Ostrel: File format")); }));
	std::string shown = dump(x, options, dump_path);
	screen.focus(options);
	ASSERT_TRUE(click_object(screen, options, shown, { "class=FormatBits" })) << shown;
	int px = 0, py = 0;
	ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; }));
	screen.click(px + 20, py + 2 + 2 * GX_MenuPane::row_h + 10);
	ASSERT_TRUE(wait_until([&] {
		shown = dump(x, options, dump_path);
		return shown.find("class=FormatBits text=\"24\"") != std::string::npos;
	})) << shown;
	answer("Ostrel: File format", XK_Return);
	tree = dump(x, effect, dump_path);
	screen.focus(effect);
	ASSERT_TRUE(click_object(screen, effect, tree, { "class=FormatPathText" })) << tree;
	screen.key(XK_End);
	for(size_t i = 0; i < out.size(); i++) screen.key(XK_BackSpace);
	screen.type(movie);
	ASSERT_TRUE(wait_until([&] {
		return dump(x, effect, dump_path).find("text=\"" + movie + "\"") != std::string::npos;
	}));
	answer("Ostrel: Effect", XK_Return);
	answer("Ostrel: Effect Prompt", XK_Return);
	ASSERT_TRUE(wait_until([&] { return has_item(dump(x, main, dump_path), "Undo Gain"); }))
		<< titles(x) << read_file(dir + "/.stdout");
	// ffprobe finds a movie of 24-bit samples at the project's rate, where
	// the dialog said, and nothing at the rc file's path.
	const std::string probe = testing_support::command_output(
		"ffprobe -v error -show_entries format=format_name:stream=codec_type,codec_name,"
		"sample_rate,channels -of default=noprint_wrappers=1 '" +
		movie + "'");
	EXPECT_NE(probe.find("format_name=mov,"), std::string::npos) << probe;
	EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
	EXPECT_EQ(probe.find("codec_type=video"), std::string::npos) << probe;
	EXPECT_NE(probe.find("codec_name=pcm_s24"), std::string::npos) << probe;
	EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos) << probe;
	EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
	EXPECT_NE(access(out.c_str(), F_OK), 0);
	// Gain at its default of 1 writes the selection as it was.
	const std::vector<float> input = media_test::sox_floats(wav);
	const std::vector<float> written = ffmpeg_floats(movie);
	ASSERT_EQ(written.size(), input.size());
	EXPECT_LE(media_test::max_difference(written, input), 1.0f / 32768 + 1e-6f);

	// "Effects..." lists the effects beside the file part.  JPEG List holds
	// no audio: the format check says so and the dialog comes back as it
	// was left; Cancel then ends it.
	choose(2, 6);
	ASSERT_TRUE(wait_until([&] { return (effect = screen.named("Ostrel: Effect")); }));
	ASSERT_TRUE(XGetWindowAttributes(x, effect, &size));
	EXPECT_EQ(size.width, 580);
	choose_format(effect, 3, "JPEG List");
	answer("Ostrel: Effect", XK_Return);
	Window error = 0;
	ASSERT_TRUE(wait_until([&] { return (error = screen.named("Ostrel: Error")); }));
	tree = dump(x, error, dump_path);
	EXPECT_NE(tree.find("The format you selected doesn't support audio."), std::string::npos)
		<< tree;
	answer("Ostrel: Error", XK_Return);
	ASSERT_TRUE(wait_until([&] { return (effect = screen.named("Ostrel: Effect")); }));
	tree = dump(x, effect, dump_path);
	EXPECT_NE(tree.find("class=FormatFormat text=\"JPEG List\""), std::string::npos) << tree;
	EXPECT_NE(tree.find("text=\"" + movie + "\""), std::string::npos) << tree;
	// Back to Quicktime, which the rc file keeps after Cancel.
	choose_format(effect, 2, "Quicktime");
	answer("Ostrel: Effect", XK_Escape);

	choose(2, 5);
	answer("Ostrel: Feather Edits", XK_Return);
	EXPECT_TRUE(wait_until([&] { return has_item(dump(x, main, dump_path), "Undo Feather"); }));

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
	// The dialog's choices are the next run's.
	EXPECT_EQ(program_driver::rc_value(rc, "AEFFECTFORMAT"), "Quicktime") << rc;
	EXPECT_EQ(program_driver::rc_value(rc, "AEFFECTPATH"), movie) << rc;
	EXPECT_EQ(program_driver::rc_value(rc, "AEFFECTBITS"), "24") << rc;
}

} // namespace

namespace {

// The rows of the effect list as the widget tree shows them.
std::vector<std::string> list_rows(const std::string &tree)
{
	std::vector<std::string> rows;
	const size_t line = tree.find("class=MenuEffectWindowList");
	if(line == std::string::npos) return rows;
	const size_t end = tree.find('\n', line);
	for(size_t at = tree.find(" [", line); at < end; at = tree.find(" [", at + 1))
	{
		const size_t close = tree.find(']', at);
		if(close > end) break;
		rows.push_back(tree.substr(at + 2, close - at - 2));
	}
	return rows;
}

TEST(EffectMenuProgram, NonRealtimeVideoEffectOverASelectionPastesItsFrames)
{
	constexpr int W = 32, H = 24, FRAMES = 10;
	const std::string dir = make_temp_dir("vfxmenu");
	const std::string clip = dir + "/clip.mov", out = dir + "/reversed.mov";
	const std::string dump_path = dir + "/dump";
	ASSERT_TRUE(video_test::run("ffmpeg -v error -y -f lavfi -i 'testsrc=size=32x24:rate=10' "
								"-frames:v 10 -c:v rawvideo -pix_fmt rgb24 '" +
								clip + "'"));
	const video_test::Bytes input = video_test::ffmpeg_decode(clip, "rgb24");
	const size_t frame = (size_t)W * H * 3;
	ASSERT_EQ(input.size(), frame * FRAMES);
	// A project of the movie's size and rate; uncompressed output, so that
	// the frames come back as they went in.
	ASSERT_TRUE(
		program_driver::write_rc("TRACKW 32\nTRACKH 24\nOUTPUTW 32\nOUTPUTH 24\nFRAMERATE 10\n"
								 "SAMPLERATE 8000\nTIME_FORMAT 4\nVEFFECTPATH " +
								 out + "\nVEFFECTFORMAT Quicktime\nVEFFECTCOMPRESSION raw \n"));
	TestPluginFolder plugins;
	Session session;
	ASSERT_TRUE(session.start(dir, { clip }, "clip.mov"));
	Display *x = session.x;
	Window main = session.main;
	program_driver::Driver d(x);

	// The selection typed into the status bar in frames: From 8 turns
	// round with To at 0, then From 2 gives frames 2 to 8.
	const std::string bars = dump(x, main, dump_path);
	program_driver::Geometry status;
	ASSERT_TRUE(program_driver::find_object(bars, { "class=StatusBar " }, status)) << bars;
	for(const char *from : { "8", "2" })
	{
		d.focus(main);
		d.click_in(main, 10 + 45, status.y + 4 + 11);
		EXPECT_TRUE(d.replace_text(main, dump_path, from));
		d.key(XK_Return);
	}
	ASSERT_TRUE(wait_until([&] {
		const std::string tree = dump(x, main, dump_path);
		return tree.find("class=StatusTimeBox text=\"2\"") != std::string::npos &&
			   tree.find("class=StatusTimeBox text=\"8\"") != std::string::npos;
	})) << dump(x, main, dump_path);

	// Video: Add track, Frame rate, Resize, Crop Video, Feather Edits,
	// Paste Transition, Reset Translation, Effects.
	d.focus(main);
	d.click_in(main, title_x(x, 3) + 10, 12);
	ASSERT_TRUE(wait_until([&] { return pane_open(x); })) << "no menu opened";
	for(int i = 0; i < 8; i++) d.key(XK_Down);
	d.key(XK_Return);
	Window effect = 0;
	ASSERT_TRUE(wait_until([&] { return (effect = d.named("Ostrel: Effect")); }))
		<< read_file(dir + "/.stdout");
	std::string tree = dump(x, effect, dump_path);
	// The video effects only, and the video part of the format tools.
	const std::vector<std::string> rows = list_rows(tree);
	int row = -1;
	for(size_t i = 0; i < rows.size(); i++)
	{
		EXPECT_NE(rows[i], "Gain");
		if(rows[i] == "Reverse Frames") row = static_cast<int>(i);
	}
	ASSERT_GE(row, 0) << tree;
	EXPECT_NE(tree.find("class=FormatFormat text=\"Quicktime\""), std::string::npos) << tree;
	EXPECT_NE(tree.find("text=\"Video:\""), std::string::npos) << tree;
	EXPECT_EQ(tree.find("text=\"Audio:\""), std::string::npos) << tree;
	d.focus(effect);
	d.click_in(effect, 40, 30 + 8);
	for(int i = 0; i < row; i++) d.key(XK_Down);
	ASSERT_TRUE(wait_until([&] {
		return dump(x, effect, dump_path)
				   .find("class=MenuEffectWindowList selection=" + std::to_string(row)) !=
			   std::string::npos;
	}));
	tree = dump(x, effect, dump_path);
	d.focus(effect);
	program_driver::Geometry ok;
	ASSERT_TRUE(program_driver::find_object(tree, { "GX_BigButton", "text=\"OK\"" }, ok)) << tree;
	d.click_in(effect, ok.x + ok.w / 2, ok.y + ok.h / 2);
	ASSERT_TRUE(wait_until([&] {
		return has_item(dump(x, main, dump_path), "Undo Reverse Frames");
	})) << titles(x)
		<< read_file(dir + "/.stdout");

	// Six frames, the last of the selection first: of all the movie's
	// frames, output frame k is closest to frame 7 - k, and equals it.
	EXPECT_EQ(video_test::ffmpeg_stream_summary(out), "raw  32x24 10/1 6");
	const video_test::Bytes written = video_test::ffmpeg_decode(out, "rgb24");
	ASSERT_EQ(written.size(), frame * 6);
	auto frame_of = [&](const video_test::Bytes &frames, int k) {
		return video_test::Bytes(frames.begin() + k * frame, frames.begin() + (k + 1) * frame);
	};
	for(int k = 0; k < 6; k++)
	{
		SCOPED_TRACE(k);
		const video_test::Bytes shown = frame_of(written, k);
		int closest = -1;
		double best = -1;
		for(int f = 0; f < FRAMES; f++)
		{
			const double quality = video_test::psnr(shown, frame_of(input, f));
			if(quality > best)
			{
				best = quality;
				closest = f;
			}
		}
		EXPECT_EQ(closest, 7 - k);
		EXPECT_GE(best, 45);
	}

	// A WAV holds no video: the format check's message shows, and Quit
	// while it is open ends the run and the program.
	d.focus(main);
	d.click_in(main, title_x(x, 3) + 10, 12);
	ASSERT_TRUE(wait_until([&] { return pane_open(x); })) << "no menu opened";
	for(int i = 0; i < 8; i++) d.key(XK_Down);
	d.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return (effect = d.named("Ostrel: Effect")); }));
	tree = dump(x, effect, dump_path);
	program_driver::Geometry format;
	ASSERT_TRUE(program_driver::find_object(tree, { "class=FormatFormat" }, format)) << tree;
	d.focus(effect);
	d.click_in(effect, format.x + format.w / 2, format.y + format.h / 2);
	int px = 0, py = 0;
	ASSERT_TRUE(wait_until([&] { return d.pane(px, py) != 0; }));
	d.click(px + 20, py + 2 + 10);
	ASSERT_TRUE(wait_until([&] {
		return dump(x, effect, dump_path).find("class=FormatFormat text=\"WAV\"") !=
			   std::string::npos;
	}));
	d.focus(effect);
	d.key(XK_Return);
	Window error = 0;
	ASSERT_TRUE(wait_until([&] { return (error = d.named("Ostrel: Error")); }));
	tree = dump(x, error, dump_path);
	EXPECT_NE(tree.find("The format you selected doesn't support video."), std::string::npos)
		<< tree;

	d.focus(main);
	d.key(XK_q);
	Window question = 0;
	ASSERT_TRUE(wait_until([&] { return (question = d.named("Ostrel: Question")); }));
	dump(x, question, dump_path);
	d.focus(question);
	d.key(XK_n);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
}

} // namespace
