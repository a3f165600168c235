// The pieces of a render pass: the ring of input slots, the range walk, the playable-track
// list, the choice of render strategy and the engine's frame steps.
#include <gtest/gtest.h>

#include "core/aedits.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/auto.h"
#include "core/bezierautos.h"
#include "core/edits.h"
#include "core/toggleautos.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "media_support.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playabletracks.h"
#include "render/playbackengine.h"
#include "render/renderengine.h"
#include "tests/media/mov/video_helpers.h"
#include "wait_until.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

// A pass in real time without a device: its workers with a thread of
// their own take a ring of two slots.
struct NoOutput : PlaybackVideoOutput
{
	int write_buffer(VFrame *) override { return 0; }
};

struct TestRender : CommonRender
{
	TestRender(MainWindow *mw, RenderEngine *engine) : CommonRender(mw, engine) {}
	int get_datatype() const override { return 0; }
	void run() override {}
};

// A worker that logs the slots it is given and may be held inside one.
struct LoggingWorker : CommonRenderThread
{
	LoggingWorker(MainWindow *mw, CommonRender *owner) : CommonRenderThread(mw, owner) {}
	~LoggingWorker() override
	{
		wait_for_completion();
		delete_input_buffers();
	}
	int init_rendering(int) override { return allocate_input_buffers(); }
	int process_buffer(int slot, long length, long position, long offset) override
	{
		std::unique_lock<std::mutex> hold(lock);
		log.push_back({ slot, length, position, offset });
		changed.notify_all();
		changed.wait(hold, [this] { return !gated; });
		return 0;
	}
	int send_last_output_buffer() override
	{
		last_sent++;
		return 0;
	}
	struct Entry
	{
		int slot;
		long length, position, offset;
		bool operator==(const Entry &o) const
		{
			return slot == o.slot && length == o.length && position == o.position &&
				   offset == o.offset;
		}
	};
	size_t logged()
	{
		std::lock_guard<std::mutex> hold(lock);
		return log.size();
	}
	void open_gate()
	{
		std::lock_guard<std::mutex> hold(lock);
		gated = false;
		changed.notify_all();
	}
	std::mutex lock;
	std::condition_variable changed;
	std::vector<Entry> log;
	bool gated = true;
	std::atomic<int> last_sent{ 0 };
};

// The producer's side of the handover: one slot filled and handed over.
void produce(CommonRenderThread &worker, long length, long position, long offset, int last)
{
	const int s = worker.current_input_buffer;
	worker.output_lock[s]->lock();
	worker.input_len[s] = length;
	worker.input_position[s] = position;
	worker.last_buffer[s] = last;
	worker.reconfigure[s] = 0;
	worker.input_offset[s] = offset;
	worker.input_lock[s]->unlock();
	worker.swap_input_buffer();
}

struct FrameworkProject
{
	FrameworkProject() : engine(&mw, nullptr, &output, nullptr), render(&mw, &engine)
	{
		mw.sample_rate = 8000;
	}
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	NoOutput output;
	RenderEngine engine;
	TestRender render;
};

} // namespace

// The worker takes the slots in the order the producer filled them, with
// what was recorded in them; the producer runs ahead by the two slots and
// no further, and the last buffer ends the worker, which then tells the
// output that nothing follows.
TEST(CommonRenderThread, SlotsAreHandedOverInOrderAndTheProducerWaitsForAFreeOne)
{
	FrameworkProject p;
	LoggingWorker worker(&p.mw, &p.render);
	ASSERT_EQ(worker.start_rendering(0), 0);
	worker.wait_for_startup();
	EXPECT_EQ(worker.total_buffers, 2);
	produce(worker, 100, 0, 0, 0);
	// The worker is held inside slot 0: slot 1 is still free.
	ASSERT_TRUE(wait_until([&] { return worker.logged() == 1; }));
	produce(worker, 100, 100, 100, 0);
	// Both slots are taken: a third buffer waits for the worker.
	EXPECT_EQ(worker.output_lock[worker.current_input_buffer]->trylock(), 1);
	std::atomic<bool> third{ false };
	std::thread producer([&] {
		produce(worker, 50, 200, 200, 1);
		third = true;
	});
	EXPECT_FALSE(third.load());
	worker.open_gate();
	producer.join();
	worker.wait_for_completion();
	using E = LoggingWorker::Entry;
	EXPECT_EQ(worker.log,
			  (std::vector<E>{ { 0, 100, 0, 0 }, { 1, 100, 100, 100 }, { 0, 50, 200, 200 } }));
	EXPECT_EQ(worker.done.load(), 1);
	EXPECT_EQ(worker.last_sent.load(), 1);
}

