// The transport's decisions, the ruler's tick spacing, typed selections, the
// level window's peak slots and the playback range, as tables without X;
// the time bar's region selection and label jumps on a headless project.
#include <gtest/gtest.h>

#include "../core/edit_project.h"
#include "core/audioconfig.h"
#include "core/mainwindow.h"
#include "devices/audiolowlevel.h"
#include "gui/buttonbar.h"
#include "gui/levelwindow.h"
#include "gui/statusbar.h"
#include "gui/timebar.h"
#include "gxkit/keys.h"
#include "gxkit/units.h"
#include "render/playbackengine.h"
#include "render/renderengine.h"
#include "teardown_hold.h"

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;

TEST(Transport, SameRequestPausesAndResumesOtherRequestsRestart)
{
	using T = Transport;
	struct Case
	{
		int state, null_button, same;
		T::Action action;
	};
	const Case cases[] = {
		{ 0, 1, 0, T::START },  { 0, 0, 1, T::START },  { 0, 0, 0, T::START },
		{ 1, 1, 0, T::RESUME }, { 1, 0, 1, T::RESUME }, { 1, 0, 0, T::START },
		{ 2, 1, 0, T::PAUSE },  { 2, 0, 1, T::PAUSE },  { 2, 0, 0, T::START },
	};
	for(const Case &c : cases)
		EXPECT_EQ(T::action(c.state, c.null_button, c.same), c.action)
			<< "state " << c.state << " null " << c.null_button << " same " << c.same;
}

TEST(Transport, KeysNameTheirButtonDirectionAndSpeed)
{
	using T = Transport;
	struct Case
	{
		int key, result, button, reverse, speed;
	};
	const Case cases[] = {
		{ ' ', 1, T::NONE, 0, T::NORMAL },
		{ GX_KP1, 1, T::FAST_REVERSE, 1, T::FAST },
		{ GX_KP2, 1, T::FAST_PLAY, 0, T::FAST },
		{ GX_KP3, 1, T::FRAME_FORWARD, 0, T::FRAME },
		// The fast button's own key shuttles slowly: a restart, not a pause,
		// when the button runs at the fast speed.
		{ GX_KP4, 1, T::FAST_PLAY, 0, T::SLOW },
		{ GX_KP5, 1, T::PLAY, 0, T::NORMAL },
		{ GX_KP6, 1, T::FRAME_REVERSE, 1, T::FRAME },
		{ GX_KP7, 1, T::FAST_REVERSE, 1, T::SLOW },
		{ GX_KP8, 1, T::REVERSE, 1, T::NORMAL },
		{ 'k', 2, 0, 0, 0 },
		{ GX_KP0, 2, 0, 0, 0 },
		{ 'q', 0, 0, 0, 0 },
		{ GX_RETURN, 0, 0, 0, 0 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.key);
		T::Request r;
		ASSERT_EQ(T::key_request(c.key, r), c.result);
		if(c.result != 1) continue;
		EXPECT_EQ(r.button, c.button);
		EXPECT_EQ(r.reverse, c.reverse);
		EXPECT_EQ(r.speed, c.speed);
	}
	EXPECT_FLOAT_EQ(T::speed_of(T::FRAME, 2), 0.25f);
	EXPECT_FLOAT_EQ(T::speed_of(T::SLOW, 2), 0.5f);
	EXPECT_FLOAT_EQ(T::speed_of(T::FAST, 2), 2.0f);
	EXPECT_FLOAT_EQ(T::speed_of(T::FAST, 0.5f), 0.5f);
	EXPECT_FLOAT_EQ(T::speed_of(T::NORMAL, 2), 1.0f);
	// The slow key and a fast shuttle of 0.5 are the same request.
	EXPECT_EQ(T::speed_of(T::SLOW, 2) == T::speed_of(T::FAST, 0.5f), true);
}

TEST(TimeBar, TickSpacingLiesAboveAHundredPixelsAndAtMostTwice)
{
	struct Case
	{
		long rate, zoom, spacing;
	};
	const Case cases[] = {
		// 11025 halved down to 86.13..., then doubled.
		{ 44100, 1, 172 },
		// A hundred pixels are exactly a quarter second: twice the base.
		{ 400, 1, 200 },
		{ 44100, 441, 88200 },
		// Exactly a second, ten seconds, a minute.
		{ 48000, 480, 96000 },
		{ 48000, 4800, 960000 },
		{ 48000, 28800, 5760000 },
		// Beyond an hour: twice an hour.
		{ 48000, 2097152, 7200 * 48000L },
		{ 4000, 1, 125 },
		{ 4000, 7, 1000 },
		{ 8000, 3, 500 },
	};
	for(const Case &c : cases)
	{
		const long spacing = TimeBar::tick_spacing(c.rate, c.zoom);
		EXPECT_EQ(spacing, c.spacing) << c.rate << " at " << c.zoom;
		if(100 * c.zoom < 3600 * c.rate)
		{
			EXPECT_GT(spacing, 100 * c.zoom);
			EXPECT_LE(spacing, 200 * c.zoom);
		}
	}
}

