#ifndef OSTREL_VIRTUALNODE_H
#define OSTREL_VIRTUALNODE_H

#include <cstdint>

#include "core/arraylist.h"

class Auto;
class Autos;
class FloatAuto;
class FloatAutos;
class MainWindow;
class Module;
class Patch;
class Plugin;
class PluginBuffer;
class PluginServer;
class Track;
class Transition;

// One node of the virtual console of a render pass: a console module (a
// track's own strip or a shared module), an effect slot, or the transition
// under the pass position.  A module node expands into sub-nodes for its
// transition and slots; the nodes are then sorted into one render list.
// This holds the tree, the buffer wiring, expansion, sorting, the effect
// rendering and the automation helpers of the audio and video nodes.
class VirtualNode
{
public:
	VirtualNode();
	// A bare node over buffers, for an effect slot driven directly.
	VirtualNode(PluginBuffer **input, PluginBuffer **output, long buffer_size, long fragment_size,
				int ring_buffers, int input_is_ring, int output_is_ring);
	VirtualNode(MainWindow *mwindow, Module *real_module, Plugin *real_plugin,
				Transition *real_transition, Patch *patch, Track *track, VirtualNode *parent_module,
				PluginBuffer **input, PluginBuffer **output, long buffer_size, long fragment_size,
				int ring_buffers, int input_is_ring, int output_is_ring, int in, int out);
	// Deletes the sub-nodes: the transition's first, then the slots' in order.
	virtual ~VirtualNode();

	VirtualNode(const VirtualNode &) = delete;
	VirtualNode &operator=(const VirtualNode &) = delete;

	// A buffer of the node's own, of buffer_units(); the input one holds
	// silence or cleared frames.  Nothing for a node without a data type.
	virtual int create_output_buffer();
	virtual int create_input_buffer();
	virtual int delete_input_buffer();
	virtual int delete_output_buffer();
	virtual int delete_buffer_ptrs() { return 0; }
	virtual int create_buffer_ptrs() { return 0; }
	virtual VirtualNode *create_module(Plugin *, Module *, Transition *, VirtualNode *, Patch *,
									   Track *)
	{
		return nullptr;
	}
	virtual VirtualNode *create_plugin(Plugin *, Transition *) { return nullptr; }

	// The buffers and flags a sub-node of this one takes for the slot or
	// transition: this node's input array while it reads its input, else its
	// output array, and the slot's (the transition's) IN and OUT flags, 1
	// for a module node without either.
	struct ChildWiring
	{
		PluginBuffer **input, **output;
		int input_is_ring, in, out;
	};
	ChildWiring child_wiring(Plugin *slot, Transition *transition) const;

	// Builds the sub-tree under the node for the pass position.  A shared
	// reference that points out of range, at the other kind of module, at a
	// slot outside 0..3 or back into its own expansion path is refused with
	// one message and gives no node.
	int expand(int duplicate, long position);
	// Appends the node and its ready sub-nodes to the list; nonzero while
	// something under it still waits.
	int sort(ArrayList<VirtualNode *> *render_list);
	int render_as_plugin(long total_length, long position, int slot, long offset, long length,
						 int reverse);
	int get_plugin_input(int &in_slot, long &in_offset, int &out_slot, long &out_offset, int slot,
						 long offset);

	// Automation over one call (positions in automation units).
	int init_automation(int &automate, float &constant, long position, long length, Autos *autos,
						Auto **before, Auto **after);
	int init_slope(Autos *autos, Auto **before, Auto **after);
	int get_slope(Autos *autos, long length, long position);
	int advance_slope(Autos *autos);
	// The piece of length that one mute state covers: > 0 muted, < 0 playing.
	int longest_mute_fragment(int &automate, long position, long &length, Autos *autos,
							  Auto **before, Auto **after);

	// The nodes under this one, this one first.
	void collect(ArrayList<VirtualNode *> *nodes);

	PluginBuffer *buffer_out[2] = {};
	PluginBuffer *buffer_in[2] = {};
	VirtualNode *parent_module = nullptr;
	VirtualNode *virtual_transition = nullptr;
	VirtualNode *virtual_plugins[4] = {};
	Module *real_module = nullptr;
	Plugin *real_plugin = nullptr;
	Transition *real_transition = nullptr;
	Patch *patch = nullptr;
	Track *track = nullptr;
	MainWindow *mwindow = nullptr;
	// A ring side addresses a fragment by ring slot and offset; otherwise
	// the side is one fragment at offset 0.
	int input_is_ring = 0;
	int output_is_ring = 0;
	// Ring slots (1 or 2) and the units of one ring buffer.
	int ring_buffers = 1;
	long buffer_size = 0;
	// Units of one fragment.
	long fragment_size = 0;
	// Slot kind of an effect or transition node; 0 for module nodes.
	int plugin_type = 0;
	// Times the node was placed in the render list; while rendering, the
	// done mark of a shared multichannel effect.
	int sorted = 0;
	// A node of a multichannel effect was visited by the render sorter.
	int sort_visited = 0;
	int input_borrowed = 1;
	int output_borrowed = 1;
	int in = 1;
	int out = 1;
	// Cleared once a sub-node writing into this node's output is attached:
	// later slots and the module then read the output buffers.
	int reading_input = 1;
	// Channel of this node in its slot's plug-in.
	int plugin_channel = 0;
	// The running plug-in copy serving the node; set and cleared by the slot.
	PluginServer *plugin_server = nullptr;
	Auto *mute_auto_before = nullptr, *mute_auto_after = nullptr;
	Auto *fade_auto_before = nullptr, *fade_auto_after = nullptr;
	FloatAutos *plugin_autos = nullptr;
	FloatAuto *plugin_auto_before = nullptr, *plugin_auto_after = nullptr;
	Auto *current_auto = nullptr;
	float slope_value = 0;
	float slope_start = 0;
	float slope_end = 0;
	float slope_position = 0;
	float slope = 0;
	float value = 0;
	int reverse = 0;
	long input_start = 0, input_end = 0;
	long buffer_position = 0;

protected:
	// Units of 4 bytes in a buffer of the node's own: 0 for a node without
	// a data type, which makes none.
	virtual int64_t buffer_units() const { return 0; }
	// Silence or cleared frames into a new input buffer of the node's own.
	virtual void clear_input_buffer() {}
	int expand_buffers();
	int expand_as_module(int duplicate, long position);
	int expand_as_plugin(int duplicate);
	int expand_as_transition(int duplicate);
	// Attaches a shared module (slot or transition of kind 3) as sub-node.
	VirtualNode *attach_module(Plugin *slot, Transition *transition, int in, int out, int number,
							   int duplicate, long position);
	VirtualNode *attach_plugin(Plugin *slot, Transition *transition, int out, int duplicate);
	// The slot that a shared-plugin location names, or null with a message.
	Plugin *shared_plugin_target(int module, int slot, const char *what);
	int sort_as_module(ArrayList<VirtualNode *> *render_list);
	int sort_as_plugin(ArrayList<VirtualNode *> *render_list);
	// The slot whose effect this node runs.
	Plugin *effect_slot();
	int data_type() const;
	// Whether the module is already on this node's expansion path.
	bool on_path(Module *module) const;
};

#endif
