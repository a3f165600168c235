/*
 * Renders a node of the audio console one fragment at a time. A module node writes the inverted
 * and faded signal to its output buffer, measures the peaks there, then adds that result to the
 * output channels in pieces cut by mute state. Other nodes go to the base class's plugin
 * rendering. Fade and pan share render_float_buffer, which walks the automation curve segment by
 * segment. create_buffer_ptrs has to run before render, since it sets the pointers through which
 * the samples are found.
 */
#include "render/virtualanode.h"
#include "core/atrack.h"
#include "core/autos.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/toggleautos.h"
#include "core/transition.h"
#include "render/amodule.h"
#include "render/patch.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cmath>

// The channel count is clamped to 10, the size of pan_auto_before and pan_auto_after, which are
// indexed by channel while mixing.
VirtualANode::VirtualANode(MainWindow *mwindow, Module *real_module, Plugin *real_plugin,
						   Transition *real_transition, Patch *patch, Track *track,
						   VirtualNode *parent_module, PluginBuffer **input, PluginBuffer **output,
						   long buffer_size, long fragment_size, int ring_buffers,
						   int input_is_ring, int output_is_ring, int in, int out,
						   int output_channels)
	: VirtualNode(mwindow, real_module, real_plugin, real_transition, patch, track, parent_module,
				  input, output, buffer_size, fragment_size, ring_buffers, input_is_ring,
				  output_is_ring, in, out),
	  output_channels(std::clamp(output_channels, 0, 10))
{
}

VirtualANode::~VirtualANode() = default;

int64_t VirtualANode::buffer_units() const { return std::max(fragment_size, 1L); }

void VirtualANode::clear_input_buffer()
{
	std::fill_n(reinterpret_cast<float *>(buffer_in[0]->get_data()), buffer_units(), 0.0f);
}

int VirtualANode::create_buffer_ptrs()
{
	// Without a ring only slot 0 gets a pointer and the others become null. Both pointer arrays
	// have two entries, so ring_buffers must not exceed 2.
	for(int i = 0; i < ring_buffers; i++)
	{
		input_ptr[i] = (input_is_ring || i == 0) && buffer_in[i]
						   ? reinterpret_cast<float *>(buffer_in[i]->get_data())
						   : nullptr;
		output_ptr[i] = (output_is_ring || i == 0) && buffer_out[i]
							? reinterpret_cast<float *>(buffer_out[i]->get_data())
							: nullptr;
	}
	return 0;
}

VirtualNode *VirtualANode::create_module(Plugin *slot, Module *module, Transition *transition,
										 VirtualNode *, Patch *patch, Track *track)
{
	const ChildWiring w = child_wiring(slot, transition);
	return new VirtualANode(mwindow, module, nullptr, nullptr, patch, track, this, w.input,
							w.output, buffer_size, fragment_size, ring_buffers, w.input_is_ring,
							output_is_ring, w.in, w.out, output_channels);
}

VirtualNode *VirtualANode::create_plugin(Plugin *slot, Transition *transition)
{
	const ChildWiring w = child_wiring(slot, transition);
	// A transition takes precedence: the node then carries no plugin, even when a slot was passed
	// as well.
	return new VirtualANode(mwindow, nullptr, transition ? nullptr : slot, transition, nullptr,
							nullptr, this, w.input, w.output, buffer_size, fragment_size,
							ring_buffers, w.input_is_ring, output_is_ring, w.in, w.out,
							output_channels);
}

float *VirtualANode::get_module_input(int slot, long offset)
{
	// With reading_input off the node works in place on its output buffer. Without a ring, slot
	// and offset are ignored and the start of the single buffer is returned.
	if(!reading_input) return get_module_output(slot, offset);
	return input_is_ring ? input_ptr[slot] + offset : input_ptr[0];
}

float *VirtualANode::get_module_output(int slot, long offset)
{
	return output_is_ring ? output_ptr[slot] + offset : output_ptr[0];
}

int VirtualANode::render(float **output, long output_position, int slot, long offset, long length,
						 long position, long total_length, int reverse,
						 const AudioMeterCursor *meter)
{
	if(real_module)
		return render_as_module(output, output_position, slot, offset, length, position, reverse,
								meter);
	return render_as_plugin(total_length, position, slot, offset, length, reverse);
}

