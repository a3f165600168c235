#ifndef GXKIT_THREAD_H
#define GXKIT_THREAD_H

#include <memory>
#include <pthread.h>

// A thread of its own for a derived class's run().
//
// A synchronous (joinable) thread must be joined with join(); an
// asynchronous one is detached and cleans up after itself.  start() on an
// object whose thread still runs is refused (running() tells beforehand),
// so one object never drives two threads.  Realtime scheduling is SCHED_RR
// at priority 1; without the right to it the thread runs at normal
// priority and one message says so.
//
// Deleting the object while its thread runs is the caller's fault; the base
// destructor joins a synchronous thread that was not joined yet.
class Thread
{
public:
	explicit Thread(int synchronous = 0, int realtime = 0);
	virtual ~Thread();

	Thread(const Thread &) = delete;
	Thread &operator=(const Thread &) = delete;

	// Runs run() in a new thread.  0 when started, 1 when the thread still
	// runs from an earlier start or could not be made.
	int start();
	// Waits for the thread to end.  A synchronous thread is joined; for an
	// asynchronous one this waits until run() has returned.  0 when it has
	// ended (or never ran), 1 when called from the thread itself.
	int join();
	// Asks the thread to stop: sets the flag that cancel_requested() reads
	// and ends a Timer::delay the thread sleeps in.  The thread's loops stop
	// by themselves; a thread blocked elsewhere is released by whatever
	// blocks it (closing a device, releasing a lock).  The caller still
	// joins.  No thread is killed: that would leave its locks taken.
	int cancel();
	// The same as cancel().
	int end();

	// 1 makes the next start() joinable.  Ignored while running.
	int set_synchronous(int value);
	// 1 gives the thread SCHED_RR at priority 1: at once when running, else
	// from the next start().  0 returns it to normal scheduling.
	int set_realtime(int value = 1);

	int get_synchronous() const { return synchronous; }
	int get_realtime() const { return realtime; }
	// 1 from start() until run() has returned.
	int running() const;
	// 1 after cancel() until the next start().
	int cancel_requested() const;

	// For the calling thread, when it is one of these: 1 after its cancel().
	static int current_cancel_requested();
	// Sleeps for `milliseconds`, ending early when the calling thread is one
	// of these and is cancelled.  1 when it ended early.
	static int sleep_current(long milliseconds);

protected:
	virtual void run() = 0;

private:
	struct State;
	// The state of the Thread whose run() the calling thread executes.
	static thread_local State *current_state;
	static void *entry(void *object);
	int apply_realtime();

	int synchronous;
	int realtime;
	// Set while a synchronous thread has been started and not yet joined.
	int need_join;
	pthread_t tid;
	// Shared with the running thread, which may outlive a detached object's
	// interest in it.
	std::shared_ptr<State> state;
};

#endif
