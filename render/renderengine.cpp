/*
 * Turns a range of the project into sound and pictures, live through devices or on demand into
 * buffers the caller passes in. RenderEngine is armed with the range first, then with its audio
 * and video sides, ARender and VRender. Each side reads tracks into input buffers, and its worker,
 * a CommonRenderThread, runs them through the console's virtual nodes into the output. Live audio
 * has a reading and a processing thread that pass two input slots between them; video reads and
 * composites in one pass of calls. Where the playable tracks change, a new worker is built before
 * the old one stops.
 */
#include "render/renderengine.h"

#include "core/asset.h"
#include "core/atrack.h"
#include "core/tracks.h"
#include "core/attachmentpoint.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/track.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "devices/audiodevice.h"
#include "gui/levelwindow.h"
#include "gui/preferenceswindow.h"
#include "gxkit/units.h"
#include "gxkit/vframe.h"
#include "render/cache.h"
#include "media/file.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patchbay.h"
#include "render/playabletracks.h"
#include "render/virtualanode.h"
#include "render/virtualvnode.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/virtualconsole.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <system_error>
#include <thread>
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
	// A speed of 0.25 comes out as exactly 0.25, which CommonRender::get_boundaries relies on when
	// it compares with ==.
	return 1.0 / std::max(1.0, std::round(1.0 / speed));
}

// 50 frames in 2000 ms give 25. The elapsed time is divided first in floating point, so short
// measurements keep their fraction.
double achieved_frame_rate(long frames, long milliseconds, double previous)
{
	// With no time elapsed there is nothing to divide by, and the last measured rate stands.
	if(milliseconds <= 0) return previous;
	return frames / (milliseconds / 1000.0);
}

// Both sizes are raised to at least 1, because they serve later as a divisor, a step width and the
// length of a ring of entries.
PeakHistory::PeakHistory(int total_peaks, long meter_render_fragment)
	: total_peaks(std::max(total_peaks, 1)),
	  meter_render_fragment(std::max(meter_render_fragment, 1L)),
	  peak_samples(std::make_unique<std::atomic<long>[]>(this->total_peaks))
{
	// A written entry holds the end of a meter fragment, which is at least 1, so -1 cannot be
	// mistaken for one.
	for(int i = 0; i < this->total_peaks; i++) peak_samples[i] = -1;
}

long PeakHistory::meter_fragment(long fragment, long sample_rate)
{
	// Halves the fragment until it lasts a tenth of a second or less. At 48000 samples a second
	// the bound is 4800, so 16384 goes through 8192 to 4096.
	long meter = fragment;
	while(meter > sample_rate / 10 && meter > 1) meter /= 2;
	return std::max(meter, 1L);
}

int PeakHistory::peak_count(long input_length, long meter_render_fragment)
{
	const long meter = std::max(meter_render_fragment, 1L);
	// Each quotient is rounded down by itself: an input of 65536 with a meter fragment of 4096
	// gives 32 + 62 = 94 entries. A result of 0 is raised to 1 by the PeakHistory constructor.
	return static_cast<int>(2 * input_length / meter + 256000 / meter);
}

// Decides whether one frame can bypass the console. That takes exactly one playable track, a track
// that allows a direct copy of this frame, and an asset of precisely the output's size; anything
// else falls back to the virtual console. The edit is set only together with another strategy, so
// a caller may use it whenever the result is not STRATEGY_VIRTUAL_CONSOLE.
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

namespace {

// Realtime scheduling for the calling render thread; a refusal is reported
// and the pass goes on at normal priority.
void set_realtime_scheduling(const char *operation)
{
	sched_param param{};
	param.sched_priority = 1;
	// pthread_setschedparam returns the error number instead of setting errno, so the message has
	// to be made from the returned value.
	const int error = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
	if(error)
		printf("%s: realtime scheduling refused (%s); playing at normal priority.\n", operation,
			   strerror(error));
}

} // namespace

CommonRenderThread::CommonRenderThread(MainWindow *mwindow, CommonRender *owner)
	: Thread(1, 0), renderengine(owner->renderengine), mwindow(mwindow), owner(owner)
{
}

// The destructors of both derived workers have already called stop_rendering, so the buffers are
// normally gone by now and total_buffers is 0. That matters because a virtual call from here would
// no longer reach the derived delete_input_buffer.
CommonRenderThread::~CommonRenderThread()
{
	wait_for_completion();
	delete_virtual_console();
	delete_input_buffers();
}

// Only a threaded worker gets two slots and waits on locks. VRender clears asynchronous, so its
// worker runs inside the caller's process_buffer, as does any worker of a render without devices.
int CommonRenderThread::threaded() const { return renderengine->realtime && owner->asynchronous; }

// Builds the console before the thread starts, because run() reads the slots and the render list
// at once. With duplicate 1 the console is built beside one that is still running and shares its
// effects.
int CommonRenderThread::start_rendering(int duplicate)
{
	interrupt = 0;
	init_rendering(duplicate);
	if(threaded())
	{
		// Held from here until run() releases it in the new thread, which is what wait_for_startup
		// waits for. If the thread does not start, it is released here so that nobody waits for
		// it.
		startup_lock.lock();
		if(renderengine->realtime_priority) set_realtime(1);
		if(start())
		{
			startup_lock.unlock();
			return 1;
		}
		thread_started = true;
	}
	return 0;
}

int CommonRenderThread::wait_for_startup()
{
	// A worker without a thread has nothing to wait for. Otherwise the lock can be taken only once
	// run() has let it go, and it is given back at once.
	if(!thread_started) return 0;
	startup_lock.lock();
	startup_lock.unlock();
	return 0;
}

int CommonRenderThread::wait_for_completion()
{
	// Clearing thread_started after the join lets this be called again, as stop_rendering and the
	// destructor do after an earlier wait.
	if(!thread_started) return 0;
	join();
	thread_started = false;
	return 0;
}

// Each slot has two locks used as signals. A locked input_lock means that no data is waiting, a
// locked output_lock that the slot is still in use. A new slot is empty and free, so its
// input_lock starts locked and its output_lock open: the reader can fill both slots before it
// first has to wait.
int CommonRenderThread::allocate_input_buffers()
{
	total_buffers = threaded() ? 2 : 1;
	for(int slot = 0; slot < total_buffers; slot++)
	{
		input_lock[slot] = std::make_unique<Mutex>();
		output_lock[slot] = std::make_unique<Mutex>();
		last_buffer[slot] = reconfigure[slot] = 0;
		input_buffer[slot] = allocate_input_buffer(slot);
		input_lock[slot]->lock();
	}
	current_input_buffer = thread_buffer = 0;
	return 0;
}

// Leaves total_buffers at 0, so a second call does nothing. Dropping playable_tracks also makes
// test_virtualnodes report no change until a new worker is in place.
int CommonRenderThread::delete_input_buffers()
{
	for(int slot = 0; slot < total_buffers; slot++)
	{
		delete_input_buffer(slot);
		input_buffer[slot] = nullptr;
		input_lock[slot].reset();
		output_lock[slot].reset();
	}
	playable_tracks.reset();
	total_buffers = input_tracks = 0;
	return 0;
}

int CommonRenderThread::delete_virtual_console()
{
	// Only the top nodes are deleted here. The render list merely points at nodes that sort()
	// entered, so it must be emptied along with them and not freed separately.
	for(int i = 0; i < virtual_modules.total; i++) delete virtual_modules.values[i];
	virtual_modules.remove_all();
	render_list.remove_all();
	return 0;
}

// A module's sort() returns nonzero while it still has something that cannot be placed in the
// render list yet, and the next pass tries it again. The bound of 50 passes ends a console that
// never settles; the list then keeps what was placed so far and the result is 1.
int CommonRenderThread::sort_virtual_console()
{
	for(int pass = 0; pass < 50; pass++)
	{
		int waiting = 0;
		for(int i = 0; i < virtual_modules.total; i++)
			if(virtual_modules.values[i]->sort(&render_list)) waiting = 1;
		if(!waiting) return 0;
	}
	printf("CommonRenderThread::sort_virtual_console Failed to sort console.\n");
	return 1;
}

// The filling side goes round the slots here and the worker does so in swap_thread_buffer. Both
// start at 0 and take the same order, 0, 1, 0 with two slots and 0 each time with one, so they
// meet at the same slot without sharing a counter.
int CommonRenderThread::swap_input_buffer()
{
	if(++current_input_buffer >= total_buffers) current_input_buffer = 0;
	return 0;
}

int CommonRenderThread::swap_thread_buffer()
{
	if(++thread_buffer >= total_buffers) thread_buffer = 0;
	return 0;
}