// A reconfigure slot ends the worker without processing and without the
// last-buffer notice; an interrupt ends a waiting worker and frees every
// slot for a producer that waits.
TEST(CommonRenderThread, AReconfigureSlotOrAnInterruptEndsTheWorker)
{
	{
		FrameworkProject p;
		LoggingWorker worker(&p.mw, &p.render);
		worker.gated = false;
		ASSERT_EQ(worker.start_rendering(0), 0);
		produce(worker, 10, 0, 0, 0);
		const int s = worker.current_input_buffer;
		worker.output_lock[s]->lock();
		worker.reconfigure[s] = 1;
		worker.input_lock[s]->unlock();
		worker.wait_for_completion();
		EXPECT_EQ(worker.log.size(), 1u);
		EXPECT_EQ(worker.done.load(), 1);
		EXPECT_EQ(worker.last_sent.load(), 0);
	}
	{
		FrameworkProject p;
		LoggingWorker worker(&p.mw, &p.render);
		ASSERT_EQ(worker.start_rendering(0), 0);
		worker.wait_for_startup();
		// Both slots filled and the worker held in the first: the producer
		// waits for a slot.
		produce(worker, 10, 0, 0, 0);
		produce(worker, 10, 10, 10, 0);
		std::atomic<bool> woke{ false };
		std::thread producer([&] {
			worker.output_lock[worker.current_input_buffer]->lock();
			woke = true;
		});
		ASSERT_TRUE(wait_until([&] { return worker.logged() == 1; }));
		worker.interrupt = 1;
		worker.open_gate();
		producer.join();
		worker.wait_for_completion();
		EXPECT_TRUE(woke.load());
		EXPECT_EQ(worker.log.size(), 1u);
		EXPECT_EQ(worker.last_sent.load(), 0);
	}
}

// Without a device the worker has no thread and the ring one slot.
TEST(CommonRenderThread, WithoutRealTimeTheRingHasOneSlotAndNoThread)
{
	HeadlessProject project;
	RenderEngine engine(&project.mwindow, nullptr, nullptr, nullptr);
	TestRender render(&project.mwindow, &engine);
	LoggingWorker worker(&project.mwindow, &render);
	worker.gated = false;
	ASSERT_EQ(worker.start_rendering(0), 0);
	EXPECT_EQ(worker.total_buffers, 1);
	EXPECT_EQ(worker.threaded(), 0);
	EXPECT_EQ(worker.wait_for_startup(), 0);
	EXPECT_EQ(worker.wait_for_completion(), 0);
}

