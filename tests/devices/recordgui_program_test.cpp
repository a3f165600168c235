// The recording window of the real `ostrel` on an X server of the test's
// own.  A script makes a project and opens the recording window on a new
// file without starting a take; the input is an OSS device path naming a
// FIFO that the test feeds with a known pattern.  The window's buttons and
// keys are driven with XTest and its displays read from the widget tree.
#include <gtest/gtest.h>

#include "../gui/program_driver.h"
#include "lmlstream.h"
#include "own_x_server.h"
#include "testhome.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using program_driver::Program;
using program_driver::wait_until;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

constexpr long FRAGMENT = 512;

std::vector<char> pattern_bytes(long first, long frames)
{
	std::vector<char> bytes;
	for(long i = first; i < first + frames; i++)
		for(int c = 0; c < 2; c++)
		{
			auto v = static_cast<int16_t>((i * 37 + c * 5003) % 30000 - 15000);
			bytes.push_back(static_cast<char>(v & 0xff));
			bytes.push_back(static_cast<char>((v >> 8) & 0xff));
		}
	return bytes;
}

// Writes what it is given into the FIFO whenever a reader has it open,
// reopening after the reader closed it.
class FifoFeeder
{
public:
	explicit FifoFeeder(const std::string &path) : path(path)
	{
		EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
		thread = std::thread([this] { feed(); });
	}
	~FifoFeeder()
	{
		done = 1;
		thread.join();
	}
	void push(const std::vector<char> &bytes)
	{
		std::lock_guard<std::mutex> hold(lock);
		pending.insert(pending.end(), bytes.begin(), bytes.end());
	}
	std::atomic<long> sent{ 0 };

private:
	void feed()
	{
		int fd = -1;
		while(!done)
		{
			if(fd < 0) fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
			if(fd < 0)
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
				continue;
			}
			std::unique_lock<std::mutex> hold(lock);
			if(pending.empty())
			{
				hold.unlock();
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
				continue;
			}
			ssize_t n = write(fd, pending.data(), pending.size());
			if(n > 0)
			{
				pending.erase(pending.begin(), pending.begin() + n);
				sent += n;
			}
			else if(n < 0 && errno == EPIPE)
			{
				close(fd);
				fd = -1;
			}
			hold.unlock();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		if(fd >= 0) close(fd);
	}

	std::string path;
	std::mutex lock;
	std::vector<char> pending;
	std::atomic<int> done{ 0 };
	std::thread thread;
};

// A mapped top-level window whose title starts with the text, or 0.
Window window_titled(Display *x, const std::string &start)
{
	Window found = 0;
	program_driver::for_each_mapped(
		x, [&](Window w, const XWindowAttributes &, const std::string &title) {
			if(!found && title.rfind(start, 0) == 0) found = w;
		});
	return found;
}

std::string line_with(const std::string &tree, const std::vector<std::string> &pieces)
{
	std::istringstream in(tree);
	for(std::string line; std::getline(in, line);)
	{
		bool all = true;
		for(const std::string &piece : pieces) all = all && line.find(piece) != std::string::npos;
		if(all) return line;
	}
	return "";
}

int count_lines(const std::string &tree, const std::string &piece)
{
	int count = 0;
	std::istringstream in(tree);
	for(std::string line; std::getline(in, line);) count += line.find(piece) != std::string::npos;
	return count;
}

std::string field(const std::string &line, const std::string &key)
{
	const size_t at = line.find(" " + key + "=");
	if(at == std::string::npos) return "";
	size_t from = at + key.size() + 2;
	if(from < line.size() && line[from] == '"')
		return line.substr(from + 1, line.find('"', from + 1) - from - 1);
	return line.substr(from, line.find(' ', from) - from);
}

// The program, its main window and its recording window, with the pattern
// ready to be fed.
struct Session
{
	// The default: two channels of sound into a WAV file.
	Session()
		: Session(
			  "take.wav", "(new_project)(set_samplerate 8000)(set_atracks 1)(set_vtracks 0)(ok)\n",
			  "(set_audio 1)(set_video 0)(set_format WAV)(set_audio_channels 2)(ok)\n(ok)\n", "")
	{
	}
	Session(const std::string &name, const std::string &project, const std::string &recording,
			const std::string &rc)
		: dir(make_temp_dir("recgui")),
		  fifo(dir + "/dsp.fifo"),
		  take(dir + "/" + name),
		  title("Recording " + name),
		  feeder(fifo)
	{
		mkdir((testing_support::test_home() + "/.ostrel").c_str(), 0700);
		EXPECT_TRUE(write_file(testing_support::test_home() + "/.ostrel/ostrelrc",
							   "AUDIOINDRIVER 0\nOSS_IN_DEVICE " + fifo +
								   "\nOSS_IN_CHANNELS 2\nOSS_IN_BITS 16\nRECORD_SPEED 8\n"
								   "PLAYBACK_BUFFER 1024\nTIME_FORMAT 2\n" +
								   rc));
		// Without recording commands the script only makes the project and
		// the test starts the recording through the record dialog.
		EXPECT_TRUE(write_file(dir + "/script", recording.empty() ? project
																  : project + "(record)(set_path " +
																		take + ")" + recording));
		program = std::make_unique<Program>(server.name, dir,
											std::vector<std::string>{ "-b", dir + "/script" });
		old_handler = XSetErrorHandler(program_driver::ignore_x_errors);
		x = XOpenDisplay(server.name.c_str());
	}
	~Session()
	{
		if(x) XCloseDisplay(x);
		XSetErrorHandler(old_handler);
	}