// Opens both locks of every slot, so it wakes whichever side is waiting. The interrupt flag must
// be set before this call, since the woken side tests it to tell a stop from real data.
void CommonRenderThread::release_slots()
{
	for(int slot = 0; slot < total_buffers; slot++)
	{
		input_lock[slot]->unlock();
		output_lock[slot]->unlock();
	}
}

// Gives the first failed effect in rendering order, or null. A node carries a plugin or else a
// transition; a node with neither leaves slot null and is passed over.
AttachmentPoint *CommonRenderThread::failed_effect() const
{
	for(int i = 0; i < render_list.total; i++)
	{
		VirtualNode *node = render_list.values[i];
		AttachmentPoint *slot = node->real_plugin ? (AttachmentPoint *)node->real_plugin
												  : (AttachmentPoint *)node->real_transition;
		if(slot && slot->render_failed()) return slot;
	}
	return nullptr;
}

// The worker's loop: wait until a slot is filled, render it, free it and move on to the next. It
// ends after the buffer marked last, on an interrupt, or at a reconfigure mark, and these endings
// differ in what is told to the device afterwards.
void CommonRenderThread::run()
{
	startup_lock.unlock();
	int slot = thread_buffer;
	while(!done && !interrupt)
	{
		slot = thread_buffer;
		input_lock[slot]->lock();
		if(done || interrupt)
		{
			if(reconfigure[slot]) done = 1;
		}
		else if(reconfigure[slot])
		{
			// A reconfigure mark carries no samples. The worker leaves without freeing the slot,
			// because the worker that replaces it brings slots of its own.
			done = 1;
			break;
		}
		else
		{
			process_buffer(slot, input_len[slot], input_position[slot], input_offset[slot]);
			if(last_buffer[slot]) done = 1;
			// Freed only after the rendering, since the reader may overwrite the slot's samples,
			// length and position as soon as it gets this lock.
			output_lock[slot]->unlock();
			if(done) break;
			swap_thread_buffer();
		}
	}
	if(interrupt)
	{
		// The reader may be waiting in ARender::process_buffer for a slot this loop will no longer
		// free. With the output locks open it wakes, sees the interrupt and returns.
		for(int i = 0; i < total_buffers; i++) output_lock[i]->unlock();
	}
	else if(!reconfigure[slot] && renderengine->realtime)
		send_last_output_buffer();
}

ARenderThread::ARenderThread(MainWindow *mwindow, ARender *arender)
	: CommonRenderThread(mwindow, arender), arender(arender)
{
}

ARenderThread::~ARenderThread() { stop_rendering(0); }

// Makes one sample buffer for each listed track. The three vectors run in parallel, with the index
// of the track in playable_tracks, and input_data points into the memory that input_shared owns.
// The returned array stays valid until the slot is cleared.
PluginBuffer **ARenderThread::allocate_input_buffer(int slot)
{
	input_data[slot].clear();
	input_shared[slot].clear();
	slot_pointers[slot].clear();
	for(int i = 0; i < input_tracks; i++)
	{
		input_shared[slot].push_back(std::make_unique<PluginBuffer>(
			std::max(arender->input_length, 1L), (int)sizeof(float)));
		input_data[slot].push_back(
			reinterpret_cast<float *>(input_shared[slot].back()->get_data()));
		slot_pointers[slot].push_back(input_shared[slot].back().get());
	}
	return slot_pointers[slot].data();
}

int ARenderThread::delete_input_buffer(int slot)
{
	input_data[slot].clear();
	input_shared[slot].clear();
	slot_pointers[slot].clear();
	return 0;
}

// The order is fixed: the track list gives the number of buffers, the nodes take pointers to those
// buffers, and the effects are started once the nodes exist. In reverse from position 48000, the
// sample played first is 47999, so that is the position the tracks are tested at.
int ARenderThread::init_rendering(int duplicate)
{
	const int reverse = renderengine->reverse;
	// In reverse the render stands at the upper end of what it reads next,
	// whose sample below plays first.
	const long position =
		reverse ? std::max(arender->current_position - 1, 0L) : arender->current_position;
	// Every track the patches play has its node, with an edit under the
	// position or not; the play automation decides besides.
	playable_tracks = std::make_unique<PlayableTracks>(mwindow, position, reverse, TRACK_AUDIO, 0);
	input_tracks = playable_tracks->total;
	allocate_input_buffers();
	build_virtual_console(duplicate, position);
	sort_virtual_console();
	if(mwindow->console && mwindow->console->modules)
		mwindow->console->modules->arender_init(renderengine->realtime_priority, duplicate);
	if(mwindow->tracks)
		mwindow->tracks->arender_init(renderengine->realtime_priority, duplicate, position);
	// Makes stop_rendering stop the effects once, although it runs both explicitly and again from
	// the destructor.
	effects_started = true;
	return 0;
}

// Keeps two counts. The first numbers all tracks and finds the module and the patch; the second
// numbers the listed tracks only and finds the input buffer. If the second of three tracks is not
// listed, the third has number 2 but index 1.
int ARenderThread::build_virtual_console(int duplicate, long position)
{
	if(!mwindow->tracks || !mwindow->patches || !mwindow->console || !mwindow->console->modules)
		return 0;
	Modules *modules = mwindow->console->modules;
	int number = 0, listed = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		if(!playable_tracks->is_listed(track)) continue;
		// Counted before the module is looked up, so a listed track without a module still uses up
		// its index and the tracks after it keep their own buffers.
		const int index = listed++;
		Module *module = modules->module_number(number);
		if(!module) continue;
		PluginBuffer *buffers[2] = { input_buffer[0] ? input_buffer[0][index] : nullptr,
									 total_buffers > 1 ? input_buffer[1][index] : nullptr };
		auto *node = new VirtualANode(
			mwindow, module, nullptr, nullptr, mwindow->patches->number(number), track, nullptr,
			buffers, buffers, arender->input_length, arender->module_render_fragment, total_buffers,
			1, 1, 1, 1, arender->audio_channels);
		virtual_modules.append(node);
		node->expand(duplicate, position);
	}
	return 0;
}

// The thread has to end first, as it uses the nodes and buffers freed below. The duplicate flag is
// passed on to the effects: 1 when a new console goes on using them, 0 at the end of a pass.
int ARenderThread::stop_rendering(int duplicate)
{
	wait_for_completion();
	if(effects_started)
	{
		if(mwindow->console && mwindow->console->modules)
			mwindow->console->modules->arender_stop(duplicate);
		if(mwindow->tracks) mwindow->tracks->arender_stop(duplicate);
		effects_started = false;
	}
	delete_virtual_console();
	delete_input_buffers();
	return 0;
}

int ARenderThread::send_last_output_buffer()
{
	RenderEngine *e = renderengine;
	// The lock keeps this from running while another thread starts or interrupts the device.
	std::lock_guard<std::mutex> hold(e->device_lock);
	if(e->audio && e->device_started) e->audio->set_last_buffer();
	return 0;
}

// Measures and then limits the mixed output, in meter fragments, or in one piece when there is no
// history. The limit applies to renders without a device as well.
void ARenderThread::meter_and_clip(long fragment, long input_offset, long done)
{
	ARender *a = arender;
	PeakHistory *peaks = a->peaks.get();
	LevelWindow *level = peaks ? mwindow->level_window : nullptr;
	const long piece = peaks ? peaks->meter_render_fragment : std::max(fragment, 1L);
	const int first_peak = peaks ? peaks->current_peak.load() : 0;
	int entry = first_peak;
	for(long start = 0; start < fragment; start += piece)
	{
		const long end = std::min(fragment, start + piece);
		for(int c = 0; c < a->audio_channels; c++)
		{
			float *data = a->audio_out[c] + a->audio_out_position;
			float max = 0, min = 0;
			for(long i = start; i < end; i++)
			{
				// The peak is taken before the clip, so a sample of 1.3 is metered as 1.3 while
				// the output gets 1.0.
				max = std::max(max, data[i]);
				min = std::min(min, data[i]);
				data[i] = std::clamp(data[i], -1.0f, 1.0f);
			}
			if(level) level->update(entry, c, std::max(std::fabs(min), max));
		}
		if(!peaks) continue;
		// Every channel of one meter fragment shares the entry, written
		// before current_peak moves past it.
		peaks->peak_samples[entry] = input_offset + done + end;
		// The entry just written holds the end of its fragment, counted in samples since the pass
		// began: offset 4096, done 1024 and end 512 give 5632. The index wraps inside the history,
		// so old entries are written over.
		entry = peaks->get_next_peak(entry);
		peaks->current_peak = entry;
	}
}

