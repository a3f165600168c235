// The editor program itself: each case starts the real `ostrel` with its own
// X server, home folder, rc file and plug-in folders, closes its main window
// the way a window manager does, and reads back what it printed, its exit
// status and the rc file it wrote.
#include <gtest/gtest.h>

#include "gxkit/defaults.h"
#include "testhome.h"
#include "tests/gui/program_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using program_driver::send_close;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::test_home;
using testing_support::write_file;

#include "../support/own_x_server.h"

namespace {

const std::string ostrel_program = std::string(OSTREL_BIN_DIR) + "/ostrel";

using testing_support::OwnXServer;

// Windows of the program can vanish between being listed and being asked for their name. Xlib's
// default handler ends the process on such an error, so the poll runs with this one, which drops
// it.
int ignore_x_errors(Display *, XErrorEvent *) { return 0; }

// A window without a title gives an empty string, which matches none of the titles looked for.
std::string window_name(Display *display, Window window)
{
	std::string result;
	char *name = nullptr;
	if(XFetchName(display, window, &name) && name) result = name;
	if(name) XFree(name);
	return result;
}

// The top-level window with that title, or 0.
Window find_window(Display *display, const char *title)
{
	// Only direct children of the root window are examined, so this needs a server where no window
	// manager wraps windows in frames. Titles are compared whole: "Ostrel" does not match "Ostrel:
	// Record".
	Window root_return, parent, *children = nullptr;
	unsigned int count = 0;
	Window found = 0;
	if(XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
	{
		for(unsigned int i = 0; i < count && !found; i++)
			if(window_name(display, children[i]) == title) found = children[i];
	}
	if(children) XFree(children);
	return found;
}

// The status stays -1 when the program did not exit by itself, that is after a timeout or a
// signal, so it cannot be mistaken for a real exit code.
struct Outcome
{
	int status = -1;
	int window_seen = 0;
	int timed_out = 0;
	int error_boxes = 0;
	std::string out;
	std::string err;
};

// Runs the program in cwd on the given display; the DISPLAY of its
// environment is display_env.  Its main window, once it shows, is closed.
Outcome run_ostrel(const std::vector<std::string> &args, const std::string &cwd,
				   const std::string &display, const std::string &display_env)
{
	Outcome outcome;
	std::string out_path = cwd + "/.stdout", err_path = cwd + "/.stderr";
	pid_t pid = fork();
	if(pid == 0)
	{
		// The child leaves by _exit, which skips the exit handlers and buffered output copied from
		// the test process. Code 126 means the folder change failed and 127, below, that the
		// program could not be started.
		if(chdir(cwd.c_str())) _exit(126);
		setenv("DISPLAY", display_env.c_str(), 1);
		// Output goes to files and not to pipes, so the program cannot block on a full pipe while
		// the parent is polling windows.
		int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(out, 1);
		dup2(err, 2);
		// execv wants an array of mutable pointers ending in null. The pointers refer to strings
		// owned by args and ostrel_program, which live until the program image is replaced.
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(ostrel_program.c_str()));
		for(const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}

	// The error handler is shared by the whole process, so the old one is kept and put back after
	// the connection is closed.
	XErrorHandler old_handler = XSetErrorHandler(ignore_x_errors);
	// Watches the real server whatever DISPLAY the child was given. If it cannot be opened, x is
	// null and the loop only waits for the program to end.
	Display *x = XOpenDisplay(display.c_str());
	int status = 0;
	Window last_error_box = 0;
	int close_again = 0;
	const bool ended = testing_support::wait_until(
		[&] {
			// WNOHANG makes waitpid return 0 while the program runs. Its return of pid also reaps
			// the child, so the loop must end at once and keep this status.
			if(waitpid(pid, &status, WNOHANG) == pid) return true;
			// The main window gets one close request when first seen. Further ones are sent only
			// after a dialog or an error box was closed and close_again was set.
			if(x && (!outcome.window_seen || close_again))
			{
				if(Window window = find_window(x, "Ostrel"))
				{
					outcome.window_seen = 1;
					close_again = 0;
					send_close(x, window);
				}
			}
			// A record dialog that the script left open is cancelled; the
			// recording then ends and the main window is closed again.
			if(x)
			{
				if(Window dialog = find_window(x, "Ostrel: Record"))
				{
					send_close(x, dialog);
					close_again = 1;
				}
			}
			// A file that does not load is reported in an error box, which the
			// user closes.  So is a close refused while the recording runs: the
			// main window is then closed again.
			if(x)
			{
				if(Window box = find_window(x, "Ostrel: Error"))
				{
					// A box can still be there on the next poll. Comparing its window with the
					// last one counts it once, although the close request is repeated.
					if(box != last_error_box) outcome.error_boxes++;
					last_error_box = box;
					send_close(x, box);
					// Before the main window has been seen no close was sent to it, so there is
					// none to repeat.
					if(outcome.window_seen) close_again = 1;
				}
			}
			return false;
		},
		std::chrono::seconds(120));
	// SIGKILL cannot be caught, so the blocking waitpid after it returns and leaves no zombie
	// process behind.
	if(!ended)
	{
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
		outcome.timed_out = 1;
	}
	if(x) XCloseDisplay(x);
	XSetErrorHandler(old_handler);
	// Only a normal exit has an exit status; after a signal WEXITSTATUS would mean nothing.
	if(!outcome.timed_out && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
	outcome.out = read_file(out_path);
	outcome.err = read_file(err_path);
	return outcome;
}

std::string rc_path() { return test_home() + "/.ostrel/ostrelrc"; }

bool exists(const std::string &path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0;
}

// Replaces "{cwd}", "{display}" and "{home}" in a text.
std::string expand(std::string text, const std::string &cwd, const std::string &display)
{
	// Replaces each key until none is left: with cwd "/tmp/x", "{cwd}/a.htal" becomes
	// "/tmp/x/a.htal". The search starts at the beginning each time, so a value must not contain
	// its own key or the loop would not end.
	for(auto [key, value] : { std::pair<std::string, std::string>{ "{cwd}", cwd },
							  { "{display}", display },
							  { "{home}", test_home() } })
		for(size_t at; (at = text.find(key)) != std::string::npos;)
			text.replace(at, key.size(), value);
	return text;
}

// The rows of the table fill these fields by position, so a field added or moved here needs the
// same change in every row.
struct ProgramCase
{
	const char *name;
	std::vector<std::string> args;
	// The rc file before the start; none: no file.
	std::optional<std::string> rc;
	// A script file "script" in the working folder; null: none.
	const char *script;
	// When set, the program gets a DISPLAY of ":4321", so it can reach the server only through its
	// -display argument.
	int bogus_display_env;
	int status;
	// Compared directly with window_seen, so it has to be 0 or 1.
	int window;
	// Texts standard output holds, in this order.
	std::vector<std::string> out_in_order;
	std::vector<std::string> out_never;
	std::vector<std::string> err_has;
	// The rc file afterwards: empty means it must not exist.
	std::vector<std::pair<std::string, std::string>> rc_after;
};

void PrintTo(const ProgramCase &c, std::ostream *os) { *os << c.name; }

class StartupProgram : public testing::TestWithParam<ProgramCase>
{};

TEST_P(StartupProgram, Runs)
{
	const ProgramCase &c = GetParam();
	OwnXServer server;
	ASSERT_FALSE(server.name.empty()) << "no X server";
	std::string cwd = make_temp_dir("cwd");
	if(c.rc)
	{
		// The ASSERT on mkdir means that the home folder has to be without ".ostrel" when a case
		// begins.
		ASSERT_EQ(mkdir((test_home() + "/.ostrel").c_str(), 0755), 0);
		ASSERT_TRUE(write_file(rc_path(), expand(*c.rc, cwd, server.name)));
	}
	if(c.script)
	{
		ASSERT_TRUE(write_file(cwd + "/script", c.script));
	}
	std::vector<std::string> args;
	for(const std::string &arg : c.args) args.push_back(expand(arg, cwd, server.name));

	Outcome outcome =
		run_ostrel(args, cwd, server.name, c.bogus_display_env ? ":4321" : server.name);

	ASSERT_FALSE(outcome.timed_out) << outcome.out << outcome.err;
	EXPECT_EQ(outcome.status, c.status) << outcome.err;
	EXPECT_EQ(outcome.window_seen, c.window);
	// Each search starts one character after the previous match, so the texts have to begin in the
	// given order, and the same text listed twice needs two occurrences. A text that is not found
	// leaves the position alone, so the later ones are still checked.
	size_t at = 0;
	for(const std::string &text : c.out_in_order)
	{
		size_t found = outcome.out.find(expand(text, cwd, server.name), at);
		EXPECT_NE(found, std::string::npos) << "\"" << text << "\" in order in:\n" << outcome.out;
		if(found != std::string::npos) at = found + 1;
	}
	for(const std::string &text : c.out_never)
		EXPECT_EQ(outcome.out.find(expand(text, cwd, server.name)), std::string::npos)
			<< outcome.out;
	for(const std::string &text : c.err_has)
		EXPECT_NE(outcome.err.find(text), std::string::npos) << outcome.err;
	// The banner comes first, on standard error.
	EXPECT_EQ(outcome.err.rfind("Ostrel", 0), 0u) << outcome.err;
	// A build with sanitizers writes its reports to standard error, where these two checks find
	// them even if the exit status is as expected.
	EXPECT_EQ(outcome.err.find("Sanitizer"), std::string::npos) << outcome.err;
	EXPECT_EQ(outcome.err.find("runtime error"), std::string::npos) << outcome.err;

	// Stands for a run that must not write the rc file: a file that was there is unchanged byte
	// for byte, and one that was not there has not appeared.
	if(c.rc_after.empty())
	{
		if(c.rc)
			EXPECT_EQ(read_file(rc_path()), expand(*c.rc, cwd, server.name));
		else
			EXPECT_FALSE(exists(rc_path()));
		return;
	}
	ASSERT_TRUE(exists(rc_path()));
	Defaults after(rc_path().c_str());
	after.load();
	for(const auto &[key, value] : c.rc_after)
		EXPECT_EQ(after.get(key.c_str(), std::string("(missing)")), expand(value, cwd, server.name))
			<< key;
	// Written by temporary file and rename: nothing is left beside it.
	std::string folder = test_home() + "/.ostrel";
	// With -a the listing includes hidden files, so a temporary file with a leading dot would be
	// noticed too.
	std::string listing = testing_support::command_output("ls -a " + folder);
	EXPECT_EQ(listing, ".\n..\nostrelrc\n") << listing;
}

const std::string usage_tail = " [-b script]\n";

// Runs that end before the main window opens expect window 0 and an empty rc_after. The meter
// widths follow 30 for each channel plus 60: two default channels give 120. In
// "RcChannelsLimitedAndKept" the 50 channels are limited to 10, which gives 360, while the rc file
// keeps the 50. The two record commands in "NewProjectThenRecord" that are rejected must be
// reported by Record, so "MainWindow::run_script" may not appear in the output.
INSTANTIATE_TEST_SUITE_P(
	Table, StartupProgram,
	testing::Values(
		ProgramCase{ "NoArgumentsNoRcFile",
					 {},
					 std::nullopt,
					 nullptr,
					 0,
					 0,
					 1,
					 {},
					 { "Couldn't open" },
					 {},
					 { { "CHANNELPOSITION0", "270" },
					   { "CHANNELPOSITION1", "90" },
					   { "CHANNELPOSITION3", "300" },
					   { "MWINDOWWIDTH", "640" },
					   { "MWINDOWHEIGHT", "263" },
					   { "CACHE_SIZE", "5" },
					   { "ZOOMSAMPLE", "1" },
					   { "METERW", "120" },
					   { "PLAYVIDEOW", "320" },
					   { "GLOBAL_PLUGIN_DIR", OSTREL_PLUGIN_BUILD_DIR },
					   { "LOCAL_PLUGIN_DIR", "" } } },
		ProgramCase{ "ScriptOptionLast",
					 { "a.htal", "-b" },
					 std::nullopt,
					 nullptr,
					 0,
					 1,
					 0,
					 {},
					 { "a.htal" },
					 { "-b expects a script filename to run\n" },
					 {} },
		ProgramCase{ "HelpAfterAFileName",
					 { "a.htal", "-h", "b.htal" },
					 std::nullopt,
					 nullptr,
					 0,
					 0,
					 0,
					 { "Usage:\n" + ostrel_program + usage_tail },
					 { "a.htal" },
					 {},
					 {} },
		ProgramCase{ "DisplayLastIsAFileName",
					 { "-display" },
					 std::nullopt,
					 nullptr,
					 0,
					 0,
					 1,
					 { "{cwd}/-display\n" },
					 {},
					 {},
					 { { "CHANNELPOSITION0", "270" } } },
		ProgramCase{ "DisplayNamesTheServer",
					 { "-display", "{display}" },
					 std::nullopt,
					 nullptr,
					 1,
					 0,
					 1,
					 {},
					 { "{display}" },
					 {},
					 { { "MWINDOWWIDTH", "640" } } },
		ProgramCase{
			"UnreachableDisplay",
			{ "-display", ":4321", "a.htal" },
			std::nullopt,
			nullptr,
			0,
			1,
			0,
			{},
			{ "a.htal" },
			{ "cannot open display \":4321\"", "main: the main window cannot open; Ostrel ends." },
			{} },
		ProgramCase{ "PlayWithAFile",
					 { "-play", "a.htal" },
					 std::nullopt,
					 nullptr,
					 0,
					 0,
					 0,
					 {},
					 { "a.htal" },
					 {},
					 {} },
		ProgramCase{ "RecordWithAnRcFile",
					 { "-record" },
					 "OUTCHANNELS 3\n",
					 nullptr,
					 0,
					 0,
					 0,
					 {},
					 {},
					 {},
					 {} },
		ProgramCase{ "TwoFilesInOrder",
					 { "b.htal", "a.htal" },
					 std::nullopt,
					 nullptr,
					 0,
					 0,
					 1,
					 { "{cwd}/b.htal\n", "{cwd}/a.htal\n" },
					 {},
					 {},
					 { { "CHANNELPOSITION1", "90" } } },
		ProgramCase{
			"NewProjectThenRecord",
			{ "-b", "script" },
			std::nullopt,
			"(new_project)\n(set_channels 4)\n(ok)\n(record)\n(set_audio_channels "
			"0)\n(bogus)\n(new_project)\n",
			0,
			0,
			1,
			{ "Invalid number of channels 0.\n",
			  "Record::run_script: Unrecognized command: bogus\n",
			  "Record::run_script: Unrecognized command: new_project\n" },
			{ "MainWindow::run_script" },
			{},
			{ { "OUTCHANNELS", "4" }, { "ATRACKS", "2" }, { "RECORDSESSIONCHANNELS", "2" } } },
		ProgramCase{ "ScriptRunsAfterTheNamedFiles",
					 { "one.htal", "-b", "script", "two.htal" },
					 std::nullopt,
					 "(marker)\n",
					 0,
					 0,
					 1,
					 { "{cwd}/one.htal\n", "{cwd}/two.htal\n",
					   "MainWindow::run_script: Unrecognized command: marker\n" },
					 {},
					 {},
					 { { "CHANNELPOSITION0", "270" } } },
		ProgramCase{ "MissingScriptRunsNothing",
					 { "-b", "/nonexistent/script" },
					 std::nullopt,
					 nullptr,
					 0,
					 0,
					 1,
					 {},
					 { "MainWindow::run_script" },
					 { "FileHTAL::read_from_file" },
					 { { "CHANNELPOSITION0", "270" } } },
		ProgramCase{ "RcChannelsLimitedAndKept",
					 {},
					 "OUTCHANNELS 50\nCHANNELPOSITION3 45\nZOOMY 32\n",
					 nullptr,
					 0,
					 0,
					 1,
					 {},
					 {},
					 {},
					 { { "OUTCHANNELS", "50" },
					   { "CHANNELPOSITION3", "45" },
					   { "METERW", "360" },
					   { "ZOOMY", "32" } } },
		ProgramCase{ "UnreadablePluginFolders",
					 { "-play" },
					 "GLOBAL_PLUGIN_DIR /nonexistent/global\nLOCAL_PLUGIN_DIR /nonexistent/local\n",
					 nullptr,
					 0,
					 0,
					 0,
					 { "Couldn't open global plugin directory.\n",
					   "Couldn't open local plugin directory.\n" },
					 {},
					 {},
					 {} },
		ProgramCase{ "PluginFoldersExpanded",
					 {},
					 "GLOBAL_PLUGIN_DIR ~/\nLOCAL_PLUGIN_DIR ~\n",
					 nullptr,
					 0,
					 0,
					 1,
					 {},
					 { "Couldn't open" },
					 {},
					 { { "GLOBAL_PLUGIN_DIR", "{home}/" }, { "LOCAL_PLUGIN_DIR", "{home}" } } }),
	[](const testing::TestParamInfo<ProgramCase> &info) { return std::string(info.param.name); });

} // namespace
