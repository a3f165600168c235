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

#include "core/arraylist.h"
#include "gxkit/mutex.h"
#include "gxkit/thread.h"
#include "gxkit/timer.h"

class ARender;
class VRender;
class AttachmentPoint;
class AudioConsoleRun;
class CommonRender;
class PluginBuffer;
class VirtualNode;
class ConsoleRun;
class AudioDevice;
class Edit;
class MainWindow;
class PlaybackEngine;
class PlayableTracks;
class VFrame;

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

// The worker of a render: builds the virtual console of the pass and turns
// the input buffers of a ring of slots into output through it.  When the
// pass plays audio to a device the worker runs in a thread of its own and
// the ring has two slots, handed over between the render (the producer)
// and the worker under each slot's input and output locks; otherwise the
// render calls process_buffer itself and the ring has one slot.
class CommonRenderThread : public Thread
{
public:
	CommonRenderThread(MainWindow *mwindow, CommonRender *owner);
	~CommonRenderThread() override;

	// Clears interrupt and builds the console (init_rendering); a worker
	// with a thread of its own starts it.  duplicate 1 takes the running
	// effect programs over from the worker this one replaces.
	int start_rendering(int duplicate);
	// Until the worker's thread has begun; at once without a thread.
	int wait_for_startup();
	// Joins the worker's thread; at once without a thread.
	int wait_for_completion();
	// The ring: every slot free for the producer and nothing for the worker.
	int allocate_input_buffers();
	int delete_input_buffers();
	int delete_virtual_console();
	// Up to 50 passes of VirtualNode::sort over the top-level nodes.
	int sort_virtual_console();
	int swap_input_buffer();
	int swap_thread_buffer();
	// The worker has a thread of its own: the pass is real time and the
	// owner asynchronous.
	int threaded() const;
	// Wakes both sides of the ring so that they see interrupt.
	void release_slots();
	// The first effect of the console whose program stopped; null while
	// every one runs.
	AttachmentPoint *failed_effect() const;

	virtual PluginBuffer **allocate_input_buffer(int) { return nullptr; }
	virtual int delete_input_buffer(int) { return 0; }
	virtual int init_rendering(int) { return 0; }
	virtual int stop_rendering(int) { return 0; }
	virtual int process_buffer(int, long, long, long) { return 0; }
	virtual int send_last_output_buffer() { return 0; }

	ArrayList<VirtualNode *> render_list;
	// Set when the output device reports an interruption or the pass ends
	// early: the worker stops at once.
	std::atomic<int> interrupt{ 0 };
	std::atomic<int> done{ 0 };
	int total_buffers = 0;
	// One top-level node per playable track, in playable-track order; owned.
	ArrayList<VirtualNode *> virtual_modules;
	int input_tracks = 0;
	int current_input_buffer = 0;
	std::unique_ptr<PlayableTracks> playable_tracks;
	RenderEngine *renderengine;
	MainWindow *mwindow;
	CommonRender *owner;
	// Per slot: one input buffer per playable track, the handover signals,
	// and what the slot holds.
	PluginBuffer **input_buffer[2] = {};
	std::unique_ptr<Mutex> input_lock[2], output_lock[2];
	// Atomic: an interrupt wakes the worker on a slot the producer may be
	// handing over.
	std::atomic<int> last_buffer[2] = {}, reconfigure[2] = {};
	long input_len[2] = {}, input_position[2] = {}, input_offset[2] = {};
	int thread_buffer = 0;
	Mutex startup_lock;

protected:
	// The consumer of the ring: slot by slot until the last buffer, a
	// reconfigure slot or an interrupt.
	void run() override;

private:
	bool thread_started = false;
};

// The audio worker: one VirtualANode per playable track over the track's
// input buffers of every slot; mixes a slot fragment by fragment into the
// render's output arrays, clips, meters, changes the speed and writes the
// device.
class ARenderThread : public CommonRenderThread
{
public:
	ARenderThread(MainWindow *mwindow, ARender *arender);
	~ARenderThread() override;

