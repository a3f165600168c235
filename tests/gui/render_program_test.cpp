// File > Render... of the real `ostrel` on an X server of the test's own,
// driven with XTest: the question before an existing file is written over,
// and the progress window of a long render with its Cancel.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/mainwindow.h"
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

// Opens File > Render... ("Render..." is the sixth row) and answers the
// dialog with Return ("Make it so!") and the path of the rc file.
testing::AssertionResult render_from_menu(Session &session, Screen &screen, int seconds = 60)
{
	Display *x = session.x;
	int main_x = 0, main_y = 0;
	Window child;
	XTranslateCoordinates(x, session.main, DefaultRootWindow(x), 0, 0, &main_x, &main_y, &child);
	screen.focus(session.main);
	screen.click(main_x + 10, main_y + 12);
	int px = 0, py = 0;
	if(!wait_until([&] { return screen.pane(px, py) != 0; }))
		return testing::AssertionFailure() << "no menu opened";
	screen.click(px + 20, py + 2 + 5 * 20 + 10);
	Window dialog = 0;
	if(!wait_until([&] { return (dialog = screen.named("Ostrel: Render")); },
				   std::chrono::seconds(seconds)))
		return testing::AssertionFailure() << "no render dialog:\n" << session.output();
	// Its loop runs before the key goes to it.
	dump(x, dialog, session.dir + "/dump");
	screen.focus(dialog);
	screen.key(XK_Return);
	if(!wait_until([&] { return !screen.named("Ostrel: Render"); }))
		return testing::AssertionFailure() << "the dialog stayed";
	return testing::AssertionSuccess();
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

// A render of a minute of video shows its progress window; Cancel there
// stops it and nothing is pasted.
TEST(RenderProgram, ALongRenderShowsItsProgressAndCancelStopsIt)
{
	const std::string dir = make_temp_dir("renderlong");
	const std::string movie = dir + "/clip.mov", out = dir + "/out.mov";
	ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i 'testsrc=size=640x480:rate=25' -t 60 "
					"-c:v mjpeg -q:v 5 '" +
					movie + "'"));
	ASSERT_TRUE(program_driver::write_rc("RENDERPATH " + out +
										 "\nRENDERFORMAT Quicktime\nRENDERCOMPRESSION yuv2\n"));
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

} // namespace
