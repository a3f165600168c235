// Playback passes into the OSS device whose path is a FIFO that the test
// reads, and video passes shown through a recording output.

// Before the X headers, whose macros would clash with its names.
#include <gtest/gtest.h>

#include "core/aedits.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/audioconfig.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/toggleautos.h"
#include "devices/audiodevice.h"
#include "devices/audiolowlevel.h"
#include "devices/sysio.h"
#include "gui/levelwindow.h"
#include "headless_project.h"
#include "media/file.h"
#include "media_support.h"
#include "render/amodule.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playbackcursor.h"
#include "render/playbackengine.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginserver.h"
#include "render/renderengine.h"
#include "render/virtualconsole.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <fstream>
#include <future>
#include <functional>
#include <sstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "teardown_hold.h"
#include "wait_until.h"

using namespace testing_support;
using namespace media_test;

namespace {

constexpr long RATE = 8000;
constexpr long LENGTH = 6000;
// The fragment of a playback pass.
constexpr long engine_fragment = 2048;

// Reads everything written into a FIFO until its writer closes it.
struct FifoReader
{
	explicit FifoReader(const std::string &path)
	{
		// Opened first and without blocking, so that the device's open,
		// which does not block either, finds a reader.
		fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	}
	~FifoReader()
	{
		if(thread.joinable()) thread.join();
		if(fd >= 0) close(fd);
	}
	// Starts reading once the writer is open: before it, a read finds the
	// end.  With `reopened` the reader outlives writers that close and open
	// again, until finish().
	void start(bool reopened = false)
	{
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		thread = std::thread([this, reopened] {
			char block[4096];
			for(;;)
			{
				ssize_t got = read(fd, block, sizeof(block));
				if(got > 0)
				{
					std::lock_guard<std::mutex> hold(lock);
					bytes.insert(bytes.end(), block, block + got);
					continue;
				}
				if(!reopened || finished) break;
				// No writer: wait for the next one.
				pollfd p = { fd, POLLIN, 0 };
				poll(&p, 1, 20);
			}
		});
	}
	// Samples (of every channel) read so far.
	size_t received()
	{
		std::lock_guard<std::mutex> hold(lock);
		return bytes.size() / 2;
	}
	void finish()
	{
		finished = true;
		if(thread.joinable()) thread.join();
	}
	std::atomic<bool> finished{ false };
	std::vector<int16_t> samples()
	{
		if(thread.joinable()) thread.join();
		std::vector<int16_t> out(bytes.size() / 2);
		memcpy(out.data(), bytes.data(), out.size() * 2);
		return out;
	}
	int fd = -1;
	std::thread thread;
	std::mutex lock;
	std::vector<char> bytes;
};

// Two WAV tracks made by sox, the first faded, the second panned, played
// into an OSS device at a FIFO.
struct PlaybackFixture : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("play");
		mw.sample_rate = RATE;
		mw.frame_rate = 25;
		const char *tones[] = { "sine 300", "square 170" };
		for(int i = 0; i < 2; i++)
		{
			const std::string path = dir + "/t" + std::to_string(i) + ".wav";
			ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.75 " +
								  tones[i] + " vol 0.6"),
					  0);
			Asset *asset = mw.assets->update(path.c_str());
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
			mw.tracks->add_audio_track(0);
			ATrack *track = (ATrack *)mw.tracks->last;
			AEdit *edit = (AEdit *)track->edits->append_new_edit();
			edit->asset = asset;
			edit->startproject = 0;
			edit->length = LENGTH;
			edit->startsource = 0;
			edit->channel = 0;
		}
		AModule *first = (AModule *)mw.console->modules->module_number(0);
		AModule *second = (AModule *)mw.console->modules->module_number(1);
		first->fade = -6;
		first->pan[0] = first->pan[1] = 1;
		second->fade = 0;
		second->pan[0] = 0.25f;
		second->pan[1] = 0.75f;

		fifo = dir + "/dsp";
		ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
		config.audio_out_driver = AUDIO_OSS;
		snprintf(config.oss_out_device, sizeof(config.oss_out_device), "%s", fifo.c_str());
		config.oss_out_channels = 2;
		config.oss_out_bits = 16;
	}

	void TearDown() override { remove_tree(dir); }

	// The project's mix over [0, LENGTH) as the console renders it, as the
	// 16-bit samples the device writes, interleaved.
	std::vector<float> mix(int channel)
	{
		std::vector<float> left(LENGTH, 0.0f), right(LENGTH, 0.0f);
		float *output[2] = { left.data(), right.data() };
		AudioConsoleRun console(&mw, 512, 2);
		console.build(0);
		console.render(output, 0, LENGTH);
		return channel ? right : left;
	}

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	std::string dir, fifo;
	AudioConfig config;
};

// Threads of this process, its children and the System V objects it owns.
struct Leftovers
{
	static int count_dir(const char *path)
	{
		int n = 0;
		if(DIR *d = opendir(path))
		{
			while(dirent *e = readdir(d))
				if(e->d_name[0] != '.') n++;
			closedir(d);
		}
		return n;
	}
	static int children()
	{
		std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
		int n = 0;
		for(long pid; in >> pid;) n++;
		return n;
	}
	// Objects of a System V table that this process made or used last:
	// the tables are the machine's, shared with whatever else runs on it.
	static int ipc(const char *table, std::vector<int> pid_columns)
	{
		std::ifstream in(table);
		std::string line;
		std::getline(in, line);
		int n = 0;
		while(std::getline(in, line))
		{
			std::istringstream fields(line);
			std::vector<long> values;
			for(long v; fields >> v;) values.push_back(v);
			for(int column : pid_columns)
				if(column < (int)values.size() && values[column] == getpid())
				{
					n++;
					break;
				}
		}
		return n;
	}
	int threads = count_dir("/proc/self/task");
	int kids = children();
	// Queues: last sender and receiver; segments: creator and last user.
	int queues = ipc("/proc/sysvipc/msg", { 5, 6 }), segments = ipc("/proc/sysvipc/shm", { 4, 5 });
};

