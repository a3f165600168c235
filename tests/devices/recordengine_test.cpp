// Takes recorded from an OSS device path that names a FIFO fed by the test,
// written into WAV files that sox reads back, and pasted into the project.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "core/labels.h"
#include "core/undo.h"
#include "media/file.h"
#include "devices/audiolowlevel.h"
#include "devices/record.h"
#include "devices/recordaudio.h"
#include "devices/recordengine.h"
#include "gxkit/defaults.h"
#include "headless_project.h"
#include "ownxserver.h"
#include "testhome.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using testing_support::HeadlessProject;
using testing_support::make_temp_dir;

namespace {

constexpr auto HANG = 60s;
constexpr int RATE = 8000;
// 8000 Hz at speed 8 reads fragments of 512 frames.
constexpr long FRAGMENT = 512;

// Frame i of channel c in the test's pattern.
int16_t pattern_sample(long i, int c)
{
	return static_cast<int16_t>((i * 37 + c * 5003) % 30000 - 15000);
}

std::vector<char> pattern_bytes(long first, long frames)
{
	std::vector<char> bytes;
	for(long i = first; i < first + frames; i++)
		for(int c = 0; c < 2; c++)
		{
			int16_t v = pattern_sample(i, c);
			bytes.push_back(static_cast<char>(v & 0xff));
			bytes.push_back(static_cast<char>((v >> 8) & 0xff));
		}
	return bytes;
}

// Writes the bytes it is given into the FIFO once the capture opened it,
// then keeps it open and silent, so that further reads wait rather than
// end.  finish() closes it after what was given: the device then fails.
class FifoSource
{
public:
	FifoSource(const std::string &path, std::vector<char> bytes) : pending(std::move(bytes))
	{
		writer = std::async(std::launch::async, [this, path] {
			int fd = -1;
			while(fd < 0 && !done)
			{
				fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
				// No reader yet: the capture has not opened the device.
				if(fd < 0) std::this_thread::sleep_for(1ms);
			}
			size_t sent = 0;
			while(fd >= 0 && !done)
			{
				std::unique_lock<std::mutex> hold(lock);
				if(sent == pending.size())
				{
					if(closing) break;
					changed.wait_for(hold, 1ms);
					continue;
				}
				hold.unlock();
				pollfd p = { fd, POLLOUT, 0 };
				if(poll(&p, 1, 50) <= 0) continue;
				hold.lock();
				ssize_t n = write(fd, pending.data() + sent, pending.size() - sent);
				if(n > 0)
					sent += n;
				else if(errno != EAGAIN)
					break;
			}
			if(fd >= 0) close(fd);
			while(!done) std::this_thread::sleep_for(1ms);
		});
	}
	~FifoSource()
	{
		done = 1;
		writer.wait();
	}

