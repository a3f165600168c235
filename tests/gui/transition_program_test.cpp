// "Paste Transition..." of the real `ostrel` on an X server of the test's
// own, driven with XTest: without a selection it shows the error box and
// changes nothing; Cancel in the attach dialog changes nothing; OK pastes
// the transition into the armed audio tracks as one undo step, which the
// saved project holds; the video item pastes nothing into a project
// without video tracks but still records its step.
#include <gtest/gtest.h>

#include "headless_project.h"
#include "program_driver.h"

using testing_support::make_temp_dir;
using testing_support::read_file;

namespace {

using program_driver::Driver;
using program_driver::dump;
using program_driver::has_item;
using program_driver::run;
using program_driver::Session;
using program_driver::wait_until;

int count_of(const std::string &text, const std::string &part)
{
	int count = 0;
	for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
	return count;
}

TEST(TransitionProgram, PasteTransitionAsksThenPastesIntoTheArmedTracks)
{
	const std::string dir = make_temp_dir("transition");
	const std::string wav = dir + "/tone.wav", project = dir + "/demo.htal";
	const std::string dump_path = dir + "/dump";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 2 sine 440 vol 0.5"));
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Display *x = session.x;
	Window main = session.main;
	Driver screen(x);

	// Down n times from the top of the menu after the given titles, then
	// Return: separators are passed over.
	auto choose = [&](const std::vector<std::string> &titles_before, int downs) {
		screen.focus(main);
		screen.click_in(main, screen.menu_title_x(titles_before) + 10, 12);
		int px = 0, py = 0;
		ASSERT_TRUE(wait_until([&] { return screen.pane(px, py) != 0; })) << "no menu opened";
		for(int i = 0; i < downs; i++) screen.key(XK_Down);
		screen.key(XK_Return);
	};
	auto answer = [&](const char *title, KeySym key) {
		Window window = 0;
		ASSERT_TRUE(wait_until([&] { return (window = screen.named(title)); }))
			<< title << "\n"
			<< read_file(dir + "/.stdout");
		// Its loop runs before the key goes to it.
		dump(x, window, dump_path);
		screen.focus(window);
		screen.key(key);
		ASSERT_TRUE(wait_until([&] { return !screen.named(title); })) << title;
	};
	// Audio: Add track, Sample rate, Output channels, Paste Transition.
	const std::vector<std::string> audio = { "File", "Edit" };
	// Video: Add track, Frame rate, Resize, Crop Video, Feather Edits,
	// Paste Transition.
	const std::vector<std::string> video = { "File", "Edit", "Audio" };

	// Nothing selected yet.
	choose(audio, 4);
	answer("Ostrel: Error", XK_Return);
	EXPECT_FALSE(screen.named("Ostrel: Audio Transition"));
	EXPECT_FALSE(has_item(dump(x, main, dump_path), "Undo Audio Transition"));

	screen.focus(main);
	screen.key(XK_a);
	choose(audio, 4);
	answer("Ostrel: Audio Transition", XK_Escape);
	EXPECT_FALSE(has_item(dump(x, main, dump_path), "Undo Audio Transition"));

	choose(audio, 4);
	answer("Ostrel: Audio Transition", XK_Return);
	ASSERT_TRUE(wait_until([&] {
		return has_item(dump(x, main, dump_path), "Undo Audio Transition");
	})) << read_file(dir + "/.stdout");

	choose(video, 6);
	answer("Ostrel: Video Transition", XK_Return);
	ASSERT_TRUE(wait_until([&] {
		return has_item(dump(x, main, dump_path), "Undo Video Transition");
	})) << read_file(dir + "/.stdout");

	// Save asks for a name the first time.
	screen.focus(main);
	screen.key(XK_s);
	Window box = 0;
	ASSERT_TRUE(wait_until([&] { return (box = screen.named("Save")); }));
	dump(x, box, dump_path);
	screen.focus(box);
	screen.type(dir + "/demo");
	screen.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !read_file(project).empty(); }));
	const std::string saved = read_file(project);
	// One empty transition on the selected edit of each audio track.
	EXPECT_EQ(count_of(saved, "<TRANSITION TYPE=0>"), 2) << saved;
	EXPECT_EQ(count_of(saved, "</TRANSITION>"), 2) << saved;
	{
		// The saved project reads back with the transitions as they were.
		testing_support::HeadlessProject copy;
		FileHTAL file('<', '>');
		file.read_from_string(saved.c_str());
		copy.mwindow.load(&file, 0, 0, 0, 0, 0, 0);
		EXPECT_EQ(count_of(copy.text(), "<TRANSITION TYPE=0>"), 2) << copy.text();
	}

	// Undo takes the video step, then the audio step, back.
	Window titled = 0;
	ASSERT_TRUE(wait_until([&] { return (titled = screen.named("Ostrel: demo.htal")); }));
	main = titled;
	screen.focus(main);
	screen.key(XK_z);
	EXPECT_TRUE(has_item(dump(x, main, dump_path), "Undo Audio Transition"));
	screen.key(XK_z);
	screen.key(XK_s);
	ASSERT_TRUE(wait_until([&] { return read_file(project) != saved; }));
	EXPECT_EQ(count_of(read_file(project), "<TRANSITION"), 0) << read_file(project);

	screen.focus(main);
	screen.key(XK_q);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
}

} // namespace