TEST(StatusBar, TypedTimesGiveAnOrderedSelectionNeverBelowZero)
{
	using S = StatusBar;
	auto samples = [](const char *text) { return fromtext(text, 48000, TIME_SAMPLES, 25, 16); };
	struct Case
	{
		int which;
		const char *from, *length, *to;
		long start, end;
	};
	const Case cases[] = {
		{ S::FROM, "100", "999", "500", 100, 500 },
		{ S::TO, "100", "999", "500", 100, 500 },
		// Length keeps the start and moves the end.
		{ S::LENGTH, "100", "50", "500", 100, 150 },
		// A To before From is turned round.
		{ S::TO, "900", "0", "300", 300, 900 },
		{ S::FROM, "900", "0", "300", 300, 900 },
		// Negative text reads as 0.
		{ S::FROM, "-50", "0", "200", 0, 200 },
		{ S::TO, "200", "0", "-7", 0, 200 },
		{ S::LENGTH, "200", "-70", "0", 200, 200 },
		{ S::FROM, "junk", "0", "300", 0, 300 },
	};
	for(const Case &c : cases)
	{
		long start, end;
		S::typed_selection(c.which, samples(c.from), samples(c.length), samples(c.to), start, end);
		EXPECT_EQ(start, c.start) << c.from << " " << c.length << " " << c.to;
		EXPECT_EQ(end, c.end) << c.from << " " << c.length << " " << c.to;
	}
	// Numbers that are negative themselves (a length taking the end below 0).
	long start, end;
	S::typed_selection(S::LENGTH, 100, -300, 0, start, end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 100);
	S::typed_selection(S::TO, -5, 0, -9, start, end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 0);
}

TEST(LevelWindow, SkippedSlotsAreClearedUpToTheShownOneWrappingAtTheEnd)
{
	struct Case
	{
		int peak, last, total;
		std::vector<int> cleared;
	};
	const Case cases[] = {
		{ 8, 5, 10, { 5, 6, 7 } },
		{ 1, 9, 10, { 9, 0 } },
		{ 0, 9, 10, { 9 } },
		{ 4, 4, 10, {} },
		{ 3, 4, 5, { 4, 0, 1, 2 } },
		// Slots outside the ring clear nothing.
		{ 10, 4, 10, {} },
		{ 2, -1, 10, {} },
		{ 0, 0, 0, {} },
	};
	for(const Case &c : cases)
		EXPECT_EQ(LevelWindow::skipped_slots(c.peak, c.last, c.total), c.cleared)
			<< c.last << " to " << c.peak << " of " << c.total;
	EXPECT_FALSE(LevelWindow::is_over(1.0f));
	EXPECT_TRUE(LevelWindow::is_over(1.0001f));
	EXPECT_FALSE(LevelWindow::is_over(-2.0f));
	EXPECT_EQ(LevelWindow::meters_for(12), 10);
	EXPECT_EQ(LevelWindow::meters_for(-1), 0);
}

TEST(LevelWindow, PeaksOutsideTheRingAreDropped)
{
	MainWindow mwindow;
	mwindow.output_channels = 2;
	LevelWindow window(&mwindow);
	window.create_objects();
	window.init_meter(4);
	ASSERT_EQ(window.peaks.size(), 2u);
	window.update(3, 1, 0.5f);
	window.update(4, 1, 0.7f);
	window.update(0, 2, 0.7f);
	window.update(-1, 0, 0.7f);
	EXPECT_EQ(window.peaks[1], (std::vector<float>{ 0, 0, 0, 0.5f }));
	EXPECT_EQ(window.peaks[0], (std::vector<float>(4, 0.0f)));
	// Without a window nothing is shown and nothing breaks.
	EXPECT_EQ(window.update_meter(3, 1, 4), 0);
	window.stop_meter();
	EXPECT_TRUE(window.peaks.empty());
	window.update(0, 0, 1);
}

