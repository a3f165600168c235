#include "render/renderengine.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "devices/audiodevice.h"
#include "gui/preferences.h"
#include "gxkit/vframe.h"
#include "render/virtualconsole.h"

#include <algorithm>
#include <cmath>
#include <vector>

PlaybackVideoOutput::~PlaybackVideoOutput() = default;

double achieved_frame_rate(long frames, long milliseconds, double previous)
{
	if(milliseconds <= 0) return previous;
	return frames / (milliseconds / 1000.0);
}

RenderEngine::RenderEngine(MainWindow *mwindow, AudioDevice *audio, PlaybackVideoOutput *video,
						   long start, long end, int reverse, double speed)
	: mwindow(mwindow),
	  audio(audio),
	  video(video),
	  start_position(start),
	  end_position(std::max(start, end)),
	  reverse(reverse),
	  // A speed of 0 or below would never reach the end of the range.
	  speed(speed > 0 ? speed : 1),
	  arender(this),
	  vrender(this)
{
	if(mwindow)
	{
		sample_rate = std::max(1L, mwindow->sample_rate);
		channels = std::max(1, mwindow->output_channels);
	}
	frozen_position = reverse ? end_position : start_position;
}

RenderEngine::~RenderEngine()
{
	interrupt();
	join();
}

int RenderEngine::start()
{
	if(running) return 1;
	running = true;
	started_at = std::chrono::steady_clock::now();
	has_video = video && mwindow;
	arender.start();
	if(has_video) vrender.start();
	return 0;
}

void RenderEngine::interrupt()
{
	if(interrupt_flag.load() || done.load()) return;
	frozen_position = position();
	interrupt_flag = true;
	{
		std::lock_guard<std::mutex> hold(device_lock);
		if(device_started) audio->interrupt_playback();
	}
	clock_moved.notify_all();
}

void RenderEngine::join()
{
	arender.join();
	vrender.join();
}

bool RenderEngine::start_device()
{
	std::lock_guard<std::mutex> hold(device_lock);
	if(interrupt_flag) return false;
	if(audio->start_playback())
	{
		printf("RenderEngine::start_device: the audio device did not start.\n");
		return false;
	}
	device_started = true;
	return true;
}

long RenderEngine::played_samples()
{
	if(!audio)
	{
		// Without a device the pass keeps time by the clock of the machine.
		const double seconds =
			std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
		return static_cast<long>(seconds * sample_rate);
	}
	std::lock_guard<std::mutex> hold(device_lock);
	if(!device_started) return 0;
	// The device's own clock runs on while it waits for data: it never
	// reports more than it was given.
	return std::clamp(audio->current_position(), 0L, arender.handed.load());
}

long RenderEngine::position()
{
	if(done) return reverse ? start_position : end_position;
	if(interrupt_flag || !running) return frozen_position;
	const double moved = played_samples() * speed;
	const long length = end_position - start_position;
	const long offset = static_cast<long>(std::min(moved, static_cast<double>(length)));
	return reverse ? end_position - offset : start_position + offset;
}

void RenderEngine::audio_done(bool natural)
{
	if(natural)
	{
		done = true;
		clock_moved.notify_all();
		// The pass has ended once the video side has shown its last frame too.
		side_ended();
	}
	clock_moved.notify_all();
}

void RenderEngine::side_ended()
{
	if(ended_sides.fetch_add(1) + 1 == (has_video ? 2 : 1) && on_end) on_end();
}

void RenderEngine::wait_clock(std::chrono::milliseconds timeout)
{
	std::unique_lock<std::mutex> hold(clock_lock);
	clock_moved.wait_for(hold, timeout, [this] { return interrupt_flag.load() || done.load(); });
}

ARender::ARender(RenderEngine *engine) : engine(engine) {}

ARender::~ARender() { join(); }

void ARender::start()
{
	thread = std::thread([this] { run(); });
}

void ARender::join()
{
	if(thread.joinable()) thread.join();
}

void ARender::render_fragment(AudioConsoleRun &console, float **out, long samples, double from)
{
	const double speed = engine->speed;
	// The source samples this fragment reads, lowest first.
	long low, high;
	if(engine->reverse)
	{
		high = static_cast<long>(std::floor(from - 1));
		low = static_cast<long>(std::floor(from - 1 - (samples - 1) * speed));
	}
	else
	{
		low = static_cast<long>(std::floor(from));
		high = static_cast<long>(std::floor(from + (samples - 1) * speed));
	}
	const long first = std::max(low, 0L);
	const long length = std::max(high - first + 1, 0L);
	input.resize(engine->channels);
	std::vector<float *> pointers(engine->channels);
	for(int c = 0; c < engine->channels; c++)
	{
		input[c].assign(std::max(length, 1L), 0.0f);
		pointers[c] = input[c].data();
	}
	if(length > 0) console.render(pointers.data(), first, length);
	for(long i = 0; i < samples; i++)
	{
		const long source = engine->reverse ? static_cast<long>(std::floor(from - 1 - i * speed))
											: static_cast<long>(std::floor(from + i * speed));
		const long at = source - first;
		for(int c = 0; c < engine->channels; c++)
			out[c][i] = at >= 0 && at < length ? input[c][at] : 0.0f;
	}
}

