/*
 * Runs a derived object's run() on a pthread and lets other threads start, join and cancel it. The
 * flags both sides touch live in a State held by shared_ptr; start() passes a second reference to
 * entry() in a heap StartData, so the state stays valid until the thread has finished with it.
 * start() claims the object under the lock, creates the thread and then stores its id, while a
 * guard in entry() clears running and wakes join(). Cancelling is cooperative: cancel() sets a
 * flag and wakes sleep_current(), and the loops in run() must check for it.
 */
#include "gxkit/thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <sched.h>

struct Thread::State
{
	std::mutex lock;
	std::condition_variable ended;
	// Wakes a sleep_current of the thread when it is cancelled.
	std::condition_variable wake;
	bool running = false;
	// Set while start() makes the thread: tid and need_join are not
	// settled yet, so no second start() may claim the object.
	bool starting = false;
	std::atomic<int> cancel_requested{ 0 };
};

// Null on a thread that entry() did not start, such as the main thread; current_cancel_requested()
// then gives 0 and sleep_current() falls back to nanosleep.
thread_local Thread::State *Thread::current_state = nullptr;

namespace {

// The state travels as shared_ptr<void> because State is private to Thread; entry() casts it back.
// entry() deletes this block, or start() does when pthread_create fails.
struct StartData
{
	Thread *thread;
	std::shared_ptr<void> state;
};

std::atomic<bool> realtime_warned{ false };

void warn_realtime(int error)
{
	if(!realtime_warned.exchange(true))
	{
		fprintf(stderr, "Thread::set_realtime: SCHED_RR refused (%s); running at normal priority\n",
				strerror(error));
	}
}

} // namespace

Thread::Thread(int synchronous, int realtime)
	: synchronous(synchronous ? 1 : 0),
	  realtime(realtime ? 1 : 0),
	  need_join(0),
	  tid(),
	  state(std::make_shared<State>())
{
}

Thread::~Thread()
{
	if(need_join && !pthread_equal(tid, pthread_self()))
	{
		pthread_join(tid, nullptr);
		need_join = 0;
	}
}

// The state is marked ended by a guard, so that it also happens when run()
// ends by an exception.
namespace {
// keep holds a reference to the state, so the raw pointers stay valid until the destructor body is
// done.
struct EndGuard
{
	std::shared_ptr<void> keep;
	std::mutex *lock;
	std::condition_variable *ended;
	bool *running;
	~EndGuard()
	{
		{
			std::lock_guard<std::mutex> hold(*lock);
			*running = false;
		}
		ended->notify_all();
	}
};
} // namespace

void *Thread::entry(void *object)
{
	auto *start = static_cast<StartData *>(object);
	Thread *thread = start->thread;
	auto state = std::static_pointer_cast<State>(start->state);
	delete start;
	EndGuard guard{ state, &state->lock, &state->ended, &state->running };
	current_state = state.get();
	try
	{
		thread->run();
	}
	catch(std::exception &e)
	{
		fprintf(stderr, "Thread::run: uncaught exception: %s\n", e.what());
	}
	catch(...)
	{
		fprintf(stderr, "Thread::run: uncaught exception\n");
	}
	return nullptr;
}