// Renders one filled slot in fragments that cross neither the module fragment, the input's end nor
// the output buffer's end. With an input of 10000, a module fragment of 4096 and a playback buffer
// of 6000 at speed 1, the fragments are 4096, 1904 and 4000. The first two fill the buffer and are
// written; the last 4000 wait for the next slot unless this one is marked last.
int ARenderThread::process_buffer(int slot, long input_len, long input_position, long input_offset)
{
	ARender *a = arender;
	RenderEngine *e = renderengine;
	const int reverse = e->reverse;
	long done = 0;
	while(done < input_len && !interrupt)
	{
		const long fragment = std::min({ a->module_render_fragment, input_len - done,
										 a->playback_buffer - a->audio_out_position });
		// The output keeps sound from earlier use, and a fragment that no node renders must come
		// out silent.
		for(int c = 0; c < a->audio_channels; c++)
			std::fill(a->audio_out[c] + a->audio_out_position,
					  a->audio_out[c] + a->audio_out_position + fragment, 0.0f);
		const long position = reverse ? input_position - done : input_position + done;
		AudioMeterCursor meter;
		// The cursor is taken before meter_and_clip moves current_peak, so the nodes start at the
		// same history entry as the output's own levels for this fragment.
		if(PeakHistory *peaks = a->peaks.get())
		{
			meter.current_peak = peaks->current_peak;
			meter.meter_render_fragment = peaks->meter_render_fragment;
			meter.total_peaks = peaks->total_peaks;
		}
		for(int i = 0; i < render_list.total; i++)
			static_cast<VirtualANode *>(render_list.values[i])
				->render(a->audio_out.data(), a->audio_out_position, slot, done, fragment, position,
						 a->source_length, reverse, a->peaks ? &meter : nullptr);
		meter_and_clip(fragment, input_offset, done);
		a->audio_out_position += fragment;
		done += fragment;
		if(e->audio && !interrupt &&
		   (a->audio_out_position >= a->playback_buffer ||
			(last_buffer[slot] && done >= input_len)))
			write_output(last_buffer[slot] && done >= input_len);
		// Without a device nothing is written out here, so a full output only starts again at its
		// beginning. With one, write_output has already set the position.
		if(a->audio_out_position >= a->playback_buffer) a->audio_out_position = 0;
	}
	if(AttachmentPoint *failed = failed_effect()) e->effect_failed(failed);
	return 0;
}

// Above speed 1 each output sample is the mean of the next `speed`
// gathered samples; a group cut short waits for the next write, and at the
// pass's end is the mean of the samples present.  Below speed 1 each
// gathered sample is repeated 1 / speed times, from the last one back so
// that the expansion works in place.
void ARenderThread::write_output(int last)
{
	ARender *a = arender;
	RenderEngine *e = renderengine;
	const long gathered = a->audio_out_position;
	const double speed = e->speed;
	long samples = gathered, rest = 0;
	if(speed > 1)
	{
		// 1000 gathered samples at speed 3 make 333 groups and leave 1 sample for the next write.
		// At the pass's end they make 334 groups, the last being that one sample alone.
		const long n = static_cast<long>(speed);
		const long groups = last ? (gathered + n - 1) / n : gathered / n;
		rest = gathered - std::min(groups * n, gathered);
		for(int c = 0; c < a->audio_channels; c++)
		{
			float *data = a->audio_out[c];
			for(long g = 0; g < groups; g++)
			{
				const long first = g * n, end = std::min(first + n, gathered);
				float sum = 0;
				for(long k = first; k < end; k++) sum += data[k];
				// Divided by the samples present, not by n, so that a short last group keeps its
				// volume. Writing in place works because g never exceeds the group's first index.
				data[g] = sum / (end - first);
			}
		}
		samples = groups;
	}
	else if(speed < 1)
	{
		// 1000 samples at speed 1/3 become 3000, limited to what the output arrays hold. Each
		// index i reads i / r, which is at or below i, so going down from the top never reads a
		// sample already replaced.
		const long r = std::max(1L, std::lround(1.0 / speed));
		samples = std::min(gathered * r, a->output_length);
		for(int c = 0; c < a->audio_channels; c++)
		{
			float *data = a->audio_out[c];
			for(long i = samples - 1; i >= 0; i--) data[i] = data[i / r];
		}
	}
	if(!e->audio->get_interrupted() && samples > 0)
	{
		// The device starts only when the first samples are ready for it. One that does not start,
		// or a stop that came first, ends the worker through interrupt.
		if(!e->start_device())
			interrupt = 1;
		else
		{
			e->audio->write_buffer(a->audio_out.data(), samples, a->audio_channels);
			// Counted after the write. RenderEngine::played_samples uses this total as the upper
			// limit of what the device can have played.
			a->handed += samples;
			e->clock_moved.notify_all();
		}
	}
	if(e->audio->get_interrupted() || e->interrupt_flag) interrupt = 1;
	// A group cut short by the write stays for the next one.
	if(rest > 0)
	{
		// The leftover lies at or above the averages written in place, so it is still intact here.
		// It moves to the front and the next fragment is gathered behind it.
		const long from = gathered - rest;
		for(int c = 0; c < a->audio_channels; c++)
			std::copy(a->audio_out[c] + from, a->audio_out[c] + gathered, a->audio_out[c]);
	}
	a->audio_out_position = rest;
}

CommonRender::CommonRender(MainWindow *mwindow, RenderEngine *renderengine)
	: Thread(1, 0), mwindow(mwindow), renderengine(renderengine)
{
}

CommonRender::~CommonRender()
{
	join();
	delete thread;
}

int CommonRender::wait_for_completion() { return join(); }

// Cuts the length so that a buffer does not run past the range's end or the loop's end. With the
// end at 100000, the position at 98304 and a length of 4096, it becomes 1696 and last_playback is
// set. A loop cuts the length without ending the pass. At speed 0.25 the range's end counts even
// for a looping or infinite pass.
int CommonRender::get_boundaries(long &length)
{
	const RenderEngine *e = renderengine;
	const long start = tounits(e->start_position), end = tounits(e->end_position);
	const long loop_start = tounits(e->loop_start), loop_end = tounits(e->loop_end);
	const long p = current_position;
	const bool step = e->speed == 0.25;
	const bool loop = !step && e->looping && !e->infinite;
	if(!loop && !(e->infinite && !step))
	{
		if(!e->reverse && p + length >= end)
		{
			last_playback = 1;
			length = std::max(end - p, 0L);
		}
		else if(e->reverse && p - length <= start)
		{
			last_playback = 1;
			length = std::max(p - start, 0L);
		}
	}
	if(loop)
	{
		if(!e->reverse && p + length > loop_end) length = std::max(loop_end - p, 0L);
		if(e->reverse && p - length < loop_start) length = std::max(p - loop_start, 0L);
	}
	return 0;
}

// Moves on by what was read and turns at the loop. In reverse the position is the upper end of
// what plays next, so reaching loop_start leads to loop_end. The comparison can simply be "at or
// beyond", since get_boundaries has cut the read at that point.
int CommonRender::advance_position(long length)
{
	const RenderEngine *e = renderengine;
	current_position += e->reverse ? -length : length;
	if(e->looping && !e->infinite)
	{
		const long loop_start = tounits(e->loop_start), loop_end = tounits(e->loop_end);
		if(e->reverse && current_position <= loop_start) current_position = loop_end;
		if(!e->reverse && current_position >= loop_end) current_position = loop_start;
	}
	return 0;
}

// Tells whether the console must be rebuilt at this position, and shortens length so that the
// stretch ends before the next possible change. A caller can therefore render the whole returned
// length with one console.
int CommonRender::test_virtualnodes(long position, long &length, int data_type, int reverse)
{
	if(!thread || !thread->playable_tracks || !mwindow->tracks) return 0;
	// In reverse the audio position is the upper end of what plays next.
	const long at = reverse && data_type == TRACK_AUDIO ? std::max(position - 1, 0L) : position;
	int change = thread->playable_tracks->differs(at, reverse);
	for(Track *track = mwindow->tracks->first; track && !change; track = track->next)
		if(track->data_type == data_type && track->test_transition(at)) change = 1;
	// A single unit cannot be shortened, so the search for the next change is left out. The live
	// video loop, which asks for one frame at a time, takes this way out.
	if(length == 1) return change;
	// At least 1, so that the callers' loops move forward even when a change lies directly ahead.
	length = std::max(1L, thread->playable_tracks->next_change(position, length, reverse));
	return change;
}