void ARender::run()
{
	RenderEngine *e = engine;
	const long range = e->end_position - e->start_position;
	const long total = static_cast<long>(std::ceil(range / e->speed));
	if(!e->audio || !e->mwindow)
	{
		// No device to feed: the pass lasts as long as its range takes.
		while(!e->interrupt_flag && e->played_samples() < total)
		{
			const long left = total - e->played_samples();
			e->wait_clock(
				std::chrono::milliseconds(std::clamp(left * 1000 / e->sample_rate + 1, 1L, 20L)));
		}
		e->audio_done(!e->interrupt_flag);
		return;
	}

	{
		// One fragment of output reads up to speed fragments of source.
		const long source_fragment = static_cast<long>(std::ceil(e->fragment * e->speed)) + 2;
		AudioConsoleRun console(e->mwindow, source_fragment, e->channels);
		console.build(e->reverse ? e->end_position : e->start_position);
		std::vector<std::vector<float>> output(e->channels, std::vector<float>(e->fragment));
		std::vector<float *> pointers(e->channels);
		for(int c = 0; c < e->channels; c++) pointers[c] = output[c].data();

		double from = e->reverse ? e->end_position : e->start_position;
		long written = 0;
		bool started = false;
		while(!e->interrupt_flag && written < total)
		{
			const long samples = std::min(e->fragment, total - written);
			render_fragment(console, pointers.data(), samples, from);
			from += (e->reverse ? -1 : 1) * samples * e->speed;
			if(!started && !(started = e->start_device())) break;
			e->audio->write_buffer(pointers.data(), samples, e->channels);
			written += samples;
			handed = written;
			e->clock_moved.notify_all();
		}
		if(started && !e->interrupt_flag)
		{
			e->audio->set_last_buffer();
			// Waits for the device to play what it holds, or for an interrupt.
			while(!e->interrupt_flag && e->audio->running())
				e->wait_clock(std::chrono::milliseconds(5));
			std::lock_guard<std::mutex> hold(e->device_lock);
			if(!e->interrupt_flag) e->audio->wait_for_completion();
		}
	}
	e->audio_done(!e->interrupt_flag);
}

VRender::VRender(RenderEngine *engine) : engine(engine) {}

VRender::~VRender() { join(); }

void VRender::start()
{
	thread = std::thread([this] { run(); });
}

void VRender::join()
{
	if(thread.joinable()) thread.join();
}

void VRender::run()
{
	RenderEngine *e = engine;
	MainWindow *mw = e->mwindow;
	const double rate = mw->frame_rate > 0 ? mw->frame_rate : 1;
	// The frame that holds a sample position; in reverse the one holding the
	// sample just before it, which is the last one played.
	auto frame_of = [&](long position) {
		long p = e->reverse ? position - 1 : position;
		p = std::clamp(p, e->start_position, std::max(e->start_position, e->end_position - 1));
		return static_cast<long>(std::floor(p * rate / e->sample_rate));
	};
	const auto period = std::chrono::milliseconds(std::max(1L, static_cast<long>(250 / rate)));
	VideoConsoleRun console(mw);
	console.build(e->reverse ? e->end_position : e->start_position);
	VFrame frame(nullptr, mw->output_w, mw->output_h, VFRAME_VPIXEL, -1);
	VFrame *pointer = &frame;
	if(e->video->start_playback())
	{
		printf("VRender::run: the video output did not start.\n");
		// The pass goes on with its audio.
		e->clock_wait_for_end();
		if(e->done) e->side_ended();
		return;
	}
	auto measured_from = std::chrono::steady_clock::now();
	long measured_frames = 0;
	while(!e->interrupt_flag)
	{
		const auto now = std::chrono::steady_clock::now();
		const long elapsed = static_cast<long>(
			std::chrono::duration_cast<std::chrono::milliseconds>(now - measured_from).count());
		if(elapsed >= 1000)
		{
			actual_frame_rate = achieved_frame_rate(measured_frames, elapsed, actual_frame_rate);
			// The Video page of an open preferences window shows it.
			if(mw->preferences)
				mw->preferences->actual_frame_rate = static_cast<float>(actual_frame_rate.load());
			if(PreferencesThread *preferences = mw->preferences_thread)
				preferences->update_framerate();
			measured_from = now;
			measured_frames = 0;
		}
		const bool ended = e->done;
		const long shown = frame_of(e->position());
		if(shown != current_frame)
		{
			console.render(&pointer, shown, 1);
			current_frame = shown;
			e->video->write_buffer(&frame);
			frames_shown++;
			measured_frames++;
		}
		else if(ended)
			break;
		e->wait_clock(period);
	}
	e->video->stop_playback();
	if(e->done) e->side_ended();
}
