// The menu bar of the real `ostrel` on an X server of the test's own, driven
// with XTest: a menu opened with the pointer, shortcuts that reach their
// commands, Save as with its file box and overwrite question, Undo giving
// back the saved project byte for byte, the question before unsaved changes
// are lost, and Quit.
#include <gtest/gtest.h>

#include "gui/mainwindowlayout.h"
#include "headless_project.h"
#include "program_driver.h"
#include "media_support.h"

using testing_support::make_temp_dir;
using testing_support::read_file;

namespace {

using program_driver::dump;
using program_driver::has_item;
using program_driver::run;
using program_driver::Screen;
using program_driver::Session;
using program_driver::wait_until;

TEST(MenuProgram, SaveAsEditUndoAndQuit)
{
	const std::string dir = make_temp_dir("menus");
	const std::string wav = dir + "/tone.wav", project = dir + "/demo.htal";
	const std::string dump_path = dir + "/dump";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 2 sine 440 vol 0.5"));
	Session session;
	// A load that replaced the project lists the file in the File menu.
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Display *x = session.x;
	Window main = session.main;
	Screen screen(x);
	XWindowAttributes a;
	ASSERT_TRUE(XGetWindowAttributes(x, main, &a));
	int main_x = 0, main_y = 0;
	Window child;
	XTranslateCoordinates(x, main, DefaultRootWindow(x), 0, 0, &main_x, &main_y, &child);

	// File is the first title of the bar; "Save as..." its fifth row.
	screen.focus(main);
	screen.click(main_x + 10, main_y + 12);
	int px = 0, py = 0;
	ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; })) << "no menu opened";
	screen.click(px + 20, py + 2 + 4 * 20 + 10);
	Window box = 0;
	ASSERT_TRUE(wait_until([&] { return (box = screen.named("Save")); }));
	screen.focus(box);
	screen.type(dir + "/demo");
	screen.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return screen.named("Ostrel: demo.htal") != 0; }));
	ASSERT_TRUE(wait_until([&] { return !read_file(project).empty(); }));
	const std::string saved = read_file(project);

	// Delete clears the selection; Save writes the change.
	Window titled = screen.named("Ostrel: demo.htal");
	screen.focus(titled);
	screen.key(XK_a);
	screen.key(XK_Delete);
	EXPECT_TRUE(has_item(dump(x, titled, dump_path), "Undo Clear"));
	screen.key(XK_s);
	ASSERT_TRUE(wait_until([&] { return read_file(project) != saved; }));
	// Undo gives back the project that was saved, byte for byte.
	screen.key(XK_z);
	EXPECT_TRUE(has_item(dump(x, titled, dump_path), "Redo Clear"));
	screen.key(XK_s);
	EXPECT_TRUE(wait_until([&] { return read_file(project) == saved; }));
	// Shift+Delete is another command.
	screen.key(XK_Delete, true);
	EXPECT_TRUE(has_item(dump(x, titled, dump_path), "Undo Automation"));
	// A change that Save as, cancelled below, leaves unsaved.
	screen.key(XK_t);
	EXPECT_TRUE(has_item(dump(x, titled, dump_path), "Undo Add track"));

	// Save as over the file asks first; Cancel brings the file box back.
	screen.click(main_x + 10, main_y + 12);
	ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; }));
	screen.click(px + 20, py + 2 + 4 * 20 + 10);
	ASSERT_TRUE(wait_until([&] { return (box = screen.named("Save")); }));
	screen.focus(box);
	screen.type(dir + "/demo");
	screen.key(XK_Return);
	Window exists = 0;
	ASSERT_TRUE(wait_until([&] { return (exists = screen.named("Ostrel: File Exists")); }));
	screen.focus(exists);
	screen.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return (box = screen.named("Save")); }));
	// Its loop runs before the key goes to it.
	dump(x, box, dump_path);
	screen.focus(box);
	screen.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Save"); }));

	// A load that would replace the changed project asks first; Cancel keeps
	// it.
	screen.focus(titled);
	screen.key(XK_o);
	ASSERT_TRUE(wait_until([&] { return (box = screen.named("Load")); }));
	dump(x, box, dump_path);
	screen.focus(box);
	screen.type(wav);
	screen.key(XK_Return);
	Window save_first = 0;
	ASSERT_TRUE(wait_until([&] { return (save_first = screen.named("Ostrel: Question")); }));
	dump(x, save_first, dump_path);
	screen.focus(save_first);
	screen.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Question"); }));
	EXPECT_TRUE(has_item(dump(x, titled, dump_path), "Undo Add track"));
	EXPECT_TRUE(screen.named("Ostrel: demo.htal"));

	// Closing the window asks too, and Cancel keeps the program running.
	XEvent close = {};
	close.xclient.type = ClientMessage;
	close.xclient.window = titled;
	close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
	XSendEvent(x, titled, False, NoEventMask, &close);
	XFlush(x);
	Window question = 0;
	ASSERT_TRUE(wait_until([&] { return (question = screen.named("Ostrel: Question")); }));
	dump(x, question, dump_path);
	screen.focus(question);
	screen.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Question"); }));
	EXPECT_TRUE(has_item(dump(x, titled, dump_path), "Undo Add track")) << "still running";
	// Quit asks the same, and No ends without saving.
	screen.focus(titled);
	screen.key(XK_q);
	ASSERT_TRUE(wait_until([&] { return (question = screen.named("Ostrel: Question")); }));
	dump(x, question, dump_path);
	screen.focus(question);
	screen.key(XK_n);
	EXPECT_EQ(session.program->wait_exit(), 0);
	EXPECT_EQ(read_file(project), saved);
	const std::string rc = read_file(testing_support::test_home() + "/.ostrel/ostrelrc");
	EXPECT_NE(rc.find("LOADPREVIOUS0 " + project), std::string::npos) << rc;
	EXPECT_NE(rc.find("LOADPREVIOUS1 " + wav), std::string::npos) << rc;
	// A typed full path leaves the box in the folder it showed.
	EXPECT_NE(rc.find("DIRECTORY " + testing_support::test_home() + "\n"), std::string::npos) << rc;
}