	void push(const std::vector<char> &bytes)
	{
		std::lock_guard<std::mutex> hold(lock);
		pending.insert(pending.end(), bytes.begin(), bytes.end());
		changed.notify_all();
	}
	void finish()
	{
		std::lock_guard<std::mutex> hold(lock);
		closing = 1;
		changed.notify_all();
	}

private:
	std::mutex lock;
	std::condition_variable changed;
	std::vector<char> pending;
	int closing = 0;
	std::atomic<int> done{ 0 };
	std::future<void> writer;
};

// The project's markup after its asset list.
std::string from_labels(const std::string &text)
{
	size_t at = text.find("<LABELS>");
	return at == std::string::npos ? text : text.substr(at);
}

int thread_count()
{
	// ThreadSanitizer starts a thread of its own with the first thread made:
	// one made here first keeps it out of the counts that are compared.
	static const bool started = [] {
		std::thread([] {}).join();
		return true;
	}();
	(void)started;
	int count = 0;
	if(DIR *dir = opendir("/proc/self/task"))
	{
		while(dirent *entry = readdir(dir))
			if(entry->d_name[0] != '.') count++;
		closedir(dir);
	}
	return count;
}

int open_fds()
{
	int count = 0;
	if(DIR *dir = opendir("/proc/self/fd"))
	{
		while(dirent *entry = readdir(dir))
			if(entry->d_name[0] != '.') count++;
		closedir(dir);
	}
	return count;
}

// Descriptors of this process open on the file.
int fds_on(const std::string &path)
{
	int count = 0;
	if(DIR *dir = opendir("/proc/self/fd"))
	{
		while(dirent *entry = readdir(dir))
		{
			char target[4096];
			std::string link = std::string("/proc/self/fd/") + entry->d_name;
			ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
			if(n > 0 && std::string(target, n) == path) count++;
		}
		closedir(dir);
	}
	return count;
}

// Shared memory segments made by this process.
int own_segments()
{
	std::string table = testing_support::read_file("/proc/sysvipc/shm");
	std::string pid = " " + std::to_string(getpid()) + " ";
	int count = 0;
	for(size_t at = table.find(pid); at != std::string::npos; at = table.find(pid, at + 1)) count++;
	return count;
}

// A project, a recorder whose input is a FIFO, and a take run by a script.
struct Take
{
	Take() : dir(make_temp_dir("take")), fifo(dir + "/dsp.fifo"), path(dir + "/take.wav")
	{
		EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		project.mwindow.sample_rate = RATE;
		Preferences &p = project.preferences();
		p.record_speed = 8;
		p.playback_buffer = 1024;
		p.aconfig->audio_in_driver = AUDIO_OSS;
		p.aconfig->oss_in_channels = 2;
		p.aconfig->oss_in_bits = 16;
		snprintf(p.aconfig->oss_in_device, sizeof(p.aconfig->oss_in_device), "%s", fifo.c_str());
		project.mwindow.tracks->add_audio_track(0);
		project.mwindow.undo = new MainUndo(&project.mwindow);
		project.mwindow.defaults = &defaults;
	}
	~Take()
	{
		delete project.mwindow.undo;
		project.mwindow.undo = nullptr;
	}

	// The asset of a 16-bit stereo WAV at the project's rate.
	static void stereo_wav(Asset &asset)
	{
		asset.format = FILE_WAV;
		asset.audio_data = 1;
		asset.channels = 2;
		asset.sample_rate = RATE;
		asset.bits = 16;
		asset.signed_ = 1;
		asset.byte_order = 1;
	}

	// Starts the recording; `settings` are script commands before "ok".
	void start(const std::string &settings, const std::string &engine_part)
	{
		text = "(set_path " + path + ")(set_video 0)(set_audio_channels 2)" + settings + "(ok)" +
			   engine_part + "(start_recording)(ok)";
		script.read_from_string(text.c_str());
		record.set_script(&script);
		ASSERT_EQ(record.start(), 0);
	}

	// Waits for the recording to end; false when it hangs.
	bool finish()
	{
		auto joined = std::async(std::launch::async, [this] { record.join(); });
		return joined.wait_for(HANG) == std::future_status::ready;
	}

	// The samples of the written file as sox decodes them.
	std::vector<char> written()
	{
		std::string raw =
			testing_support::command_output("sox '" + path + "' -t s16 -L - 2>/dev/null");
		return std::vector<char>(raw.begin(), raw.end());
	}

	HeadlessProject project;
	std::string dir, fifo, path;
	Defaults defaults{ (make_temp_dir("rc") + "/ostrelrc").c_str() };
	Record record{ &defaults, &project.mwindow, 0, 0 };
	FileHTAL script{ '(', ')' };
	std::string text;
};

} // namespace

TEST(RecordEngine, FragmentFollowsRateAndSpeed)
{
	struct Case
	{
		int rate, speed;
		long fragment;
	};
	// Speeds of 0 or beyond the rate still give a fragment of one sample or
	// more.
	const Case cases[] = { { 8000, 8, 512 },    { 22050, 8, 2048 },   { 44100, 8, 4096 },
						   { 48000, 8, 4096 },  { 96000, 8, 8192 },   { 44100, 1, 32768 },
						   { 44100, 0, 32768 }, { 44100, 100000, 1 }, { 1, 1, 1 } };
	HeadlessProject project;
	Record record(nullptr, &project.mwindow, 0, 0);
	for(const Case &c : cases)
	{
		project.preferences().record_speed = c.speed;
		Asset asset;
		asset.sample_rate = c.rate;
		RecordEngine engine(&project.mwindow, &record, nullptr, &asset);
		EXPECT_EQ(engine.get_in_length(), c.fragment) << c.rate << " " << c.speed;
	}
	EXPECT_EQ(RecordAudio::write_length(4096, 4096), 4096);
	EXPECT_EQ(RecordAudio::write_length(512, 1100), 1536);
	EXPECT_EQ(RecordAudio::write_length(512, 0), 512);
}

