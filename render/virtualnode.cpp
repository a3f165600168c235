#include "render/virtualnode.h"

VirtualNode::VirtualNode() = default;

VirtualNode::VirtualNode(PluginBuffer **input, PluginBuffer **output, long buffer_size,
	long fragment_size, int ring_buffers, int input_is_ring, int output_is_ring)
	: input_is_ring(input_is_ring),
	  output_is_ring(output_is_ring),
	  ring_buffers(ring_buffers < 1 ? 1 : ring_buffers > 2 ? 2 : ring_buffers),
	  buffer_size(buffer_size),
	  fragment_size(fragment_size)
{
	for(int i = 0; i < this->ring_buffers; i++)
	{
		buffer_in[i] = input ? input[i] : nullptr;
		buffer_out[i] = output ? output[i] : nullptr;
	}
}

// The running copy belongs to the slot that made it.
VirtualNode::~VirtualNode() = default;