using testing_support::wait_until;

} // namespace

// Forwards, backwards and at other speeds the device receives the mix:
// above speed 1 each output sample is the mean of the next `speed` samples
// (a speed between two whole ones plays at the nearer), below it each
// sample is repeated 1 / speed times; in reverse from the range's end down.
TEST_F(PlaybackFixture, DeviceReceivesTheMixAtTheSpeedAndDirectionOfThePass)
{
	// A fade ramp, which the console evaluates downwards in reverse.
	mw.tracks->last->fade_autos->add_auto(0, -20);
	mw.tracks->last->fade_autos->add_auto(LENGTH, 0);
	const std::vector<float> left = mix(0), right = mix(1);
	struct Case
	{
		const char *name;
		int reverse;
		float speed;
	};
	const Case cases[] = {
		{ "forward at 1x", 0, 1.0f },  { "reverse", 1, 1.0f },       { "twice the speed", 0, 2.0f },
		{ "one and a half", 0, 1.5f }, { "reverse at 3x", 1, 3.0f }, { "half the speed", 0, 0.5f },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		FifoReader reader(fifo);
		ASSERT_GE(reader.fd, 0);
		AudioDevice device;
		ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
		reader.start();
		PlaybackEngine engine(&mw);
		engine.set_range(0, LENGTH, c.reverse ? LENGTH : 0, c.reverse, c.speed);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		// The cursor only moves forward (backward in reverse) and stops at
		// the end of the range.
		long last = engine.get_position(), moves = 0;
		while(engine.state != PlaybackEngine::IDLE)
		{
			const long now = engine.get_position();
			if(c.reverse ? now > last : now < last) moves = -1000000;
			if(now != last) moves++;
			last = now;
			std::this_thread::yield();
		}
		EXPECT_GE(moves, 0);
		EXPECT_EQ(engine.get_position(), c.reverse ? 0 : LENGTH);
		engine.wait_for_completion();
		engine.stop_playback(0);
		device.close_all();

		const std::vector<int16_t> got = reader.samples();
		// 1.5 plays at 2: groups of whole samples.
		const double speed = c.speed == 1.5f ? 2.0 : c.speed;
		const long expected = static_cast<long>(std::ceil(LENGTH / speed));
		ASSERT_GE(static_cast<long>(got.size()), expected * 2);
		// The source sample at play offset j.
		auto source = [&](const std::vector<float> &mix, long j) {
			return std::clamp(mix[c.reverse ? LENGTH - 1 - j : j], -1.0f, 1.0f);
		};
		long wrong = 0;
		for(long i = 0; i < expected; i++)
			for(int ch = 0; ch < 2; ch++)
			{
				const std::vector<float> &mix = ch ? right : left;
				float want;
				if(speed > 1)
				{
					const long n = static_cast<long>(speed);
					double sum = 0;
					long present = 0;
					for(long j = i * n; j < std::min(i * n + n, LENGTH); j++, present++)
						sum += source(mix, j);
					want = static_cast<float>(sum / present);
				}
				else
					want = source(mix, static_cast<long>(std::floor(i * speed)));
				// In reverse the ramp's value of a sample is the one at its
				// upper edge, one sample's step of the ramp (0.04 % of the
				// ramped track's share, at most 0.6 of full scale) away.
				const float tolerance = c.reverse ? 1.5f + 0.6f * 32767 * 5e-4f : 1.5f;
				if(std::fabs(got[i * 2 + ch] - want * 32767) > tolerance) wrong++;
			}
		EXPECT_EQ(wrong, 0);
		// Nothing follows but silence.
		for(size_t i = expected * 2; i < got.size(); i++) ASSERT_EQ(got[i], 0) << i;
	}
}