// A held fast button: calls 1 to 19 wait 100 ms, 20 to 59 50 ms, 60 to
// 119 25 ms, 120 to 199 10 ms and every later call 5 ms.
TEST(RecordEngine, RepeatDelaysQuickenWhileHeld)
{
	HeadlessProject project;
	Record record(nullptr, &project.mwindow, 0, 0);
	Asset asset;
	RecordEngine engine(&project.mwindow, &record, nullptr, &asset);
	const std::pair<int, int> firsts[] = {
		{ 1, 100 }, { 20, 50 }, { 60, 25 }, { 120, 10 }, { 200, 5 }
	};
	for(int round = 0; round < 2; round++)
	{
		engine.reset_current_delay();
		std::vector<int> delays;
		for(int call = 1; call <= 400; call++) delays.push_back(engine.get_current_delay());
		for(size_t i = 0; i < std::size(firsts); i++)
		{
			int end = i + 1 < std::size(firsts) ? firsts[i + 1].first : 401;
			for(int call = firsts[i].first; call < end; call++)
				ASSERT_EQ(delays[call - 1], firsts[i].second) << "call " << call;
		}
	}
}

TEST(RecordEngine, LoopDurationInHoursMinutesAndSeconds)
{
	HeadlessProject project;
	Record record(nullptr, &project.mwindow, 0, 0);
	Asset asset;
	asset.sample_rate = 48000;
	RecordEngine engine(&project.mwindow, &record, nullptr, &asset);
	struct Case
	{
		long seconds, hr, min, sec;
	};
	const Case cases[] = {
		{ 10, 0, 0, 10 }, { 3725, 1, 2, 5 }, { 0, 0, 0, 0 }, { 86399, 23, 59, 59 }
	};
	for(const Case &c : cases)
	{
		record.duration = c.seconds * 48000 + 47999;
		EXPECT_EQ(engine.get_loop_hr(), c.hr) << c.seconds;
		EXPECT_EQ(engine.get_loop_min(), c.min) << c.seconds;
		EXPECT_EQ(engine.get_loop_sec(), c.sec) << c.seconds;
	}
}

TEST(RecordEngine, ModeNames)
{
	EXPECT_EQ(RecordEngine::text_to_mode("LOOP"), RECORD_LOOP);
	EXPECT_EQ(RecordEngine::text_to_mode("Timed"), RECORD_TIMED);
	EXPECT_EQ(RecordEngine::text_to_mode("untimed"), RECORD_UNTIMED);
	EXPECT_EQ(RecordEngine::text_to_mode("x"), RECORD_UNTIMED);
	char text[16] = "kept";
	RecordEngine::mode_to_text(text, 7);
	EXPECT_STREQ(text, "kept");
	for(int mode : { RECORD_UNTIMED, RECORD_TIMED, RECORD_LOOP })
	{
		RecordEngine::mode_to_text(text, mode);
		EXPECT_EQ(RecordEngine::text_to_mode(text), mode) << text;
	}
	RecordEngine::mode_to_text(text, RECORD_LOOP);
	EXPECT_STREQ(text, "Loop");
}

// An untimed take holds exactly what the device delivered, and is pasted
// into the project as one undo step.
TEST(RecordEngine, UntimedTakeIsTheDevicePatternAndPastesAsOneUndoStep)
{
	Take take;
	const long frames = 6 * FRAGMENT;
	std::string before = take.project.text();
	int threads = thread_count();
	int segments = own_segments();
	{
		FifoSource source(take.fifo, pattern_bytes(0, frames));
		take.start("", "");
		take.record.wait_for_samples_read(frames);
		take.record.stop_recording();
		ASSERT_TRUE(take.finish());
	}
	EXPECT_EQ(take.written(), pattern_bytes(0, frames));
	EXPECT_EQ(thread_count(), threads);
	EXPECT_EQ(own_segments(), segments);

	std::string after = take.project.text();
	EXPECT_NE(
		after.find("SAMPLES=" + std::to_string(frames) + " CHANNEL=0>\n<FILE SRC=" + take.path),
		std::string::npos)
		<< after;
	EXPECT_EQ(take.record.audio_start, 0);
	EXPECT_EQ(take.record.audio_end, frames);
	ASSERT_EQ(take.project.mwindow.undo->undo(), 0);
	// The undo step is of the edits: the file stays listed among the assets.
	EXPECT_EQ(from_labels(take.project.text()), from_labels(before));
}