// The range and loop limits of the next buffer and the advance over them,
// one row per edge case.
TEST(CommonRender, BuffersStopAtTheRangeEndAndTurnAtTheLoop)
{
	struct Case
	{
		const char *name;
		long start, end, position;
		int reverse, follow_loop, infinite;
		float speed;
		long length;
		// Expected: the buffer's length, the last flag, the next position.
		long want_length;
		int want_last;
		long want_next;
	};
	// Loop playback over 1000..2000 is on in every case.
	const Case cases[] = {
		{ "exact multiple ends full", 0, 4000, 2000, 0, 0, 0, 1.0f, 2000, 2000, 1, 4000 },
		{ "shorter than a buffer", 0, 300, 0, 0, 0, 0, 1.0f, 2000, 300, 1, 300 },
		{ "in the range", 0, 9000, 0, 0, 0, 0, 1.0f, 2000, 2000, 0, 2000 },
		{ "reverse stops at the start", 500, 9000, 1700, 1, 0, 0, 1.0f, 2000, 1200, 1, 500 },
		{ "loop end is never crossed", 0, 1600, 1500, 0, 1, 0, 1.0f, 2000, 500, 0, 1000 },
		{ "loop start in reverse", 0, 9000, 1300, 1, 1, 0, 1.0f, 2000, 300, 0, 2000 },
		{ "infinite ignores both", 0, 1600, 1500, 0, 1, 1, 1.0f, 2000, 2000, 0, 3500 },
		{ "a frame step ends at its range", 1500, 1700, 1500, 0, 1, 0, 0.25f, 2000, 200, 1, 1700 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		HeadlessProject project;
		MainWindow &mw = project.mwindow;
		mw.loop_playback = 1;
		mw.loop_start = 1000;
		mw.loop_end = 2000;
		RenderEngine engine(&mw, nullptr, nullptr, nullptr);
		engine.arm_playback_common(c.start, c.end, c.position, c.reverse, c.speed, c.follow_loop,
								   c.infinite, 0);
		// A frame step keeps its speed, which the pass otherwise plays whole.
		if(c.speed == 0.25f) engine.speed = 0.25;
		TestRender render(&mw, &engine);
		render.current_position = c.position;
		long length = c.length;
		EXPECT_EQ(render.get_boundaries(length), 0);
		EXPECT_EQ(length, c.want_length);
		EXPECT_EQ(render.last_playback, c.want_last);
		render.advance_position(length);
		EXPECT_EQ(render.current_position, c.want_next);
	}
}

// Reverse play of a buffer [p - n, p) holds sample p - 1 first.
TEST(ARender, ReverseBufferSwapsFromBothEnds)
{
	for(long n : { 0L, 1L, 4L, 7L })
	{
		std::vector<float> data(n), want(n);
		for(long i = 0; i < n; i++) data[i] = want[n - 1 - i] = static_cast<float>(i);
		ARender::reverse_buffer(data.data(), n);
		EXPECT_EQ(data, want) << n;
	}
}

namespace {

// One audio track with an edit over [1000, 5000) and its patch.
struct PlayableProject
{
	PlayableProject()
	{
		mw.sample_rate = 8000;
		mw.tracks->add_audio_track(0);
		track = mw.tracks->last;
		Edit *edit = track->edits->append_new_edit();
		edit->startproject = 1000;
		edit->length = 4000;
		edit->asset = mw.assets->update("/nonexistent/tone.wav");
		patch = mw.patches->number(0);
	}
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	Track *track = nullptr;
	Patch *patch = nullptr;
};

} // namespace

// The play switch, the edits under the position and the play keyframe in
// force, forwards and backwards.
TEST(PlayableTracks, PlaySwitchEditsAndPlayAutomationDecide)
{
	const struct
	{
		const char *name;
		int play, automate, test_edits;
		// A play keyframe at 2000 with this value; none when negative.
		float key_value;
		long position;
		int reverse;
		int playable;
	} cases[] = {
		{ "plays over its edit", 1, 1, 1, -1, 1500, 0, 1 },
		{ "play switched off", 0, 1, 1, -1, 1500, 0, 0 },
		{ "no edit under the position", 1, 1, 1, -1, 500, 0, 0 },
		{ "no edit but edits do not count", 1, 1, 0, -1, 500, 0, 1 },
		{ "keyframe off before the position", 1, 1, 1, 0, 3000, 0, 0 },
		{ "keyframe off ignored without automation", 1, 0, 1, 0, 3000, 0, 1 },
		{ "before the first keyframe it holds", 1, 1, 1, 0, 1500, 0, 0 },
		{ "keyframe on before the position", 1, 1, 1, 1, 3000, 0, 1 },
		{ "reverse takes the keyframe before", 1, 1, 1, 0, 3000, 1, 0 },
	};
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		PlayableProject p;
		p.patch->play = c.play;
		p.patch->automate = c.automate;
		if(c.key_value >= 0)
		{
			// The track's own first keyframe at 0 follows the case too.
			Auto *key = p.track->play_autos->add_auto(2000, c.key_value > 0 ? 1 : -1);
			ASSERT_NE(key, nullptr);
			for(Auto *k = p.track->play_autos->first; k; k = k->next)
				k->value = c.key_value > 0 ? 1 : -1;
		}
		PlayableTracks list(&p.mw, c.position, c.reverse, TRACK_AUDIO, c.test_edits);
		EXPECT_EQ(list.is_playable(p.track, p.patch, c.position, c.reverse), c.playable);
		EXPECT_EQ(list.total, c.playable);
		EXPECT_EQ(list.is_listed(p.track), c.playable);
		// A video list never holds an audio track.
		PlayableTracks video(&p.mw, c.position, c.reverse, TRACK_VIDEO, c.test_edits);
		EXPECT_EQ(video.total, 0);
	}
}

// The list tells where the project stops matching it: at the edit's
// boundaries and at a play keyframe.
TEST(PlayableTracks, ChangesComeAtEditBoundariesAndPlayKeyframes)
{
	PlayableProject p;
	PlayableTracks list(&p.mw, 1500, 0, TRACK_AUDIO, 1);
	EXPECT_EQ(list.next_change(1500, 10000), 3500);
	EXPECT_EQ(list.next_change(1500, 100), 100);
	EXPECT_FALSE(list.differs(4999, 0));
	EXPECT_TRUE(list.differs(5000, 0));
	p.track->play_autos->add_auto(3000, -1);
	EXPECT_EQ(list.next_change(1500, 10000), 1500);
	EXPECT_TRUE(list.differs(3000, 0));
	// Without the edits test only the keyframe counts.
	PlayableTracks all(&p.mw, 0, 0, TRACK_AUDIO, 0);
	EXPECT_EQ(all.next_change(0, 10000), 3000);
}