int Thread::start()
{
	pthread_t finished;
	int reclaim;
	{
		// The check and the claim are one step, so that of several threads
		// starting the same object at once exactly one gets through.
		std::lock_guard<std::mutex> hold(state->lock);
		// A short run() can clear running before start() has stored the new id, so starting is
		// tested as well.
		if(state->running || state->starting)
		{
			fprintf(stderr, "Thread::start: the thread is still running\n");
			return 1;
		}
		state->running = true;
		state->starting = true;
		reclaim = need_join;
		finished = tid;
		need_join = 0;
	}
	// A finished synchronous thread that nobody joined is reclaimed first.
	if(reclaim) pthread_join(finished, nullptr);
	// Cleared after the old thread is reclaimed and before the new one exists, so that run() does
	// not see an earlier cancel.
	state->cancel_requested = 0;

	pthread_attr_t attr;
	pthread_attr_init(&attr);
	pthread_attr_setdetachstate(&attr,
								synchronous ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
	pthread_t made;
	// Any nonzero value leads into the plain creation below when realtime was not asked for.
	int result = EINVAL;
	if(realtime)
	{
		sched_param param{};
		param.sched_priority = 1;
		// Without this the policy and priority in attr are ignored and the creator's are
		// inherited.
		pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
		pthread_attr_setschedpolicy(&attr, SCHED_RR);
		pthread_attr_setschedparam(&attr, &param);
		auto *data = new StartData{ this, state };
		result = pthread_create(&made, &attr, entry, data);
		if(result != 0)
		{
			delete data;
			warn_realtime(result);
			pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
		}
	}
	if(result != 0)
	{
		auto *data = new StartData{ this, state };
		result = pthread_create(&made, &attr, entry, data);
		if(result != 0) delete data;
	}
	pthread_attr_destroy(&attr);

	std::lock_guard<std::mutex> hold(state->lock);
	state->starting = false;
	if(result != 0)
	{
		fprintf(stderr, "Thread::start: %s\n", strerror(result));
		state->running = false;
		return 1;
	}
	tid = made;
	if(synchronous) need_join = 1;
	return 0;
}

int Thread::join()
{
	// The thread itself knows it by its state even before start() has
	// stored its id.
	if(current_state == state.get()) return 1;
	pthread_t target;
	{
		std::unique_lock<std::mutex> hold(state->lock);
		if(!need_join)
		{
			state->ended.wait(hold, [this] { return !state->running; });
			return 0;
		}
		target = tid;
		// Claimed before blocking, so that a second caller waits on ended instead of joining the
		// same id. The lock must be free during pthread_join, since the ending thread takes it to
		// clear running.
		need_join = 0;
	}
	pthread_join(target, nullptr);
	return 0;
}

int Thread::cancel()
{
	{
		// The flag is atomic, but the lock keeps the change from falling between a sleeper's test
		// and its wait, where the wakeup would be lost.
		std::lock_guard<std::mutex> hold(state->lock);
		state->cancel_requested = 1;
	}
	state->wake.notify_all();
	return 0;
}

int Thread::current_cancel_requested()
{
	return current_state ? current_state->cancel_requested.load() : 0;
}

int Thread::sleep_current(long milliseconds)
{
	if(milliseconds <= 0) return current_cancel_requested();
	State *state = current_state;
	if(!state)
	{
		timespec wait;
		wait.tv_sec = milliseconds / 1000;
		wait.tv_nsec = (milliseconds % 1000) * 1000000L;
		// A signal leaves the remaining time in wait, so the loop sleeps only the rest.
		while(nanosleep(&wait, &wait) != 0 && errno == EINTR)
		{
		}
		return 0;
	}
	std::unique_lock<std::mutex> hold(state->lock);
	return state->wake.wait_for(hold, std::chrono::milliseconds(milliseconds),
								[state] { return state->cancel_requested.load() != 0; })
			   ? 1
			   : 0;
}

int Thread::end() { return cancel(); }

int Thread::set_synchronous(int value)
{
	if(running()) return 1;
	synchronous = value ? 1 : 0;
	return 0;
}

int Thread::set_realtime(int value)
{
	realtime = value ? 1 : 0;
	if(running()) return apply_realtime();
	return 0;
}

int Thread::apply_realtime()
{
	sched_param param{};
	param.sched_priority = realtime ? 1 : 0;
	int result = 0;
	{
		// Holding the lock keeps the thread from clearing running and ending, so tid stays valid
		// for the call.
		std::lock_guard<std::mutex> hold(state->lock);
		if(!state->running || state->starting) return 0;
		result = pthread_setschedparam(tid, realtime ? SCHED_RR : SCHED_OTHER, &param);
	}
	if(result != 0 && realtime)
	{
		warn_realtime(result);
		return 1;
	}
	return result != 0;
}

int Thread::running() const
{
	std::lock_guard<std::mutex> hold(state->lock);
	return state->running ? 1 : 0;
}

int Thread::cancel_requested() const { return state->cancel_requested.load(); }