// A timed take ends by itself on the first fragment past its duration.
TEST(RecordEngine, TimedTakeLengths)
{
	struct Case
	{
		long duration, frames;
	};
	const Case cases[] = { { 0, 512 }, { 511, 512 }, { 512, 1024 }, { 1500, 1536 } };
	for(const Case &c : cases)
	{
		Take take;
		take.defaults.update("RECORDLOOPDURATION", c.duration);
		{
			// More than the take needs: what it reads is decided by its duration.
			FifoSource source(take.fifo, pattern_bytes(0, c.frames + FRAGMENT));
			take.start("", "(set_mode timed)");
			ASSERT_TRUE(take.finish()) << c.duration;
		}
		EXPECT_EQ(take.written(), pattern_bytes(0, c.frames)) << c.duration;
		EXPECT_EQ(take.record.audio_end, c.frames) << c.duration;
	}
}

TEST(RecordEngine, ScriptDurationIsInSeconds)
{
	Take take;
	const long frames = (RATE / FRAGMENT + 1) * FRAGMENT;
	{
		FifoSource source(take.fifo, pattern_bytes(0, frames));
		take.start("", "(set_mode timed)(set_duration 1)(quit_when_completed)");
		ASSERT_TRUE(take.finish());
	}
	EXPECT_EQ(take.record.duration, RATE);
	EXPECT_EQ(take.written(), pattern_bytes(0, frames));
}

// A looping take goes back to the file's start each time it passes its
// duration: the file holds the newest fragments over the older ones.
TEST(RecordEngine, LoopingTakeOverwritesFromTheStart)
{
	Take take;
	take.defaults.update("RECORDLOOPDURATION", 1000L);
	{
		FifoSource source(take.fifo, pattern_bytes(0, 5 * FRAGMENT));
		take.start("", "(set_mode loop)");
		take.record.wait_for_samples_read(5 * FRAGMENT);
		take.record.stop_recording();
		ASSERT_TRUE(take.finish());
	}
	std::vector<char> expected = pattern_bytes(4 * FRAGMENT, FRAGMENT);
	std::vector<char> second = pattern_bytes(3 * FRAGMENT, FRAGMENT);
	expected.insert(expected.end(), second.begin(), second.end());
	EXPECT_EQ(take.written(), expected);
}

// A stop while the device delivers nothing releases the waiting read; an
// empty take is deleted and the project left alone.
TEST(RecordEngine, StopWhileWaitingReleasesAndDropsTheEmptyTake)
{
	Take take;
	std::string before = take.project.text();
	int threads = thread_count();
	int segments = own_segments();
	{
		FifoSource source(take.fifo, {});
		take.start("", "");
		take.record.wait_for_samples_read(0);
		take.record.stop_recording();
		ASSERT_TRUE(take.finish());
	}
	EXPECT_NE(access(take.path.c_str(), F_OK), 0);
	EXPECT_EQ(take.project.text(), before);
	EXPECT_EQ(take.project.mwindow.undo->undo(), 0);
	EXPECT_EQ(take.project.text(), before);
	EXPECT_EQ(thread_count(), threads);
	EXPECT_EQ(own_segments(), segments);
	EXPECT_EQ(take.record.busy, 0);
}

// Unknown names in the script keep the previous format and sample format.
TEST(RecordEngine, UnknownFormatNamesKeepThePreviousChoice)
{
	MainWindow mwindow;
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	Record record(&defaults, &mwindow, 0, 0);
	FileHTAL script('(', ')');
	script.read_from_string("(set_format NOPE)(set_audio_compression 7)(set_audio_compression 24)");
	record.set_script(&script);
	record.load_defaults();
	testing::internal::CaptureStdout();
	record.run_script();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out, "Invalid file format NOPE.  See the menu for possible file formats.\n"
				   "Invalid audio compressor 7.  See the menu for possible compressors.\n");
	EXPECT_STREQ(record.format, "WAV");
	EXPECT_EQ(record.bits, 24);
}