ARender::ARender(MainWindow *mwindow, RenderEngine *engine) : CommonRender(mwindow, engine) {}

// The thread must end while this is still an ARender, because it runs this class's loop on this
// class's members. Setting the pointer to null keeps the base destructor from deleting the worker
// a second time.
ARender::~ARender()
{
	join();
	delete thread;
	thread = nullptr;
}

bool ARender::device_plays() const { return renderengine->audio && renderengine->realtime; }

// Sets every size and buffer before the worker is made, since start_rendering builds the console
// from them and may start the thread at once. The position, range and speed must have been set by
// arm_playback_common before.
int ARender::arm_playback(long current_position, long input_length, long module_render_fragment,
						  long playback_buffer, long output_length)
{
	RenderEngine *e = renderengine;
	this->current_position = current_position;
	this->input_length = std::max(input_length, 1L);
	this->module_render_fragment = std::max(module_render_fragment, 1L);
	this->playback_buffer = std::max(playback_buffer, 1L);
	this->output_length = std::max(output_length, this->playback_buffer);
	audio_channels = e->audio_channels;
	pass_offset = 0;
	// Held until run() releases it, so wait_for_startup returns only once the render thread is
	// going.
	startup_lock.lock();
	source_length = e->end_position - e->start_position;
	if(device_plays())
	{
		// A pass to a device gathers into arrays of its own. Without one, audio_out is pointed at
		// the caller's buffers on each call of process_buffer.
		owned_out.assign(audio_channels, std::vector<float>(this->output_length));
		audio_out.clear();
		for(auto &channel : owned_out) audio_out.push_back(channel.data());
		audio_out_position = 0;
		meter_render_fragment =
			PeakHistory::meter_fragment(this->module_render_fragment, std::max(1L, e->sample_rate));
		// Shared with RenderEngine, which takes its own reference in start_audio, so the history
		// can outlast this render.
		peaks = std::make_shared<PeakHistory>(
			PeakHistory::peak_count(this->input_length, meter_render_fragment),
			meter_render_fragment);
	}
	thread = new ARenderThread(mwindow, this);
	thread->start_rendering(0);
	return 0;
}

int ARender::wait_for_startup()
{
	startup_lock.lock();
	startup_lock.unlock();
	return 0;
}

int ARender::get_next_peak(int index) const { return peaks ? peaks->get_next_peak(index) : 0; }

void ARender::reverse_buffer(float *buffer, long length)
{
	for(long i = 0, j = length - 1; i < j; i++, j--) std::swap(buffer[i], buffer[j]);
}

// Fills the next slot with every listed track's samples and passes it on: to the worker's thread
// when there is one, otherwise by rendering it right here. In reverse the samples below position
// are read and turned round.
int ARender::process_buffer(long length, long position)
{
	auto *worker = static_cast<ARenderThread *>(thread);
	const int reverse = renderengine->reverse;
	const int slot = worker->current_input_buffer;
	const bool handover = worker->threaded();
	if(handover)
	{
		// Waits until the worker has finished with this slot. This is also what keeps the reader
		// at most two buffers ahead.
		worker->output_lock[slot]->lock();
		if(worker->interrupt) return 0;
	}
	for(int i = 0; i < worker->input_tracks; i++)
	{
		auto *track = static_cast<ATrack *>(worker->playable_tracks->values[i]);
		PluginBuffer *buffer = worker->input_shared[slot][i].get();
		float *data = worker->input_data[slot][i];
		long from = reverse ? position - length : position, offset = 0;
		// Nothing lies before the project's start.
		if(from < 0)
		{
			// In reverse from position 1000 with a length of 4096, the read would begin at -3096.
			// So 3096 samples are silent and 1000 are read from 0; after the turn the sound comes
			// first and the silence last.
			offset = std::min(-from, length);
			std::fill(data, data + offset, 0.0f);
			from = 0;
		}
		if(length > offset) track->render(buffer, offset, length - offset, from);
		if(reverse) reverse_buffer(data, length);
	}
	if(mwindow->cache) mwindow->cache->age_audio();
	// The slot's description must be complete before input_lock is released below, because the
	// worker reads it as soon as it wakes.
	worker->input_len[slot] = length;
	worker->input_position[slot] = position;
	worker->last_buffer[slot] = last_playback;
	worker->reconfigure[slot] = 0;
	worker->input_offset[slot] = pass_offset;
	if(handover)
		worker->input_lock[slot]->unlock();
	else
		worker->process_buffer(slot, length, position, pass_offset);
	// Counts the samples read since the pass began. Unlike the position it neither turns at a loop
	// nor runs backwards, so it can date the peaks.
	pass_offset += length;
	worker->swap_input_buffer();
	return 0;
}

// Renders forwards into the caller's channels, for a pass without a device. The stretch is split
// only where the console changes, so input_len must fit the input_length armed before. The output
// position runs on across the pieces, and each lands behind the one before.
int ARender::process_buffer(float **buffer, long input_len, long input_position, int last_buffer)
{
	audio_out.assign(buffer, buffer + audio_channels);
	last_playback = last_buffer;
	current_position = input_position;
	audio_out_position = 0;
	for(long done = 0; done < input_len;)
	{
		long piece = input_len - done;
		if(test_virtualnodes(current_position, piece, TRACK_AUDIO, 0)) restart_playback();
		process_buffer(piece, current_position);
		done += piece;
		current_position += piece;
	}
	return 0;
}

// Sends an empty slot marked reconfigure. Slots are taken in order, so the worker first renders
// everything handed over earlier and then leaves without telling the device that the sound has
// ended.
int ARender::send_reconfigure_buffer()
{
	CommonRenderThread *worker = thread;
	const int slot = worker->current_input_buffer;
	worker->output_lock[slot]->lock();
	worker->input_len[slot] = worker->input_position[slot] = 0;
	worker->last_buffer[slot] = 0;
	worker->reconfigure[slot] = 1;
	worker->input_lock[slot]->unlock();
	worker->swap_input_buffer();
	return 0;
}

// The new console is built before the old one is torn down with
// duplicate 1, so that the effect programs both use run on.
int ARender::restart_playback()
{
	RenderEngine *e = renderengine;
	CommonRenderThread *old = thread;
	// The old worker has to finish before the new one starts, as both write into the same output
	// arrays at the same position. Samples gathered there but not yet written are carried over.
	if(old->threaded())
	{
		send_reconfigure_buffer();
		old->wait_for_completion();
	}
	auto *next = new ARenderThread(mwindow, this);
	next->start_rendering(1);
	next->wait_for_startup();
	{
		// interrupt() reaches the worker through this pointer under the same lock. Either it finds
		// the new worker, or it ran before the exchange and the flag test below passes the stop
		// on.
		std::lock_guard<std::mutex> hold(e->worker_lock);
		thread = next;
		if(e->interrupt_flag)
		{
			next->interrupt = 1;
			next->release_slots();
		}
	}
	old->stop_rendering(1);
	delete old;
	rebuilds++;
	return 0;
}

// Polls with a short wait and without device_lock, so interrupt() can take that lock and stop the
// device meanwhile.
int ARender::wait_device_completion()
{
	RenderEngine *e = renderengine;
	{
		std::lock_guard<std::mutex> hold(e->device_lock);
		if(!e->audio || !e->device_started) return 0;
	}
	// Waits for the device to play what it holds, or for an interrupt.
	while(!e->interrupt_flag && e->audio->running()) e->wait_clock(std::chrono::milliseconds(5));
	std::lock_guard<std::mutex> hold(e->device_lock);
	if(!e->interrupt_flag) e->audio->wait_for_completion();
	return 0;
}

int ARender::stop_rendering()
{
	if(thread && !device_plays()) thread->stop_rendering(0);
	// The worker of a pass played to a device was stopped by the render's
	// own loop.
	{
		// interrupt() tests and uses the pointer under this lock, so it must not find a worker
		// that is being deleted.
		std::lock_guard<std::mutex> hold(renderengine->worker_lock);
		delete thread;
		thread = nullptr;
	}
	owned_out.clear();
	audio_out.clear();
	audio_channels = 0;
	return 0;
}

