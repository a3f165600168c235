#ifndef OSTREL_DCOFFSET_H
#define OSTREL_DCOFFSET_H

#include "gxkit/mutex.h"
#include "gxkit/thread.h"

#include <atomic>
#include <mutex>

// What a DC offset measurement shows the user: its progress, a Cancel
// button, and one text per channel for the result.  The recording window
// supplies it.
class DCOffsetView
{
public:
	virtual ~DCOffsetView();
	// The measurement begins and ends: the progress shows in between.
	virtual void start_progress() {}
	virtual void stop_progress() {}
	// The samples summed so far, of DC_OFFSET_SAMPLES.
	virtual void update_progress(long count) = 0;
	virtual int cancelled() = 0;
	virtual void show_offset(int channel, const char *text) = 0;
};

constexpr int DC_OFFSET_CHANNELS = 10;
constexpr long DC_OFFSET_SAMPLES = 256000;

// Measures the DC offset of every input channel while recording reads:
// the input conversion adds each sample into the sums and ends the
// measurement after DC_OFFSET_SAMPLES samples.  The measuring thread also
// ends it when the view is cancelled or when no samples arrive within the
// time-out, so a measurement never waits forever on a capture that does
// not read.
class DC_Offset : public Thread
{
public:
	DC_Offset();
	~DC_Offset();

	// Starts a measurement over `channels` channels; the results arrive in
	// `results` (owned by the caller) and in the view's texts when it ends.
	// 1 while a measurement still runs.
	int calibrate_dc_offset(long *results, DCOffsetView *view, int channels);
	// Ends a running measurement with every offset at 0 and waits for its
	// thread.
	int stop_measurement();

	// The offset the input conversion subtracts from a channel.
	long get_offset(int channel);
	void set_offset(int channel, long value);
	int is_measuring() const { return measuring.load(); }

	// Called by the input conversion once per fragment with the sum of each
	// channel's samples and the frames summed.
	void add_sums(const long *channel_sums, int channels, long frames, long count);

	// Milliseconds without any samples after which a measurement ends.
	long timeout_ms;

protected:
	void run() override;

private:
	// Ends the measurement: measuring off, the waiting thread released.
	void finish_locked(int keep_means);

	long *results;
	DCOffsetView *view;
	Mutex lock;
	// Guards the offsets, sums and counts between the capture thread and
	// the measuring thread.
	std::mutex values_lock;
	long dc_offset[DC_OFFSET_CHANNELS];
	long dc_offset_total[DC_OFFSET_CHANNELS];
	long dc_offset_count;
	long frames_summed;
	int channels;
	std::atomic<int> measuring;
	std::atomic<int> samples_arrived;
};

#endif