	bool open_main()
	{
		return x && wait_until([&] { return (main = program_driver::named_window(x, "Ostrel")); });
	}
	// Presses the button bar's Record button and waits for the dialog.
	bool open_dialog()
	{
		// The record button sits at 3, 3 of the button bar.
		const std::string bar =
			line_with(program_driver::dump(x, main, dir + "/dump"), { "class=ButtonBar " });
		if(bar.empty()) return false;
		program_driver::Driver driver(x);
		driver.focus(main);
		driver.click_in(main, atoi(field(bar, "x").c_str()) + 3 + 12,
						atoi(field(bar, "y").c_str()) + 3 + 12);
		return wait_until(
			[&] { return (dialog = program_driver::named_window(x, "Ostrel: Record")); });
	}
	// Types a key into the window.
	void key_in(Window in, KeySym sym)
	{
		program_driver::Driver driver(x);
		driver.focus(in);
		driver.key(sym);
	}
	void type_in(Window in, const std::string &text)
	{
		program_driver::Driver driver(x);
		driver.focus(in);
		driver.type(text);
	}
	// Opens the popup at the object and chooses its row.
	bool choose(Window in, const std::vector<std::string> &popup, int row)
	{
		if(!click_object(in, popup)) return false;
		program_driver::Driver driver(x);
		int px = 0, py = 0;
		if(!wait_until([&] { return driver.pane(px, py) != 0; })) return false;
		driver.click(px + 20, py + 2 + row * 20 + 10);
		return wait_until([&] { return driver.pane(px, py) == 0; });
	}
	bool open_windows()
	{
		if(!x) return false;
		return wait_until([&] { return (main = program_driver::named_window(x, "Ostrel")); }) &&
			   wait_until(
				   [&] { return (window = program_driver::named_window(x, title.c_str())); });
	}
	std::string tree() { return program_driver::dump(x, window, dir + "/dump"); }
	// The text of the title at (tx, ty) of the recording window.
	std::string title_at(int tx, int ty)
	{
		return field(line_with(tree(), { "GX_Title text=", " x=" + std::to_string(tx) +
															   " y=" + std::to_string(ty) + " " }),
					 "text");
	}
	std::string position() { return title_at(200, 137); }
	std::string end() { return title_at(200, 157); }
	double meter_level()
	{
		std::string level = field(line_with(tree(), { "GX_Meter " }), "level");
		return level.empty() ? -1 : atof(level.c_str());
	}
	void click(int wx, int wy)
	{
		program_driver::Driver driver(x);
		driver.click_in(window, wx, wy);
	}
	// A click in the middle of the object whose line holds the pieces.
	bool click_object(Window in, const std::vector<std::string> &pieces)
	{
		const std::string line = line_with(program_driver::dump(x, in, dir + "/dump"), pieces);
		if(line.empty()) return false;
		const int ox = atoi(field(line, "x").c_str()), oy = atoi(field(line, "y").c_str());
		const int ow = atoi(field(line, "w").c_str()), oh = atoi(field(line, "h").c_str());
		program_driver::Driver driver(x);
		// Without a window manager every window opens at 0, 0.
		XRaiseWindow(x, in);
		XSync(x, False);
		driver.click_in(in, ox + ow / 2, oy + oh / 2);
		return true;
	}
	bool click_button(const std::string &text)
	{
		return click_object(window, { "text=\"" + text + "\"" });
	}
	bool click_transport(const std::string &kind) { return click_object(window, { kind + " " }); }
	// Waits until the take runs (the Rec button looks running) or has
	// ended.
	bool take_runs(bool runs = true)
	{
		return wait_until([&] {
			return field(line_with(tree(), { "GX_RecButton " }), "look") ==
				   (runs ? "running" : "idle");
		});
	}
	void space()
	{
		program_driver::Driver driver(x);
		driver.focus(window);
		driver.key(XK_space);
	}
	// Closes the main window and waits for the program to end.
	int quit()
	{
		// A take that is still being closed refuses the quit with an error
		// box: it is closed and the quit asked again until the take has
		// ended.
		for(int attempt = 0; attempt < 30; attempt++)
		{
			program_driver::send_close(x, main);
			// A project that took a recording asks whether to save it.
			Window question = 0, refusal = 0;
			wait_until(
				[&] {
					question = program_driver::named_window(x, "Ostrel: Question");
					refusal = program_driver::named_window(x, "Ostrel: Error");
					return question || refusal;
				},
				std::chrono::seconds(5));
			if(question)
			{
				program_driver::Driver driver(x);
				driver.focus(question);
				driver.key(XK_n);
				break;
			}
			if(!refusal) break;
			program_driver::send_close(x, refusal);
			wait_until([&] { return !program_driver::named_window(x, "Ostrel: Error"); });
		}
		return program->wait_exit();
	}
	std::vector<char> written()
	{
		std::string raw =
			testing_support::command_output("sox '" + take + "' -t s16 -L - 2>/dev/null");
		return std::vector<char>(raw.begin(), raw.end());
	}
	std::string probe()
	{
		return testing_support::command_output(
			"ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
			"-of default=noprint_wrappers=1:nokey=1 '" +
			take + "' 2>/dev/null");
	}
	std::string output() { return read_file(dir + "/.stdout"); }

