#ifndef GXKIT_TIMER_H
#define GXKIT_TIMER_H

#include <chrono>

// Measures the time since it was made or last restarted, on the monotonic
// clock.
class Timer
{
public:
	Timer();

	// Restarts the measurement.
	int update();
	// Milliseconds since the restart.
	long get_difference();
	// The time since the restart in units of `rate` a second (samples at a
	// sample rate, for example), truncated.
	long get_scaled_difference(long rate);
	// Sleeps for `milliseconds` (nothing for 0 or less).  In a Thread that
	// is cancelled the sleep ends early and returns 1.
	static int delay(long milliseconds);

private:
	std::chrono::steady_clock::time_point start_time;
};

#endif
