#ifndef OSTREL_RENDERENGINE_H
#define OSTREL_RENDERENGINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class AudioConsoleRun;
class AudioDevice;
class MainWindow;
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
};

class RenderEngine;

// Frames a second shown or rendered: `frames` over `milliseconds`, in double
// so that a count under a second still tells; `previous` when no time passed.
double achieved_frame_rate(long frames, long milliseconds, double previous);

// The audio side of a pass: renders fragments through the console, at the
// pass's speed and direction, and hands them to the audio device, whose
// clock is then the pass's clock.
class ARender
{
public:
	explicit ARender(RenderEngine *engine);
	~ARender();
	void start();
	void join();

	// Samples handed to the device so far, in output samples.
	std::atomic<long> handed{ 0 };

private:
	void run();
	// Fills out[c][0 .. samples) from the project, forwards or backwards
	// from source position `from`, speed source samples an output sample.
	void render_fragment(AudioConsoleRun &console, float **out, long samples, double from);

	RenderEngine *engine;
	std::thread thread;
	std::vector<std::vector<float>> input;
};

// The video side of a pass: shows, each time the audio clock enters a new
// frame, the frame that belongs to that position; frames the clock passed
// while one was rendering are skipped.
class VRender
{
public:
	explicit VRender(RenderEngine *engine);
	~VRender();
	void start();
	void join();

	// The project frame last handed to the output (-1 before the first).
	std::atomic<long> current_frame{ -1 };
	std::atomic<long> frames_shown{ 0 };
	// Frames a second that the output took, measured about every second.
	std::atomic<double> actual_frame_rate{ 0 };

private:
	void run();

	RenderEngine *engine;
	std::thread thread;
};

// One pass over a range of the project: its audio and video threads, their
// common clock, and the interrupt that ends them early.
class RenderEngine
{
public:
	RenderEngine(MainWindow *mwindow, AudioDevice *audio, PlaybackVideoOutput *video, long start,
				 long end, int reverse, double speed);
	// Interrupts a pass still running and waits for its threads.
	~RenderEngine();

	RenderEngine(const RenderEngine &) = delete;
	RenderEngine &operator=(const RenderEngine &) = delete;

	int start();
	void interrupt();
	// Waits until the threads have ended.
	void join();
	// The project position of the pass's clock, in samples, within the range.
	long position();
	bool finished() const { return done.load(); }
	bool interrupted() const { return interrupt_flag.load(); }
	VRender &video_thread() { return vrender; }

	// Called once, on the pass's own thread, when the pass reached the end
	// of its range by itself.
	std::function<void()> on_end;

	MainWindow *mwindow;
	AudioDevice *audio;
	PlaybackVideoOutput *video;
	const long start_position, end_position;
	const int reverse;
	const double speed;
	long sample_rate = 44100;
	int channels = 2;
	long fragment = 2048;

private:
	friend class ARender;
	friend class VRender;

	// The audio thread starts the device under this lock so that an
	// interrupt cannot fall between the device's start and its check.
	bool start_device();
	void audio_done(bool natural);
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
