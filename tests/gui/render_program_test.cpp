// File > Render... and File > Render list... of the real `ostrel` on an X
// server of the test's own, driven with XTest: the dialog's controls and
// keys, a list name without a number, an empty range, the question before
// an existing file is written over, the progress window of a long render
// with its Cancel, Quit during a render and an effect that dies in one.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/labels.h"
#include "core/mainwindow.h"
#include "gui/timebar.h"
#include "headless_project.h"
#include "media_support.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/plugin.h"
#include "program_driver.h"

using testing_support::make_temp_dir;
using testing_support::read_file;

namespace {

using program_driver::dump;
using program_driver::has_item;
using program_driver::run;
using program_driver::Screen;
using program_driver::Session;
using program_driver::wait_until;

// File > Render... is the sixth row, File > Render list... the seventh.
constexpr int render_row = 5, render_list_row = 6;

// Chooses the File menu's row; false when the menu did not open.
bool choose_file_row(Session &session, Screen &screen, int row)
{
	Display *x = session.x;
	int main_x = 0, main_y = 0;
	Window child;
	XTranslateCoordinates(x, session.main, DefaultRootWindow(x), 0, 0, &main_x, &main_y, &child);
	screen.focus(session.main);
	screen.click(main_x + 10, main_y + 12);
	int px = 0, py = 0;
	if(!wait_until([&] { return screen.pane(px, py) != 0; })) return false;
	screen.click(px + 20, py + 2 + row * 20 + 10);
	return true;
}

// Opens the render dialog from the File menu's row; 0 when it did not open.
Window open_render_dialog(Session &session, Screen &screen, int row, int seconds = 60)
{
	Display *x = session.x;
	if(!choose_file_row(session, screen, row)) return 0;
	Window dialog = 0;
	wait_until([&] { return (dialog = screen.named("Ostrel: Render")); },
			   std::chrono::seconds(seconds));
	// Its loop runs before a key goes to it.
	if(dialog) dump(x, dialog, session.dir + "/dump");
	return dialog;
}

// Opens File > Render... (or the row given) and answers the dialog with
// Return ("Make it so!") and the path of the rc file.
testing::AssertionResult render_from_menu(Session &session, Screen &screen, int seconds = 60,
										  int row = render_row)
{
	Window dialog = open_render_dialog(session, screen, row, seconds);
	if(!dialog) return testing::AssertionFailure() << "no render dialog:\n" << session.output();
	screen.focus(dialog);
	screen.key(XK_Return);
	if(!wait_until([&] { return !screen.named("Ostrel: Render"); }))
		return testing::AssertionFailure() << "the dialog stayed";
	return testing::AssertionSuccess();
}

// The render dialog from the row once the render before has ended: the
// menu starts none while one runs.
Window dialog_again(Session &session, Screen &screen, int row = render_row)
{
	Window dialog = 0;
	for(int attempt = 0; attempt < 20 && !dialog; attempt++)
		dialog = open_render_dialog(session, screen, row, 3);
	return dialog;
}

// The value of the dialog's paste switch as its widget tree shows it, or
// -1 without one.
int to_tracks_value(Session &session, Window dialog)
{
	const std::string tree = dump(session.x, dialog, session.dir + "/dump");
	const size_t at = tree.find("class=RenderToTracks");
	if(at == std::string::npos) return -1;
	const size_t value = tree.find(" value=", at);
	return value == std::string::npos ? -1 : atoi(tree.c_str() + value + 7);
}

// The same once the render before has ended: the menu starts none while
// one runs.
testing::AssertionResult render_again(Session &session, Screen &screen)
{
	for(int attempt = 0; attempt < 20; attempt++)
		if(render_from_menu(session, screen, 3)) return testing::AssertionSuccess();
	return testing::AssertionFailure() << "no render dialog again:\n" << session.output();
}

// Answers the window of that title with a key once it is up.
testing::AssertionResult answer(Session &session, Screen &screen, const char *title, KeySym key)
{
	Window window = 0;
	if(!wait_until([&] { return (window = screen.named(title)); }))
		return testing::AssertionFailure() << "no window " << title << ":\n" << session.output();
	dump(session.x, window, session.dir + "/dump");
	screen.focus(window);
	screen.key(key);
	if(!wait_until([&] { return !screen.named(title); }))
		return testing::AssertionFailure() << title << " stayed";
	return testing::AssertionSuccess();
}

// Rendering to a file that exists asks "Overwrite ...?" first: Cancel leaves
// the file as it was and the project unchanged; OK renders over it.
TEST(RenderProgram, AnExistingFileIsOverwrittenOnlyWhenTheUserSaysSo)
{
	const std::string dir = make_temp_dir("renderover");
	const std::string wav = dir + "/tone.wav", out = dir + "/out.wav";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 1 sine 440 sine 660 vol 0.5"));
	ASSERT_TRUE(run("sox -n -r 22050 -b 16 -c 1 " + out + " synth 2 sine 100"));
	const std::string existing = read_file(out);
	ASSERT_TRUE(program_driver::write_rc("RENDERPATH " + out + "\nRENDERFORMAT WAV\n"));
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Screen screen(session.x);

	ASSERT_TRUE(render_from_menu(session, screen));
	const std::string question = "Overwrite " + out + "?";
	Window exists = 0;
	ASSERT_TRUE(wait_until([&] { return (exists = screen.named("Ostrel: File Exists")); }));
	EXPECT_NE(dump(session.x, exists, dir + "/dump").find(question), std::string::npos);
	ASSERT_TRUE(answer(session, screen, "Ostrel: File Exists", XK_Escape));
	// The render has ended: its progress window went with it.
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Progress"); }));
	EXPECT_EQ(read_file(out), existing);
	EXPECT_FALSE(has_item(session.tree(), "Undo Render"));

	ASSERT_TRUE(render_again(session, screen));
	ASSERT_TRUE(answer(session, screen, "Ostrel: File Exists", XK_Return));
	ASSERT_TRUE(wait_until([&] { return has_item(session.tree(), "Undo Render"); }))
		<< session.output();
	EXPECT_LE(media_test::max_difference(media_test::sox_floats(out), media_test::sox_floats(wav)),
			  1.0f / 32768 + 1e-6f);
}

// A minute of 640x480 MJPEG video in movie, and the render set to write it
// to out as an uncompressed movie.
bool minute_of_video(const std::string &movie, const std::string &out)
{
	return run("ffmpeg -v error -y -f lavfi -i 'testsrc=size=640x480:rate=25' -t 60 "
			   "-c:v mjpeg -q:v 5 '" +
			   movie + "'") &&
		   program_driver::write_rc("RENDERPATH " + out +
									"\nRENDERFORMAT Quicktime\nRENDERCOMPRESSION yuv2\n");
}

// A render of a minute of video shows its progress window; Cancel there
// stops it and nothing is pasted.
TEST(RenderProgram, ALongRenderShowsItsProgressAndCancelStopsIt)
{
	const std::string dir = make_temp_dir("renderlong");
	const std::string movie = dir + "/clip.mov", out = dir + "/out.mov";
	ASSERT_TRUE(minute_of_video(movie, out));
	Session session;
	ASSERT_TRUE(session.start(dir, { movie }, "clip.mov"));
	Screen screen(session.x);

	ASSERT_TRUE(render_from_menu(session, screen));
	Window progress = 0;
	ASSERT_TRUE(wait_until([&] { return (progress = screen.named("Ostrel: Progress")); }));
	// The box names the file once the render has opened it.
	EXPECT_TRUE(wait_until([&] {
		return dump(session.x, progress, dir + "/dump").find("Rendering " + out) !=
			   std::string::npos;
	}));
	ASSERT_TRUE(answer(session, screen, "Ostrel: Progress", XK_Escape));
	// The menu starts a render again only once the first has ended.
	ASSERT_TRUE(render_again(session, screen));
	ASSERT_TRUE(answer(session, screen, "Ostrel: File Exists", XK_Escape));
	// What was written stays: a movie of fewer frames than the minute's.
	const std::string frames = testing_support::command_output(
		"ffprobe -v error -select_streams v -show_entries stream=nb_frames -of csv=p=0 '" + out +
		"'");
	EXPECT_GT(atol(frames.c_str()), 0) << frames;
	EXPECT_LT(atol(frames.c_str()), 1500) << frames;
	EXPECT_FALSE(has_item(session.tree(), "Undo Render")) << session.output();
}

// Quit is refused while a render of either menu item runs; the render goes
// on until its Cancel.
TEST(RenderProgram, QuitIsRefusedWhileAListRenders)
{
	const std::string dir = make_temp_dir("renderquit");
	const std::string movie = dir + "/clip.mov", out = dir + "/take001.mov";
	ASSERT_TRUE(minute_of_video(movie, out));
	Session session;
	ASSERT_TRUE(session.start(dir, { movie }, "clip.mov"));
	Screen screen(session.x);

	ASSERT_TRUE(render_from_menu(session, screen, 60, render_list_row));
	ASSERT_TRUE(wait_until([&] { return screen.named("Ostrel: Progress") != 0; }));
	screen.focus(session.main);
	screen.key(XK_q);
	Window error = 0;
	ASSERT_TRUE(wait_until([&] { return (error = screen.named("Ostrel: Error")); }))
		<< session.output();
	EXPECT_NE(
		dump(session.x, error, dir + "/dump").find("Can't quit while a render is in progress."),
		std::string::npos);
	ASSERT_TRUE(answer(session, screen, "Ostrel: Error", XK_Return));
	EXPECT_TRUE(screen.named("Ostrel: Progress"));
	ASSERT_TRUE(answer(session, screen, "Ostrel: Progress", XK_Escape));
	EXPECT_TRUE(screen.named("Ostrel: clip.mov") || screen.named("Ostrel"));
	EXPECT_EQ(waitpid(session.program->pid, nullptr, WNOHANG), 0);
}

// The test plug-ins as the editor's plug-in folder, for the program the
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

// The programs the editor started whose command names the plug-in.
std::vector<long> plugin_children(pid_t editor, const std::string &plugin)
{
	std::vector<long> pids;
	const std::string tasks = "/proc/" + std::to_string(editor) + "/task";
	if(DIR *dir = opendir(tasks.c_str()))
	{
		while(dirent *task = readdir(dir))
		{
			if(task->d_name[0] == '.') continue;
			std::istringstream children(read_file(tasks + "/" + task->d_name + "/children"));
			for(long pid; children >> pid;)
				if(read_file("/proc/" + std::to_string(pid) + "/cmdline").find(plugin) !=
				   std::string::npos)
					pids.push_back(pid);
		}
		closedir(dir);
	}
	return pids;
}

// The video effect of a slot is killed, as with kill -9, while the movie
// renders: the editor says which effect stopped, pastes nothing and leaves
// no program behind.
TEST(RenderProgram, AnEffectKilledDuringTheRenderEndsItWithAnErrorBox)
{
	const std::string dir = make_temp_dir("renderkill");
	const std::string movie = dir + "/clip.mov", out = dir + "/out.mov";
	const std::string project = dir + "/effect.htal";
	ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i 'testsrc=size=640x480:rate=25' -t 60 "
					"-c:v mjpeg -q:v 5 '" +
					movie + "'"));
	{
		testing_support::HeadlessProject made;
		ASSERT_EQ(made.mwindow.load(movie.c_str(), 0), 0);
		made.mwindow.interrupt_indexes();
		Plugin *slot = made.mwindow.console->modules->module_number(0)->plugins[0];
		slot->update(1, 1, 1, "Video Gain One", nullptr, nullptr);
		slot->on = 1;
		slot->show = 0;
		slot->set_data("<GAIN VALUE=0.5>\n");
		ASSERT_TRUE(testing_support::write_file(project, made.text()));
	}
	ASSERT_TRUE(program_driver::write_rc("RENDERPATH " + out +
										 "\nRENDERFORMAT Quicktime\nRENDERCOMPRESSION yuv2\n"));
	TestPluginFolder plugins;
	Session session;
	ASSERT_TRUE(session.launch(dir, { project }));
	Screen screen(session.x);
	ASSERT_TRUE(wait_until([&] { return (session.main = screen.named("Ostrel: effect.htal")); }))
		<< session.output();

	ASSERT_TRUE(render_from_menu(session, screen));
	const pid_t editor = session.program->pid;
	std::vector<long> effect;
	ASSERT_TRUE(wait_until([&] { return !(effect = plugin_children(editor, "vgain1")).empty(); }))
		<< session.output();
	for(long pid : effect) kill(pid, SIGKILL);
	Window error = 0;
	ASSERT_TRUE(wait_until([&] { return (error = screen.named("Ostrel: Error")); }))
		<< session.output();
	EXPECT_NE(dump(session.x, error, dir + "/dump")
				  .find("The effect Video Gain One stopped during the render."),
			  std::string::npos);
	ASSERT_TRUE(answer(session, screen, "Ostrel: Error", XK_Return));
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Progress"); }));
	EXPECT_FALSE(has_item(session.tree(), "Undo Render")) << session.output();
	EXPECT_TRUE(wait_until([&] { return plugin_children(editor, "vgain1").empty(); }));
}