// Stands in for the sound when no device plays. With video, or in a pass without an end, it waits
// for the video side or a stop. Otherwise it sleeps for the range's length: 96000 samples at speed
// 2 and a rate of 48000 take 48000 samples, which is 1000000 microseconds.
void ARender::keep_time()
{
	RenderEngine *e = renderengine;
	const long range = e->end_position - e->start_position;
	const long total = static_cast<long>(std::ceil(range / e->speed));
	const bool bounded = !e->looping && !e->infinite;
	std::unique_lock<std::mutex> hold(e->clock_lock);
	if(e->has_video || !bounded)
		e->clock_moved.wait(hold, [e] { return e->interrupt_flag || e->video_finished; });
	else
	{
		// Until the timer has run the pass's length.
		const long length_us = total * 1000000 / e->sample_rate;
		// The time left is read from the timer again after each wait, so a wait that ends a little
		// early is followed by a short one.
		for(long left; !e->interrupt_flag &&
					   (left = length_us - e->timer->get_scaled_difference(1000000)) > 0;)
			e->clock_moved.wait_for(hold, std::chrono::microseconds(left),
									[e] { return e->interrupt_flag.load(); });
	}
	// audio_done may call on_end, which should not run with the clock held.
	hold.unlock();
	e->audio_done(!e->interrupt_flag);
}

// The reading side of live audio: take a length, cut it at the boundaries and at the next console
// change, read it, hand it over and advance.
void ARender::render_loop()
{
	RenderEngine *e = renderengine;
	if(e->realtime_priority) set_realtime_scheduling("ARender::run");
	// startup_lock is released only after the worker is running too, so whoever waits in
	// ARender::wait_for_startup knows that both threads are up.
	thread->wait_for_startup();
	startup_lock.unlock();
	while(!done && !last_playback && !e->interrupt_flag)
	{
		long length = input_length;
		get_boundaries(length);
		// At the range's end the length can be 0. There is no console to test then, but the empty
		// buffer is still sent because it carries the last mark that ends the worker.
		if(length && test_virtualnodes(current_position, length, TRACK_AUDIO, e->reverse))
			restart_playback();
		process_buffer(length, current_position);
		advance_position(length);
		if(thread->interrupt) done = 1;
	}
	// The worker ends after the last buffer; an interrupt wakes it.
	if(e->interrupt_flag || done)
	{
		// Set before the slots are released, as release_slots requires; the woken worker then
		// leaves instead of rendering the slot.
		thread->interrupt = 1;
		thread->release_slots();
	}
	thread->wait_for_completion();
	wait_device_completion();
	{
		// The slot locks are destroyed in here, and interrupt() releases them under worker_lock.
		// Holding it keeps the two apart.
		std::lock_guard<std::mutex> hold(e->worker_lock);
		thread->stop_rendering(0);
	}
	stop_rendering();
	e->audio_done(!e->interrupt_flag);
}

void ARender::run()
{
	// Without a device or an armed worker there is nothing to start up, so whoever waits is let go
	// at once and the thread only keeps time.
	if(!device_plays() || !thread)
	{
		startup_lock.unlock();
		keep_time();
		return;
	}
	render_loop();
}

RenderEngine::RenderEngine(MainWindow *mwindow, AudioDevice *audio, PlaybackVideoOutput *video,
						   PlaybackEngine *playback_engine)
	: mwindow(mwindow), playback_engine(playback_engine), audio(audio), video(video)
{
	// One device is enough to make the pass run against a clock. With neither, the owner drives it
	// through the process_buffer calls.
	realtime = audio || video;
	if(mwindow)
	{
		sample_rate = std::max(1L, mwindow->sample_rate);
		audio_channels = std::max(1, mwindow->output_channels);
	}
}

// Must come before the audio and video arms, which read the position, speed, direction and loop
// set here. The range cannot be negative, and the start is held inside it.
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
	current_position = std::clamp(current, start_position, end_position);
	looping = this->follow_loop && mwindow && mwindow->loop_playback &&
			  mwindow->loop_end > mwindow->loop_start;
	if(looping)
	{
		loop_start = mwindow->loop_start;
		loop_end = mwindow->loop_end;
		// A pass that begins beyond the loop, in its direction, starts at the
		// loop's own beginning.
		if(!reverse && current_position >= loop_end) current_position = loop_start;
		if(reverse && current_position <= loop_start) current_position = loop_end;
	}
	// position() returns this value until the pass runs, and again after an interrupt.
	frozen_position = current_position;
	return 0;
}

int RenderEngine::arm_playback_audio(long input_length, long module_render_fragment,
									 long playback_buffer, long output_length, int audio_channels)
{
	do_audio = 1;
	// A read covers at least one module fragment, and a fragment never exceeds the playback
	// buffer: with fragments of 4096 and a buffer of 2048, the console renders 2048 at a time.
	read_length = std::max(input_length, module_render_fragment);
	fragment = std::max(1L, std::min(module_render_fragment, playback_buffer));
	this->audio_channels = std::max(1, audio_channels);
	arender = std::make_unique<ARender>(mwindow, this);
	// A real-time pass without a sound device, or without the application,
	// renders no sound: it keeps time only.
	if(mwindow && (audio || !realtime))
		arender->arm_playback(current_position, read_length, fragment, playback_buffer,
							  output_length);
	return 0;
}

int RenderEngine::arm_playback_video(int every_frame, long input_length,
									 long module_render_fragment, int track_w, int track_h,
									 int output_w, int output_h)
{
	do_video = 1;
	this->every_frame = every_frame;
	vrender = std::make_unique<VRender>(mwindow, this);
	// The fragment is also the output array's length.  A real-time pass
	// without a video output shows no pictures.
	if(mwindow && (video || !realtime))
		vrender->arm_playback(current_position, input_length, module_render_fragment,
							  module_render_fragment, track_w, track_h, output_w, output_h);
	return 0;
}

int RenderEngine::wait_for_startup() { return start_audio(); }

// Needs start_audio to have run, since that is where has_video is decided. A repeated call does
// nothing.
int RenderEngine::start_video()
{
	if(!has_video || video_started) return 0;
	video_started = true;
	vrender->start();
	return 0;
}

int RenderEngine::wait_for_completion()
{
	join();
	return 0;
}

int RenderEngine::stop_playback()
{
	// Raised before the join, as the threads would otherwise play the range to its end.
	interrupt();
	join();
	if(realtime) return 0;
	// A pass without devices was driven by its owner: its renders stop here.
	follow_loop = reverse = 0;
	if(arender) arender->stop_rendering();
	arender.reset();
	if(vrender) vrender->stop_rendering();
	vrender.reset();
	do_audio = do_video = 0;
	return 0;
}

RenderEngine::~RenderEngine()
{
	// Both threads have to be gone before the members are destroyed, because they call back into
	// this object.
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
	// From here on position() follows the clock. A pass can be started once; a second call returns
	// 1 without touching it.
	running = true;
	// A pass without an armed audio side keeps time all the same.
	if(!arender)
	{
		audio = nullptr;
		arender = std::make_unique<ARender>(mwindow, this);
	}
	peaks = arender->peaks;
	if(peaks && mwindow)
	{
		// The meters are set to the history's length before the render thread starts and sends
		// them levels.
		if(mwindow->level_window) mwindow->level_window->init_meter(peaks->total_peaks);
		if(mwindow->console && mwindow->console->modules)
			mwindow->console->modules->init_meters(peaks->total_peaks);
		meters_started = true;
	}
	// The transport resets its timer itself, before the pass starts.
	if(timer == &own_timer) own_timer.update();
	// Without an arm of the video side a given output stays dark.
	has_video = video && mwindow && (do_video || !do_audio);
	if(has_video && !vrender) vrender = std::make_unique<VRender>(mwindow, this);
	// has_video is settled before this thread starts, because keep_time and side_ended read it to
	// know whether they must count on a video side.
	arender->start();
	arender->wait_for_startup();
	return 0;
}

// Stops the pass from any state, and a second call does nothing. The order matters: the position
// is taken first, because once the flag is up position() returns only the frozen value; then the
// flag goes up, and after that each possible waiter is woken.
void RenderEngine::interrupt()
{
	// A video side may still show frames after the sound has ended.
	if(interrupt_flag.load()) return;
	const bool sound_ended = done.load();
	frozen_position = position();
	interrupt_flag = true;
	// Ends the video render's wait for an early frame.
	if(vrender) vrender->cancel();
	// A device that has played everything is left alone: its owner may
	// have closed it since.
	if(!sound_ended)
	{
		// start_device tests the flag under this lock. So the device has either started and is
		// interrupted here, or it will see the flag and not start.
		std::lock_guard<std::mutex> hold(device_lock);
		if(device_started) audio->interrupt_playback();
	}
	{
		// Wakes both sides of the audio ring.
		std::lock_guard<std::mutex> hold(worker_lock);
		if(arender && arender->thread && arender->device_plays())
		{
			arender->thread->interrupt = 1;
			arender->thread->release_slots();
		}
	}
	{
		// And one about to wait for the clock.
		std::lock_guard<std::mutex> hold(clock_lock);
	}
	// Waiters test the flag while holding clock_lock. Passing through that lock first means that
	// one which tested too early is truly asleep by now, and this call reaches it.
	clock_moved.notify_all();
}

