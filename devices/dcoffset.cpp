/*
 * Measures each channel's mean sample value with two threads. calibrate_dc_offset clears the sums,
 * takes lock and starts the measuring thread, while the capture side feeds add_sums. Whichever
 * side ends the measurement calls finish_locked, which stores the offsets and releases lock. That
 * wakes run, which hands the results to the caller and the view.
 */
#include "devices/dcoffset.h"

#include "gxkit/timer.h"

#include <algorithm>
#include <cstdio>

DCOffsetView::~DCOffsetView() = default;

DC_Offset::DC_Offset()
	: Thread(1, 0),
	  timeout_ms(5000),
	  results(nullptr),
	  view(nullptr),
	  lock(0),
	  dc_offset_count(0),
	  frames_summed(0),
	  channels(0),
	  measuring(0),
	  samples_arrived(0)
{
	std::fill(dc_offset, dc_offset + DC_OFFSET_CHANNELS, 0);
	std::fill(dc_offset_total, dc_offset_total + DC_OFFSET_CHANNELS, 0);
}

// The thread uses this object's members, so it must have ended before they are destroyed.
DC_Offset::~DC_Offset() { stop_measurement(); }

int DC_Offset::calibrate_dc_offset(long *results, DCOffsetView *view, int channels)
{
	if(running()) return 1;
	join();
	// The thread uses both pointers until it ends, so they must stay valid that long.
	this->results = results;
	this->view = view;
	this->channels = std::clamp(channels, 0, DC_OFFSET_CHANNELS);
	// Offsets are cleared before the thread starts, so the next fragment
	// the capture converts is already summed without the old offset.
	{
		std::lock_guard<std::mutex> hold(values_lock);
		dc_offset_count = 0;
		frames_summed = 0;
		std::fill(dc_offset, dc_offset + DC_OFFSET_CHANNELS, 0);
		std::fill(dc_offset_total, dc_offset_total + DC_OFFSET_CHANNELS, 0);
		// Used as a signal, not as a guard: taken before the thread starts, it keeps run waiting
		// until finish_locked releases it.
		lock.lock();
		samples_arrived = 0;
		measuring = 1;
	}
	return start();
}

int DC_Offset::stop_measurement()
{
	{
		// The inner block releases values_lock before the join, because the thread needs it to
		// read the offsets.
		std::lock_guard<std::mutex> hold(values_lock);
		if(measuring) finish_locked(0);
	}
	return join();
}

long DC_Offset::get_offset(int channel)
{
	if(channel < 0 || channel >= DC_OFFSET_CHANNELS) return 0;
	std::lock_guard<std::mutex> hold(values_lock);
	return dc_offset[channel];
}

void DC_Offset::set_offset(int channel, long value)
{
	if(channel < 0 || channel >= DC_OFFSET_CHANNELS) return;
	std::lock_guard<std::mutex> hold(values_lock);
	dc_offset[channel] = value;
}

void DC_Offset::add_sums(const long *channel_sums, int count_channels, long frames, long count)
{
	std::lock_guard<std::mutex> hold(values_lock);
	// Fragments that arrive after the end must not disturb the finished sums.
	if(!measuring) return;
	for(int i = 0; i < std::min(count_channels, channels); i++)
		dc_offset_total[i] += channel_sums[i];
	frames_summed += frames;
	dc_offset_count += count;
	samples_arrived = 1;
	if(view) view->update_progress(dc_offset_count);
	// Cancel is tested first, so it wins even when this fragment completes the count.
	if(view && view->cancelled())
		finish_locked(0);
	else if(dc_offset_count > DC_OFFSET_SAMPLES)
		finish_locked(1);
}

// Call with values_lock held and measuring set, so that lock is released once per measurement. A
// channel sum of 51200 over 1024 frames gives an offset of 50.
void DC_Offset::finish_locked(int keep_means)
{
	for(int i = 0; i < DC_OFFSET_CHANNELS; i++)
		dc_offset[i] = keep_means && i < channels && frames_summed > 0
						   ? dc_offset_total[i] / frames_summed
						   : 0;
	measuring = 0;
	lock.unlock();
}

void DC_Offset::run()
{
	if(view) view->start_progress();
	Timer idle;
	// Waits for the conversion to end the measurement, in short slices so
	// that a Cancel or a capture that never reads also ends it.
	while(lock.timed_lock(50))
	{
		// Each sign of new samples restarts the time-out, so only a silent gap counts.
		if(samples_arrived.exchange(0)) idle.update();
		int give_up = cancel_requested() || (view && view->cancelled()) ||
					  idle.get_difference() >= timeout_ms;
		if(give_up)
		{
			std::lock_guard<std::mutex> hold(values_lock);
			// add_sums may have finished between the test above and taking values_lock.
			if(measuring) finish_locked(0);
		}
	}
	// Gives back the lock won by the wait, so that the next calibration can take it.
	lock.unlock();
	if(view) view->stop_progress();
	for(int i = 0; i < channels; i++)
	{
		long value = get_offset(i);
		if(results) results[i] = value;
		char text[32];
		snprintf(text, sizeof(text), "%ld", value);
		if(view) view->show_offset(i, text);
	}
}
