#include "render/renderengine.h"

#include "core/asset.h"
#include "core/attachmentpoint.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/track.h"
#include "core/vedits.h"
#include "devices/audiodevice.h"
#include "gui/levelwindow.h"
#include "gui/preferenceswindow.h"
#include "gxkit/units.h"
#include "gxkit/vframe.h"
#include "render/cache.h"
#include "media/file.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/playabletracks.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/virtualconsole.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

PlaybackVideoOutput::~PlaybackVideoOutput() = default;

double whole_speed(double speed)
{
	// A speed of 0 or below would never reach the end of the range.
	if(!(speed > 0)) return 1;
	// Groups of whole samples are averaged or repeated: a speed between two
	// whole ones takes the nearer, so that it changes the speed and not the
	// volume, and the clock runs at the speed the sound plays.
	if(speed >= 1) return std::max(1.0, std::round(speed));
	return 1.0 / std::max(1.0, std::round(1.0 / speed));
}

double achieved_frame_rate(long frames, long milliseconds, double previous)
{
	if(milliseconds <= 0) return previous;
	return frames / (milliseconds / 1000.0);
}

PeakHistory::PeakHistory(int total_peaks, long meter_render_fragment)
	: total_peaks(std::max(total_peaks, 1)),
	  meter_render_fragment(std::max(meter_render_fragment, 1L)),
	  peak_samples(std::make_unique<std::atomic<long>[]>(this->total_peaks))
{
	for(int i = 0; i < this->total_peaks; i++) peak_samples[i] = -1;
}

long PeakHistory::meter_fragment(long fragment, long sample_rate)
{
	long meter = fragment;
	while(meter > sample_rate / 10 && meter > 1) meter /= 2;
	return std::max(meter, 1L);
}

int PeakHistory::peak_count(long input_length, long meter_render_fragment)
{
	const long meter = std::max(meter_render_fragment, 1L);
	return static_cast<int>(2 * input_length / meter + 256000 / meter);
}

int choose_render_strategy(MainWindow *mwindow, PlayableTracks *playable,
						   ArrayList<int> *strategies, long frame, Edit *&edit)
{
	edit = nullptr;
	if(!mwindow || !playable || !strategies || !strategies->total || playable->total != 1)
		return STRATEGY_VIRTUAL_CONSOLE;
	Track *track = playable->values[0];
	if(!track->direct_copy_possible(frame, frame + 1)) return STRATEGY_VIRTUAL_CONSOLE;
	int strategy = STRATEGY_VIRTUAL_CONSOLE;
	Edit *found = track->edits->get_render_strategy(frame, strategies, strategy);
	if(!found || !found->asset || found->asset->width != mwindow->output_w ||
	   found->asset->height != mwindow->output_h)
		return STRATEGY_VIRTUAL_CONSOLE;
	if(strategy != STRATEGY_VIRTUAL_CONSOLE) edit = found;
	return strategy;
}

AudioSlotRing::AudioSlotRing(int slots, int channels, long samples) : slots(std::max(slots, 1))
{
	for(Slot &slot : this->slots)
	{
		slot.samples.assign(std::max(channels, 1), std::vector<float>(std::max(samples, 1L)));
		for(auto &channel : slot.samples) slot.channels.push_back(channel.data());
	}
}

AudioSlotRing::Slot *AudioSlotRing::take_free()
{
	std::unique_lock<std::mutex> hold(lock);
	changed.wait(hold, [this] { return closed || filled < size(); });
	return closed ? nullptr : &slots[head];
}

void AudioSlotRing::fill()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		if(closed) return;
		head = (head + 1) % size();
		filled++;
	}
	changed.notify_all();
}

AudioSlotRing::Slot *AudioSlotRing::take_filled()
{
	std::unique_lock<std::mutex> hold(lock);
	// The slot at tail is filled while more slots are filled than the
	// render is about to fill: filled counts the one being written too.
	changed.wait(hold, [this] { return closed || filled > 0 || finished; });
	return closed || !filled ? nullptr : &slots[tail];
}

void AudioSlotRing::release()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		if(!filled) return;
		tail = (tail + 1) % size();
		filled--;
	}
	changed.notify_all();
}

void AudioSlotRing::finish()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		finished = true;
	}
	changed.notify_all();
}

void AudioSlotRing::close()
{
	{
		std::lock_guard<std::mutex> hold(lock);
		closed = true;
	}
	changed.notify_all();
}