void RenderEngine::join()
{
	if(arender) arender->join();
	if(vrender) vrender->join();
}

void RenderEngine::effect_failed(AttachmentPoint *slot)
{
	if(effect_failure_told) return;
	// Audio and video can fail at the same moment in different threads. The exchange lets one of
	// them through, so the callback runs once in a pass, in the thread that found the failure.
	if(!slot || effect_failure_told.exchange(true)) return;
	if(on_effect_failed) on_effect_failed(slot->title);
}

bool RenderEngine::start_device()
{
	// The lock makes the test and the start one step. A repeated call finds the device started and
	// returns true.
	std::lock_guard<std::mutex> hold(device_lock);
	if(interrupt_flag) return false;
	if(device_started) return true;
	if(audio->start_playback())
	{
		printf("RenderEngine::start_device: the audio device did not start.\n");
		return false;
	}
	device_started = true;
	return true;
}

// The clock in output samples, as they are heard, not in project samples; position() multiplies it
// by the speed. If 8192 samples were handed over and the device reports 9000, the result is 8192.
long RenderEngine::played_samples()
{
	if(!audio)
	{
		// Without a device the pass keeps time by its timer.
		return timer->get_scaled_difference(sample_rate);
	}
	std::lock_guard<std::mutex> hold(device_lock);
	if(!device_started) return 0;
	// The device's own clock runs on while it waits for data: it never
	// reports more than it was given.
	return std::clamp(audio->current_position(), 0L, arender->handed.load());
}

long RenderEngine::played(int no_video_clock)
{
	const double fps = mwindow && mwindow->frame_rate > 0 ? mwindow->frame_rate : 1;
	// A video-only pass is timed by its frames: 50 frames at 25 a second are 2 seconds of the
	// project, and at speed 2 with a rate of 48000 that is 48000 samples of playing time.
	if(!audio && has_video && !no_video_clock && vrender)
		return static_cast<long>(vrender->frame_count / fps * sample_rate / speed);
	return played_samples();
}

long RenderEngine::position()
{
	// Once the sound has ended naturally the pass stands exactly at the end it was heading for,
	// whatever the clock's rounding.
	if(done) return reverse ? start_position : end_position;
	if(interrupt_flag || !running) return frozen_position;
	// Without sound the clock is the frames the video side advanced.
	const double fps = mwindow && mwindow->frame_rate > 0 ? mwindow->frame_rate : 1;
	// Measured in project samples. Frames already count project time, so only the played samples
	// are multiplied by the speed.
	const double moved =
		!audio && has_video ? vrender->frame_count * sample_rate / fps : played_samples() * speed;
	if(looping)
	{
		const double span = loop_end - loop_start;
		double at = current_position + (reverse ? -moved : moved);
		// Wraps any number of turns. With a loop of 1000 to 5000, a start at 4000 and 3500 moved,
		// 7500 lies 2500 beyond the end and becomes 3500.
		if(!reverse && at >= loop_end) at = loop_start + std::fmod(at - loop_end, span);
		if(reverse && at <= loop_start) at = loop_end - std::fmod(loop_start - at, span);
		return static_cast<long>(at);
	}
	if(infinite) return static_cast<long>(current_position + (reverse ? -moved : moved));
	const long length = end_position - start_position;
	const long offset = static_cast<long>(std::min(moved, static_cast<double>(length)));
	return reverse ? end_position - offset : start_position + offset;
}

void RenderEngine::audio_done(bool natural)
{
	// After an interrupt done stays false and this side is not counted as ended, so on_end is not
	// called for a pass that was stopped.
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
	// The atomic count lets the two sides end in any order in different threads; the one that
	// completes it calls on_end.
	if(ended_sides.fetch_add(1) + 1 == (has_video ? 2 : 1) && on_end) on_end();
}