// File > Render... opens the render dialog; its choices render the project
// to a file that sox reads back as the loaded sound.
TEST(MenuProgram, RenderWritesTheProjectToTheChosenFile)
{
	const std::string dir = make_temp_dir("menurender");
	const std::string wav = dir + "/tone.wav", out = dir + "/out.wav";
	const std::string dump_path = dir + "/dump";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 1 sine 440 sine 660 vol 0.5"));
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Display *x = session.x;
	Window main = session.main;
	Screen screen(x);
	auto origin = [&](Window w, int &wx, int &wy) {
		Window child;
		XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &wx, &wy, &child);
	};
	int main_x = 0, main_y = 0;
	origin(main, main_x, main_y);

	// "Render..." is the File menu's sixth row.
	screen.focus(main);
	screen.click(main_x + 10, main_y + 12);
	int px = 0, py = 0;
	ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; })) << "no menu opened";
	screen.click(px + 20, py + 2 + 5 * 20 + 10);
	Window dialog = 0;
	ASSERT_TRUE(wait_until([&] { return (dialog = screen.named("Ostrel: Render")); }))
		<< read_file(dir + "/.stdout");
	dump(x, dialog, dump_path);
	int wx = 0, wy = 0;
	origin(dialog, wx, wy);
	screen.focus(dialog);
	// The path box, then "Make it so!".
	screen.click(wx + 100, wy + 38);
	screen.type(out);
	dump(x, dialog, dump_path);
	screen.click(wx + 100, wy + 315);
	ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Render"); }));
	// The whole file: a second of 16-bit stereo after its header.
	const std::string source = read_file(wav);
	ASSERT_TRUE(wait_until([&] { return read_file(out).size() >= source.size(); }))
		<< read_file(dir + "/.stdout");
	EXPECT_LE(media_test::max_difference(media_test::sox_floats(out), media_test::sox_floats(wav)),
			  1.0f / 32768 + 1e-6f);
}