	testing_support::OwnXServer server;
	std::string dir, fifo, take, title;
	FifoFeeder feeder;
	std::unique_ptr<Program> program;
	XErrorHandler old_handler = nullptr;
	Display *x = nullptr;
	Window main = 0, window = 0, dialog = 0;
};

// The rc lines that make the record dialog start from these choices.
std::string dialog_rc(const std::string &path, const std::string &format, int video)
{
	return "RECORDPATH " + path + "\nRENDERFORMAT " + format + "\nRENDERAUDIO 1\nRENDERVIDEO " +
		   std::to_string(video) + "\nRECORDSESSIONCHANNELS 2\nRECORDTOTRACKS 1\n";
}

const std::string dialog_project =
	"(new_project)(set_samplerate 8000)(set_atracks 1)(set_vtracks 0)(ok)\n";

} // namespace

// Rec starts a take: the position and the end move and the meters show the
// level; Stop ends it and Save pastes it; the file holds what was fed.
TEST(RecordGUIProgram, RecStopSaveRecordsTheFedSamples)
{
	Session s;
	ASSERT_TRUE(s.open_windows()) << s.output();
	EXPECT_EQ(s.position(), "0");
	EXPECT_EQ(s.title_at(430, 177), "0");
	const long frames = 8 * FRAGMENT;
	ASSERT_TRUE(s.click_transport("GX_RecButton"));
	ASSERT_TRUE(s.take_runs()) << s.tree();
	s.feeder.push(pattern_bytes(0, frames));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(frames); })) << s.tree();
	EXPECT_EQ(s.end(), std::to_string(frames));
	EXPECT_GT(s.meter_level(), 0.1) << s.tree();
	ASSERT_TRUE(s.click_transport("GX_StopButton"));
	// The stopped take resets the meters.
	ASSERT_TRUE(wait_until([&] { return s.meter_level() == 0; })) << s.tree();
	ASSERT_TRUE(s.click_button("Save"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_EQ(s.probe(), "pcm_s16le\n8000\n2\n" + std::to_string(frames) + "\n");
	EXPECT_TRUE(s.written() == pattern_bytes(0, frames));
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// Space starts a take and space stops it; a second take goes on after the
// first, and a label made during it is in the project after Save.
TEST(RecordGUIProgram, SpaceStartsAndStopsAndLabelsArePasted)
{
	Session s;
	ASSERT_TRUE(s.open_windows()) << s.output();
	const int labels_before =
		count_lines(program_driver::dump(s.x, s.main, s.dir + "/dump"), "class=LabelToggle");
	s.space();
	ASSERT_TRUE(s.take_runs()) << s.tree();
	s.feeder.push(pattern_bytes(0, 4 * FRAGMENT));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(4 * FRAGMENT); }))
		<< s.tree();
	ASSERT_TRUE(s.click_button("Label"));
	ASSERT_TRUE(wait_until([&] { return s.title_at(400, 137) == std::to_string(4 * FRAGMENT); }))
		<< s.tree();
	s.space();
	ASSERT_TRUE(wait_until([&] { return s.meter_level() == 0; })) << s.tree();
	s.space();
	ASSERT_TRUE(s.take_runs()) << s.tree();
	s.feeder.push(pattern_bytes(4 * FRAGMENT, 2 * FRAGMENT));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(6 * FRAGMENT); }))
		<< s.tree();
	s.space();
	ASSERT_TRUE(wait_until([&] { return s.meter_level() == 0; })) << s.tree();
	ASSERT_TRUE(s.click_button("Save"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }));
	EXPECT_TRUE(s.written() == pattern_bytes(0, 6 * FRAGMENT));
	EXPECT_TRUE(wait_until([&] {
		return count_lines(program_driver::dump(s.x, s.main, s.dir + "/dump"),
						   "class=LabelToggle") == labels_before + 1;
	})) << program_driver::dump(s.x, s.main, s.dir + "/dump");
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// Cancel after a take asks before the file goes; "Yes, delete it" deletes
// it and closes the window.  Cancel before any take closes at once.
TEST(RecordGUIProgram, CancelAsksBeforeDeletingTheTake)
{
	Session s;
	ASSERT_TRUE(s.open_windows()) << s.output();
	ASSERT_TRUE(s.click_transport("GX_RecButton"));
	ASSERT_TRUE(s.take_runs()) << s.tree();
	s.feeder.push(pattern_bytes(0, 2 * FRAGMENT));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(2 * FRAGMENT); }))
		<< s.tree();
	ASSERT_TRUE(s.click_transport("GX_StopButton"));
	ASSERT_TRUE(wait_until([&] { return s.meter_level() == 0; }));
	ASSERT_EQ(access(s.take.c_str(), F_OK), 0);
	ASSERT_TRUE(s.click_button("Cancel"));
	Window confirm = 0;
	ASSERT_TRUE(wait_until([&] {
		return (confirm = program_driver::named_window(s.x, "Ostrel: Confirm"));
	})) << s.output();
	EXPECT_NE(line_with(program_driver::dump(s.x, confirm, s.dir + "/dump"),
						{ "text=\"Delete this file and cancel?\"" }),
			  "");
	ASSERT_TRUE(s.click_object(confirm, { "text=\"Yes, delete it\"" }));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_TRUE(wait_until([&] { return access(s.take.c_str(), F_OK) != 0; }));
	EXPECT_EQ(s.quit(), 0) << s.output();
}