int AudioSlotRing::filled_slots()
{
	std::lock_guard<std::mutex> hold(lock);
	return filled;
}

void CommonRenderThread::start(std::function<void()> body)
{
	join();
	thread = std::thread(std::move(body));
}

void CommonRenderThread::join()
{
	if(thread.joinable()) thread.join();
}

CommonRender::CommonRender(RenderEngine *renderengine) : renderengine(renderengine) {}

CommonRender::~CommonRender() = default;

void CommonRender::start()
{
	thread.start([this] { run(); });
}

void CommonRender::join() { thread.join(); }

double CommonRender::get_boundaries(double position, double length, bool &last) const
{
	const RenderEngine *e = renderengine;
	last = false;
	if(e->looping)
	{
		const double room = e->reverse ? position - e->loop_start : e->loop_end - position;
		return std::clamp(room, 0.0, length);
	}
	if(e->infinite) return length;
	const double room = e->reverse ? position - e->start_position : e->end_position - position;
	if(room <= length)
	{
		last = true;
		return std::max(room, 0.0);
	}
	return length;
}

double CommonRender::advance_position(double position, double length) const
{
	const RenderEngine *e = renderengine;
	position += e->reverse ? -length : length;
	if(e->looping)
	{
		if(e->reverse && position <= e->loop_start) return e->loop_end;
		if(!e->reverse && position >= e->loop_end) return e->loop_start;
	}
	return position;
}

RenderEngine::RenderEngine(MainWindow *mwindow, AudioDevice *audio, PlaybackVideoOutput *video,
						   PlaybackEngine *playback_engine)
	: mwindow(mwindow),
	  playback_engine(playback_engine),
	  audio(audio),
	  video(video),
	  arender(this),
	  vrender(this)
{
	realtime = audio || video;
	if(mwindow)
	{
		sample_rate = std::max(1L, mwindow->sample_rate);
		channels = std::max(1, mwindow->output_channels);
	}
}

int RenderEngine::arm_playback_common(long start, long end, long current, int reverse, float speed,
									  int follow_loop, int infinite, int realtime_priority)
{
	start_position = start;
	end_position = std::max(start, end);
	this->reverse = reverse;
	this->speed = whole_speed(speed);
	this->infinite = infinite;
	// A pass that plays until stopped does not turn at the loop either.
	this->follow_loop = infinite ? 0 : follow_loop;
	this->realtime_priority = realtime_priority;
	frozen_position = begin_position = std::clamp(current, start_position, end_position);
	return 0;
}

int RenderEngine::arm_playback_audio(long input_length, long module_render_fragment,
									 long playback_buffer, long, int audio_channels)
{
	do_audio = 1;
	read_length = std::max(input_length, module_render_fragment);
	fragment = std::max(1L, std::min(module_render_fragment, playback_buffer));
	channels = std::max(1, audio_channels);
	return 0;
}

int RenderEngine::arm_playback_video(int every_frame, long, long, int, int, int, int)
{
	do_video = 1;
	this->every_frame = every_frame;
	return 0;
}

int RenderEngine::wait_for_startup() { return start_audio(); }

int RenderEngine::start_video()
{
	if(!has_video || video_started) return 0;
	video_started = true;
	vrender.start();
	return 0;
}

int RenderEngine::wait_for_completion()
{
	join();
	return 0;
}

int RenderEngine::stop_playback()
{
	interrupt();
	join();
	return 0;
}

RenderEngine::~RenderEngine()
{
	interrupt();
	join();
	// The cursor that read the history was stopped before the pass went.
	if(meters_started)
	{
		if(mwindow->level_window) mwindow->level_window->stop_meter();
		if(mwindow->console && mwindow->console->modules) mwindow->console->modules->stop_meters();
	}
}

int RenderEngine::start()
{
	if(start_audio()) return 1;
	return start_video();
}