// A file that cannot be opened again after a start over takes no more
// takes, rather than capturing into a closed file.
TEST(RecordEngine, StartOverOnAFileThatWontReopenRefusesTakes)
{
	Take take;
	Asset asset((take.dir + "/no/such/folder/take.wav").c_str());
	asset.format = FILE_WAV;
	asset.audio_data = 1;
	asset.channels = 2;
	asset.sample_rate = RATE;
	asset.bits = 16;
	File file;
	RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
	testing::internal::CaptureStdout();
	EXPECT_EQ(engine.start_over(), 1);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("RecordEngine::start_over: Couldn't open " + std::string(asset.path)),
			  std::string::npos)
		<< out;
	EXPECT_EQ(engine.start_saving(), 0);
	EXPECT_EQ(engine.recording.load(), 0);
	EXPECT_EQ(engine.wait_for_completion(), 0);
}

// Labels marked during a take land in the project at their places in the
// take; labels taken over from the project are not pasted twice, and undo
// takes the take and its labels back.
TEST(RecordEngine, LabelsMarkedDuringATakeArePastedWithIt)
{
	struct Case
	{
		int follow;
		std::vector<long> after;
	};
	// The take is pasted at 0; the project has a label at 100.
	const Case cases[] = { { 0, { 100, 2 * FRAGMENT } },
						   { 1, { 2 * FRAGMENT, 100 + 6 * FRAGMENT } } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.follow);
		Take take;
		take.project.add_timebar();
		take.project.mwindow.labels_follow_edits = c.follow;
		take.project.mwindow.timebar->toggle_label(100);
		std::string before = take.project.text();
		{
			FifoSource source(take.fifo, pattern_bytes(0, 2 * FRAGMENT));
			take.start("", "");
			take.record.wait_for_samples_read(2 * FRAGMENT);
			take.record.toggle_label();
			source.push(pattern_bytes(2 * FRAGMENT, 3 * FRAGMENT));
			take.record.wait_for_samples_read(5 * FRAGMENT);
			// Marked and taken back.
			take.record.toggle_label();
			take.record.toggle_label();
			source.push(pattern_bytes(5 * FRAGMENT, FRAGMENT));
			take.record.wait_for_samples_read(6 * FRAGMENT);
			take.record.stop_recording();
			ASSERT_TRUE(take.finish());
		}
		EXPECT_EQ(take.written(), pattern_bytes(0, 6 * FRAGMENT));
		std::vector<long> labels;
		for(Label *l = take.project.mwindow.timebar->labels->first; l; l = l->next)
			labels.push_back(l->position);
		EXPECT_EQ(labels, c.after);
		ASSERT_EQ(take.project.mwindow.undo->undo(), 0);
		EXPECT_EQ(from_labels(take.project.text()), from_labels(before));
	}
}

// A pause ends the capture and closes the device with every sample read in
// the file; the take goes on after it when resumed.
TEST(RecordEngine, PausedAndResumedTakeHoldsEverySample)
{
	Take take;
	int fds = open_fds();
	{
		FifoSource source(take.fifo, pattern_bytes(0, 2 * FRAGMENT));
		take.start("", "");
		take.record.wait_for_samples_read(2 * FRAGMENT);
		EXPECT_EQ(fds_on(take.fifo), 2);
		take.record.pause_recording();
		// Paused: the device is closed; only the test's writer holds it.
		EXPECT_EQ(fds_on(take.fifo), 1);
		take.record.resume_recording();
		source.push(pattern_bytes(2 * FRAGMENT, 3 * FRAGMENT));
		take.record.wait_for_samples_read(3 * FRAGMENT);
		take.record.stop_recording();
		ASSERT_TRUE(take.finish());
	}
	EXPECT_EQ(take.written(), pattern_bytes(0, 5 * FRAGMENT));
	EXPECT_EQ(take.record.audio_end, 5 * FRAGMENT);
	EXPECT_EQ(open_fds(), fds);
}