namespace {

// Video tracks of jpeg and mjpa movies made by ffmpeg, at the output's size
// or not.
struct StrategyProject
{
	StrategyProject()
	{
		dir = make_temp_dir("strategy");
		mw.sample_rate = 8000;
		mw.frame_rate = 25;
		mw.track_w = mw.output_w = 32;
		mw.track_h = mw.output_h = 24;
	}
	~StrategyProject() { remove_tree(dir); }
	// A movie of ten frames on a new track.
	VTrack *add_track(const char *tag, const char *size)
	{
		const std::string path = dir + "/" + tag + size + ".mov";
		EXPECT_TRUE(
			video_test::run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::string(size) +
							":rate=25 -frames:v 10 -c:v mjpeg -pix_fmt yuvj420p -tag:v " + tag +
							" '" + path + "'"));
		Asset *asset = mw.assets->update(path.c_str());
		File file;
		EXPECT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		mw.tracks->add_video_track(0);
		auto *track = static_cast<VTrack *>(mw.tracks->last);
		Edit *edit = track->edits->append_new_edit();
		edit->asset = asset;
		edit->startproject = 0;
		edit->length = 10;
		edit->startsource = 0;
		return track;
	}
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	std::string dir;
};

} // namespace

// A single unchanged track at the output's size goes the way the output and
// the file agree on; anything else goes through the console.
TEST(RenderStrategy, TheOutputTheFileAndTheTracksDecide)
{
	const struct
	{
		const char *name;
		const char *tag, *size;
		std::vector<int> offered;
		int second_track;
		float projector_x;
		int strategy;
	} cases[] = {
		{ "raw rows to the X11 window", "jpeg", "32x24", { 2, 4 }, 0, 0, STRATEGY_RAW_FRAME },
		{ "compressed frames to a board", "mjpa", "32x24", { 5 }, 0, 0, STRATEGY_COMPRESSED },
		{ "a board takes no jpeg", "jpeg", "32x24", { 5 }, 0, 0, STRATEGY_VIRTUAL_CONSOLE },
		{ "mjpa to the X11 window as rows", "mjpa", "32x24", { 2, 4 }, 0, 0, STRATEGY_RAW_FRAME },
		{ "an output of composed frames only",
		  "jpeg",
		  "32x24",
		  {},
		  0,
		  0,
		  STRATEGY_VIRTUAL_CONSOLE },
		{ "another size", "jpeg", "16x12", { 2, 4 }, 0, 0, STRATEGY_VIRTUAL_CONSOLE },
		{ "two tracks", "jpeg", "32x24", { 2, 4 }, 1, 0, STRATEGY_VIRTUAL_CONSOLE },
		{ "moved on the output", "jpeg", "32x24", { 2, 4 }, 0, 8, STRATEGY_VIRTUAL_CONSOLE },
	};
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		StrategyProject p;
		VTrack *track = p.add_track(c.tag, c.size);
		if(c.second_track) p.add_track("jpeg", "32x24");
		if(c.projector_x)
		{
			auto *key = static_cast<BezierAuto *>(track->projector_autos->first);
			if(!key) key = static_cast<BezierAuto *>(track->projector_autos->add_auto(0, 8, 0, 1));
			key->center_x = c.projector_x;
		}
		ArrayList<int> offered;
		for(int code : c.offered) offered.append(code);
		PlayableTracks playable(&p.mw, 3, 0, TRACK_VIDEO);
		Edit *edit = reinterpret_cast<Edit *>(1);
		EXPECT_EQ(choose_render_strategy(&p.mw, &playable, &offered, 3, edit), c.strategy);
		if(c.strategy == STRATEGY_VIRTUAL_CONSOLE)
			EXPECT_EQ(edit, nullptr);
		else
			EXPECT_EQ(edit, track->edits->first);
	}
}

namespace {

// Records the frames a pass shows.
struct FrameRecorder : PlaybackVideoOutput
{
	int write_buffer(VFrame *) override
	{
		if(RenderEngine *pass = engine->current_pass())
			shown.push_back(pass->video_thread().current_frame.load());
		return 0;
	}
	PlaybackEngine *engine = nullptr;
	std::vector<long> shown;
};

} // namespace