void RenderEngine::video_side_finished()
{
	{
		// The flag is changed under the lock that keep_time tests it with, so the change cannot
		// slip in between its test and its sleep.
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

VRenderThread::VRenderThread(MainWindow *mwindow, VRender *vrender)
	: CommonRenderThread(mwindow, vrender), vrender(vrender)
{
}

VRenderThread::~VRenderThread() { stop_rendering(0); }

// The slot number is unused, since this worker has a single slot. Each track gets one block with
// its frames one after another, 4 bytes to a pixel, and each VFrame points into it: at 720 x 576,
// frame 2 begins at byte 3317760. The frames are cleared before the blocks they point into.
PluginBuffer **VRenderThread::allocate_input_buffer(int)
{
	const int w = std::max(vrender->track_w, 1), h = std::max(vrender->track_h, 1);
	const long frames = std::max(vrender->input_length, 1L);
	input_frames.clear();
	input_shared.clear();
	slot_pointers.clear();
	for(int i = 0; i < input_tracks; i++)
	{
		input_shared.push_back(
			std::make_unique<PluginBuffer>(static_cast<int64_t>(frames) * w * h + 1, 4));
		unsigned char *data = input_shared.back()->get_data();
		std::vector<std::unique_ptr<VFrame>> track_frames;
		for(long f = 0; f < frames; f++)
			track_frames.push_back(std::make_unique<VFrame>(
				data + static_cast<int64_t>(f) * w * h * 4, w, h, VFRAME_VPIXEL, -1));
		input_frames.push_back(std::move(track_frames));
		slot_pointers.push_back(input_shared.back().get());
	}
	return slot_pointers.data();
}

int VRenderThread::delete_input_buffer(int)
{
	input_frames.clear();
	input_shared.clear();
	slot_pointers.clear();
	return 0;
}

// Follows the same order as the audio worker. The position needs no step back in reverse, because
// VRender::arm_playback has already chosen the frame to show.
int VRenderThread::init_rendering(int duplicate)
{
	const long position = vrender->current_position;
	playable_tracks =
		std::make_unique<PlayableTracks>(mwindow, position, renderengine->reverse, TRACK_VIDEO, 0);
	input_tracks = playable_tracks->total;
	allocate_input_buffers();
	build_virtual_console(duplicate, position);
	sort_virtual_console();
	if(mwindow->console && mwindow->console->modules)
		mwindow->console->modules->vrender_init(0, duplicate);
	if(mwindow->tracks) mwindow->tracks->vrender_init(duplicate, position);
	effects_started = true;
	return 0;
}

int VRenderThread::build_virtual_console(int duplicate, long position)
{
	if(!mwindow->tracks || !mwindow->patches || !mwindow->console || !mwindow->console->modules)
		return 0;
	Modules *modules = mwindow->console->modules;
	const int w = std::max(vrender->track_w, 1), h = std::max(vrender->track_h, 1);
	int number = 0, listed = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		if(!playable_tracks->is_listed(track)) continue;
		const int index = listed++;
		Module *module = modules->module_number(number);
		if(!module) continue;
		PluginBuffer *buffers[2] = { input_buffer[0][index], nullptr };
		auto *node =
			new VirtualVNode(mwindow, module, nullptr, nullptr, mwindow->patches->number(number),
							 track, nullptr, buffers, buffers, std::max(vrender->input_length, 1L),
							 vrender->module_render_fragment, total_buffers, 1, 1, 1, 1, w, h);
		virtual_modules.append(node);
		node->expand(duplicate, position);
	}
	return 0;
}

// There is no thread to wait for, as this worker runs in its caller's thread.
int VRenderThread::stop_rendering(int duplicate)
{
	if(effects_started)
	{
		if(mwindow->console && mwindow->console->modules)
			mwindow->console->modules->vrender_stop(duplicate);
		if(mwindow->tracks) mwindow->tracks->vrender_stop(duplicate);
		effects_started = false;
	}
	delete_virtual_console();
	delete_input_buffers();
	return 0;
}

int VRenderThread::process_buffer(int slot, long input_len, long input_position, long)
{
	VRender *v = vrender;
	const int reverse = renderengine->reverse;
	// The output array: the pass's own frames when a device plays, the
	// caller's when rendering to file.
	const long outputs = static_cast<long>(v->video_out.size());
	// Without an output frame the fragments below would have length 0 and the loop would not end.
	if(outputs <= 0) return 0;
	for(long done = 0; done < input_len;)
	{
		const long fragment = std::min(
			{ v->module_render_fragment, input_len - done, outputs - v->video_out_position });
		// Output frames are reused, so the last picture has to go before the nodes draw; a frame
		// that no node covers stays cleared.
		for(long k = 0; k < fragment; k++) v->video_out[v->video_out_position + k]->clear_frame();
		const long position = reverse ? input_position - done : input_position + done;
		for(int i = 0; i < render_list.total; i++)
			static_cast<VirtualVNode *>(render_list.values[i])
				->render(v->video_out.data(), v->video_out_position, slot, done, fragment, position,
						 v->source_length, reverse, 1.0f);
		v->video_out_position += fragment;
		if(v->video_out_position >= outputs) v->video_out_position = 0;
		done += fragment;
	}
	if(AttachmentPoint *failed = failed_effect()) renderengine->effect_failed(failed);
	return 0;
}

// Turns the pass's samples into frames. In reverse the position is the upper end, so the frame
// below it comes first: from the end of a 100-frame range that is frame 99. Going forwards from
// the very end is also held at 99, the last frame there is.
int VRender::arm_playback(long current_position, long input_length, long module_render_fragment,
						  long playback_buffer, int track_w, int track_h, int output_w,
						  int output_h)
{
	RenderEngine *e = renderengine;
	long position = tounits(current_position) - (e->reverse ? 1 : 0);
	const long start = tounits(e->start_position), end = tounits(e->end_position);
	if(!e->looping && !e->infinite)
		position = std::clamp(position, start, std::max(start, end - 1));
	this->current_position = std::max(position, 0L);
	this->input_length = std::max(input_length, 1L);
	this->module_render_fragment = std::max(module_render_fragment, 1L);
	this->playback_buffer = std::max(playback_buffer, 1L);
	this->track_w = track_w;
	this->track_h = track_h;
	this->output_w = output_w;
	this->output_h = output_h;
	source_length = end - start;
	if(e->video)
	{
		// The first frame's strategy makes the output frame.
		output_frame.reset();
		output_buffer.reset();
		video_out.assign(this->playback_buffer, nullptr);
		video_out_position = 0;
		// No strategy has this value, so the first frame of the pass makes its output frame.
		last_strategy = -1;
	}
	thread = new VRenderThread(mwindow, this);
	thread->start_rendering(0);
	return 0;
}

int VRender::get_render_strategy(Edit *&edit, long position)
{
	edit = nullptr;
	// Without a device every frame comes from the console. The strategies on offer are those the
	// video output named when the pass began.
	if(!renderengine->realtime || !thread) return STRATEGY_VIRTUAL_CONSOLE;
	return choose_render_strategy(mwindow, thread->playable_tracks.get(), offered, position, edit);
}

// Makes the frame the strategy needs: 3 bytes to a pixel for a raw frame, 4 for the console, and
// an empty frame for compressed data that the edit reads into. The old frame goes before its
// buffer, because it points into it. Another strategy leaves no frame, and process_buffer then
// falls back to the console.
void VRender::make_output_frame(int strategy)
{
	last_strategy = strategy;
	output_frame.reset();
	output_buffer.reset();
	const int w = std::max(output_w, 1), h = std::max(output_h, 1);
	if(strategy == STRATEGY_VIRTUAL_CONSOLE || strategy == STRATEGY_RAW_FRAME)
	{
		const bool raw = strategy == STRATEGY_RAW_FRAME;
		output_buffer = std::make_unique<PluginBuffer>(static_cast<int64_t>(w) * h + (raw ? 2 : 1),
													   raw ? 3 : 4);
		output_frame = std::make_unique<VFrame>(output_buffer->get_data(), w, h,
												raw ? VFRAME_RAW : VFRAME_VPIXEL, -1);
	}
	else if(strategy == STRATEGY_COMPRESSED)
		output_frame = std::make_unique<VFrame>();
	if(!video_out.empty()) video_out[0] = output_frame.get();
}

// Produces length frames at position by the cheapest way open. A direct read from the edit's file
// skips both the tracks and the console; if it fails, the same frame is rendered normally, so the
// caller gets a picture either way.
int VRender::process_buffer(long length, long position)
{
	auto *worker = static_cast<VRenderThread *>(thread);
	Edit *edit = nullptr;
	int strategy = get_render_strategy(edit, position);
	// The caller's frames of a render to file are never replaced.
	if(renderengine->video && strategy != last_strategy) make_output_frame(strategy);
	auto *source = static_cast<VEdit *>(edit);
	int failed = 0;
	if(strategy == STRATEGY_COMPRESSED)
		failed = source->read_compressed_frame(output_frame.get(), position);
	else if(strategy == STRATEGY_RAW_FRAME)
		failed = source->read_raw_frame(output_frame.get(), output_buffer.get(), 0, position);
	else if(strategy != STRATEGY_VIRTUAL_CONSOLE)
		// Codes no file chooses: the console serves the frame.
		failed = 1;
	if(failed)
	{
		// A frame the file could not give goes through the console.
		strategy = STRATEGY_VIRTUAL_CONSOLE;
		if(renderengine->video) make_output_frame(strategy);
	}
	if(strategy == STRATEGY_VIRTUAL_CONSOLE) read_tracks(*worker, length, position);
	if(mwindow->cache) mwindow->cache->age_video();
	worker->input_len[0] = length;
	worker->input_position[0] = position;
	if(strategy == STRATEGY_VIRTUAL_CONSOLE) worker->process_buffer(0, length, position, 0);
	// Counted under the way that finally served the frame, after any fallback. The clamp keeps the
	// index inside the array.
	frames_by_strategy[std::clamp(strategy, 0, 5)] += length;
	return 0;
}

void VRender::read_tracks(VRenderThread &worker, long length, long position)
{
	const int count = worker.input_tracks;
	// The frame read ahead fits only if it is exactly the one asked for and every track has one.
	// The pictures are copied before the next read begins, since that read writes into the same
	// frames.
	if(length == 1 && ahead_position == position && ahead_frames.size() >= (size_t)count)
	{
		finish_reading_ahead();
		for(int i = 0; i < count; i++) worker.input_frames[i][0]->copy_from(ahead_frames[i].get());
		ahead_position = -1;
		start_reading_ahead(worker, position + 1);
		return;
	}
	drop_reading_ahead();
	std::atomic<int> next{ 0 };
	// Each track reads its own files into its own buffer, so the tracks can
	// be read side by side; the console composites them in order after.
	auto read = [&] {
		// Taking the number and raising the counter is one atomic step, so each track is read once
		// however many threads share the work.
		for(int i; (i = next++) < count;)
		{
			auto *track = static_cast<VTrack *>(worker.playable_tracks->values[i]);
			std::vector<VFrame *> frames;
			for(long f = 0; f < length; f++) frames.push_back(worker.input_frames[i][f].get());
			track->render(frames.data(), worker.input_shared[i].get(), 0, length, position, 0);
		}
	};
	// The calling thread is one of the readers, so the helpers are counted from 1. A live pass
	// reads with its own thread alone.
	const int threads =
		renderengine->realtime ? 1 : std::clamp(track_readers, 1, std::max(count, 1));
	std::vector<std::thread> helpers;
	for(int t = 1; t < threads; t++)
	{
		// Without another thread the render's own reads the rest.
		try
		{
			helpers.emplace_back(read);
		}
		catch(const std::system_error &)
		{
			break;
		}
	}
	read();
	// The helpers work on this call's local variables through references, so they must all end
	// before it returns.
	for(std::thread &helper : helpers) helper.join();
	if(length == 1) start_reading_ahead(worker, position + 1);
}

// Starts reading the next frame while this one is composited. The callers have joined the earlier
// readers, which makes it possible to reset ahead_next and reuse the frames here. The frames and
// buffers are kept from one call to the next.
void VRender::start_reading_ahead(VRenderThread &worker, long position)
{
	// Only a pass without a device goes forwards frame by frame.
	const size_t count = worker.input_tracks;
	if(renderengine->realtime || track_readers < 2 || !count) return;
	const int w = std::max(track_w, 1), h = std::max(track_h, 1);
	while(ahead_frames.size() < count)
	{
		ahead_buffers.push_back(std::make_unique<PluginBuffer>(static_cast<int64_t>(w) * h + 1, 4));
		ahead_frames.push_back(
			std::make_unique<VFrame>(ahead_buffers.back()->get_data(), w, h, VFRAME_VPIXEL, -1));
	}
	// The readers outlive this call, so they get their own copy of the track list and take their
	// numbers from a member instead of a local counter.
	std::vector<Track *> tracks(worker.playable_tracks->values,
								worker.playable_tracks->values + count);
	ahead_next = 0;
	auto read = [this, tracks, position] {
		for(size_t i; (i = ahead_next++) < tracks.size();)
		{
			VFrame *frame = ahead_frames[i].get();
			static_cast<VTrack *>(tracks[i])->render(&frame, ahead_buffers[i].get(), 0, 1, position,
													 0);
		}
	};
	// The render composes meanwhile: the readers are the other processors.
	const size_t threads = std::min(count, static_cast<size_t>(track_readers - 1));
	for(size_t t = 0; t < threads; t++)
	{
		try
		{
			ahead_readers.emplace_back(read);
		}
		catch(const std::system_error &)
		{
			break;
		}
	}
	// Frames nobody reads are not waited for.
	if(ahead_readers.empty()) return;
	ahead_position = position;
}

void VRender::finish_reading_ahead()
{
	for(std::thread &reader : ahead_readers) reader.join();
	ahead_readers.clear();
}

// Also forgets the position, so the frames are not taken for a later request. finish_reading_ahead
// alone leaves them valid.
void VRender::drop_reading_ahead()
{
	finish_reading_ahead();
	ahead_position = -1;
}

// Renders forwards into the caller's frames, which must stay in place during the call. The output
// position runs on across the pieces, so each piece fills the frames after the one before.
int VRender::process_buffer(VFrame **frames, long input_len, long input_position, int last_buffer)
{
	video_out.assign(frames, frames + std::max(input_len, 0L));
	last_playback = last_buffer;
	current_position = input_position;
	video_out_position = 0;
	// Without a device every frame comes from the console.
	last_strategy = STRATEGY_VIRTUAL_CONSOLE;
	for(long done = 0; done < input_len;)
	{
		// At most the input buffer's frames, and no further than the next
		// place where the console may change.
		long piece = std::min(input_len - done, input_length);
		if(test_virtualnodes(current_position, piece, TRACK_VIDEO, 0)) restart_playback();
		process_buffer(piece, current_position);
		done += piece;
		current_position += piece;
	}
	return 0;
}

int VRender::stop_rendering()
{
	// Readers may still be drawing from the tracks and writing into the frames, so they are joined
	// before anything is freed. In a pass with a video output, run() has already stopped the
	// worker.
	drop_reading_ahead();
	if(renderengine->video)
	{
		output_frame.reset();
		output_buffer.reset();
		video_out.clear();
	}
	else if(thread)
		thread->stop_rendering(0);
	delete thread;
	thread = nullptr;
	return 0;
}

// The new console is built before the old one is stopped with duplicate 1, so the effects they
// share keep running. Both live in this thread, so there is no worker to wait for. The new one
// starts from current_position, which the callers set beforehand.
int VRender::restart_playback()
{
	// The frames read ahead were the old console's tracks.
	drop_reading_ahead();
	auto *next = new VRenderThread(mwindow, this);
	next->start_rendering(1);
	CommonRenderThread *old = thread;
	thread = next;
	old->stop_rendering(1);
	delete old;
	rebuilds++;
	return 0;
}

VRender::VRender(MainWindow *mwindow, RenderEngine *engine) : CommonRender(mwindow, engine)
{
	// Keeps the worker in this thread, with one slot and no waiting on locks.
	asynchronous = 0;
}

VRender::~VRender()
{
	join();
	stop_rendering();
}

// What a playing video pass keeps between its frames.
struct VRender::Pass
{
	double rate = 1, fps = 1;
	// The frames of the range, the loop's and the next to render.
	long start = 0, end = 0, loop_start = 0, loop_end = 0, position = 0;
	bool last = false;
	// One late frame is tolerated before frames are skipped, and one early frame is shown without
	// a wait. Each allowance is renewed by the opposite case, so a single uneven frame does not
	// set off a correction.
	int skip_allowance = 1, delay_allowance = 1;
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

// Compares the frame's time with the clock, both in project samples, waits when it is early, and
// returns how many frames to advance.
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
		// At 25 frames a second and a rate of 48000, frame 10 is due at 19200. If the clock stands
		// at 27000, frame 14 is due now, so the advance is 14 - (10 - 1) = 5 and frame 15 comes
		// next.
		return std::max(1L, static_cast<long>(std::floor(now * pass.fps / pass.rate)) -
								(static_cast<long>(std::floor(due * pass.fps / pass.rate)) - 1));
	}
	show_first = false;
	if(pass.delay_allowance > 0)
		pass.delay_allowance--;
	else
	{
		pass.skip_allowance = 1;
		// One wait until one frame before the frame's time; a stop cancels
		// this thread, which ends the wait at once.
		if(previous > now)
			delay_timer.delay(static_cast<long>((previous - now) * 1000 / pass.rate));
	}
	return 1;
}

