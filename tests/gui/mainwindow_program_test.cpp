// The main window of the real `ostrel` with the windows around it, on an X
// server of the test's own and driven with XTest: the level and video
// windows hidden by their keys with the Window menu following, the video
// window's keys reaching the main window, the shuttle item's label, a save
// that the file-size limit stops, a load of 10,000 tracks with the window
// answering, and a load or the preferences' OK during playback stopping it
// first.
#include <gtest/gtest.h>

#include "fifo_device.h"
#include "program_driver.h"
#include "sanitizer_build.h"

#include <dirent.h>
#include <sys/resource.h>

using testing_support::make_temp_dir;
using testing_support::read_file;

namespace {

using program_driver::Driver;
using program_driver::run;
using program_driver::Session;
using program_driver::wait_until;

// The check mark of the menu item of that label in the tree: 0, 1, or -1
// when no item has the label.
int checked(const std::string &tree, const std::string &label)
{
	const size_t at = tree.find("GX_MenuItem text=\"" + label + "\"");
	if(at == std::string::npos) return -1;
	const size_t end = tree.find('\n', at);
	const std::string line = tree.substr(at, end - at);
	const size_t mark = line.find(" checked=");
	return mark == std::string::npos ? -1 : line[mark + 9] - '0';
}

// A mapped top-level window whose title starts with the text, or 0.
Window titled(Display *x, const std::string &start)
{
	Window found = 0;
	program_driver::for_each_mapped(
		x, [&](Window w, const XWindowAttributes &, const std::string &title) {
			if(!found && title.rfind(start, 0) == 0) found = w;
		});
	return found;
}

const std::vector<std::string> titles_before_window = { "File",   "Edit",     "Audio", "Video",
														"Tracks", "Settings", "View" };
const std::vector<std::string> titles_before_settings = { "File", "Edit", "Audio", "Video",
														  "Tracks" };

} // namespace

// "w" in the level window and in the video window hides each and unticks
// its Window item; choosing the item shows the window again.  "l" in the
// video window toggles a label of the main window's project and a transport
// key there reaches the main window's transport.
TEST(MainWindowProgram, LevelAndVideoWindowsHideAndTheMenuFollows)
{
	const std::string dir = make_temp_dir("windows");
	Session session;
	ASSERT_TRUE(session.start(dir));
	Display *x = session.x;
	Driver driver(x);
	Window levels = 0, video = 0;
	ASSERT_TRUE(wait_until([&] { return (levels = driver.named("Ostrel: Levels")) != 0; }));
	ASSERT_TRUE(wait_until([&] { return (video = titled(x, "Ostrel: Video out")) != 0; }));
	std::string tree = session.tree();
	ASSERT_EQ(checked(tree, "Show Levels"), 1) << tree;
	ASSERT_EQ(checked(tree, "Show Video"), 1) << tree;

	// The windows' loops run before the keys go to them.
	program_driver::dump(x, levels, dir + "/dump");
	driver.focus(levels);
	driver.key(XK_w);
	EXPECT_TRUE(wait_until([&] { return !driver.named("Ostrel: Levels"); }));
	EXPECT_TRUE(wait_until([&] { return checked(session.tree(), "Show Levels") == 0; }));
	EXPECT_EQ(checked(session.tree(), "Show Video"), 1);
	// The item shows the window again with one choice.
	ASSERT_TRUE(driver.choose(session.main, titles_before_window, 1));
	EXPECT_TRUE(wait_until([&] { return driver.named("Ostrel: Levels") != 0; }));
	EXPECT_EQ(checked(session.tree(), "Show Levels"), 1);

	// "l" in the video window toggles a label at the cursor: one undo step.
	program_driver::dump(x, video, dir + "/dump");
	driver.focus(video);
	driver.key(XK_l);
	EXPECT_TRUE(wait_until([&] { return program_driver::has_item(session.tree(), "Undo Label"); }))
		<< session.output();
	driver.focus(video);
	driver.key(XK_w);
	EXPECT_TRUE(wait_until([&] { return !titled(x, "Ostrel: Video out"); }));
	EXPECT_TRUE(wait_until([&] { return checked(session.tree(), "Show Video") == 0; }));
	ASSERT_TRUE(driver.choose(session.main, titles_before_window, 2));
	EXPECT_TRUE(wait_until([&] { return titled(x, "Ostrel: Video out") != 0; }));
	EXPECT_EQ(checked(session.tree(), "Show Video"), 1);

	// The window manager's close hides the level window the same way.
	levels = driver.named("Ostrel: Levels");
	ASSERT_NE(levels, 0u);
	program_driver::send_close(x, levels);
	EXPECT_TRUE(wait_until([&] { return !driver.named("Ostrel: Levels"); }));
	EXPECT_TRUE(wait_until([&] { return checked(session.tree(), "Show Levels") == 0; }));

	// Shown and hidden states are what the rc file keeps.  The label is an
	// unsaved change: the quit question comes, and "No" ends.
	driver.focus(session.main);
	driver.key(XK_q);
	Window question = 0;
	ASSERT_TRUE(wait_until([&] { return (question = driver.named("Ostrel: Question")) != 0; }));
	program_driver::dump(x, question, dir + "/dump");
	driver.focus(question);
	driver.key(XK_n);
	EXPECT_EQ(session.program->wait_exit(), 0);
	const std::string rc = read_file(program_driver::rc_path());
	EXPECT_EQ(program_driver::rc_value(rc, "METERVISIBLE"), "0") << rc;
	EXPECT_EQ(program_driver::rc_value(rc, "VIDEOVISIBLE"), "1") << rc;
}

