#ifndef OSTREL_RENDERENGINE_H
#define OSTREL_RENDERENGINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AudioConsoleRun;
class ConsoleRun;
class AudioDevice;
class Edit;
class MainWindow;
class PlaybackEngine;
class PlayableTracks;
class VFrame;
template <class T>
class ArrayList;

// Where a playback pass shows its frames: the video device's playback side.
// The pass asks for nothing but this, so that any output (the X11 window, a
// test's recorder) can be put behind it.
class PlaybackVideoOutput
{
public:
	virtual ~PlaybackVideoOutput();
	// Prepares the target for a pass; 0 when done.
	virtual int start_playback() { return 0; }
	// Shows one frame; 0 when done.
	virtual int write_buffer(VFrame *frame) = 0;
	virtual int stop_playback() { return 0; }
	// The render strategies the output takes besides composed frames (raw
	// rows, compressed frames); null when it takes composed frames only.
	virtual ArrayList<int> *get_render_strategies() { return nullptr; }
};

// How a playing pass makes one frame: from the file as raw rows or as
// compressed data when a single video track plays it unchanged at the
// output's size and the output and the file agree on the form; through
// the console (STRATEGY_VIRTUAL_CONSOLE) otherwise.  `edit` is the edit
// that serves a frame taken from the file, null for the console.
int choose_render_strategy(MainWindow *mwindow, PlayableTracks *playable,
						   ArrayList<int> *strategies, long frame, Edit *&edit);

class RenderEngine;

// The speed a pass plays at: above 1 the nearest whole number, below 1 one
// over the nearest whole number, 1 for a speed of 0 or below.
double whole_speed(double speed);

// Frames a second shown or rendered: `frames` over `milliseconds`, in double
// so that a count under a second still tells; `previous` when no time passed.
double achieved_frame_rate(long frames, long milliseconds, double previous);

// The meters' view of a playing pass: a ring of entries, each one meter
// fragment of the mix.  peak_samples[i] is the pass offset, in source
// samples, at which entry i's fragment ends (-1 before it was written); the
// peak values themselves go to the level window and the console strips.
// The audio render writes an entry's values before its offset and moves
// current_peak last, so the cursor thread reads finished entries only.
// Shared by the pass and its cursor, so that neither frees it under the
// other.
class PeakHistory
{
public:
	PeakHistory(int total_peaks, long meter_render_fragment);

	// Samples of one meter fragment: the fragment halved while it is
	// longer than a tenth of a second.
	static long meter_fragment(long fragment, long sample_rate);
	// Entries of the ring for a pass reading input_length samples at a time.
	static int peak_count(long input_length, long meter_render_fragment);

	int get_next_peak(int index) const { return index + 1 < total_peaks ? index + 1 : 0; }

	const int total_peaks;
	const long meter_render_fragment;
	std::unique_ptr<std::atomic<long>[]> peak_samples;
	std::atomic<int> current_peak{ 0 };
};

// The ring of slots between the audio render and the audio device: the
// render fills free slots ahead while the writer hands the filled ones to
// the device in order, so that a fragment that is slow to render is
// covered by the ones made before it.  Each slot holds one fragment of
// output, one array per channel.
class AudioSlotRing
{
public:
	struct Slot
	{
		std::vector<std::vector<float>> samples;
		std::vector<float *> channels;
		long length = 0;
		// The last slot of the pass: the writer ends after it.
		bool last = false;
	};

	AudioSlotRing(int slots, int channels, long samples);

	// The next free slot for the render, waiting while every slot is full;
	// null once the ring is closed.
	Slot *take_free();
	// Hands the slot of take_free to the writer.
	void fill();
	// The oldest filled slot for the writer, waiting while none is; null
	// once the ring is closed, or finished and empty.
	Slot *take_filled();
	// The writer is done with the slot of take_filled.
	void release();
	// No slot follows those filled.
	void finish();
	// Ends both sides: takes waiting or to come return null.
	void close();
	int filled_slots();
	int size() const { return static_cast<int>(slots.size()); }

private:
	std::mutex lock;
	std::condition_variable changed;
	std::vector<Slot> slots;
	// Next slot to fill, next to write, slots filled and not yet released.
	int head = 0, tail = 0, filled = 0;
	bool finished = false, closed = false;
};

// The worker thread of a render; joined by its owner.
class CommonRenderThread
{
public:
	CommonRenderThread() = default;
	~CommonRenderThread() { join(); }
	CommonRenderThread(const CommonRenderThread &) = delete;
	CommonRenderThread &operator=(const CommonRenderThread &) = delete;

	void start(std::function<void()> body);
	void join();

private:
	std::thread thread;
};

// What the audio and video renders of a pass share: their thread, and the
// walk over the range, which stops at the range's end or, when the pass
// follows the loop, turns at the loop points and never ends by itself.
// Positions are in source samples.
class CommonRender
{
public:
	explicit CommonRender(RenderEngine *renderengine);
	virtual ~CommonRender();
	CommonRender(const CommonRender &) = delete;
	CommonRender &operator=(const CommonRender &) = delete;