// Starting and stopping at once, over and over, with a plug-in program in
// an effect slot, leaves no thread, child or IPC object behind; the stops
// race the passes' own ends.
TEST_F(PlaybackFixture, StopPauseAndRestartLeaveNothingBehind)
{
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
	ASSERT_EQ(access(gain.c_str(), X_OK), 0) << gain;
	auto server = std::make_unique<PluginServer>(gain.c_str());
	ASSERT_EQ(server->query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(server.get());
	mw.plugindb = &plugindb;
	mw.console->modules->module_number(0)->plugins[0]->update(1, 1, 1, "Gain", nullptr, nullptr);

	// What the project itself keeps (the slot's attachment to its program)
	// is made by a first pass; the hundred after it add nothing.
	std::unique_ptr<Leftovers> before, after;
	{
		FifoReader reader(fifo);
		reader.start(true);
		AudioDevice device;
		// The cursor thread and the meters it reads come and go with each pass.
		mw.level_window = new LevelWindow(&mw);
		PlaybackEngine engine(&mw);
		engine.cursor_without_window = 1;
		engine.set_range(0, LENGTH, 0, 0, 1.0f);
		long reached = 0;
		for(int i = -1; i < 100; i++)
		{
			SCOPED_TRACE(i);
			if(i == 0) before = std::make_unique<Leftovers>();
			// Each pass has the device opened for it and closed after it.
			ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
			ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
			ASSERT_EQ(engine.start_playback(), 0);
			if(i % 3 == 1 || i < 0) engine.wait_for_completion();
			engine.stop_playback(i % 2);
			// A pause keeps the place; the next pass goes on from there.
			EXPECT_GE(engine.start_position, reached);
			reached = engine.start_position;
			if(reached >= LENGTH)
				engine.set_range(0, LENGTH, reached = 0, 0, 1.0f);
			else
				engine.set_range(reached, LENGTH, reached, 0, 1.0f);
			device.close_all();
		}
		after = std::make_unique<Leftovers>();
		reader.finish();
		engine.stop_playback(0);
		delete mw.level_window;
		mw.level_window = nullptr;
	}
	EXPECT_EQ(after->threads, before->threads);
	EXPECT_EQ(after->kids, before->kids);
	EXPECT_EQ(after->queues, before->queues);
	EXPECT_EQ(after->segments, before->segments);
}

namespace {

// Records each frame a pass shows with the pass's clock at that moment.
struct RecordingOutput : PlaybackVideoOutput
{
	int write_buffer(VFrame *) override
	{
		RenderEngine *pass = engine->current_pass();
		if(pass) shown.push_back({ pass->video_thread().current_frame.load(), pass->position() });
		return 0;
	}
	PlaybackEngine *engine = nullptr;
	// Frame shown, then the audio position when it went out.
	std::vector<std::pair<long, long>> shown;
};

} // namespace

// The frames follow the audio clock: an early frame waits until one frame
// before its time, frames only go forward, and none lies past the range.
// The device here plays as fast as the FIFO is read, so the frames run
// late and the pass jumps ahead.
TEST_F(PlaybackFixture, VideoFramesFollowTheAudioClock)
{
	FifoReader reader(fifo);
	AudioDevice device;
	ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
	reader.start();
	PlaybackEngine engine(&mw);
	RecordingOutput output;
	output.engine = &engine;
	engine.set_video_output(&output);
	engine.set_range(0, LENGTH, 0, 0, 1.0f);
	ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
	ASSERT_EQ(engine.start_playback(), 0);
	engine.wait_for_completion();
	engine.stop_playback(0);
	device.close_all();

	const long last = (LENGTH - 1) * 25 / RATE;
	ASSERT_FALSE(output.shown.empty());
	long previous = -1;
	for(auto [frame, position] : output.shown)
	{
		// The clock may have moved on while the frame rendered; an early
		// frame waits (in whole milliseconds) until one frame before its time.
		EXPECT_LE(frame, (std::min(position, LENGTH - 1) + RATE / 1000) * 25 / RATE + 1)
			<< "frame " << frame << " at sample " << position;
		EXPECT_GT(frame, previous);
		previous = frame;
	}
	EXPECT_LE(previous, last);
}

// The meter fragment and the size of the peak ring at the usual rates.
TEST(PeakHistory, MeterFragmentAndRingSizeFollowTheRate)
{
	const struct
	{
		long rate, fragment, input_length, meter;
		int peaks;
	} cases[] = {
		{ 44100, 4096, 131072, 4096, 126 },
		{ 22050, 4096, 131072, 2048, 253 },
		{ 8000, 4096, 131072, 512, 1012 },
		{ 48000, 1, 1, 1, 256002 },
	};
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.rate);
		const long meter = PeakHistory::meter_fragment(c.fragment, c.rate);
		EXPECT_EQ(meter, c.meter);
		EXPECT_EQ(PeakHistory::peak_count(c.input_length, meter), c.peaks);
		PeakHistory history(PeakHistory::peak_count(c.input_length, meter), meter);
		EXPECT_EQ(history.peak_samples[c.peaks - 1].load(), -1);
		EXPECT_EQ(history.get_next_peak(c.peaks - 1), 0);
	}
}

// The cursor thread follows the pass to its end, and what the meters show
// last is the peak of the last meter fragment heard: of the mix on the
// level window, of each track after its fade on the console's strips.
TEST_F(PlaybackFixture, CursorMovesToTheEndAndTheMetersShowThePeaksHeard)
{
	const std::vector<float> left = mix(0), right = mix(1);
	mw.level_window = new LevelWindow(&mw);
	FifoReader reader(fifo);
	AudioDevice device;
	ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
	reader.start();
	{
		PlaybackEngine engine(&mw);
		TeardownHold teardown(engine);
		engine.cursor_without_window = 1;
		engine.set_range(0, LENGTH, 0, 0, 1.0f);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		PlaybackCursor *cursor = engine.current_cursor();
		ASSERT_NE(cursor, nullptr);
		RenderEngine *pass = engine.current_pass();
		std::shared_ptr<PeakHistory> history = pass->peak_history();
		ASSERT_TRUE(history);
		// The device at a FIFO takes the pass faster than it would play: the
		// cursor's first turn finds it ended and draws the end.
		// Its last turn drew the end and showed the last entry.
		ASSERT_TRUE(teardown.reached());
		ASSERT_TRUE(wait_until([&] {
			return cursor->shown_offset == LENGTH && cursor->position == LENGTH && pass->finished();
		}));
		EXPECT_GT(cursor->meter_updates.load(), 0);

		// The last meter fragment: the pass's fragments are cut into pieces
		// of the meter fragment from their own start.
		const long meter = history->meter_render_fragment;
		long piece_start = 0;
		for(long fragment_start = 0; fragment_start < LENGTH; fragment_start += engine_fragment)
			for(long p = fragment_start; p < std::min(LENGTH, fragment_start + engine_fragment);
				p += meter)
				piece_start = p;
		auto peak_of = [&](const std::vector<float> &signal, float gain) {
			float peak = 0;
			for(long i = piece_start; i < LENGTH; i++)
				peak = std::max(peak, std::fabs(signal[i] * gain));
			return peak;
		};
		const std::vector<float> shown = mw.level_window->shown_levels();
		ASSERT_EQ(shown.size(), 2u);
		EXPECT_NEAR(shown[0], peak_of(left, 1), 1e-5);
		EXPECT_NEAR(shown[1], peak_of(right, 1), 1e-5);
		EXPECT_GT(shown[0], 0.1f);

		const std::vector<float> tones[] = { sox_floats(dir + "/t0.wav"),
											 sox_floats(dir + "/t1.wav") };
		const float gains[] = { std::pow(10.0f, -6 / 20.0f), 1.0f };
		for(int t = 0; t < 2; t++)
		{
			SCOPED_TRACE(t);
			AModule *module = (AModule *)mw.console->modules->module_number(t);
			EXPECT_NEAR(module->meter_level, peak_of(tones[t], gains[t]), 2e-3);
			EXPECT_EQ(module->meter_over, 0);
		}
		teardown.release();
		engine.wait_for_completion();
		EXPECT_EQ(mw.playback_cursor_position, LENGTH);
		// The meters stop with the pass.
		EXPECT_EQ(mw.level_window->peak_history().size(), 0u);
		EXPECT_EQ(((AModule *)mw.console->modules->module_number(0))->peaks, nullptr);
	}
	device.close_all();
	delete mw.level_window;
	mw.level_window = nullptr;
}

