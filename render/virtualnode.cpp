/*
 * Turns the mixing setup at one position into a tree of nodes, flattens that tree into a render
 * list and runs the effects on it. expand() wires the buffers and attaches the sub-nodes, sort()
 * places sub-nodes ahead of the module that uses them, and render_as_plugin() later runs one
 * effect node. The flag reading_input ties the steps together: it starts at 1 and drops to 0 once
 * an attached sub-node writes to the output, so later sub-nodes read what earlier ones produced.
 * The automation helpers keep their progress in members of the node, so their calls depend on
 * order.
 */
#include "render/virtualnode.h"
#include "core/autos.h"
#include "core/edit.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "render/console.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginbuffer.h"

#include <cstdio>

// Slot kinds.
#define SLOT_PLUGIN 1
// The effect itself sits in a slot of another module; the node is redirected to that slot while it
// expands.
#define SLOT_SHARED_PLUGIN 2
// A whole module stands in the slot, so it becomes a module node with a sub-tree of its own.
#define SLOT_SHARED_MODULE 3

VirtualNode::VirtualNode() = default;

// The ring count is held to 1..2 because the buffer arrays have two entries: 0 becomes 1 and 5
// becomes 2.
VirtualNode::VirtualNode(PluginBuffer **input, PluginBuffer **output, long buffer_size,
						 long fragment_size, int ring_buffers, int input_is_ring,
						 int output_is_ring)
	: input_is_ring(input_is_ring),
	  output_is_ring(output_is_ring),
	  ring_buffers(ring_buffers < 1   ? 1
				   : ring_buffers > 2 ? 2
									  : ring_buffers),
	  buffer_size(buffer_size),
	  fragment_size(fragment_size)
{
	// The member is meant here, not the parameter of the same name, which still has the unclamped
	// count and could run past the arrays.
	for(int i = 0; i < this->ring_buffers; i++)
	{
		buffer_in[i] = input ? input[i] : nullptr;
		buffer_out[i] = output ? output[i] : nullptr;
	}
}

VirtualNode::VirtualNode(MainWindow *mwindow, Module *real_module, Plugin *real_plugin,
						 Transition *real_transition, Patch *patch, Track *track,
						 VirtualNode *parent_module, PluginBuffer **input, PluginBuffer **output,
						 long buffer_size, long fragment_size, int ring_buffers, int input_is_ring,
						 int output_is_ring, int in, int out)
	: VirtualNode(input, output, buffer_size, fragment_size, ring_buffers, input_is_ring,
				  output_is_ring)
{
	this->mwindow = mwindow;
	this->real_module = real_module;
	this->real_plugin = real_plugin;
	this->real_transition = real_transition;
	this->patch = patch;
	this->track = track;
	this->parent_module = parent_module;
	this->in = in;
	this->out = out;
}

// The running copy belongs to the slot that made it.
VirtualNode::~VirtualNode()
{
	delete virtual_transition;
	for(VirtualNode *&node : virtual_plugins)
	{
		delete node;
		node = nullptr;
	}
	// Only a buffer that expand_buffers() made for this node is freed; a borrowed one belongs to
	// whoever passed it in and would otherwise be deleted twice. The calls are qualified because a
	// derived override can no longer run at this stage of destruction.
	if(!output_borrowed) VirtualNode::delete_output_buffer();
	if(!input_borrowed) VirtualNode::delete_input_buffer();
}

int VirtualNode::create_output_buffer()
{
	// Only entry 0 is filled, since a buffer of the node's own is never a ring. The borrowed
	// pointer it replaces stays with its owner.
	if(buffer_units() > 0) buffer_out[0] = new PluginBuffer(buffer_units(), 4);
	return 0;
}

int VirtualNode::create_input_buffer()
{
	if(buffer_units() <= 0) return 0;
	buffer_in[0] = new PluginBuffer(buffer_units(), 4);
	clear_input_buffer();
	return 0;
}

int VirtualNode::delete_input_buffer()
{
	delete buffer_in[0];
	buffer_in[0] = nullptr;
	return 0;
}

int VirtualNode::delete_output_buffer()
{
	delete buffer_out[0];
	buffer_out[0] = nullptr;
	return 0;
}