	void start();
	void join();
	// 0 audio, 1 video.
	virtual int get_datatype() const = 0;
	// A sample position in the render's units and back: samples for audio,
	// frames (to the nearest) for video.
	virtual long tounits(long samples) const { return samples; }
	virtual long fromunits(long units) const { return units; }

	// The source samples the next piece may cover from `position`, at most
	// `length`: never across the loop point ahead, nor across the range's
	// end, where `last` is set.
	double get_boundaries(double position, double length, bool &last) const;
	// The position after a piece of `length`; at the loop point ahead it
	// turns to the other one.
	double advance_position(double position, double length) const;

protected:
	virtual void run() = 0;

	RenderEngine *renderengine;
	CommonRenderThread thread;
};

// The audio side of a pass: renders fragments through the console, at the
// pass's speed and direction, and hands them to the audio device, whose
// clock is then the pass's clock.  While it plays it keeps the meters'
// peak history.
class ARender : public CommonRender
{
public:
	explicit ARender(RenderEngine *engine);
	~ARender() override;
	int get_datatype() const override { return 0; }

	// Samples handed to the device so far, in output samples.
	std::atomic<long> handed{ 0 };
	// Console rebuilds of the pass so far.
	std::atomic<int> rebuilds{ 0 };

private:
	void run() override;
	// The writer thread: the ring's slots into the device.
	void write_device();
	// Fills out[c][0 .. samples) from the project, forwards or backwards
	// from source position `from`, speed source samples an output sample;
	// `offset` is the pass offset of `from`, for the meters.
	// At most `room` source samples are read.
	void render_fragment(AudioConsoleRun &console, float **out, long samples, double from,
						 double offset, double room);
	// The peaks of the count source samples read, into the history.
	void meter_fragment(long count, double offset);
	void change_speed(const float *source, long count, float *out, long samples,
					  double phase) const;

	std::vector<std::vector<float>> input;
	std::vector<float *> input_pointers;
	std::unique_ptr<AudioSlotRing> ring;
	CommonRenderThread writer;
	friend class RenderEngine;
};

// The video side of a pass: renders one frame at a time and paces the
// frames against the pass's clock.  A late frame is still shown, and when
// frames keep being late the render jumps ahead (unless every frame is
// asked for); an early frame waits until one frame before its time, except
// the first early frame of the pass and the first after a jump.  After
// each frame rate's worth of frames it measures the rate the output took.
class VRender : public CommonRender
{
public:
	explicit VRender(RenderEngine *engine);
	~VRender() override;
	int get_datatype() const override { return 1; }
	long tounits(long samples) const override;
	long fromunits(long units) const override;

	// The project frame last handed to the output (-1 before the first).
	std::atomic<long> current_frame{ -1 };
	std::atomic<long> frames_shown{ 0 };
	// Frames advanced since the pass began, shown and skipped.
	std::atomic<long> frame_count{ 0 };
	// Frames a second that the output took, measured after each frame
	// rate's worth of frames.
	std::atomic<double> actual_frame_rate{ 0 };
	// The strategy of the frame shown last (-1 before the first), and
	// frames shown by each strategy.
	std::atomic<int> last_strategy{ -1 };
	std::atomic<long> frames_by_strategy[6] = {};
	std::atomic<int> rebuilds{ 0 };

private:
	struct Pass;
	void run() override;
	// Renders the frame at the pass position into the output frame of its
	// strategy; the frame to show.
	VFrame *render_frame(Pass &pass);
	// How many frames the pass moves on after the frame, waiting first when
	// it is early.
	long pace(Pass &pass, bool &show_first);
	// Moves the position on by the frames, stopping at the range's end.
	void advance_frames(Pass &pass, long frames);
	void measure_frame_rate(Pass &pass);
};

// One pass over a range of the project: its audio and video threads, their
// common clock, and the interrupt that ends them early.
class RenderEngine
{
public:
	// realtime is set when a device is given.
	RenderEngine(MainWindow *mwindow, AudioDevice *audio, PlaybackVideoOutput *video,
				 PlaybackEngine *playback_engine);
	// Interrupts a pass still running and waits for its threads.
	~RenderEngine();

	RenderEngine(const RenderEngine &) = delete;
	RenderEngine &operator=(const RenderEngine &) = delete;