// Without an audio device the pass keeps the machine's time: the cursor
// moves forward every turn and stops at the end of the range.
TEST_F(PlaybackFixture, CursorAdvancesWithThePassAndStopsAtItsEnd)
{
	PlaybackEngine engine(&mw);
	TeardownHold teardown(engine);
	engine.cursor_without_window = 1;
	engine.set_range(0, LENGTH, 0, 0, 1.0f);
	ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
	ASSERT_EQ(engine.start_playback(), 0);
	PlaybackCursor *cursor = engine.current_cursor();
	ASSERT_NE(cursor, nullptr);
	RenderEngine *pass = engine.current_pass();
	long last = 0, moves = 0;
	ASSERT_TRUE(wait_until([&] {
		const long now = cursor->position;
		EXPECT_GE(now, last);
		if(now != last) moves++;
		last = now;
		return now == LENGTH && pass->finished();
	}));
	// 750 ms of pass, a turn every 100 ms.
	EXPECT_GE(moves, 3);
	// Read once the engine's thread has joined the cursor thread that
	// wrote it, and let the ended pass go.
	teardown.release();
	engine.wait_for_completion();
	EXPECT_EQ(mw.playback_cursor_position, LENGTH);
	EXPECT_EQ(engine.current_cursor(), nullptr);
	EXPECT_EQ(engine.current_pass(), nullptr);
}