// The input array and its ring flag must be picked by the same test, or a sub-node would address a
// plain buffer as a ring. The result depends on reading_input at the moment of the call, so
// sub-nodes have to be attached in processing order. With both arguments given, the transition's
// flags win.
VirtualNode::ChildWiring VirtualNode::child_wiring(Plugin *slot, Transition *transition) const
{
	ChildWiring wiring;
	wiring.input = reading_input ? const_cast<PluginBuffer **>(buffer_in)
								 : const_cast<PluginBuffer **>(buffer_out);
	wiring.output = const_cast<PluginBuffer **>(buffer_out);
	wiring.input_is_ring = reading_input ? input_is_ring : output_is_ring;
	wiring.in = transition ? transition->in : slot ? slot->in : 1;
	wiring.out = transition ? transition->out : slot ? slot->out : 1;
	return wiring;
}

// Effect and transition nodes carry no module, so the kind comes from the nearest module node
// above; -1 means that there is none.
int VirtualNode::data_type() const
{
	for(const VirtualNode *node = this; node; node = node->parent_module)
		if(node->real_module) return node->real_module->data_type;
	return -1;
}

// Stops endless expansion. If module 2 shares module 5 and a slot of 5 shares 2 again, the walk up
// from 5 finds 2 and the second reference is refused.
bool VirtualNode::on_path(Module *module) const
{
	for(const VirtualNode *node = this; node; node = node->parent_module)
		if(node->real_module == module) return true;
	return false;
}

void VirtualNode::collect(ArrayList<VirtualNode *> *nodes)
{
	nodes->append(this);
	if(virtual_transition) virtual_transition->collect(nodes);
	for(VirtualNode *node : virtual_plugins)
		if(node) node->collect(nodes);
}

// ---------------------------------------------------------------- expansion

int VirtualNode::expand_buffers()
{
	// A node with its OUT flag off gets a private output, so that what it writes does not reach
	// the buffers of its parent. The private buffer is a single fragment, hence the ring flag is
	// cleared with it.
	if(!out)
	{
		create_output_buffer();
		output_borrowed = 0;
		output_is_ring = 0;
	}
	if(!in)
	{
		create_input_buffer();
		input_borrowed = 0;
		input_is_ring = 0;
	}
	// Comes last because the pointers are built from the buffers and ring flags settled above.
	create_buffer_ptrs();
	return 0;
}

// The node's own buffers must be in place before any sub-node is attached, because the constructor
// of a sub-node copies the buffer pointers. Module, plug-in and transition are tested in this
// order and the first one set decides the role of the node.
int VirtualNode::expand(int duplicate, long position)
{
	expand_buffers();
	reading_input = 1;
	if(real_module) return expand_as_module(duplicate, position);
	if(real_plugin) return expand_as_plugin(duplicate);
	if(real_transition) return expand_as_transition(duplicate);
	return 0;
}

int VirtualNode::expand_as_module(int duplicate, long position)
{
	if(track)
	{
		// The transition is attached before the slots: if it writes to the output, reading_input
		// is cleared and the first slot works on the result of the transition.
		Transition *transition = track->get_transition(position);
		if(transition && transition->on)
		{
			if(transition->plugin_type == SLOT_SHARED_MODULE)
				virtual_transition =
					attach_module(nullptr, transition, transition->in, transition->out,
								  transition->shared_module_location.module, duplicate, position);
			else
				virtual_transition = attach_plugin(nullptr, transition, transition->out, duplicate);
		}
	}
	for(int i = 0; i < 4; i++)
	{
		// Cleared first so that a slot that is empty, off or refused stays null, which sorting,
		// collecting and deletion all skip.
		virtual_plugins[i] = nullptr;
		Plugin *slot = real_module->plugins[i];
		if(!slot || !slot->on) continue;
		if(slot->plugin_type == SLOT_SHARED_MODULE)
			virtual_plugins[i] =
				attach_module(slot, nullptr, slot->in, slot->out,
							  slot->shared_module_location.module, duplicate, position);
		else if(slot->plugin_type == SLOT_PLUGIN || slot->plugin_type == SLOT_SHARED_PLUGIN)
			virtual_plugins[i] = attach_plugin(slot, nullptr, slot->out, duplicate);
	}
	return 0;
}