	// The range, the start position and the settings of the pass; infinite
	// clears follow_loop.  The speed plays as whole_speed says.
	int arm_playback_common(long start, long end, long current, int reverse, float speed,
							int follow_loop, int infinite, int realtime_priority);
	// The audio side: the samples read from the tracks at a time, the
	// console fragment (at most the samples gathered before a device
	// write), the device buffer and the output channels.
	int arm_playback_audio(long input_length, long module_render_fragment, long playback_buffer,
						   long output_length, int audio_channels);
	// The video side, every frame or not; the frames of one pass go one at
	// a time, at the project's track and output sizes.
	int arm_playback_video(int every_frame, long input_length, long module_render_fragment,
						   int track_w, int track_h, int output_w, int output_h);
	// Starts the audio side (which fills its ring before the device plays);
	// the video side has nothing to wait for.
	int wait_for_startup();
	// Starts the video side once the output is to show frames.
	int start_video();
	// Waits until the threads have ended.
	int wait_for_completion();
	// Ends the pass at once and waits for its threads.
	int stop_playback();
	// wait_for_startup, then start_video.
	int start();
	void interrupt();
	// Waits until the threads have ended.
	void join();
	// The project position of the pass's clock, in samples, within the range.
	long position();
	// Output samples the device has played since the pass began: the
	// clock without the range, direction, speed or loop.
	long absolute_position() { return done ? arender.handed.load() : played_samples(); }
	// The meters' history while the pass plays to a device; null otherwise.
	std::shared_ptr<PeakHistory> peak_history() const { return peaks; }
	bool finished() const { return done.load(); }
	// Holds the renders between two fragments for a change of the project,
	// while the device goes on playing the slots made: 0 once every render
	// that reads the project waits, 1 when none does (the pass has ended,
	// or reads no console).
	int suspend();
	// Lets held renders go on; with rebuild each first builds its console
	// anew at its own position.
	void resume(int rebuild);
	// A render that reads the project has let its console go.
	void render_side_ended();
	bool interrupted() const { return interrupt_flag.load(); }
	VRender &video_thread() { return vrender; }
	ARender &audio_thread() { return arender; }

	// Called once, on the pass's own thread, when the pass reached the end
	// of its range by itself.
	std::function<void()> on_end;
	// Called once a pass, from a render thread, when an effect program of
	// the consoles stopped; the pass goes on with the effect passing its
	// input through.
	std::function<void(const char *title)> on_effect_failed;
	// A render thread tells of a stopped effect; only the first is passed on.
	void effect_failed(const ConsoleRun &console);

	MainWindow *mwindow;
	// The transport that made the pass; none for a pass of its own.
	PlaybackEngine *playback_engine;
	AudioDevice *audio;
	PlaybackVideoOutput *video;
	// A device was given: the pass plays in real time.
	int realtime = 0;
	int do_audio = 0, do_video = 0;
	long start_position = 0, end_position = 0;
	int reverse = 0;
	double speed = 1;
	// Plays loop_start .. loop_end of the main window over and over, when
	// loop playback is on there, until interrupted.
	int follow_loop = 0;
	// Ignores the range's end: plays until interrupted.  Clears follow_loop.
	int infinite = 0;
	// Shows every frame, never jumping ahead when frames are late.
	int every_frame = 0;
	// The render threads run with realtime scheduling.
	int realtime_priority = 0;
	// Source samples read from the tracks at a time.
	long read_length = 0;
	long sample_rate = 44100;
	int channels = 2;
	long fragment = 2048;
	// Fragments the audio render may make ahead of the device.
	int ring_slots = 2;

private:
	friend class CommonRender;
	friend class ARender;
	friend class VRender;

	// The loop points when the pass follows them, read once at the start.
	bool looping = false;
	long loop_start = 0, loop_end = 0;
	// Where the clock begins: the range's start (its end in reverse), or the
	// loop's when a looping pass begins past it.
	long begin_position = 0;
	std::shared_ptr<PeakHistory> peaks;
	bool meters_started = false;

	int start_audio();
	bool video_started = false;
	// The audio thread starts the device under this lock so that an
	// interrupt cannot fall between the device's start and its check.
	bool start_device();
	void audio_done(bool natural);
	// The video side has shown what it will: a pass without sound ends.
	void video_side_finished();
	bool video_finished = false;
	// Waits until the clock moved or the pass ended, at most `timeout`.
	void wait_clock(std::chrono::milliseconds timeout);
	long played_samples();
	// Counts one side (audio, video) as finished; the last one ends the pass.
	void side_ended();
	void clock_wait_for_end()
	{
		while(!interrupt_flag && !done) wait_clock(std::chrono::milliseconds(20));
	}
	std::atomic<int> ended_sides{ 0 };
	std::atomic<bool> effect_failure_told{ false };

	// A render calls this between fragments: it waits there while the pass
	// is suspended, and answers whether its console must be rebuilt.
	bool hold_point(long &seen_generation);
	std::mutex change_lock;
	std::condition_variable change_moved;
	bool hold_requested = false;
	int held_sides = 0, rendering_sides = 0;
	long rebuild_generation = 0;

	std::atomic<long> frozen_position{ 0 };

	std::mutex device_lock;
	bool device_started = false;
	std::atomic<bool> interrupt_flag{ false };
	std::atomic<bool> done{ false };
	std::mutex clock_lock;
	std::condition_variable clock_moved;
	std::chrono::steady_clock::time_point started_at;
	ARender arender;
	VRender vrender;
	bool has_video = false;
	bool running = false;
};

#endif