// A frame step plays the one frame of its range and stands armed at the
// next (forwards) or previous (backwards) frame, twice in a row; with loop
// playback on it still ends at its frame.
TEST(PlaybackEngine, FrameStepsShowOneFrameEachAndArmTheNext)
{
	const struct
	{
		const char *name;
		long current;
		int reverse;
		int loop;
		long start, end;
		std::vector<long> shown;
		long next_start, next_end;
	} cases[] = {
		{ "forward from the start", 0, 0, 0, 0, 1920, { 0, 1 }, 3840, 5760 },
		{ "backward from frame 10", 19200, 1, 0, 17280, 19200, { 9, 8 }, 13440, 15360 },
		{ "forward with loop playback on", 0, 0, 1, 0, 1920, { 0, 1 }, 3840, 5760 },
		{ "backward with loop playback on", 19200, 1, 1, 17280, 19200, { 9, 8 }, 13440, 15360 },
	};
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		HeadlessProject project;
		MainWindow &mw = project.mwindow;
		mw.sample_rate = 48000;
		mw.frame_rate = 25;
		mw.loop_playback = c.loop;
		mw.loop_start = 0;
		mw.loop_end = 48000;
		PlaybackEngine engine(&mw);
		FrameRecorder output;
		output.engine = &engine;
		engine.set_video_output(&output);
		engine.set_range(0, 0, c.current, c.reverse, PlaybackEngine::frame_step_speed);
		EXPECT_EQ(engine.start_position, c.start);
		EXPECT_EQ(engine.end_position, c.end);
		// The transport arms a step to follow the loop, as it does any pass.
		ASSERT_EQ(engine.arm_playback(1, 0, 0, nullptr), 0);
		ASSERT_EQ(engine.step_frame(), 0);
		EXPECT_EQ(engine.state.load(), PlaybackEngine::ARMED);
		ASSERT_EQ(engine.step_frame(), 0);
		EXPECT_EQ(engine.state.load(), PlaybackEngine::ARMED);
		EXPECT_EQ(output.shown, c.shown);
		EXPECT_EQ(engine.start_position, c.next_start);
		EXPECT_EQ(engine.end_position, c.next_end);
		EXPECT_EQ(engine.current_position, c.reverse ? c.next_end : c.next_start);
		engine.stop_playback(0);
		// Nothing armed, nothing stepped.
		EXPECT_EQ(engine.step_frame(), 1);
	}
}

namespace {

// An output that takes 200 ms to show a frame, two frame times at 10 fps.
struct SlowOutput : FrameRecorder
{
	int write_buffer(VFrame *frame) override
	{
		FrameRecorder::write_buffer(frame);
		clock.push_back(engine->get_position());
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		return 0;
	}
	// The playback clock as each frame went out.
	std::vector<long> clock;
};

} // namespace

