// The one wait of the tests: on the condition a test checks, never on a fixed
// time.
#ifndef OSTREL_TESTS_SUPPORT_WAIT_UNTIL_H
#define OSTREL_TESTS_SUPPORT_WAIT_UNTIL_H

#include <algorithm>
#include <chrono>
#include <thread>

namespace testing_support {

// Looks at condition() until it holds, first at once and then at growing
// intervals of up to 20 ms; true as soon as it holds, false when it still
// does not after `timeout` (a bound for a loaded machine, not a time the
// test relies on).
template <class Condition>
bool wait_until(Condition &&condition,
				std::chrono::milliseconds timeout = std::chrono::milliseconds(60000))
{
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	std::chrono::milliseconds pause(1);
	while(!condition())
	{
		if(std::chrono::steady_clock::now() >= deadline) return condition();
		std::this_thread::sleep_for(pause);
		pause = std::min(pause * 2, std::chrono::milliseconds(20));
	}
	return true;
}

} // namespace testing_support

#endif
