#include "gxkit/timer.h"

#include "gxkit/thread.h"

Timer::Timer() : start_time(std::chrono::steady_clock::now()) {}

int Timer::update()
{
	start_time = std::chrono::steady_clock::now();
	return 0;
}

long Timer::get_difference()
{
	auto elapsed = std::chrono::steady_clock::now() - start_time;
	return static_cast<long>(
		std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

long Timer::get_scaled_difference(long rate)
{
	auto elapsed = std::chrono::steady_clock::now() - start_time;
	auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
	// Whole seconds and the rest apart, so that long runs at high rates do
	// not overflow.
	long long seconds = us / 1000000;
	long long rest = us % 1000000;
	return static_cast<long>(seconds * rate + rest * rate / 1000000);
}

int Timer::delay(long milliseconds) { return Thread::sleep_current(milliseconds); }