// The shuttle item reads "Slow Shuttle" at the fast speed 2.0 it starts
// with; choosing it sets 0.5 and it reads "Fast Shuttle"; choosing that
// goes back.
TEST(MainWindowProgram, ShuttleItemNamesTheSpeedInUse)
{
	const std::string dir = make_temp_dir("shuttle");
	Session session;
	ASSERT_TRUE(session.start(dir));
	Driver driver(session.x);
	ASSERT_TRUE(program_driver::has_item(session.tree(), "Slow Shuttle"));
	ASSERT_TRUE(driver.choose(session.main, titles_before_settings, 0));
	EXPECT_TRUE(
		wait_until([&] { return program_driver::has_item(session.tree(), "Fast Shuttle"); }));
	ASSERT_TRUE(driver.choose(session.main, titles_before_settings, 0));
	EXPECT_TRUE(
		wait_until([&] { return program_driver::has_item(session.tree(), "Slow Shuttle"); }));
	driver.focus(session.main);
	driver.key(XK_q);
	EXPECT_EQ(session.program->wait_exit(), 0);
	const std::string speed =
		program_driver::rc_value(read_file(program_driver::rc_path()), "SCRUB_SPEED");
	ASSERT_FALSE(speed.empty());
	EXPECT_FLOAT_EQ(std::stof(speed), 2.0f);
}