// Moves the position in steps that stop at the loop's end, so a skip can go round it: in a loop of
// 10 to 20, an advance of 5 from 18 goes 2 to the end, turns to 10 and ends at 13. Outside a loop,
// reaching the range's end sets last instead.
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
		// At least 1 is taken off even for an empty step, so the loop ends.
		left -= std::max(step, 1L);
	}
}

// Measures once for every fps frames shown, which is about a second when the pass keeps up.
// Skipped frames are not counted, so 25 frames shown in 1250 ms give 20.
void VRender::measure_frame_rate(Pass &pass)
{
	RenderEngine *e = renderengine;
	MainWindow *mw = e->mwindow;
	if(++framerate_counter < static_cast<long>(pass.fps)) return;
	const long elapsed = framerate_timer.get_difference();
	actual_frame_rate = achieved_frame_rate(framerate_counter, elapsed, actual_frame_rate);
	// The Video page of an open preferences window shows it.
	if(mw->preferences && actual_frame_rate > 0)
		mw->preferences->actual_frame_rate = static_cast<float>(actual_frame_rate.load());
	if(PreferencesThread *preferences = mw->preferences_thread) preferences->update_framerate();
	framerate_counter = 0;
	framerate_timer.update();
}

// The live video loop: rebuild the console if it changes here, render one frame, wait for its
// time, show it and move on.
void VRender::run()
{
	RenderEngine *e = renderengine;
	MainWindow *mw = e->mwindow;
	Pass pass;
	pass.rate = e->sample_rate;
	pass.fps = mw->frame_rate > 0 ? mw->frame_rate : 1;
	pass.start = tounits(e->start_position);
	pass.end = tounits(e->end_position);
	pass.loop_start = tounits(e->loop_start);
	pass.loop_end = tounits(e->loop_end);
	// A pass whose video side was not armed plays one frame at a time at
	// the project's sizes.
	if(!thread)
		arm_playback(e->current_position, 1, 1, 1, mw->track_w, mw->track_h, mw->output_w,
					 mw->output_h);
	pass.position = current_position;
	if(e->video->start_playback())
	{
		printf("VRender::run: the video output did not start.\n");
		thread->stop_rendering(0);
		stop_rendering();
		e->video_side_finished();
		// The pass goes on with its audio.
		e->clock_wait_for_end();
		if(e->done) e->side_ended();
		return;
	}
	offered = e->video->get_render_strategies();
	framerate_counter = 0;
	framerate_timer.update();
	while(!e->interrupt_flag && !pass.last)
	{
		long one = 1;
		// Set before the test, because a rebuilt console takes its starting position from here.
		current_position = pass.position;
		if(test_virtualnodes(pass.position, one, TRACK_VIDEO, e->reverse)) restart_playback();
		video_out_position = 0;
		process_buffer(1, pass.position);
		// Read after the rendering, which may have replaced the output frame for another strategy.
		VFrame *out = video_out.empty() ? nullptr : video_out[0];
		bool late = false;
		const long advance = pace(pass, late);
		// The stop may have come during the wait in pace(), and the frame is then no longer shown.
		if(e->interrupt_flag) break;
		current_frame = pass.position;
		if(out) e->video->write_buffer(out);
		frames_shown++;
		// The clock's count includes the skipped frames, while frames_shown counts the pictures
		// that went out.
		frame_count += advance;
		advance_frames(pass, advance);
		measure_frame_rate(pass);
	}
	e->video->stop_playback();
	// The console's effects end with the frames.
	thread->stop_rendering(0);
	// The call after this one must come before the wait for the end: without a sound device
	// keep_time is itself waiting for the video side, and the two would wait for each other.
	stop_rendering();
	e->video_side_finished();
	// The pass ends once its sound has played too.
	e->clock_wait_for_end();
	// The done flag is set only when the sound ended by itself, so after a stop this side is not
	// counted and on_end stays uncalled.
	if(e->done) e->side_ended();
}