// A project that names a media file which moved: the editor asks where it
// went.  A path answers it and the project plays the file from there;
// Cancel leaves the file missing but named, so that saving loses nothing;
// quitting while the question is open ends the program.
TEST(MenuProgram, AMissingFileIsLocatedOrLeftNamed)
{
	enum Answer
	{
		located,
		cancelled,
		quit_asking
	};
	struct Case
	{
		const char *what;
		Answer answer;
	} cases[] = {
		{ "a path", located },
		{ "Cancel", cancelled },
		{ "quit while asking", quit_asking },
	};
	Session session;
	ASSERT_TRUE(session.connect());
	Display *x = session.x;
	Screen screen(x);
	auto count = [](const std::string &text, const std::string &what) {
		int n = 0;
		for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
		return n;
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::string dir = make_temp_dir("locate");
		const std::string wav = dir + "/tone.wav", project = dir + "/song.htal";
		const std::string dump_path = dir + "/dump";
		ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + wav + " synth 1 sine 440"));
		std::string original;
		{
			testing_support::HeadlessProject made;
			ASSERT_EQ(made.mwindow.load(wav.c_str(), 0), 0);
			made.mwindow.interrupt_indexes();
			original = made.text();
		}
		ASSERT_TRUE(testing_support::write_file(project, original));
		ASSERT_EQ(mkdir((dir + "/found").c_str(), 0755), 0);
		ASSERT_EQ(rename(wav.c_str(), (dir + "/found/tone.wav").c_str()), 0);

		ASSERT_TRUE(session.launch(dir, { project }));
		Window box = 0;
		ASSERT_TRUE(wait_until([&] { return (box = screen.named("Load")); }))
			<< read_file(dir + "/.stdout");
		EXPECT_NE(dump(x, box, dump_path).find("Where is tone.wav?"), std::string::npos);
		Window main = screen.named("Ostrel: song.htal");
		ASSERT_NE(main, 0u);
		if(c.answer == quit_asking)
		{
			XEvent close = {};
			close.xclient.type = ClientMessage;
			close.xclient.window = main;
			close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
			close.xclient.format = 32;
			close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
			XSendEvent(x, main, False, NoEventMask, &close);
			XFlush(x);
			const auto start = std::chrono::steady_clock::now();
			EXPECT_EQ(session.program->wait_exit(), 0);
			EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
			continue;
		}
		screen.focus(box);
		if(c.answer == located)
		{
			screen.type(dir + "/found/tone.wav");
			screen.key(XK_Return);
		}
		else
			screen.key(XK_Escape);
		ASSERT_TRUE(wait_until([&] { return !screen.named("Load"); }));
		dump(x, main, dump_path);
		screen.focus(main);
		if(c.answer == located)
		{
			// The new place is a change that Quit asks about; Cancel keeps
			// the program running.
			screen.key(XK_q);
			Window question = 0;
			ASSERT_TRUE(wait_until([&] { return (question = screen.named("Ostrel: Question")); }));
			dump(x, question, dump_path);
			screen.focus(question);
			screen.key(XK_Escape);
			ASSERT_TRUE(wait_until([&] { return !screen.named("Ostrel: Question"); }));
			screen.focus(main);
		}
		unlink(project.c_str());
		screen.key(XK_s);
		ASSERT_TRUE(wait_until([&] { return !read_file(project).empty(); }));
		const std::string saved = read_file(project);
		if(c.answer == located)
			EXPECT_EQ(count(saved, "found/tone.wav"), count(original, "tone.wav")) << saved;
		else
		{
			EXPECT_EQ(count(saved, "found/"), 0) << saved;
			EXPECT_EQ(count(saved, "tone.wav"), count(original, "tone.wav")) << saved;
			EXPECT_NE(read_file(dir + "/.stdout").find("tone.wav stays missing"),
					  std::string::npos);
		}
		screen.key(XK_q);
		EXPECT_EQ(session.program->wait_exit(), 0);
	}
}

// Threads of the File menu and shutdown: "Save as..." chosen twice opens one
// file box, and closing the main window while a file box is open ends the
// program at once.
TEST(MenuProgram, OneFileBoxAtATimeAndQuitWhileOneIsOpen)
{
	const std::string dir = make_temp_dir("boxes");
	const std::string wav = dir + "/tone.wav", dump_path = dir + "/dump";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + wav + " synth 1 sine 440"));
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Display *x = session.x;
	Window main = session.main;
	Screen screen(x);
	int main_x = 0, main_y = 0;
	Window child;
	XTranslateCoordinates(x, main, DefaultRootWindow(x), 0, 0, &main_x, &main_y, &child);
	auto boxes = [&](const char *title) { return program_driver::count_named(x, title); };

	for(int pass = 0; pass < 2; pass++)
	{
		screen.focus(main);
		screen.click(main_x + 10, main_y + 12);
		int px = 0, py = 0;
		ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; }));
		screen.click(px + 20, py + 2 + 4 * 20 + 10);
		ASSERT_TRUE(wait_until([&] { return screen.named("Save") != 0; }));
		dump(x, main, dump_path);
	}
	EXPECT_EQ(boxes("Save"), 1);

	XEvent close = {};
	close.xclient.type = ClientMessage;
	close.xclient.window = main;
	close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
	XSendEvent(x, main, False, NoEventMask, &close);
	XFlush(x);
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A command script makes a new project; the window manager's close then ends
// the program without a question, since New leaves nothing unsaved, and the
// rc file keeps the script's values.
TEST(MenuProgram, ScriptedNewThenCloseWithoutAQuestion)
{
	const std::string dir = make_temp_dir("scripted");
	const std::string script = dir + "/new.script", dump_path = dir + "/dump";
	ASSERT_TRUE(testing_support::write_file(
		script, "(new_project)(set_atracks 1)(set_vtracks 0)(set_samplerate 48000)(ok)\n"));
	Session session;
	ASSERT_TRUE(session.start(dir, std::vector<std::string>{ "-b", script }));
	Display *x = session.x;
	Window main = session.main;
	Screen screen(x);
	dump(x, main, dump_path);
	XEvent close = {};
	close.xclient.type = ClientMessage;
	close.xclient.window = main;
	close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
	XSendEvent(x, main, False, NoEventMask, &close);
	XFlush(x);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
	const std::string rc = read_file(testing_support::test_home() + "/.ostrel/ostrelrc");
	EXPECT_NE(rc.find("SAMPLERATE 48000\n"), std::string::npos) << rc;
	EXPECT_NE(rc.find("ATRACKS 1\n"), std::string::npos) << rc;
}

} // namespace
