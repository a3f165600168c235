/*
 * Turns the playable tracks into an ordered list of nodes and runs the audio through it. make
 * creates and expands the track nodes, starts the effects and sorts the list. For each fragment,
 * render then looks for changes, rebuilds if needed, fills the track buffers and runs the nodes in
 * list order. The derived class owns the top nodes; render_list and top_nodes are plain pointers,
 * so they are emptied before the nodes are freed.
 */
#include "render/virtualconsole.h"
#include "core/atrack.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playabletracks.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/cache.h"
#include "core/attachmentpoint.h"

#include <algorithm>
#include <cstdio>

namespace {

// The transitions under the pass position are slots of their edits, not of
// a module: their effects are started and ended here.
void transitions_of(ArrayList<VirtualNode *> &all, ArrayList<Transition *> &transitions)
{
	for(int i = 0; i < all.total; i++)
	{
		Transition *transition = all.values[i]->real_transition;
		// Several nodes may carry the same transition. Listing it once makes its start and stop
		// calls come once per console.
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

void take_list(ArrayList<Transition *> &from, ArrayList<Transition *> &to)
{
	for(int i = 0; i < from.total; i++) to.append(from.values[i]);
	from.remove_all();
}

} // namespace

ConsoleRun::ConsoleRun(MainWindow *mwindow, int data_type) : mwindow(mwindow), data_type(data_type)
{
}

// Does not stop the run: stop calls pure virtual functions, and the derived part that implements
// them is already gone here. The derived destructor has to do it.
ConsoleRun::~ConsoleRun() = default;

void ConsoleRun::stop()
{
	// Effects are stopped while the nodes still exist. The started flag and the emptied lists make
	// a second call harmless.
	if(started && mwindow->console && mwindow->console->modules) stop_modules();
	stop_transitions(transitions);
	started = false;
	render_list.remove_all();
	top_nodes.clear();
	built_transitions.clear();
	// The returned parts are dropped at once, which frees the nodes and their buffers.
	take_parts();
	playable.reset();
}

int ConsoleRun::build(long position, int reverse)
{
	stop();
	this->reverse = reverse;
	return make(position, 0);
}

int ConsoleRun::rebuild(long position)
{
	// With no running console there is nothing to take over, so this becomes a plain build and is
	// not counted in rebuilds.
	if(!started) return build(position, reverse);
	// The old nodes live until the new console has taken their slots over.
	std::unique_ptr<Parts> old = take_parts();
	ArrayList<Transition *> old_transitions;
	take_list(transitions, old_transitions);
	render_list.remove_all();
	top_nodes.clear();
	built_transitions.clear();
	// duplicate is 1 here and 0 in build. It is handed to the nodes, modules and transitions while
	// the earlier console still stands.
	const int result = make(position, 1);
	retire_transitions(old_transitions, transitions);
	rebuilds++;
	return result;
}

int ConsoleRun::make(long position, int duplicate)
{
	// Without tracks, patches or modules no node is made, and this does not count as a sorting
	// failure.
	if(!mwindow || !mwindow->tracks || !mwindow->patches || !mwindow->console ||
	   !mwindow->console->modules)
		return 0;
	Modules *modules = mwindow->console->modules;
	// For audio in reverse, pass position 1000 becomes sample 999, and 0 stays 0.
	position = played_at(position);
	// Every track the patches play has its node, with an edit under the
	// position or not; the play automation decides besides.
	playable = std::make_unique<PlayableTracks>(mwindow, position, reverse, data_type, 0);
	// Counts skipped tracks too, because modules and patches are looked up by the track's place in
	// the project.
	int number = 0;
	for(Track *track = mwindow->tracks->first; track; track = track->next, number++)
	{
		Module *module = modules->module_number(number);
		if(!module || !playable->is_listed(track)) continue;
		VirtualNode *node = add_track_node(track, mwindow->patches->number(number), module);
		node->expand(duplicate, position);
		// Both lists grow together: test_virtualnodes compares entry i of one with entry i of the
		// other.
		top_nodes.push_back(node);
		built_transitions.push_back(track->get_transition(position));
	}
	start_modules(duplicate);
	ArrayList<VirtualNode *> all;
	for(VirtualNode *node : top_nodes) node->collect(&all);
	transitions_of(all, transitions);
	start_transitions(transitions, duplicate);
	// Set before sorting, so that the effects are stopped later even if the order is not settled.
	started = true;
	int waiting = 0;
	// A nonzero sort means the node still waits for something, so all top nodes get another turn
	// until a pass ends with none waiting.
	for(int pass = 0; pass < 50; pass++)
	{
		waiting = 0;
		for(VirtualNode *node : top_nodes)
			if(node->sort(&render_list)) waiting = 1;
		if(!waiting) return 0;
	}
	printf("CommonRenderThread::sort_virtual_console Failed to sort console.\n");
	return 1;
}

int ConsoleRun::test_virtualnodes(long position, long &length)
{
	if(!playable) return 0;
	// The comparison uses the sample that is played, while the distance to the next change is
	// measured from the pass position itself.
	const long at = played_at(position);
	int change = playable->differs(at, reverse);
	// The transition a track plays through is part of its console.
	for(size_t i = 0; !change && i < top_nodes.size(); i++)
		if(top_nodes[i]->track && top_nodes[i]->track->get_transition(at) != built_transitions[i])
			change = 1;
	// With 4096 samples asked for and a change 1000 ahead, length becomes 1000. It never drops
	// below 1, so the caller's loop moves on.
	if(length > 1) length = std::max(1L, playable->next_change(position, length, reverse));
	return change;
}

AttachmentPoint *ConsoleRun::failed_effect() const
{
	for(int i = 0; i < render_list.total; i++)
	{
		VirtualNode *node = render_list.values[i];
		// A node with neither a plugin nor a transition gives a null slot and is passed over.
		AttachmentPoint *slot = node->real_plugin ? (AttachmentPoint *)node->real_plugin
												  : (AttachmentPoint *)node->real_transition;
		if(slot && slot->render_failed()) return slot;
	}
	return nullptr;
}

void ConsoleRun::age_cache()
{
	if(!mwindow || !mwindow->cache) return;
	if(data_type == TRACK_AUDIO)
		mwindow->cache->age_audio();
	else
		mwindow->cache->age_video();
}

struct AudioConsoleRun::AudioParts : Parts
{
	// Nodes work on these buffers through plain pointers, so the two are handed over together.
	std::vector<std::unique_ptr<VirtualANode>> nodes;
	std::vector<std::unique_ptr<PluginBuffer>> buffers;
};

// read_length is raised to the fragment size after that was itself raised to at least 1: a
// fragment of 1024 with the default 0 reads 1024 at a time.
AudioConsoleRun::AudioConsoleRun(MainWindow *mwindow, long fragment_size, int output_channels,
								 long read_length)
	: ConsoleRun(mwindow, TRACK_AUDIO),
	  fragment_size(std::max(fragment_size, 1L)),
	  output_channels(output_channels),
	  read_length(std::max(read_length, this->fragment_size))
{
}

AudioConsoleRun::~AudioConsoleRun() { stop(); }

// read_ahead stays behind for reuse, but its entries go by node index, and an index may mean
// another track in the next console. The emptied range forces a fresh read.
std::unique_ptr<ConsoleRun::Parts> AudioConsoleRun::take_parts()
{
	auto parts = std::make_unique<AudioParts>();
	parts->nodes = std::move(nodes);
	parts->buffers = std::move(track_buffers);
	nodes.clear();
	track_buffers.clear();
	// The new console's tracks are read anew.
	read_start = read_end = 0;
	return parts;
}

VirtualNode *AudioConsoleRun::add_track_node(Track *track, Patch *patch, Module *module)
{
	// The one buffer serves as input and output, so the node works in place on what read_tracks
	// puts there. Buffer and node are added as a pair and share an index.
	track_buffers.push_back(std::make_unique<PluginBuffer>(fragment_size, (int)sizeof(float)));
	PluginBuffer *buffers[2] = { track_buffers.back().get(), nullptr };
	nodes.push_back(std::make_unique<VirtualANode>(mwindow, module, nullptr, nullptr, patch, track,
												   nullptr, buffers, buffers, fragment_size,
												   fragment_size, 1, 1, 1, 1, 1, output_channels));
	return nodes.back().get();
}

void AudioConsoleRun::start_modules(int duplicate)
{
	mwindow->console->modules->arender_init(realtime, duplicate);
}

void AudioConsoleRun::stop_modules() { mwindow->console->modules->arender_stop(0); }

// Each track's buffer holds the samples in play order: in reverse from
// position - 1 down.  The tracks are read in long pieces ahead of the
// fragments, backwards in reverse.
void AudioConsoleRun::read_tracks(long position, long length, int reverse)
{
	// A fragment is never longer than the read length.
	length = std::min(length, read_length);
	// In reverse, position 1000 with length 100 covers samples 900 to 999.
	const long low = reverse ? position - length : position, high = low + length;
	if(low < read_start || high > read_end)
	{
		// In reverse the range read ends where the fragment ends, so that the fragments further
		// down are already in it: with a read length of 400 and high at 1000, it covers 600 to
		// 1000. Near the project start it begins at 0.
		read_start = reverse ? std::max(0L, high - read_length) : low;
		read_end = read_start + read_length;
		// Buffers are added when a console has more tracks than any before, and are kept when it
		// has fewer.
		while(read_ahead.size() < nodes.size())
			read_ahead.push_back(std::make_unique<PluginBuffer>(read_length, (int)sizeof(float)));
		for(size_t i = 0; i < nodes.size(); i++)
			static_cast<ATrack *>(nodes[i]->track)
				->render(read_ahead[i].get(), 0, read_length, read_start);
		age_cache();
	}
	for(size_t i = 0; i < nodes.size(); i++)
	{
		float *data = reinterpret_cast<float *>(track_buffers[i]->get_data());
		const float *from =
			reinterpret_cast<const float *>(read_ahead[i]->get_data()) + (low - read_start);
		if(reverse)
			std::reverse_copy(from, from + length, data);
		else
			std::copy(from, from + length, data);
	}
}

int AudioConsoleRun::render(float **output, long position, long length,
							const AudioMeterCursor *meter, int reverse)
{
	// A change of direction needs a full build. In an unchanged direction the caller must have
	// built the console, or the list is empty and nothing is added.
	if(reverse != this->reverse) build(position, reverse);
	// The cursor is a copy, so the caller's meter position does not move.
	AudioMeterCursor cursor = meter ? *meter : AudioMeterCursor();
	for(long done = 0, fragment = 0; done < length; done += fragment)
	{
		const long at = reverse ? position - done : position + done;
		// This is the upper limit; test_virtualnodes may shorten it. With a fragment size of 1024
		// and 2500 samples free of changes, the fragments are 1024, 1024 and 452.
		fragment = std::min(fragment_size, length - done);
		// A rebuild replaces the nodes and track buffers, so it has to come before the tracks are
		// read.
		if(test_virtualnodes(at, fragment)) rebuild(at);
		read_tracks(at, fragment, reverse);
		// Slot and offset are 0 because each track buffer holds just this fragment; done places it
		// in the output.
		for(int i = 0; i < render_list.total; i++)
			static_cast<VirtualANode *>(render_list.values[i])
				->render(output, done, 0, 0, fragment, at, length, reverse,
						 meter ? &cursor : nullptr);
		// The next fragment's meter pieces follow this one's.
		if(meter && cursor.meter_render_fragment > 0)
			for(long piece = 0; piece < fragment; piece += cursor.meter_render_fragment)
				cursor.current_peak = cursor.get_next_peak(cursor.current_peak);
	}
	return 0;
}