// Under a file-size limit smaller than the project a save fails with the
// cause in its error box; the editor lives on, the old file stays byte for
// byte and no temporary file is left beside it.
TEST(MainWindowProgram, SaveStoppedByTheFileSizeLimitKeepsTheOldFile)
{
	const std::string dir = make_temp_dir("fsize");
	const std::string wav = dir + "/tone.wav", project = dir + "/demo.htal";
	ASSERT_TRUE(run("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 0.5 sine 440"));
	std::string saved;
	{
		// The project file, and the tone's index, written without a limit.
		Session first;
		ASSERT_TRUE(first.start(dir, { wav }, "tone.wav"));
		Driver driver(first.x);
		ASSERT_TRUE(driver.choose(first.main, {}, 4));
		Window box = 0;
		ASSERT_TRUE(wait_until([&] { return (box = driver.named("Save")) != 0; }));
		program_driver::dump(first.x, box, dir + "/dump");
		driver.focus(box);
		driver.type(project);
		driver.key(XK_Return);
		ASSERT_TRUE(wait_until([&] { return driver.named("Ostrel: demo.htal") != 0; }));
		ASSERT_TRUE(wait_until([&] { return !(saved = read_file(project)).empty(); }));
		driver.focus(driver.named("Ostrel: demo.htal"));
		driver.key(XK_q);
		ASSERT_EQ(first.program->wait_exit(), 0);
	}

	Session session;
	ASSERT_TRUE(session.launch(dir, { project }));
	Driver driver(session.x);
	Window main = 0;
	ASSERT_TRUE(wait_until([&] { return (main = driver.named("Ostrel: demo.htal")) != 0; }));
	session.main = main;
	ASSERT_TRUE(session.wait_listed("demo.htal"));
	// Another track makes the project longer than the limit.
	driver.focus(main);
	driver.key(XK_t);
	ASSERT_TRUE(
		wait_until([&] { return program_driver::has_item(session.tree(), "Undo Add track"); }));
	// The limit is the old file's size, set on the running program (the
	// widget trees the test reads are files too: they wait until it goes).
	rlimit limit = {}, unlimited = { RLIM_INFINITY, RLIM_INFINITY };
	ASSERT_EQ(prlimit(session.program->pid, RLIMIT_FSIZE, nullptr, &unlimited), 0);
	limit.rlim_cur = saved.size();
	limit.rlim_max = unlimited.rlim_max;
	ASSERT_EQ(prlimit(session.program->pid, RLIMIT_FSIZE, &limit, nullptr), 0);
	driver.key(XK_s);
	Window error = 0;
	const bool shown = wait_until([&] { return (error = driver.named("Ostrel: Error")) != 0; });
	ASSERT_EQ(prlimit(session.program->pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
	ASSERT_TRUE(shown) << session.output();
	const std::string box = program_driver::dump(session.x, error, dir + "/dump");
	EXPECT_NE(box.find("Couldn't open " + project + ": File too large"), std::string::npos) << box;
	driver.focus(error);
	driver.key(XK_Return);
	EXPECT_TRUE(wait_until([&] { return !driver.named("Ostrel: Error"); }));
	// Alive: the main window answers and still holds the change.
	EXPECT_TRUE(program_driver::has_item(session.tree(), "Undo Add track"));
	EXPECT_EQ(read_file(project), saved);
	int temporaries = 0;
	if(DIR *folder = opendir(dir.c_str()))
	{
		while(dirent *entry = readdir(folder))
			if(std::string(entry->d_name).find(".tmp") != std::string::npos) temporaries++;
		closedir(folder);
	}
	EXPECT_EQ(temporaries, 0);
}

namespace {

// The lines of the patch bay and everything inside it.
std::string patch_bay(const std::string &tree)
{
	std::string result;
	size_t start = tree.find("class=PatchBayGUI");
	if(start == std::string::npos) return result;
	start = tree.rfind('\n', start) + 1;
	const size_t indent = tree.find_first_not_of(' ', start) - start;
	for(size_t at = start; at < tree.size();)
	{
		size_t end = tree.find('\n', at);
		if(end == std::string::npos) end = tree.size();
		const std::string line = tree.substr(at, end - at);
		if(at != start && line.find_first_not_of(' ') <= indent) break;
		result += line + "\n";
		at = end + 1;
	}
	return result;
}

} // namespace

// A phone's video (H.264 and AAC in a MOV, made by ffmpeg) loaded over a
// loaded project: the error box names the codecs, and the project keeps its
// tracks and its place in the recent loads.
TEST(MainWindowProgram, AFailedLoadNamesTheCauseAndKeepsTheProject)
{
	const std::string dir = make_temp_dir("failedload");
	const std::string wav = dir + "/tone.wav", phone = dir + "/phone.mov";
	ASSERT_TRUE(run("sox -n -r 8000 -b 16 -c 2 " + wav + " synth 0.5 sine 440"));
	ASSERT_TRUE(run("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine "
					"-t 1 -c:v libx264 -c:a aac " +
					phone));
	Session session;
	ASSERT_TRUE(session.start(dir, { wav }, "tone.wav"));
	Driver driver(session.x);
	const std::string before = patch_bay(session.tree());
	ASSERT_NE(before.find("class=PatchBayGUI"), std::string::npos);
	ASSERT_GT(program_driver::count_lines(before, "\n"), 2);

	driver.focus(session.main);
	driver.key(XK_o);
	Window box = 0;
	ASSERT_TRUE(wait_until([&] { return (box = driver.named("Load")) != 0; }));
	program_driver::dump(session.x, box, dir + "/dump");
	driver.focus(box);
	driver.type(phone);
	driver.key(XK_Return);
	Window error = 0;
	ASSERT_TRUE(wait_until([&] { return (error = driver.named("Ostrel: Error")) != 0; }))
		<< session.output();
	const std::string text = program_driver::dump(session.x, error, dir + "/dump");
	EXPECT_NE(text.find("Couldn't open " + phone + ": "), std::string::npos) << text;
	EXPECT_NE(text.find("avc1"), std::string::npos) << text;
	EXPECT_NE(text.find("mp4a"), std::string::npos) << text;
	driver.focus(error);
	driver.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !driver.named("Ostrel: Error"); }));

	const std::string after = session.tree();
	EXPECT_EQ(patch_bay(after), before);
	EXPECT_TRUE(program_driver::has_item(after, "tone.wav"));
	EXPECT_FALSE(program_driver::has_item(after, "phone.mov"));
	EXPECT_NE(driver.named("Ostrel"), 0u);
}

