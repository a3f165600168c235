#ifndef OSTREL_VIRTUALANODE_H
#define OSTREL_VIRTUALANODE_H

#include "gxkit/db.h"
#include "render/virtualnode.h"

// Where a module's meter pieces go: the first peak slot of the fragment, the
// samples of one meter piece and the number of slots of the peak ring.  The
// audio render pass fills one per fragment.
struct AudioMeterCursor
{
	int current_peak = 0;
	long meter_render_fragment = 0;
	int total_peaks = 0;
	int get_next_peak(int slot) const { return total_peaks > 0 ? (slot + 1) % total_peaks : 0; }
};

// The audio form of a console node: float sample buffers.  A module node
// inverts, fades, meters and mixes its track into the output channels with
// their pan gains, leaving out what the mute switch and automation silence.
class VirtualANode : public VirtualNode
{
public:
	VirtualANode(MainWindow *mwindow, Module *real_module, Plugin *real_plugin,
				 Transition *real_transition, Patch *patch, Track *track,
				 VirtualNode *parent_module, PluginBuffer **input, PluginBuffer **output,
				 long buffer_size, long fragment_size, int ring_buffers, int input_is_ring,
				 int output_is_ring, int in, int out, int output_channels);
	~VirtualANode() override;

	int create_buffer_ptrs() override;
	VirtualNode *create_module(Plugin *slot, Module *module, Transition *transition, VirtualNode *,
							   Patch *patch, Track *track) override;
	VirtualNode *create_plugin(Plugin *slot, Transition *transition) override;

	// One fragment: adds this node's share into output[c] + output_position.
	int render(float **output, long output_position, int slot, long offset, long length,
			   long position, long total_length, int reverse, const AudioMeterCursor *meter);

	float *get_module_input(int slot, long offset);
	float *get_module_output(int slot, long offset);

	// Gain of constant (plus automation) over length samples from input into
	// output, replacing or adding, in decibels or linear.
	int render_float_buffer(float *input, float *output, long length, long position, float constant,
							int automate, Autos *autos, Auto **before, Auto **after, int mix,
							int decibels);

	float *input_ptr[2] = {};
	float *output_ptr[2] = {};
	DB db{ -40.0f };
	int output_channels = 0;
	Auto *pan_auto_before[10] = {};
	Auto *pan_auto_after[10] = {};

protected:
	int64_t buffer_units() const override;
	void clear_input_buffer() override;

private:
	int render_as_module(float **output, long output_position, int slot, long offset, long length,
						 long position, int reverse, const AudioMeterCursor *meter);
};

#endif