	PluginBuffer **allocate_input_buffer(int slot) override;
	int delete_input_buffer(int slot) override;
	int init_rendering(int duplicate) override;
	int stop_rendering(int duplicate) override;
	int process_buffer(int slot, long input_len, long input_position, long input_offset) override;
	int send_last_output_buffer() override;
	int build_virtual_console(int duplicate, long position);

	// Per slot and playable track: the float data of the input buffer and
	// the buffer itself.
	std::vector<float *> input_data[2];
	std::vector<std::unique_ptr<PluginBuffer>> input_shared[2];
	ARender *arender;

private:
	// Peaks of one fragment's output, taken before clipping, into the
	// history; then the fragment is clipped to -1..1.
	void meter_and_clip(long fragment, long input_offset, long done);
	// The gathered samples at the pass's speed into the device.
	void write_output(int last);
	std::vector<PluginBuffer *> slot_pointers[2];
	bool effects_started = false;
};

// What the audio and video renders of a pass share: their thread, the
// worker, and the walk over the range in input buffers, which stops at the
// range's end or, when the pass follows the loop, turns at the loop points
// and never ends by itself.  Positions are in the render's units.
class CommonRender : public Thread
{
public:
	CommonRender(MainWindow *mwindow, RenderEngine *renderengine);
	~CommonRender() override;

	virtual int stop_rendering() { return 0; }
	virtual int wait_device_completion() { return 0; }
	virtual int process_buffer(long, long) { return 0; }
	virtual int restart_playback() { return 0; }
	// 0 audio, 1 video.
	virtual int get_datatype() const = 0;
	// A sample position in the render's units and back: samples for audio,
	// frames (to the nearest) for video.
	virtual long tounits(long samples) const { return samples; }
	virtual long fromunits(long units) const { return units; }
	virtual long get_render_length(long) { return 0; }

	// Shortens the next buffer at the range's end, where last_playback is
	// set, or at the loop point ahead.
	int get_boundaries(long &length);
	// 1 when the console must be rebuilt at position; shortens length to
	// the next place where it may have to be.
	int test_virtualnodes(long position, long &length, int data_type, int reverse);
	// Moves current_position in the play direction, turning at the loop.
	int advance_position(long length);
	int wait_for_completion();

	MainWindow *mwindow;
	RenderEngine *renderengine;
	// The worker, owned.
	CommonRenderThread *thread = nullptr;
	long current_position = 0;
	long input_length = 0;
	std::atomic<int> done{ 0 };
	int last_playback = 0;
	int asynchronous = 1;
};

// The audio side of a pass: reads every playable audio track into the
// track's input buffer of a ring slot and hands the slot to the worker,
// whose device clock is then the pass's clock.  While it plays it keeps
// the meters' peak history.  Render to file hands its own output arrays
// to process_buffer(buffer, ...) and the worker runs inside that call.
class ARender : public CommonRender
{
public:
	ARender(MainWindow *mwindow, RenderEngine *engine);
	~ARender() override;
	int get_datatype() const override { return 0; }
	long get_render_length(long length) override { return length; }

	int arm_playback(long current_position, long input_length, long module_render_fragment,
					 long playback_buffer, long output_length);
	int wait_for_startup();
	// Produces one input buffer of length samples at position.
	int process_buffer(long length, long position) override;
	// Render to file: input_len samples from input_position into the
	// caller's arrays, mixed and clipped, the console rebuilt where it
	// changes.
	int process_buffer(float **buffer, long input_len, long input_position, int last_buffer);
	static void reverse_buffer(float *buffer, long length);
	int get_next_peak(int index) const;
	int send_reconfigure_buffer();
	int restart_playback() override;
	int stop_rendering() override;
	int wait_device_completion() override;
	// A device plays the pass: the worker runs in its own thread.
	bool device_plays() const;

	int audio_channels = 0;
	long module_render_fragment = 0;
	long playback_buffer = 0;
	long output_length = 0;
	long meter_render_fragment = 0;
	long source_length = 0;
	// The output arrays: owned when a device plays, else the caller's.
	std::vector<std::vector<float>> owned_out;
	std::vector<float *> audio_out;
	long audio_out_position = 0;
	long pass_offset = 0;
	Mutex startup_lock;
	// The meters' peak history while a device plays (total_peaks,
	// current_peak and peak_samples); shared with the cursor that reads it.
	std::shared_ptr<PeakHistory> peaks;