namespace {

// Types text into the box of the window at (x, y), replacing what it held.
void retype(Driver &driver, Window window, int x, int y, const std::string &text)
{
	driver.click_in(window, x + 5, y + 10);
	driver.clear_text();
	driver.type(text);
}

} // namespace

// "n" opens "Ostrel: New Project" with the rc file's values; Cancel keeps
// them; OK makes the project the window describes, as one undo step, and
// the values go to the rc file.  With Auto set the aspect boxes follow the
// output size.
TEST(MainWindowProgram, NewProjectWindowMakesTheProjectItDescribes)
{
	const std::string dir = make_temp_dir("newwindow");
	Session session;
	ASSERT_TRUE(session.start(dir));
	Driver driver(session.x);
	const std::string dump_path = dir + "/dump";

	// Cancel after a change leaves everything as it was.
	driver.focus(session.main);
	driver.key(XK_n);
	Window window = 0;
	ASSERT_TRUE(wait_until([&] { return (window = driver.named("Ostrel: New Project")) != 0; }));
	std::string tree = program_driver::dump(session.x, window, dump_path);
	program_driver::Geometry where;
	for(const char *text : { "text=\"Parameters for the new project:\"", "text=\"OK\"",
							 "text=\"Cancel\"", "text=\"Clone\"", "text=\"15.00\"" })
		EXPECT_TRUE(program_driver::find_object(tree, { text }, where)) << text << "\n" << tree;
	ASSERT_TRUE(program_driver::find_object(tree, { "text=\"44100\"" }, where)) << tree;
	EXPECT_EQ(where.x, 120);
	EXPECT_EQ(where.y, 120);
	EXPECT_EQ(where.w, 90);
	driver.focus(window);
	retype(driver, window, 120, 60, "3");
	driver.key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !driver.named("Ostrel: New Project"); }));

	driver.focus(session.main);
	driver.key(XK_n);
	ASSERT_TRUE(wait_until([&] { return (window = driver.named("Ostrel: New Project")) != 0; }));
	tree = program_driver::dump(session.x, window, dump_path);
	// The value of the cancelled pass did not stay.
	ASSERT_TRUE(program_driver::find_object(tree, { "GX_TextBox", "x=120 y=60" }, where));
	EXPECT_TRUE(program_driver::find_object(tree, { "text=\"2\"", "x=120 y=60" }, where)) << tree;
	driver.focus(window);
	retype(driver, window, 120, 60, "1");
	retype(driver, window, 330, 60, "1");
	retype(driver, window, 120, 120, "48000");
	// Auto, then an output of 720 x 576: 5:4.
	driver.click_in(window, 468, 193);
	retype(driver, window, 330, 150, "720");
	retype(driver, window, 420, 150, "576");
	tree = program_driver::dump(session.x, window, dump_path);
	EXPECT_TRUE(program_driver::find_object(tree, { "text=\"5\"", "x=330 y=180" }, where)) << tree;
	EXPECT_TRUE(program_driver::find_object(tree, { "text=\"4\"", "x=400 y=180" }, where)) << tree;
	// A track size of 641 x 481 is made even.
	retype(driver, window, 330, 120, "641");
	retype(driver, window, 420, 120, "481");
	driver.key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !driver.named("Ostrel: New Project"); }));

	// One video and one audio track, and the step to undo once the pass
	// has recorded it.
	ASSERT_TRUE(wait_until([&] {
		tree = session.tree();
		return program_driver::count_lines(patch_bay(tree), "class=TitlePatch") == 2 &&
			   program_driver::has_item(tree, "Undo New");
	})) << tree;
	EXPECT_NE(tree.find("text=\"Video 1\""), std::string::npos) << tree;
	EXPECT_NE(tree.find("text=\"Audio 1\""), std::string::npos) << tree;
	// Nothing is unsaved: Quit ends at once.
	driver.focus(session.main);
	driver.key(XK_q);
	EXPECT_EQ(session.program->wait_exit(), 0);
	const std::string rc = read_file(program_driver::rc_path());
	const std::pair<const char *, const char *> kept[] = {
		{ "ATRACKS", "1" },   { "VTRACKS", "1" },  { "SAMPLERATE", "48000" }, { "OUTPUTW", "720" },
		{ "OUTPUTH", "576" }, { "TRACKW", "641" }, { "AUTOASPECT", "1" },
	};
	for(const auto &[key, value] : kept)
		EXPECT_EQ(program_driver::rc_value(rc, key), value) << key << "\n" << rc;
	EXPECT_FLOAT_EQ(std::stof(program_driver::rc_value(rc, "ASPECTW")), 5.0f) << rc;
}