VirtualNode *VirtualNode::attach_module(Plugin *slot, Transition *transition, int in, int out,
										int number, int duplicate, long position)
{
	Modules *modules = mwindow && mwindow->console ? mwindow->console->modules : nullptr;
	Module *module = modules && number >= 0 ? modules->module_number(number) : nullptr;
	const char *refusal = nullptr;
	// The null test has to come first because the later tests read the module. A negative number
	// never reaches module_number() and ends up here as well.
	if(!module)
		refusal = "is out of range";
	else if(module->data_type != data_type())
		refusal = "names a module of the other kind";
	else if(on_path(module))
		refusal = "leads back into its own path";
	if(refusal)
	{
		fprintf(stderr, "VirtualNode::expand: shared module %d %s; not rendered\n", number,
				refusal);
		return nullptr;
	}
	(void)in;
	(void)out;
	VirtualNode *node =
		create_module(slot, module, transition, this, mwindow->patches->number(number),
					  mwindow->tracks->number(number));
	if(!node) return nullptr;
	node->expand(duplicate, position);
	// Changed only after the sub-node exists, since its wiring was taken from the old state. With
	// two slots that both write out, the first reads the input of this node and the second reads
	// its output.
	if(node->out) reading_input = 0;
	return node;
}

VirtualNode *VirtualNode::attach_plugin(Plugin *slot, Transition *transition, int out,
										int duplicate)
{
	// A bad reference is refused before a node is made, so reading_input stays as it was and the
	// next slot still reads the right buffers.
	if(slot && slot->plugin_type == SLOT_SHARED_PLUGIN &&
	   !shared_plugin_target(slot->shared_plugin_location.module,
							 slot->shared_plugin_location.plugin, "shared effect"))
		return nullptr;
	if(transition && transition->plugin_type == SLOT_SHARED_PLUGIN &&
	   !shared_plugin_target(transition->shared_plugin_location.module,
							 transition->shared_plugin_location.plugin, "shared transition"))
		return nullptr;
	VirtualNode *node = create_plugin(slot, transition);
	if(!node) return nullptr;
	// The position is passed as 0 because only module nodes use it, to look up their transition.
	node->expand(duplicate, 0);
	if(out) reading_input = 0;
	return node;
}

// The target must hold an effect of its own, so a reference is followed for one step only: a
// shared slot that points to another shared slot is refused, and references cannot form a loop.
Plugin *VirtualNode::shared_plugin_target(int module_number, int slot, const char *what)
{
	Modules *modules = mwindow && mwindow->console ? mwindow->console->modules : nullptr;
	Module *module =
		modules && module_number >= 0 ? modules->module_number(module_number) : nullptr;
	const char *refusal = nullptr;
	if(!module)
		refusal = "names a module out of range";
	else if(slot < 0 || slot > 3)
		refusal = "names a slot outside 0..3";
	else if(module->data_type != data_type())
		refusal = "names a module of the other kind";
	else if(!module->plugins[slot] || module->plugins[slot]->plugin_type != SLOT_PLUGIN)
		refusal = "names a slot without an effect of its own";
	if(refusal)
	{
		fprintf(stderr, "VirtualNode::expand: %s %d:%d %s; not rendered\n", what, module_number,
				slot, refusal);
		return nullptr;
	}
	return module->plugins[slot];
}

// The slot's automation on the track that holds it, when that track's
// patch automates.
static FloatAutos *slot_autos(MainWindow *mwindow, Plugin *slot)
{
	if(!slot || !slot->module || !mwindow) return nullptr;
	const int number = slot->module->number_of();
	Track *track = mwindow->tracks ? mwindow->tracks->number(number) : nullptr;
	Patch *patch = mwindow->patches ? mwindow->patches->number(number) : nullptr;
	// The slot number is treated as counting from 1: 1 gives index 0, 4 gives index 3, and 0 gives
	// -1, which the range test below rejects.
	const int index = slot->get_plugin_number() - 1;
	if(!track || !patch || !patch->automate || index < 0 || index > 3) return nullptr;
	return track->plugin_autos[index];
}

