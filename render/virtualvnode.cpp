/*
 * Renders the video side of the node tree: it lays frame objects over the raw buffers, creates
 * sub-nodes of its own kind and draws module results onto the caller's frames. A module node first
 * fades its input into its output buffer, then projects the stretches that are not muted onto the
 * final output. Effect and transition nodes go to the base class instead. The frame arrays only
 * point into the buffers, so they must be rebuilt when buffers change and dropped before buffers
 * are freed.
 */
#include "render/virtualvnode.h"
#include "core/autos.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/toggleautos.h"
#include "core/transition.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "render/overlayframe.h"
#include "render/patch.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/vmodule.h"

#include <algorithm>

// Width and height are raised to at least 1, so that buffer sizes and frame offsets never collapse
// to zero.
VirtualVNode::VirtualVNode(MainWindow *mwindow, Module *real_module, Plugin *real_plugin,
						   Transition *real_transition, Patch *patch, Track *track,
						   VirtualNode *parent_module, PluginBuffer **input, PluginBuffer **output,
						   long buffer_size, long fragment_size, int ring_buffers,
						   int input_is_ring, int output_is_ring, int in, int out, int track_w,
						   int track_h)
	: VirtualNode(mwindow, real_module, real_plugin, real_transition, patch, track, parent_module,
				  input, output, buffer_size, fragment_size, ring_buffers, input_is_ring,
				  output_is_ring, in, out),
	  track_w(std::max(track_w, 1)),
	  track_h(std::max(track_h, 1))
{
}

// The frame objects go first, while the buffers under them still exist; the base destructor frees
// the buffers afterwards and cannot reach this override.
VirtualVNode::~VirtualVNode() { delete_buffer_ptrs(); }

int64_t VirtualVNode::buffer_units() const
{
	// One unit per pixel and one extra: 2 frames of 4 by 3 give 25. A fragment size of zero or
	// less counts as one frame.
	return std::max(fragment_size, 1L) * track_w * track_h + 1;
}

void VirtualVNode::clear_input_buffer()
{
	const long frames = std::max(fragment_size, 1L);
	// Temporary frames are needed because input_ptr is built only after the buffers are made.
	// Deleting them leaves the cleared pixels in the buffer.
	VFrame **cleared = get_buffer_ptr(reinterpret_cast<VPixel *>(buffer_in[0]->get_data()), frames,
									  track_w, track_h);
	for(long k = 0; k < frames; k++) cleared[k]->clear_frame();
	delete_buffer_ptr(cleared, frames);
}

VFrame **VirtualVNode::get_buffer_ptr(VPixel *data, long frames, long w, long h)
{
	VFrame **result = new VFrame *[std::max(frames, 1L)];
	// Frames lie one after another without gaps: at 4 by 3, frame 2 starts at pixel 24. The caller
	// must keep the frame count, since delete_buffer_ptr() needs it.
	for(long k = 0; k < frames; k++)
		result[k] = new VFrame(reinterpret_cast<unsigned char *>(data + k * w * h), (int)w, (int)h,
							   VFRAME_VPIXEL, -1);
	return result;
}

void VirtualVNode::delete_buffer_ptr(VFrame **frames, long count)
{
	if(!frames) return;
	for(long k = 0; k < count; k++) delete frames[k];
	delete[] frames;
}

int VirtualVNode::create_buffer_ptrs()
{
	// Drops the arrays of an earlier call, which would leak when overwritten below.
	delete_buffer_ptrs();
	for(int i = 0; i < ring_buffers; i++)
	{
		// A plain side has only entry 0, even if the other side is a ring with two. The frame
		// count is stored next to each array because deletion depends on it.
		if((input_is_ring || i == 0) && buffer_in[i])
		{
			input_frames[i] = frames_of(input_is_ring);
			input_ptr[i] = get_buffer_ptr(reinterpret_cast<VPixel *>(buffer_in[i]->get_data()),
										  input_frames[i], track_w, track_h);
		}
		if((output_is_ring || i == 0) && buffer_out[i])
		{
			output_frames[i] = frames_of(output_is_ring);
			output_ptr[i] = get_buffer_ptr(reinterpret_cast<VPixel *>(buffer_out[i]->get_data()),
										   output_frames[i], track_w, track_h);
		}
	}
	return 0;
}