namespace {

// Pings the window's test hook and waits for its answer: the seconds it
// took, or -1 when none came within the limit.
double ping_seconds(Display *x, Window window, long serial, double limit)
{
	const Atom ping = XInternAtom(x, "GX_PING", False), pong = XInternAtom(x, "GX_PONG", False);
	const auto start = std::chrono::steady_clock::now();
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = ping;
	event.xclient.format = 32;
	event.xclient.data.l[0] = serial;
	XSendEvent(x, window, False, 0, &event);
	XFlush(x);
	auto answered = [&] {
		Atom type = 0;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char *data = nullptr;
		if(XGetWindowProperty(x, window, pong, 0, 1, False, AnyPropertyType, &type, &format, &count,
							  &after, &data) == Success &&
		   data)
		{
			const long value = count ? *reinterpret_cast<long *>(data) : 0;
			XFree(data);
			return value == serial;
		}
		return false;
	};
	if(!wait_until(answered, std::chrono::milliseconds(static_cast<long>(limit * 1000)))) return -1;
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// A project of 10,000 tracks loads in under 20 s, and the main window
// answers its test hook within 2 s at every moment of the load: the console
// window makes only the strips it shows, and the undo step of the load saves
// the project without a walk of the lists for every track.
TEST(MainWindowProgram, TenThousandTracksLoadWithTheWindowAnswering)
{
	// Under ThreadSanitizer the load alone takes minutes: the bounds below
	// say nothing there, and the same paths run in the smaller loads.
	if(testing_support::thread_sanitizer_build)
		GTEST_SKIP() << "answer times are not measured under ThreadSanitizer";
	const double slowdown = testing_support::build_slowdown;
	const std::string dir = make_temp_dir("bigload");
	const std::string project = dir + "/big.htal";
	std::string text = "<HTAL>\n<ASSETS>\n</ASSETS>\n<LABELS>\n</LABELS>\n"
					   "<AUDIO SAMPLERATE=44100 OUTCHANNELS=2>\n";
	for(int i = 0; i < 10000; i++)
		text += "<TRACK TYPE=AUDIO>\n<PATCH><PLAY><RECORD><AUTO><TITLE>Audio " +
				std::to_string(i + 1) + "</TITLE></PATCH>\n<MODULE>\n<TITLE>Audio " +
				std::to_string(i + 1) +
				"</TITLE>\n<PAN X=0 Y=0 PAN0=1.000000 PAN1=0.000000><FADE "
				"VALUE=0.000000>\n</MODULE>\n<EDITS>\n</EDITS>\n</TRACK>\n";
	text += "</HTAL>\n";
	ASSERT_TRUE(testing_support::write_file(project, text));
	// The widget tree of 10,000 patches is not written at every ping: its
	// temporary file cannot be made while a folder has its name.
	const std::string blocked = dir + "/dump.tmp";
	ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);

	Session session;
	ASSERT_TRUE(session.launch(dir, { project }));
	Driver driver(session.x);
	Window main = 0;
	// The title names the project as soon as its tracks start to load.
	ASSERT_TRUE(wait_until([&] {
		return (main = driver.named("Ostrel")) != 0 || (main = driver.named("Ostrel: big.htal"));
	}));
	session.main = main;
	const auto start = std::chrono::steady_clock::now();
	double worst = 0;
	long serial = 1000;
	bool loaded = false;
	auto checked = start;
	while(!loaded &&
		  std::chrono::steady_clock::now() - start < std::chrono::duration<double>(60 * slowdown))
	{
		const double seconds = ping_seconds(session.x, main, ++serial, 10 * slowdown);
		ASSERT_GE(seconds, 0) << "no answer within " << 10 * slowdown << " s";
		worst = std::max(worst, seconds);
		// Loaded once the recent loads list it: the tree, which holds every
		// patch, is read now and then.
		if(std::chrono::steady_clock::now() - checked > std::chrono::seconds(2) &&
		   driver.named("Ostrel: big.htal"))
		{
			checked = std::chrono::steady_clock::now();
			rmdir(blocked.c_str());
			const std::string tree = session.tree();
			loaded = program_driver::has_item(tree, "big.htal") &&
					 tree.find("text=\"Audio 10000\"") != std::string::npos;
			mkdir(blocked.c_str(), 0700);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	const double took =
		std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_TRUE(loaded);
	EXPECT_LT(took, 20.0 * slowdown);
	EXPECT_LT(worst, 2.0 * slowdown) << "the window did not answer for " << worst << " s";
	rmdir(blocked.c_str());
}

namespace {

// The rc file of a program whose playback device is a FIFO the test reads.
std::string playback_rc(const std::string &fifo, int video_visible)
{
	return "AUDIO_OUT_DRIVER 0\nOSS_OUT_DEVICE " + fifo +
		   "\nOUT_CHANNELS 2\nOUT_BITS 16\nSAMPLERATE 44100\nFRAMERATE 25\n"
		   "VIEW_FOLLOWS_PLAYBACK 0\nMETERVISIBLE 0\nHIDECONSOLE 1\nVIDEOVISIBLE " +
		   std::to_string(video_visible) + "\n";
}

// The look of the play button ("idle", "running", "stopped") in the tree.
std::string play_look(const std::string &tree)
{
	const size_t at = tree.find(" GX_ForwardButton class=");
	if(at == std::string::npos) return "";
	const size_t end = tree.find('\n', at);
	const std::string line = tree.substr(at, end - at);
	const size_t look = line.find(" look=");
	if(look == std::string::npos) return "";
	return line.substr(look + 6, line.find(' ', look + 6) - look - 6);
}

constexpr long second_bytes = 44100 * 4;

// A playing program with a six-second stereo tone and the FIFO device.
struct Playing
{
	explicit Playing(const char *name, int video_visible = 0)
		: dir(make_temp_dir(name)), wav(dir + "/tone.wav")
	{
		EXPECT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 6 sine 440 vol 0.5"));
		EXPECT_TRUE(program_driver::write_rc(playback_rc(dir + "/dsp", video_visible)));
		device = std::make_unique<testing_support::FifoDevice>(dir + "/dsp");
	}
	// Starts the program and its playback with the space key.
	testing::AssertionResult start_playing()
	{
		testing::AssertionResult started = session.start(dir, { wav }, "tone.wav");
		if(!started) return started;
		Driver driver(session.x);
		driver.focus(session.main);
		driver.key(XK_space);
		if(!wait_until([&] { return device->bytes > second_bytes; }))
			return testing::AssertionFailure() << "nothing played:\n" << session.output();
		if(play_look(session.tree()) != "running")
			return testing::AssertionFailure() << "the play button is not running";
		return testing::AssertionSuccess();
	}
	// The pass has ended: the play button idle, and nothing more reaches
	// the device.
	testing::AssertionResult stopped()
	{
		if(!wait_until([&] { return play_look(session.tree()) == "idle"; }))
			return testing::AssertionFailure()
				   << "the play button is " << play_look(session.tree());
		const long settled = device->settled();
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		if(device->bytes != settled)
			return testing::AssertionFailure() << "the device is still written";
		if(settled >= 6 * second_bytes)
			return testing::AssertionFailure() << "the whole tone played: " << settled;
		return testing::AssertionSuccess();
	}

	std::string dir, wav;
	std::unique_ptr<testing_support::FifoDevice> device;
	Session session;
};

} // namespace

// The transport keys in the video window reach the main window's transport:
// space plays, "k" stops.
TEST(MainWindowProgram, TransportKeysInTheVideoWindowPlayAndStop)
{
	Playing p("videokeys", 1);
	ASSERT_TRUE(p.session.start(p.dir, { p.wav }, "tone.wav"));
	Driver driver(p.session.x);
	Window video = 0;
	ASSERT_TRUE(
		wait_until([&] { return (video = titled(p.session.x, "Ostrel: Video out")) != 0; }));
	program_driver::dump(p.session.x, video, p.dir + "/dump");
	driver.focus(video);
	driver.key(XK_space);
	ASSERT_TRUE(wait_until([&] { return p.device->bytes > second_bytes; })) << p.session.output();
	EXPECT_EQ(play_look(p.session.tree()), "running");
	driver.focus(video);
	driver.key(XK_k);
	EXPECT_TRUE(p.stopped());
}

// Loading a file while the project plays stops the playback first; the new
// project's one track replaces the two of the old one.
TEST(MainWindowProgram, ALoadDuringPlaybackStopsItFirst)
{
	Playing p("loadplaying");
	const std::string mono = p.dir + "/mono.wav";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + mono + " synth 1 sine 220"));
	ASSERT_TRUE(p.start_playing());
	Driver driver(p.session.x);
	const std::string before = patch_bay(p.session.tree());
	EXPECT_NE(before.find("text=\"Audio 1\""), std::string::npos) << before;
	EXPECT_NE(before.find("text=\"Audio 2\""), std::string::npos) << before;

	driver.focus(p.session.main);
	driver.key(XK_o);
	Window box = 0;
	ASSERT_TRUE(wait_until([&] { return (box = driver.named("Load")) != 0; }));
	program_driver::dump(p.session.x, box, p.dir + "/dump");
	driver.focus(box);
	driver.type(mono);
	driver.key(XK_Return);
	ASSERT_TRUE(p.session.wait_listed("mono.wav"));
	EXPECT_TRUE(p.stopped());
	const std::string after = patch_bay(p.session.tree());
	EXPECT_NE(after.find("text=\"Audio 1\""), std::string::npos) << after;
	EXPECT_EQ(after.find("text=\"Audio 2\""), std::string::npos) << after;
}

// OK in the preferences window while the project plays: the playback stops
// before the new settings are put into effect, and the editor goes on.
TEST(MainWindowProgram, PreferencesOkDuringPlaybackStopsItFirst)
{
	Playing p("prefsplaying");
	ASSERT_TRUE(p.start_playing());
	Driver driver(p.session.x);
	// Settings, row 5: "Preferences...".
	ASSERT_TRUE(driver.choose(p.session.main, titles_before_settings, 5));
	Window prefs = 0;
	ASSERT_TRUE(wait_until([&] { return (prefs = driver.named("Ostrel: Preferences")) != 0; }));
	program_driver::dump(p.session.x, prefs, p.dir + "/dump");
	ASSERT_EQ(play_look(p.session.tree()), "running");
	// OK, in the command strip at (10, 370).
	driver.click_in(prefs, 10 + 10 + 15, 370 + 10 + 10);
	ASSERT_TRUE(wait_until([&] { return !driver.named("Ostrel: Preferences"); }));
	EXPECT_TRUE(p.stopped());
	// Play again starts a new pass.
	const long before = p.device->bytes;
	driver.focus(p.session.main);
	driver.key(XK_space);
	EXPECT_TRUE(wait_until([&] { return p.device->bytes > before + second_bytes; }));
}
