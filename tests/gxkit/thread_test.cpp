/*
 * Checks the life of a Thread object: starting, refusing a second start, restarting, joining,
 * cancelling and changing its scheduling. The thread bodies below signal through Mutex objects
 * that start out locked, so a test waits on one to know the body is running and opens another to
 * let it finish. That handshake replaces guessed delays and holds a run open while a test examines
 * it. The scheduling test repeats its check in a forked child, which reports through its exit
 * code.
 */
#include "gxkit/mutex.h"
#include "gxkit/thread.h"
#include "gxkit/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A thread that announces its start and then stays in run until released. A test must take started
// once per run, or the leftover signal would make the next run look started too early.
class Worker : public Thread
{
public:
	explicit Worker(int synchronous) : Thread(synchronous, 0) {}
	~Worker() override
	{
		// A test that leaves early on a failed assertion may not have released the run, and join
		// would then wait forever. The join belongs here because run uses members that are gone by
		// the time the base destructor runs.
		release.unlock();
		join();
	}

	void run() override
	{
		// Counted before the signal, so whoever has taken started also sees the new count.
		runs++;
		started.unlock();
		release.lock();
		// Read only after the release, so a priority change made while the thread was held shows
		// up here. On Linux, 0 means the calling thread.
		policy = sched_getscheduler(0);
	}

	Mutex started{ 1 };
	Mutex release{ 1 };
	std::atomic<int> runs{ 0 };
	std::atomic<int> policy{ -1 };
};

// A thread blocked in a long delay, which records both the delay's result and the cancel flag, to
// show that cancel woke it.
class Sleeper : public Thread
{
public:
	Sleeper() : Thread(1, 0) {}
	~Sleeper() override { join(); }
	void run() override
	{
		started.unlock();
		// A sleep that would otherwise last a minute.
		ended_early = Timer::delay(60000);
		stopped_by_flag = cancel_requested();
	}
	Mutex started{ 1 };
	std::atomic<int> ended_early{ 0 };
	std::atomic<int> stopped_by_flag{ 0 };
};

} // namespace

TEST(Thread, SynchronousThreadRunsAndJoins)
{
	Worker worker(1);
	EXPECT_EQ(worker.running(), 0);
	ASSERT_EQ(worker.start(), 0);
	worker.started.lock();
	EXPECT_EQ(worker.running(), 1);
	worker.release.unlock();
	EXPECT_EQ(worker.join(), 0);
	EXPECT_EQ(worker.running(), 0);
	EXPECT_EQ(worker.runs.load(), 1);
}

TEST(Thread, StartWhileRunningIsRefusedAndRestartWorksAfterwards)
{
	for(int synchronous : { 0, 1 })
	{
		SCOPED_TRACE(synchronous);
		Worker worker(synchronous);
		ASSERT_EQ(worker.start(), 0);
		worker.started.lock();
		// The refusal must leave the current run intact: the count of 2 at the end comes from the
		// first start and the restart alone.
		EXPECT_EQ(worker.start(), 1);
		worker.release.unlock();
		// join also waits for a detached thread.
		worker.join();
		EXPECT_EQ(worker.running(), 0);
		ASSERT_EQ(worker.start(), 0);
		worker.started.lock();
		worker.release.unlock();
		worker.join();
		EXPECT_EQ(worker.runs.load(), 2);
	}
}