// A device that stops delivering mid-take is reported and the take goes
// on: what it did not deliver is silence, at the pace of the clock, until
// the take is stopped.
TEST(RecordEngine, ADeviceFailingMidTakeGoesOnWithSilence)
{
	Take take;
	const long frames = 3 * FRAGMENT + 100;
	{
		FifoSource source(take.fifo, pattern_bytes(0, frames));
		source.finish();
		testing::internal::CaptureStderr();
		take.start("", "");
		take.record.wait_for_samples_read(6 * FRAGMENT);
		take.record.set_done(0);
		ASSERT_TRUE(take.finish());
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_NE(err.find("AudioDevice::read_buffer"), std::string::npos) << err;
	}
	std::vector<char> written = take.written();
	ASSERT_GE(written.size(), 6u * FRAGMENT * 4);
	EXPECT_EQ(written.size() % (FRAGMENT * 4), 0u);
	std::vector<char> expected = pattern_bytes(0, frames);
	expected.resize(written.size(), 0);
	EXPECT_EQ(written, expected);
	EXPECT_NE(take.project.text().find(take.path), std::string::npos);
}

// Stops, pauses and closes in every order, a hundred times over, leave no
// thread, descriptor or segment behind, and every kept take is whole.
TEST(RecordEngine, AHundredStopsPausesAndClosesLeaveNothingOpen)
{
	Take take;
	int threads = thread_count(), fds = open_fds(), segments = own_segments();
	for(int round = 0; round < 100; round++)
	{
		SCOPED_TRACE(round);
		const int action = round % 4;
		{
			FifoSource source(take.fifo, pattern_bytes(0, FRAGMENT));
			take.text = "(set_path " + take.path +
						")(set_video 0)(set_paste_output 0)(ok)"
						"(start_recording)(ok)";
			take.script.read_from_string(take.text.c_str());
			take.record.set_script(&take.script);
			ASSERT_EQ(take.record.start(), 0);
			take.record.wait_for_samples_read(FRAGMENT);
			if(action >= 1) take.record.pause_recording();
			if(action == 2) take.record.resume_recording();
			if(action == 3)
				take.record.set_done(round % 8 == 3);
			else
				take.record.stop_recording();
			ASSERT_TRUE(take.finish());
		}
		const bool dropped = action == 3 && round % 8 == 3;
		EXPECT_EQ(access(take.path.c_str(), F_OK) == 0, !dropped);
		if(!dropped && round % 10 < 4)
		{
			EXPECT_EQ(take.written(), pattern_bytes(0, FRAGMENT));
		}
	}
	EXPECT_EQ(thread_count(), threads);
	EXPECT_EQ(open_fds(), fds);
	EXPECT_EQ(own_segments(), segments);
	EXPECT_EQ(take.record.busy, 0);
}

// A full disk ends the take: what was written before stays a whole file,
// and the message says why.
TEST(RecordEngine, AFullDiskEndsTheTakeWithAWholeFile)
{
	Take take;
	// The file may grow past its header by two write buffers and a bit.
	const rlim_t limit = 44 + 2 * 4096 + 1000;
	rlimit saved{};
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	auto old_handler = signal(SIGXFSZ, SIG_IGN);
	testing::internal::CaptureStdout();
	{
		FifoSource source(take.fifo, pattern_bytes(0, 10 * FRAGMENT));
		rlimit small = saved;
		small.rlim_cur = limit;
		ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
		take.start("", "");
		bool ended = take.finish();
		setrlimit(RLIMIT_FSIZE, &saved);
		ASSERT_TRUE(ended);
	}
	std::string out = testing::internal::GetCapturedStdout();
	signal(SIGXFSZ, old_handler);
	EXPECT_NE(out.find("RecordAudio::run: No space left on disk.\n"), std::string::npos) << out;
	// Every frame that fitted, the last write's part included.
	const long frames = (limit - 44) / 4;
	EXPECT_EQ(take.written(), pattern_bytes(0, frames));
	EXPECT_EQ(take.record.audio_end, frames);
	EXPECT_EQ(testing_support::command_output("ffprobe -v error -show_entries stream=duration_ts "
											  "-of default=noprint_wrappers=1:nokey=1 '" +
											  take.path + "' 2>/dev/null"),
			  std::to_string(frames) + "\n");
	EXPECT_NE(take.project.text().find("SAMPLES=" + std::to_string(frames)), std::string::npos);
}