int VirtualANode::render_as_module(float **output, long output_position, int slot, long offset,
								   long length, long position, int reverse,
								   const AudioMeterCursor *meter)
{
	this->reverse = reverse;
	AModule *module = static_cast<AModule *>(real_module);
	ATrack *atrack = static_cast<ATrack *>(track);
	float *input = get_module_input(slot, offset);
	float *result = get_module_output(slot, offset);
	if(!input || !result || length <= 0) return 0;
	const int automate = patch ? patch->automate : 0;

	// After an inversion the fade reads from result, so it works in place, and a separate input
	// buffer keeps its samples unchanged.
	if(module->inv)
	{
		for(long i = 0; i < length; i++) result[i] = -input[i];
		input = result;
	}
	render_float_buffer(input, result, length, position, module->fade, automate,
						track ? track->fade_autos : nullptr, &fade_auto_before, &fade_auto_after, 0,
						1);

	// The meter sees the signal after the fade, before pan and mute.
	if(meter && module->peaks && meter->meter_render_fragment > 0)
	{
		int peak_slot = meter->current_peak;
		// With 1000 samples and a meter fragment of 400 the pieces are 0 to 400, 400 to 800 and
		// 800 to 1000, the last one short. Each goes to the next slot of the peak ring.
		for(long start = 0; start < length; start += meter->meter_render_fragment)
		{
			const long end = std::min(length, start + meter->meter_render_fragment);
			float max = 0, min = 0;
			for(long i = start; i < end; i++)
			{
				if(result[i] > max)
					max = result[i];
				else if(result[i] < min)
					min = result[i];
			}
			module->update_peak(peak_slot, std::max(std::fabs(min), std::fabs(max)));
			peak_slot = meter->get_next_peak(peak_slot);
		}
	}

	// Leaving here and not earlier keeps the meter of a muted module moving and the faded signal
	// in result.
	if(module->mute) return 0;
	long done = 0;
	while(done < length)
	{
		long piece = length - done;
		int mute_automate = automate;
		// piece goes in as the samples left and comes back as the stretch that shares one mute
		// state. A negative result is the audible case, the only one that is mixed.
		const int muted = longest_mute_fragment(mute_automate, position, piece,
												track ? track->mute_autos : nullptr,
												&mute_auto_before, &mute_auto_after);
		// Without this a stretch of no length would keep the loop from ending.
		if(piece <= 0) piece = length - done;
		if(muted < 0)
			for(int c = 0; c < output_channels; c++)
				if(output[c])
					render_float_buffer(result + done, output[c] + output_position + done, piece,
										position, module->pan[c], automate,
										atrack ? atrack->pan_autos[c] : nullptr,
										&pan_auto_before[c], &pan_auto_after[c], 1, 0);
		done += piece;
		// done grows in play order, while the project position falls in reverse.
		position += reverse ? -piece : piece;
	}
	return 0;
}

int VirtualANode::render_float_buffer(float *input, float *output, long length, long position,
									  float constant, int automate, Autos *autos, Auto **before,
									  Auto **after, int mix, int decibels)
{
	init_automation(automate, constant, position, length, autos, before, after);
	// A linear gain below zero becomes silence: a pan of -0.2 gives 0 and does not flip the phase.
	auto gain_of = [&](float v) { return decibels ? db.fromdb(v) : std::max(v, 0.0f); };
	if(!automate)
	{
		const float g = std::max(gain_of(constant), 0.0f);
		// When replacing in place with a gain of exactly 1, the samples are already right and both
		// loops are skipped.
		if(mix)
			for(long i = 0; i < length; i++) output[i] += g * input[i];
		else if(output != input || g != 1.0f)
			for(long i = 0; i < length; i++) output[i] = g * input[i];
		return 0;
	}
	init_slope(autos, before, after);
	// Each pass handles one stretch of the curve: get_slope describes the line from the current
	// point and advance_slope moves on. buffer_position and slope_position both grow by one per
	// sample.
	while(buffer_position < length)
	{
		get_slope(autos, length, buffer_position);
		// Past the last keyframe the rest of the call holds its value.
		if(!current_auto) slope_position = 0;
		const long segment_start = buffer_position;
		// Rounding up matches the sample loop below: from position 0 to a slope end of 2.5, the
		// samples at 0, 1 and 2 are covered, so count is 3.
		const long count =
			slope_position < slope_end
				? std::min(length - buffer_position, (long)std::ceil(slope_end - slope_position))
				: 0;
		const float first = slope_position * slope + slope_value + constant;
		// A straight line has its extremes at its ends, so these two values decide for the whole
		// segment. If either lies outside the range, gain_of is asked sample by sample instead.
		const float last =
			(slope_position + std::max(count - 1, 0L)) * slope + slope_value + constant;
		if(decibels && count > 0 && std::min(first, last) >= db.min_db &&
		   std::max(first, last) <= 100)
		{
			// The gain of a linear decibel ramp is geometric: one power per
			// block of samples, a product for the others.
			const double ratio = std::pow(10.0, slope / 20.0);
			double g = 0;
			for(long i = 0; i < count; i++, buffer_position++, slope_position += 1.0f)
			{
				// True at i = 0, 256, 512 and so on, so g is set before its first use and the
				// rounding error of the repeated products cannot build up beyond one block.
				if(!(i & 255))
					g = std::pow(10.0, (slope_position * slope + slope_value + constant) / 20.0);
				if(mix)
					output[buffer_position] += (float)g * input[buffer_position];
				else
					output[buffer_position] = (float)g * input[buffer_position];
				g *= ratio;
			}
			// Leaves value at the gain of the last sample, as the sample loop does.
			value = last;
		}
		else
		{
			for(; slope_position < slope_end && buffer_position < length;
				buffer_position++, slope_position += 1.0f)
			{
				value = slope_position * slope + slope_value + constant;
				const float g = gain_of(value);
				if(mix)
					output[buffer_position] += g * input[buffer_position];
				else
					output[buffer_position] = g * input[buffer_position];
			}
		}
		// With no keyframe left and no sample written, another pass would change nothing, so the
		// loop would not end.
		if(!current_auto && buffer_position == segment_start) break;
		advance_slope(autos);
	}
	return 0;
}