	// Samples handed to the device so far, in output samples.
	std::atomic<long> handed{ 0 };
	// Console rebuilds of the pass so far.
	std::atomic<int> rebuilds{ 0 };

protected:
	void run() override;

private:
	// A pass without a device to feed lasts until the video side has shown
	// its range, or as long as its range takes.
	void keep_time();
	void render_loop();
	std::vector<float> reversed;
	friend class ARenderThread;
	friend class RenderEngine;
};

// The video worker: one VirtualVNode per playable video track over the
// track's input frames, called directly by the video render (one slot, no
// thread of its own); composes the tracks into the render's output frames.
class VRenderThread : public CommonRenderThread
{
public:
	VRenderThread(MainWindow *mwindow, VRender *vrender);
	~VRenderThread() override;

	PluginBuffer **allocate_input_buffer(int slot) override;
	int delete_input_buffer(int slot) override;
	int init_rendering(int duplicate) override;
	int stop_rendering(int duplicate) override;
	int process_buffer(int slot, long input_len, long input_position, long input_offset) override;
	int build_virtual_console(int duplicate, long position);

	// Per playable track: the frames laid one after another in the track's
	// input buffer, and the buffer itself.
	std::vector<std::vector<std::unique_ptr<VFrame>>> input_frames;
	std::vector<std::unique_ptr<PluginBuffer>> input_shared;
	VRender *vrender;

private:
	std::vector<PluginBuffer *> slot_pointers;
	bool effects_started = false;
};

// The video side of a pass: renders one frame at a time and paces the
// frames against the pass's clock.  A late frame is still shown, and when
// frames keep being late the render jumps ahead (unless every frame is
// asked for); an early frame waits until one frame before its time, except
// the first early frame of the pass and the first after a jump.  After
// each frame rate's worth of frames it measures the rate the output took.
// Render to file hands its own frames to process_buffer(frames, ...) and
// every frame is composed by the console inside that call.
class VRender : public CommonRender
{
public:
	VRender(MainWindow *mwindow, RenderEngine *engine);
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

	int track_w = 0, track_h = 0, output_w = 0, output_h = 0;
	long module_render_fragment = 1;
	long playback_buffer = 1;
	// The output frames the worker composes into, video_out_position the
	// next one to fill: when a device plays, one frame owned, made for the
	// strategy of the frame and replaced when the strategy changes, over
	// output_buffer (none for compressed frames).
	std::vector<VFrame *> video_out;
	std::unique_ptr<VFrame> output_frame;
	std::unique_ptr<PluginBuffer> output_buffer;
	long video_out_position = 0;
	long source_length = 0;
	// Waits for early frames.  Its delay ends at once when this render's
	// thread is cancelled, which the engine's interrupt does.
	Timer delay_timer;
	// Frames rendered since the last frame-rate measurement, and its time.
	int framerate_counter = 0;
	Timer framerate_timer;
	// Threads that read the playable tracks' frames side by side in a pass
	// without a device; 1 reads them in turn in the render's thread.
	int track_readers = 1;