// On an output slower than the frame rate every frame is shown when the
// preferences ask for every frame, and the pass jumps ahead otherwise; the
// rate the output took is measured after a frame rate's worth of frames
// (the first pass starts it at the project's rate).
TEST(PlaybackEngine, EveryFrameOnASlowOutputShowsEachFrame)
{
	const struct
	{
		const char *name;
		int every_frame;
	} cases[] = { { "every frame", 1 }, { "frames may be skipped", 0 } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		HeadlessProject project;
		MainWindow &mw = project.mwindow;
		mw.sample_rate = 48000;
		mw.frame_rate = 10;
		project.preferences().video_every_frame = c.every_frame;
		project.preferences().actual_frame_rate = -1;
		PlaybackEngine engine(&mw);
		SlowOutput output;
		output.engine = &engine;
		engine.set_video_output(&output);
		// 1.2 seconds: 12 frames.
		engine.set_range(0, 57600, 0, 0, 1.0f);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		engine.wait_for_completion();
		engine.stop_playback(0);
		// Set at start-up from the project's rate, then measured by the
		// video thread: read once that thread has been joined.
		EXPECT_NE(project.preferences().actual_frame_rate, -1.0f);
		if(c.every_frame)
		{
			EXPECT_EQ(output.shown, (std::vector<long>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
			// Without sound the clock is the frames advanced: frame k goes out
			// at k frames of samples.
			for(size_t k = 0; k < output.clock.size(); k++)
				EXPECT_EQ(output.clock[k], (long)k * 4800) << k;
			// Ten frames took two seconds.
			EXPECT_GT(project.preferences().actual_frame_rate, 3.0f);
			EXPECT_LT(project.preferences().actual_frame_rate, 6.0f);
		}
		else
		{
			EXPECT_LT(output.shown.size(), 12u);
			EXPECT_TRUE(std::is_sorted(output.shown.begin(), output.shown.end()));
		}
	}
}

namespace {

// An output that takes raw rows besides composed frames, as the X11 window
// does, and keeps the colour model of each frame and the first raw one.
struct StrategyRecorder : PlaybackVideoOutput
{
	StrategyRecorder()
	{
		offered.append(STRATEGY_RAW_FRAME);
		offered.append(STRATEGY_VIRTUAL_CONSOLE);
	}
	ArrayList<int> *get_render_strategies() override { return &offered; }
	int write_buffer(VFrame *frame) override
	{
		models.push_back(frame->get_color_model());
		if(first_raw.empty() && frame->get_color_model() == VFRAME_RAW)
		{
			first_frame = engine->current_pass()->video_thread().current_frame;
			for(int y = 0; y < frame->get_h(); y++)
				first_raw.insert(first_raw.end(), frame->get_rows()[y],
								 frame->get_rows()[y] + frame->get_w() * 3);
		}
		return 0;
	}
	ArrayList<int> offered;
	PlaybackEngine *engine = nullptr;
	std::vector<int> models;
	video_test::Bytes first_raw;
	long first_frame = -1;
};

} // namespace

// Playing a single unchanged track of the output's size to an output that
// takes raw rows shows the file's frames as rows, as ffmpeg decodes them;
// the same track moved on the output is composed by the console.
TEST(RenderStrategy, PlaybackShowsRawFramesWhereTheOutputTakesThem)
{
	const struct
	{
		const char *name;
		float projector_x;
		int model;
	} cases[] = { { "unchanged", 0, VFRAME_RAW }, { "moved", 8, VFRAME_VPIXEL } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		StrategyProject p;
		VTrack *track = p.add_track("jpeg", "32x24");
		if(c.projector_x)
		{
			auto *key = static_cast<BezierAuto *>(track->projector_autos->first);
			if(!key) key = static_cast<BezierAuto *>(track->projector_autos->add_auto(0, 8, 0, 1));
			key->center_x = c.projector_x;
		}
		PlaybackEngine engine(&p.mw);
		StrategyRecorder output;
		output.engine = &engine;
		engine.set_video_output(&output);
		engine.set_range(0, 3200, 0, 0, 1.0f);
		ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
		ASSERT_EQ(engine.start_playback(), 0);
		engine.wait_for_completion();
		engine.stop_playback(0);
		ASSERT_FALSE(output.models.empty());
		for(int model : output.models) EXPECT_EQ(model, c.model);
		if(c.model != VFRAME_RAW) continue;
		const std::string movie = p.dir + "/jpeg32x24.mov";
		const video_test::Bytes decoded = video_test::ffmpeg_decode(movie, "rgb24");
		ASSERT_EQ(decoded.size(), 32u * 24 * 3 * 10);
		ASSERT_GE(output.first_frame, 0);
		const video_test::Bytes expected(decoded.begin() + output.first_frame * 32 * 24 * 3,
										 decoded.begin() + (output.first_frame + 1) * 32 * 24 * 3);
		EXPECT_GT(video_test::psnr(output.first_raw, expected), 30.0);
	}
}

namespace {

// Notes, for every frame shown, the frame and the console rebuilds so far.
struct RebuildRecorder : PlaybackVideoOutput
{
	int write_buffer(VFrame *frame) override
	{
		VRender &render = engine->current_pass()->video_thread();
		shown.push_back(
			{ render.current_frame.load(), render.rebuilds.load(), frame->get_color_model() });
		return 0;
	}
	struct Shown
	{
		long frame;
		int rebuilds, model;
	};
	PlaybackEngine *engine = nullptr;
	std::vector<Shown> shown;
};

} // namespace

namespace {

// Plays the first ten frames of the project (3200 samples), every frame asked for, into
// the output, and waits for the pass to end.
template <class Output>
bool play_ten_frames(StrategyProject &p, Output &output)
{
	PlaybackEngine engine(&p.mw);
	output.engine = &engine;
	engine.set_video_output(&output);
	p.mw.preferences->video_every_frame = 1;
	engine.set_range(0, 3200, 0, 0, 1.0f);
	if(engine.arm_playback(0, 0, 0, nullptr) || engine.start_playback()) return false;
	engine.wait_for_completion();
	engine.stop_playback(0);
	output.engine = nullptr;
	return true;
}

} // namespace

// A play keyframe that switches the second of two video tracks off at
// frame 5 rebuilds the video worker's console there, once: every frame
// from 5 on comes from the rebuilt console, every one before from the
// first, and all are composed.
TEST(VRender, APlayKeyframeRebuildsTheConsoleAtItsFrame)
{
	StrategyProject p;
	p.add_track("jpeg", "32x24");
	VTrack *second = p.add_track("mjpa", "32x24");
	ASSERT_NE(second->play_autos->add_auto(0, 1), nullptr);
	ASSERT_NE(second->play_autos->add_auto(5, -1), nullptr);
	RebuildRecorder output;
	ASSERT_TRUE(play_ten_frames(p, output));
	ASSERT_EQ(output.shown.size(), 10u);
	for(const RebuildRecorder::Shown &s : output.shown)
	{
		SCOPED_TRACE(s.frame);
		EXPECT_EQ(s.rebuilds, s.frame < 5 ? 0 : 1);
		EXPECT_EQ(s.model, VFRAME_VPIXEL);
	}
}

namespace {

// Notes, for every frame shown, the frame, its colour model and the frame
// object the render handed over.
struct ShownFrames : PlaybackVideoOutput
{
	ShownFrames()
	{
		offered.append(STRATEGY_RAW_FRAME);
		offered.append(STRATEGY_VIRTUAL_CONSOLE);
	}
	ArrayList<int> *get_render_strategies() override { return &offered; }
	int write_buffer(VFrame *frame) override
	{
		VRender &render = engine->current_pass()->video_thread();
		shown.push_back({ render.current_frame.load(), frame->get_color_model(), frame });
		return 0;
	}
	struct Shown
	{
		long frame;
		int model;
		VFrame *object;
	};
	ArrayList<int> offered;
	PlaybackEngine *engine = nullptr;
	std::vector<Shown> shown;
};

} // namespace

// A single track of the output's size plays as raw rows until a play
// keyframe switches it off at frame 5; from there the console composes
// the frames.  The render makes one output frame per strategy and keeps
// it while the strategy stays.
TEST(VRender, AStrategyChangeReplacesTheOutputFrame)
{
	StrategyProject p;
	VTrack *track = p.add_track("jpeg", "32x24");
	ASSERT_NE(track->play_autos->add_auto(0, 1), nullptr);
	ASSERT_NE(track->play_autos->add_auto(5, -1), nullptr);
	ShownFrames output;
	ASSERT_TRUE(play_ten_frames(p, output));
	ASSERT_EQ(output.shown.size(), 10u);
	for(const ShownFrames::Shown &s : output.shown)
	{
		SCOPED_TRACE(s.frame);
		EXPECT_EQ(s.model, s.frame < 5 ? VFRAME_RAW : VFRAME_VPIXEL);
		const ShownFrames::Shown &first = output.shown[s.frame < 5 ? 0 : 5];
		EXPECT_EQ(s.object, first.object);
	}
	EXPECT_EQ(output.shown[4].frame, 4);
	EXPECT_EQ(output.shown[5].frame, 5);
}

namespace {

// Plays 0 .. end of a project without sound into output.
void start_video_pass(PlaybackEngine &engine, PlaybackVideoOutput &output, long end)
{
	engine.set_video_output(&output);
	engine.set_range(0, end, 0, 0, 1.0f);
	ASSERT_EQ(engine.arm_playback(0, 0, 0, nullptr), 0);
	ASSERT_EQ(engine.start_playback(), 0);
}

// Notes, for every frame shown, the samples of the pass that had played by
// then (the clock the render paces its frames against).
struct ClockRecorder : PlaybackVideoOutput
{
	int write_buffer(VFrame *) override
	{
		std::lock_guard<std::mutex> hold(lock);
		if(RenderEngine *pass = engine->current_pass()) played.push_back(pass->absolute_position());
		return 0;
	}
	size_t shown()
	{
		std::lock_guard<std::mutex> hold(lock);
		return played.size();
	}
	PlaybackEngine *engine = nullptr;
	std::mutex lock;
	std::vector<long> played;
};

} // namespace

// Without sound the clock is the time the pass has run, so its frames are
// early.  Each waits until one frame before its time, except the first
// early frame of the pass: at 4 frames a second and 48 kHz (12000 samples a
// frame) frames 0 and 1 go out at once, and every later frame k not before
// frame k - 1 is due, less the millisecond the wait's truncation to whole
// milliseconds may take off.
TEST(VRender, AnEarlyFrameWaitsUntilOneFrameBeforeItsTime)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.sample_rate = 48000;
	mw.frame_rate = 4;
	constexpr long FRAME = 12000, COUNT = 6;
	PlaybackEngine engine(&mw);
	ClockRecorder output;
	output.engine = &engine;
	ASSERT_NO_FATAL_FAILURE(start_video_pass(engine, output, COUNT * FRAME));
	engine.wait_for_completion();
	engine.stop_playback(0);
	ASSERT_EQ(output.played.size(), static_cast<size_t>(COUNT));
	EXPECT_LT(output.played[1], FRAME);
	for(long k = 2; k < COUNT; k++)
		EXPECT_GE(output.played[k], (k - 1) * FRAME - 48) << "frame " << k;
}

// A stop ends the wait for an early frame at once: at one frame in five
// seconds frame 2 waits until second five; the stop comes once frame 1 is
// out, the pass has ended long before, and frame 2 was not shown.
TEST(VRender, AStopEndsTheWaitForAnEarlyFrameAtOnce)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.sample_rate = 48000;
	mw.frame_rate = 0.2f;
	constexpr long FRAME = 240000;
	PlaybackEngine engine(&mw);
	ClockRecorder output;
	output.engine = &engine;
	ASSERT_NO_FATAL_FAILURE(start_video_pass(engine, output, 10 * FRAME));
	ASSERT_TRUE(wait_until([&] { return output.shown() == 2; }));
	const auto stopped = std::chrono::steady_clock::now();
	engine.stop_playback(0);
	const auto took = std::chrono::steady_clock::now() - stopped;
	// Half the wait: a stop that waited it out would take the rest of it.
	EXPECT_LT(took, std::chrono::milliseconds(2500));
	EXPECT_EQ(output.shown(), 2u);
}