// A pass that follows the loop plays the loop over and over, forwards or
// backwards, until it is stopped; its clock stays inside the loop.
TEST_F(PlaybackFixture, LoopingPassRepeatsTheLoopUntilStopped)
{
	const std::vector<float> left = mix(0), right = mix(1);
	constexpr long LOOP_START = 1000, LOOP_END = 3000, SPAN = LOOP_END - LOOP_START;
	mw.loop_playback = 1;
	mw.loop_start = LOOP_START;
	mw.loop_end = LOOP_END;
	const struct
	{
		const char *name;
		int reverse;
		long current;
	} cases[] = { { "forward", 0, LOOP_START }, { "reverse", 1, LOOP_END } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		FifoReader reader(fifo);
		AudioDevice device;
		ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
		reader.start();
		PlaybackEngine engine(&mw);
		engine.set_range(0, LENGTH, c.current, c.reverse, 1.0f);
		ASSERT_EQ(engine.arm_playback(1, 0, 0, &device), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		// Three and a half turns of the loop arrive; the pass still plays.
		const size_t wanted = static_cast<size_t>(SPAN * 7 / 2) * 2;
		EXPECT_TRUE(wait_until([&] {
			const long now = engine.get_position();
			EXPECT_GE(now, LOOP_START);
			EXPECT_LE(now, LOOP_END);
			EXPECT_EQ(engine.state.load(), PlaybackEngine::PLAYING);
			return reader.received() >= wanted;
		}));
		engine.stop_playback(0);
		const long stopped = c.reverse ? engine.end_position : engine.start_position;
		EXPECT_GE(stopped, LOOP_START);
		EXPECT_LE(stopped, LOOP_END);
		device.close_all();

		const std::vector<int16_t> got = reader.samples();
		ASSERT_GE(got.size(), wanted);
		long wrong = 0;
		for(size_t i = 0; i < wanted / 2; i++)
		{
			const long turn = static_cast<long>(i) % SPAN;
			const long at = c.reverse ? LOOP_END - 1 - turn : LOOP_START + turn;
			for(int ch = 0; ch < 2; ch++)
			{
				const float want = std::clamp((ch ? right : left)[at], -1.0f, 1.0f) * 32767;
				if(std::fabs(got[i * 2 + ch] - want) > 1.5f) wrong++;
			}
		}
		EXPECT_EQ(wrong, 0);
	}
}

// A mix louder than full scale is clipped on its way to the device, and the
// meters show the peak as it was, marked as an overload on the strip.
TEST_F(PlaybackFixture, AnOverloadIsClippedForTheDeviceAndShownOnTheMeters)
{
	AModule *loud = (AModule *)mw.console->modules->module_number(0);
	loud->fade = 12;
	const std::vector<float> left = mix(0);
	const float peak = *std::max_element(left.begin(), left.end());
	ASSERT_GT(peak, 1.5f);
	mw.level_window = new LevelWindow(&mw);
	FifoReader reader(fifo);
	AudioDevice device;
	ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
	reader.start();
	{
		PlaybackEngine engine(&mw);
		TeardownHold teardown(engine);
		engine.cursor_without_window = 1;
		engine.set_range(0, LENGTH, 0, 0, 1.0f);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		PlaybackCursor *cursor = engine.current_cursor();
		RenderEngine *pass = engine.current_pass();
		ASSERT_TRUE(teardown.reached());
		ASSERT_TRUE(wait_until([&] { return cursor->shown_offset == LENGTH && pass->finished(); }));
		EXPECT_GT(mw.level_window->shown_levels()[0], 1.0f);
		EXPECT_GT(loud->meter_level, 1.0f);
		EXPECT_EQ(loud->meter_over, 1);
		teardown.release();
		engine.wait_for_completion();
	}
	device.close_all();
	delete mw.level_window;
	mw.level_window = nullptr;
	const std::vector<int16_t> got = reader.samples();
	ASSERT_GE(got.size(), static_cast<size_t>(LENGTH * 2));
	long full = 0;
	for(long i = 0; i < LENGTH; i++)
	{
		const float want = std::clamp(left[i], -1.0f, 1.0f) * 32767;
		EXPECT_NEAR(got[i * 2], want, 1.5f) << i;
		if(got[i * 2] >= 32766) full++;
	}
	EXPECT_GT(full, 0);
}

namespace {

// Reads from a FIFO only as many bytes as the test allows, so that a pass
// into it can be held at a known place.
struct GatedReader
{
	explicit GatedReader(const std::string &path)
	{
		fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	}
	~GatedReader()
	{
		stop = true;
		if(thread.joinable()) thread.join();
		if(fd >= 0) close(fd);
	}
	void start()
	{
		thread = std::thread([this] {
			char block[1024];
			while(!stop)
			{
				const size_t room = allowed - received;
				pollfd p = { fd, POLLIN, 0 };
				if(!room || poll(&p, 1, 5) <= 0) continue;
				const ssize_t got = read(fd, block, std::min(room, sizeof(block)));
				if(got == 0 && writer_closed_ends) break;
				if(got <= 0) continue;
				std::lock_guard<std::mutex> hold(lock);
				bytes.insert(bytes.end(), block, block + got);
				received += got;
			}
		});
	}
	// Everything the writer wrote before it closed.
	std::vector<int16_t> samples()
	{
		writer_closed_ends = true;
		if(thread.joinable()) thread.join();
		std::vector<int16_t> out(bytes.size() / 2);
		memcpy(out.data(), bytes.data(), out.size() * 2);
		return out;
	}
	int fd = -1;
	std::atomic<size_t> allowed{ 0 }, received{ 0 };
	std::atomic<bool> stop{ false }, writer_closed_ends{ false };
	std::thread thread;
	std::mutex lock;
	std::vector<char> bytes;
};

} // namespace

// The processes whose parent is this one.
std::vector<long> child_processes()
{
	std::vector<long> pids;
	if(DIR *proc = opendir("/proc"))
	{
		while(dirent *entry = readdir(proc))
		{
			if(entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
			std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
			std::string line;
			std::getline(in, line);
			// pid (name) state ppid ...: the name may hold spaces.
			const size_t close = line.rfind(')');
			if(close == std::string::npos) continue;
			std::istringstream rest(line.substr(close + 1));
			std::string state;
			long parent = 0;
			rest >> state >> parent;
			if(parent == getpid()) pids.push_back(atol(entry->d_name));
		}
		closedir(proc);
	}
	std::sort(pids.begin(), pids.end());
	return pids;
}

// A play keyframe that switches a track off inside the range ends an input
// buffer where it lies, and the pass builds its console anew from there
// while it plays: the device gets every sample of the range once, the mix
// of both tracks up to the keyframe and the first track's alone from it,
// the console rebuilt once, and the effect program of the track that plays
// on is the same process before and after the rebuild.
TEST_F(PlaybackFixture, APlayKeyframeRebuildsThePassConsoleKeepingItsEffectProgram)
{
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
	ASSERT_EQ(access(gain.c_str(), X_OK), 0) << gain;
	auto server = std::make_unique<PluginServer>(gain.c_str());
	ASSERT_EQ(server->query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(server.get());
	mw.plugindb = &plugindb;
	Plugin *slot = mw.console->modules->module_number(0)->plugins[0];
	slot->update(1, 1, 1, "Gain", nullptr, nullptr);
	ASSERT_EQ(slot->attach(0), 0);

	// Twenty seconds: many times what the FIFO and the device hold.
	constexpr long LONG = 160000, OFF_AT = 40000;
	for(int i = 0; i < 2; i++)
	{
		const std::string path = dir + "/long" + std::to_string(i) + ".wav";
		ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 20 " +
							  (i ? "square 170" : "sine 300") + " vol 0.6"),
				  0);
		Asset *asset = mw.assets->update(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		Edit *edit = mw.tracks->first->edits->first;
		if(i) edit = mw.tracks->first->next->edits->first;
		edit->asset = asset;
		edit->length = LONG;
	}
	auto mix_of = [&](int channel) {
		std::vector<float> out[2] = { std::vector<float>(LONG), std::vector<float>(LONG) };
		float *pointers[2] = { out[0].data(), out[1].data() };
		AudioConsoleRun console(&mw, 512, 2);
		console.build(0);
		console.render(pointers, 0, LONG);
		return out[channel];
	};
	const std::vector<float> both[2] = { mix_of(0), mix_of(1) };
	Patch *second = mw.patches->number(1);
	second->play = 0;
	const std::vector<float> first[2] = { mix_of(0), mix_of(1) };
	second->play = 1;
	Track *track = mw.tracks->first->next;
	ASSERT_NE(track->play_autos->add_auto(0, 1), nullptr);
	ASSERT_NE(track->play_autos->add_auto(OFF_AT, -1), nullptr);

	GatedReader reader(fifo);
	ASSERT_GE(reader.fd, 0);
	AudioDevice device;
	ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
	reader.start();
	PlaybackEngine engine(&mw);
	TeardownHold teardown(engine);
	// A failed check lets the device go before the engine ends the pass.
	struct Ungate
	{
		GatedReader &reader;
		~Ungate() { reader.allowed = static_cast<size_t>(-1) / 2; }
	} ungate{ reader };
	engine.set_range(0, LONG, 0, 0, 1.0f);
	ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
	ASSERT_EQ(engine.start_playback(), 0);
	RenderEngine *pass = engine.current_pass();
	// Before the keyframe: the console of both tracks with its program.
	reader.allowed = 8192;
	ASSERT_TRUE(wait_until([&] { return reader.received == 8192; }));
	EXPECT_EQ(pass->audio_thread().rebuilds.load(), 0);
	const std::vector<long> programs = child_processes();
	ASSERT_FALSE(programs.empty());
	// Past the keyframe, while the pass still plays.
	reader.allowed = (OFF_AT + 16384) * 4;
	ASSERT_TRUE(wait_until(
		[&] { return reader.received == reader.allowed && pass->audio_thread().rebuilds >= 1; }));
	EXPECT_EQ(child_processes(), programs);
	EXPECT_EQ(engine.state.load(), PlaybackEngine::PLAYING);
	reader.allowed = static_cast<size_t>(-1) / 2;
	ASSERT_TRUE(teardown.reached());
	EXPECT_EQ(pass->audio_thread().rebuilds.load(), 1);
	teardown.release();
	engine.wait_for_completion();
	device.close_all();

	const std::vector<int16_t> got = reader.samples();
	ASSERT_GE(static_cast<long>(got.size()), LONG * 2);
	long wrong = 0;
	for(long i = 0; i < LONG; i++)
		for(int ch = 0; ch < 2; ch++)
		{
			const float want = std::clamp((i < OFF_AT ? both : first)[ch][i], -1.0f, 1.0f);
			if(std::fabs(got[i * 2 + ch] - want * 32767) > 1.5f) wrong++;
		}
	EXPECT_EQ(wrong, 0);
	for(size_t i = LONG * 2; i < got.size(); i++) ASSERT_EQ(got[i], 0) << i;
	slot->detach(0);
	mw.plugindb = nullptr;
}

// A play keyframe that switches a track off inside the range ends a console
// fragment where it lies, and the console goes on without the track from
// there, its plug-in copies handed over.
TEST_F(PlaybackFixture, APlayKeyframeRebuildsTheConsoleWhereItLies)
{
	constexpr long OFF_AT = 2500;
	const std::vector<float> both[2] = { mix(0), mix(1) };
	Patch *second = mw.patches->number(1);
	second->play = 0;
	const std::vector<float> first[2] = { mix(0), mix(1) };
	second->play = 1;
	Track *track = mw.tracks->first->next;
	ASSERT_NE(track->play_autos->add_auto(0, 1), nullptr);
	ASSERT_NE(track->play_autos->add_auto(OFF_AT, -1), nullptr);

	std::vector<float> out[2] = { std::vector<float>(LENGTH), std::vector<float>(LENGTH) };
	float *pointers[2] = { out[0].data(), out[1].data() };
	AudioConsoleRun console(&mw, 512, 2);
	console.build(0);
	EXPECT_EQ(console.nodes.size(), 2u);
	console.render(pointers, 0, LENGTH);
	EXPECT_EQ(console.rebuilds, 1);
	EXPECT_EQ(console.nodes.size(), 1u);
	long wrong = 0;
	for(long i = 0; i < LENGTH; i++)
		for(int ch = 0; ch < 2; ch++)
			if(std::fabs(out[ch][i] - (i < OFF_AT ? both : first)[ch][i]) > 1e-6f) wrong++;
	EXPECT_EQ(wrong, 0);
}

// The gain program of an effect slot is killed while a looping pass plays:
// the pass goes on with the slot passing its input through, and the user is
// told once.
TEST_F(PlaybackFixture, AnEffectProgramKilledDuringPlaybackIsPassedThroughAndToldOnce)
{
	const std::vector<float> left = mix(0), right = mix(1);
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
	auto server = std::make_unique<PluginServer>(gain.c_str());
	ASSERT_EQ(server->query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(server.get());
	mw.plugindb = &plugindb;
	Plugin *slot = mw.console->modules->module_number(0)->plugins[0];
	slot->show = 0;
	slot->update(1, 1, 1, "Gain", nullptr, nullptr);
	ASSERT_EQ(slot->attach(0), 0);
	slot->set_data("<GAIN VALUE=0.5>\n");
	mw.loop_playback = 1;
	mw.loop_start = 0;
	mw.loop_end = LENGTH;
	{
		FifoReader reader(fifo);
		AudioDevice device;
		ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
		PlaybackEngine engine(&mw);
		engine.set_range(0, LENGTH, 0, 0, 1.0f);
		ASSERT_EQ(engine.arm_playback(1, 0, 0, &device), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		// The program is up once the pass has handed the device its first
		// fragment; then it goes, as with kill -9.
		RenderEngine *pass = engine.current_pass();
		ASSERT_TRUE(wait_until([&] { return pass->audio_thread().handed > 0; }));
		std::vector<long> pids;
		for(DIR *tasks = opendir("/proc/self/task"); tasks; closedir(tasks), tasks = nullptr)
			while(dirent *task = readdir(tasks))
			{
				std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
				for(long pid; in >> pid;) pids.push_back(pid);
			}
		ASSERT_EQ(pids.size(), 1u);
		kill(pids[0], SIGKILL);
		reader.start();
		// Three turns of the loop after the program went.
		ASSERT_TRUE(wait_until([&] { return engine.effect_failures > 0; }));
		const size_t told = reader.received();
		ASSERT_TRUE(wait_until([&] { return reader.received() > told + 6 * LENGTH; }));
		EXPECT_EQ(engine.state.load(), PlaybackEngine::PLAYING);
		engine.stop_playback(0);
		device.close_all();
		EXPECT_EQ(engine.effect_failures.load(), 1);

		// The last turn read is the mix without the gain.
		const std::vector<int16_t> got = reader.samples();
		const long frames = static_cast<long>(got.size() / 2);
		long wrong = 0;
		for(long i = frames - 2 * LENGTH; i < frames - LENGTH; i++)
			for(int ch = 0; ch < 2; ch++)
			{
				const float want = std::clamp((ch ? right : left)[i % LENGTH], -1.0f, 1.0f);
				if(std::fabs(got[i * 2 + ch] - want * 32767) > 1.5f) wrong++;
			}
		EXPECT_EQ(wrong, 0);
	}
	slot->detach(0);
	mw.plugindb = nullptr;
}

// With CACHE_SIZE 1 a pass over three files that play one after another
// leaves at most one of them open.
TEST_F(PlaybackFixture, TheCacheKeepsNoMoreFilesOpenThanItsSizeAfterAPass)
{
	mw.preferences->cache_size = 1;
	mw.patches->number(1)->play = 0;
	Track *track = mw.tracks->first;
	track->edits->first->length = LENGTH / 3;
	for(int i = 1; i < 3; i++)
	{
		const std::string path = dir + "/c" + std::to_string(i) + ".wav";
		ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.75 sine 500"), 0);
		AEdit *next = (AEdit *)track->edits->append_new_edit();
		next->asset = mw.assets->update(path.c_str());
		next->startproject = i * (LENGTH / 3);
		next->startsource = 0;
		next->length = LENGTH / 3;
		next->channel = 0;
	}
	FifoReader reader(fifo);
	AudioDevice device;
	ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
	reader.start();
	PlaybackEngine engine(&mw);
	// Reads of a fragment, so that the files are read one after another.
	mw.preferences->playback_read_length = 512;
	mw.preferences->audio_module_fragment = 512;
	engine.set_range(0, LENGTH, 0, 0, 1.0f);
	ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
	ASSERT_EQ(engine.start_playback(), 0);
	engine.wait_for_completion();
	engine.stop_playback(0);
	device.close_all();
	EXPECT_LE(mw.cache->total(), 1);
}

// With PLAYBACK_REALTIME the render threads ask for realtime scheduling; a
// refusal is reported and the pass plays whole all the same.
TEST_F(PlaybackFixture, RealtimeSchedulingIsAskedForAndARefusalIsReported)
{
	// Whether this process may have it: asked by a thread of the test's own.
	bool allowed = false;
	std::thread probe([&] {
		sched_param param{};
		param.sched_priority = 1;
		allowed = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
	});
	probe.join();
	mw.preferences->playback_realtime = 1;
	FifoReader reader(fifo);
	AudioDevice device;
	ASSERT_EQ(device.open_output(&config, RATE, 512), 0);
	reader.start();
	testing::internal::CaptureStdout();
	{
		PlaybackEngine engine(&mw);
		engine.set_range(0, LENGTH, 0, 0, 1.0f);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, &device), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		engine.wait_for_completion();
		engine.stop_playback(0);
	}
	device.close_all();
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_EQ(printed.find("ARender::run: realtime scheduling refused") != std::string::npos,
			  !allowed)
		<< printed;
	EXPECT_GE(reader.samples().size(), (size_t)LENGTH * 2);
}

namespace {

// The system's calls, except that the sound card's own count of played
// bytes never moves from 0.
struct StillDriverClock : SysIo
{
	SysIo *real = SysIo::system();
	int open(const char *path, int flags) override { return real->open(path, flags); }
	int close(int fd) override { return real->close(fd); }
	int fcntl(int fd, int command, int argument) override
	{
		return real->fcntl(fd, command, argument);
	}
	int ioctl(int fd, unsigned long request, void *argument) override
	{
		if(request != SNDCTL_DSP_GETOPTR) return real->ioctl(fd, request, argument);
		*static_cast<count_info *>(argument) = count_info{};
		return 0;
	}
	ssize_t read(int fd, void *buffer, size_t bytes) override
	{
		return real->read(fd, buffer, bytes);
	}
	ssize_t write(int fd, const void *buffer, size_t bytes) override
	{
		return real->write(fd, buffer, bytes);
	}
	int poll(int fd, short events, int milliseconds) override
	{
		return real->poll(fd, events, milliseconds);
	}
};

} // namespace

// With PLAYBACK_SOFTWARE_TIMER on, the playback device of the preferences
// is positioned by software: the clock leaves the driver's count (which
// stands at 0 here) and advances by what was handed over to the device,
// never beyond it, while the reader holds the device back.  With it off
// the clock is the driver's count.
TEST_F(PlaybackFixture, TheSoftwareTimerClocksThePassByWhatWasHandedOver)
{
	// Twenty seconds: many times what the FIFO and the device hold.
	constexpr long LONG = 160000;
	const std::string path = dir + "/long.wav";
	ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 20 sine 300 vol 0.6"), 0);
	Asset *asset = mw.assets->update(path.c_str());
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
	mw.tracks->first->edits->first->asset = asset;
	mw.tracks->first->edits->first->length = LONG;
	mw.patches->number(1)->play = 0;
	*mw.preferences->aconfig = config;
	StillDriverClock io;
	for(const int software : { 1, 0 })
	{
		SCOPED_TRACE(software);
		mw.preferences->playback_software_timer = software;
		GatedReader reader(fifo);
		ASSERT_GE(reader.fd, 0);
		reader.start();
		struct Program
		{
			MainWindow &mw;
			GatedReader &reader;
			~Program()
			{
				// A failed check lets the device go before the pass ends.
				reader.allowed = static_cast<size_t>(-1) / 2;
				mw.stop_playback(0);
				delete mw.playback_engine;
				mw.playback_engine = nullptr;
			}
		} program{ mw, reader };
		mw.playback_engine = new PlaybackEngine(&mw);
		mw.playback_engine->device_io = &io;
		ASSERT_EQ(mw.set_playback_range(0, 0, 1.0f), 0);
		mw.arm_playback(0, 0, 0, nullptr);
		mw.start_playback();
		PlaybackEngine &engine = *mw.playback_engine;
		ASSERT_EQ(engine.state.load(), PlaybackEngine::PLAYING);
		RenderEngine *pass = engine.current_pass();
		ASSERT_NE(pass, nullptr);
		ASSERT_NE(pass->audio, nullptr);
		// The device takes 2048 stereo samples and is held there, with the
		// FIFO and the device's buffers full.
		reader.allowed = 8192;
		ASSERT_TRUE(wait_until([&] {
			return reader.received == reader.allowed && pass->audio_thread().handed > 2048;
		}));
		const long handed = pass->audio_thread().handed;
		ASSERT_TRUE(!software || wait_until([&] { return engine.get_position() > 0; }));
		const long clock = engine.get_position();
		const long device_clock = pass->audio->current_position();
		EXPECT_EQ(engine.state.load(), PlaybackEngine::PLAYING);
		if(software)
		{
			EXPECT_GT(clock, 0);
			EXPECT_GT(device_clock, 0);
			EXPECT_LE(clock, handed);
		}
		else
		{
			EXPECT_EQ(device_clock, 0);
			EXPECT_EQ(clock, 0);
		}
	}
}

// Without a device of the caller's, the engine opens the playback device
// of the preferences for a pass with playable audio tracks, with room for
// one device buffer of output_length samples, and its thread closes it
// once the pass has ended by itself; without a playable audio track, and
// for a frame step, it opens none.
TEST_F(PlaybackFixture, TheEngineOpensThePlaybackDeviceForAPassWithSound)
{
	struct Case
	{
		const char *name;
		int play;
		float speed;
		long output_length;
	};
	const Case cases[] = {
		{ "sound at half speed", 1, 0.5f, engine_fragment * 2 + 16 },
		{ "sound at speed 1", 1, 1.0f, engine_fragment },
		{ "no playable audio track", 0, 1.0f, 0 },
		{ "frame step", 1, PlaybackEngine::frame_step_speed, 0 },
	};
	*mw.preferences->aconfig = config;
	mw.preferences->audio_module_fragment = engine_fragment;
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		for(int i = 0; i < 2; i++) mw.patches->number(i)->play = c.play;
		FifoReader reader(fifo);
		PlaybackEngine engine(&mw);
		TeardownHold teardown(engine);
		engine.set_range(0, LENGTH, 0, 0, c.speed);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		ASSERT_NE(engine.current_pass(), nullptr);
		AudioDevice *device = engine.current_pass()->audio;
		EXPECT_EQ(engine.shared_audio, 0);
		if(!c.output_length)
		{
			EXPECT_EQ(device, nullptr);
			teardown.release();
			engine.stop_playback(0);
			continue;
		}
		ASSERT_NE(device, nullptr);
		reader.start();
		EXPECT_EQ(engine.output_length, c.output_length);
		EXPECT_EQ(device->out_samples, c.output_length);
		EXPECT_EQ(device->get_orate(), RATE);
		teardown.release();
		// The engine's thread tears the ended pass down by itself: the pass
		// and its device are gone, and the writer closed the FIFO after every
		// sample of the pass.
		engine.wait_for_completion();
		EXPECT_EQ(engine.state.load(), PlaybackEngine::IDLE);
		EXPECT_EQ(engine.current_pass(), nullptr);
		EXPECT_EQ(engine.get_position(), LENGTH);
		EXPECT_GE(reader.samples().size(), static_cast<size_t>(LENGTH / c.speed) * 2);
	}
}

// Passes that the engine opens the device for, stopped from two threads at
// once while they end by themselves or play on: each ends once, its device
// is closed by the engine's thread after the pass's own threads, and
// nothing of any pass is left running.
TEST_F(PlaybackFixture, StopsFromTwoThreadsRacingTheEndLeaveNoPassOrThread)
{
	*mw.preferences->aconfig = config;
	mw.preferences->audio_module_fragment = 512;
	FifoReader reader(fifo);
	reader.start(true);
	std::unique_ptr<Leftovers> before;
	{
		PlaybackEngine engine(&mw);
		for(int i = -1; i < 40; i++)
		{
			SCOPED_TRACE(i);
			if(i == 0) before = std::make_unique<Leftovers>();
			const int reverse = i % 4 == 3;
			engine.set_range(0, LENGTH / 8, reverse ? LENGTH / 8 : 0, reverse, 1.0f);
			ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
			const size_t heard = reader.received();
			ASSERT_EQ(engine.start_playback(), 0);
			if(i % 3 == 0)
			{
				// The pass's own device took all of it.
				engine.wait_for_completion();
				EXPECT_TRUE(
					wait_until([&] { return reader.received() >= heard + LENGTH / 8 * 2; }));
			}
			std::thread other([&] { engine.stop_playback(0); });
			engine.stop_playback(i % 2);
			other.join();
			EXPECT_EQ(engine.state.load(), PlaybackEngine::IDLE);
			EXPECT_EQ(engine.current_pass(), nullptr);
			EXPECT_EQ(engine.current_cursor(), nullptr);
		}
		EXPECT_EQ(Leftovers().threads, before->threads);
	}
	reader.finish();
}