TEST(RecordGUIProgram, CancelOnAnEmptyFileClosesWithoutAsking)
{
	Session s;
	ASSERT_TRUE(s.open_windows()) << s.output();
	ASSERT_TRUE(s.click_button("Cancel"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_EQ(program_driver::named_window(s.x, "Ostrel: Confirm"), 0u);
	// The file goes once the recording has ended, after its window.
	EXPECT_TRUE(wait_until([&] { return access(s.take.c_str(), F_OK) != 0; }));
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// With video from the screen the video-in monitor opens beside the
// recording window and shows the captured frames; a timed take of one
// second holds the frames of its duration.
TEST(RecordGUIProgram, VideoTakeOpensTheVideoInMonitor)
{
	testing_support::OwnXServer screen;
	ASSERT_FALSE(screen.name.empty());
	Session s("take.mov",
			  "(new_project)(set_samplerate 8000)(set_framerate 10)(set_atracks 0)(set_vtracks 1)"
			  "(set_trackw 64)(set_trackh 48)(ok)\n",
			  "(set_audio 0)(set_video 1)(set_format Quicktime)(ok)\n"
			  "(set_mode timed)(set_duration 1)(ok)\n",
			  "VIDEO_IN_DRIVER 2\nSCREENCAPTURE_DISPLAY " + screen.name + "\n");
	ASSERT_TRUE(s.open_windows()) << s.output();
	Window monitor = 0;
	ASSERT_TRUE(wait_until([&] { return (monitor = window_titled(s.x, "Ostrel: Video in ")); }))
		<< s.output();
	// Without audio the one-frame button is there.
	EXPECT_NE(line_with(s.tree(), { "GX_FrameRecButton " }), "");
	ASSERT_TRUE(s.click_transport("GX_RecButton"));
	// Frames past the duration of 8000 samples end the take by itself.
	ASSERT_TRUE(wait_until([&] { return s.position() == "8800"; })) << s.tree() << s.output();
	ASSERT_TRUE(s.click_button("Save"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_EQ(window_titled(s.x, "Ostrel: Video in "), 0u);
	EXPECT_EQ(testing_support::command_output(
				  "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
				  "stream=width,height,nb_read_frames -of default=noprint_wrappers=1:nokey=1 '" +
				  s.take + "' 2>/dev/null"),
			  "64\n48\n12\n");
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// A middle-button drag in the video-in monitor moves the capture: the
// screen is captured from where the drag put it, in the monitor pass and
// in the take, and the recorder keeps the translation for the next time.
// Closing the monitor clears the recording window's "Monitor video".
TEST(RecordGUIProgram, DragInTheMonitorMovesTheCapture)
{
	testing_support::OwnXServer screen;
	ASSERT_FALSE(screen.name.empty());
	// Red left of x 40, blue from there on.
	Display *painter = XOpenDisplay(screen.name.c_str());
	ASSERT_NE(painter, nullptr);
	for(int half = 0; half < 2; half++)
	{
		XSetWindowAttributes attributes{};
		attributes.override_redirect = True;
		attributes.background_pixel = half ? 0x0000ff : 0xff0000;
		Window w = XCreateWindow(painter, DefaultRootWindow(painter), half * 40, 0, half ? 600 : 40,
								 480, 0, CopyFromParent, InputOutput, CopyFromParent,
								 CWOverrideRedirect | CWBackPixel, &attributes);
		XMapWindow(painter, w);
	}
	XSync(painter, False);
	Session s("take.mov",
			  "(new_project)(set_samplerate 8000)(set_framerate 10)(set_atracks 0)(set_vtracks 1)"
			  "(set_trackw 64)(set_trackh 48)(ok)\n",
			  "(set_audio 0)(set_video 1)(set_format Quicktime)(ok)\n"
			  "(set_mode timed)(set_duration 1)(ok)\n",
			  "VIDEO_IN_DRIVER 2\nSCREENCAPTURE_DISPLAY " + screen.name + "\n");
	ASSERT_TRUE(s.open_windows()) << s.output();
	Window monitor = 0;
	ASSERT_TRUE(wait_until([&] { return (monitor = window_titled(s.x, "Ostrel: Video in ")); }))
		<< s.output();
	{
		program_driver::Driver driver(s.x);
		driver.focus(monitor);
		int ox = 0, oy = 0;
		driver.origin(monitor, ox, oy);
		// The canvas lies below the 30 pixels of the button bar.
		XTestFakeMotionEvent(s.x, 0, ox + 100, oy + 30 + 50, CurrentTime);
		XTestFakeButtonEvent(s.x, 2, True, CurrentTime);
		for(int step = 1; step <= 4; step++)
			XTestFakeMotionEvent(s.x, 0, ox + 100 + 5 * step, oy + 30 + 50, CurrentTime);
		XTestFakeButtonEvent(s.x, 2, False, CurrentTime);
		XFlush(s.x);
	}
	ASSERT_TRUE(s.click_transport("GX_RecButton"));
	ASSERT_TRUE(wait_until([&] { return s.position() == "8800"; })) << s.tree() << s.output();
	// "w" closes the monitor, and the recording window's box follows.
	auto monitor_box = [&] {
		return field(line_with(s.tree(), { "GX_CheckBox ", "text=\"Monitor video\"" }), "value");
	};
	EXPECT_EQ(monitor_box(), "1");
	s.key_in(monitor, XK_w);
	EXPECT_TRUE(wait_until([&] { return window_titled(s.x, "Ostrel: Video in ") == 0; }));
	EXPECT_TRUE(wait_until([&] { return monitor_box() == "0"; })) << s.tree();
	ASSERT_TRUE(s.click_button("Save"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	std::string rgb = testing_support::command_output(
		"ffmpeg -v error -i '" + s.take +
		"' -vf scale=in_range=full:out_range=full -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
	ASSERT_EQ(rgb.size() % (64 * 48 * 3), 0u);
	ASSERT_GT(rgb.size(), 0u);
	// Moved 20 to the right: the boundary at x 40 of the screen is at 20.
	for(size_t frame = 0; frame < rgb.size() / (64 * 48 * 3); frame++)
	{
		const unsigned char *p =
			reinterpret_cast<const unsigned char *>(rgb.data()) + frame * 64 * 48 * 3 + 24 * 64 * 3;
		EXPECT_GT(p[10 * 3], 200) << frame;
		EXPECT_LT(p[10 * 3 + 2], 60) << frame;
		EXPECT_LT(p[30 * 3], 60) << frame;
		EXPECT_GT(p[30 * 3 + 2], 200) << frame;
	}
	EXPECT_EQ(s.quit(), 0) << s.output();
	XCloseDisplay(painter);
	EXPECT_NE(
		read_file(testing_support::test_home() + "/.ostrel/ostrelrc").find("VIDEOMONITORX 20"),
		std::string::npos);
}

// "Swap fields" in the video-in monitor reaches the LML 33 board's
// capture: unticked, the take's frames hand out the board's second field
// first; ticked, in the board's order.  The board is a file of its stream,
// which the driver reads again from the start at its end.
TEST(RecordGUIProgram, SwapFieldsInTheMonitorReachesTheBoard)
{
	using lmlstream::Bytes;
	const Bytes f[] = { lmlstream::encode_field(0), lmlstream::encode_field(1) };
	std::vector<unsigned char> fields[2] = { lmlstream::decode(f[0]), lmlstream::decode(f[1]) };
	constexpr int W = lmlstream::W, H = 2 * lmlstream::H;
	for(int tick : { 0, 1 })
	{
		SCOPED_TRACE(tick);
		testing_support::OwnXServer screen;
		ASSERT_FALSE(screen.name.empty());
		const std::string board = make_temp_dir("board") + "/stream";
		Bytes stream;
		for(uint32_t sequence = 1; sequence <= 40; sequence++)
			stream += lmlstream::board_field(f[0], sequence) + f[1];
		ASSERT_TRUE(write_file(board, stream));
		Session s("take.mov",
				  "(new_project)(set_samplerate 8000)(set_framerate 10)(set_atracks 0)"
				  "(set_vtracks 1)(set_trackw " +
					  std::to_string(W) + ")(set_trackh " + std::to_string(H) + ")(ok)\n",
				  "(set_audio 0)(set_video 1)(set_format Quicktime)(ok)\n"
				  "(set_mode timed)(set_duration 1)(ok)\n",
				  "VIDEO_IN_DRIVER 3\nLML_IN_DEVICE " + board + "\nREVERSE_INTERLACE 0\n");
		ASSERT_TRUE(s.open_windows()) << s.output();
		Window monitor = 0;
		ASSERT_TRUE(wait_until([&] { return (monitor = window_titled(s.x, "Ostrel: Video in ")); }))
			<< s.output();
		auto swap_box = [&] {
			return field(line_with(program_driver::dump(s.x, monitor, s.dir + "/dump"),
								   { "GX_CheckBox ", "text=\"Swap fields\"" }),
						 "value");
		};
		ASSERT_EQ(swap_box(), "0");
		if(tick)
		{
			ASSERT_TRUE(s.click_object(monitor, { "GX_CheckBox ", "text=\"Swap fields\"" }));
			ASSERT_TRUE(wait_until([&] { return swap_box() == "1"; }));
		}
		ASSERT_TRUE(s.click_transport("GX_RecButton"));
		ASSERT_TRUE(wait_until([&] { return s.position() == "8800"; })) << s.tree() << s.output();
		ASSERT_TRUE(s.click_button("Save"));
		ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
			<< s.output();
		EXPECT_EQ(s.quit(), 0) << s.output();
		std::string rgb = testing_support::command_output(
			"ffmpeg -v error -i '" + s.take +
			"' -frames:v 1 -vf scale=interl=1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
		ASSERT_EQ(rgb.size(), static_cast<size_t>(W * H * 3));
		// The distance of the frame's rows from the fields in either order.
		long distance[2] = { 0, 0 };
		for(int order = 0; order < 2; order++)
			for(int y = 0; y < H; y++)
				for(int i = 0; i < W * 3; i++)
					distance[order] += std::abs(static_cast<unsigned char>(rgb[y * W * 3 + i]) -
												fields[(y + order) % 2][(y / 2) * W * 3 + i]);
		// Ticked: the first field on the even rows; unticked the other way.
		EXPECT_LT(4 * distance[tick ? 0 : 1], distance[tick ? 1 : 0])
			<< distance[0] << " " << distance[1];
		EXPECT_NE(read_file(testing_support::test_home() + "/.ostrel/ostrelrc")
					  .find("REVERSE_INTERLACE " + std::to_string(tick)),
				  std::string::npos);
	}
}

// Before any take the monitor pass reads the input: the meters move while
// the position stays, and nothing is written.
TEST(RecordGUIProgram, MetersMoveBeforeAnyTake)
{
	Session s;
	ASSERT_TRUE(s.open_windows()) << s.output();
	s.feeder.push(pattern_bytes(0, 8 * FRAGMENT));
	ASSERT_TRUE(wait_until([&] { return s.meter_level() > 0.1; })) << s.tree();
	EXPECT_EQ(s.position(), "0");
	EXPECT_EQ(field(line_with(s.tree(), { "GX_RecButton " }), "look"), "idle");
	ASSERT_TRUE(s.click_button("Cancel"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	// The file goes once the recording has ended, after its window.
	EXPECT_TRUE(wait_until([&] { return access(s.take.c_str(), F_OK) != 0; }));
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// Calibrate measures the DC offset of the input while the progress box
// "DC Offset" shows; its Cancel ends the measurement with every offset at
// 0, and a measurement let run shows each channel's mean.
TEST(RecordGUIProgram, CalibrateShowsItsProgressAndCancelEndsIt)
{
	Session s;
	ASSERT_TRUE(s.open_windows()) << s.output();
	auto offset_box = [&](int channel) {
		return field(line_with(s.tree(), { "GX_TextBox ",
										   " x=30 y=" + std::to_string(283 + 25 * channel) + " " }),
					 "text");
	};
	auto progress_box = [&] { return program_driver::named_window(s.x, "Ostrel: Progress"); };
	Window box = 0;
	ASSERT_TRUE(s.click_button("Calibrate"));
	ASSERT_TRUE(wait_until([&] { return (box = progress_box()) != 0; })) << s.output();
	EXPECT_NE(line_with(program_driver::dump(s.x, box, s.dir + "/dump"), { "text=\"DC Offset\"" }),
			  "");
	ASSERT_TRUE(s.click_object(box, { "text=\"Cancel\"" }));
	ASSERT_TRUE(wait_until([&] { return !progress_box(); })) << s.output();
	EXPECT_EQ(offset_box(0), "0");
	EXPECT_EQ(offset_box(1), "0");

	// Both channels at 100 and -50 for more than the measured length.
	std::vector<char> level;
	for(int i = 0; i < 140000; i++)
		for(int16_t v : { int16_t(100), int16_t(-50) })
		{
			level.push_back(static_cast<char>(v & 0xff));
			level.push_back(static_cast<char>((v >> 8) & 0xff));
		}
	// The cancelled measurement's thread may still be ending, and a click
	// then starts none: the click is given again until the box shows.
	ASSERT_TRUE(wait_until([&] {
		return s.click_button("Calibrate") &&
			   wait_until([&] { return progress_box() != 0; }, std::chrono::seconds(3));
	})) << s.output();
	s.feeder.push(level);
	EXPECT_TRUE(wait_until([&] { return !progress_box(); })) << s.output();
	EXPECT_TRUE(wait_until([&] { return offset_box(0) == "100" && offset_box(1) == "-50"; }))
		<< s.tree();
	ASSERT_TRUE(s.click_button("Cancel"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// Start Over asks, deletes the take and begins the file again: the next
// take is all the file holds.  A click on Fast reverse goes back to the
// label before the position.
TEST(RecordGUIProgram, StartOverBeginsTheFileAgain)
{
	Session s;
	ASSERT_TRUE(s.open_windows()) << s.output();
	ASSERT_TRUE(s.click_transport("GX_RecButton"));
	ASSERT_TRUE(s.take_runs()) << s.tree();
	s.feeder.push(pattern_bytes(0, 3 * FRAGMENT));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(3 * FRAGMENT); }))
		<< s.tree();
	ASSERT_TRUE(s.click_transport("GX_StopButton"));
	ASSERT_TRUE(s.take_runs(false)) << s.tree();
	ASSERT_TRUE(s.click_button("Start Over"));
	Window confirm = 0;
	ASSERT_TRUE(wait_until([&] {
		return (confirm = program_driver::named_window(s.x, "Ostrel: Confirm"));
	})) << s.output();
	EXPECT_NE(line_with(program_driver::dump(s.x, confirm, s.dir + "/dump"),
						{ "text=\"Delete this file and start over?\"" }),
			  "");
	ASSERT_TRUE(s.click_object(confirm, { "text=\"Yes, delete it\"" }));
	ASSERT_TRUE(wait_until([&] { return s.position() == "0" && s.end() == "0"; })) << s.output();

	ASSERT_TRUE(s.click_transport("GX_RecButton"));
	ASSERT_TRUE(s.take_runs()) << s.tree();
	s.feeder.push(pattern_bytes(100, 2 * FRAGMENT));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(2 * FRAGMENT); }))
		<< s.tree();
	ASSERT_TRUE(s.click_button("Label"));
	ASSERT_TRUE(s.click_transport("GX_StopButton"));
	ASSERT_TRUE(s.take_runs(false)) << s.tree();
	ASSERT_TRUE(s.click_transport("GX_RewindButton"));
	ASSERT_TRUE(wait_until([&] { return s.position() == "0"; })) << s.tree();
	ASSERT_TRUE(s.click_transport("GX_FastForwardButton"));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(2 * FRAGMENT); }))
		<< s.tree();
	ASSERT_TRUE(s.click_button("Save"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_TRUE(s.written() == pattern_bytes(100, 2 * FRAGMENT));
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// With a Video4Linux capture driver the video-in monitor carries the
// channel picker, whose channel button opens the channel editor; closing
// the recording window closes them all.
TEST(RecordGUIProgram, TheMonitorsChannelPickerOpensTheChannelEditor)
{
	Session s("take.mov",
			  "(new_project)(set_samplerate 8000)(set_framerate 10)(set_atracks 0)(set_vtracks 1)"
			  "(set_trackw 64)(set_trackh 48)(ok)\n",
			  "(set_audio 0)(set_video 1)(set_format Quicktime)(ok)\n(ok)\n",
			  // No capture device exists: the monitor shows nothing, but its
			  // controls are there.
			  "VIDEO_IN_DRIVER 0\nV4L_IN_DEVICE /nonexistent/video0\n");
	ASSERT_TRUE(s.open_windows()) << s.output();
	Window monitor = 0;
	ASSERT_TRUE(wait_until([&] { return (monitor = window_titled(s.x, "Ostrel: Video in ")); }))
		<< s.output();
	ASSERT_TRUE(s.click_object(monitor, { "class=ChannelButton" }))
		<< program_driver::dump(s.x, monitor, s.dir + "/dump");
	EXPECT_TRUE(wait_until([&] {
		return program_driver::named_window(s.x, "Ostrel: Channels") != 0;
	})) << s.output();
	ASSERT_TRUE(s.click_button("Cancel"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_TRUE(wait_until([&] {
		return !program_driver::named_window(s.x, "Ostrel: Channels") &&
			   !window_titled(s.x, "Ostrel: Video in ");
	}));
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// The Record button opens the record dialog; the path typed, WAV and 16
// bits chosen in the format tools and Do it open the recording window,
// whose take is in the file and pasted into the project.
TEST(RecordDialogProgram, TheDialogsChoicesMakeTheRecording)
{
	Session s("take.wav", dialog_project, "", dialog_rc("", "Quicktime", 0) + "RENDERBITS 24\n");
	ASSERT_TRUE(s.open_main()) << s.output();
	ASSERT_TRUE(s.open_dialog()) << s.output();
	const std::string before = program_driver::dump(s.x, s.dialog, s.dir + "/dump");
	EXPECT_NE(line_with(before, { "text=\"Number of audio channels to record:\"" }), "") << before;
	EXPECT_NE(line_with(before, { "class=RecordToTracks", "x=200 y=270", "value=1" }), "")
		<< before;
	ASSERT_TRUE(s.choose(s.dialog, { "class=FormatFormat", "text=\"Quicktime\"" }, 0));
	ASSERT_TRUE(s.click_object(s.dialog, { "text=\"Options...\"", "y=130" }));
	Window options = 0;
	ASSERT_TRUE(wait_until(
		[&] { return (options = program_driver::named_window(s.x, "Ostrel: File format")); }));
	ASSERT_TRUE(s.choose(options, { "class=FormatBits" }, 1))
		<< program_driver::dump(s.x, options, s.dir + "/dump");
	s.key_in(options, XK_Return);
	ASSERT_TRUE(
		wait_until([&] { return !program_driver::named_window(s.x, "Ostrel: File format"); }));
	ASSERT_TRUE(s.click_object(s.dialog, { "class=FormatPathText" }));
	s.type_in(s.dialog, s.take);
	s.key_in(s.dialog, XK_Return);
	ASSERT_TRUE(wait_until([&] {
		return (s.window = program_driver::named_window(s.x, s.title.c_str()));
	})) << s.output();

	const long frames = 4 * FRAGMENT;
	ASSERT_TRUE(s.click_transport("GX_RecButton"));
	ASSERT_TRUE(s.take_runs()) << s.tree();
	s.feeder.push(pattern_bytes(0, frames));
	ASSERT_TRUE(wait_until([&] { return s.position() == std::to_string(frames); })) << s.tree();
	ASSERT_TRUE(s.click_transport("GX_StopButton"));
	ASSERT_TRUE(s.take_runs(false)) << s.tree();
	ASSERT_TRUE(s.click_button("Save"));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, s.title.c_str()); }))
		<< s.output();
	EXPECT_EQ(s.probe(), "pcm_s16le\n8000\n2\n" + std::to_string(frames) + "\n");
	EXPECT_TRUE(s.written() == pattern_bytes(0, frames));
	// The paste is the project's last undo step.
	EXPECT_TRUE(wait_until([&] {
		return program_driver::has_item(program_driver::dump(s.x, s.main, s.dir + "/dump"),
										"Undo Record");
	})) << program_driver::dump(s.x, s.main, s.dir + "/dump");
	EXPECT_EQ(s.quit(), 0) << s.output();
	// The dialog's choices are the next recording's starting point.
	const std::string rc = read_file(testing_support::test_home() + "/.ostrel/ostrelrc");
	EXPECT_EQ(program_driver::rc_value(rc, "RECORDPATH"), s.take);
	EXPECT_EQ(program_driver::rc_value(rc, "RENDERFORMAT"), "WAV");
	EXPECT_EQ(program_driver::rc_value(rc, "RENDERBITS"), "16");
}

// Cancel records nothing and opens no recording window, but the dialog's
// choices are kept for the next one.
TEST(RecordDialogProgram, CancelRecordsNothing)
{
	Session s("take.wav", dialog_project, "", dialog_rc("", "WAV", 0));
	ASSERT_TRUE(s.open_main()) << s.output();
	ASSERT_TRUE(s.open_dialog()) << s.output();
	ASSERT_TRUE(s.click_object(s.dialog, { "class=FormatPathText" }));
	s.type_in(s.dialog, s.take);
	ASSERT_TRUE(s.click_object(s.dialog, { "text=\"Cancel\"" }));
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, "Ostrel: Record"); }));
	// A second press opens the dialog again: the first recording ended.
	ASSERT_TRUE(s.open_dialog()) << s.output();
	s.key_in(s.dialog, XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, "Ostrel: Record"); }));
	EXPECT_EQ(program_driver::named_window(s.x, s.title.c_str()), 0u);
	// Nothing was recorded.
	EXPECT_TRUE(wait_until([&] { return access(s.take.c_str(), F_OK) != 0; }));
	EXPECT_EQ(s.quit(), 0) << s.output();
	const std::string rc = read_file(testing_support::test_home() + "/.ostrel/ostrelrc");
	EXPECT_EQ(program_driver::rc_value(rc, "RECORDPATH"), s.take);
}

// The 'r' key opens the dialog too; an existing file asks before it is
// replaced, and Cancel there keeps it as it was.
TEST(RecordDialogProgram, AnExistingFileAsksAndCancelKeepsIt)
{
	Session s("take.wav", dialog_project, "", "");
	ASSERT_TRUE(write_file(s.take, "kept"));
	ASSERT_TRUE(write_file(testing_support::test_home() + "/.ostrel/ostrelrc",
						   read_file(testing_support::test_home() + "/.ostrel/ostrelrc") +
							   dialog_rc(s.take, "WAV", 0)));
	s.program.reset();
	s.program = std::make_unique<Program>(s.server.name, s.dir,
										  std::vector<std::string>{ "-b", s.dir + "/script" });
	ASSERT_TRUE(s.open_main()) << s.output();
	s.key_in(s.main, XK_r);
	ASSERT_TRUE(wait_until([&] {
		return (s.dialog = program_driver::named_window(s.x, "Ostrel: Record"));
	})) << s.output();
	s.key_in(s.dialog, XK_Return);
	Window question = 0;
	ASSERT_TRUE(wait_until([&] {
		return (question = program_driver::named_window(s.x, "Ostrel: Question"));
	})) << s.output();
	EXPECT_NE(line_with(program_driver::dump(s.x, question, s.dir + "/dump"),
						{ "text=\"Overwrite " + s.take + "?\"" }),
			  "");
	s.key_in(question, XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !program_driver::named_window(s.x, "Ostrel: Question"); }));
	EXPECT_EQ(program_driver::named_window(s.x, s.title.c_str()), 0u);
	EXPECT_EQ(read_file(s.take), "kept");
	EXPECT_EQ(s.quit(), 0) << s.output();
}