TEST(Playback, FrameStepRangesAreOneFrame)
{
	long start, end;
	MainWindow::frame_step_range(0, 0, 48000, 25, start, end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 1920);
	MainWindow::frame_step_range(19200, 1, 48000, 25, start, end);
	EXPECT_EQ(start, 17280);
	EXPECT_EQ(end, 19200);
	// The step before frame 0 stays at the start.
	MainWindow::frame_step_range(0, 1, 48000, 25, start, end);
	EXPECT_EQ(start, 0);
	EXPECT_EQ(end, 0);
	long next_start, next_end, current;
	MainWindow::next_frame_step(0, 0, 48000, 25, next_start, next_end, current);
	EXPECT_EQ(current, next_start);
	// The next forward step plays the following frame.
	MainWindow::frame_step_range(current, 0, 48000, 25, start, end);
	EXPECT_EQ(start, 1920);
	EXPECT_EQ(end, 3840);
	MainWindow::next_frame_step(17280, 1, 48000, 25, next_start, next_end, current);
	MainWindow::frame_step_range(current, 1, 48000, 25, start, end);
	EXPECT_EQ(start, 15360);
	EXPECT_EQ(end, 17280);
}

namespace {

// A project of 5000 samples on one audio track, with the engine of the
// program but no window.
struct RangeProject : EditProject
{
	RangeProject() { mwindow.playback_engine = new PlaybackEngine(&mwindow); }
	~RangeProject()
	{
		delete mwindow.playback_engine;
		mwindow.playback_engine = nullptr;
	}
	PlaybackEngine &engine() { return *mwindow.playback_engine; }
};

} // namespace

TEST(Playback, RangeIsTheSelectionOrRunsFromTheCursor)
{
	RangeProject p;
	const long total = p.mwindow.tracks->total_playable_samples();
	ASSERT_GT(total, 2000);
	struct Case
	{
		long sel_start, sel_end, position;
		int reverse;
		long start, end, current;
	};
	const Case cases[] = {
		{ 1000, 1000, -1, 0, 1000, total, 1000 }, { 1000, 1000, -1, 1, 0, 1000, 1000 },
		{ 100, 900, -1, 0, 100, 900, 100 },       { 100, 900, -1, 1, 100, 900, 900 },
		{ 100, 900, 400, 0, 400, 900, 400 },      { 100, 900, 400, 1, 100, 400, 400 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.sel_start) + ".." + std::to_string(c.sel_end) + " at " +
					 std::to_string(c.position) + (c.reverse ? " reverse" : ""));
		p.mwindow.set_selection(c.sel_start, c.sel_end);
		p.mwindow.set_playback_range(c.position, c.reverse, 1.0f);
		EXPECT_EQ(p.engine().start_position, c.start);
		EXPECT_EQ(p.engine().end_position, c.end);
		EXPECT_EQ(p.engine().current_position, c.current);
		EXPECT_EQ(p.engine().reverse, c.reverse);
	}
	// A frame step plays the frame of the cursor.
	p.mwindow.set_selection(48000, 48000);
	p.mwindow.set_playback_range(-1, 0, MainWindow::frame_step_speed);
	EXPECT_EQ(p.engine().start_position, 48000);
	EXPECT_EQ(p.engine().end_position, 48000 + 1920);
}

namespace {

// The playback device of the preferences at a FIFO, drained by a thread
// that counts the bytes.
struct FifoDevice
{
	explicit FifoDevice(MainWindow &mwindow)
	{
		path = make_temp_dir("fifo") + "/dsp";
		EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
		fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		AudioConfig *config = mwindow.preferences->aconfig;
		config->audio_out_driver = AUDIO_OSS;
		snprintf(config->oss_out_device, sizeof(config->oss_out_device), "%s", path.c_str());
		config->oss_out_channels = 2;
		config->oss_out_bits = 16;
		thread = std::thread([this] {
			char block[4096];
			while(!done)
			{
				pollfd p = { fd, POLLIN, 0 };
				if(poll(&p, 1, 10) <= 0) continue;
				const ssize_t got = read(fd, block, sizeof(block));
				if(got > 0) bytes += got;
			}
		});
	}
	~FifoDevice()
	{
		done = true;
		thread.join();
		close(fd);
	}
	std::string path;
	int fd = -1;
	std::atomic<bool> done{ false };
	std::atomic<long> bytes{ 0 };
	std::thread thread;
};

} // namespace