// The dialog's controls where its table puts them; the paste switch flips
// at a click, Escape ends the dialog without a render and without keeping
// its changes, Return renders and the rc keys keep what was chosen.
TEST(RenderProgram, TheDialogsSwitchAndKeysDoWhatTheySay)
{
	const std::string dir = make_temp_dir("renderdialog");
	const std::string wav = dir + "/tone.wav", out = dir + "/out.wav";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 1 sine 440 vol 0.5"));
	ASSERT_TRUE(program_driver::write_rc("RENDERPATH " + out + "\nRENDERFORMAT WAV\n"));
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Screen screen(session.x);

	Window dialog = open_render_dialog(session, screen, render_row);
	ASSERT_TRUE(dialog) << session.output();
	const std::string tree = dump(session.x, dialog, dir + "/dump");
	const struct
	{
		const char *control, *text;
		int x, y;
	} controls[] = {
		{ "class=RenderToTracks", "text=\"Overwrite project with output\"", 5, 280 },
		{ "class=RenderOK", "text=\"Make it so!\"", 80, 305 },
		{ "class=RenderCancel", "text=\"Cancel\"", 280, 305 },
	};
	for(const auto &c : controls)
	{
		SCOPED_TRACE(c.control);
		program_driver::Geometry where;
		ASSERT_TRUE(program_driver::find_object(tree, { c.control, c.text }, where)) << tree;
		EXPECT_EQ(where.x, c.x);
		EXPECT_EQ(where.y, c.y);
	}
	EXPECT_NE(tree.find("text=\"Select a file to render to:\""), std::string::npos) << tree;
	// The menu item chooses the mode: the dialog has no switch for it.
	EXPECT_EQ(tree.find("stretch"), std::string::npos) << tree;

	// A click flips the switch at once; Escape forgets it.
	EXPECT_EQ(to_tracks_value(session, dialog), 1);
	ASSERT_TRUE(program_driver::click_object(screen, dialog, tree, { "class=RenderToTracks" }));
	ASSERT_TRUE(wait_until([&] { return to_tracks_value(session, dialog) == 0; }));
	screen.focus(dialog);
	screen.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Render"); }));

	// The next dialog opens only once that render's thread has ended.
	ASSERT_TRUE(dialog = dialog_again(session, screen)) << session.output();
	EXPECT_FALSE(access(out.c_str(), F_OK) == 0);
	EXPECT_EQ(to_tracks_value(session, dialog), 1);
	ASSERT_TRUE(program_driver::click_object(screen, dialog, dump(session.x, dialog, dir + "/dump"),
											 { "class=RenderToTracks" }));
	ASSERT_TRUE(wait_until([&] { return to_tracks_value(session, dialog) == 0; }));
	screen.focus(dialog);
	screen.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Render"); }));

	// Rendered and not pasted; the rc keys kept the switch.
	ASSERT_TRUE(dialog = dialog_again(session, screen)) << session.output();
	EXPECT_EQ(to_tracks_value(session, dialog), 0);
	EXPECT_LE(media_test::max_difference(media_test::sox_floats(out), media_test::sox_floats(wav)),
			  1.0f / 32768 + 1e-6f);
	EXPECT_FALSE(has_item(session.tree(), "Undo Render")) << session.output();
	screen.focus(dialog);
	screen.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Render"); }));
}

