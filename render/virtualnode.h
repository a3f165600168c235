#ifndef OSTREL_VIRTUALNODE_H
#define OSTREL_VIRTUALNODE_H

class PluginBuffer;
class PluginServer;

// One node of the virtual console of a render pass.  This holds what an
// effect slot reads and writes while it drives the node's running plug-in
// copy: the node's buffers and how they are laid out, its channel in the
// slot, its copy and the marks of the render order.
class VirtualNode
{
public:
	VirtualNode();
	// input and output hold ring_buffers entries each; both may be the same.
	VirtualNode(PluginBuffer **input, PluginBuffer **output, long buffer_size,
		long fragment_size, int ring_buffers, int input_is_ring, int output_is_ring);
	virtual ~VirtualNode();

	VirtualNode(const VirtualNode &) = delete;
	VirtualNode &operator=(const VirtualNode &) = delete;

	// Output and input buffer of each ring slot; only ring_buffers entries
	// are used.
	PluginBuffer *buffer_out[2] = {};
	PluginBuffer *buffer_in[2] = {};
	// A ring side addresses a fragment by ring slot and offset; otherwise
	// the side is one fragment at offset 0.
	int input_is_ring = 0;
	int output_is_ring = 0;
	// Ring slots (1 or 2) and the units of one ring buffer.
	int ring_buffers = 1;
	long buffer_size = 0;
	// Units of one fragment.
	long fragment_size = 0;
	// Times the node was placed in the render list; while rendering, the
	// done mark of a shared multichannel effect.
	int sorted = 0;
	// A node of a multichannel effect was visited by the render sorter.
	int sort_visited = 0;
	// Channel of this node in its slot's plug-in.
	int plugin_channel = 0;
	// The running plug-in copy serving the node; set and cleared by the slot.
	PluginServer *plugin_server = nullptr;
};

#endif
