#ifndef OSTREL_VIRTUALVNODE_H
#define OSTREL_VIRTUALVNODE_H

#include "render/virtualnode.h"

#include <memory>

class BezierAuto;
class OverlayFrame;
class VFrame;
struct VPixel;

// The video form of a console node: buffers of VPixel frames of the track
// size.  A module node fades its frames and composites the ones the mute
// switch and automation let through into the pass's output frames, at the
// projector's rectangle and with the module's transfer mode.
class VirtualVNode : public VirtualNode
{
public:
	VirtualVNode(MainWindow *mwindow, Module *real_module, Plugin *real_plugin,
				 Transition *real_transition, Patch *patch, Track *track,
				 VirtualNode *parent_module, PluginBuffer **input, PluginBuffer **output,
				 long buffer_size, long fragment_size, int ring_buffers, int input_is_ring,
				 int output_is_ring, int in, int out, int track_w, int track_h);
	~VirtualVNode() override;

	int delete_buffer_ptrs() override;
	int create_buffer_ptrs() override;
	VirtualNode *create_module(Plugin *slot, Module *module, Transition *transition, VirtualNode *,
							   Patch *patch, Track *track) override;
	VirtualNode *create_plugin(Plugin *slot, Transition *transition) override;

	// One fragment of length frames into output[output_position ..].
	int render(VFrame **output, long output_position, int slot, long offset, long length,
			   long position, long total_length, int reverse, float step);

	VFrame **get_module_input(int slot, long offset);
	VFrame **get_module_output(int slot, long offset);
	// Frame objects over frames of w x h pixels from data on.
	VFrame **get_buffer_ptr(VPixel *data, long frames, long w, long h);
	void delete_buffer_ptr(VFrame **frames, long count);

	int track_w, track_h;
	VFrame **output_ptr[2] = {};
	VFrame **input_ptr[2] = {};
	BezierAuto *projector_auto_before = nullptr, *projector_auto_after = nullptr;
	std::unique_ptr<OverlayFrame> overlayer;

protected:
	int64_t buffer_units() const override;
	void clear_input_buffer() override;

private:
	int render_as_module(VFrame **output, long output_position, int slot, long offset, long length,
						 long position, int reverse, float step);
	int render_fade(VFrame **input, VFrame **output, long length, long position, float fade,
					int automate, Autos *autos, float step);
	int render_projector(VFrame **input, VFrame **output, long length, long position, float step);
	int transfer_from(VFrame *output, VFrame *input, float in_x1, float in_y1, float in_x2,
					  float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
					  int alpha, int mode);
	void fade_frames(VFrame **input, VFrame **output, long from, long count, float value,
					 bool always);
	long frames_of(int ring) const { return ring ? buffer_size : fragment_size; }
	long input_frames[2] = {};
	long output_frames[2] = {};
};

#endif
