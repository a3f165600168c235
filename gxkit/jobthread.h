#ifndef GXKIT_JOBTHREAD_H
#define GXKIT_JOBTHREAD_H

#include <atomic>
#include <functional>
#include <thread>

// Runs one job at a time on a thread of its own, for a menu item or button
// whose work (a dialog, a render) outlives the event that started it: a
// start while the job still runs is refused.  The owner joins before what
// the job uses goes.
class JobThread
{
public:
	JobThread() = default;
	~JobThread() { join(); }
	JobThread(const JobThread &) = delete;
	JobThread &operator=(const JobThread &) = delete;

	// 0 when the job started, 1 when the last one still runs.
	int start(std::function<void()> job)
	{
		if(busy.exchange(1)) return 1;
		join();
		thread = std::thread([this, job = std::move(job)] {
			job();
			busy = 0;
		});
		return 0;
	}
	// Waits for the last job to end.
	void join()
	{
		if(thread.joinable()) thread.join();
	}
	// Whether a job runs: it counts from its start until it returns.
	bool running() const { return busy; }

private:
	std::atomic<int> busy{ 0 };
	std::thread thread;
};

#endif
