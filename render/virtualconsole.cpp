#include "render/virtualconsole.h"
#include "core/atrack.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playabletracks.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

namespace {

// The transitions under the pass position are slots of their edits, not of
// a module: their effects are started and ended here.
template <class Node>
void transitions_of(std::vector<std::unique_ptr<Node>> &nodes, ArrayList<Transition *> &transitions)
{
	ArrayList<VirtualNode *> all;
	for(auto &node : nodes) node->collect(&all);
	for(int i = 0; i < all.total; i++)
	{
		Transition *transition = all.values[i]->real_transition;
		if(transition && !all.values[i]->real_plugin &&
		   std::find(transitions.values, transitions.values + transitions.total, transition) ==
			   transitions.values + transitions.total)
			transitions.append(transition);
	}
}

void stop_transitions(ArrayList<Transition *> &transitions)
{
	for(int i = 0; i < transitions.total; i++) transitions.values[i]->render_stop(0);
	transitions.remove_all();
}

bool listed(ArrayList<Transition *> &list, Transition *transition)
{
	return std::find(list.values, list.values + list.total, transition) != list.values + list.total;
}

// The transitions of the old console that the new one does not use end;
// the others were taken over by the new console's start.
void retire_transitions(ArrayList<Transition *> &old, ArrayList<Transition *> &kept)
{
	for(int i = 0; i < old.total; i++)
		if(!listed(kept, old.values[i])) old.values[i]->render_stop(0);
	old.remove_all();
}

void start_transitions(ArrayList<Transition *> &transitions, int duplicate)
{
	for(int i = 0; i < transitions.total; i++) transitions.values[i]->render_init(0, duplicate);
}

// Orders the nodes in up to 50 passes; 1 when some are still unplaced.
template <class Node>
int sort_console(std::vector<std::unique_ptr<Node>> &nodes, ArrayList<VirtualNode *> &render_list,
				 const char *operation)
{
	for(int pass = 0; pass < 50; pass++)
	{
		int waiting = 0;
		for(auto &node : nodes)
			if(node->sort(&render_list)) waiting = 1;
		if(!waiting) return 0;
	}
	fprintf(stderr, "%s: the render order could not be settled\n", operation);
	return 1;
}

void take_list(ArrayList<Transition *> &from, ArrayList<Transition *> &to)
{
	for(int i = 0; i < from.total; i++) to.append(from.values[i]);
	from.remove_all();
}

} // namespace

AudioConsoleRun::AudioConsoleRun(MainWindow *mwindow, long fragment_size, int output_channels)
	: mwindow(mwindow), fragment_size(std::max(fragment_size, 1L)), output_channels(output_channels)
{
}

AudioConsoleRun::~AudioConsoleRun() { stop(); }

void AudioConsoleRun::stop()
{
	if(started && mwindow->console && mwindow->console->modules)
		mwindow->console->modules->arender_stop(0);
	stop_transitions(transitions);
	started = false;
	render_list.remove_all();
	nodes.clear();
	track_buffers.clear();
	playable.reset();
}

int AudioConsoleRun::build(long position)
{
	stop();
	return make(position, 0);
}

int AudioConsoleRun::rebuild(long position)
{
	if(!started) return build(position);
	// The old nodes live until the new console has taken their slots over.
	auto old_nodes = std::move(nodes);
	auto old_buffers = std::move(track_buffers);
	ArrayList<Transition *> old_transitions;
	take_list(transitions, old_transitions);
	nodes.clear();
	track_buffers.clear();
	render_list.remove_all();
	const int result = make(position, 1);
	retire_transitions(old_transitions, transitions);
	rebuilds++;
	return result;
}