// Do it with choices that cannot be recorded shows an error box; closing
// it either ends the recording or brings the dialog back with the same
// values.
TEST(RecordDialogProgram, ChoicesThatFailShowAnErrorBox)
{
	struct Case
	{
		std::string path, format;
		int video;
		std::string message;
		bool dialog_again;
	};
	const std::string missing = "/nonexistent-folder/take.wav";
	const std::vector<Case> cases = {
		{ missing, "WAV", 0, "Couldn't open " + missing, false },
		{ "take.wav", "WAV", 1, "The format you selected doesn't support video.", true },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		Session s("take.wav", dialog_project, "", "");
		const std::string path = c.path[0] == '/' ? c.path : s.dir + "/" + c.path;
		const std::string rc = testing_support::test_home() + "/.ostrel/ostrelrc";
		ASSERT_TRUE(write_file(rc, read_file(rc) + dialog_rc(path, c.format, c.video)));
		s.program.reset();
		s.program = std::make_unique<Program>(s.server.name, s.dir,
											  std::vector<std::string>{ "-b", s.dir + "/script" });
		ASSERT_TRUE(s.open_main()) << s.output();
		ASSERT_TRUE(s.open_dialog()) << s.output();
		s.key_in(s.dialog, XK_Return);
		Window error = 0;
		ASSERT_TRUE(wait_until([&] {
			return (error = program_driver::named_window(s.x, "Ostrel: Error"));
		})) << s.output();
		EXPECT_NE(line_with(program_driver::dump(s.x, error, s.dir + "/dump"),
							{ "text=\"" + c.message + "\"" }),
				  "")
			<< program_driver::dump(s.x, error, s.dir + "/dump");
		s.key_in(error, XK_Return);
		ASSERT_TRUE(
			wait_until([&] { return !program_driver::named_window(s.x, "Ostrel: Error"); }));
		if(c.dialog_again)
		{
			ASSERT_TRUE(wait_until(
				[&] { return (s.dialog = program_driver::named_window(s.x, "Ostrel: Record")); }));
			const std::string tree = program_driver::dump(s.x, s.dialog, s.dir + "/dump");
			EXPECT_NE(line_with(tree, { "class=FormatPathText", "text=\"" + path + "\"" }), "")
				<< tree;
			EXPECT_NE(line_with(tree, { "class=FormatFormat", "text=\"WAV\"" }), "") << tree;
			s.key_in(s.dialog, XK_Escape);
			ASSERT_TRUE(
				wait_until([&] { return !program_driver::named_window(s.x, "Ostrel: Record"); }));
		}
		EXPECT_EQ(program_driver::named_window(s.x, s.title.c_str()), 0u);
		EXPECT_NE(access(path.c_str(), F_OK), 0);
		EXPECT_EQ(s.quit(), 0) << s.output();
	}
}
