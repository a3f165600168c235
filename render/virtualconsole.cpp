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
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cstdio>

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

} // namespace

AudioConsoleRun::AudioConsoleRun(MainWindow *mwindow, long fragment_size, int output_channels)
	: mwindow(mwindow), fragment_size(std::max(fragment_size, 1L)), output_channels(output_channels)
{
}

AudioConsoleRun::~AudioConsoleRun() { stop(); }

void AudioConsoleRun::stop()
{
	if(started && mwindow->console && mwindow->console->modules)
		mwindow->console->modules->render_stop(0);
	stop_transitions(transitions);
	started = false;
	render_list.remove_all();
	nodes.clear();
	track_buffers.clear();
}

int AudioConsoleRun::build(long position)
{
	stop();
	if(!mwindow || !mwindow->tracks || !mwindow->patches || !mwindow->console ||
	   !mwindow->console->modules)
		return 0;
	Modules *modules = mwindow->console->modules;
	int number = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		Patch *patch = mwindow->patches->number(number);
		Module *module = modules->module_number(number);
		if(track->data_type != TRACK_AUDIO || !patch || !patch->play || !module) continue;
		track_buffers.push_back(std::make_unique<PluginBuffer>(fragment_size, (int)sizeof(float)));
		PluginBuffer *buffers[2] = { track_buffers.back().get(), nullptr };
		nodes.push_back(std::make_unique<VirtualANode>(
			mwindow, module, nullptr, nullptr, patch, track, nullptr, buffers, buffers,
			fragment_size, fragment_size, 1, 1, 1, 1, 1, output_channels));
		nodes.back()->expand(0, position);
	}
	modules->arender_init(0, 0);
	transitions_of(nodes, transitions);
	for(int i = 0; i < transitions.total; i++) transitions.values[i]->render_init(0, 0);
	started = true;
	for(int pass = 0; pass < 50; pass++)
	{
		int waiting = 0;
		for(auto &node : nodes)
			if(node->sort(&render_list)) waiting = 1;
		if(!waiting) return 0;
	}
	fprintf(stderr, "AudioConsoleRun::build: the render order could not be settled\n");
	return 1;
}

int AudioConsoleRun::render(float **output, long position, long length,
							const AudioMeterCursor *meter)
{
	AudioMeterCursor cursor = meter ? *meter : AudioMeterCursor();
	for(long done = 0; done < length; done += fragment_size)
	{
		const long fragment = std::min(fragment_size, length - done);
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
	if(started && mwindow->console && mwindow->console->modules)
		mwindow->console->modules->render_stop(0);
	stop_transitions(transitions);
	started = false;
	render_list.remove_all();
	nodes.clear();
	track_frames.clear();
	track_buffers.clear();
}

int VideoConsoleRun::build(long position)
{
	stop();
	if(!mwindow || !mwindow->tracks || !mwindow->patches || !mwindow->console ||
	   !mwindow->console->modules)
		return 0;
	Modules *modules = mwindow->console->modules;
	const int w = std::max(mwindow->track_w, 1), h = std::max(mwindow->track_h, 1);
	int number = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		Patch *patch = mwindow->patches->number(number);
		Module *module = modules->module_number(number);
		if(track->data_type != TRACK_VIDEO || !patch || !patch->play || !module) continue;
		track_buffers.push_back(std::make_unique<PluginBuffer>((int64_t)w * h + 1, 4));
		track_frames.push_back(
			std::make_unique<VFrame>(track_buffers.back()->get_data(), w, h, VFRAME_VPIXEL, -1));
		PluginBuffer *buffers[2] = { track_buffers.back().get(), nullptr };
		nodes.push_back(std::make_unique<VirtualVNode>(mwindow, module, nullptr, nullptr, patch,
													   track, nullptr, buffers, buffers, 1, 1, 1, 1,
													   1, 1, 1, w, h));
		nodes.back()->expand(0, position);
	}
	modules->vrender_init(0, 0);
	transitions_of(nodes, transitions);
	for(int i = 0; i < transitions.total; i++) transitions.values[i]->render_init(0, 0);
	started = true;
	for(int pass = 0; pass < 50; pass++)
	{
		int waiting = 0;
		for(auto &node : nodes)
			if(node->sort(&render_list)) waiting = 1;
		if(!waiting) return 0;
	}
	fprintf(stderr, "VideoConsoleRun::build: the render order could not be settled\n");
	return 1;
}

int VideoConsoleRun::render(VFrame **output, long position, long length)
{
	for(long k = 0; k < length; k++)
	{
		output[k]->clear_frame();
		for(size_t i = 0; i < nodes.size(); i++)
		{
			VFrame *frame = track_frames[i].get();
			static_cast<VTrack *>(nodes[i]->track)
				->render(&frame, track_buffers[i].get(), 0, 1, position + k, 0);
		}
		for(int i = 0; i < render_list.total; i++)
			static_cast<VirtualVNode *>(render_list.values[i])
				->render(output, k, 0, 0, 1, position + k, length, 0, 1.0f);
	}
	return 0;
}