// The preview plays the file from the position to its end through the
// audio device (an OSS path naming a plain file here) and leaves the
// position where it stopped; a take after it goes on there, and the next
// preview plays the grown file.  A preview at the end has nothing to play
// and ends at once.
TEST(RecordEngine, PreviewPlaysTheFileAsItGrows)
{
	Take take;
	const std::string played = take.dir + "/played.raw";
	Preferences &p = take.project.preferences();
	snprintf(p.aconfig->oss_out_device, sizeof(p.aconfig->oss_out_device), "%s", played.c_str());
	p.aconfig->oss_out_channels = 2;
	p.aconfig->oss_out_bits = 16;
	take.record.record_audio = 1;
	take.record.record_video = 0;
	Asset asset(take.path.c_str());
	take.stereo_wav(asset);
	File file;
	ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
	auto played_bytes = [&] {
		std::string raw = testing_support::read_file(played);
		return std::vector<char>(raw.begin(), raw.end());
	};
	testing::internal::CaptureStderr();
	{
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		FifoSource source(take.fifo, pattern_bytes(0, 3 * FRAGMENT));
		ASSERT_EQ(engine.start_saving(), 0);
		engine.wait_for_samples_read(3 * FRAGMENT);
		engine.stop_operation();

		engine.set_position(0);
		ASSERT_TRUE(testing_support::write_file(played, ""));
		ASSERT_EQ(engine.start_preview(), 0);
		engine.wait_for_preview();
		EXPECT_EQ(played_bytes(), pattern_bytes(0, 3 * FRAGMENT));
		EXPECT_EQ(engine.current_position, 3 * FRAGMENT);
		EXPECT_EQ(engine.previewing, 0);

		ASSERT_EQ(engine.start_saving(), 0);
		source.push(pattern_bytes(3 * FRAGMENT, 2 * FRAGMENT));
		engine.wait_for_samples_read(2 * FRAGMENT);
		engine.stop_operation();
		EXPECT_EQ(engine.current_position, 5 * FRAGMENT);

		engine.set_position(0);
		ASSERT_TRUE(testing_support::write_file(played, ""));
		ASSERT_EQ(engine.start_preview(), 0);
		engine.wait_for_preview();
		EXPECT_EQ(played_bytes(), pattern_bytes(0, 5 * FRAGMENT));

		// At the end of the file.
		ASSERT_TRUE(testing_support::write_file(played, ""));
		ASSERT_EQ(engine.start_preview(), 0);
		engine.wait_for_preview();
		EXPECT_EQ(engine.previewing, 0);
		EXPECT_EQ(engine.current_position, 5 * FRAGMENT);
		EXPECT_EQ(played_bytes().size(), 0u);
	}
	testing::internal::GetCapturedStderr();
	file.close_file();
	EXPECT_EQ(take.written(), pattern_bytes(0, 5 * FRAGMENT));
}