namespace {

// An output that holds some frames on the screen until the pass's clock
// has reached a given number of samples, as a slow display would; notes
// the frame of every write.
struct HoldingOutput : PlaybackVideoOutput
{
	int write_buffer(VFrame *) override
	{
		RenderEngine *pass = engine->current_pass();
		const long frame = pass->video_thread().current_frame.load();
		{
			std::lock_guard<std::mutex> hold(lock);
			shown.push_back(frame);
		}
		auto until = hold_until.find(frame);
		if(until != hold_until.end())
		{
			EXPECT_TRUE(wait_until(
				[&] { return pass->interrupted() || pass->absolute_position() >= until->second; }));
		}
		return 0;
	}
	PlaybackEngine *engine = nullptr;
	std::map<long, long> hold_until;
	std::mutex lock;
	std::vector<long> shown;
};

} // namespace

// The first frame after a jump neither waits nor gives back the allowance
// to be late once, so a late frame right after a jump jumps again.  At 4
// frames a second (12000 samples a frame) frame 1 stays on the screen
// until 3.5 frames have played: the pass jumps to frame 4, which comes
// early.  Frame 4 stays until 7.5 frames: frame 5 is late and the pass
// jumps again, to frame 8, the one after the frame due then; from there
// it shows every frame.
TEST(VRender, ALateFrameRightAfterAJumpJumpsAgain)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.sample_rate = 48000;
	mw.frame_rate = 4;
	project.preferences().video_every_frame = 0;
	constexpr long FRAME = 12000;
	PlaybackEngine engine(&mw);
	HoldingOutput output;
	output.engine = &engine;
	output.hold_until = { { 1, 7 * FRAME / 2 }, { 4, 15 * FRAME / 2 } };
	ASSERT_NO_FATAL_FAILURE(start_video_pass(engine, output, 12 * FRAME));
	engine.wait_for_completion();
	engine.stop_playback(0);
	std::lock_guard<std::mutex> hold(output.lock);
	const std::vector<long> &shown = output.shown;
	// Whether frame 0 was on time or late, the pass has come to frame 4
	// by jumping.
	const auto four = std::find(shown.begin(), shown.end(), 4L);
	ASSERT_NE(four, shown.end());
	EXPECT_EQ(std::vector<long>(four, shown.end()), (std::vector<long>{ 4, 5, 8, 9, 10, 11 }));
	const std::vector<long> before(shown.begin(), four);
	EXPECT_TRUE(before == (std::vector<long>{ 0, 1, 2 }) ||
				before == (std::vector<long>{ 0, 1, 2, 3 }));
}