	// The pass's start frame (one below it backwards), the lengths and the
	// sizes; the output array of a pass played to a device; the worker
	// with its console.
	int arm_playback(long current_position, long input_length, long module_render_fragment,
					 long playback_buffer, int track_w, int track_h, int output_w, int output_h);
	// The strategy for the frame at position, with the edit that serves it
	// (none for the console).
	int get_render_strategy(Edit *&edit, long position);
	// Renders length frames at position into video_out by the strategy of
	// the frame.
	int process_buffer(long length, long position) override;
	// Render to file: input_len frames from input_position into the
	// caller's frames, composed by the console, which is rebuilt where it
	// changes.
	int process_buffer(VFrame **frames, long input_len, long input_position, int last_buffer);
	// Deletes the owned output frame and the worker.
	int stop_rendering() override;
	// The console built anew at the render's position, the effect programs
	// that both use carried over.
	int restart_playback() override;

private:
	struct Pass;
	void run() override;
	// The output frame of a strategy in place of the one before.
	void make_output_frame(int strategy);
	// Renders the frames at position of every playable track into the
	// worker's input frames.
	void read_tracks(VRenderThread &worker, long length, long position);
	// A pass without a device reads the tracks' next frame while the render
	// composes the frame before, when it has more than one track reader:
	// into frames of its own, taken when that frame comes next.
	void start_reading_ahead(VRenderThread &worker, long position);
	// Waits for the frames read ahead, which stay for ahead_position.
	void finish_reading_ahead();
	// Ends a read ahead and forgets its frames: the console changes.
	void drop_reading_ahead();
	std::vector<std::unique_ptr<PluginBuffer>> ahead_buffers;
	std::vector<std::unique_ptr<VFrame>> ahead_frames;
	std::vector<std::thread> ahead_readers;
	std::atomic<size_t> ahead_next{ 0 };
	long ahead_position = -1;
	// The strategies the device lists, known once it plays.
	ArrayList<int> *offered = nullptr;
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
	long absolute_position() { return done ? arender->handed.load() : played_samples(); }
	// Samples the pass has played, not scaled by speed: the audio device's
	// position when there is one; else, with pictures and no_video_clock 0,
	// the frames the video render advanced; else the time since the start.
	long played(int no_video_clock);
	// The loop points the pass turns at; false when it does not follow them.
	bool loop_points(long &start, long &end) const
	{
		start = loop_start;
		end = loop_end;
		return looping;
	}
	// The meters' history while the pass plays to a device; null otherwise.
	std::shared_ptr<PeakHistory> peak_history() const { return peaks; }
	bool finished() const { return done.load(); }
	bool interrupted() const { return interrupt_flag.load(); }
	VRender &video_thread() { return *vrender; }
	ARender &audio_thread() { return *arender; }

	// Called once, on the pass's own thread, when the pass reached the end
	// of its range by itself.
	std::function<void()> on_end;
	// Called once a pass, from a render thread, when an effect program of
	// the consoles stopped; the pass goes on with the effect passing its
	// input through.
	std::function<void(const char *title)> on_effect_failed;
	// A render thread tells of a stopped effect; only the first is passed on.
	void effect_failed(AttachmentPoint *slot);

	MainWindow *mwindow;
	// The transport that made the pass; none for a pass of its own.
	PlaybackEngine *playback_engine;
	AudioDevice *audio;
	PlaybackVideoOutput *video;
	// A device was given: the pass plays in real time.
	int realtime = 0;
	int do_audio = 0, do_video = 0;
	long start_position = 0, end_position = 0;
	// Where the pass begins: within the range, or at the loop's own start
	// (its end in reverse) when a looping pass begins beyond it.
	long current_position = 0;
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
	int audio_channels = 2;
	long fragment = 2048;
	// The renders, owned: the audio one made by arm_playback_audio (or,
	// for the clock of a pass without sound, by the start), the video one
	// by arm_playback_video.
	std::unique_ptr<ARender> arender;
	std::unique_ptr<VRender> vrender;
	// The clock of the pass without a sound device, reset as the pass
	// starts: the transport's timer for a playback pass (the transport
	// resets it before it starts the pass), else the pass's own.
	Timer *timer = &own_timer;
	// Guards the audio worker against its replacement while interrupt()
	// reaches it.
	std::mutex worker_lock;

private:
	friend class CommonRender;
	friend class CommonRenderThread;
	friend class ARender;
	friend class ARenderThread;
	friend class VRender;

	// The loop points when the pass follows them, read once at arming.
	bool looping = false;
	long loop_start = 0, loop_end = 0;
	std::shared_ptr<PeakHistory> peaks;
	bool meters_started = false;

	int start_audio();
	bool video_started = false;
	// The audio worker starts the device at its first write, under this
	// lock so that an interrupt cannot fall between the start and its check;
	// true once it plays.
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

	std::atomic<long> frozen_position{ 0 };

	std::mutex device_lock;
	bool device_started = false;
	std::atomic<bool> interrupt_flag{ false };
	std::atomic<bool> done{ false };
	std::mutex clock_lock;
	std::condition_variable clock_moved;
	Timer own_timer;
	bool has_video = false;
	bool running = false;
};

#endif