int AudioConsoleRun::make(long position, int duplicate)
{
	if(!mwindow || !mwindow->tracks || !mwindow->patches || !mwindow->console ||
	   !mwindow->console->modules)
		return 0;
	Modules *modules = mwindow->console->modules;
	// Every track the patches play has its node, with an edit under the
	// position or not; the play automation decides besides.
	playable = std::make_unique<PlayableTracks>(mwindow, position, 0, TRACK_AUDIO, 0);
	int number = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		Patch *patch = mwindow->patches->number(number);
		Module *module = modules->module_number(number);
		if(!module || !playable->is_listed(track)) continue;
		track_buffers.push_back(std::make_unique<PluginBuffer>(fragment_size, (int)sizeof(float)));
		PluginBuffer *buffers[2] = { track_buffers.back().get(), nullptr };
		nodes.push_back(std::make_unique<VirtualANode>(
			mwindow, module, nullptr, nullptr, patch, track, nullptr, buffers, buffers,
			fragment_size, fragment_size, 1, 1, 1, 1, 1, output_channels));
		nodes.back()->expand(duplicate, position);
	}
	modules->arender_init(0, duplicate);
	transitions_of(nodes, transitions);
	start_transitions(transitions, duplicate);
	started = true;
	return sort_console(nodes, render_list, "AudioConsoleRun::build");
}

int AudioConsoleRun::render(float **output, long position, long length,
							const AudioMeterCursor *meter)
{
	AudioMeterCursor cursor = meter ? *meter : AudioMeterCursor();
	for(long done = 0, fragment = 0; done < length; done += fragment)
	{
		const long at = position + done;
		if(playable && playable->differs(at, 0)) rebuild(at);
		fragment = std::min(fragment_size, length - done);
		if(playable) fragment = std::max(1L, playable->next_change(at, fragment));
		for(size_t i = 0; i < nodes.size(); i++)
			static_cast<ATrack *>(nodes[i]->track)
				->render(track_buffers[i].get(), 0, fragment, position + done);
		for(int i = 0; i < render_list.total; i++)
			static_cast<VirtualANode *>(render_list.values[i])
				->render(output, done, 0, 0, fragment, position + done, length, 0,
						 meter ? &cursor : nullptr);
		// The next fragment's meter pieces follow this one's.
		if(meter && cursor.meter_render_fragment > 0)
			for(long piece = 0; piece < fragment; piece += cursor.meter_render_fragment)
				cursor.current_peak = cursor.get_next_peak(cursor.current_peak);
	}
	return 0;
}

VideoConsoleRun::VideoConsoleRun(MainWindow *mwindow) : mwindow(mwindow) {}

VideoConsoleRun::~VideoConsoleRun() { stop(); }

void VideoConsoleRun::stop()
{
	drop_reading_ahead();
	if(started && mwindow->console && mwindow->console->modules)
		mwindow->console->modules->vrender_stop(0);
	stop_transitions(transitions);
	started = false;
	render_list.remove_all();
	nodes.clear();
	track_frames.clear();
	track_buffers.clear();
	playable.reset();
}

int VideoConsoleRun::build(long position)
{
	stop();
	return make(position, 0);
}

int VideoConsoleRun::rebuild(long position)
{
	if(!started) return build(position);
	drop_reading_ahead();
	auto old_nodes = std::move(nodes);
	auto old_frames = std::move(track_frames);
	auto old_buffers = std::move(track_buffers);
	ArrayList<Transition *> old_transitions;
	take_list(transitions, old_transitions);
	nodes.clear();
	track_frames.clear();
	track_buffers.clear();
	render_list.remove_all();
	const int result = make(position, 1);
	retire_transitions(old_transitions, transitions);
	rebuilds++;
	return result;
}

int VideoConsoleRun::make(long position, int duplicate)
{
	if(!mwindow || !mwindow->tracks || !mwindow->patches || !mwindow->console ||
	   !mwindow->console->modules)
		return 0;
	Modules *modules = mwindow->console->modules;
	playable = std::make_unique<PlayableTracks>(mwindow, position, 0, TRACK_VIDEO, 0);
	const int w = std::max(mwindow->track_w, 1), h = std::max(mwindow->track_h, 1);
	int number = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		Patch *patch = mwindow->patches->number(number);
		Module *module = modules->module_number(number);
		if(!module || !playable->is_listed(track)) continue;
		track_buffers.push_back(std::make_unique<PluginBuffer>((int64_t)w * h + 1, 4));
		track_frames.push_back(
			std::make_unique<VFrame>(track_buffers.back()->get_data(), w, h, VFRAME_VPIXEL, -1));
		PluginBuffer *buffers[2] = { track_buffers.back().get(), nullptr };
		nodes.push_back(std::make_unique<VirtualVNode>(mwindow, module, nullptr, nullptr, patch,
													   track, nullptr, buffers, buffers, 1, 1, 1, 1,
													   1, 1, 1, w, h));
		nodes.back()->expand(duplicate, position);
	}
	modules->vrender_init(0, duplicate);
	transitions_of(nodes, transitions);
	start_transitions(transitions, duplicate);
	started = true;
	return sort_console(nodes, render_list, "VideoConsoleRun::build");
}