TEST(Playback, ArmingTwiceArmsOnceAndStopLeavesNoPassOrDevice)
{
	RangeProject p;
	FifoDevice fifo(p.mwindow);
	p.mwindow.set_selection(0, 0);
	p.mwindow.set_playback_range(-1, 0, 1.0f);
	p.mwindow.arm_playback(1, 1, 0, nullptr);
	EXPECT_EQ(p.mwindow.is_playing, 1);
	EXPECT_EQ(p.engine().state, PlaybackEngine::ARMED);
	EXPECT_EQ(p.mwindow.arm_playback(1, 1, 0, nullptr), 0);
	EXPECT_EQ(p.mwindow.get_playback_position(), 0);
	// The pass stands until it has been read.
	TeardownHold teardown(p.engine());
	p.mwindow.start_playback();
	EXPECT_EQ(p.engine().state, PlaybackEngine::PLAYING);
	// The engine opened the playback device of the preferences for the pass.
	ASSERT_NE(p.engine().current_pass(), nullptr);
	EXPECT_NE(p.engine().current_pass()->audio, nullptr);
	EXPECT_EQ(p.engine().shared_audio, 0);
	teardown.release();
	// Any order of stops and starts ends with one pass at most, and none
	// after a stop.
	for(int i = 0; i < 20; i++)
	{
		p.mwindow.stop_playback(i % 2);
		EXPECT_EQ(p.engine().state, PlaybackEngine::IDLE);
		EXPECT_EQ(p.mwindow.get_playback_position(), -1);
		EXPECT_EQ(p.engine().current_pass(), nullptr);
		p.mwindow.arm_playback(1, 1, 0, nullptr);
		if(i % 3) p.mwindow.start_playback();
	}
	p.mwindow.stop_playback(1);
	EXPECT_EQ(p.mwindow.is_playing, 0);
	EXPECT_EQ(p.engine().state, PlaybackEngine::IDLE);
}

TEST(Playback, LoopBoundariesToggleOverTheSelectionOrTheProject)
{
	HeadlessProject empty;
	empty.mwindow.set_loop_boundaries();
	EXPECT_EQ(empty.mwindow.loop_playback, 0);

	EditProject p;
	p.mwindow.set_selection(100, 900);
	p.mwindow.set_loop_boundaries();
	EXPECT_EQ(p.mwindow.loop_playback, 1);
	EXPECT_EQ(p.mwindow.loop_start, 100);
	EXPECT_EQ(p.mwindow.loop_end, 900);
	p.mwindow.set_loop_boundaries();
	EXPECT_EQ(p.mwindow.loop_playback, 0);
	p.mwindow.set_selection(300, 300);
	p.mwindow.set_loop_boundaries();
	EXPECT_EQ(p.mwindow.loop_start, 0);
	EXPECT_EQ(p.mwindow.loop_end, p.mwindow.tracks->total_samples());
}

TEST(TimeBar, DoubleClickSelectsBetweenTheLabelsAroundIt)
{
	constexpr long S = EditProject::second;
	EditProject p;
	// Labels at 1.5, 2.5 and 3.5 seconds.
	const long total = p.mwindow.tracks->total_samples();
	struct Case
	{
		long position, start, end;
	};
	const Case cases[] = {
		{ S / 2, 0, 3 * S / 2 },         { 3 * S / 2, 0, 3 * S / 2 },
		{ 2 * S, 3 * S / 2, 5 * S / 2 }, { 3 * S / 2 + 1, 3 * S / 2, 5 * S / 2 },
		{ 4 * S, 7 * S / 2, total },
	};
	for(const Case &c : cases)
	{
		p.mwindow.set_selection(7, 7);
		p.mwindow.timebar->select_region(c.position);
		EXPECT_EQ(p.mwindow.selectionstart, c.start) << c.position;
		EXPECT_EQ(p.mwindow.selectionend, c.end) << c.position;
	}
	// An empty project after the last label keeps the selection.
	p.mwindow.set_selection(7, 7);
	p.mwindow.delete_project(0);
	p.mwindow.timebar->toggle_label(100);
	p.mwindow.timebar->select_region(200);
	EXPECT_EQ(p.mwindow.selectionstart, 7);
	EXPECT_EQ(p.mwindow.selectionend, 7);
}

TEST(TimeBar, ArrowsJumpFromLabelToLabel)
{
	constexpr long S = EditProject::second;
	EditProject p;
	p.mwindow.set_selection(0, 0);
	const long forward[] = { 3 * S / 2, 5 * S / 2, 7 * S / 2, 7 * S / 2 };
	for(long at : forward)
	{
		p.mwindow.next_label();
		EXPECT_EQ(p.mwindow.selectionstart, at);
		EXPECT_EQ(p.mwindow.selectionend, at);
	}
	const long back[] = { 5 * S / 2, 3 * S / 2, 3 * S / 2 };
	for(long at : back)
	{
		p.mwindow.prev_label();
		EXPECT_EQ(p.mwindow.selectionstart, at);
		EXPECT_EQ(p.mwindow.selectionend, at);
	}
	// Snapping to frames makes a label within a frame count as the cursor's.
	p.mwindow.cursor_on_frames = 1;
	p.mwindow.set_selection(5 * S / 2 - 1000, 5 * S / 2 - 1000);
	p.mwindow.next_label();
	EXPECT_EQ(p.mwindow.selectionend, 7 * S / 2);
}