int VirtualVNode::delete_buffer_ptrs()
{
	for(int i = 0; i < 2; i++)
	{
		delete_buffer_ptr(input_ptr[i], input_frames[i]);
		delete_buffer_ptr(output_ptr[i], output_frames[i]);
		// Reset so that a second call finds nothing to delete; both create_buffer_ptrs() and the
		// destructor call this.
		input_ptr[i] = output_ptr[i] = nullptr;
		input_frames[i] = output_frames[i] = 0;
	}
	return 0;
}

// The new node takes this node as its parent, whatever the fourth argument says. The caller stores
// the result in the tree, and the base destructor deletes it.
VirtualNode *VirtualVNode::create_module(Plugin *slot, Module *module, Transition *transition,
										 VirtualNode *, Patch *patch, Track *track)
{
	const ChildWiring w = child_wiring(slot, transition);
	return new VirtualVNode(mwindow, module, nullptr, nullptr, patch, track, this, w.input,
							w.output, buffer_size, fragment_size, ring_buffers, w.input_is_ring,
							output_is_ring, w.in, w.out, track_w, track_h);
}

VirtualNode *VirtualVNode::create_plugin(Plugin *slot, Transition *transition)
{
	const ChildWiring w = child_wiring(slot, transition);
	// A node gets either the slot or the transition, never both, so that expand() picks the right
	// role.
	return new VirtualVNode(mwindow, nullptr, transition ? nullptr : slot, transition, nullptr,
							nullptr, this, w.input, w.output, buffer_size, fragment_size,
							ring_buffers, w.input_is_ring, output_is_ring, w.in, w.out, track_w,
							track_h);
}

VFrame **VirtualVNode::get_module_input(int slot, long offset)
{
	// Once a sub-node has written to the output, the module continues from there, and its input
	// and output are then the same frames.
	if(!reading_input) return get_module_output(slot, offset);
	return input_is_ring ? (input_ptr[slot] ? input_ptr[slot] + offset : nullptr) : input_ptr[0];
}

VFrame **VirtualVNode::get_module_output(int slot, long offset)
{
	return output_is_ring ? (output_ptr[slot] ? output_ptr[slot] + offset : nullptr)
						  : output_ptr[0];
}

int VirtualVNode::render(VFrame **output, long output_position, int slot, long offset, long length,
						 long position, long total_length, int reverse, float step)
{
	if(real_module)
		return render_as_module(output, output_position, slot, offset, length, position, reverse,
								step);
	return render_as_plugin(total_length, position, slot, offset, length, reverse);
}

int VirtualVNode::render_as_module(VFrame **output, long output_position, int slot, long offset,
								   long length, long position, int reverse, float step)
{
	this->reverse = reverse;
	VFrame **input = get_module_input(slot, offset);
	VFrame **result = get_module_output(slot, offset);
	if(!input || !result || length <= 0) return 0;
	const int automate = patch ? patch->automate : 0;
	// The fade comes before the mute test, so the output buffer of the module is filled even when
	// nothing is projected.
	render_fade(input, result, length, position, real_module->fade, automate,
				track ? track->fade_autos : nullptr, step);
	if(real_module->mute) return 0;
	long done = 0;
	while(done < length)
	{
		long piece = length - done;
		int mute_automate = automate;
		const int muted = longest_mute_fragment(mute_automate, position, piece,
												track ? track->mute_autos : nullptr,
												&mute_auto_before, &mute_auto_after);
		// Guards the loop: a piece of zero or less would never finish, so the rest is handled as
		// one piece.
		if(piece <= 0) piece = length - done;
		// Muted pieces are skipped without drawing, which leaves the caller's frames as they were.
		if(muted < 0)
			render_projector(result + done, output + output_position + done, piece, position, step);
		done += piece;
		position += reverse ? -piece : piece;
	}
	return 0;
}