int VideoConsoleRun::render(VFrame **output, long position, long length)
{
	for(long k = 0; k < length; k++)
	{
		if(playable && playable->differs(position + k, 0)) rebuild(position + k);
		output[k]->clear_frame();
		if(ahead_position == position + k)
		{
			finish_reading_ahead();
			for(size_t i = 0; i < track_frames.size(); i++)
				track_frames[i]->copy_from(ahead_frames[i].get());
		}
		else
		{
			drop_reading_ahead();
			read_tracks(position + k);
		}
		ahead_position = -1;
		if(processors > 1) start_reading_ahead(position + k + 1);
		for(int i = 0; i < render_list.total; i++)
			static_cast<VirtualVNode *>(render_list.values[i])
				->render(output, k, 0, 0, 1, position + k, length, 0, 1.0f);
	}
	return 0;
}

void VideoConsoleRun::set_processors(int count) { processors = std::max(count, 1); }

void VideoConsoleRun::read_tracks(long position)
{
	// Each track reads its own files into its own frame, so the tracks can
	// decode side by side; the compositing that follows keeps their order.
	const size_t count = nodes.size();
	std::atomic<size_t> next{ 0 };
	auto read = [&] {
		for(size_t i; (i = next++) < count;)
		{
			VFrame *frame = track_frames[i].get();
			static_cast<VTrack *>(nodes[i]->track)
				->render(&frame, track_buffers[i].get(), 0, 1, position, 0);
		}
	};
	std::vector<std::thread> helpers;
	const size_t threads = std::min(count, static_cast<size_t>(processors));
	for(size_t t = 1; t < threads; t++)
	{
		// Without another thread the caller's reads the rest.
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
	for(std::thread &helper : helpers) helper.join();
}

void VideoConsoleRun::start_reading_ahead(long position)
{
	const size_t count = nodes.size();
	if(!count) return;
	const int w = std::max(mwindow->track_w, 1), h = std::max(mwindow->track_h, 1);
	while(ahead_frames.size() < count)
	{
		ahead_buffers.push_back(std::make_unique<PluginBuffer>((int64_t)w * h + 1, 4));
		ahead_frames.push_back(
			std::make_unique<VFrame>(ahead_buffers.back()->get_data(), w, h, VFRAME_VPIXEL, -1));
	}
	ahead_next = 0;
	auto read = [this, count, position] {
		for(size_t i; (i = ahead_next++) < count;)
		{
			VFrame *frame = ahead_frames[i].get();
			static_cast<VTrack *>(nodes[i]->track)
				->render(&frame, ahead_buffers[i].get(), 0, 1, position, 0);
		}
	};
	// The caller composites meanwhile: the readers are the other processors.
	const size_t threads = std::min(count, static_cast<size_t>(processors - 1));
	for(size_t t = 0; t < threads; t++)
	{
		try
		{
			readers.emplace_back(read);
		}
		catch(const std::system_error &)
		{
			break;
		}
	}
	if(!readers.empty()) ahead_position = position;
}

void VideoConsoleRun::finish_reading_ahead()
{
	for(std::thread &reader : readers) reader.join();
	readers.clear();
}

void VideoConsoleRun::drop_reading_ahead()
{
	finish_reading_ahead();
	ahead_position = -1;
	ahead_frames.clear();
	ahead_buffers.clear();
}