int VirtualNode::expand_as_plugin(int)
{
	// Keeps the kind of the slot as placed, even after real_plugin is replaced by the target
	// below; sort_as_plugin() and render_as_plugin() depend on it.
	plugin_type = real_plugin->plugin_type;
	if(plugin_type == SLOT_SHARED_PLUGIN)
	{
		real_plugin =
			shared_plugin_target(real_plugin->shared_plugin_location.module,
								 real_plugin->shared_plugin_location.plugin, "shared effect");
		// With the target switched off the node stays in the tree without an effect: sorting still
		// places it and rendering returns at once.
		if(!real_plugin || !real_plugin->on)
		{
			real_plugin = nullptr;
			return 0;
		}
	}
	plugin_channel = real_plugin->attach_virtual_plugin(this);
	// Looked up after the redirection, so a shared effect follows the automation of the track that
	// owns the effect, not of the track that refers to it.
	plugin_autos = slot_autos(mwindow, real_plugin);
	return 0;
}

int VirtualNode::expand_as_transition(int)
{
	plugin_type = real_transition->plugin_type;
	if(plugin_type == SLOT_SHARED_PLUGIN)
	{
		// real_transition is left set beside the new real_plugin: the effect comes from the shared
		// slot, while the timing still comes from the edit of the transition.
		real_plugin = shared_plugin_target(real_transition->shared_plugin_location.module,
										   real_transition->shared_plugin_location.plugin,
										   "shared transition");
		if(!real_plugin || !real_plugin->on)
		{
			real_plugin = nullptr;
			return 0;
		}
		plugin_channel = real_plugin->attach_virtual_plugin(this);
		return 0;
	}
	if(!real_transition->on)
	{
		real_transition = nullptr;
		return 0;
	}
	plugin_channel = real_transition->attach_virtual_plugin(this);
	return 0;
}

// ---------------------------------------------------------------- render order

int VirtualNode::sort(ArrayList<VirtualNode *> *render_list)
{
	if(real_module) return sort_as_module(render_list);
	return sort_as_plugin(render_list);
}

// Sub-nodes go into the list before the module itself, which needs their output. A waiting
// sub-node that writes to the output blocks the walk, because later slots would read unfinished
// data. One with OUT off only sets retry, and the walk goes on. The sorted mark keeps a repeated
// walk from placing the module twice.
int VirtualNode::sort_as_module(ArrayList<VirtualNode *> *render_list)
{
	int blocked = 0, retry = 0;
	auto visit = [&](VirtualNode *node) {
		if(!node) return true;
		const int result = node->sort(render_list);
		if(!result) return true;
		if(!node->out)
		{
			retry = 1;
			return true;
		}
		blocked = result;
		return false;
	};
	if(visit(virtual_transition))
		for(VirtualNode *node : virtual_plugins)
			if(!visit(node)) break;
	if(!blocked && !sorted)
	{
		render_list->append(this);
		sorted = 1;
	}
	return blocked ? blocked : retry;
}

Plugin *VirtualNode::effect_slot() { return real_plugin; }

int VirtualNode::sort_as_plugin(ArrayList<VirtualNode *> *render_list)
{
	// Both types share the AttachmentPoint base. A redirected transition has both pointers set,
	// and then the shared slot is the one that counts.
	AttachmentPoint *slot =
		real_plugin ? (AttachmentPoint *)real_plugin : (AttachmentPoint *)real_transition;
	if(!slot || (plugin_type != SLOT_PLUGIN && plugin_type != SLOT_SHARED_PLUGIN))
	{
		// Nothing to run: placed once so that the walk goes past it.
		if(!sorted)
		{
			render_list->append(this);
			sorted = 1;
		}
		return 0;
	}
	const int multichannel = slot->multichannel_shared(1);
	int blocked = 0;
	// An effect of the slot's own that is not multichannel waits for no other node, so it can be
	// placed directly.
	if(plugin_type == SLOT_PLUGIN && !multichannel)
	{
		if(!sorted)
		{
			render_list->append(this);
			sorted = 1;
		}
		return 0;
	}
	if(sorted) return 0;
	if(multichannel && !slot->singlechannel())
	{
		// Set before the slot sorts, so that the mark is already visible during that call. The
		// node is appended whatever the result; a nonzero result only tells the parent module to
		// wait.
		sort_visited = 1;
		blocked = slot->sort(this);
	}
	render_list->append(this);
	sorted = 1;
	return blocked;
}

// ---------------------------------------------------------------- rendering