void VirtualVNode::fade_frames(VFrame **input, VFrame **output, long from, long count, float value,
							   bool always)
{
	value = std::clamp(value, 0.0f, 100.0f);
	// 100 gives 255 and 50 gives 127, as the fraction is cut off. The clamp above keeps the result
	// within 0..255.
	const int alpha = (int)(value / 100 * 255);
	Preferences *preferences = mwindow ? mwindow->preferences : nullptr;
	const int use_alpha = preferences ? preferences->video_use_alpha : 1;
	const int use_float = preferences ? preferences->video_floatingpoint : 0;
	// Separate buffers need the copy even at 100, or the output would lack the picture. In place,
	// a constant fade of 100 changes nothing and is skipped unless the caller insists.
	if(!output[0]->equals(input[0]))
	{
		for(long k = from; k < from + count; k++)
			output[k]->replace_from(input[k], alpha, use_alpha, use_float);
	}
	else if(always || value != 100)
	{
		for(long k = from; k < from + count; k++) output[k]->apply_fade(alpha);
	}
}

int VirtualVNode::render_fade(VFrame **input, VFrame **output, long length, long position,
							  float fade, int automate, Autos *autos, float step)
{
	// Frames are turned into automation units by step: 10 frames at step 2 cover 20 units.
	init_automation(automate, fade, position, (long)(length * step), autos, &fade_auto_before,
					&fade_auto_after);
	if(!automate)
	{
		fade_frames(input, output, 0, length, fade, false);
		return 0;
	}
	init_slope(autos, &fade_auto_before, &fade_auto_after);
	while(buffer_position < length)
	{
		get_slope(autos, (long)(length * step), (long)(step * buffer_position));
		// With no key ahead there is no progress to carry over, so the segment is counted from its
		// own start.
		if(!current_auto) slope_position = 0;
		const long segment_start = buffer_position;
		for(; slope_position < slope_end && buffer_position < length;
			buffer_position++, slope_position += step)
		{
			// With slope_position 5, slope 2, slope_value 10 and fade 50 the value is 70. It can
			// change from frame to frame, so each frame is faded by itself.
			value = slope_position * slope + slope_value + fade;
			fade_frames(input, output, buffer_position, 1, value, true);
		}
		// Without a key and without a frame done in this round, nothing would change in the next
		// one, so the loop ends here.
		if(!current_auto && buffer_position == segment_start) break;
		advance_slope(autos);
	}
	return 0;
}

int VirtualVNode::render_projector(VFrame **input, VFrame **output, long length, long position,
								   float step)
{
	VTrack *vtrack = static_cast<VTrack *>(track);
	VModule *module = static_cast<VModule *>(real_module);
	// Kept as a float so that fractional steps add up: from 10 at step 0.5 the lookups use 10, 10,
	// 11, 11.
	float p = position;
	if(reverse) step = -step;
	buffer_position = 0;
	for(long k = 0; k < length; k++, buffer_position++, p += step)
	{
		float in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2;
		vtrack->get_projection(in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2, track_w,
							   track_h, (long)p, &projector_auto_before, &projector_auto_after);
		// An empty rectangle on either side means that nothing is visible, and the output frame
		// stays untouched.
		if(out_x1 < out_x2 && out_y1 < out_y2 && in_x1 < in_x2 && in_y1 < in_y2)
			transfer_from(output[k], input[k], in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
						  out_y2, 255, module->mode);
	}
	return 0;
}

int VirtualVNode::transfer_from(VFrame *output, VFrame *input, float in_x1, float in_y1,
								float in_x2, float in_y2, float out_x1, float out_y1, float out_x2,
								float out_y2, int alpha, int mode)
{
	// Without preferences the defaults are alpha on, floating point off and interpolation off.
	Preferences *preferences = mwindow ? mwindow->preferences : nullptr;
	const int use_alpha = preferences ? preferences->video_use_alpha : 1;
	const int use_float = preferences ? preferences->video_floatingpoint : 0;
	const int interpolate = preferences ? preferences->video_interpolate : 0;
	// A mode outside 0..4 from the project file composites as Normal; the
	// module keeps the value it read.
	if(mode < TRANSFER_NORMAL || mode > TRANSFER_DIVIDE) mode = TRANSFER_NORMAL;
	// The overlayer is kept from frame to frame and made anew only when a setting or the mode
	// differs from what it was built for.
	if(overlayer && !overlayer->compare_with(use_float, use_alpha, interpolate, mode))
		overlayer.reset();
	if(!overlayer)
		overlayer = std::make_unique<OverlayFrame>(use_alpha, use_float, interpolate, mode,
												   OVERLAY_KIND_FRAME);
	return overlayer->overlay(output, input, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
							  out_y2, alpha);
}
