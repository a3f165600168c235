#include "gxkit/mutex.h"
#include "gxkit/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Mutex, UnlockedByAnotherThreadAsASignal)
{
	Mutex signal;
	signal.lock();
	std::atomic<bool> released{ false };
	std::thread other([&] {
		Timer::delay(50);
		released = true;
		signal.unlock();
	});
	// Taken while held: this waits until the other thread releases it.
	ASSERT_EQ(signal.lock(), 0);
	EXPECT_TRUE(released.load());
	other.join();
	signal.unlock();
}

TEST(Mutex, TwoReleasesLeaveOneTake)
{
	Mutex lock(1);
	EXPECT_EQ(lock.is_locked(), 1);
	lock.unlock();
	lock.unlock();
	EXPECT_EQ(lock.trylock(), 0);
	// The second release did not count: the lock is busy now.
	EXPECT_EQ(lock.trylock(), 1);
	EXPECT_EQ(lock.timed_lock(30), 1);
	lock.reset();
	EXPECT_EQ(lock.is_locked(), 0);
}

TEST(Mutex, TimedLockTakesAReleaseWithinTheWait)
{
	Mutex lock(1);
	std::thread other([&] {
		Timer::delay(20);
		lock.unlock();
	});
	Timer timer;
	EXPECT_EQ(lock.timed_lock(2000), 0);
	EXPECT_LT(timer.get_difference(), 1500);
	other.join();
}

TEST(Mutex, PairHandsBuffersBetweenThreads)
{
	// Producer and consumer take turns over one slot with two signals, the
	// way the write-behind and render rings use them.
	Mutex input(1), output;
	int slot = 0;
	long sum = 0;
	std::thread consumer([&] {
		for(int i = 0; i < 1000; i++)
		{
			input.lock();
			sum += slot;
			output.unlock();
		}
	});
	for(int i = 1; i <= 1000; i++)
	{
		output.lock();
		slot = i;
		input.unlock();
	}
	consumer.join();
	EXPECT_EQ(sum, 1000L * 1001 / 2);
}