int VirtualNode::get_plugin_input(int &in_slot, long &in_offset, int &out_slot, long &out_offset,
								  int slot, long offset)
{
	// For slot 1 and offset 4096, a ring side gets 1 and 4096, while a plain side gets 0 and 0.
	// Input and output are decided separately, as a node may mix the two.
	in_slot = input_is_ring ? slot : 0;
	in_offset = input_is_ring ? offset : 0;
	out_slot = output_is_ring ? slot : 0;
	out_offset = output_is_ring ? offset : 0;
	return 0;
}

int VirtualNode::render_as_plugin(long total_length, long position, int slot, long offset,
								  long length, int reverse)
{
	AttachmentPoint *effect =
		real_plugin ? (AttachmentPoint *)real_plugin : (AttachmentPoint *)real_transition;
	if(!effect || !effect->on) return 0;
	// A transition counts from its edit, also when it is redirected to a
	// shared effect slot.
	if(real_transition && real_transition->edit)
	{
		Edit *edit = real_transition->edit;
		total_length = edit->length;
		// For an edit that starts at 100 with length 50, project position 120 becomes 20 forward
		// and 100 + 50 - 120 = 30 in reverse, so both count up from the end where playing begins.
		position =
			reverse ? edit->startproject + edit->length - position : position - edit->startproject;
	}
	if(plugin_type != SLOT_PLUGIN && plugin_type != SLOT_SHARED_PLUGIN) return 0;
	int in_slot, out_slot;
	long in_offset, out_offset;
	get_plugin_input(in_slot, in_offset, out_slot, out_offset, slot, offset);
	if(effect->plugin_server && effect->plugin_server->multichannel)
	{
		// The done mark is cleared just before the call, which also gets the channel this node was
		// given when it was attached.
		sorted = 0;
		return effect->render(in_slot, out_slot, in_offset, out_offset, length, plugin_channel,
							  position, total_length, plugin_autos, &plugin_auto_before,
							  &plugin_auto_after, reverse);
	}
	return effect->render_single(this, in_slot, out_slot, in_offset, out_offset, length, position,
								 total_length, plugin_autos, reverse);
}

// ---------------------------------------------------------------- automation

int VirtualNode::init_automation(int &automate, float &constant, long position, long length,
								 Autos *autos, Auto **before, Auto **after)
{
	if(!autos)
	{
		buffer_position = 0;
		// The range always runs from low to high: position 1000 and length 200 give 1000..1200
		// forward and 800..1000 in reverse. The caller's constant is left as it was.
		input_start = reverse ? position - length : position;
		input_end = reverse ? position : position + length;
		automate = 0;
		return 0;
	}
	return autos->init_automation(buffer_position, input_start, input_end, automate, constant,
								  position, length, before, after, reverse);
}

// The slope helpers share current_auto and the slope members. This one sets them up, get_slope()
// then works out one segment and advance_slope() moves on to the next, so the calls must keep that
// order.
int VirtualNode::init_slope(Autos *autos, Auto **before, Auto **after)
{
	return autos->init_slope(&current_auto, slope_start, slope_value, slope_position, input_start,
							 input_end, before, after, reverse);
}

int VirtualNode::get_slope(Autos *autos, long length, long position)
{
	return autos->get_slope(&current_auto, slope_start, slope_end, slope_value, slope, length,
							position, reverse);
}

int VirtualNode::advance_slope(Autos *autos)
{
	return autos->advance_slope(&current_auto, slope_start, slope_value, slope_position, reverse);
}

// Returns the state at the start of the range and may shorten length to the point where that state
// can change. Without automation the answer is -1, playing, for the whole length.
int VirtualNode::longest_mute_fragment(int &automate, long position, long &length, Autos *autos,
									   Auto **before, Auto **after)
{
	if(!automate || !autos) return -1;
	float constant = 0;
	int varying = automate;
	init_automation(varying, constant, position, length, autos, before, after);
	if(!varying) return constant > 0 ? 1 : -1;
	Auto *current = *before ? *before : autos->first;
	if(!current) return -1;
	// With input_start 1000, length 500 and the next key at 1200, length becomes 200. It can drop
	// to zero or below when that key is not past input_start, so the caller has to check it.
	if(current->next && current->next->position - input_start < length)
		length = current->next->position - input_start;
	return (int)current->value;
}
