// The record command through the editor program itself: a script makes a
// new project and records a timed take from an OSS device path that names a
// FIFO fed by the test.  Closing the main window, as a window manager does,
// while the recording runs is refused with a message and the recording goes
// on; its take ends by itself at its duration and Save in the recording
// window pastes it.  Closing the main window then asks about the pasted
// take, and "No" ends the program.
#include <gtest/gtest.h>

#include "testhome.h"

#include "../gui/program_driver.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::test_home;
using testing_support::write_file;

namespace {

std::vector<char> pattern_bytes(long frames)
{
	std::vector<char> bytes;
	for(long i = 0; i < frames; i++)
		for(int c = 0; c < 2; c++)
		{
			auto v = static_cast<int16_t>((i * 37 + c * 5003) % 30000 - 15000);
			bytes.push_back(static_cast<char>(v & 0xff));
			bytes.push_back(static_cast<char>((v >> 8) & 0xff));
		}
	return bytes;
}

} // namespace

TEST(RecordProgram, ScriptedTimedTakeRecordsItsLengthAndTheProgramEnds)
{
	std::string dir = make_temp_dir("recprog");
	std::string fifo = dir + "/dsp.fifo", take = dir + "/take.wav";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	ASSERT_TRUE(program_driver::write_rc("AUDIOINDRIVER 0\nOSS_IN_DEVICE " + fifo +
										 "\nOSS_IN_CHANNELS 2\nOSS_IN_BITS 16\nRECORD_SPEED 8\n"
										 "PLAYBACK_BUFFER 1024\n"
										 // Windows that could lie over the Save button.
										 "METERVISIBLE 0\nVIDEOVISIBLE 0\n"));
	ASSERT_TRUE(write_file(dir + "/script",
						   "(new_project)(set_samplerate 8000)(set_atracks 1)(set_vtracks 0)(ok)\n"
						   "(record)(set_path " +
							   take +
							   ")(set_audio 1)(set_video 0)(set_format WAV)"
							   "(set_audio_channels 2)(ok)\n"
							   "(set_mode timed)(set_duration 1)(start_recording)"
							   "(quit_when_completed)(ok)\n"));

	program_driver::Session session;
	ASSERT_TRUE(session.launch(dir, { "-b", dir + "/script" }));
	const pid_t pid = session.program->pid;
	ASSERT_GT(pid, 0);
	program_driver::Screen screen(session.x);

	// The main window is closed as soon as the recording window shows,
	// before the device delivers anything.
	Display *x = session.x;
	auto deadline = std::chrono::steady_clock::now() + 60s;
	int status = -1, exited = 0, closed = 0, refused = 0, running = 0, saved = 0, fd = -1;
	int asked = 0;
	std::string refusal;
	// 16 fragments of 512 frames pass the duration of 8000.
	const long frames = 8192;
	std::vector<char> bytes = pattern_bytes(frames + 2048);
	size_t sent = 0;
	Window main = 0;
	while(std::chrono::steady_clock::now() < deadline)
	{
		if(waitpid(pid, &status, WNOHANG) == pid)
		{
			session.program->pid = -1;
			exited = 1;
			break;
		}
		if(!main) main = program_driver::named_window(x, "Ostrel");
		Window recording = program_driver::named_window(x, "Recording take.wav");
		if(!closed && main && recording)
		{
			program_driver::send_close(x, main);
			closed = 1;
		}
		// The refusal: an error box, which Return dismisses.
		if(closed && !refused)
			if(Window error = program_driver::named_window(x, "Ostrel: Error"))
			{
				refusal = program_driver::dump(x, error, dir + "/dump");
				screen.focus(error);
				screen.key(XK_Return);
				refused = 1;
			}
		// Fed once the take runs: the monitor pass before it would read
		// the pattern's start.
		if(refused && !running && recording)
			running = program_driver::dump(x, recording, dir + "/dump").find("look=running") !=
					  std::string::npos;
		if(running && fd < 0) fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
		// Once the take has ended at its length, Save: with two channels
		// the recording window's Save button lies at 50, 337.
		if(running && !saved && recording)
			if(program_driver::dump(x, recording, dir + "/dump").find("text=\"0:00:01.024\"") !=
			   std::string::npos)
			{
				// The click goes to whatever lies on top there.
				XRaiseWindow(x, recording);
				XSync(x, False);
				program_driver::click_in(screen, recording, 80, 352);
				saved = 1;
			}
		// The take is in the project: closing asks, and "No" ends.
		if(saved && !recording && !asked && !program_driver::named_window(x, "Ostrel: Question"))
		{
			program_driver::send_close(x, main);
			Window question = 0;
			if(program_driver::wait_until(
				   [&] { return (question = program_driver::named_window(x, "Ostrel: Question")); },
				   std::chrono::seconds(10)))
			{
				program_driver::dump(x, question, dir + "/dump");
				screen.focus(question);
				screen.key(XK_n);
				asked = 1;
			}
		}
		if(fd >= 0 && sent < bytes.size())
		{
			ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
			if(n > 0) sent += n;
		}
		std::this_thread::sleep_for(5ms);
	}
	if(fd >= 0) close(fd);
	std::string out = session.output();
	EXPECT_TRUE(refused) << out;
	EXPECT_NE(refusal.find("Can't quit while a recording is in progress."), std::string::npos)
		<< refusal;
	ASSERT_TRUE(exited) << out << "saved " << saved << " asked " << asked;
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_TRUE(saved) << out;

	EXPECT_EQ(
		testing_support::command_output(
			"ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
			"-of default=noprint_wrappers=1:nokey=1 '" +
			take + "' 2>/dev/null"),
		"pcm_s16le\n8000\n2\n" + std::to_string(frames) + "\n");
	std::string raw = testing_support::command_output("sox '" + take + "' -t s16 -L - 2>/dev/null");
	std::vector<char> expected = pattern_bytes(frames);
	EXPECT_TRUE(std::vector<char>(raw.begin(), raw.end()) == expected);
	// The recorder's settings went to the rc file at the program's end.
	std::string rc = read_file(test_home() + "/.ostrel/ostrelrc");
	EXPECT_NE(rc.find("RECORDPATH " + take + "\n"), std::string::npos) << rc;
	EXPECT_NE(rc.find("RECORDMODE 1\n"), std::string::npos) << rc;
}