// With nothing to render the menu says so, and no dialog opens.
TEST(RenderProgram, AnEmptyRangeIsSaidAndOpensNoDialog)
{
	const std::string dir = make_temp_dir("renderempty");
	Session session;
	ASSERT_TRUE(session.start(dir));
	Screen screen(session.x);
	for(int row : { render_row, render_list_row })
	{
		ASSERT_TRUE(choose_file_row(session, screen, row));
		Window error = 0;
		ASSERT_TRUE(wait_until([&] { return (error = screen.named("Ostrel: Error")); }))
			<< session.output();
		EXPECT_NE(dump(session.x, error, dir + "/dump").find("Nothing to render."),
				  std::string::npos);
		EXPECT_FALSE(screen.named("Ostrel: Render"));
		ASSERT_TRUE(answer(session, screen, "Ostrel: Error", XK_Return));
	}
	EXPECT_FALSE(screen.named("Ostrel: Render"));
}

// "Render list..." with a name without a number: the error box says what
// the name needs and the dialog comes back; a numbered name then renders
// one file for each stretch between the labels, numbered on from it, each
// pasted in turn.
TEST(RenderProgram, AListNameWithoutANumberBringsTheDialogBack)
{
	const std::string dir = make_temp_dir("renderlist");
	const std::string wav = dir + "/tone.wav", project = dir + "/list.htal";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 3 sine 440 vol 0.5"));
	{
		testing_support::HeadlessProject made;
		ASSERT_EQ(made.mwindow.load(wav.c_str(), 0), 0);
		made.mwindow.interrupt_indexes();
		made.add_timebar();
		const long second = made.mwindow.sample_rate;
		made.mwindow.timebar->labels->toggle_label(second, second);
		made.mwindow.timebar->labels->toggle_label(2 * second, 2 * second);
		ASSERT_TRUE(testing_support::write_file(project, made.text()));
	}
	// A name in the program's working folder: digits of the folder's path
	// would count.
	ASSERT_TRUE(program_driver::write_rc("RENDERPATH take.wav\nRENDERFORMAT WAV\n"));
	Session session;
	ASSERT_TRUE(session.launch(dir, { project }));
	program_driver::Driver screen(session.x);
	ASSERT_TRUE(wait_until([&] { return (session.main = screen.named("Ostrel: list.htal")); }))
		<< session.output();

	ASSERT_TRUE(render_from_menu(session, screen, 60, render_list_row));
	Window error = 0;
	ASSERT_TRUE(wait_until([&] { return (error = screen.named("Ostrel: Error")); }))
		<< session.output();
	const std::string box = dump(session.x, error, dir + "/dump");
	EXPECT_NE(box.find("List filenames must contain a starting number"), std::string::npos) << box;
	EXPECT_NE(box.find("e.g. file001.mov"), std::string::npos) << box;
	ASSERT_TRUE(answer(session, screen, "Ostrel: Error", XK_Return));

	Window dialog = 0;
	ASSERT_TRUE(wait_until([&] { return (dialog = screen.named("Ostrel: Render")); }))
		<< session.output();
	const std::string tree = dump(session.x, dialog, dir + "/dump");
	EXPECT_NE(tree.find("text=\"Select the first file to render to:\""), std::string::npos) << tree;
	ASSERT_TRUE(program_driver::click_object(screen, dialog, tree, { "class=FormatPathText" }));
	ASSERT_TRUE(screen.replace_text(dialog, dir + "/dump", "take007.wav"));
	screen.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Render"); }));

	ASSERT_TRUE(dialog = dialog_again(session, screen, render_list_row)) << session.output();
	screen.focus(dialog);
	screen.key(XK_Escape);
	for(const char *name : { "take007.wav", "take008.wav", "take009.wav" })
		EXPECT_EQ(
			testing_support::command_output(std::string("soxi -s '") + dir + "/" + name + "' 2>&1"),
			"44100\n")
			<< name;
	EXPECT_FALSE(access((dir + "/take010.wav").c_str(), F_OK) == 0);
	EXPECT_FALSE(access((dir + "/take.wav").c_str(), F_OK) == 0);
	EXPECT_TRUE(has_item(session.tree(), "Undo Render")) << session.output();
}

} // namespace