int RenderEngine::start_audio()
{
	if(running) return 1;
	running = true;
	if(infinite) follow_loop = 0;
	looping =
		follow_loop && mwindow && mwindow->loop_playback && mwindow->loop_end > mwindow->loop_start;
	if(looping)
	{
		loop_start = mwindow->loop_start;
		loop_end = mwindow->loop_end;
		// A pass that begins beyond the loop, in its direction, starts at the
		// loop's own beginning.
		if(!reverse && begin_position >= loop_end) begin_position = loop_start;
		if(reverse && begin_position <= loop_start) begin_position = loop_end;
		frozen_position = begin_position;
	}
	if(!do_audio) audio = nullptr;
	if(audio && mwindow)
	{
		ring_slots = std::max(ring_slots, 1);
		arender.ring = std::make_unique<AudioSlotRing>(ring_slots, channels, fragment);
		const long meter = PeakHistory::meter_fragment(fragment, sample_rate);
		// The history holds the entries of the slots made ahead as well as
		// those being heard: at least two reads' worth, and 256000 samples.
		peaks = std::make_shared<PeakHistory>(
			PeakHistory::peak_count(std::max(read_length, ring_slots * fragment), meter), meter);
		if(mwindow->level_window) mwindow->level_window->init_meter(peaks->total_peaks);
		if(mwindow->console && mwindow->console->modules)
			mwindow->console->modules->init_meters(peaks->total_peaks);
		meters_started = true;
	}
	started_at = std::chrono::steady_clock::now();
	// Without an arm of the video side a given output stays dark.
	has_video = video && mwindow && (do_video || !do_audio);
	{
		std::lock_guard<std::mutex> hold(change_lock);
		rendering_sides = (arender.ring ? 1 : 0) + (has_video ? 1 : 0);
	}
	arender.start();
	if(arender.ring) arender.writer.start([this] { arender.write_device(); });
	return 0;
}

void RenderEngine::interrupt()
{
	// A video side may still show frames after the sound has ended.
	if(interrupt_flag.load()) return;
	const bool sound_ended = done.load();
	frozen_position = position();
	interrupt_flag = true;
	// A device that has played everything is left alone: its owner may
	// have closed it since.
	if(!sound_ended)
	{
		std::lock_guard<std::mutex> hold(device_lock);
		if(device_started) audio->interrupt_playback();
	}
	if(arender.ring) arender.ring->close();
	{
		// Taken so that a render about to wait in hold_point sees the flag.
		std::lock_guard<std::mutex> hold(change_lock);
	}
	{
		// And one about to wait for the clock.
		std::lock_guard<std::mutex> hold(clock_lock);
	}
	change_moved.notify_all();
	clock_moved.notify_all();
}

void RenderEngine::join()
{
	arender.join();
	arender.writer.join();
	vrender.join();
}

int RenderEngine::suspend()
{
	std::unique_lock<std::mutex> hold(change_lock);
	if(!rendering_sides || interrupt_flag || done) return 1;
	hold_requested = true;
	change_moved.wait(hold,
					  [this] { return held_sides >= rendering_sides || interrupt_flag.load(); });
	if(interrupt_flag || !rendering_sides)
	{
		hold_requested = false;
		change_moved.notify_all();
		return 1;
	}
	return 0;
}

void RenderEngine::resume(int rebuild)
{
	{
		std::lock_guard<std::mutex> hold(change_lock);
		if(!hold_requested) return;
		if(rebuild) rebuild_generation++;
		hold_requested = false;
	}
	change_moved.notify_all();
}

bool RenderEngine::hold_point(long &seen_generation)
{
	std::unique_lock<std::mutex> hold(change_lock);
	if(hold_requested && !interrupt_flag)
	{
		held_sides++;
		change_moved.notify_all();
		change_moved.wait(hold, [this] { return !hold_requested || interrupt_flag.load(); });
		held_sides--;
	}
	if(seen_generation == rebuild_generation) return false;
	seen_generation = rebuild_generation;
	return !interrupt_flag;
}

void RenderEngine::render_side_ended()
{
	{
		std::lock_guard<std::mutex> hold(change_lock);
		rendering_sides--;
	}
	change_moved.notify_all();
}

