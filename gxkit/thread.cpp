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
	std::atomic<int> cancel_requested{0};
};

thread_local Thread::State *Thread::current_state = nullptr;

namespace {

struct StartData
{
	Thread *thread;
	std::shared_ptr<void> state;
};

std::atomic<bool> realtime_warned{false};

void warn_realtime(int error)
{
	if(!realtime_warned.exchange(true))
	{
		fprintf(stderr, "Thread::set_realtime: SCHED_RR refused (%s); running at normal priority\n",
			strerror(error));
	}
}

}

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
}

void *Thread::entry(void *object)
{
	auto *start = static_cast<StartData *>(object);
	Thread *thread = start->thread;
	auto state = std::static_pointer_cast<State>(start->state);
	delete start;
	EndGuard guard{state, &state->lock, &state->ended, &state->running};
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
	{
		std::lock_guard<std::mutex> hold(state->lock);
		if(state->running)
		{
			fprintf(stderr, "Thread::start: the thread is still running\n");
			return 1;
		}
	}
	// A finished synchronous thread that nobody joined is reclaimed first.
	if(need_join)
	{
		pthread_join(tid, nullptr);
		need_join = 0;
	}

	{
		std::lock_guard<std::mutex> hold(state->lock);
		state->running = true;
	}
	state->cancel_requested = 0;

	pthread_attr_t attr;
	pthread_attr_init(&attr);
	pthread_attr_setdetachstate(&attr, synchronous ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
	int result = EINVAL;
	if(realtime)
	{
		sched_param param{};
		param.sched_priority = 1;
		pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
		pthread_attr_setschedpolicy(&attr, SCHED_RR);
		pthread_attr_setschedparam(&attr, &param);
		auto *data = new StartData{this, state};
		result = pthread_create(&tid, &attr, entry, data);
		if(result != 0)
		{
			delete data;
			warn_realtime(result);
			pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
		}
	}
	if(result != 0)
	{
		auto *data = new StartData{this, state};
		result = pthread_create(&tid, &attr, entry, data);
		if(result != 0) delete data;
	}
	pthread_attr_destroy(&attr);

	if(result != 0)
	{
		fprintf(stderr, "Thread::start: %s\n", strerror(result));
		std::lock_guard<std::mutex> hold(state->lock);
		state->running = false;
		return 1;
	}
	if(synchronous) need_join = 1;
	return 0;
}

int Thread::join()
{
	if(need_join)
	{
		if(pthread_equal(tid, pthread_self())) return 1;
		pthread_join(tid, nullptr);
		need_join = 0;
		return 0;
	}
	std::unique_lock<std::mutex> hold(state->lock);
	if(state->running && pthread_equal(tid, pthread_self())) return 1;
	state->ended.wait(hold, [this] { return !state->running; });
	return 0;
}

int Thread::cancel()
{
	{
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
		while(nanosleep(&wait, &wait) != 0 && errno == EINTR)
		{
		}
		return 0;
	}
	std::unique_lock<std::mutex> hold(state->lock);
	return state->wake.wait_for(hold, std::chrono::milliseconds(milliseconds),
		[state] { return state->cancel_requested.load() != 0; }) ? 1 : 0;
}

int Thread::end()
{
	return cancel();
}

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
		std::lock_guard<std::mutex> hold(state->lock);
		if(!state->running) return 0;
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

int Thread::cancel_requested() const
{
	return state->cancel_requested.load();
}