TEST(Thread, OfSeveralThreadsStartingOneObjectAtOnceOneStartsIt)
{
	constexpr int starters = 8;
	// The window between a check and a claim is short: many rounds give a
	// wrong start many chances to slip through.
	constexpr int rounds = 200;
	for(int synchronous : { 0, 1 })
	{
		SCOPED_TRACE(synchronous);
		Worker worker(synchronous);
		testing::internal::CaptureStderr();
		for(int round = 0; round < rounds; round++)
		{
			// A latch can't be used again once it has opened, so each round makes its own. It
			// lines up the eight callers so that they reach start nearly together.
			std::latch gate(starters);
			std::atomic<int> started{ 0 };
			std::vector<std::thread> threads;
			for(int i = 0; i < starters; i++)
				threads.emplace_back([&] {
					gate.arrive_and_wait();
					if(worker.start() == 0) started++;
				});
			for(std::thread &thread : threads) thread.join();
			// The one run is held, so every other start met it running.
			ASSERT_EQ(started.load(), 1) << "round " << round;
			// Takes this round's start signal, so that the next round begins with started locked
			// again.
			worker.started.lock();
			worker.release.unlock();
			ASSERT_EQ(worker.join(), 0);
			ASSERT_EQ(worker.runs.load(), round + 1);
		}
		std::string refused = testing::internal::GetCapturedStderr();
		size_t messages = 0;
		const std::string message = "Thread::start: the thread is still running\n";
		for(size_t at = refused.find(message); at != std::string::npos;
			at = refused.find(message, at + 1))
			messages++;
		// Each round has one winner and 7 refusals, so 200 rounds give 1400 messages for each kind
		// of thread.
		EXPECT_EQ(messages, static_cast<size_t>((starters - 1) * rounds));
	}
}

TEST(Thread, SetSynchronousBeforeStart)
{
	Worker worker(0);
	EXPECT_EQ(worker.set_synchronous(1), 0);
	EXPECT_EQ(worker.get_synchronous(), 1);
	worker.start();
	worker.started.lock();
	// The kind can't change during a run; the refused call leaves the thread joinable.
	EXPECT_EQ(worker.set_synchronous(0), 1);
	worker.release.unlock();
	EXPECT_EQ(worker.join(), 0);
}

TEST(Thread, CancelEndsABlockedThread)
{
	Sleeper sleeper;
	ASSERT_EQ(sleeper.start(), 0);
	sleeper.started.lock();
	Timer timer;
	sleeper.cancel();
	EXPECT_EQ(sleeper.cancel_requested(), 1);
	EXPECT_EQ(sleeper.join(), 0);
	// The bound is loose for a busy machine, yet far below the 60000 ms the delay would take.
	EXPECT_LT(timer.get_difference(), 5000);
	EXPECT_EQ(sleeper.ended_early.load(), 1);
	EXPECT_EQ(sleeper.stopped_by_flag.load(), 1);
	EXPECT_EQ(sleeper.running(), 0);
}

TEST(Thread, RealtimeRunsWithOrWithoutTheRight)
{
	// With the right the thread gets SCHED_RR; without it (a child process
	// that gave up root) it still runs, at normal priority.
	Worker worker(1);
	worker.set_realtime(1);
	ASSERT_EQ(worker.start(), 0);
	worker.started.lock();
	worker.release.unlock();
	worker.join();
	EXPECT_TRUE(worker.policy == SCHED_RR || worker.policy == SCHED_OTHER);

	pid_t child = fork();
	ASSERT_GE(child, 0);
	if(child == 0)
	{
		// Root is given up in a child because the test process could not get it back. A user other
		// than root skips the setuid.
		if(getuid() == 0 && setuid(65534) != 0) _exit(3);
		Worker unprivileged(1);
		unprivileged.set_realtime(1);
		if(unprivileged.start() != 0) _exit(1);
		unprivileged.started.lock();
		unprivileged.release.unlock();
		unprivileged.join();
		// _exit keeps the child from running the rest of the tests. The code tells the failure: 1
		// for the start, 2 for the count or policy, 3 for giving up root.
		_exit(unprivileged.runs == 1 && unprivileged.policy == SCHED_OTHER ? 0 : 2);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Thread, SetRealtimeOnARunningThread)
{
	Worker worker(1);
	ASSERT_EQ(worker.start(), 0);
	worker.started.lock();
	int result = worker.set_realtime(1);
	worker.release.unlock();
	worker.join();
	// Whether the change is allowed depends on the user's rights, so the returned result selects
	// the policy to expect.
	EXPECT_EQ(worker.policy.load(), result == 0 ? SCHED_RR : SCHED_OTHER);
}