void RenderEngine::effect_failed(const ConsoleRun &console)
{
	if(effect_failure_told) return;
	AttachmentPoint *slot = console.failed_effect();
	if(!slot || effect_failure_told.exchange(true)) return;
	if(on_effect_failed) on_effect_failed(slot->title);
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
	// Without sound the clock is the frames the video side advanced.
	const double fps = mwindow && mwindow->frame_rate > 0 ? mwindow->frame_rate : 1;
	const double moved =
		!audio && has_video ? vrender.frame_count * sample_rate / fps : played_samples() * speed;
	if(looping)
	{
		const double span = loop_end - loop_start;
		double at = begin_position + (reverse ? -moved : moved);
		if(!reverse && at >= loop_end) at = loop_start + std::fmod(at - loop_end, span);
		if(reverse && at <= loop_start) at = loop_end - std::fmod(loop_start - at, span);
		return static_cast<long>(at);
	}
	if(infinite) return static_cast<long>(begin_position + (reverse ? -moved : moved));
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

void RenderEngine::video_side_finished()
{
	{
		std::lock_guard<std::mutex> hold(clock_lock);
		video_finished = true;
	}
	clock_moved.notify_all();
}

void RenderEngine::wait_clock(std::chrono::milliseconds timeout)
{
	std::unique_lock<std::mutex> hold(clock_lock);
	clock_moved.wait_for(hold, timeout, [this] { return interrupt_flag.load() || done.load(); });
}

ARender::ARender(RenderEngine *engine) : CommonRender(engine) {}

ARender::~ARender()
{
	join();
	writer.join();
}

namespace {

// Realtime scheduling for the calling render thread; a refusal is reported
// and the pass goes on at normal priority.
void set_realtime_scheduling(const char *operation)
{
	sched_param param{};
	param.sched_priority = 1;
	const int error = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
	if(error)
		printf("%s: realtime scheduling refused (%s); playing at normal priority.\n", operation,
			   strerror(error));
}

// The source samples that `samples` output samples at `speed` consume from
// a position `phase` past a whole sample.
long source_count(long samples, double speed, double phase)
{
	if(speed >= 1) return samples * static_cast<long>(speed);
	return static_cast<long>(std::floor(phase + (samples - 1) * speed)) + 1;
}

} // namespace

void ARender::render_fragment(AudioConsoleRun &console, float **out, long samples, double from,
							  double offset, double room)
{
	RenderEngine *engine = renderengine;
	const double speed = engine->speed;
	const int reverse = engine->reverse;
	// The source is read in play order from the whole sample at or before
	// `from` (in reverse at or after it).
	const long base = static_cast<long>(reverse ? std::ceil(from) : std::floor(from));
	const double phase = reverse ? base - from : from - base;
	long count = source_count(samples, speed, phase);
	// Never past the range's end or the loop point ahead.
	count = std::min(count, static_cast<long>(std::ceil(phase + room - 1e-9)));
	// Nothing lies before the project's start.
	if(reverse) count = std::min(count, base);
	count = std::max(count, 0L);
	input.resize(engine->channels);
	input_pointers.resize(engine->channels);
	for(int c = 0; c < engine->channels; c++)
	{
		// Grown, never shrunk, so that the fragments of a pass allocate nothing.
		if(static_cast<long>(input[c].size()) < std::max(count, 1L))
			input[c].resize(std::max(count, 1L));
		std::fill(input[c].begin(), input[c].begin() + std::max(count, 1L), 0.0f);
		input_pointers[c] = input[c].data();
	}
	PeakHistory *peaks = engine->peaks.get();
	AudioMeterCursor meter;
	if(peaks)
	{
		meter.current_peak = peaks->current_peak;
		meter.meter_render_fragment = peaks->meter_render_fragment;
		meter.total_peaks = peaks->total_peaks;
	}
	if(count > 0)
		console.render(input_pointers.data(), base, count, peaks ? &meter : nullptr, reverse);
	if(peaks) meter_fragment(count, offset);
	for(int c = 0; c < engine->channels; c++)
	{
		float *data = input[c].data();
		for(long i = 0; i < count; i++) data[i] = std::clamp(data[i], -1.0f, 1.0f);
		change_speed(data, count, out[c], samples, phase);
	}
}

// Above speed 1 each output sample is the mean of the next `speed` source
// samples (a last group cut short by the range's end is the mean of those
// present); below it each source sample is repeated 1 / speed times.
void ARender::change_speed(const float *source, long count, float *out, long samples,
						   double phase) const
{
	const double speed = renderengine->speed;
	if(speed > 1)
	{
		const long n = static_cast<long>(speed);
		for(long i = 0; i < samples; i++)
		{
			const long first = i * n, last = std::min(first + n, count);
			float sum = 0;
			for(long k = first; k < last; k++) sum += source[k];
			out[i] = last > first ? sum / (last - first) : 0.0f;
		}
		return;
	}
	for(long i = 0; i < samples; i++)
	{
		const long at = static_cast<long>(std::floor(phase + i * speed));
		out[i] = at < count ? source[at] : 0.0f;
	}
}

// Entries follow the play order.  Peaks are taken before clipping, so an
// overload shows.
void ARender::meter_fragment(long count, double offset)
{
	RenderEngine *engine = renderengine;
	PeakHistory &peaks = *engine->peaks;
	LevelWindow *level = engine->mwindow->level_window;
	const long piece = peaks.meter_render_fragment;
	int entry = peaks.current_peak;
	for(long done = 0; done < count; done += piece)
	{
		const long end = std::min(count, done + piece);
		for(int c = 0; c < engine->channels; c++)
		{
			float max = 0, min = 0;
			const float *data = input[c].data();
			for(long i = done; i < end; i++)
			{
				max = std::max(max, data[i]);
				min = std::min(min, data[i]);
			}
			if(level) level->update(entry, c, std::max(std::fabs(min), std::fabs(max)));
		}
		peaks.peak_samples[entry] = static_cast<long>(offset + end);
		entry = peaks.get_next_peak(entry);
		peaks.current_peak = entry;
	}
}

void ARender::run()
{
	RenderEngine *e = renderengine;
	const long range = e->end_position - e->start_position;
	const long total = static_cast<long>(std::ceil(range / e->speed));
	// A pass that follows the loop or ignores the end runs until stopped.
	const bool bounded = !e->looping && !e->infinite;
	if(!e->audio || !e->mwindow)
	{
		// No device to feed: with pictures the pass lasts until the video
		// side has shown its range, else as long as its range takes.
		std::unique_lock<std::mutex> hold(e->clock_lock);
		if(e->has_video || !bounded)
			e->clock_moved.wait(hold, [e] { return e->interrupt_flag || e->video_finished; });
		else
			e->clock_moved.wait_until(
				hold, e->started_at + std::chrono::microseconds(total * 1000000 / e->sample_rate),
				[e] { return e->interrupt_flag.load(); });
		hold.unlock();
		e->audio_done(!e->interrupt_flag);
		return;
	}

	// The render fills the ring's slots ahead of the writer thread, which
	// hands them to the device.
	{
		// One fragment of output reads up to speed fragments of source.
		const long source_fragment = static_cast<long>(std::ceil(e->fragment * e->speed)) + 2;
		AudioConsoleRun console(e->mwindow, source_fragment, e->channels,
								std::max(e->read_length, source_fragment));
		console.realtime = e->realtime_priority;
		if(e->realtime_priority) set_realtime_scheduling("ARender::run");
		// In reverse the console stands at the upper end of what it reads.
		auto console_position = [&](double from) {
			return std::max(0L, static_cast<long>(e->reverse ? std::ceil(from) : std::floor(from)));
		};
		console.build(console_position(e->begin_position), e->reverse);

		double from = e->begin_position;
		// Source samples made so far, over every turn of the loop.
		double offset = 0;
		long made = 0;
		long seen_generation = 0;
		while(!e->interrupt_flag && (!bounded || made < total))
		{
			if(e->hold_point(seen_generation))
			{
				console.rebuild(console_position(from));
				rebuilds = console.rebuilds;
			}
			AudioSlotRing::Slot *slot = ring->take_free();
			if(!slot) break;
			long samples = bounded ? std::min(e->fragment, total - made) : e->fragment;
			// Up to the loop point or the range's end, which no output sample
			// reaches.
			bool last;
			const double room = get_boundaries(from, samples * e->speed, last);
			if(e->looping)
				samples = std::clamp(static_cast<long>(std::ceil(room / e->speed)), 1L, samples);
			render_fragment(console, slot->channels.data(), samples, from, offset, room);
			e->effect_failed(console);
			rebuilds = console.rebuilds;
			from = advance_position(from, samples * e->speed);
			offset += samples * e->speed;
			made += samples;
			slot->length = samples;
			slot->last = bounded && made >= total;
			ring->fill();
		}
		// The console's effects end here, in the thread that ran them.
	}
	ring->finish();
	e->render_side_ended();
}

void ARender::write_device()
{
	RenderEngine *e = renderengine;
	if(e->realtime_priority) set_realtime_scheduling("ARender::write_device");
	bool started = false;
	while(AudioSlotRing::Slot *slot = ring->take_filled())
	{
		if(!started && !(started = e->start_device()))
		{
			ring->close();
			break;
		}
		e->audio->write_buffer(slot->channels.data(), slot->length, e->channels);
		handed += slot->length;
		const bool last = slot->last;
		ring->release();
		e->clock_moved.notify_all();
		if(last) break;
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
	e->audio_done(!e->interrupt_flag);
}

VRender::VRender(RenderEngine *engine) : CommonRender(engine) {}

VRender::~VRender() { join(); }

// What a playing video pass keeps between its frames.
struct VRender::Pass
{
	explicit Pass(MainWindow *mw)
		: console(mw), frame(nullptr, mw->output_w, mw->output_h, VFRAME_VPIXEL, -1)
	{
	}

	VideoConsoleRun console;
	VFrame frame;
	VFrame *pointer = &frame;
	// The frames of the other strategies, made when one is first used.
	std::unique_ptr<PluginBuffer> raw_buffer;
	std::unique_ptr<VFrame> raw_frame, compressed_frame;
	ArrayList<int> *offered = nullptr;
	double rate = 1, fps = 1;
	// The frames of the range, the loop's and the next to render.
	long start = 0, end = 0, loop_start = 0, loop_end = 0, position = 0;
	bool last = false;
	int skip_allowance = 1, delay_allowance = 1;
	long seen_generation = 0;
	long framerate_counter = 0;
	std::chrono::steady_clock::time_point framerate_timer;
};

long VRender::tounits(long samples) const
{
	const MainWindow *mw = renderengine->mwindow;
	const float fps = mw && mw->frame_rate > 0 ? mw->frame_rate : 1;
	return toframes_round(samples, static_cast<int>(renderengine->sample_rate), fps);
}

long VRender::fromunits(long units) const
{
	const MainWindow *mw = renderengine->mwindow;
	const float fps = mw && mw->frame_rate > 0 ? mw->frame_rate : 1;
	return tosamples(static_cast<float>(units), static_cast<int>(renderengine->sample_rate), fps);
}

VFrame *VRender::render_frame(Pass &pass)
{
	MainWindow *mw = renderengine->mwindow;
	const long position = pass.position;
	Edit *edit = nullptr;
	int strategy =
		choose_render_strategy(mw, pass.console.playable.get(), pass.offered, position, edit);
	VFrame *out = pass.pointer;
	auto *source = static_cast<VEdit *>(edit);
	if(strategy == STRATEGY_RAW_FRAME)
	{
		if(!pass.raw_frame)
		{
			pass.raw_buffer = std::make_unique<PluginBuffer>(
				static_cast<int64_t>(mw->output_w) * mw->output_h + 2, 3);
			pass.raw_frame = std::make_unique<VFrame>(pass.raw_buffer->get_data(), mw->output_w,
													  mw->output_h, VFRAME_RAW, -1);
		}
		out = pass.raw_frame.get();
		if(source->read_raw_frame(out, pass.raw_buffer.get(), 0, position))
			strategy = STRATEGY_VIRTUAL_CONSOLE;
	}
	else if(strategy == STRATEGY_COMPRESSED)
	{
		if(!pass.compressed_frame) pass.compressed_frame = std::make_unique<VFrame>();
		out = pass.compressed_frame.get();
		if(source->read_compressed_frame(out, position)) strategy = STRATEGY_VIRTUAL_CONSOLE;
	}
	if(strategy == STRATEGY_VIRTUAL_CONSOLE)
	{
		out = pass.pointer;
		pass.console.render(&pass.pointer, position, 1, renderengine->reverse);
	}
	else if(mw->cache)
		mw->cache->age_video();
	rebuilds = pass.console.rebuilds;
	last_strategy = strategy;
	frames_by_strategy[std::clamp(strategy, 0, 5)]++;
	return out;
}

long VRender::pace(Pass &pass, bool &show_first)
{
	RenderEngine *e = renderengine;
	const double now = std::floor(e->speed * e->absolute_position());
	const double due = fromunits(frame_count);
	const double previous = fromunits(frame_count - 1);
	if(due < now)
	{
		// Late: shown at once, then the pass may jump to the frame after the
		// one due now.
		show_first = true;
		if(e->every_frame) return 1;
		if(pass.skip_allowance > 0)
		{
			pass.skip_allowance--;
			return 1;
		}
		pass.delay_allowance = 1;
		return std::max(1L, static_cast<long>(std::floor(now * pass.fps / pass.rate)) -
								(static_cast<long>(std::floor(due * pass.fps / pass.rate)) - 1));
	}
	show_first = false;
	if(pass.delay_allowance > 0)
		pass.delay_allowance--;
	else
	{
		pass.skip_allowance = 1;
		// One wait until one frame before the frame's time.
		if(previous > now)
			e->wait_clock(
				std::chrono::milliseconds(static_cast<long>((previous - now) * 1000 / pass.rate)));
	}
	return 1;
}

void VRender::advance_frames(Pass &pass, long frames)
{
	RenderEngine *e = renderengine;
	const bool looping = e->looping;
	for(long left = frames; left > 0 && !pass.last;)
	{
		long step = left;
		if(looping)
			step = std::max(1L, std::min(step, e->reverse ? pass.position - pass.loop_start
														  : pass.loop_end - pass.position));
		else if(!e->infinite)
		{
			// The range's end: forward the frame before it is the last,
			// backwards the one above the range's start.
			const long room = e->reverse ? pass.position - pass.start : pass.end - pass.position;
			if(room <= step)
			{
				pass.last = true;
				step = std::max(room, 0L);
			}
		}
		pass.position += e->reverse ? -step : step;
		if(looping && !e->reverse && pass.position >= pass.loop_end)
			pass.position = pass.loop_start;
		if(looping && e->reverse && pass.position <= pass.loop_start) pass.position = pass.loop_end;
		left -= std::max(step, 1L);
	}
}

void VRender::measure_frame_rate(Pass &pass)
{
	RenderEngine *e = renderengine;
	MainWindow *mw = e->mwindow;
	if(++pass.framerate_counter < static_cast<long>(pass.fps)) return;
	const auto now = std::chrono::steady_clock::now();
	const long elapsed = static_cast<long>(
		std::chrono::duration_cast<std::chrono::milliseconds>(now - pass.framerate_timer).count());
	actual_frame_rate = achieved_frame_rate(pass.framerate_counter, elapsed, actual_frame_rate);
	// The Video page of an open preferences window shows it.
	if(mw->preferences && actual_frame_rate > 0)
		mw->preferences->actual_frame_rate = static_cast<float>(actual_frame_rate.load());
	if(PreferencesThread *preferences = mw->preferences_thread) preferences->update_framerate();
	pass.framerate_counter = 0;
	pass.framerate_timer = now;
}

void VRender::run()
{
	RenderEngine *e = renderengine;
	MainWindow *mw = e->mwindow;
	Pass pass(mw);
	pass.rate = e->sample_rate;
	pass.fps = mw->frame_rate > 0 ? mw->frame_rate : 1;
	pass.start = tounits(e->start_position);
	pass.end = tounits(e->end_position);
	pass.loop_start = tounits(e->loop_start);
	pass.loop_end = tounits(e->loop_end);
	pass.position = tounits(e->begin_position) - (e->reverse ? 1 : 0);
	if(!e->looping && !e->infinite)
		pass.position = std::clamp(pass.position, pass.start, std::max(pass.start, pass.end - 1));
	pass.position = std::max(pass.position, 0L);
	// Counted out once the console is gone, so that a change waits for its end.
	struct SideGuard
	{
		RenderEngine *engine;
		void leave()
		{
			if(engine) engine->render_side_ended();
			engine = nullptr;
		}
		~SideGuard() { leave(); }
	} side{ e };
	pass.console.build(pass.position, e->reverse);
	if(e->video->start_playback())
	{
		printf("VRender::run: the video output did not start.\n");
		side.leave();
		e->video_side_finished();
		// The pass goes on with its audio.
		e->clock_wait_for_end();
		if(e->done) e->side_ended();
		return;
	}
	pass.offered = e->video->get_render_strategies();
	pass.framerate_timer = std::chrono::steady_clock::now();
	while(!e->interrupt_flag && !pass.last)
	{
		if(e->hold_point(pass.seen_generation)) pass.console.rebuild(pass.position);
		VFrame *out = render_frame(pass);
		e->effect_failed(pass.console);
		bool late = false;
		const long advance = pace(pass, late);
		if(e->interrupt_flag) break;
		current_frame = pass.position;
		e->video->write_buffer(out);
		frames_shown++;
		frame_count += advance;
		advance_frames(pass, advance);
		measure_frame_rate(pass);
	}
	e->video->stop_playback();
	side.leave();
	e->video_side_finished();
	// The pass ends once its sound has played too.
	e->clock_wait_for_end();
	if(e->done) e->side_ended();
}
