// The edit clipboard between two editor processes on one X server: a copy
// in this process, a paste in a child process of the same test program.

#include "../edit_project.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// After the test framework: it names what the X headers define as macros.
#include "../../gxkit/win_testutil.h"

using namespace testing_support;

namespace {

constexpr long S = EditProject::second;

// The paste of both processes: the copied second lands at the end.
void paste_at_end(EditProject &p) { p.mwindow.paste(5 * S, 5 * S); }

} // namespace

// Runs only as the child process of the next test: pastes the X clipboard
// into its own project and writes the markup to OSTREL_PASTE_OUT.
TEST(ClipboardProcess, DISABLED_PasteChild)
{
	const char *out = getenv("OSTREL_PASTE_OUT");
	ASSERT_NE(out, nullptr);
	wintest::TestDisplay test;
	EditProject p;
	GX_Window window(nullptr, 0, "paste child", 100, 100, 0, 0, 0, 1);
	wintest::LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	p.mwindow.clipboard_window = &window;
	wintest::locked(&window, [&] { paste_at_end(p); });
	loop.stop(0);
	EXPECT_TRUE(write_file(out, p.text()));
}

TEST(ClipboardProcess, APasteInAnotherEditorGivesTheMarkupOfAPasteInThisOne)
{
	wintest::TestDisplay test;
	GX_Window window(nullptr, 0, "copy parent", 100, 100, 0, 0, 0, 1);
	wintest::LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	EditProject source;
	source.mwindow.clipboard_window = &window;
	const std::string copied = wintest::locked(&window, [&] {
		source.mwindow.tracks->copy(S, 2 * S);
		return source.mwindow.clipboard_text();
	});
	ASSERT_NE(copied.find("<CLIPBOARD SAMPLES=48000>"), std::string::npos);

	// The same text pasted inside one process, without an X clipboard.
	EditProject local;
	const std::string unpasted = local.text();
	local.mwindow.to_clipboard(copied.c_str());
	paste_at_end(local);
	const std::string expected = local.text();
	ASSERT_NE(expected, unpasted);

	const std::string out = make_temp_dir("paste") + "/pasted.htal";
	const std::string command =
		"OSTREL_PASTE_OUT='" + out + "' /proc/" + std::to_string(getpid()) +
		"/exe --gtest_also_run_disabled_tests --gtest_filter=ClipboardProcess.DISABLED_PasteChild"
		" > /dev/null";
	EXPECT_EQ(run_command(command), 0);
	EXPECT_EQ(difference(read_file(out), expected), "");
	loop.stop(0);
}