// A preview stopped while the device is full returns the position to where
// the file was read up to, in whole buffers, and closes the device; over
// and over, nothing stays behind.
TEST(RecordEngine, StoppedPreviewKeepsWhatWasReadAndClosesTheDevice)
{
	Take take;
	const std::string played = take.dir + "/played.fifo";
	ASSERT_EQ(mkfifo(played.c_str(), 0600), 0);
	// Open, never read: the device blocks once the pipe is full.
	int listener = open(played.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(listener, 0);
	Preferences &p = take.project.preferences();
	snprintf(p.aconfig->oss_out_device, sizeof(p.aconfig->oss_out_device), "%s", played.c_str());
	p.aconfig->oss_out_channels = 2;
	p.aconfig->oss_out_bits = 16;
	take.record.record_audio = 1;
	take.record.record_video = 0;
	Asset asset(take.path.c_str());
	take.stereo_wav(asset);
	File file;
	ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
	// Far more than the pipe holds.
	const long frames = 64 * FRAGMENT;
	int threads = thread_count();
	testing::internal::CaptureStderr();
	{
		RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
		engine.initialize();
		FifoSource source(take.fifo, pattern_bytes(0, frames));
		ASSERT_EQ(engine.start_saving(), 0);
		engine.wait_for_samples_read(frames);
		engine.stop_operation();
		for(int round = 0; round < 10; round++)
		{
			SCOPED_TRACE(round);
			engine.set_position(0);
			ASSERT_EQ(engine.start_preview(), 0);
			ASSERT_TRUE(wait_until([&] { return fds_on(played) == 2; }));
			engine.stop_preview();
			EXPECT_EQ(engine.previewing, 0);
			// Slices of 800 samples, buffers of two.
			EXPECT_GT(engine.current_position, 0);
			EXPECT_LT(engine.current_position, frames);
			EXPECT_EQ(engine.current_position % 1600, 0);
			EXPECT_EQ(fds_on(played), 1);
		}
	}
	testing::internal::GetCapturedStderr();
	close(listener);
	file.close_file();
	EXPECT_EQ(thread_count(), threads);
	EXPECT_EQ(take.written(), pattern_bytes(0, frames));
}

// Between takes the monitor pass keeps the input open; a take pauses it
// and it comes back when the take stops.  Closing while monitoring, while
// recording (the monitor paused), after a stop, or with the take paused,
// a hundred times over, leaves no thread or descriptor behind, and every
// take holds what was fed during it.
TEST(RecordEngine, MonitorPassComesBackAfterTakesAndEndsWithTheWindow)
{
	Take take;
	take.record.record_audio = 1;
	take.record.record_video = 0;
	Asset asset(take.path.c_str());
	take.stereo_wav(asset);
	FifoSource source(take.fifo, {});
	// The source's writer holds the FIFO once a reader opened it.
	auto reader_open = [&] { return fds_on(take.fifo) == 2; };
	const int threads = thread_count(), fds = open_fds();
	for(int round = 0; round < 100; round++)
	{
		SCOPED_TRACE(round);
		const int action = round % 4;
		File file;
		remove(take.path.c_str());
		ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
		{
			RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
			engine.initialize();
			ASSERT_EQ(engine.start_monitor(), 0);
			ASSERT_TRUE(wait_until(reader_open));
			EXPECT_EQ(engine.monitoring.load(), 1);
			if(action >= 1)
			{
				ASSERT_EQ(engine.start_saving(0), 0);
				EXPECT_EQ(engine.monitoring.load(), 0);
				source.push(pattern_bytes(0, FRAGMENT));
				engine.wait_for_samples_read(FRAGMENT);
			}
			if(action == 2)
			{
				engine.stop_operation(0);
				EXPECT_TRUE(wait_until([&] { return engine.monitoring.load() == 1; }));
				EXPECT_TRUE(wait_until(reader_open));
			}
			if(action == 3) engine.pause_recording();
			engine.set_done(action == 1);
			EXPECT_EQ(engine.monitoring.load(), 0);
		}
		file.close_file();
		EXPECT_EQ(fds_on(take.fifo), 1);
		if(action == 2 || action == 3)
		{
			EXPECT_EQ(take.written(), pattern_bytes(0, FRAGMENT));
		}
	}
	EXPECT_EQ(thread_count(), threads);
	// The source's writer stays open from the first reader on.
	EXPECT_EQ(open_fds(), fds + 1);
}

// Duplex with ENABLE_DUPLEX but nothing to play records like Rec: the
// output is never opened, so nothing is written to it.  With a playable
// track and input and duplex sections naming different devices the output
// opens as well, and the take is the same.
TEST(RecordEngine, DuplexOpensTheOutputOnlyForAPlayableTrack)
{
	for(int playable : { 0, 1 })
	{
		SCOPED_TRACE(playable);
		Take take;
		const std::string out = take.dir + "/out.raw";
		Preferences &p = take.project.preferences();
		p.enable_duplex = 1;
		snprintf(p.aconfig->oss_out_device, sizeof(p.aconfig->oss_out_device), "%s", out.c_str());
		take.project.mwindow.patches->number(0)->play = playable;
		ASSERT_TRUE(testing_support::write_file(out, ""));
		take.record.record_video = 0;
		Asset asset(take.path.c_str());
		take.stereo_wav(asset);
		File file;
		ASSERT_EQ(file.try_to_open_file(take.project.mwindow.plugindb, &asset, 1, 1), 0);
		{
			FifoSource source(take.fifo, {});
			RecordEngine engine(&take.project.mwindow, &take.record, &file, &asset);
			engine.initialize();
			testing::internal::CaptureStderr();
			ASSERT_EQ(engine.start_saving(1), 0);
			source.push(pattern_bytes(0, 2 * FRAGMENT));
			engine.wait_for_samples_read(2 * FRAGMENT);
			EXPECT_EQ(fds_on(out), playable);
			engine.stop_operation(0);
			testing::internal::GetCapturedStderr();
		}
		file.close_file();
		EXPECT_EQ(take.written(), pattern_bytes(0, 2 * FRAGMENT));
		EXPECT_EQ(fds_on(out), 0);
		if(!playable)
		{
			EXPECT_EQ(testing_support::read_file(out), "");
		}
	}
}
